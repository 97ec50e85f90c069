// The operating-system boundary. Everything Kolvo needs from the system goes through these calls;
// src/platform/posix.cpp and src/platform/win32.cpp implement them, and the unit tests link an
// in-memory implementation instead. Nothing above this layer includes a system header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kolvo {

// An open file. noFile stands for "no file": the measuring pass hands it to the sink.
using FileHandle = std::intptr_t;
constexpr FileHandle noFile = -1;

enum class PathKind {
  Missing,    // nothing exists at the path (a dangling symbolic link exists)
  Directory,  // a directory, or a link to one
  Other,      // anything else that exists
};

// Every failing call below leaves its error number for lastError().

// Opens an existing file for reading. Others may go on reading and writing it but may not delete
// or rename it while it is open. On failure *file is noFile.
bool openInputFile(const char* path, FileHandle* file);

// Standard input and standard output as handles of their own (the lone "-" of the command line):
// closing them leaves the process's standard descriptors as they are. A stream that was closed
// when the process started fails (POSIX: Error 9, EBADF; Windows: Error 6), though the POSIX
// layer has put /dev/null on its descriptor meanwhile. On failure *file is noFile.
bool openStandardInput(FileHandle* file);
bool openStandardOutput(FileHandle* file);
// Standard error the same way, for what goes there beside the console text (a report of "-").
bool openStandardError(FileHandle* file);

// What an open input is to the run. Only a Rewindable input is moved back to its start for the
// writing pass; a Stream (a pipe, a FIFO, a device, standard input not at its first byte; on
// Windows anything but a disk file) is read once and copied meanwhile; a Terminal is refused,
// since the questions read it too.
enum class InputKind { Rewindable, Stream, Terminal };
InputKind inputKind(FileHandle file);

// A private temporary file for reading and writing, which nobody else can open and which is gone
// when it is closed or the process ends: POSIX creates it in $TMPDIR (else /tmp) unlinked, mode
// 0600; Windows in the user's temporary directory, deleted on close. On failure *file is noFile
// and nothing is left behind. temporaryDirectory() names the directory, for messages.
bool createTemporaryFile(FileHandle* file);
const char* temporaryDirectory();

// Creates a new file for writing. The path was just found free or its file deleted, so nothing may
// stand there: whatever did appear meanwhile (a file, a link, a FIFO) makes the call fail and is
// left as it is; an existing file is never opened or truncated. Others may only read the new file
// while it is open. On failure *file is noFile.
bool createOutputFile(const char* path, FileHandle* file);

// Settles, once, where a file to be created at path will go, before its existence check: from now
// on pathKind, deleteFile and createOutputFile given this same path act in the directory that held
// it at this call, whatever that directory's name points to later (POSIX keeps the directory's
// descriptor; Windows has nothing to do). The new file takes the read and write permissions of
// model (the open input; noFile: none), less the umask, where the system has permissions. No
// failure of its own: where the directory cannot be had, those calls fail as they would by path.
// Up to maxOutputLocations paths at a time; releaseOutputLocation forgets one.
constexpr int maxOutputLocations = 4;
void prepareOutputLocation(const char* path, FileHandle model);
void releaseOutputLocation(const char* path);

// A new file that is to take path's place once it is whole (--atomic, and the report): created
// for writing under a name of its own beside path, in path's settled directory, as
// createOutputFile creates (exclusively, with its permissions, others may only read it). The name
// is path's last component with a dot before it and ".kolvo-", the process number and a count
// after it (".feed.dat.kolvo-4711-0"), another count where something stands there already; a
// long name is shortened to fit. Until commitReplacement or discardReplacement takes it, a signal
// or a Ctrl-C that ends the process removes it first. One per path, up to maxOutputLocations at a
// time. On failure *file is noFile and nothing is left behind.
bool createReplacement(const char* path, FileHandle* file);

// Writes an open file's data through to the disk (POSIX: fsync; Windows: FlushFileBuffers).
bool syncFile(FileHandle file);

