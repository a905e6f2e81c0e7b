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
#include <stdio.h>
#include <stdlib.h>

#include "echobridge.h"

/* Converts a span of performance-counter ticks to seconds by dividing by the counter frequency. */
static double seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
}

/* Totals summed over every round: only the timed spans go into seconds, and buffers counts the
   records written in those spans. */
typedef struct Result {
  double seconds;
  uint64_t buffers;
} Result;

/* Each round calls mapMessage until it stops returning EB_DONE and counts only the calls that did
   return it. The list is then emptied under the semaphore, outside the timed span, so the next
   round can append again. */
static Result runMapMessage(EbMapMessageFn mapMessage, CommArea* area, HANDLE areaSem,
                            const uint8_t* data, uint32_t size, uint64_t total, HWND notify) {
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  WaveDescriptor d;
  memset(&d, 0, sizeof d);
  /* Describes 16-bit stereo PCM at 48000 frames/s: blockAlign is 2 channels × 2 bytes = 4, and
     avgBytesPerSec is 48000 × 4 = 192000. */
  d.kind = 0x200;
  d.formatTag = 1;
  d.channels = 2;
  d.samplesPerSec = 48000;
  d.avgBytesPerSec = 192000;
  d.blockAlign = 4;
  d.bitsPerSample = 16;
  d.dataLength = size;
  BridgeBlock block;
  memset(&block, 0, sizeof block);
  Result r = {0, 0};
  /* total is in bytes, so rounds repeat until buffers × size reaches it. A round is never cut
     short, which means the count can pass total. */
  while (r.buffers * size < total) {
    QueryPerformanceCounter(&start);
    uint64_t n = 0;
    while (mapMessage(&d, data, &block) == EB_DONE) ++n;
    QueryPerformanceCounter(&stop);
    r.seconds += seconds(start, stop, frequency);
    r.buffers += n;
    MSG msg;
    /* Drains the bridge's posted messages after each round so they do not pile up in the queue.
       With no notify window this step is skipped. */
    while (notify && PeekMessageW(&msg, notify, 0, 0, PM_REMOVE)) {
    }
    WaitForSingleObject(areaSem, INFINITE);
    area->recordCount = 0;
    ReleaseSemaphore(areaSem, 1, NULL);
  }
  return r;
}

/* Copies the data into the payload slot of each record position, stepping by header plus size from
   EB_RECORDS_START while a whole record still fits in EB_AREA_SIZE. It leaves the headers alone
   and takes no semaphore. */
static Result runMemcpy(CommArea* area, const uint8_t* data, uint32_t size, uint64_t total) {
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  uint8_t* bytes = (uint8_t*)area;
  Result r = {0, 0};
  while (r.buffers * size < total) {
    QueryPerformanceCounter(&start);
    uint64_t n = 0;
    for (uint64_t at = EB_RECORDS_START; at + EB_RECORD_HEADER + size <= EB_AREA_SIZE;
         at += EB_RECORD_HEADER + size) {
      memcpy(bytes + at + EB_RECORD_HEADER, data, size);
      ++n;
    }
    QueryPerformanceCounter(&stop);
    r.seconds += seconds(start, stop, frequency);
    r.buffers += n;
  }
  return r;
}

/* The area semaphore alone, taken and released as often as MapMessage would. */
static Result runSemaphore(HANDLE areaSem, uint32_t size, uint64_t total) {
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  Result r = {0, 0};
  /* (EB_AREA_SIZE − EB_RECORDS_START) / (EB_RECORD_HEADER + size) is the same count that
     runMemcpy's loop reaches in one pass. */
  uint64_t perRound = (EB_AREA_SIZE - EB_RECORDS_START) / (EB_RECORD_HEADER + size);
  while (r.buffers * size < total) {
    QueryPerformanceCounter(&start);
    for (uint64_t n = 0; n < perRound; ++n) {
      WaitForSingleObject(areaSem, INFINITE);
      ReleaseSemaphore(areaSem, 1, NULL);
    }
    QueryPerformanceCounter(&stop);
    r.seconds += seconds(start, stop, frequency);
    r.buffers += perRound;
  }
  return r;
}

