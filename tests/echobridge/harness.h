/*
 * Test harness for the echobridge Windows test programs: checks that report and count
 * failures, loading the real DLL as callers do (LoadLibrary/GetProcAddress), and the
 * application side's access to the shared area (the area semaphore, resetting the list,
 * walking it).
 */
#ifndef ECHOBRIDGE_TEST_HARNESS_H
#define ECHOBRIDGE_TEST_HARNESS_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "echobridge.h"

static int gFailures;
static const char* gCase = "";

static inline void failAt(const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fprintf(stderr, "FAIL %s:%d [%s] ", file, line, gCase);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  ++gFailures;
}

#define CHECK(cond)                                       \
  do {                                                    \
    if (!(cond)) failAt(__FILE__, __LINE__, "%s", #cond); \
  } while (0)

#define CHECK_EQ(actual, expected)                                                           \
  do {                                                                                       \
    unsigned long long a_ = (unsigned long long)(actual);                                    \
    unsigned long long e_ = (unsigned long long)(expected);                                  \
    if (a_ != e_)                                                                            \
      failAt(__FILE__, __LINE__, "%s is %llu (0x%llx), expected %llu", #actual, a_, a_, e_); \
  } while (0)

/* Shows a wide text with its line feeds visible. */
static inline const char* printable(const WCHAR* text, char* out, size_t size) {
  size_t n = 0;
  for (; *text && n + 3 < size; ++text) {
    if (*text == L'\n') {
      out[n++] = '\\';
      out[n++] = 'n';
    } else {
      out[n++] = *text < 128 ? (char)*text : '?';
    }
  }
  out[n] = 0;
  return out;
}

static inline int sameText(const WCHAR* text, const char* expected) {
  while (*expected && *text == (WCHAR)(unsigned char)*expected) {
    ++text;
    ++expected;
  }
  return *text == 0 && *expected == 0;
}

#define CHECK_TEXT(wide, expected)                                                             \
  do {                                                                                         \
    if (!sameText((wide), (expected))) {                                                       \
      char got_[256], want_[256];                                                              \
      WCHAR wideWant_[256];                                                                    \
      size_t i_ = 0;                                                                           \
      for (; (expected)[i_] && i_ < 255; ++i_)                                                 \
        wideWant_[i_] = (WCHAR)(unsigned char)(expected)[i_];                                  \
      wideWant_[i_] = 0;                                                                       \
      failAt(__FILE__, __LINE__, "%s is \"%s\", expected \"%s\"", #wide,                       \
             printable((wide), got_, sizeof got_), printable(wideWant_, want_, sizeof want_)); \
    }                                                                                          \
  } while (0)

static inline int finish(const char* program) {
  if (gFailures)
    fprintf(stderr, "%s: %d check(s) FAILED\n", program, gFailures);
  else
    printf("%s: all checks passed\n", program);
  return gFailures ? 1 : 0;
}

/* ---- the library, loaded as a driver or an application loads it ---------------------- */

typedef struct Bridge {
  HMODULE module;
  EbGetCommArAddrFn getCommArAddr;
  EbLockoutStreamFn lockoutStream;
  EbMapMessageFn mapMessage;
  EbReadRegValuesFn readRegValues;
} Bridge;

static inline Bridge loadBridge(void) {
  /* Unbuffered, so that a program stopped by a time-out still shows how far it got. */
  setvbuf(stdout, NULL, _IONBF, 0);
  Bridge b;
  memset(&b, 0, sizeof b);
  b.module = LoadLibraryW(L"echobridge.dll");
  if (!b.module) {
    fprintf(stderr, "cannot load echobridge.dll: error %lu\n", GetLastError());
    exit(2);
  }
  b.getCommArAddr = (EbGetCommArAddrFn)(void*)GetProcAddress(b.module, "GetCommArAddr");
  b.lockoutStream = (EbLockoutStreamFn)(void*)GetProcAddress(b.module, "LockoutStream");
  b.mapMessage = (EbMapMessageFn)(void*)GetProcAddress(b.module, "MapMessage");
  b.readRegValues = (EbReadRegValuesFn)(void*)GetProcAddress(b.module, "ReadRegValues");
  if (!b.getCommArAddr || !b.lockoutStream || !b.mapMessage || !b.readRegValues ||
      !GetProcAddress(b.module, "DllMain")) {
    fprintf(stderr, "echobridge.dll lacks an export\n");
    exit(2);
  }
  return b;
}

/* ---- the application side of the area -------------------------------------------------- */

static HANDLE gAppSem;

static inline void appLock(void) {
  if (!gAppSem)
    gAppSem = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, EB_AREA_SEM_NAME);
  if (!gAppSem) {
    fprintf(stderr, "cannot open the area semaphore: error %lu\n", GetLastError());
    exit(2);
  }
  WaitForSingleObject(gAppSem, INFINITE);
}

static inline void appUnlock(void) {
  ReleaseSemaphore(gAppSem, 1, NULL);
}

static inline uint8_t* bytesOf(CommArea* area) {
  return (uint8_t*)area;
}

static inline uint32_t recordNext(CommArea* area, uint32_t at) {
  return ebReadU32(bytesOf(area) + at + offsetof(AudioRecord, next));
}
static inline uint32_t recordPrev(CommArea* area, uint32_t at) {
  return ebReadU32(bytesOf(area) + at + offsetof(AudioRecord, prev));
}
static inline WaveDescriptor recordDescriptor(CommArea* area, uint32_t at) {
  WaveDescriptor d;
  memset(&d, 0, sizeof d);
  memcpy((uint8_t*)&d + 8, bytesOf(area) + at + 8, 56);
  return d;
}

/* A wave descriptor of 16-bit mono at 44100 frames/s. */
static inline WaveDescriptor waveDescriptor(uint32_t kind, uint32_t length) {
  WaveDescriptor d;
  memset(&d, 0, sizeof d);
  d.kind = kind;
  d.formatTag = 1;
  d.channels = 1;
  d.samplesPerSec = 44100;
  d.avgBytesPerSec = 88200;
  d.blockAlign = 2;
  d.bitsPerSample = 16;
  d.dataLength = length;
  return d;
}

/* A message-only window: enough to own a stream and to receive the registered message. */
static inline HWND messageWindow(void) {
  HWND w = CreateWindowExW(0, L"STATIC", L"echobridge test", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                           NULL, NULL);
  if (!w) {
    fprintf(stderr, "cannot create a message-only window: error %lu\n", GetLastError());
    exit(2);
  }
  return w;
}

/* Starts this program again with the given arguments. */
static inline PROCESS_INFORMATION startSelf(const char* arguments) {
  char path[MAX_PATH];
  GetModuleFileNameA(NULL, path, sizeof path);
  char command[2 * MAX_PATH];
  snprintf(command, sizeof command, "\"%s\" %s", path, arguments);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    fprintf(stderr, "cannot start %s: error %lu\n", command, GetLastError());
    exit(2);
  }
  CloseHandle(process.hThread);
  return process;
}

#endif
