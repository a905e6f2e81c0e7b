/*
 * echobridge - hands captured wave-audio buffers from a driver process to a recording
 * application in another process.
 *
 * Every process that loads echobridge.dll maps one named 2,000,000-byte communication area
 * (CommArea) and shares two named semaphores and one registered window message. The driver
 * side calls MapMessage to append a record (AudioRecord) per wave buffer; the application
 * side reads the area through GetCommArAddr, claims streams with LockoutStream, takes the
 * records out and resets the record count, and is woken by the registered message.
 *
 * This header is shared by the library and its callers. Every structure here is a fixed byte
 * layout seen by 32-bit and 64-bit processes alike: window handles are stored as 32-bit values
 * (Windows keeps window handles within 32 bits so that both kinds of process can share them).
 *
 * All integers are little-endian. Records follow one another without padding, so a record
 * may start at any byte offset: read and write its fields with memcpy (ebReadU32/ebWriteU32),
 * not through a cast pointer.
 */
#ifndef ECHOBRIDGE_H
#define ECHOBRIDGE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Names of the shared objects: an 18-character role label padded with blanks and a fixed tail. */
#define EB_MESSAGE_NAME L"windows message   Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz"
#define EB_AREA_SEM_NAME L"semaphore         Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz"
#define EB_REGISTRY_SEM_NAME L"sem.for registry  Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz"
#define EB_AREA_NAME L"memory area       Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz"

/* Registry key (under the current user's hive) and values read by ReadRegValues. */
#define EB_REGISTRY_KEY L"Software\\Kestrelfield\\Mirrowcapture"
#define EB_REG_REAL_DEV_IN L"RealDevIn"
#define EB_REG_REAL_DEVICE L"RealDevice"

#define EB_AREA_SIZE 2000000u /* bytes */
#define EB_ANCHOR 52u         /* area offset of the list's anchor node */
#define EB_RECORDS_START 120u /* area offset of the first record after a reset */
#define EB_RECORD_HEADER 64u  /* bytes of an AudioRecord before its wave data */

/* Return codes. */
#define EB_DONE 5 /* MapMessage, ReadRegValues */
#define EB_FAILED 4
#define EB_LOCKED 1 /* LockoutStream: claimed, or freed */
#define EB_REFUSED 0

/* Wave buffer kinds (WaveDescriptor.kind). */
#define EB_KIND_CLASS(kind) (((kind) >> 8) & 0xFu)
#define EB_KIND_NEW_STREAM(kind) (((kind)&0xFu) == 1u || ((kind)&0x10u) != 0u)

/* One stream slot of the area: who holds the lock on the stream, both 0 when free. */
typedef struct EbStreamSlot {
  uint32_t ownerWindow;  /* window handle, 32-bit */
  uint32_t ownerProcess; /* process identifier */
} EbStreamSlot;

/* The shared communication area. Fields marked "application" are the recording
 * application's to write; the rest belong to the library. */
typedef struct CommArea {
  uint8_t unused0[8];
  uint16_t class2Request; /* application: nonzero accepts buffers of class 2 */
  uint16_t class1Request; /* application: nonzero accepts buffers of class 1 */
  uint32_t notifyWindow;  /* application: window that receives the registered message */
  uint16_t notifyMode;    /* application: the message is posted only when this is 2 */
  uint8_t unused18[6];
  EbStreamSlot streams[2]; /* streams 1 and 2 */
  float droppedTime;       /* seconds of audio dropped for lack of room, accumulated */
  uint32_t droppedCount;   /* buffers dropped for lack of room */
  uint32_t recordCount;    /* records in the list; the application sets 0 to empty it */
  uint32_t firstRecord;    /* anchor next: offset of the first record, 52 when empty */
  uint32_t lastRecord;     /* anchor previous: offset of the last record, 52 when empty */
  uint8_t unused60[56];
  uint32_t nextFree; /* offset where the next record goes, 120 after a reset */
  uint8_t records[EB_AREA_SIZE - EB_RECORDS_START];
} CommArea;

