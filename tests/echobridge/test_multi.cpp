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
#include <vector>

#include "harness.h"

constexpr wchar_t kStartEvent[] = L"echobridge test start";
constexpr wchar_t kReadySemaphore[] = L"echobridge test ready";
constexpr wchar_t kGoEvent[] = L"echobridge test go";
constexpr int kDrivers = 2;
constexpr uint32_t kBuffersPerDriver = 400;
constexpr DWORD kDriverFailed = 1000000;  // exit code of a driver that went wrong
constexpr size_t kIdAt = 36, kSeqAt = 40;  // descriptor bytes the library passes on unchanged

static uint32_t lengthFor(uint32_t id, uint32_t seq) {
  return 1 + (seq * 7919u + id * 104729u) % 65536u;
}

static uint8_t byteFor(uint32_t id, uint32_t seq, uint32_t i) {
  return (uint8_t)(id * 31u + seq * 17u + i * 13u + (i >> 8));
}

static void signalReady() {
  HANDLE ready = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, kReadySemaphore);
  ReleaseSemaphore(ready, 1, nullptr);
  CloseHandle(ready);
}

static int runDriver(uint32_t id, uint32_t count) {
  Bridge b = loadBridge();
  HANDLE start = OpenEventW(SYNCHRONIZE, FALSE, kStartEvent);
  if (!start) return kDriverFailed;
  signalReady();
  WaitForSingleObject(start, INFINITE);

  std::vector<uint8_t> data(65536);
  BridgeBlock block{};
  uint32_t drops = 0, delivered = 0;
  for (uint32_t seq = 0; seq < count; ++seq) {
    uint32_t length = lengthFor(id, seq);
    for (uint32_t i = 0; i < length; ++i) data[i] = byteFor(id, seq, i);
    WaveDescriptor d = waveDescriptor(seq == 0 ? 0x201 : 0x200, length);
    memcpy(reinterpret_cast<uint8_t*>(&d) + kIdAt, &id, 4);
    memcpy(reinterpret_cast<uint8_t*>(&d) + kSeqAt, &seq, 4);
    int result = b.mapMessage(&d, data.data(), &block);
    if (result == kFailed && block.errorText[0] == 0) {
      ++drops;
    } else if (result == kDone && block.errorText[0] == 0) {
      delivered += length;
    } else {
      char text[128];
      fprintf(stderr, "driver %u: buffer %u gave %d \"%s\"\n", id, seq, result,
              printable(block.errorText, text, sizeof text));
      return kDriverFailed;
    }
    if (block.streamBytes != delivered) {
      fprintf(stderr, "driver %u: stream bytes %u, delivered %u\n", id, block.streamBytes,
              delivered);
      return kDriverFailed;
    }
    Sleep(seq % 2); /* a driver delivers at a pace, not all at once */
  }
  return static_cast<int>(drops);
}

static int runHolder(int withWindow, int stream, int stayAlive) {
  Bridge b = loadBridge();
  BridgeBlock block{};
  block.ownerWindow = withWindow ? windowToU32(messageWindow()) : 0;
  block.ownerProcess = GetCurrentProcessId();
  if (b.lockoutStream(1, stream, &block) != 1) return 3;
  signalReady();
  if (stayAlive) Sleep(INFINITE);
  /* Exit only once the application has seen the claim. */
  HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, kGoEvent);
  if (!go || WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) return 4;
  return 0; /* unloading the library frees the stream */
}

/* ---- application side ---------------------------------------------------------------- */

struct Tally {
  uint32_t seen[kDrivers + 1];
  int64_t lastSeq[kDrivers + 1];
  uint32_t reads;
};

