// The platform layer for POSIX systems: files through file descriptors, the monotonic clock, a
// buffered standard output and single keys from the controlling terminal. It keeps the file
// rules that the Windows build gets from its sharing modes: an open input is never deleted, nor
// is anything that is not a plain file or a link.
#define _FILE_OFFSET_BITS 64

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "kolvo/platform.h"

namespace kolvo {

namespace {

// errno of the call that failed last on this thread: background jobs run on threads of their own,
// whose failures must not change what the pass reads here.
thread_local int errorNumber = 0;
thread_local uint32_t keptBytes = 0;  // of the latest failed write, where they stayed

bool fail() {
  errorNumber = errno;
  return false;
}

bool failWith(int error) {
  errorNumber = error;
  return false;
}

int descriptor(FileHandle file) {
  return static_cast<int>(file);
}

// ---- Files

// Every input file open right now, by device and inode, so that deleteFile can refuse it as
// Windows does for a file opened without delete sharing.
struct OpenInput {
  int fd;  // -1: slot free
  dev_t device;
  ino_t inode;
};
constexpr int maxOpenInputs = 8;
OpenInput openInputs[maxOpenInputs] = {
    {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0},
};

bool isOpenInput(dev_t device, ino_t inode) {
  for (const OpenInput& input : openInputs) {
    if (input.fd >= 0 && input.device == device && input.inode == inode) return true;
  }
  return false;
}

// openat(2) in directory (AT_FDCWD: the current one), retried when a signal interrupts it
// (opening a FIFO waits for the other end).
int openIn(int directory, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = openat(directory, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int openPath(const char* path, int flags, mode_t mode = 0) {
  return openIn(AT_FDCWD, path, flags, mode);
}

// The directories of the files Kolvo is about to create, each opened once, before the file's
// existence check: the check, the deletion and the creation then go through the descriptor, so
// that a directory of the path swapped for a link meanwhile cannot lead them anywhere else.
constexpr std::size_t locationPathCapacity = 1024;
struct OutputLocation {
  bool used;
  char path[locationPathCapacity];  // the path as the caller names it
  std::size_t nameOffset;           // where its last component starts
  int directory;                    // the directory's descriptor; -1 when it could not be opened
  int openError;                    // ... and why
  mode_t mode;                      // the new file's permissions, before the umask
};
OutputLocation outputLocations[maxOutputLocations];

OutputLocation* locationOf(const char* path) {
  for (OutputLocation& location : outputLocations) {
    if (location.used && std::strcmp(location.path, path) == 0) return &location;
  }
  return nullptr;
}

// The directory descriptor and the name within it that stand for path: its prepared location, or
// the current directory and the whole path. -1, with the error of its opening left for
// lastError(), when the prepared directory could not be opened.
int directoryOf(const char* path, const char** name) {
  if (const OutputLocation* location = locationOf(path)) {
    *name = path + location->nameOffset;
    if (location->directory < 0) errorNumber = location->openError;
    return location->directory;
  }
  *name = path;
  return AT_FDCWD;
}

#ifdef O_PATH
constexpr int directoryOpenFlags = O_PATH | O_DIRECTORY;
#else
constexpr int directoryOpenFlags = O_RDONLY | O_DIRECTORY;
#endif

// The files made to take a path's place once they are whole (createReplacement), each under a
// name of its own in the path's directory until it is committed or discarded. A signal that ends
// the process removes every pending one (removePendingReplacements), so the handler reads only
// the pending flag, the directory and the name.
struct Replacement {
  bool used;
  volatile sig_atomic_t pending;         // the file exists under name
  int directory;                         // what name is relative to: a location's or AT_FDCWD
  char path[locationPathCapacity];       // the path it is to replace, as the caller names it
  char name[locationPathCapacity + 48];  // its own name, relative to directory
};
Replacement replacements[maxOutputLocations];

Replacement* replacementOf(const char* path) {
  for (Replacement& replacement : replacements) {
    if (replacement.used && std::strcmp(replacement.path, path) == 0) return &replacement;
  }
  return nullptr;
}

// Async-signal-safe: unlinkat only.
void removePendingReplacements() {
  for (Replacement& replacement : replacements) {
    if (replacement.pending) unlinkat(replacement.directory, replacement.name, 0);
    replacement.pending = 0;
  }
}

// ---- Console output

// Standard output is held back until the buffer is full, a print ends on a terminal, a key is
// awaited, a pass begins or the process ends, also by a signal: the handler writes out what is
// held, from where the last flush got to, so that nothing is written twice or lost.
constexpr std::size_t consoleBufferSize = 65536;
char consoleBuffer[consoleBufferSize];
volatile std::size_t consoleUsed = 0;     // bytes held in the buffer
volatile std::size_t consoleFlushed = 0;  // ... of which written out already
bool stdoutIsTerminal = false;            // decided once in startPlatform
int consoleFd = 1;  // standard output; standard error while standard output carries the output
bool consoleLost = false;  // some text could not be written since consoleFlush last told
// The standard descriptors that were closed when the process started: /dev/null stands on them
// now, but a "-" that names one of them names no stream, and console text sent there is lost.
bool closedAtStart[3] = {false, false, false};

// Whether the console's descriptor was closed at the start: its text reaches nobody, which
// consoleFlush reports as it reports a failed write.
bool consoleClosed() {
  return closedAtStart[consoleFd];
}

// A failed console write loses its text and is noted for consoleFlush, nothing more: with SIGPIPE
// ignored a closed pipe only fails the write, and the run goes on as it would with its console
// window closed.
void writeStdout(const char* bytes, std::size_t length) {
  if (length > 0 && consoleClosed()) {
    consoleLost = true;
    return;
  }
  while (length > 0) {
    const ssize_t written = write(consoleFd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      consoleLost = true;
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void flushConsole() {
  if (consoleFlushed < consoleUsed && consoleClosed()) consoleLost = true;
  while (consoleFlushed < consoleUsed && !consoleClosed()) {
    const ssize_t written =
        write(consoleFd, consoleBuffer + consoleFlushed, consoleUsed - consoleFlushed);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      consoleLost = true;
      break;
    }
    consoleFlushed = consoleFlushed + static_cast<std::size_t>(written);
  }
  // Used first: a signal in between finds nothing held.
  consoleUsed = 0;
  consoleFlushed = 0;
}

// From a signal handler: what the buffer holds and was not yet written, with write(2) only.
void writeHeldConsole() {
  const std::size_t used = consoleUsed;
  std::size_t flushed = consoleFlushed;
  while (flushed < used) {
    const ssize_t written = write(consoleFd, consoleBuffer + flushed, used - flushed);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    flushed += static_cast<std::size_t>(written);
  }
}

// ---- Keys

constexpr int ttyNotOpened = -2;
constexpr int noTty = -1;
int ttyFd = ttyNotOpened;  // the controlling terminal, opened at the first key read

termios savedMode;  // the terminal's mode as the key read found it, to be left as it was
termios keyMode;    // the mode of a key read: no line input, no echo, signals still on

int pendingKey = -1;               // a byte that ended an escape sequence early, for the next call
int failedReads = 0;               // terminal reads in a row that delivered no byte
constexpr int maxFailedReads = 3;  // then the terminal counts as gone for good

constexpr int escapeKey = 0x1B;
constexpr int sequenceKey = 224;  // a cursor or function key: answers nothing
constexpr int failedKey = 255;    // a failed read: answers nothing either
constexpr int altKeyMs = 50;      // Alt and a key send ESC and its byte at once, within this time
// The rest of an escape sequence arrives within this time, also over a slow link that splits it.
constexpr int sequenceWaitMs = 500;
constexpr int maxSequenceLength = 32;

// Every signal whose default action ends the process and that can be caught: its handler writes
// out the console text held back, and while a key is awaited puts the terminal back into its
// saved mode, so that the shell does not inherit a terminal without echo; then the signal ends
// the process as it would have. The real-time signals end the process too; they are added
// at run time, since their range is the C library's to say.
const int endingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int maxCaughtSignals = 96;
int caughtSignals[maxCaughtSignals];  // the signals above and the real-time ones
int caughtSignalCount = 0;
struct sigaction previousStopAction;
struct sigaction previousContinueAction;
volatile sig_atomic_t keyModeWanted = 0;   // a key read is under way
volatile sig_atomic_t keyModeSet = 0;      // the terminal is in the key mode, set by Kolvo
volatile sig_atomic_t continuedCount = 0;  // SIGCONTs taken during key reads

void listEndingSignals() {
  if (caughtSignalCount > 0) return;
  for (int signal : endingSignals) caughtSignals[caughtSignalCount++] = signal;
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && caughtSignalCount < maxCaughtSignals;
       ++signal) {
    caughtSignals[caughtSignalCount++] = signal;
  }
#endif
}

void setMode(const termios* mode) {
  while (tcsetattr(ttyFd, TCSANOW, mode) != 0 && errno == EINTR) {
  }
}

// Whether this process's group is the terminal's foreground group: only then is the terminal's
// mode Kolvo's to change and its keys Kolvo's to read. A terminal that cannot tell counts as ours.
bool inForeground() {
  const pid_t group = tcgetpgrp(ttyFd);
  return group < 0 || group == getpgrp();
}

bool sameMode(const termios& one, const termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
         one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
         std::memcmp(one.c_cc, other.c_cc, sizeof one.c_cc) == 0;
}

// Puts the terminal into the key mode, made from the mode it has now, in the foreground only.
// The mode found is the one to leave, unless it is still the key mode set before a stop that no
// one else saw. Safe in a signal handler (tcgetpgrp, tcgetattr and tcsetattr only).
bool takeKeyMode() {
  if (!inForeground()) return false;
  termios found;
  if (tcgetattr(ttyFd, &found) != 0) return false;
  if (!keyModeSet || !sameMode(found, keyMode)) savedMode = found;
  keyMode = savedMode;
  keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  keyModeSet = 1;
  if (tcsetattr(ttyFd, TCSANOW, &keyMode) == 0) return true;
  keyModeSet = 0;
  return false;
}

// The mode found goes back, where Kolvo set the key mode and the terminal is still its own: in
// the background the terminal is the shell's, which has put back its own mode.
void giveBackMode() {
  if (keyModeSet && inForeground()) setMode(&savedMode);
  keyModeSet = 0;
}

void restoreModeAndDie(int signal) {
  removePendingReplacements();
  writeHeldConsole();
  giveBackMode();
  struct sigaction defaultAction;
  std::memset(&defaultAction, 0, sizeof(defaultAction));
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
  // The signal is blocked while its handler runs: it ends the process as the handler returns.
  raise(signal);
}

// Ctrl-Z during a key read: stop with the terminal in its saved mode, and take the key mode
// again when continued, since the shell may have changed the mode meanwhile.
void restoreModeAndStop(int) {
  const int savedErrno = errno;
  giveBackMode();
  struct sigaction ours;
  sigaction(SIGTSTP, nullptr, &ours);
  struct sigaction defaultAction = ours;
  defaultAction.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &defaultAction, nullptr);
  sigset_t stopSignal;
  sigemptyset(&stopSignal);
  sigaddset(&stopSignal, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stopSignal, nullptr);
  raise(SIGTSTP);
  sigprocmask(SIG_BLOCK, &stopSignal, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  if (keyModeWanted) takeKeyMode();
  errno = savedErrno;
}

// Continued after any stop (Ctrl-Z, SIGSTOP, a debugger) while a key is awaited: the key mode
// again, in the foreground, since whoever had the terminal meanwhile may have changed its mode.
void retakeKeyMode(int) {
  const int savedErrno = errno;
  continuedCount = continuedCount + 1;
  if (keyModeWanted) takeKeyMode();
  errno = savedErrno;
}

// Catches signal with handler, unless it was ignored when the read began (nohup, a script's
// trap): an ignored signal stays ignored.
void catchSignal(int signal, void (*handler)(int), struct sigaction* previous) {
  sigaction(signal, nullptr, previous);
  if (previous->sa_handler == SIG_IGN) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = handler;
  // No other handler of ours runs inside this one: the first signal restores the mode and ends.
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < caughtSignalCount; ++i) sigaddset(&action.sa_mask, caughtSignals[i]);
  sigaddset(&action.sa_mask, SIGTSTP);
  sigaddset(&action.sa_mask, SIGCONT);
  sigaction(signal, &action, nullptr);
}

// The stop and continue handlers of a key read. The ending signals are caught from the start
// (startPlatform); these go in before the mode changes and come out after it is given back, so
// that no stop finds the key mode without them.
void catchStopSignals() {
  catchSignal(SIGTSTP, restoreModeAndStop, &previousStopAction);
  catchSignal(SIGCONT, retakeKeyMode, &previousContinueAction);
  keyModeWanted = 1;
}

void releaseStopSignals() {
  sigaction(SIGCONT, &previousContinueAction, nullptr);
  sigaction(SIGTSTP, &previousStopAction, nullptr);
}

// Waits until the process is in the terminal's foreground: in the background it stops as a
// background reader of the terminal is stopped, by SIGTTIN to its own process group, until it is
// continued in the foreground (continued in the background, it stops again). False where no stop
// can come (SIGTTIN ignored, blocked or handled, or a group that the system never stops): a read
// would fail there.
bool waitForForeground() {
  while (!inForeground()) {
    struct sigaction action;
    sigset_t blocked;
    if (sigaction(SIGTTIN, nullptr, &action) != 0 || action.sa_handler != SIG_DFL ||
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGTTIN))
      return false;
    const sig_atomic_t before = continuedCount;
    kill(0, SIGTTIN);
    if (continuedCount == before) return false;
  }
  return true;
}

// Switches the terminal to the key mode, in the foreground. TCSANOW, not TCSAFLUSH: keys typed
// ahead stay waiting and answer at once. SIGCONT is held off meanwhile, so that its handler does
// not take the mode halfway.
bool enterKeyMode() {
  sigset_t continueSignal;
  sigset_t previous;
  sigemptyset(&continueSignal);
  sigaddset(&continueSignal, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &continueSignal, &previous);
  const bool taken = takeKeyMode();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return taken;
}

constexpr int timedOut = -1;
constexpr int readFailed = -2;

// One byte from the terminal: waits for it without limit (waitMs < 0) or at most waitMs.
int readTerminalByte(int waitMs) {
  if (waitMs >= 0) {
    pollfd ready = {ttyFd, POLLIN, 0};
    int count;
    do {
      count = poll(&ready, 1, waitMs);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return count == 0 ? timedOut : readFailed;
  }
  unsigned char byte;
  ssize_t got;
  do {
    got = read(ttyFd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got == 1 ? byte : readFailed;
}

// A read that gave no byte answers nothing; a terminal that keeps failing (hung up, taken
// away) is given up with -1, so that a question never waits on it for ever.
int failedRead() {
  return ++failedReads < maxFailedReads ? failedKey : -1;
}

// The rest of ESC [: parameter and intermediate bytes up to the final byte. A sequence cut off
// ends where its bytes stop coming; a byte that cannot belong to it is kept for the next call.
void skipControlSequence() {
  for (int i = 0; i < maxSequenceLength; ++i) {
    const int byte = readTerminalByte(sequenceWaitMs);
    if (byte < 0) return;
    if (byte >= 0x40 && byte <= 0x7E) return;
    if (byte < 0x20 || byte > 0x3F) {
      pendingKey = byte;
      return;
    }
  }
}

// One key code in the key mode. Cursor and function keys send ESC [ ... or ESC O x, and a key
// with Alt sends ESC and its byte; each such sequence comes back as one code 224, so that none of
// its bytes can answer a question. A sequence may come split by a slow link: a '[' or an 'O'
// within 500 ms of the ESC, and each byte of the rest within 500 ms of the one before, belong to
// it. Any other byte belongs to the ESC (Alt) only when it comes at once; later it is a key of its
// own, and the ESC alone comes back as itself, which answers nothing either.
int nextKey() {
  int first = pendingKey;
  pendingKey = -1;
  if (first < 0) first = readTerminalByte(-1);
  if (first == readFailed) return failedRead();
  failedReads = 0;
  if (first != escapeKey) return first;
  bool atOnce = true;
  int second = readTerminalByte(altKeyMs);
  if (second == timedOut) {
    atOnce = false;
    second = readTerminalByte(sequenceWaitMs - altKeyMs);
  }
  if (second < 0) return escapeKey;  // a lone ESC; a failure shows at the next read
  if (second == '[') {
    skipControlSequence();
    return sequenceKey;
  }
  if (second == 'O') {
    readTerminalByte(sequenceWaitMs);
    return sequenceKey;
  }
  if (atOnce) return sequenceKey;  // Alt and a key: ESC and the key's byte at once
  pendingKey = second;
  return escapeKey;
}

void openTerminal() {
  int fd = openPath("/dev/tty", O_RDWR | O_NOCTTY);
  if (fd >= 0 && isatty(fd) != 1) {
    close(fd);
    fd = noTty;
  }
  ttyFd = fd < 0 ? noTty : fd;
}

bool descriptorIsOpen(int fd) {
  return fcntl(fd, F_GETFD) >= 0 || errno != EBADF;
}

// Opens /dev/null on any of the standard descriptors that is closed, so that no file Kolvo
// opens takes its number and receives the console text. Where one cannot be filled, the process
// ends here with status 1, before it has opened anything.
void fillStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (descriptorIsOpen(fd)) continue;
    closedAtStart[fd] = true;
    const int filler = open("/dev/null", O_RDWR);
    if (filler == fd) continue;
    const int error = filler < 0 ? errno : EBADF;
    if (filler >= 0) close(filler);
    if (descriptorIsOpen(2)) {
      char message[128];
      const int length = std::snprintf(message, sizeof message,
                                       "kolvo: standard descriptor %d is closed and /dev/null "
                                       "cannot be opened in its place: Error %d\n",
                                       fd, error);
      if (length > 0) {
        const ssize_t ignored = write(2, message, static_cast<std::size_t>(length));
        (void)ignored;
      }
    }
    _exit(1);
  }
}

}  // namespace

namespace {

// Takes fd, just opened for reading, as an input: a directory is refused, and the file is listed
// among the open inputs. Closes fd on failure.
bool takeInput(int fd, OpenInput* slot, FileHandle* file) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    fail();
    close(fd);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    close(fd);
    return failWith(EISDIR);
  }
  *slot = {fd, info.st_dev, info.st_ino};
  *file = fd;
  return true;
}

OpenInput* freeInputSlot() {
  for (OpenInput& input : openInputs) {
    if (input.fd < 0) return &input;
  }
  return nullptr;
}

// The temporary directory, settled at its first use: $TMPDIR where it is set, else /tmp.
char temporaryPath[locationPathCapacity] = {};

}  // namespace

bool openInputFile(const char* path, FileHandle* file) {
  *file = noFile;
  OpenInput* slot = freeInputSlot();
  if (slot == nullptr) return failWith(EMFILE);
  const int fd = openPath(path, O_RDONLY);
  if (fd < 0) return fail();
  return takeInput(fd, slot, file);
}

bool openStandardInput(FileHandle* file) {
  *file = noFile;
  if (closedAtStart[0]) return failWith(EBADF);
  OpenInput* slot = freeInputSlot();
  if (slot == nullptr) return failWith(EMFILE);
  // A descriptor of its own, above the standard ones, sharing standard input's position.
  const int fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return fail();
  return takeInput(fd, slot, file);
}

bool openStandardOutput(FileHandle* file) {
  *file = noFile;
  if (closedAtStart[1]) return failWith(EBADF);
  const int fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return fail();
  *file = fd;
  return true;
}

bool openStandardError(FileHandle* file) {
  *file = noFile;
  if (closedAtStart[2]) return failWith(EBADF);
  const int fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return fail();
  *file = fd;
  return true;
}

InputKind inputKind(FileHandle file) {
  const int fd = descriptor(file);
  if (isatty(fd) == 1) return InputKind::Terminal;
  struct stat info;
  if (fstat(fd, &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)))
    return InputKind::Stream;
  // Standard input may have been read from before: a rewind to the file's start would read
  // those bytes too, so it is read once and copied like a pipe.
  return lseek(fd, 0, SEEK_CUR) == 0 ? InputKind::Rewindable : InputKind::Stream;
}