/* Description of one wave buffer handed to MapMessage (64 bytes). */
typedef struct WaveDescriptor {
  uint8_t unused0[8];
  uint32_t kind; /* bits 8-11: class 1 or 2; low nibble 1 or bit 4: new stream */
  uint8_t unused12[4];
  /* The standard 18-byte wave format header, fields at their natural offsets. */
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec; /* frames per second */
  uint32_t avgBytesPerSec;
  uint16_t blockAlign; /* bytes per frame */
  uint16_t bitsPerSample;
  uint16_t extraSize;
  uint8_t unused34[18];
  uint32_t dataLength; /* bytes of wave data */
  uint8_t unused56[8];
} WaveDescriptor;

/* One record of the area's list: links, then bytes 8-63 of the driver's descriptor at the
 * same offsets as in WaveDescriptor, then dataLength bytes of wave data. */
typedef struct AudioRecord {
  uint32_t next;          /* area offset of the next record, 52 for the last */
  uint32_t prev;          /* area offset of the previous record, 52 for the first */
  uint8_t descriptor[56]; /* WaveDescriptor bytes 8-63, unchanged */
} AudioRecord;

#define EB_REGISTRY_TEXT_CHARS 33 /* 66 bytes including the terminating zero */
#define EB_ERROR_TEXT_CHARS 83    /* up to 82 characters and the terminating zero */

/* The caller's parameter block (392 bytes). */
typedef struct BridgeBlock {
  uint32_t streamBytes;  /* bytes delivered in the current stream, kept by MapMessage */
  uint32_t ownerWindow;  /* window handle, 32-bit, for LockoutStream */
  uint32_t ownerProcess; /* process identifier, for LockoutStream */
  uint8_t registryUnused[66];
  WCHAR realDevIn[EB_REGISTRY_TEXT_CHARS];  /* "RealDevIn", zero-terminated */
  WCHAR realDevice[EB_REGISTRY_TEXT_CHARS]; /* "RealDevice", zero-terminated */
  WCHAR errorText[EB_ERROR_TEXT_CHARS];     /* error text of the last call */
  uint8_t unused376[16];
} BridgeBlock;

#define EB_REGISTRY_AREA_START 12u /* block bytes 12-209 are cleared by ReadRegValues */
#define EB_REGISTRY_AREA_END 210u

#ifdef __cplusplus
#define EB_STATIC_ASSERT static_assert
#else
#define EB_STATIC_ASSERT _Static_assert
#endif
#define EB_CHECK_LAYOUT(type, field, offset) \
  EB_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " must sit at " #offset)

EB_CHECK_LAYOUT(CommArea, class2Request, 8);
EB_CHECK_LAYOUT(CommArea, class1Request, 10);
EB_CHECK_LAYOUT(CommArea, notifyWindow, 12);
EB_CHECK_LAYOUT(CommArea, notifyMode, 16);
EB_CHECK_LAYOUT(CommArea, streams[0].ownerWindow, 24);
EB_CHECK_LAYOUT(CommArea, streams[0].ownerProcess, 28);
EB_CHECK_LAYOUT(CommArea, streams[1].ownerWindow, 32);
EB_CHECK_LAYOUT(CommArea, streams[1].ownerProcess, 36);
EB_CHECK_LAYOUT(CommArea, droppedTime, 40);
EB_CHECK_LAYOUT(CommArea, droppedCount, 44);
EB_CHECK_LAYOUT(CommArea, recordCount, 48);
EB_CHECK_LAYOUT(CommArea, firstRecord, EB_ANCHOR);
EB_CHECK_LAYOUT(CommArea, lastRecord, EB_ANCHOR + 4);
EB_CHECK_LAYOUT(CommArea, nextFree, 116);
EB_CHECK_LAYOUT(CommArea, records, EB_RECORDS_START);
EB_STATIC_ASSERT(sizeof(CommArea) == EB_AREA_SIZE, "CommArea must be 2,000,000 bytes");
EB_STATIC_ASSERT(sizeof(float) == 4, "dropped time is a 32-bit float");

