// The in-memory platform behind the unit tests. Files live in a map, handles carry their own
// position, and every failure the real layers can report is reachable by a switch.
#include "fake_platform.h"

#include <cstring>
#include <functional>
#include <map>
#include <utility>

#include "input/measuring_helpers.h"
#include "input/record_parser.h"
#include "input/writing_helpers.h"
#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "main/program.h"
#include "output/layout.h"
#include "output/output_buffer.h"
#include "run/run.h"

namespace {

// InputAgain: a second handle on an input (openFileAgain). Only the run's own input handle is
// rewound or counts as the input being open for writing rules. Temporary: a private file for
// reading and writing, gone when it is closed.
enum class HandleKind { Input, InputAgain, Output, Temporary };

// Standard input and output stand in the map under names no path can have.
const std::string standardInputName = "<standard input>";
const std::string standardOutputName = "<standard output>";
const std::string standardErrorName = "<standard error>";
const std::string temporaryPrefix = "<temporary ";

struct Entry {
  bool directory = false;
  std::string bytes;
  bool special = false;   // a device, FIFO or socket, or a link to one: never deleted
  bool stream = false;    // read once: no rewind, no size, no cutting back
  bool terminal = false;  // a terminal as the input
};

struct Handle {
  std::string path;
  HandleKind kind = HandleKind::Input;
  uint64_t position = 0;
};

struct State {
  std::map<std::string, Entry> entries;
  std::map<kolvo::FileHandle, Handle> handles;
  kolvo::FileHandle nextHandle = 100;
  char separator = '\\';
  uint32_t readChunk = 0;  // 0: no limit
  int readCalls = 0;
  int failingRead = 0;                  // 0: none
  uint64_t failingOffset = UINT64_MAX;  // reads that would deliver this byte fail; MAX: none
  bool failingOffsetArmed = false;      // ... from now on
  bool armOffsetOnRewind = false;       // ... once an input is moved back to its start
  bool failWholeRequest = false;        // ... every read asked to cover it, not only delivering it
  int readError = fake::errorRead;
  uint64_t capacity = 0;
  bool limitedDisk = false;
  int writeCalls = 0;
  bool keepWrites = false;
  std::vector<fake::Write> keptWrites;
  int failingWrite = 0;  // 0: none
  int writeError = fake::errorDiskFull;
  uint32_t keepOnFailure = 0;  // bytes a failed write (failWrite) delivers first
  uint32_t kept = 0;           // ... and what the latest failed write kept
  bool failRewind = false;
  bool failCreate = false;
  bool failReopen = false;
  bool failTemporary = false;
  int temporaryError = fake::errorAccessDenied;
  int temporaries = 0;  // temporary files made so far
  bool consoleOnStandardError = false;
  int processors = 1;
  int createError = fake::errorAccessDenied;
  std::vector<int> keys;
  std::size_t nextKey = 0;
  std::vector<std::string> screenAtKey;
  std::vector<std::pair<int, std::pair<std::string, std::string>>> appearAtKey;
  std::vector<std::pair<int, std::function<void()>>> actsAtKey;
  std::vector<std::string> prepared;  // paths given to prepareOutputLocation, not yet released
  std::map<std::string, std::string> replacements;  // path -> the replacement's own name
  int replacementsMade = 0;
  bool failSync = false;
  bool failCommit = false;
  int syncError = fake::errorDiskFull;
  int commitError = fake::errorAccessDenied;
  uint32_t tick = 0;
  kolvo::CalendarTime calendar{2027, 1, 2, 3, 4, 5};
  bool calendarReadable = true;
  uint32_t tickStep = 0;
  uint32_t keyWait = 0;
  bool terminal = false;
  bool foreground = true;
  bool consoleLost = false;  // standard output takes no text, as a full device
  std::string console;
  std::size_t visibleLength = 0;
  int prints = 0;
  int badHandles = 0;
  std::vector<std::string> flushedAt;  // the console text at each consoleFlush
  int error = 0;
  bool closedStream[3] = {false, false, false};
  std::string streamFile[3];  // the file a standard stream is redirected to; empty: none
};

State& state() {
  static State s;
  return s;
}

// A trailing separator may follow a directory's name, as the system allows; "out\" and "out" are
// then the same directory (and "out/" too, as on Windows, where either slash separates). A file's
// name never takes one.
std::string withoutTrailingSeparators(const std::string& path, bool* hadOne) {
  std::string name = path;
  *hadOne = false;
  while (name.size() > 1 &&
         (name.back() == state().separator || (state().separator == '\\' && name.back() == '/'))) {
    name.pop_back();
    *hadOne = true;
  }
  return name;
}

Entry* find(const std::string& path) {
  bool trailing = false;
  std::string name = withoutTrailingSeparators(path, &trailing);
  auto it = state().entries.find(name);
  if (it == state().entries.end()) return nullptr;
  if (trailing && !it->second.directory) return nullptr;
  return &it->second;
}

bool fail(int error) {
  state().error = error;
  return false;
}

Handle* handleOf(kolvo::FileHandle file) {
  auto it = state().handles.find(file);
  if (it == state().handles.end()) {
    ++state().badHandles;
    return nullptr;
  }
  return &it->second;
}

// The file behind an open handle; another program may have removed it meanwhile.
Entry* fileOf(const Handle& handle) {
  auto it = state().entries.find(handle.path);
  return it == state().entries.end() ? nullptr : &it->second;
}

bool openedAs(const std::string& path, HandleKind kind) {
  for (const auto& [file, handle] : state().handles) {
    if (handle.path == path && handle.kind == kind) return true;
  }
  return false;
}

bool openedAtAll(const std::string& path) {
  for (const auto& [file, handle] : state().handles) {
    if (handle.path == path) return true;
  }
  return false;
}

bool isStandardStream(const std::string& path) {
  return path == standardInputName || path == standardOutputName || path == standardErrorName;
}

uint64_t usedBytes() {
  uint64_t sum = 0;
  for (const auto& [path, entry] : state().entries) {
    if (!isStandardStream(path)) sum += entry.bytes.size();
  }
  return sum;
}

bool isStream(const Handle& handle) {
  auto it = state().entries.find(handle.path);
  return it != state().entries.end() && it->second.stream;
}

kolvo::FileHandle openHandle(const std::string& path, HandleKind kind) {
  kolvo::FileHandle file = state().nextHandle++;
  state().handles[file] = Handle{path, kind, 0};
  return file;
}

}  // namespace