// Puts the replacement of path, closed by now, in path's place in one step, and writes the
// change through to the disk. replacing: path held a file that may go, and whatever stands there
// then (the old file, or a link, which is replaced and never followed) is gone at the same moment
// (POSIX: renameat in the settled directory; Windows: MoveFileExA with MOVEFILE_REPLACE_EXISTING
// and MOVEFILE_WRITE_THROUGH). Not replacing: path was free, and anything that appeared there
// meanwhile stays as it is and makes the call fail (POSIX: renameat2 with RENAME_NOREPLACE, or a
// hard link; Windows: MoveFileExA with MOVEFILE_WRITE_THROUGH alone). POSIX then syncs the
// directory. On failure the replacement is removed and path is left as it was.
bool commitReplacement(const char* path, bool replacing);

// Removes the replacement of path, closed by now, where there is one; path is left as it is.
void discardReplacement(const char* path);

// Reads up to capacity bytes at the current position. True with *delivered = 0 is the end of the
// file; a short read is not. False is a failed read.
bool readFile(FileHandle file, unsigned char* buffer, uint32_t capacity, uint32_t* delivered);

// Writes all length bytes at the current position, or fails. A failed write may have written its
// first bytes (a disk that filled up, a file-size limit, a pipe whose reader went away); they stay
// where they went, and keptByFailedWrite() tells how many, on the thread that wrote (0 after a
// failure that wrote none).
bool writeFile(FileHandle file, const void* bytes, uint32_t length);
uint32_t keptByFailedWrite();

// Moves the read and write position to offset bytes from the start of the file.
bool seekFile(FileHandle file, uint64_t offset);

// The size of an open file in bytes.
bool fileSize(FileHandle file, uint64_t* size);

// Closes the file. A handle is closed exactly once.
void closeFile(FileHandle file);

// Whether anything exists at the path, and whether it is a directory.
PathKind pathKind(const char* path);

// Whether both paths name one existing file, also through a link or under another spelling.
// False when either names nothing.
bool sameFile(const char* path, const char* otherPath);

// Which file a path or a standard stream leads to: its device (Windows: its volume) and its
// number there (the inode; the file index), the two things sameFile compares.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t number = 0;
};
inline bool operator==(const FileIdentity& one, const FileIdentity& other) {
  return one.device == other.device && one.number == other.number;
}

// The file at path, through links. False when it names nothing.
bool identifyFile(const char* path, FileIdentity* identity);

// The file open on standard input (0), standard output (1) or standard error (2), where that is
// a regular file (Windows: a disk file) rather than a pipe, a terminal or a device. False for
// anything else, and for a stream that was closed when the process started.
bool identifyStandardStream(int stream, FileIdentity* identity);

// Whether createOutputFile(path) would find a directory to create its file in, as far as the
// directory tells now: it exists, it is a directory and it may be written (POSIX: write and
// search permission and a file system that takes writes; Windows: it exists and is a directory).
// False with the error number the creation would fail with. Asks nothing of the name itself.
bool checkCreatable(const char* path);

// Deletes the file at the path. Fails on a directory, on a file that this process holds open
// as its input (the input is opened without delete sharing) and on a read-only file (POSIX: one
// with no write permission at all, or one this process may not write); a failure leaves the file
// as it was. The POSIX layer also refuses anything that is neither a regular file nor a symbolic
// link, and a link to anything but a regular file (a device, a FIFO, a socket, a directory); a
// link is removed, never its target. When the call returns true the path is free for
// createOutputFile, even where another program still holds the old file open with delete
// sharing (Windows renames it within its directory before it deletes it).
bool deleteFile(const char* path);

// Whether deleteFile(path) would succeed now, with the error number it would fail with; deletes
// nothing. The run asks it of every file it is to replace before it deletes any.
bool checkDeletable(const char* path);

// A second handle on the same open file, for reading only, with a position of its own: a part of
// the input can be read on another thread while the first handle reads on. Only for a regular
// file; false where the system cannot open it again as the very same file.
bool openFileAgain(FileHandle file, FileHandle* again);

