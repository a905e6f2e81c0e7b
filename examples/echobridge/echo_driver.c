/*
 * Demo driver side of echobridge: sends a generated sine wave, buffer by buffer, as a
 * wave-audio driver hands captured sound to the bridge.
 *
 *   echo_driver [--fast] [SECONDS [FREQUENCY]]     default 3 s of 440 Hz, paced in real time
 *
 * It waits (up to 30 s) for a recording application to request class-2 buffers, then sends
 * 100 ms buffers of 16-bit mono at 44100 frames/s; --fast sends them without pacing.
 */
#include <stdio.h>
#include <stdlib.h>

#include "echobridge.h"
#include "sine.h"

int main(int argc, char** argv) {
  int fast = 0, arg = 1;
  if (arg < argc && strcmp(argv[arg], "--fast") == 0) {
    fast = 1;
    ++arg;
  }
  double seconds = arg < argc ? atof(argv[arg++]) : 3.0;
  double frequency = arg < argc ? atof(argv[arg++]) : 440.0;
  if (seconds <= 0 || seconds > 600 || frequency <= 0 || frequency >= DEMO_RATE / 2) {
    fprintf(stderr, "usage: echo_driver [--fast] [SECONDS (0-600) [FREQUENCY (Hz)]]\n");
    return 2;
  }

  HMODULE dll = LoadLibraryW(L"echobridge.dll");
  if (!dll) {
    fprintf(stderr, "echo_driver: cannot load echobridge.dll (error %lu)\n", GetLastError());
    return 1;
  }
  EbGetCommArAddrFn getCommArAddr = (EbGetCommArAddrFn)(void*)GetProcAddress(dll, "GetCommArAddr");
  EbMapMessageFn mapMessage = (EbMapMessageFn)(void*)GetProcAddress(dll, "MapMessage");
  CommArea* area = getCommArAddr ? getCommArAddr() : NULL;
  if (!mapMessage || !area) {
    fprintf(stderr, "echo_driver: echobridge is not usable\n");
    return 1;
  }

  printf("echo_driver: waiting for a recorder\n");
  fflush(stdout);
  for (int waited = 0; *(volatile uint16_t*)&area->class2Request == 0; waited += 20) {
    if (waited >= 30000) {
      fprintf(stderr, "echo_driver: no recorder asked for buffers\n");
      return 1;
    }
    Sleep(20);
  }

  uint32_t totalFrames = (uint32_t)(seconds * DEMO_RATE + 0.5);
  int16_t samples[DEMO_FRAMES_PER_BUFFER];
  BridgeBlock block;
  memset(&block, 0, sizeof block);
  uint32_t buffers = 0, dropped = 0, failed = 0;
  DWORD started = GetTickCount();
  for (uint32_t frame = 0; frame < totalFrames; frame += DEMO_FRAMES_PER_BUFFER) {
    uint32_t frames =
        totalFrames - frame < DEMO_FRAMES_PER_BUFFER ? totalFrames - frame : DEMO_FRAMES_PER_BUFFER;
    for (uint32_t i = 0; i < frames; ++i) samples[i] = demoSample(frame + i, frequency);
    WaveDescriptor d;
    memset(&d, 0, sizeof d);
    d.kind = frame == 0 ? 0x201 : 0x200; /* class 2; the first buffer starts the stream */
    d.formatTag = 1;                     /* PCM */
    d.channels = 1;
    d.samplesPerSec = DEMO_RATE;
    d.avgBytesPerSec = DEMO_RATE * 2;
    d.blockAlign = 2;
    d.bitsPerSample = 16;
    d.dataLength = frames * 2;
    int result = mapMessage(&d, samples, &block);
    ++buffers;
    if (result != EB_DONE) {
      if (block.errorText[0] == 0)
        ++dropped; /* no room: the recorder is behind */
      else
        ++failed;
    }
    if (!fast) {
      DWORD due = (DWORD)((uint64_t)(frame + frames) * 1000 / DEMO_RATE);
      DWORD elapsed = GetTickCount() - started;
      if (due > elapsed) Sleep(due - elapsed);
    }
  }
  printf("echo_driver: sent %u buffers, %u bytes in the stream, %u dropped, %u failed\n", buffers,
         block.streamBytes, dropped, failed);
  FreeLibrary(dll);
  return failed ? 1 : 0;
}
