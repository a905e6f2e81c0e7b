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

#include "harness.h"

/* Set once in main; every test calls through these pointers, and area is the shared mapping the
   library reports. */
static Bridge bridge;
static CommArea* area;
/* The registered message the library posts to the notify window; main registers it from the
   spelled-out name. */
static UINT bridgeMessage;

/* A zeroed block, so owner window, owner process and streamBytes start at 0, with a non-empty text
   that shows up as "x" if a call leaves it alone. */
static BridgeBlock freshBlock(void) {
  BridgeBlock block;
  memset(&block, 0, sizeof block);
  block.errorText[0] = L'x'; /* every call must empty it */
  return block;
}

/* Back to a just-created area, as the application would leave it: nothing requested. */
static void clearArea(void) {
  appLock();
  /* Zeroes the area only below EB_RECORDS_START, where the list fields and the stream slots at
     offsets 24 and 32 live; older record bytes stay as they were. */
  memset(area, 0, EB_RECORDS_START);
  appUnlock();
}

static void requestClasses(uint16_t class2, uint16_t class1) {
  appLock();
  area->class2Request = class2;
  area->class1Request = class1;
  appUnlock();
}

static void resetRecords(void) {
  appLock();
  /* Zeroing the count is all an application does to empty the list; the bridge then starts again
     at 120 whatever the links and nextFree still hold. */
  area->recordCount = 0;
  appUnlock();
}

static int messageArrived(HWND window) {
  MSG msg;
  int count = 0;
  /* Removes every queued copy of the registered message for this window and counts them, so each
     check starts from an empty queue; the window belongs to this thread, which lets PeekMessage
     see it. */
  while (PeekMessageW(&msg, window, bridgeMessage, bridgeMessage, PM_REMOVE)) {
    CHECK_EQ(msg.wParam, 0);
    CHECK_EQ(msg.lParam, 0);
    ++count;
  }
  return count;
}

/* A buffer whose bytes say where they came from. */
static uint8_t* patternData(uint32_t length, uint8_t seed) {
  uint8_t* data = (uint8_t*)malloc(length ? length : 1);
  /* Byte i holds seed + 7i modulo 256, e.g. seed 1 gives 1, 8, 15; a zero length still allocates 1
     byte. */
  for (uint32_t i = 0; i < length; ++i) data[i] = (uint8_t)(seed + i * 7u);
  return data;
}

static void testFreshArea(void) {
  gCase = "fresh area";
  CHECK(area != NULL);
  static const uint8_t zeros[4096];
  int allZero = 1;
  for (uint32_t at = 0; at < EB_AREA_SIZE; at += sizeof zeros) {
    /* The last chunk is shorter: 2,000,000 bytes are 488 full chunks of 4096 and 1152 left over. */
    uint32_t n = EB_AREA_SIZE - at < sizeof zeros ? EB_AREA_SIZE - at : sizeof zeros;
    allZero &= memcmp(bytesOf(area) + at, zeros, n) == 0;
  }
  if (!allZero)
    failAt(__FILE__, __LINE__, "the new area is not zero-filled (another process using it?)");
}

/* Other programs find the objects under these exact names. */
static void testObjectNames(void) {
  gCase = "object names";
  HANDLE areaSem =
      OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE,
                     L"semaphore         Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz");
  HANDLE registrySem =
      OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE,
                     L"sem.for registry  Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz");
  HANDLE mapping = OpenFileMappingW(
      FILE_MAP_READ, FALSE, L"memory area       Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz");
  CHECK(areaSem != NULL);
  CHECK(registrySem != NULL);
  CHECK(mapping != NULL);
  if (mapping) {
    /* A second view of the named mapping, independent of area: a value written through area must
       appear here at byte 44, where droppedCount lies. */
    const uint8_t* view = (const uint8_t*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, EB_AREA_SIZE);
    CHECK(view != NULL);
    if (view) {
      appLock();
      area->droppedCount = 0x600DF00Du;
      CHECK_EQ(ebReadU32(view + 44), 0x600DF00Du); /* the same memory */
      /* Restored so later tests start with no drops counted. */
      area->droppedCount = 0;
      appUnlock();
      UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
  }
  /* Both semaphores are free, with room for one holder. */
  CHECK_EQ(WaitForSingleObject(areaSem, 0), WAIT_OBJECT_0);
  CHECK_EQ(WaitForSingleObject(areaSem, 0), WAIT_TIMEOUT);
  ReleaseSemaphore(areaSem, 1, NULL);
  CHECK_EQ(WaitForSingleObject(registrySem, 0), WAIT_OBJECT_0);
  CHECK_EQ(WaitForSingleObject(registrySem, 0), WAIT_TIMEOUT);
  ReleaseSemaphore(registrySem, 1, NULL);
  CloseHandle(areaSem);
  CloseHandle(registrySem);
}

