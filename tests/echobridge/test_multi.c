/*
 * echobridge across processes: two driver processes append at full speed while this
 * process, as the application, takes the records out and resets the list. Every buffer
 * must arrive whole and in order, or be counted as dropped. Then processes that hold a
 * stream lock die or exit, and the stream must be free for the next claimer.
 *
 * Without arguments this is the application side; it starts its own helpers:
 *   test_multi driver ID COUNT        append COUNT buffers as driver ID; exit code: drops
 *   test_multi holder window|process STREAM   claim STREAM and wait to be killed
 *   test_multi detacher STREAM        claim STREAM and exit normally
 */
#include "harness.h"

#define START_EVENT L"echobridge test start"
#define READY_SEMAPHORE L"echobridge test ready"
#define GO_EVENT L"echobridge test go"
#define DRIVERS 2
#define BUFFERS_PER_DRIVER 400
#define DRIVER_FAILED 1000000

enum { ID_AT = 36, SEQ_AT = 40 }; /* descriptor bytes the library passes on unchanged */

static uint32_t lengthFor(uint32_t id, uint32_t seq) {
  return 1 + (seq * 7919u + id * 104729u) % 65536u;
}

static uint8_t byteFor(uint32_t id, uint32_t seq, uint32_t i) {
  return (uint8_t)(id * 31u + seq * 17u + i * 13u + (i >> 8));
}

static void signalReady(void) {
  HANDLE ready = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, READY_SEMAPHORE);
  ReleaseSemaphore(ready, 1, NULL);
  CloseHandle(ready);
}

static int runDriver(uint32_t id, uint32_t count) {
  Bridge b = loadBridge();
  HANDLE start = OpenEventW(SYNCHRONIZE, FALSE, START_EVENT);
  if (!start) return DRIVER_FAILED;
  signalReady();
  WaitForSingleObject(start, INFINITE);

  uint8_t* data = (uint8_t*)malloc(65536);
  BridgeBlock block;
  memset(&block, 0, sizeof block);
  uint32_t drops = 0, delivered = 0;
  for (uint32_t seq = 0; seq < count; ++seq) {
    uint32_t length = lengthFor(id, seq);
    for (uint32_t i = 0; i < length; ++i) data[i] = byteFor(id, seq, i);
    WaveDescriptor d = waveDescriptor(seq == 0 ? 0x201 : 0x200, length);
    memcpy((uint8_t*)&d + ID_AT, &id, 4);
    memcpy((uint8_t*)&d + SEQ_AT, &seq, 4);
    int result = b.mapMessage(&d, data, &block);
    if (result == EB_FAILED && block.errorText[0] == 0) {
      ++drops;
    } else if (result == EB_DONE && block.errorText[0] == 0) {
      delivered += length;
    } else {
      char text[128];
      fprintf(stderr, "driver %u: buffer %u gave %d \"%s\"\n", id, seq, result,
              printable(block.errorText, text, sizeof text));
      return DRIVER_FAILED;
    }
    if (block.streamBytes != delivered) {
      fprintf(stderr, "driver %u: stream bytes %u, delivered %u\n", id, block.streamBytes,
              delivered);
      return DRIVER_FAILED;
    }
    Sleep(seq % 2); /* a driver delivers at a pace, not all at once */
  }
  free(data);
  return (int)drops;
}

static int runHolder(int withWindow, int stream, int stayAlive) {
  Bridge b = loadBridge();
  BridgeBlock block;
  memset(&block, 0, sizeof block);
  block.ownerWindow = withWindow ? ebWindowToU32(messageWindow()) : 0;
  block.ownerProcess = GetCurrentProcessId();
  if (b.lockoutStream(1, stream, &block) != 1) return 3;
  signalReady();
  if (stayAlive) Sleep(INFINITE);
  /* Exit only once the application has seen the claim. */
  HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, GO_EVENT);
  if (!go || WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) return 4;
  return 0; /* unloading the library frees the stream */
}

/* ---- application side ---------------------------------------------------------------- */

typedef struct Tally {
  uint32_t seen[DRIVERS + 1];
  int64_t lastSeq[DRIVERS + 1];
  uint32_t reads;
} Tally;

