/*
 * echobridge.dll: the shared objects, the record list in the communication area and the five
 * exported functions. See echobridge.h for the layouts.
 *
 * Everything in the area can be written by any process that maps it, so every offset read
 * from the area is checked before the library follows it, and all arithmetic on offsets and
 * lengths is done in 64 bits.
 */
#define ECHOBRIDGE_BUILDING
#include "echobridge.h"

#include <sddl.h>
#include <stdio.h>

/* Per-process state. The area semaphore serialises every process and thread on the area,
 * the stream slots and the lock table below. */
static UINT gMessage;          /* registered window message, 0 when not registered */
static HANDLE gAreaSem;        /* guards the area */
static HANDLE gRegistrySem;    /* guards registry reading */
static HANDLE gAreaMapping;    /* the paging-file backed memory object */
static CommArea* gArea;        /* the area mapped into this process */
static EbStreamSlot gLocks[3]; /* stream locks held by this process, indexed by stream number */

/* ---- error text ---------------------------------------------------------------------- */

enum {
  TEXT_LIMIT_APPEND = 70,   /* characters: text so far + message, to add the message whole */
  TEXT_LIMIT_ELLIPSIS = 75, /* characters: text so far, to add the "\n32:..." marker */
};

/* Each call writes its error text into its own caller's block, so the target is passed
 * along rather than kept in a process-wide variable that two threads could share. */
static WCHAR* beginErrorText(BridgeBlock* block) {
  block->errorText[0] = 0;
  return block->errorText;
}

static size_t wideLength(const WCHAR* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

static void appendAscii(WCHAR* text, size_t at, const char* ascii) {
  while (*ascii) text[at++] = (WCHAR)(unsigned char)*ascii++;
  text[at] = 0;
}

static void addErrorText(WCHAR* text, const char* message) {
  if (text == NULL) return;
  size_t current = wideLength(text, EB_ERROR_TEXT_CHARS - 1);
  size_t length = strlen(message);
  if (current + length <= TEXT_LIMIT_APPEND) {
    appendAscii(text, current, "\n32: ");
    appendAscii(text, current + 5, message);
  } else if (current <= TEXT_LIMIT_ELLIPSIS) {
    appendAscii(text, current, "\n32:...");
  }
}

static void addSystemErrorText(WCHAR* text, DWORD code, const char* step) {
  char message[96];
  snprintf(message, sizeof message, "Err.%lu f. %s", (unsigned long)code, step);
  addErrorText(text, message);
}

/* ---- shared objects ------------------------------------------------------------------ */

static BOOL initialised(void) {
  return gMessage != 0 && gAreaSem != NULL && gRegistrySem != NULL && gArea != NULL;
}

static void waitFor(HANDLE semaphore) {
  WaitForSingleObject(semaphore, INFINITE);
}
static void release(HANDLE semaphore) {
  ReleaseSemaphore(semaphore, 1, NULL);
}

static void appendWide(WCHAR* to, size_t capacity, const WCHAR* from) {
  size_t at = wideLength(to, capacity);
  while (*from && at + 1 < capacity) to[at++] = *from++;
  to[at] = 0;
}

/* A security descriptor that lets the current user, SYSTEM and the local service account
 * (which runs audio driver hosts) use the objects, and nobody else. NULL if it cannot be
 * built: the objects then get the creator's default security, which does not open them to
 * everyone either. Free the result with LocalFree. */
static PSECURITY_DESCRIPTOR buildObjectSecurity(void) {
  HANDLE token = NULL;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return NULL;
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD size = 0;
  BOOL ok = GetTokenInformation(token, TokenUser, &info, sizeof info, &size);
  CloseHandle(token);
  if (!ok) return NULL;
  LPWSTR userSid = NULL;
  if (!ConvertSidToStringSidW(info.user.User.Sid, &userSid)) return NULL;
  WCHAR sddl[256] = {0};
  appendWide(sddl, 256, L"D:P(A;;GA;;;");
  appendWide(sddl, 256, userSid);
  appendWide(sddl, 256, L")(A;;GA;;;SY)(A;;GA;;;LS)");
  LocalFree(userSid);
  PSECURITY_DESCRIPTOR descriptor = NULL;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            NULL))
    return NULL;
  return descriptor;
}

