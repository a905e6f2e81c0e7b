/*
 * echobridge in one process: the record list, the fit rule and the drop counters, the class
 * requests, the notify message, the stream locks and the registry values, called through
 * the real DLL the way a driver and an application call it.
 *
 * Run it while no other process has the library loaded: it checks that a freshly created
 * area is zero-filled.
 */
#include <aclapi.h>
#include <math.h>
#include <sddl.h>

#include <vector>

#include "harness.h"

// Drives the bridge DLL inside one process, the way a driver and an application would call it, and
// checks return codes, the errorText each call leaves in its BridgeBlock, and the raw bytes of the
// shared area. The helpers play the application: they write header fields under appLock/appUnlock,
// and each test then calls mapMessage, lockoutStream or readRegValues and compares the results.
// The tests run in a fixed order from main, and testFreshArea must run before anything writes to
// the area. Across the tests, offset 52 acts as the end-of-list value: the first record's prev and
// the last record's next hold it, and so do firstRecord and lastRecord of an empty list.
static Bridge bridge;
// The DLL's own mapping of the area in this process, read and written directly so results can be
// compared byte for byte.
static CommArea* area;
// Registered in main from the literal name; messageArrived and the notify checks filter on this
// identifier only.
static UINT bridgeMessage;

// Seeds errorText with a non-empty character, so a later check for an empty text proves the call
// itself cleared it.
static BridgeBlock freshBlock() {
  BridgeBlock block{};
  block.errorText[0] = L'x'; /* every call must empty it */
  return block;
}

/* Back to a just-created area, as the application would leave it: nothing requested. */
static void clearArea() {
  // Only the header bytes below kRecordsStart are zeroed. Record bytes are left as they are,
  // because a zero recordCount already makes the DLL start the next record at 120.
  appLock();
  memset(area, 0, kRecordsStart);
  appUnlock();
}

// A request counts when it is non-zero: kinds with 0x200 in bits 8-11 need class2, and kinds with
// 0x100 there need class1. testClassRequests shows that 7 works as well as 1.
static void requestClasses(uint16_t class2, uint16_t class1) {
  appLock();
  area->class2Request = class2;
  area->class1Request = class1;
  appUnlock();
}

// Zeroes only the count. testCorruptList shows that this alone makes the next record land at 120,
// whatever offsets the header still holds.
static void resetRecords() {
  appLock();
  area->recordCount = 0;
  appUnlock();
}

// Drains every bridge message queued for the window and counts them. PeekMessage only sees windows
// of the calling thread, which is fine because this thread creates every window used here. Each
// message must carry zero wParam and lParam.
static int messageArrived(HWND window) {
  MSG msg;
  int count = 0;
  while (PeekMessageW(&msg, window, bridgeMessage, bridgeMessage, PM_REMOVE)) {
    CHECK_EQ(msg.wParam, 0);
    CHECK_EQ(msg.lParam, 0);
    ++count;
  }
  return count;
}

/* A buffer whose bytes say where they came from. */
static std::vector<uint8_t> patternData(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> data(length);
  // Byte i is seed + 7*i modulo 256; for seed 1 that gives 1, 8, 15 and so on. Different seeds
  // make copies from different buffers distinguishable.
  for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(seed + i * 7u);
  return data;
}

static void testFreshArea() {
  gCase = "fresh area";
  CHECK(area != nullptr);
  static const uint8_t zeros[4096] = {};
  int allZero = 1;
  // Compares the area in 4096-byte chunks. With kAreaSize at 2,000,000 there are 488 full chunks,
  // and n clamps the last one to 1152 bytes.
  for (uint32_t at = 0; at < kAreaSize; at += sizeof zeros) {
    uint32_t n = kAreaSize - at < sizeof zeros ? kAreaSize - at : sizeof zeros;
    allZero &= memcmp(bytesOf(area) + at, zeros, n) == 0;
  }
  if (!allZero)
    failAt(__FILE__, __LINE__, "the new area is not zero-filled (another process using it?)");
}

/* Other programs find the objects under these exact names. */
static void testObjectNames() {
  gCase = "object names";
  // Opens the objects by literal names instead of header constants, so a change to any name fails
  // here.
  HANDLE areaSem =
      OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE,
                     L"semaphore         Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz");
  HANDLE registrySem =
      OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE,
                     L"sem.for registry  Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz");
  HANDLE mapping = OpenFileMappingW(
      FILE_MAP_READ, FALSE, L"memory area       Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz");
  CHECK(areaSem != nullptr);
  CHECK(registrySem != nullptr);
  CHECK(mapping != nullptr);
  if (mapping) {
    const uint8_t* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kAreaSize));
    CHECK(view != nullptr);
    if (view) {
      appLock();
      // A distinctive value written through the DLL's pointer must show up at byte 44 of an
      // independent view. This proves both views map the same memory and places droppedCount at
      // offset 44. The field is restored before the lock is released.
      area->droppedCount = 0x600DF00Du;
      CHECK_EQ(readU32(view + 44), 0x600DF00Du); /* the same memory */
      area->droppedCount = 0;
      appUnlock();
      UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
  }
  /* Both semaphores are free, with room for one holder. */
  CHECK_EQ(WaitForSingleObject(areaSem, 0), WAIT_OBJECT_0);
  CHECK_EQ(WaitForSingleObject(areaSem, 0), WAIT_TIMEOUT);
  ReleaseSemaphore(areaSem, 1, nullptr);
  CHECK_EQ(WaitForSingleObject(registrySem, 0), WAIT_OBJECT_0);
  CHECK_EQ(WaitForSingleObject(registrySem, 0), WAIT_TIMEOUT);
  ReleaseSemaphore(registrySem, 1, nullptr);
  CloseHandle(areaSem);
  CloseHandle(registrySem);
}