/* The shared objects admit the current user, SYSTEM and the local service account only. */
static void testObjectSecurity(void) {
  HANDLE token;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  /* The union gives TOKEN_USER room for the SID that GetTokenInformation stores after it. */
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD size;
  GetTokenInformation(token, TokenUser, &info, sizeof info, &size);
  CloseHandle(token);
  char* user = NULL;
  ConvertSidToStringSidA(info.user.User.Sid, &user);

  static const struct {
    const char* name;
    int mapping;
    const WCHAR* objectName;
  } objects[] = {
      {"area semaphore security", 0, EB_AREA_SEM_NAME},
      {"registry semaphore security", 0, EB_REGISTRY_SEM_NAME},
      {"area security", 1, EB_AREA_NAME},
  };
  for (size_t i = 0; i < sizeof objects / sizeof objects[0]; ++i) {
    gCase = objects[i].name;
    HANDLE object = objects[i].mapping
                        ? OpenFileMappingW(READ_CONTROL, FALSE, objects[i].objectName)
                        : OpenSemaphoreW(READ_CONTROL, FALSE, objects[i].objectName);
    CHECK(object != NULL);
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    /* READ_CONTROL is the only access requested, enough to read the DACL. */
    CHECK_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, &dacl,
                             NULL, &descriptor),
             ERROR_SUCCESS);
    CHECK(dacl != NULL); /* no DACL would let everyone in */
    int userSeen = 0, systemSeen = 0, serviceSeen = 0, others = 0;
    /* Each ACE must allow access to one of the three accounts; another ACE type, or an allow ACE
       for any other SID, counts in others, and each account must appear exactly once. */
    for (DWORD a = 0; dacl && a < dacl->AceCount; ++a) {
      ACCESS_ALLOWED_ACE* ace = NULL;
      GetAce(dacl, a, (void**)&ace);
      char* sid = NULL;
      ConvertSidToStringSidA((PSID)&ace->SidStart, &sid);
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

static void testRecordList(void) {
  gCase = "record list";
  clearArea();
  /* Class 2 only, since every kind in this test is 0x2xx. */
  requestClasses(1, 0);
  BridgeBlock block = freshBlock();
  WaveDescriptor first = waveDescriptor(0x201, 100);
  memset(first.unused0, 0xEE, sizeof first.unused0); /* bytes 0-7 are not copied */
  memset(first.unused34, 0x5A, sizeof first.unused34);
  uint8_t* data = patternData(100, 1);

  CHECK_EQ(bridge.mapMessage(&first, data, &block), EB_DONE);
  CHECK_TEXT(block.errorText, "");
  CHECK_EQ(area->recordCount, 1);
  /* First record at 120 with a 64-byte header and 100 data bytes, so nextFree is 120 + 64 + 100 =
     284. */
  CHECK_EQ(area->firstRecord, 120);
  CHECK_EQ(area->lastRecord, 120);
  CHECK_EQ(area->nextFree, 120 + 64 + 100);
  /* 52 is the link value at both ends of the list, and in firstRecord and lastRecord of an empty
     one. */
  CHECK_EQ(recordNext(area, 120), 52);
  CHECK_EQ(recordPrev(area, 120), 52);
  /* The record keeps descriptor bytes 8 to 63 as given, the 0xEE bytes before them excluded, then
     the data. */
  CHECK(memcmp(bytesOf(area) + 120 + 8, (uint8_t*)&first + 8, 56) == 0);
  CHECK(memcmp(bytesOf(area) + 120 + 64, data, 100) == 0);
  /* Kind 0x201 starts a new stream, so the count is just this buffer's 100 bytes. */
  CHECK_EQ(block.streamBytes, 100);

  /* The second record is linked behind the first; an odd length puts the third at an
   * odd offset. */
  WaveDescriptor second = waveDescriptor(0x200, 33);
  uint8_t* data2 = patternData(33, 2);
  CHECK_EQ(bridge.mapMessage(&second, data2, &block), EB_DONE);
  WaveDescriptor third = waveDescriptor(0x200, 10);
  uint8_t* data3 = patternData(10, 3);
  CHECK_EQ(bridge.mapMessage(&third, data3, &block), EB_DONE);
  /* The second record sits at 284 and the third at 284 + 64 + 33 = 381, an odd offset. */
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
  CHECK(memcmp(bytesOf(area) + r3 + 64, data3, 10) == 0);
  CHECK_EQ(recordDescriptor(area, r3).dataLength, 10);
  /* The two 0x200 buffers continue the stream: 100 + 33 + 10 = 143. */
  CHECK_EQ(block.streamBytes, 143);

  /* Once the application empties the list, records start at 120 again. */
  resetRecords();
  CHECK_EQ(bridge.mapMessage(&second, data2, &block), EB_DONE);
  CHECK_EQ(area->recordCount, 1);
  CHECK_EQ(area->firstRecord, 120);
  CHECK_EQ(area->lastRecord, 120);
  CHECK_EQ(recordNext(area, 120), 52);
  CHECK_EQ(recordPrev(area, 120), 52);
  CHECK_EQ(area->nextFree, 120 + 64 + 33);
  CHECK(memcmp(bytesOf(area) + 120 + 64, data2, 33) == 0);

  /* An application that unlinked its records without resetting the count. */
  appLock();
  area->firstRecord = area->lastRecord = 52;
  appUnlock();
  /* With both links at 52 the list counts as empty although recordCount is 1, yet the new record
     goes at nextFree rather than back at 120. */
  uint32_t at = area->nextFree;
  CHECK_EQ(bridge.mapMessage(&third, data3, &block), EB_DONE);
  CHECK_EQ(area->firstRecord, at);
  CHECK_EQ(area->lastRecord, at);
  CHECK_EQ(recordNext(area, at), 52);
  CHECK_EQ(recordPrev(area, at), 52);

  /* A zero-length buffer needs no data. */
  WaveDescriptor empty = waveDescriptor(0x200, 0);
  /* NULL data is accepted here only because the length is 0. */
  CHECK_EQ(bridge.mapMessage(&empty, NULL, &block), EB_DONE);
  CHECK_TEXT(block.errorText, "");
  free(data);
  free(data2);
  free(data3);
}

static void testStreamBytes(void) {
  /* Each kind is paired with whether it starts a new stream, resetting streamBytes to this
     buffer's 8 bytes, or adds them to the 1000 already counted. */
  static const struct {
    uint32_t kind;
    int newStream;
  } cases[] = {
      {0x201, 1}, {0x211, 1}, {0x210, 1}, {0x21F, 1}, {0x200, 0},
      {0x202, 0}, {0x20F, 0}, {0x221, 1}, {0x1E0, 0},
  };
  clearArea();
  /* Both classes are requested, so the class 1 kind 0x1E0 is accepted too. */
  requestClasses(1, 1);
  uint8_t* data = patternData(8, 0);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char name[64];
    snprintf(name, sizeof name, "stream bytes, kind 0x%x", cases[i].kind);
    gCase = name;
    BridgeBlock block = freshBlock();
    block.streamBytes = 1000;
    WaveDescriptor d = waveDescriptor(cases[i].kind, 8);
    CHECK_EQ(bridge.mapMessage(&d, data, &block), EB_DONE);
    CHECK_EQ(block.streamBytes, cases[i].newStream ? 8 : 1008);
  }
  free(data);
}