// How many processors this process may run on; at least 1.
int processorCount();

// Background jobs: work that the core hands to threads of the platform's, one thread per slot,
// started at the slot's first job and kept for the life of the process. Slot 0 writes output
// blocks; the others measure parts of the input.
constexpr int backgroundSlots = 16;
using BackgroundJob = void (*)(void* argument);

// Runs job(argument) on the slot's thread and returns at once. One job per slot at a time:
// finishBackgroundJob(slot) must have returned for the one before. Where no thread can be had,
// the job runs here and now. The job may call only the file calls above, on handles that no other
// thread uses meanwhile, and reportBackgroundProgress for its own slot.
void startBackgroundJob(int slot, BackgroundJob job, void* argument);

// Waits until the slot's latest job has run; at once when none was started. Everything the job
// wrote is visible to the caller afterwards.
void finishBackgroundJob(int slot);

// For a caller that waits for part of a job's work rather than all of it: the job reports, on its
// own thread, each time it has done something the caller may wait for; backgroundProgress counts
// the slot's reports (wrapping around), and awaitBackgroundProgress waits until that count is no
// longer seen or the slot's latest job has run, at once when either holds already (and when no
// job is started). What the job wrote before a report is visible to the caller after a wait that
// the report ended. Where jobs run when they are waited for, the job runs here.
// finishBackgroundJob(slot) is still called before the slot's next job.
void reportBackgroundProgress(int slot);
uint32_t backgroundProgress(int slot);
void awaitBackgroundProgress(int slot, uint32_t seen);

// The error number of the call that failed last on the calling thread.
int lastError();

// The byte that separates directories from names in a path ('\\' on Windows, '/' on POSIX).
char pathSeparator();

// Where the last component of path begins: after its last separator, on Windows after its last
// '\\' or '/' or the colon of a drive ("C:name"), else 0. The length of the path when it ends in
// a separator (or is a bare drive, "C:"), so that a name appended there needs no separator.
std::size_t baseNameOffset(const char* path);

// Whether an argument whose first byte is this one is an option rather than a file name. '-'
// starts an option everywhere; '/' does too on Windows, where it begins no path, but on POSIX it
// begins every absolute path and is a file name like any other.
bool startsOption(char firstByte);

// A 32-bit millisecond tick counter that wraps.
uint32_t tickCount();

// Appends bytes to standard output. consoleEndPrint() marks the end of one print: on a console
// the text is then visible; redirected output may stay buffered until finishPlatform().
void consoleWrite(const char* bytes, std::size_t length);
void consoleEndPrint();

// From now on the console text goes to standard error, standard output carrying the output file.
// consoleIsTerminal() then tells whether standard error is a terminal that standard output is not.
// Text written before and not yet out goes there too.
void consoleToStandardError();

// Writes out whatever standard output holds back, also when it is redirected: at the start of
// each pass, so that the text so far is in a file even if the process is then ended. (A key wait
// writes it out by itself, and on POSIX so does a signal that ends the process.) False when some
// console text since the call before could not be written, now or earlier (a full device, a pipe
// whose reader went away): that text is lost, and the loss is told once.
bool consoleFlush();

// Whether standard output is a terminal (a console window) rather than a file or a pipe, so that
// text written there can be overwritten in place. Decided once, in startPlatform.
bool consoleIsTerminal();

// Whether that terminal would show text from this process in place: false while the process is
// in the background of its terminal (POSIX job control), where a redraw would land among the
// foreground job's text. Always true on Windows and off a terminal.
bool consoleInForeground();

// Waits for one key code from the console (not from standard input), without echo and without
// Enter. Codes are 0 to 255; a key without a character arrives as two codes, the first 0 or 224.
// Returns -1 at once when there is no console to read keys from.
int readKeyCode();

// Called once before and once after everything else in the process.
void startPlatform();
void finishPlatform();

}  // namespace kolvo