/* The shared objects admit the current user, SYSTEM and the local service account only. */
static void testObjectSecurity() {
  HANDLE token;
  // Reads the current user's SID as a string so the ACE loop can compare against it; the union
  // sizes the buffer for TOKEN_USER plus the largest possible SID.
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD size;
  GetTokenInformation(token, TokenUser, &info, sizeof info, &size);
  CloseHandle(token);
  char* user = nullptr;
  ConvertSidToStringSidA(info.user.User.Sid, &user);

  // mapping 1 opens the entry as a file mapping, mapping 0 as a semaphore; both ask only for
  // READ_CONTROL, which is enough to read the DACL.
  static const struct {
    const char* name;
    int mapping;
    const WCHAR* objectName;
  } objects[] = {
      {"area semaphore security", 0, kAreaSemName},
      {"registry semaphore security", 0, kRegistrySemName},
      {"area security", 1, kAreaName},
  };
  for (const auto& entry : objects) {
    gCase = entry.name;
    HANDLE object = entry.mapping
                        ? OpenFileMappingW(READ_CONTROL, FALSE, entry.objectName)
                        : OpenSemaphoreW(READ_CONTROL, FALSE, entry.objectName);
    CHECK(object != nullptr);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    CHECK_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                             nullptr, &descriptor),
             ERROR_SUCCESS);
    CHECK(dacl != nullptr); /* no DACL would let everyone in */
    int userSeen = 0, systemSeen = 0, serviceSeen = 0, others = 0;
    for (DWORD a = 0; dacl && a < dacl->AceCount; ++a) {
      ACCESS_ALLOWED_ACE* ace = nullptr;
      GetAce(dacl, a, reinterpret_cast<void**>(&ace));
      char* sid = nullptr;
      ConvertSidToStringSidA(reinterpret_cast<PSID>(&ace->SidStart), &sid);
      // A non-allow ACE counts as other. Allow ACEs are sorted into the user, S-1-5-18
      // (LocalSystem) and S-1-5-19 (LocalService). Any other SID fails with its string, and each
      // of the three must appear exactly once.
      if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
        ++others;
      else if (strcmp(sid, user) == 0)
        ++userSeen;
      else if (strcmp(sid, "S-1-5-18") == 0)
        ++systemSeen;
      else if (strcmp(sid, "S-1-5-19") == 0)
        ++serviceSeen;
      else {
        failAt(__FILE__, __LINE__, "access granted to %s", sid);
        ++others;
      }
      LocalFree(sid);
    }
    CHECK_EQ(userSeen, 1);
    CHECK_EQ(systemSeen, 1);
    CHECK_EQ(serviceSeen, 1);
    CHECK_EQ(others, 0);
    LocalFree(descriptor);
    CloseHandle(object);
  }
  LocalFree(user);
}