static void testClassRequests(void) {
  /* class2Request gates kinds 0x2xx and class1Request kinds 0x1xx; any nonzero request counts, as
     7 shows, and classes 0 and 3 are refused even with both requested. */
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
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char name[96];
    snprintf(name, sizeof name, "class requests %u/%u, kind 0x%x", cases[i].class2, cases[i].class1,
             cases[i].kind);
    gCase = name;
    clearArea();
    requestClasses(cases[i].class2, cases[i].class1);
    appLock();
    area->notifyWindow = ebWindowToU32(window);
    area->notifyMode = 2;
    appUnlock();
    /* A copy of the whole area, so a refused buffer can be shown to change none of it. */
    uint8_t* before = (uint8_t*)malloc(EB_AREA_SIZE);
    memcpy(before, area, EB_AREA_SIZE);
    BridgeBlock block = freshBlock();
    block.streamBytes = 500;
    /* Setting bit 0 makes every accepted buffer start a new stream, so the 500 in streamBytes
       becomes 16. */
    WaveDescriptor d = waveDescriptor(cases[i].kind | 1, 16);
    uint8_t* data = patternData(16, 9);
    CHECK_EQ(bridge.mapMessage(&d, data, &block), EB_DONE);
    if (cases[i].accepted) {
      CHECK_TEXT(block.errorText, "");
      CHECK_EQ(area->recordCount, 1);
      CHECK_EQ(block.streamBytes, 16);
      CHECK_EQ(messageArrived(window), 1);
    } else {
      /* A refusal still returns EB_DONE but sets the text, zeroes streamBytes and posts nothing. */
      CHECK_TEXT(block.errorText, "\n32: NRR");
      CHECK(memcmp(before, area, EB_AREA_SIZE) == 0);
      CHECK_EQ(block.streamBytes, 0);
      CHECK_EQ(messageArrived(window), 0);
    }
    free(before);
    free(data);
  }
  DestroyWindow(window);
}