static void attachProcess(void) {
  WCHAR* const noText = NULL; /* nobody to report to while the process loads us */
  PSECURITY_DESCRIPTOR descriptor = buildObjectSecurity();
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
  SECURITY_ATTRIBUTES* attributes = descriptor ? &security : NULL;

  if (gMessage == 0) {
    gMessage = RegisterWindowMessageW(EB_MESSAGE_NAME);
    if (gMessage == 0) addSystemErrorText(noText, GetLastError(), "RegisterWindowMessage");
  }
  if (gAreaSem == NULL) {
    gAreaSem = CreateSemaphoreW(attributes, 1, 1, EB_AREA_SEM_NAME);
    if (gAreaSem == NULL) addSystemErrorText(noText, GetLastError(), "CreateSemaphore(M)");
  }
  if (gRegistrySem == NULL) {
    gRegistrySem = CreateSemaphoreW(attributes, 1, 1, EB_REGISTRY_SEM_NAME);
    if (gRegistrySem == NULL) addSystemErrorText(noText, GetLastError(), "CreateSemaphore(R)");
  }
  if (gAreaMapping == NULL) {
    gAreaMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0,
                                      EB_AREA_SIZE, EB_AREA_NAME);
    if (gAreaMapping == NULL) addSystemErrorText(noText, GetLastError(), "CreateFileMapping");
  }
  if (gAreaMapping != NULL && gArea == NULL) {
    /* Asking for the full size also refuses a same-named object that is too small. */
    gArea = (CommArea*)MapViewOfFile(gAreaMapping, FILE_MAP_WRITE, 0, 0, EB_AREA_SIZE);
    if (gArea == NULL) addSystemErrorText(noText, GetLastError(), "MapViewOfFile");
  }
  if (descriptor) LocalFree(descriptor);
}

static void closeIfValid(HANDLE* handle) {
  if (*handle != NULL && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = NULL;
}

static int lockStream(int lock, int stream, uint32_t window, uint32_t process, WCHAR* text);

static void detachProcess(void) {
  if (initialised()) {
    for (int stream = 1; stream <= 2; ++stream) {
      EbStreamSlot held = gLocks[stream];
      if (held.ownerWindow != 0 || held.ownerProcess != 0)
        lockStream(0, stream, held.ownerWindow, held.ownerProcess, NULL);
    }
  }
  if (gArea != NULL) UnmapViewOfFile(gArea);
  gArea = NULL;
  closeIfValid(&gAreaMapping);
  closeIfValid(&gAreaSem);
  closeIfValid(&gRegistrySem);
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)module;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH)
    attachProcess();
  else if (reason == DLL_PROCESS_DETACH)
    detachProcess();
  return TRUE;
}

CommArea* WINAPI GetCommArAddr(void) {
  return gArea;
}

/* ---- stream locks -------------------------------------------------------------------- */

static void clearSlot(EbStreamSlot* slot) {
  slot->ownerWindow = 0;
  slot->ownerProcess = 0;
}

/* Frees a slot whose owner is gone: its window no longer exists, or (without a window) its
 * process no longer exists or has ended. Any other doubt keeps the owner. */
static void removeDeadOwner(EbStreamSlot* slot) {
  uint32_t window = slot->ownerWindow;
  uint32_t process = slot->ownerProcess;
  if (window != 0) {
    if (!IsWindow(ebWindowFromU32(window))) clearSlot(slot);
    return;
  }
  if (process == 0) return;
  HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, process);
  if (handle == NULL) {
    if (GetLastError() == ERROR_INVALID_PARAMETER) clearSlot(slot);
    return;
  }
  /* A process that has ended lingers as long as anyone holds a handle to it. */
  if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) clearSlot(slot);
  CloseHandle(handle);
}