EB_CHECK_LAYOUT(WaveDescriptor, kind, 8);
EB_CHECK_LAYOUT(WaveDescriptor, formatTag, 16);
EB_CHECK_LAYOUT(WaveDescriptor, channels, 18);
EB_CHECK_LAYOUT(WaveDescriptor, samplesPerSec, 20);
EB_CHECK_LAYOUT(WaveDescriptor, avgBytesPerSec, 24);
EB_CHECK_LAYOUT(WaveDescriptor, blockAlign, 28);
EB_CHECK_LAYOUT(WaveDescriptor, bitsPerSample, 30);
EB_CHECK_LAYOUT(WaveDescriptor, extraSize, 32);
EB_CHECK_LAYOUT(WaveDescriptor, dataLength, 52);
EB_STATIC_ASSERT(sizeof(WaveDescriptor) == 64, "WaveDescriptor must be 64 bytes");

EB_CHECK_LAYOUT(AudioRecord, next, 0);
EB_CHECK_LAYOUT(AudioRecord, prev, 4);
EB_CHECK_LAYOUT(AudioRecord, descriptor, 8);
EB_STATIC_ASSERT(sizeof(AudioRecord) == EB_RECORD_HEADER, "AudioRecord header must be 64 bytes");

EB_CHECK_LAYOUT(BridgeBlock, streamBytes, 0);
EB_CHECK_LAYOUT(BridgeBlock, ownerWindow, 4);
EB_CHECK_LAYOUT(BridgeBlock, ownerProcess, 8);
EB_CHECK_LAYOUT(BridgeBlock, registryUnused, EB_REGISTRY_AREA_START);
EB_CHECK_LAYOUT(BridgeBlock, realDevIn, 78);
EB_CHECK_LAYOUT(BridgeBlock, realDevice, 144);
EB_CHECK_LAYOUT(BridgeBlock, errorText, EB_REGISTRY_AREA_END);
EB_STATIC_ASSERT(sizeof(((BridgeBlock*)0)->realDevIn) == 66, "RealDevIn field is 66 bytes");
EB_STATIC_ASSERT(sizeof(((BridgeBlock*)0)->errorText) == 166, "error text is 83 wide characters");
EB_STATIC_ASSERT(sizeof(BridgeBlock) == 392, "BridgeBlock must be 392 bytes");
EB_STATIC_ASSERT(sizeof(WCHAR) == 2, "texts are 16-bit wide characters");

/* Unaligned access to area fields and record headers. */
static inline uint32_t ebReadU32(const void* at) {
  uint32_t value;
  memcpy(&value, at, sizeof value);
  return value;
}
static inline void ebWriteU32(void* at, uint32_t value) {
  memcpy(at, &value, sizeof value);
}

/* A 32-bit window handle as stored in the area or a block, and back. */
static inline HWND ebWindowFromU32(uint32_t value) {
  return (HWND)(intptr_t)(int32_t)value;
}
static inline uint32_t ebWindowToU32(HWND window) {
  return (uint32_t)(uintptr_t)window;
}

/* The exported functions, as GetProcAddress gives them to callers. */
typedef CommArea*(WINAPI* EbGetCommArAddrFn)(void);
typedef int(WINAPI* EbLockoutStreamFn)(int lock, int stream, BridgeBlock* block);
typedef int(WINAPI* EbMapMessageFn)(const WaveDescriptor* descriptor, const void* data,
                                    BridgeBlock* block);
typedef int(WINAPI* EbReadRegValuesFn)(BridgeBlock* block, int option);

#ifdef ECHOBRIDGE_BUILDING
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
CommArea* WINAPI GetCommArAddr(void);
int WINAPI LockoutStream(int lock, int stream, BridgeBlock* block);
int WINAPI MapMessage(const WaveDescriptor* descriptor, const void* data, BridgeBlock* block);
int WINAPI ReadRegValues(BridgeBlock* block, int option);
#endif

#ifdef __cplusplus
}
#endif

#endif
