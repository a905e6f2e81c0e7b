/*
 * echobridge.dll: the shared objects, the record list in the communication area and the five
 * exported functions. See echobridge.h for the layouts.
 *
 * Everything in the area can be written by any process that maps it, so every offset read
 * from the area is checked before the library follows it, and all arithmetic on offsets and
 * lengths is done in 64 bits.
 *
 * Built without exceptions and run-time type information, with the compiler's run-time
 * libraries linked in: the DLL imports only system libraries, and nothing but plain data
 * exists at namespace scope, so loading the DLL runs no constructors before DllMain.
 */
#define ECHOBRIDGE_BUILDING
#include "echobridge.h"

#include <sddl.h>

#include <cstdio>
#include <type_traits>

namespace echobridge {
namespace {

// The exports must keep the types callers cast GetProcAddress results to.
static_assert(std::is_same_v<decltype(&GetCommArAddr), GetCommArAddrFn>);
static_assert(std::is_same_v<decltype(&LockoutStream), LockoutStreamFn>);
static_assert(std::is_same_v<decltype(&MapMessage), MapMessageFn>);
static_assert(std::is_same_v<decltype(&ReadRegValues), ReadRegValuesFn>);

// Per-process state. The area semaphore serialises every process and thread on the area,
// the stream slots and the lock table below.
struct ProcessState {
  UINT message;            // registered window message, 0 when not registered
  HANDLE areaSem;          // guards the area
  HANDLE registrySem;      // guards registry reading
  HANDLE areaMapping;      // the paging-file backed memory object
  CommArea* area;          // the area mapped into this process
  StreamSlot locks[3];     // stream locks held by this process, indexed by stream number

  bool initialised() const {
    return message != 0 && areaSem != nullptr && registrySem != nullptr && area != nullptr;
  }
};
static_assert(std::is_trivial_v<ProcessState>, "no constructor may run when the DLL loads");
constinit ProcessState state{};

// ---- error text ------------------------------------------------------------------------

constexpr std::size_t kTextLimitAppend = 70;    // characters: text so far + message, to add it whole
constexpr std::size_t kTextLimitEllipsis = 75;  // characters: text so far, to add the "\n32:..." marker

// The error text of one call. Each call writes into its own caller's block, so the target
// travels with the call rather than sitting in a process-wide variable two threads could
// share. Without a target (while the process loads or unloads us) messages go nowhere.
class ErrorText {
 public:
  ErrorText() = default;
  explicit ErrorText(BridgeBlock& block) : text_(block.errorText) { text_[0] = 0; }

  void add(const char* message) {
    if (text_ == nullptr) return;
    const std::size_t current = length();
    if (current + std::strlen(message) <= kTextLimitAppend) {
      appendAscii(current, "\n32: ");
      appendAscii(current + 5, message);
    } else if (current <= kTextLimitEllipsis) {
      appendAscii(current, "\n32:...");
    }
  }

  void addSystemFailure(DWORD code, const char* step) {
    char message[96];
    std::snprintf(message, sizeof message, "Err.%lu f. %s", static_cast<unsigned long>(code), step);
    add(message);
  }

 private:
  std::size_t length() const {
    std::size_t n = 0;
    while (n < kErrorTextChars - 1 && text_[n] != 0) ++n;
    return n;
  }

  void appendAscii(std::size_t at, const char* ascii) {
    while (*ascii) text_[at++] = static_cast<WCHAR>(static_cast<unsigned char>(*ascii++));
    text_[at] = 0;
  }

  WCHAR* text_ = nullptr;
};

// ---- small owners of system resources ---------------------------------------------------

// Holds a semaphore used as a cross-process lock for the life of the object.
class SemaphoreHold {
 public:
  explicit SemaphoreHold(HANDLE semaphore) : semaphore_(semaphore) {
    WaitForSingleObject(semaphore_, INFINITE);
  }
  ~SemaphoreHold() { ReleaseSemaphore(semaphore_, 1, nullptr); }
  SemaphoreHold(const SemaphoreHold&) = delete;
  SemaphoreHold& operator=(const SemaphoreHold&) = delete;

 private:
  HANDLE semaphore_;
};

// Memory the system allocated with LocalAlloc for us.
template <typename T>
class LocalMemory {
 public:
  LocalMemory() = default;
  explicit LocalMemory(T memory) : memory_(memory) {}
  ~LocalMemory() {
    if (memory_ != nullptr) LocalFree(memory_);
  }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;

