/*
 * echobridge refuses every call with "ErrInit" when loading could not set up the shared
 * objects, and works once a later load succeeds. A same-named object of the wrong kind or
 * size, made before the library is loaded, stands in for the failure.
 *
 * Run it while no other process has the library loaded.
 */
#include "harness.h"

static void checkRefusesEverything(Bridge* b) {
  BridgeBlock block{};
  block.ownerProcess = GetCurrentProcessId();
  WaveDescriptor d = waveDescriptor(0x201, 4);
  uint8_t data[4] = {0};

  CHECK_EQ(b->lockoutStream(1, 1, &block), 0);
  CHECK_TEXT(block.errorText, "\n32: ErrInit");
  CHECK_EQ(b->mapMessage(&d, data, &block), kFailed);
  CHECK_TEXT(block.errorText, "\n32: ErrInit");
  memset(block.realDevIn, 0x41, sizeof block.realDevIn);
  CHECK_EQ(b->readRegValues(&block, 0), kFailed);
  CHECK_TEXT(block.errorText, "\n32: ErrInit");
  CHECK_EQ(block.realDevIn[0], 0x4141); /* nothing read, nothing cleared */
}

int main() {
  static const struct {
    const char* name;
    int mapping; /* 1: a small memory object in the area's name; 0: an event in the
                    area semaphore's name */
  } cases[] = {
      {"area semaphore name taken", 0},
      {"area too small", 1},
  };
  for (const auto& c : cases) {
    gCase = c.name;
    HANDLE squatter = c.mapping ? CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr,
                                                            PAGE_READWRITE, 0, 4096, kAreaName)
                                       : CreateEventW(nullptr, FALSE, FALSE, kAreaSemName);
    if (!squatter || GetLastError() == ERROR_ALREADY_EXISTS) {
      fprintf(stderr,
              "test_errinit: the shared objects exist already: is another "
              "process using echobridge?\n");
      return 2;
    }
    Bridge b = loadBridge();
    if (c.mapping) CHECK(b.getCommArAddr() == nullptr);
    checkRefusesEverything(&b);
    FreeLibrary(b.module);
    CloseHandle(squatter);

    /* With the name free again a new load succeeds. */
    b = loadBridge();
    CommArea* area = b.getCommArAddr();
    CHECK(area != nullptr);
    BridgeBlock block{};
    block.ownerProcess = GetCurrentProcessId();
    CHECK_EQ(b.lockoutStream(1, 1, &block), 1);
    CHECK_TEXT(block.errorText, "");
    CHECK_EQ(b.lockoutStream(0, 1, &block), 1);
    CHECK_EQ(b.readRegValues(&block, 0), kDone);
    FreeLibrary(b.module);
  }
  return finish("test_errinit");
}