const char* temporaryDirectory() {
  if (temporaryPath[0] == '\0') {
    const char* variable = std::getenv("TMPDIR");
    if (variable == nullptr || variable[0] == '\0' ||
        std::strlen(variable) >= sizeof temporaryPath) {
      variable = "/tmp";
    }
    std::strcpy(temporaryPath, variable);
  }
  return temporaryPath;
}

bool createTemporaryFile(FileHandle* file) {
  *file = noFile;
  const char* directory = temporaryDirectory();
#ifdef O_TMPFILE
  // A file without a name from the start; O_EXCL: it can never be given one.
  int fd = openPath(directory, O_RDWR | O_TMPFILE | O_EXCL, 0600);
  if (fd >= 0) {
    *file = fd;
    return true;
  }
  // Only a file system or a kernel without O_TMPFILE goes on to the named way.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail();
#endif
  const int parent = openPath(directory, directoryOpenFlags);
  if (parent < 0) return fail();
  // A new name, created exclusively (never a file or a link that stands there) and removed at
  // once, so that the copy has no name for longer than these two calls.
  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    char name[64];
    std::snprintf(name, sizeof name, ".kolvo-copy-%ld-%u", static_cast<long>(getpid()), attempt++);
    const int fd = openIn(parent, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      fail();
      close(parent);
      return false;
    }
    if (unlinkat(parent, name, 0) != 0) {
      fail();
      close(fd);
      close(parent);
      return false;
    }
    close(parent);
    *file = fd;
    return true;
  }
  close(parent);
  return failWith(EEXIST);
}

