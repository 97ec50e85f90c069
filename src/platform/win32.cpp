// The Windows implementation of the platform interface: files through the Win32 handle calls,
// paths as bytes through the A calls, console output through a small buffer, keys from the console.
#include <windows.h>

#include <conio.h>

#include <atomic>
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
bool consoleLost = false;  // some text could not be written since consoleFlush last told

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
      // The text is lost; only consoleFlush tells of it, and the run goes on.
      consoleLost = true;
      break;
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

bool openStandardError(FileHandle* file) {
  return duplicateStandard(STD_ERROR_HANDLE, file);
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

namespace {

// The files made to take a path's place once they are whole (createReplacement), each under a
// name of its own beside the path until it is committed or discarded. The console control
// handler, on a thread of the system's, deletes every pending one before it ends the process: it
// reads only the pending flag and the name, which is written before the flag is set. The file is
// opened with delete sharing so that this deletion works while the handle is still open (the
// file then goes as the process ends).
struct Replacement {
  bool used = false;
  std::atomic<bool> pending{false};
  char path[MAX_PATH] = {};  // the path it is to replace
  char name[MAX_PATH] = {};  // its own name
};
Replacement replacements[maxOutputLocations];

Replacement* replacementOf(const char* path) {
  for (Replacement& replacement : replacements) {
    if (replacement.used && std::strcmp(replacement.path, path) == 0) return &replacement;
  }
  return nullptr;
}

void removePendingReplacements() {
  for (Replacement& replacement : replacements) {
    if (replacement.pending.exchange(false)) DeleteFileA(replacement.name);
  }
}

// The longest part of the path's name that a replacement's name keeps.
constexpr std::size_t replacementNameKept = 200;

// The replacement's name for attempt: path's directory part, a dot, its last component (shortened
// to fit), ".kolvo-", the process number and the attempt. False when even a short one would not
// fit in a path.
bool nameReplacement(char (&name)[MAX_PATH], const char* path, unsigned attempt) {
  const std::size_t directoryLength = baseNameOffset(path);
  std::size_t baseLength = std::strlen(path + directoryLength);
  if (baseLength > replacementNameKept) baseLength = replacementNameKept;
  char suffix[48];
  const int suffixLength =
      std::snprintf(suffix, sizeof suffix, ".kolvo-%lu-%u",
                    static_cast<unsigned long>(GetCurrentProcessId()), attempt);
  const std::size_t fixed = directoryLength + 1 + static_cast<std::size_t>(suffixLength);
  if (fixed + 1 >= MAX_PATH) return false;
  if (fixed + baseLength >= MAX_PATH) baseLength = MAX_PATH - 1 - fixed;
  char* end = name;
  CopyMemory(end, path, directoryLength);
  end += directoryLength;
  *end++ = '.';
  CopyMemory(end, path + directoryLength, baseLength);
  end += baseLength;
  CopyMemory(end, suffix, static_cast<std::size_t>(suffixLength) + 1);
  return true;
}

}  // namespace

bool createReplacement(const char* path, FileHandle* file) {
  *file = noFile;
  if (replacementOf(path) != nullptr || std::strlen(path) >= MAX_PATH) {
    errorNumber = ERROR_FILE_EXISTS;
    return false;
  }
  Replacement* replacement = nullptr;
  for (Replacement& free : replacements) {
    if (!free.used) {
      replacement = &free;
      break;
    }
  }
  if (replacement == nullptr) {
    errorNumber = ERROR_TOO_MANY_OPEN_FILES;
    return false;
  }
  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    if (!nameReplacement(replacement->name, path, attempt++)) {
      errorNumber = ERROR_FILENAME_EXCED_RANGE;
      return false;
    }
    const HANDLE handle = CreateFileA(replacement->name, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      errorNumber = error;
      return false;
    }
    CopyMemory(replacement->path, path, std::strlen(path) + 1);
    replacement->used = true;
    replacement->pending.store(true);
    *file = reinterpret_cast<FileHandle>(handle);
    return true;
  }
  errorNumber = ERROR_FILE_EXISTS;
  return false;
}

bool syncFile(FileHandle file) {
  return FlushFileBuffers(handleOf(file)) != 0 || fail();
}

