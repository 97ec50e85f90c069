// An in-memory platform for the unit tests: files and directories in a map, reads that deliver
// fewer bytes than asked, injected read and write failures, a disk capacity, scripted keys and a
// settable clock. It implements every call of kolvo/platform.h; these functions steer it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fake {

// Error numbers the fake reports; tests compare the printed "Error %d" with them.
constexpr int errorNotFound = 2;
constexpr int errorAccessDenied = 5;
constexpr int errorSharing = 32;
constexpr int errorDiskFull = 112;
constexpr int errorSeek = 131;
constexpr int errorRead = 30;
constexpr int errorFileExists = 80;
constexpr int errorPathNotFound = 3;
constexpr int errorInvalidHandle = 6;

// Forgets every file, failure, key and console text, and resets the kolvo process-wide records
// (settings, runState, widthTable, inputReader, fieldBuffer) to their start values.
// The writing pass then writes every piece by itself (kolvo::writeInBlocks is false).
void reset();

// Files and directories. Paths are compared byte for byte, except that a directory may also be
// named with trailing separators ("out\\" is "out"); a file may not. Directories need no parent.
// Opening or deleting a directory fails with errorAccessDenied, a missing path with errorNotFound;
// deleting a file that any handle holds open fails with errorSharing.
void addFile(const std::string& path, const std::string& bytes);
void addDirectory(const std::string& path);
// Something that is neither a file nor a directory, such as a device or a link to one: it exists,
// but deleting it fails with errorAccessDenied.
void addSpecialFile(const std::string& path);
bool exists(const std::string& path);
std::string contents(const std::string& path);  // empty when missing
void removeFile(const std::string& path);       // as another program would
std::vector<std::string> paths();               // every file and directory, sorted

// Standard input: a stream of these bytes (read once, no rewind, no size), or a terminal.
// Without this call it is an empty stream, as /dev/null is.
void setStandardInput(const std::string& bytes, bool terminal = false);

// A standard stream (0 input, 1 output, 2 error) closed when the program started: opening it as
// "-" fails with errorInvalidHandle, and it identifies no file.
void closeStandardStream(int stream);
// A standard stream redirected to the file at path, as far as identifyStandardStream tells; what
// the run reads and writes through "-" stays the stream of setStandardInput and standardOutput.
void redirectStandardStream(int stream, const std::string& path);

// A file at path that is a stream, as a FIFO is: read once, never rewound, of no known size.
void addStream(const std::string& path, const std::string& bytes);

// What the run wrote to standard output, and whether the console went to standard error.
// Standard output takes no room on the disk and is not among paths().
std::string standardOutput();
// What was written to standard error through its own handle (openStandardError), apart from the
// console text, which console() holds wherever it went.
std::string standardError();
bool consoleOnStandardError();

// Creating a temporary file fails with error. Temporary files count on the disk (setDiskCapacity)
// and are among paths() while they are open; closing one removes it. temporariesOpen() counts
// the handles on them.
void failTemporary(bool fail, int error = errorAccessDenied);
int temporariesOpen();

// The byte that separates directories in paths (default '\\', as on Windows). It also chooses the
// option rule: with '\\' an argument that begins with '/' is an option, as on Windows; with '/' it
// is a file name, as on POSIX.
void setPathSeparator(char separator);

// Every read delivers at most this many bytes (default: as many as asked).
void setReadChunk(uint32_t bytes);

// The n-th call of readFile from now on (counting from 1, over all files) fails with error.
void failRead(int n, int error = errorRead);

// Every read of an input that would deliver the byte at offset fails with errorRead, as a bad
// place on a disk does; with afterRewind only once an input has been moved back to its start (the
// writing pass), so that the measuring pass reads through.
void failReadsAt(uint64_t offset, bool afterRewind);

// The same for a bad place that fails every read asked to cover it, whatever it would deliver:
// a read of the input fails when the bytes asked for, from its position on, hold offset.
void failRequestsAt(uint64_t offset, bool afterRewind);

// A disk of this many bytes: a write that would make the sum of all file sizes exceed it writes
// the bytes that fit and fails with errorDiskFull; they stay (keptByFailedWrite). Default: no
// limit.
void setDiskCapacity(uint64_t bytes);