void prepareOutputLocation(const char* path, FileHandle model) {
  releaseOutputLocation(path);
  const std::size_t length = std::strlen(path);
  const char* slash = std::strrchr(path, '/');
  const std::size_t nameOffset = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
  // A path that ends in a separator names no file to create in a directory: it stays by path.
  if (length >= locationPathCapacity || nameOffset == length) return;
  OutputLocation* location = nullptr;
  for (OutputLocation& free : outputLocations) {
    if (!free.used) {
      location = &free;
      break;
    }
  }
  if (location == nullptr) return;
  std::memcpy(location->path, path, length + 1);
  location->nameOffset = nameOffset;
  // The directory part: "." for a bare name, "/" for a name right under the root.
  char directory[locationPathCapacity];
  if (slash == nullptr) {
    std::memcpy(directory, ".", 2);
  } else {
    const std::size_t directoryLength = nameOffset > 1 ? nameOffset - 1 : 1;
    std::memcpy(directory, path, directoryLength);
    directory[directoryLength] = '\0';
  }
  location->directory = openPath(directory, directoryOpenFlags);
  location->openError = location->directory < 0 ? errno : 0;
  location->mode = 0666;
  struct stat info;
  if (model != noFile && fstat(descriptor(model), &info) == 0) location->mode = info.st_mode & 0666;
  location->used = true;
}