  T get() const { return memory_; }
  T* out() { return &memory_; }
  T release() {
    T memory = memory_;
    memory_ = nullptr;
    return memory;
  }

 private:
  T memory_ = nullptr;
};

class KernelHandle {
 public:
  KernelHandle() = default;
  explicit KernelHandle(HANDLE handle) : handle_(handle) {}
  ~KernelHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;

  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }

 private:
  HANDLE handle_ = nullptr;
};

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  HKEY get() const { return key_; }
  HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

// ---- shared objects ----------------------------------------------------------------------

void appendWide(WCHAR* to, std::size_t capacity, const WCHAR* from) {
  std::size_t at = 0;
  while (at < capacity && to[at] != 0) ++at;
  while (*from && at + 1 < capacity) to[at++] = *from++;
  to[at] = 0;
}

// A security descriptor that lets the current user, SYSTEM and the local service account
// (which runs audio driver hosts) use the objects, and nobody else. Null if it cannot be
// built: the objects then get the creator's default security, which does not open them to
// everyone either. The caller frees the result with LocalFree.
PSECURITY_DESCRIPTOR buildObjectSecurity() {
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  {
    KernelHandle token;
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out()) ||
        !GetTokenInformation(token.get(), TokenUser, &info, sizeof info, &size))
      return nullptr;
  }
  LocalMemory<LPWSTR> userSid;
  if (!ConvertSidToStringSidW(info.user.User.Sid, userSid.out())) return nullptr;
  WCHAR sddl[256] = {};
  appendWide(sddl, 256, L"D:P(A;;GA;;;");
  appendWide(sddl, 256, userSid.get());
  appendWide(sddl, 256, L")(A;;GA;;;SY)(A;;GA;;;LS)");
  LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                            descriptor.out(), nullptr))
    return nullptr;
  return descriptor.release();
}

void attachProcess() {
  ErrorText noText;  // nobody to report to while the process loads us
  const LocalMemory<PSECURITY_DESCRIPTOR> descriptor(buildObjectSecurity());
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor.get(), FALSE};
  SECURITY_ATTRIBUTES* attributes = descriptor.get() != nullptr ? &security : nullptr;

  if (state.message == 0) {
    state.message = RegisterWindowMessageW(kMessageName);
    if (state.message == 0) noText.addSystemFailure(GetLastError(), "RegisterWindowMessage");
  }
  if (state.areaSem == nullptr) {
    state.areaSem = CreateSemaphoreW(attributes, 1, 1, kAreaSemName);
    if (state.areaSem == nullptr) noText.addSystemFailure(GetLastError(), "CreateSemaphore(M)");
  }
  if (state.registrySem == nullptr) {
    state.registrySem = CreateSemaphoreW(attributes, 1, 1, kRegistrySemName);
    if (state.registrySem == nullptr) noText.addSystemFailure(GetLastError(), "CreateSemaphore(R)");
  }
  if (state.areaMapping == nullptr) {
    state.areaMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0,
                                           kAreaSize, kAreaName);
    if (state.areaMapping == nullptr) noText.addSystemFailure(GetLastError(), "CreateFileMapping");
  }
  if (state.areaMapping != nullptr && state.area == nullptr) {
    // Asking for the full size also refuses a same-named object that is too small.
    state.area = static_cast<CommArea*>(
        MapViewOfFile(state.areaMapping, FILE_MAP_WRITE, 0, 0, kAreaSize));
    if (state.area == nullptr) noText.addSystemFailure(GetLastError(), "MapViewOfFile");
  }
}

