/*
 * Demo application side of echobridge: records the buffers a driver sends into a .wav file.
 *
 *   echo_recorder OUT.wav [SECONDS]
 *
 * It claims stream 1, asks for class-2 buffers and to be woken by the bridge's message, then
 * on every message takes all records out of the shared area and empties the list. It stops
 * after SECONDS of audio, or when no buffer has come for 3 s after the first one (30 s
 * before it).
 */
#include <cstdio>
#include <cstdlib>

#include "echobridge.h"

using namespace echobridge;

namespace {

struct Recording {
  FILE* file = nullptr;
  WaveDescriptor format{};  // of the first record; later records must match
  uint32_t dataBytes = 0;
  uint32_t records = 0, skipped = 0;

  bool sameFormat(const WaveDescriptor& d) const {
    return d.formatTag == format.formatTag && d.channels == format.channels &&
           d.samplesPerSec == format.samplesPerSec && d.bitsPerSample == format.bitsPerSample;
  }
};

template <typename T>
void put(uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

void writeWaveHeader(Recording& r) {
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  put<uint32_t>(h + 4, 36 + r.dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put<uint32_t>(h + 16, 16);
  put<uint16_t>(h + 20, r.format.formatTag);
  put<uint16_t>(h + 22, r.format.channels);
  put<uint32_t>(h + 24, r.format.samplesPerSec);
  put<uint32_t>(h + 28, r.format.avgBytesPerSec);
  put<uint16_t>(h + 32, r.format.blockAlign);
  put<uint16_t>(h + 34, r.format.bitsPerSample);
  std::memcpy(h + 36, "data", 4);
  put<uint32_t>(h + 40, r.dataBytes);
  std::fseek(r.file, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, r.file);
}

// Takes every record out of the list under the area semaphore, then empties the list.
void takeRecords(CommArea* area, HANDLE areaSem, Recording& r) {
  WaitForSingleObject(areaSem, INFINITE);
  const auto* bytes = reinterpret_cast<const uint8_t*>(area);
  const uint32_t nextFree = area->nextFree;
  uint32_t at = area->firstRecord;
  for (uint32_t n = 0; n < area->recordCount && at != kAnchor; ++n) {
    if (at < kRecordsStart || uint64_t{at} + kRecordHeader > nextFree)
      break;  // not a record: stop rather than read outside the list
    WaveDescriptor d{};
    std::memcpy(reinterpret_cast<uint8_t*>(&d) + kDescriptorCopyStart,
                bytes + at + offsetof(AudioRecord, descriptor), kDescriptorCopyBytes);
    if (uint64_t{at} + kRecordHeader + d.dataLength > nextFree) break;
    if (r.records == 0 && r.skipped == 0) r.format = d;
    if (r.sameFormat(d)) {
      std::fwrite(bytes + at + kRecordHeader, 1, d.dataLength, r.file);
      r.dataBytes += d.dataLength;
      r.records += 1;
    } else {
      r.skipped += 1;
    }
    at = readU32(bytes + at + offsetof(AudioRecord, next));
  }
  area->recordCount = 0;
  ReleaseSemaphore(areaSem, 1, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: echo_recorder OUT.wav [SECONDS]\n");
    return 2;
  }
  double seconds = argc == 3 ? atof(argv[2]) : 0.0;

  HMODULE dll = LoadLibraryW(L"echobridge.dll");
  if (!dll) {
    fprintf(stderr, "echo_recorder: cannot load echobridge.dll (error %lu)\n", GetLastError());
    return 1;
  }
  auto getCommArAddr = reinterpret_cast<GetCommArAddrFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "GetCommArAddr")));
  auto lockoutStream = reinterpret_cast<LockoutStreamFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "LockoutStream")));
  CommArea* area = getCommArAddr ? getCommArAddr() : nullptr;
  HANDLE areaSem = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, kAreaSemName);
  UINT bridgeMessage = RegisterWindowMessageW(kMessageName);
  if (!area || !lockoutStream || !areaSem) {
    fprintf(stderr, "echo_recorder: echobridge is not usable\n");
    return 1;
  }

  HWND window = CreateWindowExW(0, L"STATIC", L"echo_recorder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
  BridgeBlock block{};
  block.ownerWindow = windowToU32(window);
  block.ownerProcess = GetCurrentProcessId();
  if (!window || lockoutStream(1, 1, &block) != kLocked) {
    fprintf(stderr, "echo_recorder: stream 1 is taken by another recorder\n");
    return 1;
  }

  Recording r;
  r.file = fopen(argv[1], "wb");
  if (!r.file) {
    fprintf(stderr, "echo_recorder: cannot write %s\n", argv[1]);
    lockoutStream(0, 1, &block);
    return 1;
  }
  fseek(r.file, 44, SEEK_SET); /* the header goes in at the end, with the sizes */

  WaitForSingleObject(areaSem, INFINITE);
  uint32_t droppedBefore = area->droppedCount;
  area->recordCount = 0;
  area->notifyWindow = windowToU32(window);
  area->notifyMode = 2;
  area->class2Request = 1;
  ReleaseSemaphore(areaSem, 1, nullptr);
  printf("echo_recorder: recording to %s\n", argv[1]);
  fflush(stdout);

  for (;;) {
    DWORD idle = r.records ? 3000 : 30000;
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, idle, QS_POSTMESSAGE) == WAIT_TIMEOUT) break;
    MSG msg;
    bool woken = false;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) woken = woken || msg.message == bridgeMessage;
    if (woken) takeRecords(area, areaSem, r);
    if (seconds > 0 && r.format.avgBytesPerSec &&
        r.dataBytes >= static_cast<uint32_t>(seconds * r.format.avgBytesPerSec))
      break;
  }

  WaitForSingleObject(areaSem, INFINITE);
  area->class2Request = 0;
  area->notifyMode = 0;
  area->notifyWindow = 0;
  uint32_t dropped = area->droppedCount - droppedBefore;
  ReleaseSemaphore(areaSem, 1, nullptr);
  takeRecords(area, areaSem, r);
  lockoutStream(0, 1, &block);

  writeWaveHeader(r);
  fclose(r.file);
  printf("echo_recorder: %u records, %u bytes, %u dropped by the bridge, %u skipped\n", r.records,
         r.dataBytes, dropped, r.skipped);
  DestroyWindow(window);
  FreeLibrary(dll);
  return 0;
}