void releaseOutputLocation(const char* path) {
  // A replacement still pending goes with its directory's descriptor.
  discardReplacement(path);
  OutputLocation* location = locationOf(path);
  if (location == nullptr) return;
  if (location->directory >= 0) close(location->directory);
  location->used = false;
}

bool createOutputFile(const char* path, FileHandle* file) {
  // O_EXCL: never an existing file, nor the target of a link (O_EXCL follows none) or a FIFO.
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  *file = noFile;
  const char* name = nullptr;
  const int directory = directoryOf(path, &name);
  if (directory == -1) return false;
  const OutputLocation* location = locationOf(path);
  const int fd = openIn(directory, name, flags, location != nullptr ? location->mode : 0666);
  if (fd < 0) return fail();
  *file = fd;
  return true;
}

namespace {

// The signals whose handler removes the replacements, held off while a replacement's name and its
// pending flag change together.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int i = 0; i < caughtSignalCount; ++i) sigaddset(&held, caughtSignals[i]);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// The longest part of the path's name that a replacement's name keeps: with the dot before it
// and the suffix after it the name stays within the usual limit of 255 bytes.
constexpr std::size_t replacementNameKept = 200;

// Writes the replacement's name for attempt into replacement.name: name's directory part, a dot,
// its last component (at most replacementNameKept bytes of it), ".kolvo-", the process number and
// the attempt.
void nameReplacement(Replacement& replacement, const char* name, unsigned attempt) {
  const char* slash = std::strrchr(name, '/');
  const std::size_t directoryLength =
      slash == nullptr ? 0 : static_cast<std::size_t>(slash - name) + 1;
  std::size_t baseLength = std::strlen(name + directoryLength);
  if (baseLength > replacementNameKept) baseLength = replacementNameKept;
  std::snprintf(replacement.name, sizeof replacement.name, "%.*s.%.*s.kolvo-%ld-%u",
                static_cast<int>(directoryLength), name, static_cast<int>(baseLength),
                name + directoryLength, static_cast<long>(getpid()), attempt);
}

// Opens the directory the replacement is in for fsync (an O_PATH descriptor takes none).
int openReplacementDirectory(const Replacement& replacement) {
  if (replacement.directory != AT_FDCWD)
    return openIn(replacement.directory, ".", O_RDONLY | O_DIRECTORY);
  const char* slash = std::strrchr(replacement.name, '/');
  if (slash == nullptr) return openPath(".", O_RDONLY | O_DIRECTORY);
  char directory[sizeof replacement.name];
  const std::size_t length =
      slash == replacement.name ? 1 : static_cast<std::size_t>(slash - replacement.name);
  std::memcpy(directory, replacement.name, length);
  directory[length] = '\0';
  return openPath(directory, O_RDONLY | O_DIRECTORY);
}

// Puts the replacement at target only where nothing stands there (RENAME_NOREPLACE where the
// system has it, else a hard link and the removal of the replacement's own name).
int renameWithoutReplacing(const Replacement& replacement, const char* target) {
#ifdef RENAME_NOREPLACE
  if (renameat2(replacement.directory, replacement.name, replacement.directory, target,
                RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  if (linkat(replacement.directory, replacement.name, replacement.directory, target, 0) != 0)
    return -1;
  unlinkat(replacement.directory, replacement.name, 0);
  return 0;
}

}  // namespace

bool createReplacement(const char* path, FileHandle* file) {
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  *file = noFile;
  if (replacementOf(path) != nullptr || std::strlen(path) >= locationPathCapacity)
    return failWith(EEXIST);
  Replacement* replacement = nullptr;
  for (Replacement& free : replacements) {
    if (!free.used) {
      replacement = &free;
      break;
    }
  }
  if (replacement == nullptr) return failWith(EMFILE);
  const char* name = nullptr;
  const int directory = directoryOf(path, &name);
  if (directory == -1) return false;
  const OutputLocation* location = locationOf(path);
  const mode_t mode = location != nullptr ? location->mode : 0666;
  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    // The file and its pending flag come into being together for the signal handler.
    const EndingSignalsHeld held;
    replacement->directory = directory;
    nameReplacement(*replacement, name, attempt++);
    const int fd = openIn(directory, replacement->name, flags, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail();
    }
    std::memcpy(replacement->path, path, std::strlen(path) + 1);
    replacement->used = true;
    replacement->pending = 1;
    *file = fd;
    return true;
  }
  return failWith(EEXIST);
}

bool syncFile(FileHandle file) {
  while (fsync(descriptor(file)) != 0) {
    if (errno != EINTR) return fail();
  }
  return true;
}

bool commitReplacement(const char* path, bool replacing) {
  Replacement* replacement = replacementOf(path);
  if (replacement == nullptr) return failWith(ENOENT);
  const char* target = nullptr;
  directoryOf(path, &target);
  int moved = 0;
  int error = 0;
  {
    const EndingSignalsHeld held;
    moved = replacing ? renameat(replacement->directory, replacement->name, replacement->directory,
                                 target)
                      : renameWithoutReplacing(*replacement, target);
    error = errno;
    if (moved != 0) unlinkat(replacement->directory, replacement->name, 0);
    replacement->pending = 0;
    replacement->used = false;
  }
  if (moved != 0) return failWith(error);
  // The new name is written through as the data was; a file system that cannot sync a
  // directory has nothing more to do.
  const int directory = openReplacementDirectory(*replacement);
  if (directory >= 0) {
    while (fsync(directory) != 0 && errno == EINTR) {
    }
    close(directory);
  }
  return true;
}

void discardReplacement(const char* path) {
  Replacement* replacement = replacementOf(path);
  if (replacement == nullptr) return;
  const EndingSignalsHeld held;
  if (replacement->pending) unlinkat(replacement->directory, replacement->name, 0);
  replacement->pending = 0;
  replacement->used = false;
}

bool readFile(FileHandle file, unsigned char* buffer, uint32_t capacity, uint32_t* delivered) {
  ssize_t got;
  do {
    got = read(descriptor(file), buffer, capacity);
  } while (got < 0 && errno == EINTR);
  *delivered = got < 0 ? 0 : static_cast<uint32_t>(got);
  return got >= 0 || fail();
}

bool writeFile(FileHandle file, const void* bytes, uint32_t length) {
  const int fd = descriptor(file);
  const char* next = static_cast<const char*>(bytes);
  uint32_t left = length;
  while (left > 0) {
    const ssize_t written = write(fd, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<uint32_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // A descriptor left non-blocking by whoever handed it over (a pipe that is full for now)
    // is waited on; a reader that has gone shows in the next write.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      errno = EAGAIN;
    }
    const int error = written < 0 ? errno : EIO;
    // What went out before the failure stays: the start of the piece, a true prefix of it.
    keptBytes = length - left;
    return failWith(error);
  }
  return true;
}

uint32_t keptByFailedWrite() {
  return keptBytes;
}

bool openFileAgain(FileHandle file, FileHandle* again) {
  *again = noFile;
  struct stat info;
  if (fstat(descriptor(file), &info) != 0) return fail();
  if (!S_ISREG(info.st_mode)) return failWith(EINVAL);
  // The descriptor's own entry opens the very file the descriptor has open, whatever happened to
  // its path since; where the system has no such entry there is no second handle.
  char path[48];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor(file));
  const int fd = openPath(path, O_RDONLY);
  if (fd < 0) return fail();
  struct stat reopened;
  if (fstat(fd, &reopened) != 0 || reopened.st_dev != info.st_dev ||
      reopened.st_ino != info.st_ino) {
    close(fd);
    return failWith(EINVAL);
  }
  *again = fd;
  return true;
}