void closeIfValid(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

int lockStream(bool lock, int stream, std::uint32_t window, std::uint32_t process, ErrorText& text);

void detachProcess() {
  if (state.initialised()) {
    for (int stream = 1; stream <= 2; ++stream) {
      const StreamSlot held = state.locks[stream];
      if (held.ownerWindow != 0 || held.ownerProcess != 0) {
        ErrorText noText;
        lockStream(false, stream, held.ownerWindow, held.ownerProcess, noText);
      }
    }
  }
  if (state.area != nullptr) UnmapViewOfFile(state.area);
  state.area = nullptr;
  closeIfValid(state.areaMapping);
  closeIfValid(state.areaSem);
  closeIfValid(state.registrySem);
}

// ---- stream locks ------------------------------------------------------------------------

bool isFree(const StreamSlot& slot) {
  return slot.ownerWindow == 0 && slot.ownerProcess == 0;
}
bool heldBy(const StreamSlot& slot, std::uint32_t window, std::uint32_t process) {
  return slot.ownerWindow == window && slot.ownerProcess == process;
}

// Frees a slot whose owner is gone: its window no longer exists, or (without a window) its
// process no longer exists or has ended. Any other doubt keeps the owner.
void removeDeadOwner(StreamSlot& slot) {
  const std::uint32_t window = slot.ownerWindow;
  const std::uint32_t process = slot.ownerProcess;
  if (window != 0) {
    if (!IsWindow(windowFromU32(window))) slot = StreamSlot{};
    return;
  }
  if (process == 0) return;
  const KernelHandle handle(OpenProcess(SYNCHRONIZE, FALSE, process));
  if (handle.get() == nullptr) {
    if (GetLastError() == ERROR_INVALID_PARAMETER) slot = StreamSlot{};
    return;
  }
  // A process that has ended lingers as long as anyone holds a handle to it.
  if (WaitForSingleObject(handle.get(), 0) == WAIT_OBJECT_0) slot = StreamSlot{};
}

int lockStream(bool lock, int stream, std::uint32_t window, std::uint32_t process,
               ErrorText& text) {
  StreamSlot& slot = state.area->streams[stream - 1];
  StreamSlot& mine = state.locks[stream];
  SemaphoreHold hold(state.areaSem);
  if (lock) {
    removeDeadOwner(slot);
    if (heldBy(slot, window, process)) {
      text.add("Err-ReLock");
      return kRefused;
    }
    if (!isFree(slot)) return kRefused;  // held by another live owner
    slot = StreamSlot{window, process};
    mine = slot;
    return kLocked;
  }
  if (heldBy(slot, window, process)) {
    slot = StreamSlot{};
    mine = StreamSlot{};
  } else {
    text.add("Err-Unlock");
  }
  return kLocked;
}

// ---- record list -------------------------------------------------------------------------

enum class Append { Done, NoRoom, BadList };

std::uint8_t* areaBytes() {
  return reinterpret_cast<std::uint8_t*>(state.area);
}

// Appends an empty record for `length` data bytes; on success `at` is its area offset.
// The caller holds the area semaphore.
Append appendRecord(std::uint32_t length, std::uint32_t& at) {
  CommArea& area = *state.area;
  if (area.recordCount == 0) {
    area.firstRecord = kAnchor;
    area.lastRecord = kAnchor;
    area.nextFree = kRecordsStart;
  }
  const std::uint32_t nextFree = area.nextFree;
  const std::uint32_t last = area.lastRecord;
  // Another process may have scribbled on the list: never follow it out of the records.
  if (nextFree < kRecordsStart || nextFree > kAreaSize) return Append::BadList;
  if (last != kAnchor &&
      (last < kRecordsStart || std::uint64_t{last} + kRecordHeader > nextFree))
    return Append::BadList;

  const std::uint64_t need = std::uint64_t{length} + kRecordHeader;
  if (nextFree + need > kAreaSize) return Append::NoRoom;

  const std::uint32_t record = nextFree;
  area.nextFree = static_cast<std::uint32_t>(nextFree + need);
  area.recordCount += 1;

  std::uint8_t* header = areaBytes() + record;
  std::memset(header, 0, kRecordHeader);
  writeU32(header + offsetof(AudioRecord, next), kAnchor);
  writeU32(header + offsetof(AudioRecord, prev), last);
  area.lastRecord = record;
  writeU32(areaBytes() + last + offsetof(AudioRecord, next), record);
  at = record;
  return Append::Done;
}

bool classRequested(const CommArea& area, std::uint32_t kind) {
  const std::uint32_t wanted = kindClass(kind);
  return (wanted == 2 && area.class2Request != 0) || (wanted == 1 && area.class1Request != 0);
}

// ---- registry ----------------------------------------------------------------------------

void readTextValue(HKEY key, const WCHAR* name, WCHAR (&field)[kRegistryTextChars],
                   ErrorText& text) {
  WCHAR value[kRegistryTextChars];
  DWORD type = 0;
  DWORD size = sizeof value;  // bytes
  const LSTATUS status =
      RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  if (status != ERROR_SUCCESS) {
    text.addSystemFailure(static_cast<DWORD>(status), "RegQueryValueEx");
    return;
  }
  if (type != REG_SZ) {
    text.addSystemFailure(0, "RegQueryValueEx-Inv.reg.val.type");
    return;
  }
  // Stored strings need not carry their terminator: keep the field terminated.
  std::size_t chars = size / sizeof(WCHAR);
  if (chars > kRegistryTextChars - 1) chars = kRegistryTextChars - 1;
  std::size_t n = 0;
  for (; n < chars && value[n] != 0; ++n) field[n] = value[n];
  field[n] = 0;
}

}  // namespace
}  // namespace echobridge