static int lockStream(int lock, int stream, uint32_t window, uint32_t process, WCHAR* text) {
  EbStreamSlot* slot = &gArea->streams[stream - 1];
  int result;
  waitFor(gAreaSem);
  if (lock) {
    removeDeadOwner(slot);
    if (slot->ownerWindow == window && slot->ownerProcess == process) {
      addErrorText(text, "Err-ReLock");
      result = EB_REFUSED;
    } else if (slot->ownerWindow == 0 && slot->ownerProcess == 0) {
      slot->ownerWindow = window;
      slot->ownerProcess = process;
      gLocks[stream].ownerWindow = window;
      gLocks[stream].ownerProcess = process;
      result = EB_LOCKED;
    } else {
      result = EB_REFUSED; /* held by another live owner */
    }
  } else {
    if (slot->ownerWindow == window && slot->ownerProcess == process) {
      clearSlot(slot);
      clearSlot(&gLocks[stream]);
    } else {
      addErrorText(text, "Err-Unlock");
    }
    result = EB_LOCKED;
  }
  release(gAreaSem);
  return result;
}

int WINAPI LockoutStream(int lock, int stream, BridgeBlock* block) {
  if (block == NULL) return EB_REFUSED;
  WCHAR* text = beginErrorText(block);
  if (!initialised()) {
    addErrorText(text, "ErrInit");
    return EB_REFUSED;
  }
  if (stream != 1 && stream != 2) {
    addErrorText(text, "Err-Stream");
    return EB_REFUSED;
  }
  return lockStream(lock, stream, block->ownerWindow, block->ownerProcess, text);
}

/* ---- record list --------------------------------------------------------------------- */

typedef enum AppendResult { APPEND_DONE, APPEND_NO_ROOM, APPEND_BAD_LIST } AppendResult;

static uint8_t* areaBytes(void) {
  return (uint8_t*)gArea;
}

/* Appends an empty record for `length` data bytes; on success *at is its area offset.
 * The caller holds the area semaphore. */
static AppendResult appendRecord(uint32_t length, uint32_t* at) {
  CommArea* area = gArea;
  if (area->recordCount == 0) {
    area->firstRecord = EB_ANCHOR;
    area->lastRecord = EB_ANCHOR;
    area->nextFree = EB_RECORDS_START;
  }
  uint32_t nextFree = area->nextFree;
  uint32_t last = area->lastRecord;
  /* Another process may have scribbled on the list: never follow it out of the records. */
  if (nextFree < EB_RECORDS_START || nextFree > EB_AREA_SIZE) return APPEND_BAD_LIST;
  if (last != EB_ANCHOR &&
      (last < EB_RECORDS_START || (uint64_t)last + EB_RECORD_HEADER > nextFree))
    return APPEND_BAD_LIST;

  uint64_t need = (uint64_t)length + EB_RECORD_HEADER;
  if ((uint64_t)nextFree + need > EB_AREA_SIZE) return APPEND_NO_ROOM;

  uint32_t record = nextFree;
  area->nextFree = (uint32_t)(nextFree + need);
  area->recordCount += 1;

  uint8_t* header = areaBytes() + record;
  memset(header, 0, EB_RECORD_HEADER);
  ebWriteU32(header + offsetof(AudioRecord, next), EB_ANCHOR);
  ebWriteU32(header + offsetof(AudioRecord, prev), last);
  area->lastRecord = record;
  ebWriteU32(areaBytes() + last + offsetof(AudioRecord, next), record);
  *at = record;
  return APPEND_DONE;
}

static BOOL classRequested(const CommArea* area, uint32_t kind) {
  uint32_t wanted = EB_KIND_CLASS(kind);
  return (wanted == 2 && area->class2Request != 0) || (wanted == 1 && area->class1Request != 0);
}

