// The run driver: one conversion from opening the input to the exit status.
#pragma once

#include "kolvo/platform.h"

namespace kolvo {

// Runs the conversion that `settings` describes and returns the exit status.
int runConversion();

// Reads the layout to hold to (--layout), opens the input (a file or standard input) into
// *inputFile, gives an input that cannot be rewound a temporary file to be copied into (*copyFile;
// noFile when there is none) and settles the paths of the output and of the layout to write
// (--write-layout). Returns 0 (the caller owns what is open), 1 (the layout is unusable, the input
// cannot be opened or is a terminal, or standard input would go to a directory target), 2 (the
// user kept an existing file), 3 (it cannot be deleted), 7 (the completed output path would not
// fit, or the layout to write names the input or the output) or 12 (no temporary file). On
// anything but 0 nothing is open.
int prepareFiles(FileHandle* inputFile, FileHandle* copyFile);

// Makes room for a new file at path, the output or another file the run writes: settles the
// directory it goes into (prepareOutputLocation, with the input's permissions), and where
// something exists there asks whether to replace it (unless -w) and deletes it. Returns 0 (the
// path is free), 2 (the user kept what is there) or 3 (it cannot be deleted), with its message.
int clearOutputPath(const char* path, FileHandle inputFile);

// Creates the new file at path after clearOutputPath; on failure prints "Could not create" with
// the error and returns false. Never replaces what appeared there meanwhile.
bool createNewOutput(const char* path, FileHandle* file);

// Appends the one-byte suffix unless text already ends with it; true when it appended. text must
// have room for one more byte.
bool appendCharIfMissing(char* text, const char* suffix);

// True when the parser reached the end of the input, false when it stopped.
bool measuringPass(FileHandle inputFile);

// Whether the writing pass gathers its pieces and writes them in blocks (the default). Off, every
// piece is a write of its own; the results are the same either way, which the tests compare.
extern bool writeInBlocks;

// Rewinds the input and writes every record to the output. Returns 0, 12 or 13.
int writingPass(FileHandle inputFile, FileHandle outputFile);

}  // namespace kolvo
