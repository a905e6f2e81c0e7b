/*
 * Test harness for the echobridge Windows test programs: checks that report and count
 * failures, loading the real DLL as callers do (LoadLibrary/GetProcAddress), and the
 * application side's access to the shared area (the area semaphore, resetting the list,
 * walking it).
 */
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "echobridge.h"

using namespace echobridge;

// Number of failed checks so far; finish turns it into the exit code.
inline int gFailures;
// Label of the case being checked, printed in brackets with each failure; it must point at a text
// that lives as long as the checks using it.
inline const char* gCase = "";

// Reports one failure and counts it without stopping, so the checks after it still run.
inline void failAt(const char* file, int line, const char* format, ...) {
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

// Each side is evaluated once and widened to unsigned long long, so values compare after
// conversion: an int -1 becomes 0xFFFFFFFFFFFFFFFF and differs from a uint32_t 0xFFFFFFFF.
#define CHECK_EQ(actual, expected)                                                           \
  do {                                                                                       \
    const auto a_ = static_cast<unsigned long long>(actual);                                 \
    const auto e_ = static_cast<unsigned long long>(expected);                               \
    if (a_ != e_)                                                                            \
      failAt(__FILE__, __LINE__, "%s is %llu (0x%llx), expected %llu", #actual, a_, a_, e_); \
  } while (0)

// Shows a wide text with its line feeds visible.
inline const char* printable(const WCHAR* text, char* out, size_t size) {
  // The bound n + 3 < size leaves room for both characters of an escaped line feed plus the
  // terminator; longer texts are cut short and characters above 127 print as '?'.
  size_t n = 0;
  for (; *text && n + 3 < size; ++text) {
    if (*text == L'\n') {
      out[n++] = '\\';
      out[n++] = 'n';
    } else {
      out[n++] = *text < 128 ? static_cast<char>(*text) : '?';
    }
  }
  out[n] = 0;
  return out;
}

inline bool sameText(const WCHAR* text, const char* expected) {
  // Each narrow byte is widened as unsigned, so characters compare over the Latin-1 range; the
  // texts match only if both end at the same point.
  while (*expected && *text == static_cast<WCHAR>(static_cast<unsigned char>(*expected))) {
    ++text;
    ++expected;
  }
  return *text == 0 && *expected == 0;
}

// The expected text is widened, at most 255 characters, only so both sides print through printable
// alike; the expected argument is evaluated several times.
#define CHECK_TEXT(wide, expected)                                                             \
  do {                                                                                         \
    if (!sameText((wide), (expected))) {                                                       \
      char got_[256], want_[256];                                                              \
      WCHAR wideWant_[256];                                                                    \
      size_t i_ = 0;                                                                           \
      for (; (expected)[i_] && i_ < 255; ++i_)                                                 \
        wideWant_[i_] = static_cast<WCHAR>(static_cast<unsigned char>((expected)[i_]));        \
      wideWant_[i_] = 0;                                                                       \
      failAt(__FILE__, __LINE__, "%s is \"%s\", expected \"%s\"", #wide,                       \
             printable((wide), got_, sizeof got_), printable(wideWant_, want_, sizeof want_)); \
    }                                                                                          \
  } while (0)

inline int finish(const char* program) {
  if (gFailures)
    fprintf(stderr, "%s: %d check(s) FAILED\n", program, gFailures);
  else
    printf("%s: all checks passed\n", program);
  // Exit code 1 when any check failed; setup failures in the harness exit with 2 instead.
  return gFailures ? 1 : 0;
}

/* ---- the library, loaded as a driver or an application loads it ---------------------- */

struct Bridge {
  HMODULE module = nullptr;
  GetCommArAddrFn getCommArAddr = nullptr;
  LockoutStreamFn lockoutStream = nullptr;
  MapMessageFn mapMessage = nullptr;
  ReadRegValuesFn readRegValues = nullptr;
};

// An export of the loaded library, as the caller's function type.
template <typename Fn>
Fn exportOf(HMODULE module, const char* name) {
  // The cast through void* turns the generic pointer GetProcAddress returns into the caller's
  // function type; a missing export comes back null.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

inline Bridge loadBridge() {
  // Unbuffered, so that a program stopped by a time-out still shows how far it got.
  setvbuf(stdout, nullptr, _IONBF, 0);
  Bridge b;
  b.module = LoadLibraryW(L"echobridge.dll");
  if (!b.module) {
    fprintf(stderr, "cannot load echobridge.dll: error %lu\n", GetLastError());
    exit(2);
  }
  b.getCommArAddr = exportOf<GetCommArAddrFn>(b.module, "GetCommArAddr");
  b.lockoutStream = exportOf<LockoutStreamFn>(b.module, "LockoutStream");
  b.mapMessage = exportOf<MapMessageFn>(b.module, "MapMessage");
  b.readRegValues = exportOf<ReadRegValuesFn>(b.module, "ReadRegValues");
  // A missing export, DllMain included, ends the program with code 2 before any test runs.
  if (!b.getCommArAddr || !b.lockoutStream || !b.mapMessage || !b.readRegValues ||
      !GetProcAddress(b.module, "DllMain")) {
    fprintf(stderr, "echobridge.dll lacks an export\n");
    exit(2);
  }
  return b;
}

/* ---- the application side of the area -------------------------------------------------- */

inline HANDLE gAppSem;

// Opens the area semaphore on first use and caches the handle; the library must already have
// created it, so loadBridge has to run first. The wait has no time-out.
inline void appLock() {
  if (!gAppSem)
    gAppSem = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, kAreaSemName);
  if (!gAppSem) {
    fprintf(stderr, "cannot open the area semaphore: error %lu\n", GetLastError());
    exit(2);
  }
  WaitForSingleObject(gAppSem, INFINITE);
}

// Returns the count appLock took; each appLock needs exactly one appUnlock, or the next holder
// waits forever.
inline void appUnlock() {
  ReleaseSemaphore(gAppSem, 1, nullptr);
}

inline uint8_t* bytesOf(CommArea* area) {
  return reinterpret_cast<uint8_t*>(area);
}

// at is a record's byte offset from the start of the area; records can start at odd offsets, so
// links are read with readU32 rather than through a typed pointer.
inline uint32_t recordNext(CommArea* area, uint32_t at) {
  return readU32(bytesOf(area) + at + offsetof(AudioRecord, next));
}
inline uint32_t recordPrev(CommArea* area, uint32_t at) {
  return readU32(bytesOf(area) + at + offsetof(AudioRecord, prev));
}
// A record holds only kDescriptorCopyBytes of the descriptor from kDescriptorCopyStart on, so the
// bytes before that come back zero.
inline WaveDescriptor recordDescriptor(CommArea* area, uint32_t at) {
  WaveDescriptor d{};
  memcpy(reinterpret_cast<uint8_t*>(&d) + kDescriptorCopyStart,
         bytesOf(area) + at + offsetof(AudioRecord, descriptor), kDescriptorCopyBytes);
  return d;
}

/* A wave descriptor of 16-bit mono at 44100 frames/s. */
inline WaveDescriptor waveDescriptor(uint32_t kind, uint32_t length) {
  WaveDescriptor d{};
  d.kind = kind;
  d.formatTag = 1;
  d.channels = 1;
  d.samplesPerSec = 44100;
  // 88200 is 44100 frames times the 2-byte block of one 16-bit channel.
  d.avgBytesPerSec = 88200;
  d.blockAlign = 2;
  d.bitsPerSample = 16;
  d.dataLength = length;
  return d;
}

/* A message-only window: enough to own a stream and to receive the registered message. */
inline HWND messageWindow() {
  // The HWND_MESSAGE parent makes the window message-only: it receives posted messages but is
  // never shown.
  HWND w = CreateWindowExW(0, L"STATIC", L"echobridge test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           nullptr, nullptr);
  if (!w) {
    fprintf(stderr, "cannot create a message-only window: error %lu\n", GetLastError());
    exit(2);
  }
  return w;
}

/* Starts this program again with the given arguments. */
inline PROCESS_INFORMATION startSelf(const char* arguments) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  char command[2 * MAX_PATH];
  // The path is quoted so a path with spaces stays one argument; CreateProcessA may write into
  // command, so it must be a writable buffer.
  snprintf(command, sizeof command, "\"%s\" %s", path, arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    fprintf(stderr, "cannot start %s: error %lu\n", command, GetLastError());
    exit(2);
  }
  // The caller receives the process handle and has to close it.
  CloseHandle(process.hThread);
  return process;
}