static void testRecordList() {
  gCase = "record list";
  clearArea();
  requestClasses(1, 0);
  BridgeBlock block = freshBlock();
  WaveDescriptor first = waveDescriptor(0x201, 100);
  // Byte 8 is where the comparison below starts, so filling bytes 0-7 with 0xEE can only show up
  // if the DLL copied them.
  memset(first.unused0, 0xEE, sizeof first.unused0); /* bytes 0-7 are not copied */
  memset(first.unused34, 0x5A, sizeof first.unused34);
  const std::vector<uint8_t> data = patternData(100, 1);

  // Layout traced here: the record sits at 120, its 64-byte header holds descriptor bytes 8-63 at
  // r+8, and the data follows at r+64. That puts nextFree at 284.
  CHECK_EQ(bridge.mapMessage(&first, data.data(), &block), kDone);
  CHECK_TEXT(block.errorText, "");
  CHECK_EQ(area->recordCount, 1);
  CHECK_EQ(area->firstRecord, 120);
  CHECK_EQ(area->lastRecord, 120);
  CHECK_EQ(area->nextFree, 120 + 64 + 100);
  CHECK_EQ(recordNext(area, 120), 52);
  CHECK_EQ(recordPrev(area, 120), 52);
  CHECK(memcmp(bytesOf(area) + 120 + 8, reinterpret_cast<uint8_t*>(&first) + 8, 56) == 0);
  CHECK(memcmp(bytesOf(area) + 120 + 64, data.data(), 100) == 0);
  CHECK_EQ(block.streamBytes, 100);

  /* The second record is linked behind the first; an odd length puts the third at an
   * odd offset. */
  WaveDescriptor second = waveDescriptor(0x200, 33);
  const std::vector<uint8_t> data2 = patternData(33, 2);
  CHECK_EQ(bridge.mapMessage(&second, data2.data(), &block), kDone);
  WaveDescriptor third = waveDescriptor(0x200, 10);
  const std::vector<uint8_t> data3 = patternData(10, 3);
  CHECK_EQ(bridge.mapMessage(&third, data3.data(), &block), kDone);
  uint32_t r2 = 284, r3 = 284 + 64 + 33;
  CHECK_EQ(area->recordCount, 3);
  CHECK_EQ(area->firstRecord, 120);
  CHECK_EQ(area->lastRecord, r3);
  CHECK_EQ(recordNext(area, 120), r2);
  CHECK_EQ(recordPrev(area, r2), 120);
  CHECK_EQ(recordNext(area, r2), r3);
  CHECK_EQ(recordPrev(area, r3), r2);
  CHECK_EQ(recordNext(area, r3), 52);
  CHECK_EQ(area->nextFree, r3 + 64 + 10);
  CHECK(memcmp(bytesOf(area) + r3 + 64, data3.data(), 10) == 0);
  CHECK_EQ(recordDescriptor(area, r3).dataLength, 10);
  CHECK_EQ(block.streamBytes, 143);

  /* Once the application empties the list, records start at 120 again. */
  resetRecords();
  // Reuses the 33-byte buffer, so nextFree becomes 120 + 97 = 217. That 217 is the `at` picked up
  // below.
  CHECK_EQ(bridge.mapMessage(&second, data2.data(), &block), kDone);
  CHECK_EQ(area->recordCount, 1);
  CHECK_EQ(area->firstRecord, 120);
  CHECK_EQ(area->lastRecord, 120);
  CHECK_EQ(recordNext(area, 120), 52);
  CHECK_EQ(recordPrev(area, 120), 52);
  CHECK_EQ(area->nextFree, 120 + 64 + 33);
  CHECK(memcmp(bytesOf(area) + 120 + 64, data2.data(), 33) == 0);

  /* An application that unlinked its records without resetting the count. */
  appLock();
  // recordCount stays 1 while both ends point at 52. The DLL must take the ends, not the count, as
  // the empty sign, and make the appended record the only one.
  area->firstRecord = area->lastRecord = 52;
  appUnlock();
  uint32_t at = area->nextFree;
  CHECK_EQ(bridge.mapMessage(&third, data3.data(), &block), kDone);
  CHECK_EQ(area->firstRecord, at);
  CHECK_EQ(area->lastRecord, at);
  CHECK_EQ(recordNext(area, at), 52);
  CHECK_EQ(recordPrev(area, at), 52);

  /* A zero-length buffer needs no data. */
  WaveDescriptor empty = waveDescriptor(0x200, 0);
  CHECK_EQ(bridge.mapMessage(&empty, nullptr, &block), kDone);
  CHECK_TEXT(block.errorText, "");
}

static void testStreamBytes() {
  // Each case starts streamBytes at 1000 and sends 8 bytes. A kind marked newStream must leave 8,
  // meaning the count restarted, and any other kind must leave 1008, meaning the bytes were added.
  static const struct {
    uint32_t kind;
    int newStream;
  } cases[] = {
      {0x201, 1}, {0x211, 1}, {0x210, 1}, {0x21F, 1}, {0x200, 0},
      {0x202, 0}, {0x20F, 0}, {0x221, 1}, {0x1E0, 0},
  };
  clearArea();
  // Both classes are requested, so 0x1E0 (class bits 0x100) is accepted and only the stream rule
  // decides.
  requestClasses(1, 1);
  const std::vector<uint8_t> data = patternData(8, 0);
  for (const auto& c : cases) {
    char name[64];
    snprintf(name, sizeof name, "stream bytes, kind 0x%x", c.kind);
    gCase = name;
    BridgeBlock block = freshBlock();
    block.streamBytes = 1000;
    WaveDescriptor d = waveDescriptor(c.kind, 8);
    CHECK_EQ(bridge.mapMessage(&d, data.data(), &block), kDone);
    CHECK_EQ(block.streamBytes, c.newStream ? 8 : 1008);
  }
}

static void testClassRequests() {
  static const struct {
    uint16_t class2, class1;
    uint32_t kind;
    int accepted;
  } cases[] = {
      {1, 0, 0x200, 1}, {0, 1, 0x100, 1}, {7, 7, 0x100, 1}, {0, 1, 0x200, 0},  {1, 0, 0x100, 0},
      {0, 0, 0x200, 0}, {1, 1, 0x300, 0}, {1, 1, 0x000, 0}, {1, 1, 0x1200, 1}, /* bits above 11 are
                                                                                  not part of the
                                                                                  class */
  };
  HWND window = messageWindow();
  for (const auto& c : cases) {
    char name[96];
    snprintf(name, sizeof name, "class requests %u/%u, kind 0x%x", c.class2, c.class1,
             c.kind);
    gCase = name;
    clearArea();
    requestClasses(c.class2, c.class1);
    appLock();
    area->notifyWindow = windowToU32(window);
    area->notifyMode = 2;
    appUnlock();
    // Snapshot for the refused cases, which must leave every byte of the area as it was.
    const std::vector<uint8_t> before(bytesOf(area), bytesOf(area) + kAreaSize);
    BridgeBlock block = freshBlock();
    block.streamBytes = 500;
    // OR-ing in 1 makes every accepted buffer start a new stream, so streamBytes must end at 16
    // rather than 500 + 16. A refused buffer must zero it.
    WaveDescriptor d = waveDescriptor(c.kind | 1, 16);
    const std::vector<uint8_t> data = patternData(16, 9);
    CHECK_EQ(bridge.mapMessage(&d, data.data(), &block), kDone);
    if (c.accepted) {
      CHECK_TEXT(block.errorText, "");
      CHECK_EQ(area->recordCount, 1);
      CHECK_EQ(block.streamBytes, 16);
      CHECK_EQ(messageArrived(window), 1);
    } else {
      CHECK_TEXT(block.errorText, "\n32: NRR");
      CHECK(memcmp(before.data(), area, kAreaSize) == 0);
      CHECK_EQ(block.streamBytes, 0);
      CHECK_EQ(messageArrived(window), 0);
    }
  }
  DestroyWindow(window);
}

