// The input side: the byte reader over the input file and the record parser.
#pragma once

#include "kolvo/platform.h"
#include "kolvo/records.h"

namespace kolvo {

// The input as messages and reports name it: its path, or "standard input".
const char* inputName();

// What the fast paths of the passes took since the process started, for the tests: a fast path
// that is switched off or broken takes nothing, and a test fails.
struct FastPathCounts {
  uint64_t sweptRecords = 0;    // records the sweep took (takeWholeRecords)
  uint64_t helpedSegments = 0;  // measuring helpers' segments the measuring pass took
  // The pass's sweeps by the build of the sweep's loop that ran them: [0] 16-byte words, [1] 32,
  // [2] 64.
  uint64_t sweepsOfWords[3] = {};
};
extern FastPathCounts fastPathCounts;

// The widest words the sweep's loop may read: 64 bytes (processors with AVX-512 BW and the
// carry-less multiply), 32 (AVX2 and the carry-less multiply) or 16 (every processor). The sweeps
// run the widest build at most this wide that the processor has; the results are the same. The
// tests force each build with it; KOLVO_SWEEP_WORD_BYTES sets it at build time.
extern int32_t sweepWordBytes;

// Whether the processor runs the sweep's build of words of the given bytes (64, 32 or 16).
bool processorHasSweepWords(int32_t bytes);

// Whether the byte ends a line: CR, LF or the eolChar. A record never goes on past one.
bool isLineEnd(unsigned char byte);

// The settings that give input bytes their meanings (delimiter, quote, escape, the extra line
// end, the Ctrl-Z rule, the comment prefix's length and first byte) as one number: the tables
// built from them are built again only when it changes.
uint64_t byteMeaningsKey();

// The next byte of the file; false at the end of the file or after a failed read (reported).
bool readRawByte(FileHandle inputFile, unsigned char* byte);

// The same under the Ctrl-Z rule: a 0x1A that is the last byte of the file ends the input.
bool readInputByte(FileHandle inputFile, unsigned char* byte);

// Where the next raw byte comes from in the input file, for a record-start checkpoint.
uint64_t inputPosition();

// The input was moved to its first byte; the reader's count of bytes read starts again.
void noteInputRewound();

// Moves the reader on to position, at or after where it stands with no lookahead byte held:
// within its block where the block holds the bytes up to there, as reading them would have left
// it, or else by reading from there. False, with the reader as it was, when the file cannot be
// moved.
bool skipInputTo(FileHandle inputFile, uint64_t position);

// Moves the input back to a checkpoint: the file to position, the block emptied, the lookahead
// byte as it was then. False when the file cannot be moved.
bool repositionInput(FileHandle inputFile, uint64_t position, bool hasLookahead,
                     unsigned char lookahead);

// Whether the next record of the pass is a header record (--header): the pass's first record.
bool readsHeader();

// Parses the next record and hands each of its fields to emitField. outputFile is noFile in the
// measuring pass, which alone warns and asks; the writing pass passes the open output.
RecordOutcome readRecord(FileHandle inputFile, FileHandle outputFile);

// At a record start after the first record: takes the whole records that follow in the reader's
// block, for as long as their fields have the usual shapes, with exactly the results readRecord
// would give (in the writing pass with the record end written too), and returns how many it took.
// It never reads the input, never warns or asks and never flushes the output: it stops before any
// record that could, and readRecord takes that one. It takes no record that starts at or after
// the input offset stopOffset.
int32_t takeWholeRecords(FileHandle outputFile, uint64_t stopOffset = UINT64_MAX);

// Whether the settings let the sweep take records at all.
bool sweepCanMeasure();

// The measuring pass's sweep over bytes of the input held elsewhere (length bytes from a record
// start, with readBufferSlack bytes readable after them): takes the whole records that do not
// start at or after stopAt, as takeWholeRecords would, keeping the greatest lengths in widths.
// Every record must have referenceCount fields; with -1 the first one taken sets the count. It
// touches no process-wide record but the sweep's own prepared tables, which the caller has
// prepared (sweepCanMeasure) before any other thread sweeps.
struct WholeRecordsMeasured {
  int32_t taken;           // bytes of the whole records taken
  int32_t records;         // how many
  int32_t referenceCount;  // the count they all have, or -1 when none was taken
};
WholeRecordsMeasured measureWholeRecords(const unsigned char* bytes, int32_t length, int32_t stopAt,
                                         int32_t* widths, int32_t referenceCount);

// The writing pass's sweep over bytes of the input held elsewhere, as measureWholeRecords is the
// measuring pass's: writes the whole records that do not start at or after stopAt, padded to the
// width table's widths and each with its record end, from output[0] on and no further than
// output[capacity] (outputBufferSlack bytes after it may be stored into). It reads the width
// table and the settings, which do not change while the pass runs, and touches no process-wide
// record.
struct WholeRecordsWritten {
  int32_t taken;    // bytes of the whole records taken
  int32_t records;  // how many
  int32_t written;  // output bytes written for them
  bool outOfRoom;   // the sweep stopped before a record whose output had no room left
};
WholeRecordsWritten writeWholeRecords(const unsigned char* bytes, int32_t length, int32_t stopAt,
                                      unsigned char* output, int32_t capacity);

}  // namespace kolvo
