// The Windows implementation of the platform interface: files through the Win32 handle calls,
// paths as bytes through the A calls, console output through a small buffer, keys from the console.
#include <windows.h>

#include <conio.h>

#include <cstdio>
#include <cstring>

#include "kolvo/platform.h"

// The argument vector is the command line as the platform splits it, with no wildcard expansion:
// "*.csv" reaches the program as those five bytes.
extern "C" {
int _dowildcard = 0;
}

namespace kolvo {

namespace {

// The error of the call that failed last on this thread, kept before later calls overwrite it:
// background jobs run on threads of their own, whose failures must not change what the pass
// reads here.
thread_local DWORD errorNumber = 0;
thread_local uint32_t keptBytes = 0;  // of the latest failed write, where they stayed

// Console output waits here until a print ends on a console, the buffer fills or the process ends.
constexpr DWORD consoleBufferSize = 65536;
char consoleBuffer[consoleBufferSize];
DWORD consoleBuffered = 0;
HANDLE standardOutput = INVALID_HANDLE_VALUE;
bool outputIsConsole = false;

enum class KeySource { Unknown, Console, None };
KeySource keySource = KeySource::Unknown;
int failedKeyReads = 0;               // console reads in a row that failed
constexpr int maxFailedKeyReads = 3;  // then the console counts as gone

HANDLE handleOf(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

bool fail() {
  errorNumber = GetLastError();
  return false;
}

bool openHandle(const char* path, DWORD access, DWORD share, DWORD disposition, FileHandle* file) {
  HANDLE handle =
      CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  *file = reinterpret_cast<FileHandle>(handle);
  if (handle == INVALID_HANDLE_VALUE) {
    *file = noFile;
    return fail();
  }
  return true;
}

// The plain size query. It fails only when the lower half is all ones and an error is reported;
// a file of exactly that lower half is no failure.
bool plainFileSize(HANDLE handle, DWORD* upper, DWORD* lower) {
  SetLastError(NO_ERROR);
  *lower = GetFileSize(handle, upper);
  if (*lower == INVALID_FILE_SIZE) {
    DWORD error = GetLastError();
    if (error != NO_ERROR) {
      errorNumber = error;
      return false;
    }
  }
  return true;
}

void flushConsole() {
  DWORD offset = 0;
  while (offset < consoleBuffered) {
    DWORD written = 0;
    if (!WriteFile(standardOutput, consoleBuffer + offset, consoleBuffered - offset, &written,
                   nullptr) ||
        written == 0) {
      break;  // console output failures are ignored
    }
    offset += written;
  }
  consoleBuffered = 0;
}

// Keys are read from the console itself, never from standard input, which may be redirected.
// Without a console (a service, a pipe-only parent) there is nothing to wait for.
bool consoleHasKeys() {
  if (keySource == KeySource::Unknown) {
    keySource = KeySource::None;
    HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input != INVALID_HANDLE_VALUE) {
      DWORD mode = 0;
      if (GetConsoleMode(input, &mode)) keySource = KeySource::Console;
      CloseHandle(input);
    }
  }
  return keySource == KeySource::Console;
}

}  // namespace

bool openInputFile(const char* path, FileHandle* file) {
  return openHandle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, file);
}

namespace {

// A handle of its own on a standard handle, so that closing it leaves the standard one open.
bool duplicateStandard(DWORD which, FileHandle* file) {
  *file = noFile;
  const HANDLE standard = GetStdHandle(which);
  if (standard == INVALID_HANDLE_VALUE) return fail();
  if (standard == nullptr) {
    errorNumber = ERROR_INVALID_HANDLE;
    return false;
  }
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), standard, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return fail();
  *file = reinterpret_cast<FileHandle>(copy);
  return true;
}

char temporaryPath[MAX_PATH + 1] = {};

}  // namespace

bool openStandardInput(FileHandle* file) {
  return duplicateStandard(STD_INPUT_HANDLE, file);
}

bool openStandardOutput(FileHandle* file) {
  return duplicateStandard(STD_OUTPUT_HANDLE, file);
}