static void testFitAndDrops() {
  gCase = "exact fit";
  clearArea();
  requestClasses(1, 0);
  HWND window = messageWindow();
  appLock();
  area->notifyWindow = windowToU32(window);
  area->notifyMode = 2;
  appUnlock();
  // With kRecordsStart 120 and a 64-byte header, biggest is 2,000,000 - 184 = 1,999,816 bytes. The
  // data lands at 184 and nextFree reaches kAreaSize exactly.
  uint32_t biggest = kAreaSize - kRecordsStart - kRecordHeader;
  const std::vector<uint8_t> data = patternData(biggest + 1, 4);
  BridgeBlock block = freshBlock();

  /* A record ending exactly at 2,000,000 fits. */
  WaveDescriptor d = waveDescriptor(0x201, biggest);
  CHECK_EQ(bridge.mapMessage(&d, data.data(), &block), kDone);
  CHECK_EQ(area->nextFree, kAreaSize);
  CHECK_EQ(area->recordCount, 1);
  CHECK(memcmp(bytesOf(area) + 184, data.data(), biggest) == 0);
  CHECK_EQ(area->droppedCount, 0);
  CHECK_EQ(messageArrived(window), 1);

  /* Nothing more fits, not even an empty record; no message for a dropped buffer. */
  gCase = "full area";
  WaveDescriptor empty = waveDescriptor(0x200, 0);
  // Even a zero-length record needs 64 header bytes, so it is dropped. The drop is counted but
  // adds 0 to droppedTime, and no notify message is posted.
  CHECK_EQ(bridge.mapMessage(&empty, nullptr, &block), kFailed);
  CHECK_TEXT(block.errorText, "");
  CHECK_EQ(area->droppedCount, 1);
  CHECK(area->droppedTime == 0.0f);
  CHECK_EQ(area->recordCount, 1);
  CHECK_EQ(messageArrived(window), 0);

  /* One byte more than the room of an empty list is dropped and its duration counted. */
  gCase = "one byte more";
  resetRecords();
  d.dataLength = biggest + 1;
  block.streamBytes = 77;
  // 1,999,817 bytes with blockAlign 2 at 44100 per second gives 999,908.5 / 44100, about 22.67366.
  // The drop on an emptied list also leaves nextFree at 120 and both ends at 52.
  CHECK_EQ(bridge.mapMessage(&d, data.data(), &block), kFailed);
  CHECK_EQ(area->droppedCount, 2);
  const auto expected = static_cast<float>(0.0 + static_cast<double>(biggest + 1) / 2 / 44100);
  CHECK(area->droppedTime == expected);
  CHECK(fabsf(area->droppedTime - 22.67365f) < 1e-4f);
  CHECK_EQ(area->recordCount, 0);
  CHECK_EQ(area->nextFree, 120);
  CHECK_EQ(area->firstRecord, 52);
  CHECK_EQ(area->lastRecord, 52);
  CHECK_EQ(block.streamBytes, 0); /* new stream started, nothing delivered */
  CHECK_EQ(messageArrived(window), 0);

  /* Lengths near 4 GiB must not wrap around the fit test, and are never read. */
  static const uint32_t huge[] = {0xFFFFFFFFu, 0xFFFFFFC0u, 0xFFFFFF80u, 0x80000000u};
  for (size_t i = 0; i < std::size(huge); ++i) {
    gCase = "huge length";
    uint8_t small[16] = {0};
    WaveDescriptor h = waveDescriptor(0x200, huge[i]);
    CHECK_EQ(bridge.mapMessage(&h, small, &block), kFailed);
    CHECK_EQ(area->droppedCount, 3 + i);
    CHECK_EQ(area->recordCount, 0);
    CHECK_EQ(area->nextFree, 120);
  }

  /* A format without frame size or rate counts the drop but adds no time. */
  gCase = "drop without format";
  appLock();
  area->droppedTime = 1.5f;
  appUnlock();
  WaveDescriptor noFormat = waveDescriptor(0x200, biggest + 1);
  // A zero blockAlign and then a zero samplesPerSec would each be a divisor in the duration. Both
  // drops raise the count to 8 and leave the preset 1.5 unchanged.
  noFormat.blockAlign = 0;
  CHECK_EQ(bridge.mapMessage(&noFormat, data.data(), &block), kFailed);
  noFormat.blockAlign = 2;
  noFormat.samplesPerSec = 0;
  CHECK_EQ(bridge.mapMessage(&noFormat, data.data(), &block), kFailed);
  CHECK(area->droppedTime == 1.5f);
  CHECK_EQ(area->droppedCount, 8);
  DestroyWindow(window);
}