/* Takes every record out of the list, checking links and contents, and empties it. */
static void drain(CommArea* area, Tally* tally) {
  appLock();
  uint32_t nextFree = area->nextFree;
  uint32_t count = area->recordCount;
  uint32_t prev = EB_ANCHOR, at = area->firstRecord, walked = 0;
  int broken = 0;
  while (count != 0 && at != EB_ANCHOR && !broken) {
    if (at < EB_RECORDS_START || at + 64ull > nextFree || walked >= count) {
      failAt(__FILE__, __LINE__, "record at %u outside the list (next free %u)", at, nextFree);
      broken = 1;
      break;
    }
    CHECK_EQ(recordPrev(area, at), prev);
    WaveDescriptor d = recordDescriptor(area, at);
    uint32_t id, seq;
    memcpy(&id, (uint8_t*)&d + ID_AT, 4);
    memcpy(&seq, (uint8_t*)&d + SEQ_AT, 4);
    if (id < 1 || id > DRIVERS || seq >= BUFFERS_PER_DRIVER || d.dataLength != lengthFor(id, seq) ||
        at + 64ull + d.dataLength > nextFree) {
      failAt(__FILE__, __LINE__, "torn record at %u: id %u seq %u length %u", at, id, seq,
             d.dataLength);
      broken = 1;
      break;
    }
    const uint8_t* data = bytesOf(area) + at + 64;
    uint32_t bad = 0;
    for (uint32_t i = 0; i < d.dataLength; ++i) bad += data[i] != byteFor(id, seq, i);
    if (bad) failAt(__FILE__, __LINE__, "record of driver %u seq %u: %u bytes wrong", id, seq, bad);
    if ((int64_t)seq <= tally->lastSeq[id])
      failAt(__FILE__, __LINE__, "driver %u: seq %u after %lld", id, seq,
             (long long)tally->lastSeq[id]);
    tally->lastSeq[id] = seq;
    tally->seen[id] += 1;
    CHECK_EQ(d.kind, seq == 0 ? 0x201 : 0x200);
    prev = at;
    at = recordNext(area, at);
    ++walked;
  }
  if (!broken && count != 0) {
    CHECK_EQ(walked, count);
    CHECK_EQ(area->lastRecord, prev);
  }
  area->recordCount = 0;
  tally->reads += 1;
  appUnlock();
}

static void testConcurrentDrivers(CommArea* area, HANDLE ready) {
  gCase = "concurrent drivers";
  HANDLE start = CreateEventW(NULL, TRUE, FALSE, START_EVENT);
  appLock();
  memset(area, 0, EB_RECORDS_START);
  area->class2Request = 1;
  appUnlock();

  PROCESS_INFORMATION drivers[DRIVERS];
  for (int i = 0; i < DRIVERS; ++i) {
    char arguments[64];
    snprintf(arguments, sizeof arguments, "driver %d %d", i + 1, BUFFERS_PER_DRIVER);
    drivers[i] = startSelf(arguments);
  }
  for (int i = 0; i < DRIVERS; ++i) WaitForSingleObject(ready, INFINITE);
  SetEvent(start);

  Tally tally;
  memset(&tally, 0, sizeof tally);
  for (int i = 0; i <= DRIVERS; ++i) tally.lastSeq[i] = -1;
  HANDLE processes[DRIVERS] = {drivers[0].hProcess, drivers[1].hProcess};
  /* The application is late at first: the drivers fill the area and meet a full one. */
  for (uint32_t dropped = 0; dropped == 0;) {
    Sleep(5);
    appLock();
    dropped = area->droppedCount;
    appUnlock();
    if (WaitForMultipleObjects(DRIVERS, processes, TRUE, 0) != WAIT_TIMEOUT) break;
  }
  while (WaitForMultipleObjects(DRIVERS, processes, TRUE, 0) == WAIT_TIMEOUT) {
    drain(area, &tally);
    /* Now and then the application is late, and buffers find no room. */
    Sleep(tally.reads % 40 == 0 ? 60 : 1);
  }
  drain(area, &tally);

  uint32_t totalDrops = 0;
  for (int i = 0; i < DRIVERS; ++i) {
    DWORD drops = DRIVER_FAILED;
    GetExitCodeProcess(drivers[i].hProcess, &drops);
    CloseHandle(drivers[i].hProcess);
    CHECK(drops < DRIVER_FAILED);
    if (drops >= DRIVER_FAILED) continue;
    printf("driver %d: %u buffers arrived, %lu dropped\n", i + 1, tally.seen[i + 1], drops);
    CHECK_EQ(tally.seen[i + 1] + drops, BUFFERS_PER_DRIVER);
    CHECK(tally.seen[i + 1] > 0);
    totalDrops += drops;
  }
  CHECK(totalDrops > 0);
  CHECK_EQ(area->droppedCount, totalDrops);
  printf("application: %u reads\n", tally.reads);
  CloseHandle(start);
}

