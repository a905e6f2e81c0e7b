/*
 * MapMessage throughput: buffers of 4 KiB and 64 KiB appended to the shared area through the
 * real DLL, against a plain memcpy of the same bytes to the same places, and against taking
 * and releasing the area semaphore alone as often. The application's reset of a full list is
 * left out of the timing.
 *
 *   bench_mapmessage [BUFFERS]     buffers to push per case, default 20000
 *
 * Run it while no other process uses the bridge.
 */
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "echobridge.h"

using namespace echobridge;

namespace {

// Converts a span of performance-counter ticks to seconds by dividing by the counter frequency.
double seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Totals summed across rounds: seconds counts only the timed spans, and buffers counts the records
// written during them.
struct Result {
  double seconds = 0;
  uint64_t buffers = 0;
};

// A round times repeated mapMessage calls until one stops returning kDone, counting only the
// successes. It then empties the list under the semaphore, outside the timing, so the next round
// has room again.
Result runMapMessage(MapMessageFn mapMessage, CommArea* area, HANDLE areaSem,
                            const uint8_t* data, uint32_t size, uint64_t total, HWND notify) {
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  WaveDescriptor d{};
  // Describes 16-bit stereo PCM at 48000 frames/s: blockAlign is 2 × 2 = 4 bytes, and
  // avgBytesPerSec is 48000 × 4 = 192000.
  d.kind = 0x200;
  d.formatTag = 1;
  d.channels = 2;
  d.samplesPerSec = 48000;
  d.avgBytesPerSec = 192000;
  d.blockAlign = 4;
  d.bitsPerSample = 16;
  d.dataLength = size;
  BridgeBlock block{};
  Result r;
  // total is a byte count. Rounds finish whole, so buffers × size may end above it.
  while (r.buffers * size < total) {
    QueryPerformanceCounter(&start);
    uint64_t n = 0;
    while (mapMessage(&d, data, &block) == kDone) ++n;
    QueryPerformanceCounter(&stop);
    r.seconds += seconds(start, stop, frequency);
    r.buffers += n;
    MSG msg;
    // Removes the messages the bridge posted during the round so they do not accumulate. When
    // notify is null no draining happens.
    while (notify && PeekMessageW(&msg, notify, 0, 0, PM_REMOVE)) {
    }
    WaitForSingleObject(areaSem, INFINITE);
    area->recordCount = 0;
    ReleaseSemaphore(areaSem, 1, nullptr);
  }
  return r;
}

// Writes the data into each record's payload slot, stepping by kRecordHeader plus size from
// kRecordsStart while a full record fits below kAreaSize. Headers are untouched and no semaphore
// is taken.
Result runMemcpy(CommArea* area, const uint8_t* data, uint32_t size, uint64_t total) {
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  auto* bytes = reinterpret_cast<uint8_t*>(area);
  Result r;
  while (r.buffers * size < total) {
    QueryPerformanceCounter(&start);
    uint64_t n = 0;
    for (uint64_t at = kRecordsStart; at + kRecordHeader + size <= kAreaSize;
         at += kRecordHeader + size) {
      memcpy(bytes + at + kRecordHeader, data, size);
      ++n;
    }
    QueryPerformanceCounter(&stop);
    r.seconds += seconds(start, stop, frequency);
    r.buffers += n;
  }
  return r;
}

/* The area semaphore alone, taken and released as often as MapMessage would. */
Result runSemaphore(HANDLE areaSem, uint32_t size, uint64_t total) {
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  Result r;
  // Equals the number of slots runMemcpy fills per pass. For example, a 65536-byte size divides
  // the records region by kRecordHeader + 65536.
  uint64_t perRound = (kAreaSize - kRecordsStart) / (kRecordHeader + size);
  while (r.buffers * size < total) {
    QueryPerformanceCounter(&start);
    for (uint64_t n = 0; n < perRound; ++n) {
      WaitForSingleObject(areaSem, INFINITE);
      ReleaseSemaphore(areaSem, 1, nullptr);
    }
    QueryPerformanceCounter(&stop);
    r.seconds += seconds(start, stop, frequency);
    r.buffers += perRound;
  }
  return r;
}

void report(const char* what, uint32_t size, Result r) {
  // Uses decimal megabytes (1e6), and both rates are divided by the timed seconds alone.
  const double mb = static_cast<double>(r.buffers) * size / 1e6;
  std::printf("| %-28s | %6u | %10.0f | %12.0f |\n", what, size, mb / r.seconds,
              static_cast<double>(r.buffers) / r.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  // atof accepts forms such as 1e5. A result of zero means every run skips all rounds.
  const uint64_t buffers = argc > 1 ? static_cast<uint64_t>(std::atof(argv[1])) : 20000;
  HMODULE dll = LoadLibraryW(L"echobridge.dll");
  auto getCommArAddr = dll ? reinterpret_cast<GetCommArAddrFn>(reinterpret_cast<void*>(
                                 GetProcAddress(dll, "GetCommArAddr")))
                           : nullptr;
  auto mapMessage = dll ? reinterpret_cast<MapMessageFn>(
                              reinterpret_cast<void*>(GetProcAddress(dll, "MapMessage")))
                        : nullptr;
  CommArea* area = getCommArAddr ? getCommArAddr() : nullptr;
  // Opens, but never creates, the bridge's semaphore. It needs SYNCHRONIZE to wait and
  // SEMAPHORE_MODIFY_STATE to release.
  HANDLE areaSem = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, kAreaSemName);
  if (!mapMessage || !area || !areaSem) {
    fprintf(stderr, "bench_mapmessage: echobridge is not usable\n");
    return 1;
  }
  // A message-only window that receives the bridge's notifications in the posted-message case.
  HWND window =
      CreateWindowExW(0, L"STATIC", L"bench", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);

  static constexpr uint32_t sizes[] = {4096, 65536};
  std::vector<uint8_t> bytes(65536);
  // Fills the buffer with i × 7 modulo 256. Both sizes read from this one 64 KiB buffer, and 4096
  // takes only its first 4096 bytes.
  for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  const uint8_t* data = bytes.data();

  printf("| %-28s | %6s | %10s | %12s |\n", "case", "bytes", "MB/s", "buffers/s");
  printf("|------------------------------|--------|------------|--------------|\n");
  for (const uint32_t size : sizes) {
    // For example, 20000 buffers of 4096 bytes gives 81,920,000 bytes.
    const uint64_t total = buffers * size;
    WaitForSingleObject(areaSem, INFINITE);
    // Zeroes all control fields ahead of kRecordsStart, then asks for class-2 buffers the way the
    // recorder does.
    memset(area, 0, kRecordsStart);
    area->class2Request = 1;
    ReleaseSemaphore(areaSem, 1, nullptr);
    report("MapMessage, no notify", size,
           runMapMessage(mapMessage, area, areaSem, data, size, total, nullptr));

    WaitForSingleObject(areaSem, INFINITE);
    // Mode 2 with this window, as the recorder sets to be woken.
    area->notifyWindow = windowToU32(window);
    area->notifyMode = 2;
    ReleaseSemaphore(areaSem, 1, nullptr);
    report("MapMessage, message posted", size,
           runMapMessage(mapMessage, area, areaSem, data, size, total, window));
    // Runs 50 times the bytes because plain copying is far faster and would otherwise take too
    // short a time to measure well.
    report("memcpy of the same bytes", size, runMemcpy(area, data, size, total * 50));
    report("area semaphore only", size, runSemaphore(areaSem, size, total));
  }
  WaitForSingleObject(areaSem, INFINITE);
  // Resets the control fields so the area no longer refers to the window destroyed next.
  memset(area, 0, kRecordsStart);
  ReleaseSemaphore(areaSem, 1, nullptr);
  DestroyWindow(window);
  return 0;
}
