// Record layouts: the schema of an output as CSV with the columns column, start and length (the
// form that fixed-width readers such as in2csv -f fixed -s take), read to hold a run to agreed
// widths (--layout) and written to describe the output of a run (--write-layout).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "output/column_format.h"
#include "output/picture.h"

namespace kolvo {

constexpr int maxLayoutNameLength = 255;                 // bytes of one column name
constexpr int32_t maxLayoutWidth = fieldBufferSize - 1;  // the longest field ever handed over

// A layout file is bounded, so that a device or an endless pipe named as one is refused.
constexpr int32_t maxLayoutLineLength = 65536;            // bytes of one line
constexpr int64_t maxLayoutFileSize = int64_t{64} << 20;  // bytes of the whole file

// The optional columns of a layout file, in the order of the written layout's names.
enum class LayoutColumn : uint8_t { Align, Fill, Picture, Overflow };

// The layout read from --layout. Without one, names holds the column names of a header record
// (--header) for --write-layout.
struct Layout {
  bool held = false;  // a layout was read: the widths of the run are its widths
  int32_t columnCount = 0;
  int32_t widths[maxFieldCount] = {};
  int32_t nameLengths[maxFieldCount] = {};
  char names[maxFieldCount][maxLayoutNameLength + 1] = {};
  // The optional columns align, fill, picture and overflow: whether the header row named them,
  // the order it named them in (optionalOrder, of the optional columns named), and each row's
  // value. An empty value is left-aligned, filled with spaces, a text without a picture, refused
  // when longer, and written back empty.
  bool hasAlign = false;
  bool hasFill = false;
  bool hasPicture = false;
  bool hasOverflow = false;
  int32_t optionalCount = 0;
  LayoutColumn optionalOrder[4] = {};
  bool rightAligned[maxFieldCount] = {};
  unsigned char fills[maxFieldCount] = {};  // 0: the value was empty, a space
  bool alignGiven[maxFieldCount] = {};      // the align value was not empty
  // A picture as read (kind None for an empty value), and its text as given, for the messages
  // and to be written back.
  Picture pictures[maxFieldCount] = {};
  int32_t pictureLengths[maxFieldCount] = {};
  char pictureTexts[maxFieldCount][maxLayoutNameLength + 1] = {};
  Overflow overflows[maxFieldCount] = {};  // Refused or Truncated
  bool overflowGiven[maxFieldCount] = {};  // the overflow value was not empty
  bool oneBased = false;                   // the starts count from 1, as the first row's did
  // The names of a header record read without a held layout: how many were taken.
  int32_t headerNameCount = 0;
  // The layout is a copybook's (see output/copybook.h): a header name is its column's name as
  // headerNameMatches takes them, and the record holds the constant bytes of its FILLER items,
  // the prefix before the first column and after each column those that follow it (in a pool of
  // layout.cpp's that outlives the run, each with outputBufferSlack bytes readable past it).
  bool copybook = false;
  const unsigned char* prefix = nullptr;
  int32_t prefixLength = 0;
  const unsigned char* afters[maxFieldCount] = {};
  int32_t afterLengths[maxFieldCount] = {};
};
extern Layout layout;

// Reads and checks the layout in the open file (named path in messages) into `layout`: a COBOL
// copybook when looksLikeCopybook says the file is one (its first 01 item's named elementary
// items are the columns, its FILLER items constant bytes between them), else the layout CSV. On
// a failed read or a broken rule it prints the banner and a message with the line and what is
// wrong, and returns false; a copybook's notes (items left out) are printed as notes. A copybook
// with a separator (-s) is a command-line error: it places every byte of the record.
bool readLayout(FileHandle file, const char* path);

// Whether a header name is the layout's name of a column: byte for byte, or for a copybook's
// as headerNameMatches says (case and - against _, and with asWritten the COBOL word the copybook
// writer makes of the header name; with inPlace, the header name being the column's own field,
// FIELD-n for a name without a letter or digit).
bool layoutNameMatches(int32_t column, const unsigned char* bytes, int32_t length,
                       bool asWritten = true, bool inPlace = false);

// Before the measuring pass: the width table takes the layout's widths, and every position
// beyond its columns a width of -1, which any field there exceeds, for both passes. The measuring
// pass then meets a field that does not fit the layout where it would grow a width, and only
// there; in the writing pass such a field can only come from an input changed in between, and
// stops the pass. The columns take the layout's alignment and fill and refuse a longer field, and
// the pass's field-count reference is the number of columns.
void holdWidthsToLayout();

// A field of the header record (--header) in the measuring pass: held to a layout it is compared
// with the layout's name of its column; otherwise it is kept as the column's name when a layout is
// to be written, which takes names of at most maxLayoutNameLength bytes. The first name that
// differs, or that is too long, is kept for checkHeaderNames; more than maxFieldCount names stop
// the pass as more fields would.
void takeColumnName(int32_t position, const unsigned char* bytes, int32_t length);

// At the end of the header record of fieldCount fields: false, with the message printed and the
// pass stopped, when its names do not equal the held layout's or one cannot be written.
bool checkHeaderNames(int32_t fieldCount);

// Notes a record that does not fit (line, field from 1 or 0 for the record, why) in runState's
// misfits, for the report.
void noteMisfit(int32_t line, int32_t field, MisfitCause cause);

// Held to a layout, the measuring pass goes on past the records that do not fit it, so that one
// run lists them all: the first maxMisfitMessages each get their message, with their line.
constexpr int32_t maxMisfitMessages = 100;

// Held to a layout, the first misfit of the record in progress (position from 0, why) is counted
// and noted for the report; true when its message is to be printed, false for a later misfit of
// the same record or beyond the first maxMisfitMessages.
bool countMisfit(int32_t position, MisfitCause cause);

// The measuring pass met a field that does not fit the held layout: a field longer than its
// column, or one beyond the last column. The record is counted as not fitting, and its message
// printed for the first field of the record that does not fit.
void refuseBeyondLayout(int32_t position, int32_t length);

// The message of a field longer than its column: the input's field at position (from 0), of
// length in the widths' units, and the layout's column it fills.
void printLongerThanColumn(int32_t position, int32_t column, int32_t length);

// The same for a value of a number column that its picture does not hold (fit, from checkNumber):
// the value is quoted as written, or its digits counted against the picture's.
void refuseNumber(int32_t position, const unsigned char* bytes, int32_t length,
                  const NumberFit& fit);

// Whether the record in progress does not fit the held layout (its field count is then not asked
// about).
bool recordMisfits();

// At the end of the measuring pass: how many records did not fit the held layout, with a line
// counting those beyond the messages printed; the count starts again for the next run.
int32_t endMisfitList();

// Writes the layout of the output (every position a written record holds: the held layout's
// columns, or the most fields of a record measured; with the names of the held layout or of the
// header record, or field1, field2, ...; with align and fill when the held layout had them, and
// its starts counted from 1 when the held layout's were) to the open file. False when a write
// fails; the error number is then lastError()'s.
bool writeLayout(FileHandle file);

// Writes the copybook of the output (--write-copybook) into out: the columns writeLayout writes,
// named as it names them (FIELD-n where it writes fieldn), a held layout's number columns with
// their pictures and its right-aligned text columns JUSTIFIED RIGHT, the separator's bytes as
// FILLER between two columns, and the 01 item named from recordName (see writeCopybook). Returns
// the bytes written, or -1 when they do not fit capacity or when a column is 0 bytes wide (empty
// in every record), which no COBOL item can be: *emptyColumn is then its position from 0, else -1.
int64_t writeOutputCopybook(const char* recordName, int32_t recordNameLength,
                            const unsigned char* separator, int32_t separatorLength, char* out,
                            std::size_t capacity, int32_t* emptyColumn);

}  // namespace kolvo