static void testNotify() {
  static const struct {
    uint16_t mode;
    int posted;
  } cases[] = {{2, 1}, {0, 0}, {1, 0}, {3, 0}, {0x102, 0}};
  HWND window = messageWindow();
  uint8_t data[4] = {1, 2, 3, 4};
  for (const auto& c : cases) {
    char name[64];
    snprintf(name, sizeof name, "notify mode %u", c.mode);
    gCase = name;
    clearArea();
    requestClasses(1, 0);
    appLock();
    area->notifyWindow = windowToU32(window);
    area->notifyMode = c.mode;
    appUnlock();
    BridgeBlock block = freshBlock();
    WaveDescriptor d = waveDescriptor(0x200, 4);
    CHECK_EQ(bridge.mapMessage(&d, data, &block), kDone);
    CHECK_EQ(messageArrived(window), c.posted);
  }

  /* A notify window that is gone: the record is kept, the post failure reported. */
  gCase = "notify window gone";
  HWND gone = messageWindow();
  // The handle is destroyed before use, so PostMessage fails with error 1400. The record must
  // still be stored, while the call returns kFailed with that text.
  DestroyWindow(gone);
  clearArea();
  requestClasses(1, 0);
  appLock();
  area->notifyWindow = windowToU32(gone);
  area->notifyMode = 2;
  appUnlock();
  BridgeBlock block = freshBlock();
  WaveDescriptor d = waveDescriptor(0x200, 4);
  CHECK_EQ(bridge.mapMessage(&d, data, &block), kFailed);
  CHECK_TEXT(block.errorText, "\n32: Err.1400 f. PostMessage");
  CHECK_EQ(area->recordCount, 1);

  /* Mode 2 without a window: nobody to wake, nothing posted to the caller itself. */
  gCase = "notify without window";
  clearArea();
  requestClasses(1, 0);
  appLock();
  area->notifyMode = 2;
  appUnlock();
  MSG msg;
  // Empties the whole thread queue first. A post to a null window would go to this thread's queue,
  // and the following PeekMessage would then catch it.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  // Reuses d and block from the previous case; the zero notifyWindow left by clearArea is what
  // this case is about.
  CHECK_EQ(bridge.mapMessage(&d, data, &block), kDone);
  CHECK(!PeekMessageW(&msg, nullptr, bridgeMessage, bridgeMessage, PM_REMOVE));
  DestroyWindow(window);
}

static void testBadArguments() {
  gCase = "bad arguments";
  clearArea();
  requestClasses(1, 1);
  const std::vector<uint8_t> before(bytesOf(area), bytesOf(area) + kAreaSize);
  WaveDescriptor d = waveDescriptor(0x201, 4);
  uint8_t data[4] = {0};
  BridgeBlock block = freshBlock();

  // A null block gives kFailed with nowhere to write a text; null descriptor and null data with a
  // non-zero length each give Err-Param.
  CHECK_EQ(bridge.mapMessage(&d, data, nullptr), kFailed);
  CHECK_EQ(bridge.mapMessage(nullptr, data, &block), kFailed);
  CHECK_TEXT(block.errorText, "\n32: Err-Param");
  block = freshBlock();
  CHECK_EQ(bridge.mapMessage(&d, nullptr, &block), kFailed);
  CHECK_TEXT(block.errorText, "\n32: Err-Param");
  CHECK_EQ(bridge.lockoutStream(1, 1, nullptr), 0);
  CHECK_EQ(bridge.lockoutStream(0, 1, nullptr), 0);
  CHECK_EQ(bridge.readRegValues(nullptr, 0), kFailed);
  CHECK(memcmp(before.data(), area, kAreaSize) == 0);

  /* Stream numbers without a slot are refused, claimed or freed. */
  static const int streams[] = {0, 3, -1, 0x10001, -2147483647 - 1};
  for (const int stream : streams) {
    for (int lock = 0; lock <= 1; ++lock) {
      gCase = "stream without slot";
      block = freshBlock();
      block.ownerWindow = 0x1234;
      block.ownerProcess = GetCurrentProcessId();
      CHECK_EQ(bridge.lockoutStream(lock, stream, &block), 0);
      CHECK_TEXT(block.errorText, "\n32: Err-Stream");
    }
  }
  CHECK(memcmp(before.data(), area, kAreaSize) == 0);
}