static void testFitAndDrops(void) {
  gCase = "exact fit";
  clearArea();
  requestClasses(1, 0);
  HWND window = messageWindow();
  appLock();
  area->notifyWindow = ebWindowToU32(window);
  area->notifyMode = 2;
  appUnlock();
  /* 1,999,816 bytes: the largest buffer whose record, header included, fits behind offset 120 in
     an empty list. */
  uint32_t biggest = EB_AREA_SIZE - EB_RECORDS_START - EB_RECORD_HEADER;
  uint8_t* data = patternData(biggest + 1, 4);
  BridgeBlock block = freshBlock();

  /* A record ending exactly at 2,000,000 fits. */
  WaveDescriptor d = waveDescriptor(0x201, biggest);
  CHECK_EQ(bridge.mapMessage(&d, data, &block), EB_DONE);
  CHECK_EQ(area->nextFree, EB_AREA_SIZE);
  CHECK_EQ(area->recordCount, 1);
  /* The data follows the 64-byte header of the record at 120, so it starts at 184. */
  CHECK(memcmp(bytesOf(area) + 184, data, biggest) == 0);
  CHECK_EQ(area->droppedCount, 0);
  CHECK_EQ(messageArrived(window), 1);

  /* Nothing more fits, not even an empty record; no message for a dropped buffer. */
  gCase = "full area";
  WaveDescriptor empty = waveDescriptor(0x200, 0);
  /* Even an empty record needs a header and no room is left: the drop is counted with no time
     added and no error text. */
  CHECK_EQ(bridge.mapMessage(&empty, NULL, &block), EB_FAILED);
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
  CHECK_EQ(bridge.mapMessage(&d, data, &block), EB_FAILED);
  CHECK_EQ(area->droppedCount, 2);
  /* 1,999,817 bytes at 2 bytes a frame and 44100 frames/s make about 22.67 seconds, computed in
     double and stored as float. */
  float expected = (float)(0.0 + (double)(biggest + 1) / 2 / 44100);
  CHECK(area->droppedTime == expected);
  CHECK(fabsf(area->droppedTime - 22.67365f) < 1e-4f);
  CHECK_EQ(area->recordCount, 0);
  /* The failed call still rewrote the emptied list: nextFree back at 120 and both links at 52. */
  CHECK_EQ(area->nextFree, 120);
  CHECK_EQ(area->firstRecord, 52);
  CHECK_EQ(area->lastRecord, 52);
  CHECK_EQ(block.streamBytes, 0); /* new stream started, nothing delivered */
  CHECK_EQ(messageArrived(window), 0);

  /* Lengths near 4 GiB must not wrap around the fit test, and are never read. */
  static const uint32_t huge[] = {0xFFFFFFFFu, 0xFFFFFFC0u, 0xFFFFFF80u, 0x80000000u};
  for (size_t i = 0; i < sizeof huge / sizeof huge[0]; ++i) {
    gCase = "huge length";
    uint8_t small[16] = {0};
    WaveDescriptor h = waveDescriptor(0x200, huge[i]);
    /* The 16-byte buffer would be overrun if any of it were copied; each refusal raises
       droppedCount by one, to 3, 4, 5 and 6. */
    CHECK_EQ(bridge.mapMessage(&h, small, &block), EB_FAILED);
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
  noFormat.blockAlign = 0;
  /* A zero blockAlign or a zero samplesPerSec each leave droppedTime as it was. */
  CHECK_EQ(bridge.mapMessage(&noFormat, data, &block), EB_FAILED);
  noFormat.blockAlign = 2;
  noFormat.samplesPerSec = 0;
  CHECK_EQ(bridge.mapMessage(&noFormat, data, &block), EB_FAILED);
  CHECK(area->droppedTime == 1.5f);
  /* Six drops before plus these two make 8. */
  CHECK_EQ(area->droppedCount, 8);

  free(data);
  DestroyWindow(window);
}

static void testNotify(void) {
  static const struct {
    uint16_t mode;
    int posted;
  } cases[] = {{2, 1}, {0, 0}, {1, 0}, {3, 0}, {0x102, 0}};
  HWND window = messageWindow();
  uint8_t data[4] = {1, 2, 3, 4};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char name[64];
    snprintf(name, sizeof name, "notify mode %u", cases[i].mode);
    gCase = name;
    clearArea();
    requestClasses(1, 0);
    appLock();
    area->notifyWindow = ebWindowToU32(window);
    area->notifyMode = cases[i].mode;
    appUnlock();
    BridgeBlock block = freshBlock();
    WaveDescriptor d = waveDescriptor(0x200, 4);
    CHECK_EQ(bridge.mapMessage(&d, data, &block), EB_DONE);
    CHECK_EQ(messageArrived(window), cases[i].posted);
  }

  /* A notify window that is gone: the record is kept, the post failure reported. */
  gCase = "notify window gone";
  HWND gone = messageWindow();
  DestroyWindow(gone);
  clearArea();
  requestClasses(1, 0);
  appLock();
  area->notifyWindow = ebWindowToU32(gone);
  area->notifyMode = 2;
  appUnlock();
  BridgeBlock block = freshBlock();
  WaveDescriptor d = waveDescriptor(0x200, 4);
  /* A failed post fails the whole call although the record stays in the list; 1400 is the Windows
     error for an invalid window handle. */
  CHECK_EQ(bridge.mapMessage(&d, data, &block), EB_FAILED);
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
  /* Empties this thread's queue first, so any message found afterwards came from this call. */
  while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
  }
  CHECK_EQ(bridge.mapMessage(&d, data, &block), EB_DONE);
  /* A NULL window filter also finds messages posted to the thread without a window. */
  CHECK(!PeekMessageW(&msg, NULL, bridgeMessage, bridgeMessage, PM_REMOVE));
  DestroyWindow(window);
}