// Only a disk file is ever moved back to its start: on a pipe, a console or a device the file
// pointer means nothing (the Win32 documentation leaves SetFilePointerEx undefined there), and a
// rewind that seemed to work would give an empty writing pass.
InputKind inputKind(FileHandle file) {
  const HANDLE handle = handleOf(file);
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_CHAR) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0 ? InputKind::Terminal : InputKind::Stream;
  }
  if (type != FILE_TYPE_DISK) return InputKind::Stream;
  // Standard input may have been read from before: it is then read once and copied.
  LARGE_INTEGER zero = {};
  LARGE_INTEGER here = {};
  if (!SetFilePointerEx(handle, zero, &here, FILE_CURRENT) || here.QuadPart != 0)
    return InputKind::Stream;
  return InputKind::Rewindable;
}

const char* temporaryDirectory() {
  if (temporaryPath[0] == '\0') {
    const DWORD length = GetTempPathA(sizeof temporaryPath, temporaryPath);
    if (length == 0 || length >= sizeof temporaryPath) {
      std::strcpy(temporaryPath, ".");
    } else if (length > 1 && temporaryPath[length - 1] == '\\' &&
               temporaryPath[length - 2] != ':') {
      temporaryPath[length - 1] = '\0';  // named without its last backslash, as in messages
    }
  }
  return temporaryPath;
}

bool createTemporaryFile(FileHandle* file) {
  *file = noFile;
  const char* directory = temporaryDirectory();
  const std::size_t length = std::strlen(directory);
  const char* separator = length > 0 && directory[length - 1] == '\\' ? "" : "\\";
  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    char path[MAX_PATH + 64];
    std::snprintf(path, sizeof path, "%s%skolvo-copy-%lu-%u.tmp", directory, separator,
                  static_cast<unsigned long>(GetCurrentProcessId()), attempt++);
    // A new file that nobody else may open, deleted when its handle is closed or the process ends.
    const HANDLE handle =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      *file = reinterpret_cast<FileHandle>(handle);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return fail();
  }
  errorNumber = ERROR_FILE_EXISTS;
  return false;
}

bool createOutputFile(const char* path, FileHandle* file) {
  // CREATE_NEW: whatever appeared at the path since it was found free or deleted stays as it is.
  // Reading the attributes lets the final report take the size from this handle.
  return openHandle(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, CREATE_NEW, file);
}

// Windows resolves a path on every call and has no directory handle to act through; the sharing
// modes of the open input and output keep them from being deleted or renamed meanwhile.
void prepareOutputLocation(const char*, FileHandle) {}
void releaseOutputLocation(const char*) {}

bool readFile(FileHandle file, unsigned char* buffer, uint32_t capacity, uint32_t* delivered) {
  DWORD count = 0;
  *delivered = 0;
  if (!ReadFile(handleOf(file), buffer, capacity, &count, nullptr)) {
    // A pipe whose writer has closed its end has simply ended.
    if (GetLastError() == ERROR_BROKEN_PIPE) return true;
    return fail();
  }
  *delivered = count;
  return true;
}

bool writeFile(FileHandle file, const void* bytes, uint32_t length) {
  HANDLE handle = handleOf(file);
  LARGE_INTEGER here = {};
  LARGE_INTEGER before = {};
  LARGE_INTEGER sizeBefore = {};
  // Only a write that begins at the end of the file may be cut back after a failure; a pipe or a
  // device has no end to cut back to.
  const bool atEnd = GetFileType(handle) == FILE_TYPE_DISK &&
                     SetFilePointerEx(handle, here, &before, FILE_CURRENT) != 0 &&
                     GetFileSizeEx(handle, &sizeBefore) != 0 &&
                     sizeBefore.QuadPart == before.QuadPart;
  DWORD written = 0;
  const bool wrote = WriteFile(handle, bytes, length, &written, nullptr) != 0;
  if (wrote && written == length) return true;
  // A write that reports success but falls short has run out of disk.
  errorNumber = wrote ? ERROR_DISK_FULL : GetLastError();
  // Cutting the file back where the write began removes whatever part of the piece reached the
  // disk; where none did, or the write began inside the file, the file is left as it is.
  LARGE_INTEGER sizeAfter = {};
  if (atEnd && GetFileSizeEx(handle, &sizeAfter) && sizeAfter.QuadPart > before.QuadPart &&
      SetFilePointerEx(handle, before, nullptr, FILE_BEGIN)) {
    SetEndOfFile(handle);
  }
  // What a pipe or a device took stays there; a disk file is cut back or was written inside.
  keptBytes = GetFileType(handle) == FILE_TYPE_DISK ? 0 : written;
  return false;
}