int WINAPI MapMessage(const WaveDescriptor* descriptor, const void* data, BridgeBlock* block) {
  if (block == NULL) return EB_FAILED;
  WCHAR* text = beginErrorText(block);
  if (!initialised()) {
    addErrorText(text, "ErrInit");
    return EB_FAILED;
  }
  if (descriptor == NULL) {
    addErrorText(text, "Err-Param");
    return EB_FAILED;
  }
  WaveDescriptor wave;
  memcpy(&wave, descriptor, sizeof wave);
  uint32_t length = wave.dataLength;
  if (length != 0 && data == NULL) {
    addErrorText(text, "Err-Param");
    return EB_FAILED;
  }

  CommArea* area = gArea;
  waitFor(gAreaSem);
  if (!classRequested(area, wave.kind)) {
    addErrorText(text, "NRR");
    block->streamBytes = 0;
    release(gAreaSem);
    return EB_DONE;
  }
  if (EB_KIND_NEW_STREAM(wave.kind)) block->streamBytes = 0;

  uint32_t record = 0;
  AppendResult appended = appendRecord(length, &record);
  if (appended == APPEND_BAD_LIST) {
    addErrorText(text, "Err-List");
    release(gAreaSem);
    return EB_FAILED;
  }
  if (appended == APPEND_NO_ROOM) {
    area->droppedCount += 1;
    /* A format without frame size or rate cannot say how long the buffer was. */
    if (length != 0 && wave.blockAlign != 0 && wave.samplesPerSec != 0)
      area->droppedTime =
          (float)(area->droppedTime + (double)length / wave.blockAlign / wave.samplesPerSec);
    release(gAreaSem);
    return EB_FAILED;
  }

  uint8_t* at = areaBytes() + record;
  memcpy(at + offsetof(AudioRecord, descriptor), (const uint8_t*)&wave + 8,
         sizeof(((AudioRecord*)0)->descriptor));
  if (length != 0) memcpy(at + EB_RECORD_HEADER, data, length);
  block->streamBytes += length;

  BOOL notify = area->notifyMode == 2;
  uint32_t window = area->notifyWindow;
  release(gAreaSem);

  /* Without a notify window a post would land in the driver thread's own queue. */
  if (notify && window != 0 && !PostMessageW(ebWindowFromU32(window), gMessage, 0, 0)) {
    addSystemErrorText(text, GetLastError(), "PostMessage");
    return EB_FAILED;
  }
  return EB_DONE;
}

/* ---- registry ------------------------------------------------------------------------ */

static void readTextValue(HKEY key, const WCHAR* name, WCHAR* field, WCHAR* text) {
  WCHAR value[EB_REGISTRY_TEXT_CHARS];
  DWORD type = 0;
  DWORD size = sizeof value; /* bytes */
  LSTATUS status = RegQueryValueExW(key, name, NULL, &type, (BYTE*)value, &size);
  if (status != ERROR_SUCCESS) {
    addSystemErrorText(text, (DWORD)status, "RegQueryValueEx");
    return;
  }
  if (type != REG_SZ) {
    addSystemErrorText(text, 0, "RegQueryValueEx-Inv.reg.val.type");
    return;
  }
  /* Stored strings need not carry their terminator: keep the field terminated. */
  size_t chars = size / sizeof(WCHAR);
  if (chars > EB_REGISTRY_TEXT_CHARS - 1) chars = EB_REGISTRY_TEXT_CHARS - 1;
  size_t n = 0;
  while (n < chars && value[n] != 0) {
    field[n] = value[n];
    ++n;
  }
  field[n] = 0;
}

int WINAPI ReadRegValues(BridgeBlock* block, int option) {
  (void)option;
  if (block == NULL) return EB_FAILED;
  WCHAR* text = beginErrorText(block);
  if (!initialised()) {
    addErrorText(text, "ErrInit");
    return EB_FAILED;
  }
  waitFor(gRegistrySem);
  memset((uint8_t*)block + EB_REGISTRY_AREA_START, 0,
         EB_REGISTRY_AREA_END - EB_REGISTRY_AREA_START);
  HKEY key = NULL;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, EB_REGISTRY_KEY, 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) {
    addSystemErrorText(text, (DWORD)status, "RegOpenKeyEx(M)");
  } else {
    readTextValue(key, EB_REG_REAL_DEV_IN, block->realDevIn, text);
    readTextValue(key, EB_REG_REAL_DEVICE, block->realDevice, text);
    RegCloseKey(key);
  }
  release(gRegistrySem);
  return EB_DONE;
}