static void testBadArguments(void) {
  gCase = "bad arguments";
  clearArea();
  requestClasses(1, 1);
  uint8_t* before = (uint8_t*)malloc(EB_AREA_SIZE);
  memcpy(before, area, EB_AREA_SIZE);
  WaveDescriptor d = waveDescriptor(0x201, 4);
  uint8_t data[4] = {0};
  BridgeBlock block = freshBlock();

  /* Without a block there is nowhere to put a text, and the call just fails. */
  CHECK_EQ(bridge.mapMessage(&d, data, NULL), EB_FAILED);
  CHECK_EQ(bridge.mapMessage(NULL, data, &block), EB_FAILED);
  CHECK_TEXT(block.errorText, "\n32: Err-Param");
  block = freshBlock();
  /* A non-empty buffer without data is refused. */
  CHECK_EQ(bridge.mapMessage(&d, NULL, &block), EB_FAILED);
  CHECK_TEXT(block.errorText, "\n32: Err-Param");
  /* LockoutStream reports failure as 0 and success as 1; without a block both claim and release
     fail. */
  CHECK_EQ(bridge.lockoutStream(1, 1, NULL), 0);
  CHECK_EQ(bridge.lockoutStream(0, 1, NULL), 0);
  CHECK_EQ(bridge.readRegValues(NULL, 0), EB_FAILED);
  CHECK(memcmp(before, area, EB_AREA_SIZE) == 0);

  /* Stream numbers without a slot are refused, claimed or freed. */
  static const int streams[] = {0, 3, -1, 0x10001, -2147483647 - 1};
  for (size_t i = 0; i < sizeof streams / sizeof streams[0]; ++i) {
    for (int lock = 0; lock <= 1; ++lock) {
      gCase = "stream without slot";
      block = freshBlock();
      /* The owner pair is valid, so only the stream number can cause the refusal. */
      block.ownerWindow = 0x1234;
      block.ownerProcess = GetCurrentProcessId();
      CHECK_EQ(bridge.lockoutStream(lock, streams[i], &block), 0);
      CHECK_TEXT(block.errorText, "\n32: Err-Stream");
    }
  }
  CHECK(memcmp(before, area, EB_AREA_SIZE) == 0);
  free(before);
}

/* Each case plants list fields outside or before the records; the bridge must refuse with Err-List
   and change no byte of the area. */
