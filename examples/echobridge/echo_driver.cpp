/*
 * Demo driver side of echobridge: sends a generated sine wave, buffer by buffer, as a
 * wave-audio driver hands captured sound to the bridge.
 *
 *   echo_driver [--fast] [SECONDS [FREQUENCY]]     default 3 s of 440 Hz, paced in real time
 *
 * It waits (up to 30 s) for a recording application to request class-2 buffers, then sends
 * 100 ms buffers of 16-bit mono at 44100 frames/s; --fast sends them without pacing.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "echobridge.h"
#include "sine.h"

using namespace echobridge;

int main(int argc, char** argv) {
  bool fast = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--fast") == 0) {
    fast = true;
    ++arg;
  }
  double seconds = arg < argc ? atof(argv[arg++]) : 3.0;
  double frequency = arg < argc ? atof(argv[arg++]) : 440.0;
  if (seconds <= 0 || seconds > 600 || frequency <= 0 || frequency >= kDemoRate / 2) {
    fprintf(stderr, "usage: echo_driver [--fast] [SECONDS (0-600) [FREQUENCY (Hz)]]\n");
    return 2;
  }

  HMODULE dll = LoadLibraryW(L"echobridge.dll");
  if (!dll) {
    fprintf(stderr, "echo_driver: cannot load echobridge.dll (error %lu)\n", GetLastError());
    return 1;
  }
  auto getCommArAddr = reinterpret_cast<GetCommArAddrFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "GetCommArAddr")));
  auto mapMessage =
      reinterpret_cast<MapMessageFn>(reinterpret_cast<void*>(GetProcAddress(dll, "MapMessage")));
  CommArea* area = getCommArAddr ? getCommArAddr() : nullptr;
  if (!mapMessage || !area) {
    fprintf(stderr, "echo_driver: echobridge is not usable\n");
    return 1;
  }

  printf("echo_driver: waiting for a recorder\n");
  fflush(stdout);
  for (int waited = 0; *static_cast<volatile uint16_t*>(&area->class2Request) == 0; waited += 20) {
    if (waited >= 30000) {
      fprintf(stderr, "echo_driver: no recorder asked for buffers\n");
      return 1;
    }
    Sleep(20);
  }

  const auto totalFrames = static_cast<uint32_t>(seconds * kDemoRate + 0.5);
  int16_t samples[kDemoFramesPerBuffer];
  BridgeBlock block{};
  uint32_t buffers = 0, dropped = 0, failed = 0;
  DWORD started = GetTickCount();
  for (uint32_t frame = 0; frame < totalFrames; frame += kDemoFramesPerBuffer) {
    const uint32_t frames = std::min(totalFrames - frame, kDemoFramesPerBuffer);
    for (uint32_t i = 0; i < frames; ++i) samples[i] = demoSample(frame + i, frequency);
    WaveDescriptor d{};
    d.kind = frame == 0 ? 0x201 : 0x200; /* class 2; the first buffer starts the stream */
    d.formatTag = 1;                     /* PCM */
    d.channels = 1;
    d.samplesPerSec = kDemoRate;
    d.avgBytesPerSec = kDemoRate * 2;
    d.blockAlign = 2;
    d.bitsPerSample = 16;
    d.dataLength = frames * 2;
    const int result = mapMessage(&d, samples, &block);
    ++buffers;
    if (result != kDone) {
      if (block.errorText[0] == 0)
        ++dropped; /* no room: the recorder is behind */
      else
        ++failed;
    }
    if (!fast) {
      const auto due = static_cast<DWORD>(uint64_t{frame + frames} * 1000 / kDemoRate);
      const DWORD elapsed = GetTickCount() - started;
      if (due > elapsed) Sleep(due - elapsed);
    }
  }
  printf("echo_driver: sent %u buffers, %u bytes in the stream, %u dropped, %u failed\n", buffers,
         block.streamBytes, dropped, failed);
  FreeLibrary(dll);
  return failed ? 1 : 0;
}