bool commitReplacement(const char* path, bool replacing) {
  Replacement* replacement = replacementOf(path);
  if (replacement == nullptr) {
    errorNumber = ERROR_FILE_NOT_FOUND;
    return false;
  }
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacing ? MOVEFILE_REPLACE_EXISTING : 0);
  const bool moved = MoveFileExA(replacement->name, path, flags) != 0;
  if (!moved) errorNumber = GetLastError();
  // Once moved, the name is no longer the replacement's; where the move failed, it goes.
  if (replacement->pending.exchange(false) && !moved) DeleteFileA(replacement->name);
  replacement->used = false;
  return moved;
}

void discardReplacement(const char* path) {
  Replacement* replacement = replacementOf(path);
  if (replacement == nullptr) return;
  if (replacement->pending.exchange(false)) DeleteFileA(replacement->name);
  replacement->used = false;
}

// Windows resolves a path on every call and has no directory handle to act through; the sharing
// modes of the open input and output keep them from being deleted or renamed meanwhile.
void prepareOutputLocation(const char*, FileHandle) {}
void releaseOutputLocation(const char*) {}

bool readFile(FileHandle file, unsigned char* buffer, uint32_t capacity, uint32_t* delivered) {
  DWORD count = 0;
  *delivered = 0;
  if (!ReadFile(handleOf(file), buffer, capacity, &count, nullptr)) {
    // A pipe whose writer has closed its end, or has disconnected it from its server's side, has
    // simply ended.
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return true;
    return fail();
  }
  *delivered = count;
  return true;
}

bool writeFile(FileHandle file, const void* bytes, uint32_t length) {
  HANDLE handle = handleOf(file);
  // On a disk file the position before the write tells how much of a failed one went out, also
  // where the system reports none of it.
  const LARGE_INTEGER here = {};
  LARGE_INTEGER before = {};
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK &&
                    SetFilePointerEx(handle, here, &before, FILE_CURRENT) != 0;
  DWORD written = 0;
  const bool wrote = WriteFile(handle, bytes, length, &written, nullptr) != 0;
  if (wrote && written == length) return true;
  // A write that reports success but falls short has run out of disk.
  errorNumber = wrote ? ERROR_DISK_FULL : GetLastError();
  // What went out before the failure stays: the start of the piece, a true prefix of it.
  keptBytes = written;
  LARGE_INTEGER after = {};
  if (disk && SetFilePointerEx(handle, here, &after, FILE_CURRENT) != 0 &&
      after.QuadPart >= before.QuadPart && after.QuadPart - before.QuadPart <= length)
    keptBytes = static_cast<uint32_t>(after.QuadPart - before.QuadPart);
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
  HANDLE progressMade = nullptr;      // set at each progress report
  std::atomic<uint32_t> progress{0};  // the jobs' progress reports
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
  w.progressMade = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = nullptr;
  if (w.jobReady != nullptr && w.jobDone != nullptr && w.progressMade != nullptr) {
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

void reportBackgroundProgress(int slot) {
  Worker& w = workers[slot];
  w.progress.fetch_add(1);
  if (w.progressMade != nullptr) SetEvent(w.progressMade);
}

uint32_t backgroundProgress(int slot) {
  return workers[slot].progress.load();
}

void awaitBackgroundProgress(int slot, uint32_t seen) {
  Worker& w = workers[slot];
  while (w.pending && w.progress.load() == seen) {
    // The job's end first: a wait that takes it has waited for the job, as finishBackgroundJob
    // would. A set progress event left from an earlier report only makes the loop look again.
    HANDLE events[2] = {w.jobDone, w.progressMade};
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) w.pending = false;
    if (woken != WAIT_OBJECT_0 + 1) return;
  }
}

bool seekFile(FileHandle file, uint64_t offset) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handleOf(file), position, nullptr, FILE_BEGIN)) return fail();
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

namespace {

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace

bool identifyFile(const char* path, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!fileIdentity(path, &information)) return fail();
  *identity = identityOf(information);
  return true;
}