namespace kolvo {

bool openInputFile(const char* path, FileHandle* file) {
  *file = noFile;
  Entry* entry = find(path);
  if (entry == nullptr) return fail(fake::errorNotFound);
  if (entry->directory) return fail(fake::errorAccessDenied);
  // The output handle lets others read only; a size query or another input shares writing.
  if (openedAs(path, HandleKind::Output)) return fail(fake::errorSharing);
  *file = openHandle(path, HandleKind::Input);
  return true;
}

bool openStandardInput(FileHandle* file) {
  *file = noFile;
  if (state().closedStream[0]) return fail(fake::errorInvalidHandle);
  // Unless a test says otherwise, standard input is an empty stream, as /dev/null is.
  if (state().entries.count(standardInputName) == 0)
    state().entries[standardInputName] = Entry{false, {}, false, true, false};
  *file = openHandle(standardInputName, HandleKind::Input);
  return true;
}

bool openStandardOutput(FileHandle* file) {
  *file = noFile;
  if (state().closedStream[1]) return fail(fake::errorInvalidHandle);
  if (state().entries.count(standardOutputName) == 0)
    state().entries[standardOutputName] = Entry{false, {}, false, true, false};
  *file = openHandle(standardOutputName, HandleKind::Output);
  state().handles[*file].position = state().entries[standardOutputName].bytes.size();
  return true;
}

bool openStandardError(FileHandle* file) {
  *file = noFile;
  if (state().closedStream[2]) return fail(fake::errorInvalidHandle);
  if (state().entries.count(standardErrorName) == 0)
    state().entries[standardErrorName] = Entry{false, {}, false, true, false};
  *file = openHandle(standardErrorName, HandleKind::Output);
  state().handles[*file].position = state().entries[standardErrorName].bytes.size();
  return true;
}

InputKind inputKind(FileHandle file) {
  Handle* handle = handleOf(file);
  if (handle == nullptr) return InputKind::Stream;
  const Entry* entry = fileOf(*handle);
  if (entry != nullptr && entry->terminal) return InputKind::Terminal;
  return entry != nullptr && entry->stream ? InputKind::Stream : InputKind::Rewindable;
}

bool createTemporaryFile(FileHandle* file) {
  *file = noFile;
  if (state().failTemporary) return fail(state().temporaryError);
  const std::string path = temporaryPrefix + std::to_string(++state().temporaries) + ">";
  state().entries[path] = Entry{};
  *file = openHandle(path, HandleKind::Temporary);
  return true;
}

const char* temporaryDirectory() {
  return "C:\\Temp";
}

bool createOutputFile(const char* path, FileHandle* file) {
  *file = noFile;
  if (state().failCreate) return fail(state().createError);
  bool trailing = false;
  withoutTrailingSeparators(path, &trailing);
  Entry* entry = find(path);
  if (entry != nullptr && entry->directory) return fail(fake::errorAccessDenied);
  if (trailing) return fail(fake::errorNotFound);
  // Created anew only: whatever stands at the path stays as it is.
  if (entry != nullptr) return fail(fake::errorFileExists);
  state().entries[path] = Entry{};
  *file = openHandle(path, HandleKind::Output);
  return true;
}

bool createReplacement(const char* path, FileHandle* file) {
  *file = noFile;
  if (state().failCreate) return fail(state().createError);
  if (state().replacements.count(path) != 0) return fail(fake::errorFileExists);
  const std::string whole = path;
  const std::size_t offset = baseNameOffset(path);
  if (offset == whole.size()) return fail(fake::errorNotFound);
  const std::string name = whole.substr(0, offset) + "." + whole.substr(offset) + ".kolvo-1-" +
                           std::to_string(state().replacementsMade++);
  if (find(name) != nullptr) return fail(fake::errorFileExists);
  state().entries[name] = Entry{};
  state().replacements[path] = name;
  *file = openHandle(name, HandleKind::Output);
  return true;
}

bool syncFile(FileHandle file) {
  if (handleOf(file) == nullptr) return fail(fake::errorInvalidHandle);
  return !state().failSync || fail(state().syncError);
}

bool commitReplacement(const char* path, bool replacing) {
  auto it = state().replacements.find(path);
  if (it == state().replacements.end()) return fail(fake::errorNotFound);
  const std::string name = it->second;
  state().replacements.erase(it);
  const Entry* there = find(path);
  int error = 0;
  if (state().failCommit)
    error = state().commitError;
  else if (there != nullptr && (there->directory || there->special))
    error = fake::errorAccessDenied;
  else if (there != nullptr && !replacing)
    error = fake::errorFileExists;
  else if (openedAtAll(path))
    error = fake::errorSharing;
  if (error != 0) {
    state().entries.erase(name);
    return fail(error);
  }
  state().entries[path] = state().entries[name];
  state().entries.erase(name);
  return true;
}

void discardReplacement(const char* path) {
  auto it = state().replacements.find(path);
  if (it == state().replacements.end()) return;
  state().entries.erase(it->second);
  state().replacements.erase(it);
}

void prepareOutputLocation(const char* path, FileHandle) {
  state().prepared.push_back(path);
}

void releaseOutputLocation(const char* path) {
  std::vector<std::string>& prepared = state().prepared;
  for (auto it = prepared.begin(); it != prepared.end(); ++it) {
    if (*it == path) {
      prepared.erase(it);
      return;
    }
  }
}

bool readFile(FileHandle file, unsigned char* buffer, uint32_t capacity, uint32_t* delivered) {
  *delivered = 0;
  Handle* handle = handleOf(file);
  if (handle == nullptr) return fail(fake::errorAccessDenied);
  if (handle->kind == HandleKind::Output) return fail(fake::errorAccessDenied);
  ++state().readCalls;
  if (state().readCalls == state().failingRead) return fail(state().readError);
  Entry* entry = fileOf(*handle);
  if (entry == nullptr) return fail(fake::errorNotFound);
  uint64_t size = entry->bytes.size();
  uint64_t remaining = handle->position < size ? size - handle->position : 0;
  uint64_t count = capacity;
  if (state().readChunk != 0 && state().readChunk < count) count = state().readChunk;
  if (remaining < count) count = remaining;
  const uint64_t covered = state().failWholeRequest ? capacity : count;
  if (state().failingOffsetArmed && handle->position <= state().failingOffset &&
      state().failingOffset < handle->position + covered)
    return fail(fake::errorRead);
  std::memcpy(buffer, entry->bytes.data() + handle->position, count);
  handle->position += count;
  *delivered = static_cast<uint32_t>(count);
  return true;
}

bool writeFile(FileHandle file, const void* bytes, uint32_t length) {
  ++state().writeCalls;
  Handle* handle = handleOf(file);
  if (handle == nullptr) return fail(fake::errorAccessDenied);
  if (handle->kind != HandleKind::Output && handle->kind != HandleKind::Temporary)
    return fail(fake::errorAccessDenied);
  state().kept = 0;
  Entry* entry = fileOf(*handle);
  if (entry == nullptr) return fail(fake::errorNotFound);
  // A failed write delivers its first bytes, as many as fit or as failWrite allows, and they stay.
  uint32_t take = length;
  int error = 0;
  if (state().writeCalls == state().failingWrite) {
    take = length < state().keepOnFailure ? length : state().keepOnFailure;
    error = state().writeError;
  }
  const uint64_t oldSize = entry->bytes.size();
  if (!isStandardStream(handle->path) && state().limitedDisk) {
    const uint64_t othersUse = usedBytes() - oldSize;
    const uint64_t room = state().capacity > othersUse ? state().capacity - othersUse : 0;
    const uint64_t fitting = room > handle->position ? room - handle->position : 0;
    if (take > fitting) {
      take = static_cast<uint32_t>(fitting);
      if (error == 0) error = fake::errorDiskFull;
    }
  }
  const uint64_t end = handle->position + take;
  if (end > oldSize) entry->bytes.resize(end, '\0');
  if (take != 0)
    entry->bytes.replace(handle->position, take, static_cast<const char*>(bytes), take);
  handle->position = end;
  if (error != 0) {
    state().kept = take;
    return fail(error);
  }
  if (state().keepWrites)
    state().keptWrites.push_back(
        {bytes,
         length == 0 ? std::string() : std::string(static_cast<const char*>(bytes), length)});
  return true;
}

uint32_t keptByFailedWrite() {
  return state().kept;
}

bool openFileAgain(FileHandle file, FileHandle* again) {
  *again = noFile;
  Handle* handle = handleOf(file);
  if (handle == nullptr) return fail(fake::errorAccessDenied);
  if (state().failReopen || handle->kind != HandleKind::Input) return fail(fake::errorSharing);
  *again = openHandle(handle->path, HandleKind::InputAgain);
  return true;
}

int processorCount() {
  return state().processors;
}

namespace {

// A background job runs when it is waited for: the latest moment the platform may run it, so
// that the caller's bookkeeping of work not yet done is tested at its most demanding.
struct Job {
  bool pending = false;
  BackgroundJob job = nullptr;
  void* argument = nullptr;
};
Job background[backgroundSlots];

}  // namespace

void startBackgroundJob(int slot, BackgroundJob job, void* argument) {
  if (background[slot].pending) ++state().badHandles;  // one at a time
  background[slot] = {true, job, argument};
}

void finishBackgroundJob(int slot) {
  Job& waited = background[slot];
  if (!waited.pending) return;
  waited.pending = false;
  waited.job(waited.argument);
}

namespace {
uint32_t progressReports[backgroundSlots];
}  // namespace

void reportBackgroundProgress(int slot) {
  ++progressReports[slot];
}

uint32_t backgroundProgress(int slot) {
  return progressReports[slot];
}

// The job runs now, all of it: its reports are in once it has run.
void awaitBackgroundProgress(int slot, uint32_t) {
  finishBackgroundJob(slot);
}

bool seekFile(FileHandle file, uint64_t offset) {
  Handle* handle = handleOf(file);
  if (handle == nullptr) return fail(fake::errorAccessDenied);
  if (isStream(*handle)) return fail(fake::errorSeek);
  if (state().failRewind && offset == 0 && handle->kind == HandleKind::Input) {
    return fail(fake::errorSeek);
  }
  // The rewind before the writing pass, not a move back to the first read block within a pass.
  Entry* entry = fileOf(*handle);
  if (offset == 0 && handle->kind == HandleKind::Input && state().armOffsetOnRewind &&
      entry != nullptr && handle->position >= entry->bytes.size())
    state().failingOffsetArmed = true;
  handle->position = offset;
  return true;
}

bool fileSize(FileHandle file, uint64_t* size) {
  Handle* handle = handleOf(file);
  if (handle == nullptr) return fail(fake::errorAccessDenied);
  if (isStream(*handle)) return fail(fake::errorSeek);
  Entry* entry = fileOf(*handle);
  if (entry == nullptr) return fail(fake::errorNotFound);
  *size = entry->bytes.size();
  return true;
}

void closeFile(FileHandle file) {
  Handle* handle = handleOf(file);
  if (handle == nullptr) return;
  if (handle->kind == HandleKind::Temporary) state().entries.erase(handle->path);
  state().handles.erase(file);
}

PathKind pathKind(const char* path) {
  Entry* entry = find(path);
  if (entry == nullptr) {
    state().error = fake::errorNotFound;
    return PathKind::Missing;
  }
  return entry->directory ? PathKind::Directory : PathKind::Other;
}

bool sameFile(const char* path, const char* otherPath) {
  Entry* entry = find(path);
  return entry != nullptr && entry == find(otherPath);
}

bool identifyFile(const char* path, FileIdentity* identity) {
  const Entry* entry = find(path);
  if (entry == nullptr) return fail(fake::errorNotFound);
  // The map's entries stay where they are: the address is the file.
  *identity = {1, reinterpret_cast<std::uintptr_t>(entry)};
  return true;
}

bool identifyStandardStream(int stream, FileIdentity* identity) {
  if (stream < 0 || stream > 2 || state().closedStream[stream] ||
      state().streamFile[stream].empty() || find(state().streamFile[stream]) == nullptr ||
      find(state().streamFile[stream])->directory)
    return fail(fake::errorInvalidHandle);
  return identifyFile(state().streamFile[stream].c_str(), identity);
}

// A directory is there where it was added, or where something stands below it (directories need
// no parent).
bool checkCreatable(const char* path) {
  const std::size_t offset = baseNameOffset(path);
  if (offset == 0) return true;
  std::string directory(path, offset);
  bool trailing = false;
  directory = withoutTrailingSeparators(directory, &trailing);
  if (const Entry* entry = find(directory)) {
    return entry->directory || fail(fake::errorPathNotFound);
  }
  const std::string below = std::string(path, offset);
  for (const auto& [name, entry] : state().entries) {
    if (name.size() > below.size() && name.compare(0, below.size(), below) == 0) return true;
  }
  return fail(fake::errorPathNotFound);
}

bool checkDeletable(const char* path) {
  Entry* entry = find(path);
  if (entry == nullptr) return fail(fake::errorNotFound);
  if (entry->directory || entry->special) return fail(fake::errorAccessDenied);
  // Every handle of this program is opened without delete sharing.
  if (openedAtAll(path)) return fail(fake::errorSharing);
  return true;
}

bool deleteFile(const char* path) {
  if (!checkDeletable(path)) return false;
  state().entries.erase(path);
  return true;
}

int lastError() {
  return state().error;
}

char pathSeparator() {
  return state().separator;
}

// With '\\' as on Windows: either slash, or the colon of a drive; with '/' only that.
std::size_t baseNameOffset(const char* path) {
  std::size_t offset = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    const bool windows = state().separator == '\\';
    if (path[i] == state().separator || (windows && (path[i] == '/' || (i == 1 && path[i] == ':'))))
      offset = i + 1;
  }
  return offset;
}