static void testCorruptList() {
  /* Offsets another process left in the area; none may be followed out of the records. */
  static const struct {
    // Each case leaves header offsets that would lead a write outside the record region or into
    // the header. The DLL must answer with Err-List and leave all bytes unchanged.
    const char* name;
    uint32_t count, first, last, nextFree;
  } cases[] = {
      {"next free past the end", 1, 120, 120, 3000000},
      {"next free far past the end", 1, 120, 120, 0xFFFFFFF0u},
      {"next free inside the header", 1, 52, 52, 60},
      {"next free zero", 5, 52, 52, 0},
      {"last record past next free", 2, 120, 500, 400},
      {"last record at the end", 2, 120, kAreaSize - 1, kAreaSize},
      {"last record inside the header", 2, 120, 60, 1000},
      {"last record zero", 2, 120, 0, 1000},
      {"last record huge", 2, 120, 0xFFFFFFC0u, 1000},
  };
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> before(kAreaSize);
  for (const auto& c : cases) {
    gCase = c.name;
    clearArea();
    requestClasses(1, 0);
    appLock();
    area->recordCount = c.count;
    area->firstRecord = c.first;
    area->lastRecord = c.last;
    area->nextFree = c.nextFree;
    appUnlock();
    memcpy(before.data(), area, kAreaSize);
    BridgeBlock block = freshBlock();
    WaveDescriptor d = waveDescriptor(0x200, sizeof data);
    CHECK_EQ(bridge.mapMessage(&d, data, &block), kFailed);
    CHECK_TEXT(block.errorText, "\n32: Err-List");
    CHECK(memcmp(before.data(), area, kAreaSize) == 0);

    /* The application's reset repairs it. */
    resetRecords();
    CHECK_EQ(bridge.mapMessage(&d, data, &block), kDone);
    CHECK_EQ(area->firstRecord, 120);
    // After the reset, the 8-byte record gives nextFree = 120 + 64 + 8 = 192.
    CHECK_EQ(area->nextFree, 120 + 64 + sizeof data);
  }
}

static void testLocks() {
  static const struct {
    int stream;
    uint32_t slotOffset;
  } streams[] = {{1, 24}, {2, 32}};
  HWND mine = messageWindow();
  HWND other = messageWindow();
  DWORD pid = GetCurrentProcessId();
  for (size_t i = 0; i < 2; ++i) {
    int s = streams[i].stream;
    uint8_t* slot = bytesOf(area) + streams[i].slotOffset;
    char name[64];
    clearArea();
    BridgeBlock owner = freshBlock(), rival = freshBlock();
    owner.ownerWindow = windowToU32(mine);
    owner.ownerProcess = pid;
    rival.ownerWindow = windowToU32(other);
    rival.ownerProcess = pid;

    snprintf(name, sizeof name, "stream %d claim", s);
    gCase = name;
    CHECK_EQ(bridge.lockoutStream(1, s, &owner), 1);
    CHECK_TEXT(owner.errorText, "");
    CHECK_EQ(readU32(slot), windowToU32(mine));
    CHECK_EQ(readU32(slot + 4), pid);
    // 56 - 24 = 32 and 56 - 32 = 24, so this reads the other stream's slot, which must stay empty.
    CHECK_EQ(readU32(bytesOf(area) + 56 - streams[i].slotOffset), 0); /* other slot */

    // gCase already points at name, so rewriting the buffer relabels the checks that follow
    // without reassigning gCase.
    snprintf(name, sizeof name, "stream %d relock", s);
    CHECK_EQ(bridge.lockoutStream(1, s, &owner), 0);
    CHECK_TEXT(owner.errorText, "\n32: Err-ReLock");

    snprintf(name, sizeof name, "stream %d held by another", s);
    // A stream held by someone else refuses with 0 and an empty text. An unlock by the non-owner
    // returns 1 but sets Err-Unlock and leaves the slot as it was.
    CHECK_EQ(bridge.lockoutStream(1, s, &rival), 0);
    CHECK_TEXT(rival.errorText, "");
    rival.errorText[0] = L'x';
    CHECK_EQ(bridge.lockoutStream(0, s, &rival), 1);
    CHECK_TEXT(rival.errorText, "\n32: Err-Unlock");
    CHECK_EQ(readU32(slot), windowToU32(mine));
    CHECK_EQ(readU32(slot + 4), pid);

    snprintf(name, sizeof name, "stream %d unlock", s);
    CHECK_EQ(bridge.lockoutStream(0, s, &owner), 1);
    CHECK_TEXT(owner.errorText, "");
    CHECK_EQ(readU32(slot), 0);
    CHECK_EQ(readU32(slot + 4), 0);
    // Once the owner has unlocked, the rival can claim and release, proving the slot is fully
    // cleared.
    CHECK_EQ(bridge.lockoutStream(1, s, &rival), 1);
    CHECK_EQ(bridge.lockoutStream(0, s, &rival), 1);
  }

  /* An owner whose window was destroyed leaves the stream to the next claimer. */
  gCase = "destroyed owner window";
  clearArea();
  HWND doomed = messageWindow();
  BridgeBlock gone = freshBlock(), next = freshBlock();
  gone.ownerWindow = windowToU32(doomed);
  gone.ownerProcess = pid;
  next.ownerWindow = windowToU32(mine);
  next.ownerProcess = pid;
  CHECK_EQ(bridge.lockoutStream(1, 1, &gone), 1);
  CHECK_EQ(bridge.lockoutStream(1, 1, &next), 0);
  DestroyWindow(doomed);
  CHECK_EQ(bridge.lockoutStream(1, 1, &next), 1);
  CHECK_TEXT(next.errorText, "");
  // streams[0] is stream 1; the claimer's window replaced the destroyed one.
  CHECK_EQ(area->streams[0].ownerWindow, windowToU32(mine));
  CHECK_EQ(bridge.lockoutStream(0, 1, &next), 1);

  /* Without a window the owner's process decides: a live one keeps the stream. */
  gCase = "live owner process";
  clearArea();
  BridgeBlock byProcess = freshBlock();
  byProcess.ownerProcess = pid;
  // With ownerWindow 0 only the process id identifies the owner. This process is alive, so the
  // other claimer is refused.
  CHECK_EQ(bridge.lockoutStream(1, 2, &byProcess), 1);
  CHECK_EQ(bridge.lockoutStream(1, 2, &next), 0);
  CHECK_EQ(bridge.lockoutStream(0, 2, &byProcess), 1);

  /* A process identifier nobody has is cleared away. */
  gCase = "unknown owner process";
  appLock();
  area->streams[1].ownerWindow = 0;
  // A process id assumed to belong to no running process; the next claim must take the slot over.
  area->streams[1].ownerProcess = 0x7FFFFFF0u;
  appUnlock();
  CHECK_EQ(bridge.lockoutStream(1, 2, &next), 1);
  CHECK_EQ(bridge.lockoutStream(0, 2, &next), 1);

  /* A zero pair has nothing to claim with. */
  gCase = "zero pair";
  clearArea();
  BridgeBlock nobody = freshBlock();
  // A block with window and process both 0 is refused with Err-ReLock, and the slot stays empty.
  CHECK_EQ(bridge.lockoutStream(1, 1, &nobody), 0);
  CHECK_TEXT(nobody.errorText, "\n32: Err-ReLock");
  CHECK_EQ(area->streams[0].ownerWindow, 0);
  DestroyWindow(mine);
  DestroyWindow(other);
}