static void testCorruptList(void) {
  /* Offsets another process left in the area; none may be followed out of the records. */
  static const struct {
    const char* name;
    uint32_t count, first, last, nextFree;
  } cases[] = {
      {"next free past the end", 1, 120, 120, 3000000},
      {"next free far past the end", 1, 120, 120, 0xFFFFFFF0u},
      {"next free inside the header", 1, 52, 52, 60},
      {"next free zero", 5, 52, 52, 0},
      {"last record past next free", 2, 120, 500, 400},
      {"last record at the end", 2, 120, EB_AREA_SIZE - 1, EB_AREA_SIZE},
      {"last record inside the header", 2, 120, 60, 1000},
      {"last record zero", 2, 120, 0, 1000},
      {"last record huge", 2, 120, 0xFFFFFFC0u, 1000},
  };
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t* before = (uint8_t*)malloc(EB_AREA_SIZE);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    gCase = cases[i].name;
    clearArea();
    requestClasses(1, 0);
    appLock();
    area->recordCount = cases[i].count;
    area->firstRecord = cases[i].first;
    area->lastRecord = cases[i].last;
    area->nextFree = cases[i].nextFree;
    appUnlock();
    memcpy(before, area, EB_AREA_SIZE);
    BridgeBlock block = freshBlock();
    WaveDescriptor d = waveDescriptor(0x200, sizeof data);
    CHECK_EQ(bridge.mapMessage(&d, data, &block), EB_FAILED);
    CHECK_TEXT(block.errorText, "\n32: Err-List");
    CHECK(memcmp(before, area, EB_AREA_SIZE) == 0);

    /* The application's reset repairs it. */
    resetRecords();
    /* Zeroing the count is enough: the buffer goes to 120 and nextFree ends at 120 + 64 + 8 = 192. */
    CHECK_EQ(bridge.mapMessage(&d, data, &block), EB_DONE);
    CHECK_EQ(area->firstRecord, 120);
    CHECK_EQ(area->nextFree, 120 + 64 + sizeof data);
  }
  free(before);
}

static void testLocks(void) {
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
    /* Both claimers share this process and differ only in their window. */
    BridgeBlock owner = freshBlock(), rival = freshBlock();
    owner.ownerWindow = ebWindowToU32(mine);
    owner.ownerProcess = pid;
    rival.ownerWindow = ebWindowToU32(other);
    rival.ownerProcess = pid;

    snprintf(name, sizeof name, "stream %d claim", s);
    /* gCase keeps pointing at name, so each later snprintf relabels the checks that follow. */
    gCase = name;
    CHECK_EQ(bridge.lockoutStream(1, s, &owner), 1);
    CHECK_TEXT(owner.errorText, "");
    CHECK_EQ(ebReadU32(slot), ebWindowToU32(mine));
    CHECK_EQ(ebReadU32(slot + 4), pid);
    CHECK_EQ(ebReadU32(bytesOf(area) + 56 - streams[i].slotOffset), 0); /* other slot */

    snprintf(name, sizeof name, "stream %d relock", s);
    /* The same window and process claiming again is refused as a relock. */
    CHECK_EQ(bridge.lockoutStream(1, s, &owner), 0);
    CHECK_TEXT(owner.errorText, "\n32: Err-ReLock");

    snprintf(name, sizeof name, "stream %d held by another", s);
    /* A claim on a stream someone else holds fails without error text. */
    CHECK_EQ(bridge.lockoutStream(1, s, &rival), 0);
    CHECK_TEXT(rival.errorText, "");
    rival.errorText[0] = L'x';
    /* Releasing someone else's stream returns 1 but reports Err-Unlock and leaves the slot as it
       was. */
    CHECK_EQ(bridge.lockoutStream(0, s, &rival), 1);
    CHECK_TEXT(rival.errorText, "\n32: Err-Unlock");
    CHECK_EQ(ebReadU32(slot), ebWindowToU32(mine));
    CHECK_EQ(ebReadU32(slot + 4), pid);

    snprintf(name, sizeof name, "stream %d unlock", s);
    CHECK_EQ(bridge.lockoutStream(0, s, &owner), 1);
    CHECK_TEXT(owner.errorText, "");
    /* The owner's release zeroes both words of the slot, after which the rival can claim and
       release it. */
    CHECK_EQ(ebReadU32(slot), 0);
    CHECK_EQ(ebReadU32(slot + 4), 0);
    CHECK_EQ(bridge.lockoutStream(1, s, &rival), 1);
    CHECK_EQ(bridge.lockoutStream(0, s, &rival), 1);
  }

  /* An owner whose window was destroyed leaves the stream to the next claimer. */
  gCase = "destroyed owner window";
  clearArea();
  HWND doomed = messageWindow();
  BridgeBlock gone = freshBlock(), next = freshBlock();
  gone.ownerWindow = ebWindowToU32(doomed);
  gone.ownerProcess = pid;
  next.ownerWindow = ebWindowToU32(mine);
  next.ownerProcess = pid;
  CHECK_EQ(bridge.lockoutStream(1, 1, &gone), 1);
  /* While its window exists, the stream stays with the first owner. */
  CHECK_EQ(bridge.lockoutStream(1, 1, &next), 0);
  DestroyWindow(doomed);
  CHECK_EQ(bridge.lockoutStream(1, 1, &next), 1);
  CHECK_TEXT(next.errorText, "");
  /* streams[0] is the slot of stream 1. */
  CHECK_EQ(area->streams[0].ownerWindow, ebWindowToU32(mine));
  CHECK_EQ(bridge.lockoutStream(0, 1, &next), 1);

  /* Without a window the owner's process decides: a live one keeps the stream. */
  gCase = "live owner process";
  clearArea();
  BridgeBlock byProcess = freshBlock();
  byProcess.ownerProcess = pid;
  CHECK_EQ(bridge.lockoutStream(1, 2, &byProcess), 1);
  /* next names a window yet still loses to a live process holding stream 2 by process alone. */
  CHECK_EQ(bridge.lockoutStream(1, 2, &next), 0);
  CHECK_EQ(bridge.lockoutStream(0, 2, &byProcess), 1);

  /* A process identifier nobody has is cleared away. */
  gCase = "unknown owner process";
  appLock();
  area->streams[1].ownerWindow = 0;
  /* Planted directly in the slot of stream 2, with no window. */
  area->streams[1].ownerProcess = 0x7FFFFFF0u;
  appUnlock();
  CHECK_EQ(bridge.lockoutStream(1, 2, &next), 1);
  CHECK_EQ(bridge.lockoutStream(0, 2, &next), 1);

  /* A zero pair has nothing to claim with. */
  gCase = "zero pair";
  clearArea();
  BridgeBlock nobody = freshBlock();
  /* An all-zero owner pair is refused with the relock text and nothing is stored. */
  CHECK_EQ(bridge.lockoutStream(1, 1, &nobody), 0);
  CHECK_TEXT(nobody.errorText, "\n32: Err-ReLock");
  CHECK_EQ(area->streams[0].ownerWindow, 0);
  DestroyWindow(mine);
  DestroyWindow(other);
}

