// COBOL copybooks of a record: telling one from a layout CSV, reading its first 01 item into the
// columns of a layout (names, starts, lengths, pictures, the constant bytes of FILLER items), and
// writing one that describes an output. Plain functions over a caller's record, no exceptions, no
// allocation and no system calls: the caller reads the file and hands over its bytes, prints the
// texts given here, and lays the columns into the run. readLayout (layout.h) reads a copybook
// of --layout through it.
//
// The two source forms, and how the reader tells them apart:
// - Fixed form: columns 1-6 a sequence number (ignored), column 7 the indicator (`*` or `/` a
//   comment line, `D` a debugging line, taken as a comment, `-` a continuation line), columns
//   8-72 the text, 73 on ignored. A continued literal runs to column 72 and goes on after the
//   first quote of the continuation line; a continued word goes on at the continuation line's
//   first byte that is not a space.
// - Free form: the whole line is text.
// In both, `*>` outside a literal begins a comment to the end of the line, and a tab moves to the
// next column of eight. A line `>>SOURCE [FORMAT] [IS] FREE` or `... FIXED` sets the form from the
// next line on. Without one, the copybook is free form when a line that is not blank shows that
// it cannot be fixed form: one whose columns 1-6 hold spaces beside other bytes, or that ends
// among them after a byte that is not a space (a sequence area is all spaces or six bytes, as
// `000100` or `CHG001`; `01 REC` and `    05 A` are neither), or whose column 7 is none of space,
// `*`, `/`, `-`, `D` and `d`; every other copybook is fixed form, which reads a free-form text
// indented to column 8 or further the same way as long as no line goes beyond column 72.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kolvo/records.h"
#include "output/encoding.h"
#include "output/picture.h"