uint32_t keptByFailedWrite() {
  return keptBytes;
}

bool openFileAgain(FileHandle file, FileHandle* again) {
  *again = noFile;
  if (GetFileType(handleOf(file)) != FILE_TYPE_DISK) {
    errorNumber = ERROR_INVALID_PARAMETER;
    return false;
  }
  // A new open of the very file the handle has open, with its own position, sharing as the input.
  const HANDLE handle =
      ReOpenFile(handleOf(file), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  if (handle == INVALID_HANDLE_VALUE) return fail();
  *again = reinterpret_cast<FileHandle>(handle);
  return true;
}

int processorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  int count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++count;
  }
  return count > 0 ? count : 1;
}

namespace {

// One thread per slot, started with the slot's first job. The caller hands it one job at a time
// (jobReady) and waits for it (jobDone) before it hands over the next; the events order the
// job's reads and writes between the two threads.
struct Worker {
  bool started = false;
  bool threadless = false;  // no thread could be started: jobs run on the caller's thread
  bool pending = false;     // a job is handed over and not yet waited for
  HANDLE jobReady = nullptr;
  HANDLE jobDone = nullptr;
  BackgroundJob job = nullptr;
  void* argument = nullptr;
};
Worker workers[backgroundSlots];

DWORD WINAPI runJobs(LPVOID slot) {
  Worker& w = *static_cast<Worker*>(slot);
  for (;;) {
    if (WaitForSingleObject(w.jobReady, INFINITE) != WAIT_OBJECT_0) return 0;
    w.job(w.argument);
    SetEvent(w.jobDone);
  }
}

void startWorker(Worker& w) {
  w.started = true;
  w.jobReady = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  w.jobDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = nullptr;
  if (w.jobReady != nullptr && w.jobDone != nullptr) {
    // It needs little stack.
    thread =
        CreateThread(nullptr, 1 << 16, runJobs, &w, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  }
  w.threadless = thread == nullptr;
  if (thread != nullptr) CloseHandle(thread);
}

}  // namespace

void startBackgroundJob(int slot, BackgroundJob job, void* argument) {
  Worker& w = workers[slot];
  if (!w.started) startWorker(w);
  if (w.threadless) {
    job(argument);
    return;
  }
  w.job = job;
  w.argument = argument;
  w.pending = true;
  SetEvent(w.jobReady);
}

void finishBackgroundJob(int slot) {
  Worker& w = workers[slot];
  if (!w.pending) return;
  WaitForSingleObject(w.jobDone, INFINITE);
  w.pending = false;
}

bool seekFile(FileHandle file, uint64_t offset) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handleOf(file), position, nullptr, FILE_BEGIN)) return fail();
  return true;
}

bool truncateFile(FileHandle file, uint64_t length) {
  if (!seekFile(file, length)) return false;
  if (!SetEndOfFile(handleOf(file))) return fail();
  return true;
}

bool fileSize(FileHandle file, uint64_t* size) {
  HANDLE handle = handleOf(file);
  // Attribute bits 12 to 15: offline, not content indexed, encrypted, integrity stream. The
  // information record's size is not trusted for such files unless its upper half says otherwise.
  constexpr DWORD doubtfulAttributes = 0xF000;
  BY_HANDLE_FILE_INFORMATION info;
  DWORD upper = 0;
  DWORD lower = 0;
  bool usePlainQuery = true;
  if (GetFileInformationByHandle(handle, &info)) {
    if (info.nFileSizeHigh == 0) {
      usePlainQuery = (info.dwFileAttributes & doubtfulAttributes) != 0;
    } else {
      // A size of 4 GiB or more is checked against the plain query; a disagreement on the upper
      // half means neither can be believed.
      DWORD plainUpper = 0;
      DWORD plainLower = 0;
      if (plainFileSize(handle, &plainUpper, &plainLower)) {
        if (plainUpper != info.nFileSizeHigh) {
          errorNumber = ERROR_INVALID_DATA;
          return false;
        }
        usePlainQuery = false;
      }
    }
    upper = info.nFileSizeHigh;
    lower = info.nFileSizeLow;
  }
  if (usePlainQuery && !plainFileSize(handle, &upper, &lower)) return false;
  *size = (static_cast<uint64_t>(upper) << 32) | lower;
  return true;
}

