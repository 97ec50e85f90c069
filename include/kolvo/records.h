// The process-wide records that every subsystem shares: the settings of the command line, the
// counters of a run, the width table, the input reader, and the small result types.
#pragma once

#include <cstdint>

#include "kolvo/platform.h"

namespace kolvo {

// Paths hold at most this many bytes plus a terminating zero byte.
constexpr int maxPathLength = 259;
constexpr int maxCommentLength = 3;     // bytes of the comment prefix
constexpr int maxSeparatorLength = 32;  // bytes of the output separator
// Bytes of the text of a header or trailer record's template (--header-record, --trailer-record).
constexpr int maxControlTemplateLength = 4096;

// What ends every output record (--record-end): CR LF, LF alone, or nothing.
enum class RecordEnd : unsigned char { CrLf, Lf, None };

// What is written for a line break inside a quoted field under --csv (--field-breaks): nothing,
// for the measuring pass stops at the first one; one space for each CR LF, LF or CR; the bytes
// as they are.
enum class FieldBreaks : unsigned char { Refuse, Space, Keep };

// What the command line asked for. Written by the command-line parser (and the directory-target
// rule, which completes outputPath); read-only everywhere else.
struct Settings {
  char inputPath[maxPathLength + 1] = {};   // first file name
  char outputPath[maxPathLength + 1] = {};  // second file name, or the completed directory target
  unsigned char delimiter = 0;              // field delimiter; 0 means none given yet
  unsigned char quoteChar = '"';            // 0 means no quoting
  unsigned char escapeChar = 0;             // 0 means none
  unsigned char eolChar = 0;                // extra end-of-line byte; 0 means none
  unsigned char commentPrefix[maxCommentLength] = {};
  int commentLength = 0;  // 0: no line is a comment line
  unsigned char separator[maxSeparatorLength] = {};
  int separatorLength = 0;  // written by its length, never searched for a terminator
  bool parseOnly = false;
  bool confirmOverwrite = true;
  bool ctrlZAsData = false;  // 0x1A is always data
  // The record layouts of --layout (the widths to hold to) and --write-layout (where to write the
  // layout of the output); empty when not given.
  char layoutPath[maxPathLength + 1] = {};
  char writeLayoutPath[maxPathLength + 1] = {};
  // Where to write a COBOL copybook of the output (--write-copybook); empty when not given.
  char writeCopybookPath[maxPathLength + 1] = {};
  RecordEnd recordEnd = RecordEnd::CrLf;
  bool recordEndGiven = false;  // --record-end was given; it may be given once
  // The first record names the columns (--header): it is read and checked, never measured or
  // written.
  bool header = false;
  // A lone "-" as the input reads standard input, as the output writes standard output; the
  // path then holds that "-".
  bool standardInput = false;
  bool standardOutput = false;
  // Quoted fields as spreadsheets write them (--csv): a doubled quote inside one is one quote of
  // data, and a CR or LF inside one is part of the field, which fieldBreaks then rules.
  bool csv = false;
  FieldBreaks fieldBreaks = FieldBreaks::Refuse;
  bool fieldBreaksGiven = false;  // --field-breaks was given; it may be given once
  // No warning lets the measuring pass go on (--strict): each ends it, as No to a question would.
  bool strict = false;
  // The encodings of the fields (--input-encoding, --output-encoding): numbers of Encoding in
  // src/output/encoding.h, 0 being UTF-8. The output's is the input's unless given. When either
  // is given, or --widths chars, every field is converted (and checked) before it is measured.
  uint8_t inputEncoding = 0;
  bool inputEncodingGiven = false;
  uint8_t outputEncoding = 0;
  bool outputEncodingGiven = false;
  // --replace-unmappable: the character written for one that the output's encoding lacks, or
  // for input that is not of its encoding; -1 when not given (such a field stops the run).
  int32_t replacementCharacter = -1;
  bool replacementGiven = false;
  // --widths chars: widths, layout starts and lengths count characters of the output's encoding,
  // not bytes.
  bool widthsInCharacters = false;
  bool widthsGiven = false;
  // The output and the layout to write are written under names of their own and put in place
  // only when the run ends with 0 (--atomic); an old file stays until then.
  bool atomic = false;
  // Where the report of the run goes (--report): a file, "-" for standard error, empty for none.
  char reportPath[maxPathLength + 1] = {};
  // The layout's columns are taken from the header record's names (--columns-by-name), wherever
  // the input has them; needs --header and --layout.
  bool columnsByName = false;
  // The numbers of a layout's number columns: a negative embedded sign as ascii machines write it
  // (--embedded-sign ascii) rather than as it becomes in EBCDIC (ibm, the default), and the
  // decimal point of the values a comma (--decimal-comma).
  bool asciiSigns = false;
  bool embeddedSignGiven = false;  // --embedded-sign was given; it may be given once
  bool decimalComma = false;
  // The templates of the header record written before the data (--header-record) and of the
  // trailer record after it (--trailer-record), as given; read again by the run. Each was read
  // and found good by the command line; empty and not given when the option was not.
  char headerRecord[maxControlTemplateLength + 1] = {};
  int32_t headerRecordLength = 0;
  bool headerRecordGiven = false;
  char trailerRecord[maxControlTemplateLength + 1] = {};
  int32_t trailerRecordLength = 0;
  bool trailerRecordGiven = false;
};

// Whether the fields are converted from one encoding to another (or checked in theirs).
inline bool convertsFields(const Settings& s) {
  return s.inputEncodingGiven || s.outputEncodingGiven || s.widthsInCharacters;
}

// Why a record did not fit what the run holds it to, at the stop of the first pass; the report
// lists them. field counts from 1; 0 stands for the record as a whole.
enum class MisfitCause : unsigned char {
  LongerThanColumn,    // a field longer than its layout column
  BeyondColumns,       // a field beyond the layout's columns
  TooManyFields,       // more than maxFieldCount fields
  FieldCountDeclined,  // another field count than the reference, answered No
  HeaderNames,         // header names that are not the layout's
  NotANumber,          // a value that its column's number picture does not take
  NotConvertible,      // a character the output's encoding lacks, or input not of its encoding
};
struct Misfit {
  int32_t line = 0;
  int32_t field = 0;
  MisfitCause cause = MisfitCause::LongerThanColumn;
};
constexpr int maxMisfits = 64;

// Counters and flags of one run.
struct RunState {
  uint32_t startTicks = 0;           // tick count when the clock started
  int32_t lineCount = 0;             // records and comment lines so far in this pass
  int32_t recordCount = 0;           // records completed in this pass
  int32_t referenceFieldCount = 0;   // field count of the first record of the pass
  int32_t referenceLine = 0;         // lineCount at the first record of the pass
  int32_t greatestFieldCount = 0;    // the most fields of a record measured in this run
  bool acceptAllMismatches = false;  // the user answered All; never cleared
  bool stopRequested = false;        // set by the field sink; never cleared
  int32_t truncatedFields = 0;       // text fields cut to their column in the measuring pass
  bool outputSizeKnown = false;      // outputSize was had from the output before it was closed
  uint64_t outputSize = 0;           // bytes in the output file as the writing pass left it
  // Characters written as the --replace-unmappable byte in this pass (each ill-formed sequence of
  // the input is one).
  uint64_t replacedCount = 0;
  // The records that did not fit, in the order met (noteMisfit); beyond maxMisfits only counted.
  int32_t misfitCount = 0;
  Misfit misfits[maxMisfits] = {};
};

constexpr int maxFieldCount = 1024;  // field positions 0 to 1023
constexpr int padBlockSize = 1024;   // most fill bytes one fill write takes

// Greatest field length seen at each position in the measuring pass.
struct FieldWidthTable {
  int32_t widths[maxFieldCount] = {};
};

constexpr int32_t readBlockSize = 65536;   // bytes asked of the file by one read
constexpr int32_t maxFieldLength = 65536;  // a longer field is cut when its line goes on
constexpr unsigned char ctrlZ = 0x1A;
// Bytes after the block that are never read into but may be loaded with it: the block is
// classified in whole 64-byte words and short fields are copied in whole 32-byte blocks.
constexpr int32_t readBufferSlack = 64;

// The one byte source over the input file. It has no reset: once it has reported the end of
// the input, available is 0 and no lookahead is held.
struct InputReader {
  unsigned char readBuffer[readBlockSize + readBufferSlack];  // the block last read, then slack
  int32_t available = 0;        // bytes of the block not yet delivered
  int32_t cursor = 0;           // index of the next byte to deliver
  unsigned char lookahead = 0;  // byte read after a 0x1A, held for the next request
  bool hasLookahead = false;
  // An input that cannot be rewound is copied as it is read: every block also goes to copyFile
  // (noFile: no copy). Once a write of the copy has failed the input counts as ended.
  FileHandle copyFile = noFile;
  bool copyFailed = false;
};

// Room for the longest field ever handed over (65,538 bytes) and a terminating zero byte.
constexpr int32_t fieldBufferSize = maxFieldLength + 3;

enum class RecordOutcome { Record, EndOfInput, Stopped };

enum class PromptAnswer { Yes = 0, No = 1, All = 2 };

// The process exit statuses; no other value is ever returned. (A process ended by a signal, or on
// Windows by Ctrl-C or Ctrl-Break, ends with the platform's own status: docs/exit-status.md.)
enum ExitStatus : int {
  statusSuccess = 0,  // the run or the check is complete; also --help and --version
  // The usage text or a command-line error; the input cannot be opened (or is a terminal); the
  // layout of --layout cannot be read, is too large or breaks a rule.
  statusUsage = 1,
  // No to replacing the existing output or layout to write, or no console to ask.
  statusDeclined = 2,
  // The existing output or layout to write cannot be deleted: a directory, a special file or a
  // link to one, the input, a read-only file, or a file in a directory that may not be written.
  statusCannotDelete = 3,
  // The output or the layout to write cannot be created or written, or would take the place of
  // another file of the run (the input, the output, the layout of --layout).
  statusCannotCreate = 7,
  // The measuring pass stopped: No at a field-count question (or no console), more than 1024
  // fields, input that does not fit the layout, a header's names that are not the layout's.
  statusMeasureStopped = 11,
  // The input cannot be read a second time: it cannot be moved back to its start, or its copy (an
  // input read once) cannot be made or written.
  statusRewindFailed = 12,
  // A write to the output failed: a full disk, a file-size limit, a reader of standard output
  // that went away.
  statusWriteFailed = 13,
};

extern Settings settings;
extern RunState runState;
extern FieldWidthTable widthTable;
extern InputReader inputReader;
extern unsigned char fieldBuffer[fieldBufferSize];

}  // namespace kolvo