bool identifyStandardStream(int stream, FileIdentity* identity) {
  const DWORD which = stream == 0   ? STD_INPUT_HANDLE
                      : stream == 1 ? STD_OUTPUT_HANDLE
                                    : STD_ERROR_HANDLE;
  const HANDLE standard = GetStdHandle(which);
  BY_HANDLE_FILE_INFORMATION information;
  if (stream < 0 || stream > 2 || standard == INVALID_HANDLE_VALUE || standard == nullptr ||
      GetFileType(standard) != FILE_TYPE_DISK ||
      GetFileInformationByHandle(standard, &information) == 0) {
    errorNumber = ERROR_INVALID_HANDLE;
    return false;
  }
  *identity = identityOf(information);
  return true;
}

bool sameFile(const char* path, const char* otherPath) {
  BY_HANDLE_FILE_INFORMATION one;
  BY_HANDLE_FILE_INFORMATION other;
  if (!fileIdentity(path, &one) || !fileIdentity(otherPath, &other)) return false;
  return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

namespace {

// A file that another program holds open with delete sharing (an indexer, a virus scanner) is
// not gone when it is deleted: it stays "delete pending" under its name until the last handle is
// closed, and creating a file of that name meanwhile fails. So the old file is first renamed to a
// name of its own in the same directory, which frees the path at once, and deleted under that
// name. The name holds the process id and a count; one still taken by an earlier run's file that
// is held open is passed over.
constexpr char asidePrefix[] = "~kolvo-deleted-";
constexpr char asideSuffix[] = ".tmp";
constexpr int asideAttempts = 16;
unsigned asideCount = 0;

char* appendText(char* end, const char* text) {
  while (*text != '\0') *end++ = *text++;
  return end;
}

char* appendNumber(char* end, unsigned long number) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) *end++ = digits[--count];
  return end;
}

// The next name beside path to move its file to. False when it would not fit in a path.
bool asideName(const char* path, char (&aside)[MAX_PATH]) {
  // The directory is everything up to the last separator, or the drive of "C:name".
  const std::size_t directoryLength = baseNameOffset(path);
  char name[sizeof asidePrefix + sizeof asideSuffix + 2 * 20 + 1];
  char* end = appendText(name, asidePrefix);
  end = appendNumber(end, GetCurrentProcessId());
  *end++ = '-';
  end = appendNumber(end, asideCount++);
  end = appendText(end, asideSuffix);
  *end = '\0';
  const std::size_t nameLength = static_cast<std::size_t>(end - name);
  if (directoryLength + nameLength >= MAX_PATH) return false;
  CopyMemory(aside, path, directoryLength);
  CopyMemory(aside + directoryLength, name, nameLength + 1);
  return true;
}

// Deletes the file just moved from path to aside. Where that fails, the file goes back to its
// name, so that the old output is where it was.
bool deleteMovedFile(const char* path, const char* aside) {
  if (DeleteFileA(aside)) return true;
  errorNumber = GetLastError();
  MoveFileExA(aside, path, 0);
  return false;
}

// False, as DeleteFileA refuses them (ERROR_ACCESS_DENIED), for a directory and a read-only file;
// and, as for a file held open without delete sharing (ERROR_SHARING_VIOLATION), for the file a
// standard handle is redirected to, which a handle with delete sharing would let go.
bool mayDeleteKind(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail();
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    errorNumber = ERROR_ACCESS_DENIED;
    return false;
  }
  FileIdentity file;
  FileIdentity stream;
  if (identifyFile(path, &file)) {
    for (int which = 0; which <= 2; ++which) {
      if (identifyStandardStream(which, &stream) && stream == file) {
        errorNumber = ERROR_SHARING_VIOLATION;
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool deleteFile(const char* path) {
  // Refused before the move, which would take both.
  if (!mayDeleteKind(path)) return false;
  // The move is refused with a sharing violation where another handle (the input's among them)
  // has the file open without delete sharing: then nothing has changed.
  char aside[MAX_PATH];
  for (int attempt = 0; attempt < asideAttempts && asideName(path, aside); ++attempt) {
    if (MoveFileExA(path, aside, 0)) return deleteMovedFile(path, aside);
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      errorNumber = error;
      return false;
    }
  }
  // No name beside it could be had (the path is too long for one): deleted in place.
  if (!DeleteFileA(path)) return fail();
  return true;
}

bool checkDeletable(const char* path) {
  // Beside the kinds DeleteFileA refuses, a file that a handle holds open without delete sharing
  // (the input) is refused with ERROR_SHARING_VIOLATION; opening the file for deletion alone meets
  // the same refusal, and the file stays.
  if (!mayDeleteKind(path)) return false;
  HANDLE handle = CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail();
  CloseHandle(handle);
  return true;
}

int lastError() {
  return static_cast<int>(errorNumber);
}

char pathSeparator() {
  return '\\';
}

std::size_t baseNameOffset(const char* path) {
  // Either slash separates, and "C:name" is a name in the current directory of drive C.
  std::size_t offset = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':')) offset = i + 1;
  }
  return offset;
}

