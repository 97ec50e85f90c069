// The run driver: one conversion from opening the input to the exit status.
#pragma once

#include "kolvo/platform.h"

namespace kolvo {

// Runs the conversion that `settings` describes and returns the exit status.
int runConversion();

// Reads the layout to hold to (--layout), opens the input (a file or standard input) into
// *inputFile, gives an input that cannot be rewound a temporary file to be copied into (*copyFile;
// noFile when there is none) and settles the paths of the output and of the layout to write
// (--write-layout): both questions first, then both deletion checks, then the old output's
// deletion; an old layout is deleted only when the new one is written. With --atomic neither old
// file is deleted: their replacements take their places at the end of a run that ends with 0.
// Returns 0 (the caller owns what is open), 1 (the layout is unusable, the input cannot be opened
// or is a terminal, or standard input would go to a directory target), 2 (the user kept an existing
// file), 3 (one cannot be deleted), 7 (the completed output path would not fit, a file to create
// names another file of the run: the layout to write the input, the output or the layout read, the
// output the layout read; or standard output as the output was closed at the start or is the
// input or a layout file, found before anything is read) or 12 (no temporary file for the copy). On
// anything but 0 nothing is open and nothing is deleted.
int prepareFiles(FileHandle* inputFile, FileHandle* copyFile);

// The steps that make room for a new file at path, the output or another file the run writes,
// once its directory is settled (prepareOutputLocation, with the input's permissions).
// checkCreatableAt tells whether the directory is there to create the file in; false with "Could
// not create" and the error printed. askToReplace tells whether something exists at path and, if
// so, asks whether to replace it (unless -w): 0, or 2 when the user keeps it. checkReplaceable
// tells whether what exists could be deleted now, deleteOldFile deletes it: 0, or 3 with "Could
// not delete" and the error.
bool checkCreatableAt(const char* path);
int askToReplace(const char* path, bool* exists);
int checkReplaceable(const char* path);
int deleteOldFile(const char* path);

// Creates the new file at path once it is free; on failure prints "Could not create" with
// the error and returns false. Never replaces what appeared there meanwhile.
bool createNewOutput(const char* path, FileHandle* file);

// With --atomic: creates the file that is to take path's place once it is whole, under a name of
// its own beside it (createReplacement); on failure prints "Could not create" with the error and
// returns false. putInPlace later puts it at path, replacing the old file where one stood at the
// question (existed) and may still go (checkDeletable, else 3 with "Could not delete"), never
// what appeared at a free path meanwhile (7 with "Could not create"); 0 when it is in place.
bool createWholeFile(const char* path, FileHandle* file);
int putInPlace(const char* path, bool existed);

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