void closeFile(FileHandle file) {
  CloseHandle(handleOf(file));
}

PathKind pathKind(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errorNumber = GetLastError();
    // Only these say that nothing is there. Any other failure (access denied, a sharing
    // violation, a network or a drive that does not answer) means something may well be: the
    // question is asked and the deletion reports its own error, rather than a later creation
    // meeting a file.
    const bool missing = errorNumber == ERROR_FILE_NOT_FOUND ||
                         errorNumber == ERROR_PATH_NOT_FOUND || errorNumber == ERROR_INVALID_NAME;
    return missing ? PathKind::Missing : PathKind::Other;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::Other;
}

namespace {

// The volume and file index of the file at path (a link is followed), for telling whether two
// paths name one file.
bool fileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* information) {
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(handle, information) != 0;
  CloseHandle(handle);
  return known;
}

}  // namespace

bool sameFile(const char* path, const char* otherPath) {
  BY_HANDLE_FILE_INFORMATION one;
  BY_HANDLE_FILE_INFORMATION other;
  if (!fileIdentity(path, &one) || !fileIdentity(otherPath, &other)) return false;
  return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

bool deleteFile(const char* path) {
  if (!DeleteFileA(path)) return fail();
  return true;
}

int lastError() {
  return static_cast<int>(errorNumber);
}

char pathSeparator() {
  return '\\';
}

bool startsOption(char firstByte) {
  return firstByte == '-' || firstByte == '/';
}

uint32_t tickCount() {
  return GetTickCount();
}

namespace {

void bufferConsoleBytes(const char* bytes, std::size_t length) {
  while (length > 0) {
    if (consoleBuffered == consoleBufferSize) flushConsole();
    DWORD room = consoleBufferSize - consoleBuffered;
    DWORD piece = length < room ? static_cast<DWORD>(length) : room;
    CopyMemory(consoleBuffer + consoleBuffered, bytes, piece);
    consoleBuffered += piece;
    bytes += piece;
    length -= piece;
  }
}

}  // namespace

// Text for a file or a pipe ends its lines with CR LF, as a console program's text-mode output
// does; a console window takes the line ends as they are.
void consoleWrite(const char* bytes, std::size_t length) {
  if (outputIsConsole) {
    bufferConsoleBytes(bytes, length);
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (bytes[i] != '\n') continue;
    bufferConsoleBytes(bytes + start, i - start);
    bufferConsoleBytes("\r\n", 2);
    start = i + 1;
  }
  bufferConsoleBytes(bytes + start, length - start);
}

void consoleEndPrint() {
  if (outputIsConsole) flushConsole();
}

bool consoleIsTerminal() {
  return outputIsConsole;
}

void consoleToStandardError() {
  standardOutput = GetStdHandle(STD_ERROR_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // Text on the console that also shows the output would break into it: no progress there.
  const bool outputOnConsole =
      output != INVALID_HANDLE_VALUE && output != nullptr && GetConsoleMode(output, &mode) != 0;
  outputIsConsole = standardOutput != INVALID_HANDLE_VALUE && standardOutput != nullptr &&
                    GetConsoleMode(standardOutput, &mode) != 0 && !outputOnConsole;
}

int readKeyCode() {
  if (!consoleHasKeys()) return -1;
  flushConsole();  // the question reaches a redirected output before the wait
  // The runtime's console reader switches line input and echo off for the read and restores the
  // mode after it; it passes over key releases and lone modifier keys and gives keys without a
  // character as 0 or 224 followed by the key's code, the second code on the next call.
  const int code = _getch();
  if (code >= 0) {
    failedKeyReads = 0;
    return code;
  }
  // A failed console read gives a code that answers no question; a console whose reads keep
  // failing is given up, so that the question is answered No instead of spinning on it.
  if (++failedKeyReads < maxFailedKeyReads) return 0xFF;
  keySource = KeySource::None;
  return -1;
}

void startPlatform() {
  // A path on an empty drive then fails with its error number instead of a dialog box that would
  // hold up an unattended run.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  outputIsConsole = standardOutput != INVALID_HANDLE_VALUE && standardOutput != nullptr &&
                    GetConsoleMode(standardOutput, &mode) != 0;
}

void finishPlatform() {
  flushConsole();
}

}  // namespace kolvo