// The n-th call of writeFile from now on (counting from 1) fails with error.
void failWrite(int n, int error = errorDiskFull);

// A write that failWrite fails delivers its first bytes, up to this many, before it fails, as a
// pipe or a disk may; they stay there (keptByFailedWrite). Default 0.
void keepOnFailedWrite(uint32_t bytes);

// Rewinding (seekFile to 0) an input file fails with errorSeek.
void failRewind(bool fail);

// What processorCount reports (default 1: the measuring pass then takes no helpers), and whether
// openFileAgain fails.
void setProcessors(int count);
void failReopen(bool fail);

// Second handles on an input (openFileAgain) open right now.
int againHandlesOpened();

// Creating an output file fails with error. Without it, creating fails with errorFileExists where
// anything stands at the path, which is left as it is.
void failCreate(bool fail, int error = errorAccessDenied);

// Replacements (createReplacement) are named as on the real platforms, ".NAME.kolvo-1-N" beside
// the path; creating one fails as createOutputFile does under failCreate. Syncing a file fails
// with error under failSync; committing a replacement fails with error under failCommit (the
// replacement then goes, as it does on the real platforms). replacementsPending() counts those
// neither committed nor discarded.
void failSync(bool fail, int error = errorDiskFull);
void failCommit(bool fail, int error = errorAccessDenied);
int replacementsPending();
// At the n-th call of readKeyCode (counting from 1), before its key is taken, a file with these
// bytes appears at path, as if another program made it while the question waited.
void addFileAtKey(int n, const std::string& path, const std::string& bytes);

// At the n-th call of readKeyCode (counting from 1), before its key is taken, act runs: another
// program changes the files (removeFile, addDirectory, ...) while the question waits.
void actAtKey(int n, std::function<void()> act);
// Paths given to prepareOutputLocation and not released since, in the order given.
std::vector<std::string> preparedLocations();

// Key codes that readKeyCode returns one by one; once they are used up it returns -1, as when
// there is no console. keysRead() tells how many were taken.
void scriptKeys(const std::vector<int>& codes);
int keysRead();

// The n-th call of readKeyCode (counting from 1) saw this console text on the screen: what was
// printed up to the last consoleEndPrint. Empty when there was no such call.
std::string consoleAtKey(int n);

// tickCount returns start, then start + step, start + 2 * step, ... (wrapping at 2^32).
void setTicks(uint32_t start, uint32_t step);

// Every readKeyCode call first moves the clock on by this many ms, as a user taking time to
// answer would. Default 0.
void setKeyWaitTicks(uint32_t ms);

// Whether standard output counts as a terminal (consoleIsTerminal). Default false, as redirected.
void setConsoleIsTerminal(bool terminal);
// Whether the process counts as in its terminal's foreground (consoleInForeground). Default true.
void setConsoleInForeground(bool foreground);
// Whether the console's text is lost, as on a full device: every consoleFlush then says so, and
// console() still shows what was printed. Default false.
void loseConsole(bool lost);

// Everything printed since reset, and how many prints (consoleEndPrint calls) there were.
std::string console();
int printCount();
// The console text at each consoleFlush call, in order.
std::vector<std::string> consoleAtFlushes();
void clearConsole();

// Calls of writeFile so far, and handles opened but not yet closed.
int writeCalls();
int openHandles();

// One successful writeFile call: the address its bytes were taken from, and the bytes. The address
// tells a piece the sink takes from kolvo::settings.separator from field bytes that are the same.
struct Write {
  const void* from = nullptr;
  std::string bytes;
};

// From now on until reset, every successful writeFile call is kept, in order (the log is off
// after reset, as a long run would double its memory).
void keepWrites();
const std::vector<Write>& keptWrites();

// Calls that named a handle that was not open (a second close, a read after close, noFile), and
// background jobs started on a slot before its job before was waited for.
int badHandleCalls();

// An argument vector as main receives it: the program's name "kolvo", the arguments, a null.
class ArgumentVector {
 public:
  explicit ArgumentVector(const std::vector<std::string>& arguments);
  int argc() const { return static_cast<int>(storage_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::vector<char>> storage_;
  std::vector<char*> pointers_;
};

// Run the whole program as main would, with these arguments after the program's own name.
int runMain(const std::vector<std::string>& arguments);

}  // namespace fake