bool checkCreatable(const char* path) {
  const std::size_t offset = baseNameOffset(path);
  if (offset == 0) return true;         // the current directory
  if (offset >= MAX_PATH) return true;  // the creation tells
  char directory[MAX_PATH];
  CopyMemory(directory, path, offset);
  directory[offset] = '\0';
  const DWORD attributes = GetFileAttributesA(directory);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errorNumber = GetLastError();
    // A missing directory on the way is what the creation would report too.
    if (errorNumber == ERROR_FILE_NOT_FOUND) errorNumber = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errorNumber = ERROR_PATH_NOT_FOUND;  // as CreateFileA fails below a file
    return false;
  }
  return true;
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

bool consoleFlush() {
  flushConsole();
  const bool written = !consoleLost;
  consoleLost = false;
  return written;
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

namespace {

// Ctrl-C and Ctrl-Break end the process with this status, at a question and during the passes
// alike: the status a POSIX shell gives a process that Ctrl-C ended, and one that every check of
// a failure (a status other than 0, or "if errorlevel 1") takes for one.
constexpr UINT interruptedStatus = 130;
constexpr int ctrlCCode = 3;

// While a key is read the runtime's console reader has the console's line input, echo and
// Ctrl-C processing switched off. The mode from before the read is kept here for the console
// control handler, which runs on a thread of the system's own; these are all it reads.
std::atomic<HANDLE> keyConsole{nullptr};
std::atomic<DWORD> modeBeforeKey{0};
std::atomic<bool> readingKey{false};
bool secondCodeDue = false;  // the last code was 0 or 224: the next one names a key

// Puts the console's input mode back where a key read had changed it, and ends the process at
// once. Nothing else runs: no exit handlers, nothing that another thread may hold a lock of.
[[noreturn]] void endInterrupted() {
  removePendingReplacements();
  const HANDLE console = keyConsole.load();
  if (readingKey.load() && console != nullptr) SetConsoleMode(console, modeBeforeKey.load());
  TerminateProcess(GetCurrentProcess(), interruptedStatus);
  ExitProcess(interruptedStatus);
}

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // the system's way
  endInterrupted();
}

void rememberKeyMode() {
  if (keyConsole.load() == nullptr) {
    const HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return;
    keyConsole.store(input);
  }
  DWORD mode = 0;
  if (GetConsoleMode(keyConsole.load(), &mode)) modeBeforeKey.store(mode);
}

}  // namespace

bool consoleInForeground() {
  return true;
}

int readKeyCode() {
  if (!consoleHasKeys()) return -1;
  flushConsole();  // the question reaches a redirected output before the wait
  // The runtime's console reader switches line input and echo off for the read and restores the
  // mode after it; it passes over key releases and lone modifier keys and gives keys without a
  // character as 0 or 224 followed by the key's code, the second code on the next call.
  rememberKeyMode();
  readingKey.store(true);
  const int code = _getch();
  readingKey.store(false);
  // With Ctrl-C processing off the console gives Ctrl-C as the code 3 rather than to the control
  // handler; it ends the process all the same. A 3 after a prefix names another key.
  if (code == ctrlCCode && !secondCodeDue) endInterrupted();
  secondCodeDue = !secondCodeDue && (code == 0 || code == 224);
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
  // Ctrl-C and Ctrl-Break end the run with a status of their own, the console's mode as before.
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  outputIsConsole = standardOutput != INVALID_HANDLE_VALUE && standardOutput != nullptr &&
                    GetConsoleMode(standardOutput, &mode) != 0;
}

void finishPlatform() {
  flushConsole();
}

}  // namespace kolvo