/* Takes every record out of the list, checking links and contents, and empties it. */
static void drain(CommArea* area, Tally* tally) {
  appLock();
  uint32_t nextFree = area->nextFree;
  uint32_t count = area->recordCount;
  uint32_t prev = kAnchor, at = area->firstRecord, walked = 0;
  int broken = 0;
  while (count != 0 && at != kAnchor && !broken) {
    if (at < kRecordsStart || at + 64ull > nextFree || walked >= count) {
      failAt(__FILE__, __LINE__, "record at %u outside the list (next free %u)", at, nextFree);
      broken = 1;
      break;
    }
    CHECK_EQ(recordPrev(area, at), prev);
    WaveDescriptor d = recordDescriptor(area, at);
    uint32_t id, seq;
    memcpy(&id, reinterpret_cast<uint8_t*>(&d) + kIdAt, 4);
    memcpy(&seq, reinterpret_cast<uint8_t*>(&d) + kSeqAt, 4);
    if (id < 1 || id > kDrivers || seq >= kBuffersPerDriver || d.dataLength != lengthFor(id, seq) ||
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
    if (int64_t{seq} <= tally->lastSeq[id])
      failAt(__FILE__, __LINE__, "driver %u: seq %u after %lld", id, seq,
             static_cast<long long>(tally->lastSeq[id]));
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
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, kStartEvent);
  appLock();
  memset(area, 0, kRecordsStart);
  area->class2Request = 1;
  appUnlock();

  PROCESS_INFORMATION drivers[kDrivers];
  for (int i = 0; i < kDrivers; ++i) {
    char arguments[64];
    snprintf(arguments, sizeof arguments, "driver %d %u", i + 1, kBuffersPerDriver);
    drivers[i] = startSelf(arguments);
  }
  for (int i = 0; i < kDrivers; ++i) WaitForSingleObject(ready, INFINITE);
  SetEvent(start);

  Tally tally{};
  for (int i = 0; i <= kDrivers; ++i) tally.lastSeq[i] = -1;
  HANDLE processes[kDrivers] = {drivers[0].hProcess, drivers[1].hProcess};
  /* The application is late at first: the drivers fill the area and meet a full one. */
  for (uint32_t dropped = 0; dropped == 0;) {
    Sleep(5);
    appLock();
    dropped = area->droppedCount;
    appUnlock();
    if (WaitForMultipleObjects(kDrivers, processes, TRUE, 0) != WAIT_TIMEOUT) break;
  }
  while (WaitForMultipleObjects(kDrivers, processes, TRUE, 0) == WAIT_TIMEOUT) {
    drain(area, &tally);
    /* Now and then the application is late, and buffers find no room. */
    Sleep(tally.reads % 40 == 0 ? 60 : 1);
  }
  drain(area, &tally);

  uint32_t totalDrops = 0;
  for (int i = 0; i < kDrivers; ++i) {
    DWORD drops = kDriverFailed;
    GetExitCodeProcess(drivers[i].hProcess, &drops);
    CloseHandle(drivers[i].hProcess);
    CHECK(drops < kDriverFailed);
    if (drops >= kDriverFailed) continue;
    printf("driver %d: %u buffers arrived, %lu dropped\n", i + 1, tally.seen[i + 1], drops);
    CHECK_EQ(tally.seen[i + 1] + drops, kBuffersPerDriver);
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
  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, kGoEvent);
  for (const auto& c : cases) {
    gCase = c.name;
    int s = c.stream;
    appLock();
    memset(area, 0, kRecordsStart);
    appUnlock();
    PROCESS_INFORMATION holder = startSelf(c.arguments);
    HANDLE waits[2] = {ready, holder.hProcess};
    if (WaitForMultipleObjects(2, waits, FALSE, 60000) != WAIT_OBJECT_0) {
      failAt(__FILE__, __LINE__, "the holder did not claim stream %d", s);
      TerminateProcess(holder.hProcess, 9);
      CloseHandle(holder.hProcess);
      continue;
    }
    CHECK_EQ(area->streams[s - 1].ownerProcess, holder.dwProcessId);
    if (!c.killed) SetEvent(go);

    BridgeBlock block{};
    block.ownerWindow = windowToU32(mine);
    block.ownerProcess = GetCurrentProcessId();
    if (c.killed) {
      CHECK_EQ(b->lockoutStream(1, s, &block), 0); /* alive: still the holder's */
      TerminateProcess(holder.hProcess, 9);
    }
    WaitForSingleObject(holder.hProcess, INFINITE);
    if (!c.keepHandle) CloseHandle(holder.hProcess);
    if (!c.killed) {
      DWORD exitCode = 1;
      GetExitCodeProcess(holder.hProcess, &exitCode);
      CHECK_EQ(exitCode, 0);
      CHECK_EQ(area->streams[s - 1].ownerWindow, 0);
      CHECK_EQ(area->streams[s - 1].ownerProcess, 0);
    }
    CHECK_EQ(b->lockoutStream(1, s, &block), 1);
    CHECK_TEXT(block.errorText, "");
    CHECK_EQ(b->lockoutStream(0, s, &block), 1);
    if (c.keepHandle) CloseHandle(holder.hProcess);
  }
  CloseHandle(go);
  DestroyWindow(mine);
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "driver") == 0)
    return runDriver(static_cast<uint32_t>(atoi(argv[2])), static_cast<uint32_t>(atoi(argv[3])));
  if (argc == 4 && strcmp(argv[1], "holder") == 0)
    return runHolder(strcmp(argv[2], "window") == 0, atoi(argv[3]), 1);
  if (argc == 3 && strcmp(argv[1], "detacher") == 0) return runHolder(0, atoi(argv[2]), 0);

  Bridge b = loadBridge();
  CommArea* area = b.getCommArAddr();
  if (!area) {
    fprintf(stderr, "test_multi: the library mapped no area\n");
    return 1;
  }
  HANDLE ready = CreateSemaphoreW(nullptr, 0, 16, kReadySemaphore);
  testConcurrentDrivers(area, ready);
  testDeadOwners(&b, area, ready);
  appLock();
  memset(area, 0, kRecordsStart);
  appUnlock();
  CloseHandle(ready);
  return finish("test_multi");
}