int processorCount() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

namespace {

// One thread per slot, started with the slot's first job. The caller hands it one job at a time
// and waits for it before it hands over the next; the mutex orders the job's reads and writes
// between the two threads.
struct Worker {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  bool started = false;
  bool threadless = false;  // no thread could be started: jobs run on the caller's thread
  bool pending = false;     // a job is handed over and has not yet run
  uint32_t progress = 0;    // the jobs' progress reports
  BackgroundJob job = nullptr;
  void* argument = nullptr;
};
Worker workers[backgroundSlots];

void* runJobs(void* slot) {
  Worker& w = *static_cast<Worker*>(slot);
  pthread_mutex_lock(&w.lock);
  for (;;) {
    while (!w.pending) pthread_cond_wait(&w.changed, &w.lock);
    pthread_mutex_unlock(&w.lock);
    w.job(w.argument);
    pthread_mutex_lock(&w.lock);
    w.pending = false;
    pthread_cond_broadcast(&w.changed);
  }
  return nullptr;
}

void startWorker(Worker& w) {
  w.started = true;
  // The thread takes no signal: the handlers, and a signal's default action, stay the main
  // thread's. It needs little stack.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  pthread_attr_t attributes;
  pthread_t thread;
  w.threadless = pthread_attr_init(&attributes) != 0;
  if (!w.threadless) {
    pthread_attr_setstacksize(&attributes, 1 << 16);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    w.threadless = pthread_create(&thread, &attributes, runJobs, &w) != 0;
    pthread_attr_destroy(&attributes);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void startBackgroundJob(int slot, BackgroundJob job, void* argument) {
  Worker& w = workers[slot];
  if (!w.started) startWorker(w);
  if (w.threadless) {
    job(argument);
    return;
  }
  pthread_mutex_lock(&w.lock);
  w.job = job;
  w.argument = argument;
  w.pending = true;
  pthread_cond_broadcast(&w.changed);
  pthread_mutex_unlock(&w.lock);
}

void finishBackgroundJob(int slot) {
  Worker& w = workers[slot];
  if (!w.started || w.threadless) return;
  pthread_mutex_lock(&w.lock);
  while (w.pending) pthread_cond_wait(&w.changed, &w.lock);
  pthread_mutex_unlock(&w.lock);
}

void reportBackgroundProgress(int slot) {
  Worker& w = workers[slot];
  pthread_mutex_lock(&w.lock);
  ++w.progress;
  pthread_cond_broadcast(&w.changed);
  pthread_mutex_unlock(&w.lock);
}

uint32_t backgroundProgress(int slot) {
  Worker& w = workers[slot];
  pthread_mutex_lock(&w.lock);
  const uint32_t progress = w.progress;
  pthread_mutex_unlock(&w.lock);
  return progress;
}

void awaitBackgroundProgress(int slot, uint32_t seen) {
  Worker& w = workers[slot];
  if (!w.started || w.threadless) return;
  pthread_mutex_lock(&w.lock);
  while (w.pending && w.progress == seen) pthread_cond_wait(&w.changed, &w.lock);
  pthread_mutex_unlock(&w.lock);
}

bool seekFile(FileHandle file, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return failWith(EINVAL);
  return lseek(descriptor(file), static_cast<off_t>(offset), SEEK_SET) >= 0 || fail();
}

bool fileSize(FileHandle file, uint64_t* size) {
  struct stat info;
  if (fstat(descriptor(file), &info) != 0) return fail();
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

void closeFile(FileHandle file) {
  const int fd = descriptor(file);
  for (OpenInput& input : openInputs) {
    if (input.fd == fd) input.fd = -1;
  }
  // Not retried on EINTR: the descriptor is released whatever close reports.
  close(fd);
}

PathKind pathKind(const char* path) {
  const char* name = nullptr;
  const int directory = directoryOf(path, &name);
  if (directory == -1) return PathKind::Missing;  // its directory could not be had
  struct stat info;
  if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return PathKind::Missing;
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  if (S_ISLNK(info.st_mode) && fstatat(directory, name, &info, 0) == 0 && S_ISDIR(info.st_mode)) {
    return PathKind::Directory;
  }
  return PathKind::Other;
}

bool sameFile(const char* path, const char* otherPath) {
  // stat follows links: a symbolic or hard link to the file is the file.
  struct stat info;
  struct stat other;
  if (stat(path, &info) != 0 || stat(otherPath, &other) != 0) return false;
  return info.st_dev == other.st_dev && info.st_ino == other.st_ino;
}

bool identifyFile(const char* path, FileIdentity* identity) {
  struct stat info;
  if (stat(path, &info) != 0) return fail();
  *identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

bool identifyStandardStream(int stream, FileIdentity* identity) {
  struct stat info;
  if (stream < 0 || stream > 2 || closedAtStart[stream]) return failWith(EBADF);
  if (fstat(stream, &info) != 0) return fail();
  if (!S_ISREG(info.st_mode)) return failWith(EINVAL);
  *identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

bool checkCreatable(const char* path) {
  const char* name = nullptr;
  const int directory = directoryOf(path, &name);
  if (directory == -1) return false;  // the directory could not be opened: its error
  // Without a prepared location the path is taken as it is; only a bare name is known to stand
  // right in the current directory.
  if (directory == AT_FDCWD && std::strchr(name, '/') != nullptr) return true;
  // Write and search permission; a read-only file system fails the write check (EROFS).
  return faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) == 0 || fail();
}

namespace {

// Whether the directory (AT_FDCWD: the current one) lies in a table of open descriptors: on the
// file system of /proc/self/fd or of /dev/fd, whose entries lead to whatever a process holds open.
bool isDescriptorTable(int directory) {
  struct stat here;
  if (fstatat(directory, ".", &here, 0) != 0) return false;
  struct stat table;
  return (stat("/proc/self/fd", &table) == 0 && table.st_dev == here.st_dev) ||
         (stat("/dev/fd", &table) == 0 && table.st_dev == here.st_dev);
}

// Whether the link name in directory leads, hop by hop, through a table of open descriptors
// (/dev/stdout to /proc/self/fd/1, /dev/fd/1, a link of one's own to either): its target is then
// whatever the process holds open there, a standard stream redirected to a file among them.
bool leadsThroughDescriptors(int directory, const char* name) {
  constexpr int maxHops = 40;  // as the system's own limit on links followed
  char entry[locationPathCapacity];
  const std::size_t nameLength = std::strlen(name);
  if (nameLength >= sizeof entry) return false;
  std::memcpy(entry, name, nameLength + 1);
  int current = directory;
  int opened = -1;  // the directory of the latest hop, where this function opened it
  bool through = false;
  for (int hop = 0; hop < maxHops; ++hop) {
    // The entry's own directory: the one it was named in, or the directory part of its path.
    char* slash = std::strrchr(entry, '/');
    if (slash != nullptr) {
      if (slash[1] == '\0') break;  // a directory: refused as such
      const std::size_t lastLength = std::strlen(slash + 1);
      char last[locationPathCapacity];
      std::memcpy(last, slash + 1, lastLength + 1);
      if (slash == entry)
        slash[1] = '\0';  // right under the root
      else
        *slash = '\0';
      const int next = openIn(current, entry, directoryOpenFlags);
      if (opened >= 0) close(opened);
      opened = next;
      if (next < 0) break;  // leads nowhere
      current = next;
      std::memcpy(entry, last, lastLength + 1);
    }
    through = isDescriptorTable(current);
    struct stat info;
    if (through || fstatat(current, entry, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode))
      break;
    char target[locationPathCapacity];
    const ssize_t length = readlinkat(current, entry, target, sizeof target - 1);
    if (length <= 0) break;
    std::memcpy(entry, target, static_cast<std::size_t>(length));
    entry[length] = '\0';
  }
  if (opened >= 0) close(opened);
  return through;
}

// Whether the file with this information is the one open on a standard descriptor (redirected
// to it): replacing it would take the stream's file away.
bool isStandardStreamFile(const struct stat& info) {
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat stream;
    if (!closedAtStart[fd] && fstat(fd, &stream) == 0 && stream.st_dev == info.st_dev &&
        stream.st_ino == info.st_ino)
      return true;
  }
  return false;
}

// The refusals of deleteFile for the entry name in directory, whose own (unfollowed) information
// is info. False with the error number when the entry must stay.
bool mayDelete(int directory, const char* name, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return failWith(EISDIR);
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return failWith(EPERM);
  // A link into a table of open descriptors stays whatever the descriptor holds now, as
  // /dev/stdout on a pipe or a terminal does.
  if (S_ISLNK(info.st_mode) && leadsThroughDescriptors(directory, name)) return failWith(EPERM);
  // A link is removed, never its target, but only a link to a regular file or to nothing: one to
  // a device, a FIFO, a socket or a directory (/dev/stdout, say) stays as the special file would.
  struct stat target;
  const bool leadsToFile = S_ISLNK(info.st_mode) && fstatat(directory, name, &target, 0) == 0;
  if (leadsToFile) {
    if (S_ISDIR(target.st_mode)) return failWith(EISDIR);
    if (!S_ISREG(target.st_mode)) return failWith(EPERM);
  }
  if (isOpenInput(info.st_dev, info.st_ino)) return failWith(EBUSY);
  // The file a standard stream is redirected to, by its name or through a link: busy, as the
  // input is.
  if ((S_ISREG(info.st_mode) && isStandardStreamFile(info)) ||
      (leadsToFile && isStandardStreamFile(target)))
    return failWith(EBUSY);
  // A read-only file is refused, as Windows refuses one: a file that this process may not
  // write, or that no one may (no write bit at all, which holds for root as well). The
  // directory's permissions alone would let it go.
  if (S_ISREG(info.st_mode)) {
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return failWith(EACCES);
    if (faccessat(directory, name, W_OK, AT_EACCESS) != 0) return fail();
  }
  // Removing the name needs write and search permission on its directory, and in a sticky one
  // (/tmp) the entry or the directory must be the caller's. Known where the name stands right in
  // the directory (a prepared location, or a bare name); by a longer path the removal tells.
  if (directory == AT_FDCWD && std::strchr(name, '/') != nullptr) return true;
  if (faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) return fail();
  struct stat parent;
  if (fstatat(directory, ".", &parent, 0) != 0) return fail();
  const uid_t user = geteuid();
  if ((parent.st_mode & S_ISVTX) != 0 && user != 0 && info.st_uid != user && parent.st_uid != user)
    return failWith(EPERM);
  return true;
}

// The entry at path as deleteFile judges it: a link as a link, never its target.
bool lookUpForDeletion(const char* path, int* directory, const char** name, struct stat* info) {
  *directory = directoryOf(path, name);
  if (*directory == -1) return false;
  if (fstatat(*directory, *name, info, AT_SYMLINK_NOFOLLOW) != 0) return fail();
  return true;
}

}  // namespace

bool checkDeletable(const char* path) {
  int directory = AT_FDCWD;
  const char* name = nullptr;
  struct stat info;
  return lookUpForDeletion(path, &directory, &name, &info) && mayDelete(directory, name, info);
}

bool deleteFile(const char* path) {
  int directory = AT_FDCWD;
  const char* name = nullptr;
  struct stat info;
  if (!lookUpForDeletion(path, &directory, &name, &info) || !mayDelete(directory, name, info))
    return false;
  return unlinkat(directory, name, 0) == 0 || fail();
}

int lastError() {
  return errorNumber;
}

char pathSeparator() {
  return '/';
}

std::size_t baseNameOffset(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

// "/" begins an absolute path here, so only "-" starts an option.
bool startsOption(char firstByte) {
  return firstByte == '-';
}

uint32_t tickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void consoleWrite(const char* bytes, std::size_t length) {
  if (length == 0) return;
  if (length > consoleBufferSize - consoleUsed) {
    flushConsole();
    if (length >= consoleBufferSize) {
      writeStdout(bytes, length);
      return;
    }
  }
  std::memcpy(consoleBuffer + consoleUsed, bytes, length);
  consoleUsed = consoleUsed + length;
}

void consoleEndPrint() {
  if (stdoutIsTerminal) flushConsole();
}

bool consoleFlush() {
  flushConsole();
  const bool written = !consoleLost;
  consoleLost = false;
  return written;
}

bool consoleIsTerminal() {
  return stdoutIsTerminal;
}

void consoleToStandardError() {
  consoleFd = 2;
  // Text on the terminal that also shows the output would break into it: no progress there.
  stdoutIsTerminal = isatty(2) == 1 && isatty(1) != 1;
}

bool consoleInForeground() {
  const pid_t group = tcgetpgrp(consoleFd);
  return group < 0 || group == getpgrp();
}

int readKeyCode() {
  if (ttyFd == ttyNotOpened) openTerminal();
  if (ttyFd < 0) return -1;
  // The question must stand on the screen before the wait, also when it goes through a pipe.
  flushConsole();
  catchStopSignals();
  int code;
  if (waitForForeground() && enterKeyMode()) {
    code = nextKey();
  } else {
    code = failedRead();
  }
  // No handler takes the key mode again once it is given back.
  keyModeWanted = 0;
  giveBackMode();
  releaseStopSignals();
  if (code < 0) {
    close(ttyFd);
    ttyFd = noTty;
  }
  return code;
}

void startPlatform() {
  fillStandardDescriptors();
  // A file-size limit then fails the write (EFBIG) instead of killing the process.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  stdoutIsTerminal = isatty(1) == 1;
  // From now on a signal that ends the process first writes out the console text held back.
  listEndingSignals();
  struct sigaction previous;
  for (int i = 0; i < caughtSignalCount; ++i)
    catchSignal(caughtSignals[i], restoreModeAndDie, &previous);
}

void finishPlatform() {
  flushConsole();
}

}  // namespace kolvo
