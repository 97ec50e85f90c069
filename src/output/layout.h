// Record layouts: the schema of an output as CSV with the columns column, start and length (the
// form that fixed-width readers such as in2csv -f fixed -s take), read to hold a run to agreed
// widths (--layout) and written to describe the output of a run (--write-layout).
#pragma once

#include <cstdint>

#include "kolvo/platform.h"
#include "kolvo/records.h"

namespace kolvo {

constexpr int maxLayoutNameLength = 255;                 // bytes of one column name
constexpr int32_t maxLayoutWidth = fieldBufferSize - 1;  // the longest field ever handed over

// A layout file is bounded, so that a device or an endless pipe named as one is refused.
constexpr int32_t maxLayoutLineLength = 65536;            // bytes of one line
constexpr int64_t maxLayoutFileSize = int64_t{64} << 20;  // bytes of the whole file

// The layout read from --layout.
struct Layout {
  bool held = false;  // a layout was read: the widths of the run are its widths
  int32_t columnCount = 0;
  int32_t widths[maxFieldCount] = {};
  int32_t nameLengths[maxFieldCount] = {};
  char names[maxFieldCount][maxLayoutNameLength + 1] = {};
};
extern Layout layout;

// Reads and checks the layout in the open file (named path in messages) into `layout`. On a
// failed read or a broken rule it prints the banner and a message with the line and what is
// wrong, and returns false.
bool readLayout(FileHandle file, const char* path);

// Before the measuring pass: the width table takes the layout's widths, and every position
// beyond its columns a width of -1, which any field there exceeds. The pass then meets a field
// that does not fit the layout where it would grow a width, and only there.
void holdWidthsToLayout();

// After a measuring pass that did not stop: positions beyond the layout's columns go back to 0.
void releaseWidthsBeyondLayout();

// The measuring pass met a field that does not fit the held layout: a field longer than its
// column, or one beyond the last column. Prints the message for the first such field of the run
// and stops the pass at its record.
void refuseBeyondLayout(int32_t position, int32_t length);

// Writes the layout of the output (the positions of the measurement report, with the names of
// the held layout or field1, field2, ...) to the open file. False when a write fails; the
// error number is then lastError()'s.
bool writeLayout(FileHandle file);

}  // namespace kolvo