static void report(const char* what, uint32_t size, Result r) {
  /* Megabytes are decimal (1e6), and both rates divide by the timed seconds only. */
  double mb = (double)r.buffers * size / 1e6;
  printf("| %-28s | %6u | %10.0f | %12.0f |\n", what, size, mb / r.seconds,
         (double)r.buffers / r.seconds);
}

int main(int argc, char** argv) {
  /* atof also accepts forms such as 1e5. A zero result makes total zero, so no run does any
     rounds. */
  uint64_t buffers = argc > 1 ? (uint64_t)atof(argv[1]) : 20000;
  HMODULE dll = LoadLibraryW(L"echobridge.dll");
  EbGetCommArAddrFn getCommArAddr =
      dll ? (EbGetCommArAddrFn)(void*)GetProcAddress(dll, "GetCommArAddr") : NULL;
  EbMapMessageFn mapMessage = dll ? (EbMapMessageFn)(void*)GetProcAddress(dll, "MapMessage") : NULL;
  CommArea* area = getCommArAddr ? getCommArAddr() : NULL;
  /* The semaphore is only opened, so the bridge must already have created it. SYNCHRONIZE allows
     the waits and SEMAPHORE_MODIFY_STATE allows the releases. */
  HANDLE areaSem = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, EB_AREA_SEM_NAME);
  if (!mapMessage || !area || !areaSem) {
    fprintf(stderr, "bench_mapmessage: echobridge is not usable\n");
    return 1;
  }
  /* A message-only window that receives the bridge's posts in the second case. */
  HWND window =
      CreateWindowExW(0, L"STATIC", L"bench", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);

  static const uint32_t sizes[] = {4096, 65536};
  uint8_t* data = (uint8_t*)malloc(65536);
  /* The values i × 7 wrap modulo 256. The one 64 KiB buffer serves both sizes, and the 4 KiB case
     reads only its first 4096 bytes. */
  for (uint32_t i = 0; i < 65536; ++i) data[i] = (uint8_t)(i * 7);

  printf("| %-28s | %6s | %10s | %12s |\n", "case", "bytes", "MB/s", "buffers/s");
  printf("|------------------------------|--------|------------|--------------|\n");
  for (size_t s = 0; s < sizeof sizes / sizeof sizes[0]; ++s) {
    uint32_t size = sizes[s];
    /* For example, 20000 × 65536 gives 1,310,720,000 bytes. */
    uint64_t total = buffers * size;
    WaitForSingleObject(areaSem, INFINITE);
    /* Zeroes every control field before EB_RECORDS_START, then requests class-2 buffers as the
       recorder does. */
    memset(area, 0, EB_RECORDS_START);
    area->class2Request = 1;
    ReleaseSemaphore(areaSem, 1, NULL);
    report("MapMessage, no notify", size,
           runMapMessage(mapMessage, area, areaSem, data, size, total, NULL));

    WaitForSingleObject(areaSem, INFINITE);
    /* Points notification at the bench window with mode 2, the same setting the recorder uses to
       be woken. */
    area->notifyWindow = ebWindowToU32(window);
    area->notifyMode = 2;
    ReleaseSemaphore(areaSem, 1, NULL);
    report("MapMessage, message posted", size,
           runMapMessage(mapMessage, area, areaSem, data, size, total, window));
    /* Given 50 times the bytes so that its much faster copy still spans a measurable time. */
    report("memcpy of the same bytes", size, runMemcpy(area, data, size, total * 50));
    report("area semaphore only", size, runSemaphore(areaSem, size, total));
  }
  /* Clears the control fields again so the area no longer names the window that is about to be
     destroyed. */
  WaitForSingleObject(areaSem, INFINITE);
  memset(area, 0, EB_RECORDS_START);
  ReleaseSemaphore(areaSem, 1, NULL);
  DestroyWindow(window);
  free(data);
  return 0;
}