static void setRegistryText(HKEY key, const WCHAR* name, const WCHAR* value) {
  /* The size is in bytes and includes the terminating null. */
  RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)value,
                 (DWORD)((wcslen(value) + 1) * sizeof(WCHAR)));
}

static void testRegistry(void) {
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
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    gCase = cases[i].name;
    /* Each case starts with no key at all; NO_KEY leaves it that way. */
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kestrelfield");
    if (cases[i].setup != NO_KEY) {
      HKEY key;
      CHECK_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, EB_REGISTRY_KEY, 0, NULL, 0, KEY_WRITE, NULL,
                               &key, NULL),
               ERROR_SUCCESS);
      DWORD number = 7;
      /* The first switch writes RealDevIn and the second RealDevice; setups missing from the first
         get no RealDevIn, and those missing from the second get the default RealDevice text. */
      switch (cases[i].setup) {
        case BOTH:
        case DEVICE_DWORD:
          setRegistryText(key, L"RealDevIn", L"Line In (USB Audio)");
          break;
        case DEV_IN_TOO_LONG:
        case TOO_LONG_DEVICE_DWORD:
          /* 36 characters, more than a 32-character field takes; the query fails with 234, the
             Windows code for more data. */
          setRegistryText(key, L"RealDevIn", L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
          break;
        case LONGEST:
          setRegistryText(key, L"RealDevIn", L"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
          break;
        case UNTERMINATED:
          /* 20 bytes are the first 10 characters with no terminator; the bridge still returns them
             as a terminated text. */
          RegSetValueExW(key, L"RealDevIn", 0, REG_SZ, (const BYTE*)L"ABCDEFGHIJKLMN", 20);
          break;
        case BOTH_DWORD:
          RegSetValueExW(key, L"RealDevIn", 0, REG_DWORD, (const BYTE*)&number, sizeof number);
          break;
        default:
          break;
      }
      switch (cases[i].setup) {
        case DEVICE_DWORD:
        case BOTH_DWORD:
        case NO_DEV_IN_DEVICE_DWORD:
        case TOO_LONG_DEVICE_DWORD:
          RegSetValueExW(key, L"RealDevice", 0, REG_DWORD, (const BYTE*)&number, sizeof number);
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
    /* 0xAA everywhere, so cleared bytes and bytes left alone can be told apart. */
    memset(&block, 0xAA, sizeof block);
    /* The call returns EB_DONE even when every value failed; the failures appear only in
       errorText. */
    CHECK_EQ(bridge.readRegValues(&block, 0), EB_DONE);
    CHECK_TEXT(block.errorText, cases[i].text);
    CHECK_TEXT(block.realDevIn, cases[i].devIn);
    CHECK_TEXT(block.realDevice, cases[i].device);
    /* Bytes 12-209 are cleared apart from the texts; the rest is the caller's. */
    int cleared = 1;
    for (size_t b = 12; b < 78; ++b) cleared &= ((uint8_t*)&block)[b] == 0;
    /* realDevIn starts at byte 78 and realDevice at 144, 66 bytes each: 32 characters and a
       terminator, as in the longest case. */
    size_t devInEnd = 78 + 2 * (wcslen(block.realDevIn) + 1);
    size_t deviceEnd = 144 + 2 * (wcslen(block.realDevice) + 1);
    for (size_t b = devInEnd; b < 144; ++b) cleared &= ((uint8_t*)&block)[b] == 0;
    for (size_t b = deviceEnd; b < 210; ++b) cleared &= ((uint8_t*)&block)[b] == 0;
    CHECK(cleared);
    int kept = 1;
    for (size_t b = 0; b < 12; ++b) kept &= ((uint8_t*)&block)[b] == 0xAA;
    /* Bytes 210 to 375 are not checked here. */
    for (size_t b = 376; b < sizeof block; ++b) kept &= ((uint8_t*)&block)[b] == 0xAA;
    CHECK(kept);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kestrelfield");
}

/* Two threads of one process calling at once: each call's text lands in its own block. */
typedef struct TextWorker {
  int relock; /* 1: LockoutStream relocks; 0: MapMessage of an unrequested class */
  /* Counts the calls whose text was not the one this worker expects. */
  int wrong;
} TextWorker;

static DWORD WINAPI textWorker(void* argument) {
  TextWorker* worker = (TextWorker*)argument;
  BridgeBlock block;
  memset(&block, 0, sizeof block);
  block.ownerProcess = GetCurrentProcessId();
  block.ownerWindow = 0; /* owned by this live process */
  /* Kind 0x300 is never accepted, and its zero length lets data be NULL. */
  WaveDescriptor d = waveDescriptor(0x300, 0);
  for (int i = 0; i < 2000; ++i) {
    if (worker->relock)
      bridge.lockoutStream(1, 2, &block);
    else
      bridge.mapMessage(&d, NULL, &block);
    /* The relock worker uses the same owner pair as the main thread's claim, so each of its calls
       is a relock. */
    worker->wrong += !sameText(block.errorText, worker->relock ? "\n32: Err-ReLock" : "\n32: NRR");
  }
  return 0;
}

static void testThreadsKeepTheirTexts(void) {
  gCase = "threads keep their texts";
  clearArea();
  BridgeBlock owner;
  memset(&owner, 0, sizeof owner);
  owner.ownerProcess = GetCurrentProcessId();
  owner.ownerWindow = 0;
  /* Stream 2 is claimed by process alone, so the relock worker with the same pair is refused every
     time. */
  CHECK_EQ(bridge.lockoutStream(1, 2, &owner), 1);
  TextWorker workers[2] = {{1, 0}, {0, 0}};
  HANDLE threads[2];
  /* The threads make their 2000 calls each at the same time, so a text kept anywhere but in the
     caller's block would show up in the other thread's results. */
  for (int i = 0; i < 2; ++i) threads[i] = CreateThread(NULL, 0, textWorker, &workers[i], 0, NULL);
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  for (int i = 0; i < 2; ++i) {
    CloseHandle(threads[i]);
    CHECK_EQ(workers[i].wrong, 0);
  }
  CHECK_EQ(bridge.lockoutStream(0, 2, &owner), 1);
}

int main(void) {
  /* Spelled out here rather than taken from the header, so the names themselves are checked. */
  bridgeMessage =
      RegisterWindowMessageW(L"windows message   Kestrelfield Mirrowcapture Tw7pLk2sNvB9qXe4HdRz");
  bridge = loadBridge();
  area = bridge.getCommArAddr();
  if (!area) {
    fprintf(stderr, "test_bridge: the library mapped no area\n");
    return 1;
  }
  /* Runs before any test writes to the area. */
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
  /* Leaves the header zeroed for whichever program maps the area next. */
  clearArea();
  return finish("test_bridge");
}
