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
 * This header is shared by the library and its (C++) callers. Every structure here is a fixed
 * byte layout seen by 32-bit and 64-bit processes alike: window handles are stored as 32-bit
 * values (Windows keeps window handles within 32 bits so that both kinds of process can share
 * them).
 *
 * All integers are little-endian. Records follow one another without padding, so a record
 * may start at any byte offset: read and write its fields with memcpy (readU32/writeU32),
 * not through a cast pointer.
 */
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace echobridge {

// Names of the shared objects: an 18-character role label padded with blanks and a fixed tail.
inline constexpr wchar_t kMessageName[] =
    L"windows message   Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz";
inline constexpr wchar_t kAreaSemName[] =
    L"semaphore         Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz";
inline constexpr wchar_t kRegistrySemName[] =
    L"sem.for registry  Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz";
inline constexpr wchar_t kAreaName[] =
    L"memory area       Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz";

// Registry key (under the current user's hive) and values read by ReadRegValues.
inline constexpr wchar_t kRegistryKey[] = L"Software\\Kestrelfield\\Mirrowcapture";
inline constexpr wchar_t kRegRealDevIn[] = L"RealDevIn";
inline constexpr wchar_t kRegRealDevice[] = L"RealDevice";

inline constexpr std::uint32_t kAreaSize = 2000000;   // bytes
inline constexpr std::uint32_t kAnchor = 52;          // area offset of the list's anchor node
inline constexpr std::uint32_t kRecordsStart = 120;   // area offset of the first record after a reset
inline constexpr std::uint32_t kRecordHeader = 64;    // bytes of an AudioRecord before its wave data

// Return codes.
inline constexpr int kDone = 5;  // MapMessage, ReadRegValues
inline constexpr int kFailed = 4;
inline constexpr int kLocked = 1;  // LockoutStream: claimed, or freed
inline constexpr int kRefused = 0;

// Wave buffer kinds (WaveDescriptor::kind): bits 8-11 give the class (1 or 2); a new stream
// starts when the low four bits equal 1 or bit 4 is set.
constexpr std::uint32_t kindClass(std::uint32_t kind) {
  return (kind >> 8) & 0xFu;
}
constexpr bool kindStartsStream(std::uint32_t kind) {
  return (kind & 0xFu) == 1u || (kind & 0x10u) != 0u;
}

// One stream slot of the area: who holds the lock on the stream, both 0 when free.
struct StreamSlot {
  std::uint32_t ownerWindow;   // window handle, 32-bit
  std::uint32_t ownerProcess;  // process identifier
};

// The shared communication area. Fields marked "application" are the recording
// application's to write; the rest belong to the library.
struct CommArea {
  std::uint8_t unused0[8];
  std::uint16_t class2Request;  // application: nonzero accepts buffers of class 2
  std::uint16_t class1Request;  // application: nonzero accepts buffers of class 1
  std::uint32_t notifyWindow;   // application: window that receives the registered message
  std::uint16_t notifyMode;     // application: the message is posted only when this is 2
  std::uint8_t unused18[6];
  StreamSlot streams[2];       // streams 1 and 2
  float droppedTime;           // seconds of audio dropped for lack of room, accumulated
  std::uint32_t droppedCount;  // buffers dropped for lack of room
  std::uint32_t recordCount;   // records in the list; the application sets 0 to empty it
  std::uint32_t firstRecord;   // anchor next: offset of the first record, 52 when empty
  std::uint32_t lastRecord;    // anchor previous: offset of the last record, 52 when empty
  std::uint8_t unused60[56];
  std::uint32_t nextFree;  // offset where the next record goes, 120 after a reset
  std::uint8_t records[kAreaSize - kRecordsStart];
};

// Description of one wave buffer handed to MapMessage (64 bytes).
struct WaveDescriptor {
  std::uint8_t unused0[8];
  std::uint32_t kind;  // bits 8-11: class 1 or 2; low nibble 1 or bit 4: new stream
  std::uint8_t unused12[4];
  // The standard 18-byte wave format header, fields at their natural offsets.
  std::uint16_t formatTag;
  std::uint16_t channels;
  std::uint32_t samplesPerSec;  // frames per second
  std::uint32_t avgBytesPerSec;
  std::uint16_t blockAlign;  // bytes per frame
  std::uint16_t bitsPerSample;
  std::uint16_t extraSize;
  std::uint8_t unused34[18];
  std::uint32_t dataLength;  // bytes of wave data
  std::uint8_t unused56[8];
};

// Bytes 0-7 of a WaveDescriptor are not passed on; bytes 8-63 go into the record unchanged.
inline constexpr std::size_t kDescriptorCopyStart = 8;
inline constexpr std::size_t kDescriptorCopyBytes = 56;

// One record of the area's list: links, then bytes 8-63 of the driver's descriptor at the
// same offsets as in WaveDescriptor, then dataLength bytes of wave data.
struct AudioRecord {
  std::uint32_t next;  // area offset of the next record, 52 for the last
  std::uint32_t prev;  // area offset of the previous record, 52 for the first
  std::uint8_t descriptor[kDescriptorCopyBytes];  // WaveDescriptor bytes 8-63, unchanged
};

inline constexpr std::size_t kRegistryTextChars = 33;  // 66 bytes including the terminating zero
inline constexpr std::size_t kErrorTextChars = 83;     // up to 82 characters and the terminating zero

// The caller's parameter block (392 bytes).
struct BridgeBlock {
  std::uint32_t streamBytes;   // bytes delivered in the current stream, kept by MapMessage
  std::uint32_t ownerWindow;   // window handle, 32-bit, for LockoutStream
  std::uint32_t ownerProcess;  // process identifier, for LockoutStream
  std::uint8_t registryUnused[66];
  WCHAR realDevIn[kRegistryTextChars];   // "RealDevIn", zero-terminated
  WCHAR realDevice[kRegistryTextChars];  // "RealDevice", zero-terminated
  WCHAR errorText[kErrorTextChars];      // error text of the last call
  std::uint8_t unused376[16];
};

inline constexpr std::size_t kRegistryAreaStart = 12;  // block bytes 12-209 are cleared by ReadRegValues
inline constexpr std::size_t kRegistryAreaEnd = 210;

// The layouts are shared with other processes and other compilers: every offset is fixed.
static_assert(std::is_standard_layout_v<CommArea> && std::is_trivial_v<CommArea>);
static_assert(std::is_standard_layout_v<WaveDescriptor> && std::is_trivial_v<WaveDescriptor>);
static_assert(std::is_standard_layout_v<AudioRecord> && std::is_trivial_v<AudioRecord>);
static_assert(std::is_standard_layout_v<BridgeBlock> && std::is_trivial_v<BridgeBlock>);

static_assert(offsetof(CommArea, class2Request) == 8);
static_assert(offsetof(CommArea, class1Request) == 10);
static_assert(offsetof(CommArea, notifyWindow) == 12);
static_assert(offsetof(CommArea, notifyMode) == 16);
static_assert(offsetof(CommArea, streams) == 24);
static_assert(offsetof(StreamSlot, ownerWindow) == 0 && offsetof(StreamSlot, ownerProcess) == 4);
static_assert(sizeof(StreamSlot) == 8, "stream 1 at 24-31, stream 2 at 32-39");
static_assert(offsetof(CommArea, droppedTime) == 40);
static_assert(offsetof(CommArea, droppedCount) == 44);
static_assert(offsetof(CommArea, recordCount) == 48);
static_assert(offsetof(CommArea, firstRecord) == kAnchor);
static_assert(offsetof(CommArea, lastRecord) == kAnchor + 4);
static_assert(offsetof(CommArea, nextFree) == 116);
static_assert(offsetof(CommArea, records) == kRecordsStart);
static_assert(sizeof(CommArea) == kAreaSize, "CommArea must be 2,000,000 bytes");
static_assert(sizeof(float) == 4, "dropped time is a 32-bit float");

static_assert(offsetof(WaveDescriptor, kind) == 8);
static_assert(offsetof(WaveDescriptor, formatTag) == 16);
static_assert(offsetof(WaveDescriptor, channels) == 18);
static_assert(offsetof(WaveDescriptor, samplesPerSec) == 20);
static_assert(offsetof(WaveDescriptor, avgBytesPerSec) == 24);
static_assert(offsetof(WaveDescriptor, blockAlign) == 28);
static_assert(offsetof(WaveDescriptor, bitsPerSample) == 30);
static_assert(offsetof(WaveDescriptor, extraSize) == 32);
static_assert(offsetof(WaveDescriptor, dataLength) == 52);
static_assert(sizeof(WaveDescriptor) == 64, "WaveDescriptor must be 64 bytes");
static_assert(kDescriptorCopyStart + kDescriptorCopyBytes == sizeof(WaveDescriptor));

static_assert(offsetof(AudioRecord, next) == 0);
static_assert(offsetof(AudioRecord, prev) == 4);
static_assert(offsetof(AudioRecord, descriptor) == kDescriptorCopyStart,
              "descriptor bytes keep their offsets in the record");
static_assert(sizeof(AudioRecord) == kRecordHeader, "AudioRecord header must be 64 bytes");

static_assert(offsetof(BridgeBlock, streamBytes) == 0);
static_assert(offsetof(BridgeBlock, ownerWindow) == 4);
static_assert(offsetof(BridgeBlock, ownerProcess) == 8);
static_assert(offsetof(BridgeBlock, registryUnused) == kRegistryAreaStart);
static_assert(offsetof(BridgeBlock, realDevIn) == 78);
static_assert(offsetof(BridgeBlock, realDevice) == 144);
static_assert(offsetof(BridgeBlock, errorText) == kRegistryAreaEnd);
static_assert(offsetof(BridgeBlock, unused376) == 376);
static_assert(sizeof(BridgeBlock::realDevIn) == 66, "RealDevIn field is 66 bytes");
static_assert(sizeof(BridgeBlock::realDevice) == 66, "RealDevice field is 66 bytes");
static_assert(sizeof(BridgeBlock::errorText) == 166, "error text is 83 wide characters");
static_assert(sizeof(BridgeBlock) == 392, "BridgeBlock must be 392 bytes");
static_assert(sizeof(WCHAR) == 2, "texts are 16-bit wide characters");

// Unaligned access to area fields and record headers.
inline std::uint32_t readU32(const void* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
inline void writeU32(void* at, std::uint32_t value) {
  std::memcpy(at, &value, sizeof value);
}

// A 32-bit window handle as stored in the area or a block, and back. Handles are
// sign-extended, as Windows does when a 32-bit process hands one to a 64-bit one.
inline HWND windowFromU32(std::uint32_t value) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(value)));
}
inline std::uint32_t windowToU32(HWND window) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
}

// The exported functions, as GetProcAddress gives them to callers.
using GetCommArAddrFn = CommArea*(WINAPI*)();
using LockoutStreamFn = int(WINAPI*)(int lock, int stream, BridgeBlock* block);
using MapMessageFn = int(WINAPI*)(const WaveDescriptor* descriptor, const void* data,
                                  BridgeBlock* block);
using ReadRegValuesFn = int(WINAPI*)(BridgeBlock* block, int option);

}  // namespace echobridge

#ifdef ECHOBRIDGE_BUILDING
// The exports: C names, standard calling convention (see echobridge.def).
extern "C" {
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
echobridge::CommArea* WINAPI GetCommArAddr();
int WINAPI LockoutStream(int lock, int stream, echobridge::BridgeBlock* block);
int WINAPI MapMessage(const echobridge::WaveDescriptor* descriptor, const void* data,
                      echobridge::BridgeBlock* block);
int WINAPI ReadRegValues(echobridge::BridgeBlock* block, int option);
}
#endif