// The fake follows the platform its separator names: '/' starts an option only where '\\'
// separates directories, as on Windows.
bool startsOption(char firstByte) {
  return firstByte == '-' || (firstByte == '/' && state().separator == '\\');
}

bool localCalendarTime(CalendarTime* now) {
  if (!state().calendarReadable) return false;
  *now = state().calendar;
  return true;
}

uint32_t tickCount() {
  uint32_t now = state().tick;
  state().tick += state().tickStep;
  return now;
}

void consoleWrite(const char* bytes, std::size_t length) {
  state().console.append(bytes, length);
}

void consoleEndPrint() {
  ++state().prints;
  state().visibleLength = state().console.size();
}

bool consoleFlush() {
  state().flushedAt.push_back(state().console);
  return !state().consoleLost;
}

bool consoleIsTerminal() {
  return state().terminal;
}

void consoleToStandardError() {
  state().consoleOnStandardError = true;
}

bool consoleInForeground() {
  return state().foreground;
}

int readKeyCode() {
  state().tick += state().keyWait;
  state().screenAtKey.push_back(state().console.substr(0, state().visibleLength));
  // Another program acts while the question waits.
  for (const auto& [n, appearing] : state().appearAtKey) {
    if (n == static_cast<int>(state().screenAtKey.size()))
      state().entries[appearing.first] = Entry{false, appearing.second};
  }
  for (const auto& [n, act] : state().actsAtKey) {
    if (n == static_cast<int>(state().screenAtKey.size())) act();
  }
  if (state().nextKey >= state().keys.size()) return -1;
  return state().keys[state().nextKey++];
}