using namespace echobridge;

// ---- exports -----------------------------------------------------------------------------

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    attachProcess();
  else if (reason == DLL_PROCESS_DETACH)
    detachProcess();
  return TRUE;
}

extern "C" CommArea* WINAPI GetCommArAddr() {
  return state.area;
}

extern "C" int WINAPI LockoutStream(int lock, int stream, BridgeBlock* block) {
  if (block == nullptr) return kRefused;
  ErrorText text(*block);
  if (!state.initialised()) {
    text.add("ErrInit");
    return kRefused;
  }
  if (stream != 1 && stream != 2) {
    text.add("Err-Stream");
    return kRefused;
  }
  return lockStream(lock != 0, stream, block->ownerWindow, block->ownerProcess, text);
}

extern "C" int WINAPI MapMessage(const WaveDescriptor* descriptor, const void* data,
                                 BridgeBlock* block) {
  if (block == nullptr) return kFailed;
  ErrorText text(*block);
  if (!state.initialised()) {
    text.add("ErrInit");
    return kFailed;
  }
  if (descriptor == nullptr) {
    text.add("Err-Param");
    return kFailed;
  }
  WaveDescriptor wave;
  std::memcpy(&wave, descriptor, sizeof wave);
  const std::uint32_t length = wave.dataLength;
  if (length != 0 && data == nullptr) {
    text.add("Err-Param");
    return kFailed;
  }

  CommArea& area = *state.area;
  bool notify = false;
  std::uint32_t window = 0;
  {
    SemaphoreHold hold(state.areaSem);
    if (!classRequested(area, wave.kind)) {
      text.add("NRR");
      block->streamBytes = 0;
      return kDone;
    }
    if (kindStartsStream(wave.kind)) block->streamBytes = 0;

    std::uint32_t record = 0;
    switch (appendRecord(length, record)) {
      case Append::BadList:
        text.add("Err-List");
        return kFailed;
      case Append::NoRoom:
        area.droppedCount += 1;
        // A format without frame size or rate cannot say how long the buffer was.
        if (length != 0 && wave.blockAlign != 0 && wave.samplesPerSec != 0)
          area.droppedTime = static_cast<float>(
              area.droppedTime + static_cast<double>(length) / wave.blockAlign / wave.samplesPerSec);
        return kFailed;
      case Append::Done:
        break;
    }

    std::uint8_t* at = areaBytes() + record;
    std::memcpy(at + offsetof(AudioRecord, descriptor),
                reinterpret_cast<const std::uint8_t*>(&wave) + kDescriptorCopyStart,
                kDescriptorCopyBytes);
    if (length != 0) std::memcpy(at + kRecordHeader, data, length);
    block->streamBytes += length;

    notify = area.notifyMode == 2;
    window = area.notifyWindow;
  }

  // Without a notify window a post would land in the driver thread's own queue.
  if (notify && window != 0 && !PostMessageW(windowFromU32(window), state.message, 0, 0)) {
    text.addSystemFailure(GetLastError(), "PostMessage");
    return kFailed;
  }
  return kDone;
}

extern "C" int WINAPI ReadRegValues(BridgeBlock* block, int /*option: not used*/) {
  if (block == nullptr) return kFailed;
  ErrorText text(*block);
  if (!state.initialised()) {
    text.add("ErrInit");
    return kFailed;
  }
  SemaphoreHold hold(state.registrySem);
  std::memset(reinterpret_cast<std::uint8_t*>(block) + kRegistryAreaStart, 0,
              kRegistryAreaEnd - kRegistryAreaStart);
  RegistryKey key;
  const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_READ, key.out());
  if (status != ERROR_SUCCESS) {
    text.addSystemFailure(static_cast<DWORD>(status), "RegOpenKeyEx(M)");
  } else {
    readTextValue(key.get(), kRegRealDevIn, block->realDevIn, text);
    readTextValue(key.get(), kRegRealDevice, block->realDevice, text);
  }
  return kDone;
}