static void testDeadOwners(Bridge* b, CommArea* area, HANDLE ready) {
  static const struct {
    const char* name;
    const char* arguments;
    int stream;
    int killed;
    int keepHandle; /* keep our handle to the dead process while claiming */
  } cases[] = {
      {"owner window's process killed", "holder window 1", 1, 1, 1},
      {"owner process killed", "holder process 1", 1, 1, 1},
      {"owner process killed, no handle left", "holder process 2", 2, 1, 0},
      {"owner unloads the library", "detacher 2", 2, 0, 1},
  };
  HWND mine = messageWindow();
  HANDLE go = CreateEventW(NULL, FALSE, FALSE, GO_EVENT);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    gCase = cases[i].name;
    int s = cases[i].stream;
    appLock();
    memset(area, 0, EB_RECORDS_START);
    appUnlock();
    PROCESS_INFORMATION holder = startSelf(cases[i].arguments);
    HANDLE waits[2] = {ready, holder.hProcess};
    if (WaitForMultipleObjects(2, waits, FALSE, 60000) != WAIT_OBJECT_0) {
      failAt(__FILE__, __LINE__, "the holder did not claim stream %d", s);
      TerminateProcess(holder.hProcess, 9);
      CloseHandle(holder.hProcess);
      continue;
    }
    CHECK_EQ(area->streams[s - 1].ownerProcess, holder.dwProcessId);
    if (!cases[i].killed) SetEvent(go);

    BridgeBlock block;
    memset(&block, 0, sizeof block);
    block.ownerWindow = ebWindowToU32(mine);
    block.ownerProcess = GetCurrentProcessId();
    if (cases[i].killed) {
      CHECK_EQ(b->lockoutStream(1, s, &block), 0); /* alive: still the holder's */
      TerminateProcess(holder.hProcess, 9);
    }
    WaitForSingleObject(holder.hProcess, INFINITE);
    if (!cases[i].keepHandle) CloseHandle(holder.hProcess);
    if (!cases[i].killed) {
      DWORD exitCode = 1;
      GetExitCodeProcess(holder.hProcess, &exitCode);
      CHECK_EQ(exitCode, 0);
      CHECK_EQ(area->streams[s - 1].ownerWindow, 0);
      CHECK_EQ(area->streams[s - 1].ownerProcess, 0);
    }
    CHECK_EQ(b->lockoutStream(1, s, &block), 1);
    CHECK_TEXT(block.errorText, "");
    CHECK_EQ(b->lockoutStream(0, s, &block), 1);
    if (cases[i].keepHandle) CloseHandle(holder.hProcess);
  }
  CloseHandle(go);
  DestroyWindow(mine);
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "driver") == 0)
    return runDriver((uint32_t)atoi(argv[2]), (uint32_t)atoi(argv[3]));
  if (argc == 4 && strcmp(argv[1], "holder") == 0)
    return runHolder(strcmp(argv[2], "window") == 0, atoi(argv[3]), 1);
  if (argc == 3 && strcmp(argv[1], "detacher") == 0) return runHolder(0, atoi(argv[2]), 0);

  Bridge b = loadBridge();
  CommArea* area = b.getCommArAddr();
  if (!area) {
    fprintf(stderr, "test_multi: the library mapped no area\n");
    return 1;
  }
  HANDLE ready = CreateSemaphoreW(NULL, 0, 16, READY_SEMAPHORE);
  testConcurrentDrivers(area, ready);
  testDeadOwners(&b, area, ready);
  appLock();
  memset(area, 0, EB_RECORDS_START);
  appUnlock();
  CloseHandle(ready);
  return finish("test_multi");
}