void startPlatform() {}
void finishPlatform() {}

}  // namespace kolvo

namespace fake {

void reset() {
  state() = State{};
  for (kolvo::Job& job : kolvo::background) job = {};
  kolvo::settings = kolvo::Settings{};
  kolvo::runState = kolvo::RunState{};
  kolvo::widthTable = kolvo::FieldWidthTable{};
  kolvo::layout.held = false;
  kolvo::layout.columnCount = 0;
  kolvo::layout.headerNameCount = 0;
  // As at the program's start: no copybook's constant bytes around the columns.
  kolvo::layout.copybook = false;
  kolvo::layout.prefixLength = 0;
  for (int32_t& length : kolvo::layout.afterLengths) length = 0;
  kolvo::inputReader = kolvo::InputReader{};
  // As at the program's start: no writing pass has pointed the output buffer anywhere yet.
  kolvo::outputBufferState = kolvo::OutputBufferState{};
  std::memset(kolvo::fieldBuffer, 0, sizeof kolvo::fieldBuffer);
  // Every piece a write of its own: the behaviour the tests pin down. The block writer is held to
  // the same results by tests that switch it on.
  kolvo::writeInBlocks = false;
  kolvo::helperPartMinimum = kolvo::defaultHelperPartMinimum;
  kolvo::writeWithHelpers = true;
  kolvo::writingStripeLength = 0;
  kolvo::sweepWordBytes = 64;
  // Every stretch of a writing helper written from its buffer, however short: the tests' stretches
  // are a few bytes long. Rows that copy them set it higher.
  kolvo::inPlaceStretchLength = 1;
  // The reader counts its positions from the first byte again, with no read block to pass over.
  kolvo::noteInputRewound();
}

void failSync(bool fail, int error) {
  state().failSync = fail;
  state().syncError = error;
}

void failCommit(bool fail, int error) {
  state().failCommit = fail;
  state().commitError = error;
}

int replacementsPending() {
  return static_cast<int>(state().replacements.size());
}

void setProcessors(int count) {
  state().processors = count;
}

void failReopen(bool fail) {
  state().failReopen = fail;
}

int againHandlesOpened() {
  int count = 0;
  for (const auto& [file, handle] : state().handles) count += handle.kind == HandleKind::InputAgain;
  return count;
}

void addFile(const std::string& path, const std::string& bytes) {
  state().entries[path] = Entry{false, bytes};
}

void setStandardInput(const std::string& bytes, bool terminal) {
  state().entries[standardInputName] = Entry{false, bytes, false, true, terminal};
}

void closeStandardStream(int stream) {
  state().closedStream[stream] = true;
}

void redirectStandardStream(int stream, const std::string& path) {
  state().streamFile[stream] = path;
}

void addStream(const std::string& path, const std::string& bytes) {
  state().entries[path] = Entry{false, bytes, false, true, false};
}

std::string standardOutput() {
  auto it = state().entries.find(standardOutputName);
  return it == state().entries.end() ? std::string() : it->second.bytes;
}

std::string standardError() {
  auto it = state().entries.find(standardErrorName);
  return it == state().entries.end() ? std::string() : it->second.bytes;
}

bool consoleOnStandardError() {
  return state().consoleOnStandardError;
}

void failTemporary(bool fail, int error) {
  state().failTemporary = fail;
  state().temporaryError = error;
}

int temporariesOpen() {
  int count = 0;
  for (const auto& [file, handle] : state().handles) count += handle.kind == HandleKind::Temporary;
  return count;
}

void addSpecialFile(const std::string& path) {
  state().entries[path] = Entry{false, {}, true};
}

void addDirectory(const std::string& path) {
  bool trailing = false;
  state().entries[withoutTrailingSeparators(path, &trailing)] = Entry{true, {}};
}

bool exists(const std::string& path) {
  return find(path) != nullptr;
}

std::string contents(const std::string& path) {
  Entry* entry = find(path);
  return entry == nullptr ? std::string() : entry->bytes;
}

void removeFile(const std::string& path) {
  state().entries.erase(path);
}

std::vector<std::string> paths() {
  std::vector<std::string> names;
  for (const auto& [path, entry] : state().entries) {
    if (!isStandardStream(path)) names.push_back(path);
  }
  return names;
}

void setPathSeparator(char separator) {
  state().separator = separator;
}

void setReadChunk(uint32_t bytes) {
  state().readChunk = bytes;
}

void failRead(int n, int error) {
  state().failingRead = n <= 0 ? 0 : state().readCalls + n;
  state().readError = error;
}

void failReadsAt(uint64_t offset, bool afterRewind) {
  state().failingOffset = offset;
  state().armOffsetOnRewind = afterRewind;
  state().failingOffsetArmed = !afterRewind;
  state().failWholeRequest = false;
}

void failRequestsAt(uint64_t offset, bool afterRewind) {
  failReadsAt(offset, afterRewind);
  state().failWholeRequest = true;
}

void setDiskCapacity(uint64_t bytes) {
  state().capacity = bytes;
  state().limitedDisk = true;
}

void failWrite(int n, int error) {
  state().failingWrite = n <= 0 ? 0 : state().writeCalls + n;
  state().writeError = error;
}

void keepOnFailedWrite(uint32_t bytes) {
  state().keepOnFailure = bytes;
}

void failRewind(bool fail) {
  state().failRewind = fail;
}

void failCreate(bool fail, int error) {
  state().failCreate = fail;
  state().createError = error;
}

void addFileAtKey(int n, const std::string& path, const std::string& bytes) {
  state().appearAtKey.push_back({n, {path, bytes}});
}

void actAtKey(int n, std::function<void()> act) {
  state().actsAtKey.push_back({n, std::move(act)});
}

std::vector<std::string> preparedLocations() {
  return state().prepared;
}

void scriptKeys(const std::vector<int>& codes) {
  state().keys = codes;
  state().nextKey = 0;
}

int keysRead() {
  return static_cast<int>(state().nextKey);
}

std::string consoleAtKey(int n) {
  if (n < 1 || static_cast<std::size_t>(n) > state().screenAtKey.size()) return {};
  return state().screenAtKey[n - 1];
}

void setCalendarTime(const kolvo::CalendarTime& time, bool readable) {
  state().calendar = time;
  state().calendarReadable = readable;
}

void setTicks(uint32_t start, uint32_t step) {
  state().tick = start;
  state().tickStep = step;
}

void setKeyWaitTicks(uint32_t ms) {
  state().keyWait = ms;
}

void setConsoleIsTerminal(bool terminal) {
  state().terminal = terminal;
}

void setConsoleInForeground(bool foreground) {
  state().foreground = foreground;
}

void loseConsole(bool lost) {
  state().consoleLost = lost;
}

std::string console() {
  return state().console;
}

int printCount() {
  return state().prints;
}

std::vector<std::string> consoleAtFlushes() {
  return state().flushedAt;
}

void clearConsole() {
  state().console.clear();
  state().visibleLength = 0;
}

int writeCalls() {
  return state().writeCalls;
}

int openHandles() {
  return static_cast<int>(state().handles.size());
}

void keepWrites() {
  state().keepWrites = true;
}

const std::vector<Write>& keptWrites() {
  return state().keptWrites;
}

int badHandleCalls() {
  return state().badHandles;
}

ArgumentVector::ArgumentVector(const std::vector<std::string>& arguments) {
  storage_.push_back({'k', 'o', 'l', 'v', 'o', '\0'});
  for (const std::string& argument : arguments) {
    storage_.emplace_back(argument.begin(), argument.end());
    storage_.back().push_back('\0');
  }
  for (auto& argument : storage_) pointers_.push_back(argument.data());
  pointers_.push_back(nullptr);
}

int runMain(const std::vector<std::string>& arguments) {
  ArgumentVector vector(arguments);
  return kolvo::kolvoMain(vector.argc(), vector.argv());
}

}  // namespace fake