static void setRegistryText(HKEY key, const WCHAR* name, const WCHAR* value) {
  // The size counts the terminator in bytes; "Speakers (USB Audio)" has 20 characters, so 42 bytes
  // are written.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                 static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR)));
}

static void testRegistry() {
  enum Setup {
    BOTH,
    NO_KEY,
    NO_DEV_IN,
    DEVICE_DWORD,
    BOTH_DWORD,
    DEV_IN_TOO_LONG,
    LONGEST,
    UNTERMINATED,
    NO_DEV_IN_DEVICE_DWORD,
    TOO_LONG_DEVICE_DWORD
  };
  static const struct {
    const char* name;
    enum Setup setup;
    const char* text;
    const char* devIn;
    const char* device;
  } cases[] = {
      {"both values", BOTH, "", "Line In (USB Audio)", "Speakers (USB Audio)"},
      {"no key", NO_KEY, "\n32: Err.2 f. RegOpenKeyEx(M)", "", ""},
      {"no RealDevIn", NO_DEV_IN, "\n32: Err.2 f. RegQueryValueEx", "", "Speakers (USB Audio)"},
      {"RealDevice not text", DEVICE_DWORD, "\n32: Err.0 f. RegQueryValueEx-Inv.reg.val.type",
       "Line In (USB Audio)", ""},
      {"neither text", BOTH_DWORD, "\n32: Err.0 f. RegQueryValueEx-Inv.reg.val.type\n32:...", "",
       ""},
      {"RealDevIn too long", DEV_IN_TOO_LONG, "\n32: Err.234 f. RegQueryValueEx", "",
       "Speakers (USB Audio)"},
      {"longest values", LONGEST, "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
       "abcdefghijklmnopqrstuvwxyz012345"},
      /* 29 characters of text and a 41-character message make exactly 70: appended. */
      {"second message at the limit", NO_DEV_IN_DEVICE_DWORD,
       "\n32: Err.2 f. RegQueryValueEx\n32: Err.0 f. RegQueryValueEx-Inv.reg.val.type", "", ""},
      /* 31 and 41 make 72: only the marker. */
      {"second message past the limit", TOO_LONG_DEVICE_DWORD,
       "\n32: Err.234 f. RegQueryValueEx\n32:...", "", ""},
      {"unterminated value", UNTERMINATED, "", "ABCDEFGHIJ", "Speakers (USB Audio)"},
  };
  for (const auto& c : cases) {
    gCase = c.name;
    // Deleting the whole parent tree before each case means NO_KEY finds no key at all, and other
    // cases start without leftover values.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kestrelfield");
    if (c.setup != NO_KEY) {
      HKEY key;
      CHECK_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                               &key, nullptr),
               ERROR_SUCCESS);
      DWORD number = 7;
      switch (c.setup) {
        case BOTH:
        case DEVICE_DWORD:
          setRegistryText(key, L"RealDevIn", L"Line In (USB Audio)");
          break;
        case DEV_IN_TOO_LONG:
        case TOO_LONG_DEVICE_DWORD:
          setRegistryText(key, L"RealDevIn", L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
          break;
        case LONGEST:
          setRegistryText(key, L"RealDevIn", L"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
          break;
        case UNTERMINATED:
          // 20 bytes are 10 WCHARs with no terminator stored; the DLL must still return the text
          // "ABCDEFGHIJ".
          RegSetValueExW(key, L"RealDevIn", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"ABCDEFGHIJKLMN"), 20);
          break;
        case BOTH_DWORD:
          RegSetValueExW(key, L"RealDevIn", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
          break;
        default:
          break;
      }
      switch (c.setup) {
        case DEVICE_DWORD:
        case BOTH_DWORD:
        case NO_DEV_IN_DEVICE_DWORD:
        case TOO_LONG_DEVICE_DWORD:
          RegSetValueExW(key, L"RealDevice", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
          break;
        case LONGEST:
          setRegistryText(key, L"RealDevice", L"abcdefghijklmnopqrstuvwxyz012345");
          break;
        default:
          setRegistryText(key, L"RealDevice", L"Speakers (USB Audio)");
          break;
      }
      RegCloseKey(key);
    }
    BridgeBlock block;
    // Fills the block with 0xAA so every byte the call writes or clears can be told apart from
    // bytes it leaves alone.
    memset(&block, 0xAA, sizeof block);
    CHECK_EQ(bridge.readRegValues(&block, 0), kDone);
    CHECK_TEXT(block.errorText, c.text);
    CHECK_TEXT(block.realDevIn, c.devIn);
    CHECK_TEXT(block.realDevice, c.device);
    /* Bytes 12-209 are cleared apart from the texts; the rest is the caller's. */
    int cleared = 1;
    for (size_t b = 12; b < 78; ++b) cleared &= (reinterpret_cast<uint8_t*>(&block))[b] == 0;
    // Each text field is 66 bytes, 33 WCHARs: realDevIn at 78-143 and realDevice at 144-209. A
    // 32-character value plus its terminator fits, while the 36-character one gives error 234. For
    // "Line In (USB Audio)", devInEnd is 78 + 40 = 118.
    size_t devInEnd = 78 + 2 * (wcslen(block.realDevIn) + 1);
    size_t deviceEnd = 144 + 2 * (wcslen(block.realDevice) + 1);
    for (size_t b = devInEnd; b < 144; ++b) cleared &= (reinterpret_cast<uint8_t*>(&block))[b] == 0;
    for (size_t b = deviceEnd; b < 210; ++b) cleared &= (reinterpret_cast<uint8_t*>(&block))[b] == 0;
    CHECK(cleared);
    int kept = 1;
    for (size_t b = 0; b < 12; ++b) kept &= (reinterpret_cast<uint8_t*>(&block))[b] == 0xAA;
    for (size_t b = 376; b < sizeof block; ++b) kept &= (reinterpret_cast<uint8_t*>(&block))[b] == 0xAA;
    CHECK(kept);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kestrelfield");
}

/* Two threads of one process calling at once: each call's text lands in its own block. */
struct TextWorker {
  // The same value also selects which text each iteration must find in the block.
  int relock; /* 1: LockoutStream relocks; 0: MapMessage of an unrequested class */
  // Counts iterations whose errorText differed from this worker's own expected text.
  int wrong;
};

static DWORD WINAPI textWorker(void* argument) {
  TextWorker* worker = (TextWorker*)argument;
  BridgeBlock block{};
  block.ownerProcess = GetCurrentProcessId();
  block.ownerWindow = 0; /* owned by this live process */
  // Kind 0x300 matches neither class, so each mapMessage call is refused with NRR whatever the
  // area holds, and the zero length needs no data.
  WaveDescriptor d = waveDescriptor(0x300, 0);
  for (int i = 0; i < 2000; ++i) {
    if (worker->relock)
      bridge.lockoutStream(1, 2, &block);
    else
      bridge.mapMessage(&d, nullptr, &block);
    // A text belonging to the other thread, or a partly written one, counts as wrong.
    worker->wrong += !sameText(block.errorText, worker->relock ? "\n32: Err-ReLock" : "\n32: NRR");
  }
  return 0;
}

static void testThreadsKeepTheirTexts() {
  gCase = "threads keep their texts";
  clearArea();
  BridgeBlock owner{};
  owner.ownerProcess = GetCurrentProcessId();
  owner.ownerWindow = 0;
  // Stream 2 is claimed with the same process and window 0 that the relocking worker uses, so each
  // of its 2000 calls must end in Err-ReLock.
  CHECK_EQ(bridge.lockoutStream(1, 2, &owner), 1);
  TextWorker workers[2] = {{1, 0}, {0, 0}};
  HANDLE threads[2];
  for (int i = 0; i < 2; ++i) threads[i] = CreateThread(nullptr, 0, textWorker, &workers[i], 0, nullptr);
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  for (int i = 0; i < 2; ++i) {
    CloseHandle(threads[i]);
    CHECK_EQ(workers[i].wrong, 0);
  }
  CHECK_EQ(bridge.lockoutStream(0, 2, &owner), 1);
}

int main() {
  /* Spelled out here rather than taken from the header, so the names themselves are checked. */
  bridgeMessage =
      RegisterWindowMessageW(L"windows message   Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz");
  bridge = loadBridge();
  // Null means the library set up no shared area, and every test would dereference it, so the run
  // stops here.
  area = bridge.getCommArAddr();
  if (!area) {
    fprintf(stderr, "test_bridge: the library mapped no area\n");
    return 1;
  }
  testFreshArea();
  testObjectNames();
  testObjectSecurity();
  testRecordList();
  testStreamBytes();
  testClassRequests();
  testFitAndDrops();
  testNotify();
  testBadArguments();
  testCorruptList();
  testLocks();
  testRegistry();
  testThreadsKeepTheirTexts();
  // Leaves the header zeroed with no requests, as a newly started application would expect.
  clearArea();
  return finish("test_bridge");
}
