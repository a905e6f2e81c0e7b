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
#include <stdio.h>
#include <stdlib.h>

#include "echobridge.h"

typedef struct Recording {
  FILE* file;
  WaveDescriptor format; /* of the first record; later records must match */
  uint32_t dataBytes;
  uint32_t records, skipped;
} Recording;

static void writeU32(uint8_t* at, uint32_t v) {
  memcpy(at, &v, 4);
}
static void writeU16(uint8_t* at, uint16_t v) {
  memcpy(at, &v, 2);
}

static void writeWaveHeader(Recording* r) {
  uint8_t h[44];
  memcpy(h, "RIFF", 4);
  writeU32(h + 4, 36 + r->dataBytes);
  memcpy(h + 8, "WAVEfmt ", 8);
  writeU32(h + 16, 16);
  writeU16(h + 20, r->format.formatTag);
  writeU16(h + 22, r->format.channels);
  writeU32(h + 24, r->format.samplesPerSec);
  writeU32(h + 28, r->format.avgBytesPerSec);
  writeU16(h + 32, r->format.blockAlign);
  writeU16(h + 34, r->format.bitsPerSample);
  memcpy(h + 36, "data", 4);
  writeU32(h + 40, r->dataBytes);
  fseek(r->file, 0, SEEK_SET);
  fwrite(h, 1, sizeof h, r->file);
}

/* Takes every record out of the list under the area semaphore, then empties the list. */
static void takeRecords(CommArea* area, HANDLE areaSem, Recording* r) {
  WaitForSingleObject(areaSem, INFINITE);
  const uint8_t* bytes = (const uint8_t*)area;
  uint32_t nextFree = area->nextFree;
  uint32_t at = area->firstRecord;
  for (uint32_t n = 0; n < area->recordCount && at != EB_ANCHOR; ++n) {
    if (at < EB_RECORDS_START || (uint64_t)at + EB_RECORD_HEADER > nextFree)
      break; /* not a record: stop rather than read outside the list */
    WaveDescriptor d;
    memset(&d, 0, sizeof d);
    memcpy((uint8_t*)&d + 8, bytes + at + 8, 56);
    if ((uint64_t)at + EB_RECORD_HEADER + d.dataLength > nextFree) break;
    if (r->records == 0 && r->skipped == 0) r->format = d;
    if (d.formatTag == r->format.formatTag && d.channels == r->format.channels &&
        d.samplesPerSec == r->format.samplesPerSec && d.bitsPerSample == r->format.bitsPerSample) {
      fwrite(bytes + at + EB_RECORD_HEADER, 1, d.dataLength, r->file);
      r->dataBytes += d.dataLength;
      r->records += 1;
    } else {
      r->skipped += 1;
    }
    at = ebReadU32(bytes + at + offsetof(AudioRecord, next));
  }
  area->recordCount = 0;
  ReleaseSemaphore(areaSem, 1, NULL);
}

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
  EbGetCommArAddrFn getCommArAddr = (EbGetCommArAddrFn)(void*)GetProcAddress(dll, "GetCommArAddr");
  EbLockoutStreamFn lockoutStream = (EbLockoutStreamFn)(void*)GetProcAddress(dll, "LockoutStream");
  CommArea* area = getCommArAddr ? getCommArAddr() : NULL;
  HANDLE areaSem = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, EB_AREA_SEM_NAME);
  UINT bridgeMessage = RegisterWindowMessageW(EB_MESSAGE_NAME);
  if (!area || !lockoutStream || !areaSem) {
    fprintf(stderr, "echo_recorder: echobridge is not usable\n");
    return 1;
  }

  HWND window = CreateWindowExW(0, L"STATIC", L"echo_recorder", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                NULL, NULL);
  BridgeBlock block;
  memset(&block, 0, sizeof block);
  block.ownerWindow = ebWindowToU32(window);
  block.ownerProcess = GetCurrentProcessId();
  if (!window || lockoutStream(1, 1, &block) != EB_LOCKED) {
    fprintf(stderr, "echo_recorder: stream 1 is taken by another recorder\n");
    return 1;
  }

  Recording r;
  memset(&r, 0, sizeof r);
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
  area->notifyWindow = ebWindowToU32(window);
  area->notifyMode = 2;
  area->class2Request = 1;
  ReleaseSemaphore(areaSem, 1, NULL);
  printf("echo_recorder: recording to %s\n", argv[1]);
  fflush(stdout);

  for (;;) {
    DWORD idle = r.records ? 3000 : 30000;
    if (MsgWaitForMultipleObjects(0, NULL, FALSE, idle, QS_POSTMESSAGE) == WAIT_TIMEOUT) break;
    MSG msg;
    int woken = 0;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) woken |= msg.message == bridgeMessage;
    if (woken) takeRecords(area, areaSem, &r);
    if (seconds > 0 && r.format.avgBytesPerSec &&
        r.dataBytes >= (uint32_t)(seconds * r.format.avgBytesPerSec))
      break;
  }

  WaitForSingleObject(areaSem, INFINITE);
  area->class2Request = 0;
  area->notifyMode = 0;
  area->notifyWindow = 0;
  uint32_t dropped = area->droppedCount - droppedBefore;
  ReleaseSemaphore(areaSem, 1, NULL);
  takeRecords(area, areaSem, &r);
  lockoutStream(0, 1, &block);

  writeWaveHeader(&r);
  fclose(r.file);
  printf("echo_recorder: %u records, %u bytes, %u dropped by the bridge, %u skipped\n", r.records,
         r.dataBytes, dropped, r.skipped);
  DestroyWindow(window);
  FreeLibrary(dll);
  return 0;
}