namespace kolvo {

constexpr int32_t maxCopybookSize = int32_t{1} << 20;      // bytes of a copybook read
constexpr int32_t maxCopybookColumns = 4 * maxFieldCount;  // items laid out, FILLER included
constexpr int32_t maxCopybookNameLength = 127;  // bytes of a column's name with its OCCURS numbers
constexpr int32_t copybookPoolSize = int32_t{2} << 20;        // names, pictures and FILLER bytes
constexpr int32_t maxCopybookRecordSize = int32_t{64} << 20;  // bytes of the record
constexpr int32_t copybookMessageSize = 512;
constexpr int32_t maxCopybookNotes = 8;
// The longest name the writer makes, as COBOL's words are.
constexpr int32_t maxCobolWordLength = 30;

// One column of the record: an elementary item, or one of its occurrences.
struct CopybookColumn {
  int32_t nameOffset = 0;  // in the pool: the item's name with its OCCURS numbers (NAME-1-2)
  int32_t nameLength = 0;
  int32_t start = 0;  // 0-based byte offset in the record
  int32_t length = 0;
  Picture picture;
  int32_t pictureOffset = 0;  // in the pool: the picture with its SIGN words, in upper case
  int32_t pictureLength = 0;
  bool rightAligned = false;   // JUSTIFIED RIGHT
  bool isFiller = false;       // FILLER or unnamed: no input field fills it
  int32_t constantOffset = 0;  // a FILLER's length bytes in the pool
  // Of those, the bytes a hexadecimal literal (X"25") gave: the record's bytes as they stand, in
  // whatever encoding the record is written, where the rest are characters.
  int32_t rawBegin = 0;
  int32_t rawLength = 0;
  int32_t line = 0;  // the copybook's line of the item, for messages
};

// A copybook read: its columns in record order and what the reader had to say.
struct Copybook {
  int32_t columnCount = 0;
  int32_t namedCount = 0;        // the columns input fields fill
  int32_t recordLength = 0;      // the sum of the lengths
  int32_t recordNameOffset = 0;  // in the pool: the 01 item's name
  int32_t recordNameLength = 0;
  CopybookColumn columns[maxCopybookColumns];
  char pool[copybookPoolSize];
  int32_t poolUsed = 0;
  // Items that do not change the record and were left out (a 77, a second 01), each a line of
  // text "copybook P line N: ..."; noteCount may exceed maxCopybookNotes, the rest not kept.
  int32_t noteCount = 0;
  char notes[maxCopybookNotes][copybookMessageSize];
  // When the copybook is refused: "copybook P line N: what is wrong".
  char message[copybookMessageSize];
};

// Whether the text is a copybook rather than a layout CSV: its first entry after blank and
// comment lines (in either form) begins with a COBOL level number (01 to 49, 66, 77 or 88, one or
// two digits, then a space, a period or the end of the line), at column 1 or at column 8 after a
// sequence area. A UTF-8 byte order mark at the start is passed over.
bool looksLikeCopybook(const char* bytes, int32_t length);

// Reads the copybook's first 01 item into *copybook. Levels 01 to 49 give the structure, group
// items their children's bytes; 88 items are passed over, and so are EJECT and SKIP1 to SKIP3
// between entries; a 77 item or a second 01 (with the items under it) is left out with a note. An
// elementary item takes PIC or PICTURE (X, 9, S and V, as readPicture reads them), USAGE [IS]
// DISPLAY or DISPLAY, [SIGN [IS]] LEADING|TRAILING [SEPARATE [CHARACTER]] (on the item or on a
// group above it, for the signed items under it), JUSTIFIED or JUST [RIGHT] on a text item, VALUE
// (kept for FILLER items only), OCCURS n [TIMES] with its ASCENDING/DESCENDING KEY and INDEXED BY
// names. OCCURS on an item or a group lays it out n times, the names of the columns under it taking
// -1 to -n (nested, NAME-1-2). Refused by name: REDEFINES, OCCURS ... DEPENDING ON, every usage but
// DISPLAY, BLANK WHEN ZERO, 66 RENAMES, every picture readPicture refuses, and any other word where
// a clause stands. A FILLER (or unnamed) item's bytes are its VALUE: a literal (shorter ones padded
// with spaces as COBOL does, on the right of a JUSTIFIED RIGHT item), a number for a number picture
// (written as writeNumber does with style), SPACE(S), ZERO(S), ZEROES; else spaces for a text item
// and zero for a number. False with message set when the copybook is refused; path names it in the
// texts.
bool readCopybook(const char* bytes, int32_t length, const char* path, const NumberStyle& style,
                  Copybook* copybook);

inline const char* copybookText(const Copybook& copybook, int32_t offset) {
  return copybook.pool + offset;
}

// A header name (--header) and an item's name are the same when they differ only in the case of
// ASCII letters and in `-` against `_` (cust_id is CUST-ID), or when the item's name is the
// COBOL word writeCopybook makes of the header name before making it unique (unit price is
// UNIT-PRICE, id is ID-FIELD), so that a copybook written with --header takes its header back;
// the latter only with asWritten. A header name without a letter or digit (an empty one too) is
// the writer's FIELD-n where its position (from 0) is given, and no item's name where it is not.
bool headerNameMatches(const char* copybookName, int32_t copybookLength, const char* headerName,
                       int32_t headerLength, bool asWritten = true, int32_t position = -1);

// One column of an output, for the writer.
struct WrittenColumn {
  const char* name = nullptr;  // empty: FIELD-n, n its position from 1
  int32_t nameLength = 0;
  int32_t length = 0;
  const char* picture = nullptr;  // a picture readPicture takes (with its SIGN words); empty: X(n)
  int32_t pictureLength = 0;
  bool rightAligned = false;  // a text column: JUSTIFIED RIGHT
  // Constant bytes that no input field fills (a held copybook's FILLER items): length bytes at
  // fillerBytes, in writeCopybook's outputEncoding, written as FILLER items of their VALUE: the
  // characters of printable ASCII as literals (which the receiver's compiler reads in its own code
  // page, an EBCDIC one too), other bytes in hexadecimal; no name, picture or field number.
  bool isFiller = false;
  const char* fillerBytes = nullptr;
};

// Writes a fixed-form copybook of the record: a comment line, the 01 item named from the output's
// file name (its last path component in upper case, bytes other than letters and digits as `-`,
// `-` at either end left out, a leading digit prefixed with KOLVO-), then a 05 item per column,
// PIC X(n) (with JUSTIFIED RIGHT when right-aligned) or the column's picture, and between two
// columns, when separatorLength > 0, FILLER PIC X(n) VALUE the separator: a quoted literal with
// its quotes doubled, or a hexadecimal one (X"09") when a byte of it is not printable ASCII. The
// separator's and the FILLER columns' bytes are the output's, read as characters of
// outputEncoding (a space is 0x40 in EBCDIC), so that a literal gives the receiver those bytes. A
// FILLER column is written where it stands the same way, its bytes in items of at most 160 (a
// literal's most in COBOL), 16 when hexadecimal, or as one item VALUE SPACES (ZEROS) when they
// are all spaces (zero digits); the separator goes before each other column but
// the first, and FIELD-n counts only the other columns.
// Names are made COBOL words: upper case, bytes other than letters, digits and `-` as `-`, `-`
// at either end left out, FIELD- before a name of digits only or an empty one, -FIELD after one
// that is a COBOL reserved word, cut to 30 bytes; a name met before (or the 01 item's) takes -2,
// -3, ... (the name cut so that it stays 30 bytes). The text stays in columns 8-72, long clauses
// on lines of their own and a literal continued with `-` in column 7. Returns the bytes written,
// or -1 when they do not fit capacity.
int64_t writeCopybook(const char* outputName, int32_t outputNameLength,
                      const WrittenColumn* columns, int32_t columnCount, const char* separator,
                      int32_t separatorLength, char* out, std::size_t capacity,
                      Encoding outputEncoding = Encoding::Utf8);

}  // namespace kolvo
