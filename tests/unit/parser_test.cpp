// Tests of the record parser on the in-memory platform: the input syntax, the Ctrl-Z rule, the
// field and line limits, the field-count question and failed reads.
//
// Each case runs twice. A measuring pass (no output file) gives the console text, the last outcome
// and the counters. A writing pass with every width 0 and a separator that no input contains
// gives the fields: the sink then writes each field whole with no fill, so the output bytes of one
// readRecord call split back into exactly the fields that it handed over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "input/record_parser.h"
#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "output/field_sink.h"
#include "run/run.h"
#include "run_flows.h"

namespace {

using namespace std::string_literals;
using kolvo::RecordOutcome;
using Record = std::vector<std::string>;
using Records = std::vector<Record>;

// These two bytes occur in no input of the tables below, so splitFields can cut the output
// wherever they stand. A new case whose input holds them would be split in the wrong place.
const std::string fieldMark = "\xFF\xFE";

// Reads deliver as much as asked, one byte, or three bytes.
constexpr uint32_t wholeReads = 0;
// The tables run at these three sizes because the parser must look ahead: past a CR for its LF,
// past a quote for what follows it, and through a comment prefix. With reads of 1 the bytes of
// such a group come from different reads, so a decision that looked only at the bytes in hand
// would show as a failure at one size and not at another.
const uint32_t readChunks[] = {wholeReads, 1, 3};

// More calls than any case needs; a parser that never reports the end fails instead of hanging.
constexpr int callLimit = 100000;

// Rows set this by designated initializers, which must follow the order of declaration. A row that
// gives {} gets the defaults: comma, single quote, '!' as escape, no comment lines, and the rules
// without csv.
struct Syntax {
  unsigned char delimiter = ',';
  // A value of 0 turns quoting off: the row "no quoting" then reads 'a,b' as the two fields 'a and
  // b'.
  unsigned char quote = '\'';
  // It takes effect outside quotes only. a!,b gives the field a,b, while 'a!'b' keeps the '!' as
  // data.
  unsigned char escape = '!';
  // 0 stands for no extra line end rather than for the zero byte: the row with a\0b runs with this
  // default and keeps its zero byte as data.
  unsigned char eol = 0;
  // openSource measures the prefix with strlen, so it cannot hold a zero byte; the empty default
  // gives length 0.
  const char* comment = "";
  bool ctrlZAsData = false;
  bool csv = false;  // quoted fields as RFC 4180 has them
  // This matters only with csv set. Without it a line end closes the record even inside quotes, so
  // no field holds a CR or LF.
  kolvo::FieldBreaks breaks = kolvo::FieldBreaks::Refuse;
  bool strict = false;  // every warning ends the measuring pass
};

// A byte as it reads in a failure message: printable ASCII as it is, anything else escaped.
std::string showByte(unsigned char byte) {
  if (byte == '\r') return "\\r";
  if (byte == '\n') return "\\n";
  if (byte == '\\') return "\\\\";
  // Bytes from 0x7F up, as well as control bytes, go on to the hex form, so the text of a message
  // stays plain ASCII.
  if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
  const char* hex = "0123456789ABCDEF";
  // The high four bits pick the first digit and the low four the second: 0x1A gives 1 and 10,
  // shown as \x1A.
  return std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
}

// Bytes in readable form; a run of more than 8 equal bytes shows as {byte x count}.
std::string show(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size();) {
    // The run counts the byte at i itself, so it is at least 1 and the step at the end of the loop
    // moves forward.
    std::size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    const std::string one = showByte(static_cast<unsigned char>(bytes[i]));
    // A field of 65,537 q reads {q x65537} in a failure message instead of filling it. Exactly 8
    // equal bytes are still written out; 9 give the short form.
    if (run > 8) {
      text += "{" + one + " x" + std::to_string(run) + "}";
    } else {
      for (std::size_t k = 0; k < run; ++k) text += one;
    }
    i += run;
  }
  return text;
}

// Records as [a] [b] / [c].
std::string show(const Records& records) {
  // No records must read differently from one record with a single empty field, which shows as [].
  if (records.empty()) return "(no records)";
  std::string text;
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (r > 0) text += " / ";
    for (std::size_t f = 0; f < records[r].size(); ++f) {
      if (f > 0) text += " ";
      text += "[" + show(records[r][f]) + "]";
    }
  }
  return text;
}

// The result is a C string so that EXPECT_STREQ can compare outcomes and print their names where
// they differ.
const char* show(RecordOutcome outcome) {
  switch (outcome) {
    case RecordOutcome::Record:
      return "Record";
    case RecordOutcome::EndOfInput:
      return "EndOfInput";
    case RecordOutcome::Stopped:
      return "Stopped";
  }
  // Reached only if the value is none of the three enumerators; the return keeps the function
  // defined for it.
  return "?";
}

std::string chunkName(uint32_t chunk) {
  return chunk == wholeReads ? "whole reads" : "reads of " + std::to_string(chunk);
}

// The parser's messages.
std::string quoteOpen(int line) {
  // These helpers build the expected console text byte for byte, with the leading newline and the
  // closing one. A row joins them with + in the order in which the messages must come, so the
  // order of the warnings is checked along with their wording.
  return "\n*** Warning: Quote has not been terminated on Line " + std::to_string(line) + "\n";
}
std::string overLong(int line) {
  return "\n*** Warning: Line " + std::to_string(line) +
         " exceeds maximum line length - truncating\n";
}
std::string mismatch(int line, int fields, int referenceLine, int referenceFields) {
  return "\n*** Warning: Line " + std::to_string(line) + " has " + std::to_string(fields) +
         " fields - Line " + std::to_string(referenceLine) + " has " +
         std::to_string(referenceFields) + " fields\nDo you want to continue (y/n/a)? ";
}
// The sink prints this for a field over the limit, so one record can bring it more than once;
// limitCases pins down how often.
const std::string fieldLimit = "\n*** Error: Maximum field count of 1024 has been exceeded\n";
std::string neverCloses(int line) {
  return "\n*** Error: Line " + std::to_string(line) + " opens a quoted field that never closes\n";
}
// The column is the number of the field in its record, counted from 1, and not a byte position. In
// c,'d with the break after d it is 2.
std::string breakRefused(int line, int column) {
  return "\n*** Error: Line " + std::to_string(line) + " column " + std::to_string(column) +
         " holds a line break inside its quotes\n";
}
// The field-count warning that --strict ends the pass with: no question follows.
std::string strictMismatch(int line, int fields, int referenceLine, int referenceFields) {
  // This must stay equal to mismatch up to the end of the warning; the two differ by the question
  // alone.
  return "\n*** Warning: Line " + std::to_string(line) + " has " + std::to_string(fields) +
         " fields - Line " + std::to_string(referenceLine) + " has " +
         std::to_string(referenceFields) + " fields\n";
}

// A line of count one-byte fields x, and the record it gives.
std::string fieldsLine(int count) {
  // The line starts with one x and gets count - 1 more, so fieldsLine(3) is x,x,x. Count must be
  // at least 1: for 0 the line would still hold one field while xs(0) holds none.
  std::string line = "x";
  for (int i = 1; i < count; ++i) line += ",x";
  return line;
}
Record xs(int count) {
  return Record(static_cast<std::size_t>(count), "x");
}

// The default byte is neither delimiter, quote, escape nor line end in the syntaxes used here, so
// the count alone decides what the parser does with the run.
std::string bytes(std::size_t count, char byte = 'q') {
  return std::string(count, byte);
}

// The tests fill this by position, as in {"ab,cd,ef\r\n", {}, 3, 2, 1234}: input, syntax, read
// size, failing read, error number. Moving a member changes the meaning of those rows without a
// compile error where the types still fit.
struct Source {
  std::string input;
  Syntax syntax;
  uint32_t chunk = wholeReads;
  int failReadAt = 0;  // the n-th read from the start of the pass fails; 0: none
  // A row that leaves this out expects "Read Error: 30" on the console; one row sets 1234 to show
  // that the number printed comes from the read.
  int readError = fake::errorRead;
};

// What one pass over the input showed.
struct Pass {
  Records records;  // writing pass only
  std::string console;
  // It starts as Record so that the loops of both passes make their first call. If callLimit runs
  // out it still says Record, which the checks of the last outcome then report.
  RecordOutcome last = RecordOutcome::Record;
  int32_t lineCount = 0;
  int32_t recordCount = 0;
  int keysRead = 0;
};

// Fresh records, the syntax in the settings, and the input opened as the run driver opens it.
kolvo::FileHandle openSource(const Source& source) {
  // The reset comes first because the steps below, and the callers after them, put the input, the
  // read size, keys and failures into the fake. Anything set on the fake before openSource must
  // not be relied on afterwards.
  fake::reset();
  kolvo::settings.delimiter = source.syntax.delimiter;
  kolvo::settings.quoteChar = source.syntax.quote;
  kolvo::settings.escapeChar = source.syntax.escape;
  kolvo::settings.eolChar = source.syntax.eol;
  kolvo::settings.commentLength = static_cast<int>(std::strlen(source.syntax.comment));
  // The prefix is copied without a terminating zero; its length travels in commentLength. Nothing
  // here checks the length, so a case's prefix has to fit the settings' array.
  std::memcpy(kolvo::settings.commentPrefix, source.syntax.comment,
              static_cast<std::size_t>(kolvo::settings.commentLength));
  kolvo::settings.ctrlZAsData = source.syntax.ctrlZAsData;
  kolvo::settings.csv = source.syntax.csv;
  kolvo::settings.fieldBreaks = source.syntax.breaks;
  kolvo::settings.strict = source.syntax.strict;
  // The widths must be back at 0 before a writing pass. Widths left by a measuring pass would make
  // the sink pad the fields, and the fill could not be told from data.
  kolvo::resetWidthTable();
  fake::setReadChunk(source.chunk);
  fake::addFile("in", source.input);
  kolvo::FileHandle input = kolvo::noFile;
  // EXPECT and not ASSERT, since an ASSERT returns without a value and compiles only in a void
  // function.
  EXPECT_TRUE(kolvo::openInputFile("in", &input));
  // With failReadAt at 1 the parser's first request for bytes is the one that fails, as the first
  // row of readFailureCases expects.
  if (source.failReadAt > 0) fake::failRead(source.failReadAt, source.readError);
  return input;
}

// The console, the counters and the key count live in globals that the next pass starts afresh, so
// they are copied here. Call this before the next openSource, or the results of the two passes get
// mixed.
void finishPass(Pass* pass) {
  pass->console = fake::console();
  pass->lineCount = kolvo::runState.lineCount;
  pass->recordCount = kolvo::runState.recordCount;
  pass->keysRead = fake::keysRead();
}

// Runs readRecord without an output file until it reports something other than Record, answering
// its questions from keys in order. The records member of the result stays empty, because the
// fields can be seen only through the output.
Pass measuringPass(const Source& source, const std::vector<int>& keys) {
  kolvo::FileHandle input = openSource(source);
  // The keys go in after openSource, which resets the fake.
  fake::scriptKeys(keys);
  Pass pass;
  for (int call = 0; call < callLimit && pass.last == RecordOutcome::Record; ++call) {
    pass.last = kolvo::readRecord(input, kolvo::noFile);
  }
  finishPass(&pass);
  kolvo::closeFile(input);
  return pass;
}

// Cuts at each mark and takes what follows the last one as the final field, so n marks give n + 1
// fields. Empty output therefore gives one empty field, which is what the row "escape alone"
// expects of its record.
Record splitFields(const std::string& output) {
  Record fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t mark = output.find(fieldMark, start);
    if (mark == std::string::npos) break;
    fields.push_back(output.substr(start, mark - start));
    start = mark + fieldMark.size();
  }
  // The sink writes the separator between fields and not after the last, so the tail is a field
  // even when it is empty: a, mark, b, mark gives a, b and an empty field.
  fields.push_back(output.substr(start));
  return fields;
}

// Runs the same input with an output file and collects the fields of the calls that returned
// Record. No keys are scripted: a writing pass is expected to ask nothing.
Pass writingPass(const Source& source) {
  kolvo::FileHandle input = openSource(source);
  // The separator is set after openSource so that the pass starts from the settings made there and
  // changes just this one.
  std::memcpy(kolvo::settings.separator, fieldMark.data(), fieldMark.size());
  kolvo::settings.separatorLength = static_cast<int>(fieldMark.size());
  kolvo::FileHandle output = kolvo::noFile;
  EXPECT_TRUE(kolvo::createOutputFile("out", &output));
  Pass pass;
  std::size_t seen = 0;
  for (int call = 0; call < callLimit && pass.last == RecordOutcome::Record; ++call) {
    pass.last = kolvo::readRecord(input, output);
    // What a call wrote before it reported EndOfInput or Stopped is left out of the records, so
    // each entry belongs to one finished record.
    if (pass.last != RecordOutcome::Record) break;
    // The file holds the output of the whole pass so far, and seen marks where this call's bytes
    // begin. After a first record a,b the file has 4 bytes, a, the two-byte mark and b, so the
    // next record is split from offset 4. This relies on readRecord having put its bytes in the
    // file by the time it returns.
    const std::string written = fake::contents("out");
    pass.records.push_back(splitFields(written.substr(seen)));
    seen = written.size();
  }
  finishPass(&pass);
  kolvo::closeFile(output);
  kolvo::closeFile(input);
  return pass;
}

// Rows are written by position, so members after the ones a row needs fall back to the defaults.
// To reach recordCount and lineCount a row must also spell out console, keys and last.
struct ParseCase {
  const char* name;
  std::string input;
  Syntax syntax = {};
  // These are the records of the whole input, even where the measuring pass stops early, because
  // the writing pass in these tests reads on to the end.
  Records records = {};        // the fields handed over, as the writing pass meets them
  std::string console = "";    // the measuring pass's warnings and questions
  std::vector<int> keys = {};  // answers to the field-count question
  // This is for the measuring pass alone; checkCase demands EndOfInput from the writing pass
  // whatever stands here.
  RecordOutcome last = RecordOutcome::EndOfInput;  // measuring pass
  int32_t recordCount = -1;                        // measuring pass; -1: as many as records
  // The default fails for a case with comment lines or with breaks inside csv fields: both add
  // lines without adding records. Such a row must give the number.
  int32_t lineCount = -1;                          // measuring pass; -1: as many as records
};

// Runs one row through both passes at one read size. Each pass opens the source anew, so neither
// depends on what the other left behind.
void checkCase(const ParseCase& row, uint32_t chunk) {
  SCOPED_TRACE(std::string(row.name) + " | " + chunkName(chunk) + " | input " + show(row.input));
  const Source source{row.input, row.syntax, chunk};
  const int32_t records = static_cast<int32_t>(row.records.size());

  const Pass measured = measuringPass(source, row.keys);
  EXPECT_EQ(measured.console, row.console) << "measuring pass console: " << show(measured.console);
  EXPECT_STREQ(show(measured.last), show(row.last)) << "last outcome of the measuring pass";
  // The default of -1 means that every record was counted. A row whose measuring pass stops gives
  // its own number, since the record that a No refuses is not counted.
  EXPECT_EQ(measured.recordCount, row.recordCount < 0 ? records : row.recordCount)
      << "recordCount after the measuring pass";
  EXPECT_EQ(measured.lineCount, row.lineCount < 0 ? records : row.lineCount)
      << "lineCount after the measuring pass";
  // An equal count shows both that no question was skipped and that none was asked beyond those
  // the row answers.
  EXPECT_EQ(measured.keysRead, static_cast<int>(row.keys.size())) << "keys taken";

  const Pass written = writingPass(source);
  // The records are compared inside EXPECT_TRUE so that a failure prints the short form from show.
  // EXPECT_EQ would print the raw fields, some of them tens of thousands of bytes long.
  EXPECT_TRUE(written.records == row.records)
      << "fields:   " << show(written.records) << "\nexpected: " << show(row.records);
  // This holds also for rows whose measuring pass warns or asks: the same input, read with an
  // output file, must pass silently.
  EXPECT_EQ(written.console, "") << "the writing pass prints nothing: " << show(written.console);
  EXPECT_STREQ(show(written.last), "EndOfInput") << "last outcome of the writing pass";
  // The writing pass counts all of its records even where the measuring pass stopped: for a,b / c
  // / d,e answered with No, the counts are 1 after measuring and 3 after writing.
  EXPECT_EQ(written.recordCount, records) << "recordCount after the writing pass";
}

void checkTable(const ParseCase* rows, std::size_t count) {
  for (uint32_t chunk : readChunks) {
    for (std::size_t i = 0; i < count; ++i) checkCase(rows[i], chunk);
  }
}

const Syntax hashComment = {.comment = "#"};
const Syntax rem = {.comment = "REM"};
const Syntax semicolonEol = {.eol = ';'};

// A quote closes its field only before a delimiter or a line end. In 'ab'cd,ef the second quote
// stands before c, so it is data, the comma after it is data too, and the line gives the single
// field ab'cd,ef with a warning. Where a row's records differ in their field count, its console
// needs the mismatch text and its keys an answer, even if the row is about something else. Line
// numbers skip empty lines but count comment lines.
const ParseCase syntaxCases[] = {
    // One record per line, CR LF line ends.
    {"plain fields", "a,b,c\r\n", {}, {{"a", "b", "c"}}},
    {"empty fields only", ",,\r\n", {}, {{"", "", ""}}},
    {"delimiter at the end", "a,b,\r\n", {}, {{"a", "b", ""}}},
    {"delimiter at the start", ",a\r\n", {}, {{"", "a"}}},
    {"quoted delimiter", "'a,b',c\r\n", {}, {{"a,b", "c"}}},
    {"quote inside a field is data", "ab'c,d\r\n", {}, {{"ab'c", "d"}}},
    {"quote after a space is data", " 'a,b'\r\n", {}, {{" 'a", "b'"}}},
    {"doubled quote stays doubled", "'a''b',c\r\n", {}, {{"a''b", "c"}}},
    {"tripled quote stays tripled", "'a'''b',c\r\n", {}, {{"a'''b", "c"}}},
    {"quote followed by data keeps the field open",
     "'ab'cd,ef\r\n",
     {},
     {{"ab'cd,ef"}},
     quoteOpen(1)},
    {"closing quote at the line end", "'ab'c'\r\n", {}, {{"ab'c"}}},
    {"quoted field alone", "'ab'\r\n", {}, {{"ab"}}},
    {"empty quoted field", "'',x\r\n", {}, {{"", "x"}}},
    {"two quotes then data", "''x,y\r\n", {}, {{"'x,y"}}, quoteOpen(1)},
    {"quote never closed", "'abc\r\n", {}, {{"abc"}}, quoteOpen(1)},
    {"escaped delimiter", "a!,b,c\r\n", {}, {{"a,b", "c"}}},
    {"escaped opening quote", "!'a',b\r\n", {}, {{"'a'", "b"}}},
    {"escaped escape", "a!!b,c\r\n", {}, {{"a!b", "c"}}},
    {"escape inside quotes is data", "'a!'b',c\r\n", {}, {{"a!'b", "c"}}},
    {"escape after a quote inside quotes", "'a'!b',c\r\n", {}, {{"a'!b", "c"}}},
    {"escape before the line end is dropped", "ab!\r\n", {}, {{"ab"}}},
    {"escape alone", "!\r\n", {}, {{""}}},
    {"quoted field never continues on the next line",
     "'a\r\nb',c\r\n",
     {},
     {{"a"}, {"b'", "c"}},
     quoteOpen(1) + mismatch(2, 2, 1, 1) + "y\n",
     {'y'}},
    {"escape before the line end does not join lines", "a!\r\nb\r\n", {}, {{"a"}, {"b"}}},
    {"zero byte is data", "a\0b,c\r\n"s, {}, {{"a\0b"s, "c"}}},
    {"no quoting", "'a,b'\r\n", {.quote = 0}, {{"'a", "b'"}}},
    {"other delimiter, comma is data", "a,b|c\r\n", {.delimiter = '|'}, {{"a,b", "c"}}},
    {"last line without a line end", "a,b\r\nc,d", {}, {{"a", "b"}, {"c", "d"}}},

    // Quoted fields after the first: the block's loop takes these from a field start, so a wrong
    // byte count there shows in these rows.
    {"quoted field in the middle", "x,'a,b',c\r\n", {}, {{"x", "a,b", "c"}}},
    {"quoted field last", "x,y,'ab'\r\n", {}, {{"x", "y", "ab"}}},
    {"empty quoted field after the first", "x,'',y\r\n", {}, {{"x", "", "y"}}},
    {"two quoted fields in a row", "x,'a','b',c\r\n", {}, {{"x", "a", "b", "c"}}},
    {"doubled quote after the first field", "x,'a''b',c\r\n", {}, {{"x", "a''b", "c"}}},
    {"escape inside a later quoted field", "x,'a!b',c\r\n", {}, {{"x", "a!b", "c"}}},
    {"long quoted field after the first",
     "x,'0123456789abcdefghij,0123456789abcdefghij',y\r\n",
     {},
     {{"x", "0123456789abcdefghij,0123456789abcdefghij", "y"}}},
    {"later quoted field followed by data", "x,'ab'cd,e\r\n", {}, {{"x", "ab'cd,e"}}, quoteOpen(1)},
    {"later quoted field never closed", "x,'abc\r\n", {}, {{"x", "abc"}}, quoteOpen(1)},

    // Line ends and empty lines.
    {"LF only", "a,b\nc,d\n", {}, {{"a", "b"}, {"c", "d"}}},
    {"CR only", "a,b\rc,d\r", {}, {{"a", "b"}, {"c", "d"}}},
    {"LF only with empty lines", "\n\na,b\n\n\nc,d", {}, {{"a", "b"}, {"c", "d"}}},
    {"empty input", "", {}, {}},
    {"empty lines only", "\r\n\r\n\n\r\r", {}, {}},
    {"empty lines are not counted in line numbers",
     "\r\n\r\na,b\r\n\r\n\r\nc\r\n",
     {},
     {{"a", "b"}, {"c"}},
     mismatch(2, 1, 1, 2) + "y\n",
     {'y'}},

    // Comment lines.
    {"comment lines between records",
     "#x,y\r\na,b\r\n#z\r\nc,d\r\n",
     hashComment,
     {{"a", "b"}, {"c", "d"}},
     "",
     {},
     RecordOutcome::EndOfInput,
     -1,
     4},
    {"prefix after a space is data", " #x\r\n", hashComment, {{" #x"}}},
    {"comment line without a line end is counted",
     "a\r\n#x",
     hashComment,
     {{"a"}},
     "",
     {},
     RecordOutcome::EndOfInput,
     -1,
     2},
    {"two comment lines only",
     "#a\r\n#b\r\n",
     hashComment,
     {},
     "",
     {},
     RecordOutcome::EndOfInput,
     0,
     2},
    {"quote and delimiter in a comment line mean nothing",
     "#'a\r\nb\r\n",
     hashComment,
     {{"b"}},
     "",
     {},
     RecordOutcome::EndOfInput,
     -1,
     2},
    {"comment lines count in line numbers, empty lines do not",
     "#c\r\n\r\na,b\r\n\r\nc\r\n",
     hashComment,
     {{"a", "b"}, {"c"}},
     mismatch(3, 1, 2, 2) + "y\n",
     {'y'},
     RecordOutcome::EndOfInput,
     -1,
     3},
    {"three-byte prefix, partial matches are data",
     "REM hi,there\r\nREx,y\r\nRE,y\r\nRX,y\r\n",
     rem,
     {{"REx", "y"}, {"RE", "y"}, {"RX", "y"}},
     "",
     {},
     RecordOutcome::EndOfInput,
     -1,
     4},
    {"partial prefix before the line end", "RE\r\nx\r\n", rem, {{"RE"}, {"x"}}},
    {"partial prefix at the end of the input", "RE", rem, {{"RE"}}},
    {"first prefix byte at the end of the input", "R", rem, {{"R"}}},
    {"quote after a partial prefix is data", "#'a,b'\r\n", {.comment = "##"}, {{"#'a", "b'"}}},
    {"escape after a partial prefix", "R!,x\r\n", {.escape = '!', .comment = "RE"}, {{"R,x"}}},

    // An end-of-line byte besides CR and LF.
    {"eolChar ends records", "a,b;c,d;e,f", semicolonEol, {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
    {"eolChar empty lines", ";;a;;b;", semicolonEol, {{"a"}, {"b"}}},
    {"eolChar inside quotes ends the record",
     "'a;b',c;",
     semicolonEol,
     {{"a"}, {"b'", "c"}},
     quoteOpen(1) + mismatch(2, 2, 1, 1) + "y\n",
     {'y'}},
    {"eolChar ends a comment line",
     "#x;a\r\n",
     {.eol = ';', .comment = "#"},
     {{"a"}},
     "",
     {},
     RecordOutcome::EndOfInput,
     -1,
     2},
};

// Covers the syntax without csv at the three read sizes; the trace names row, size and input, so a
// failure can be traced to one run.
TEST(RecordParser, SplitsRecordsAndFields) {
  checkTable(syntaxCases, std::size(syntaxCases));
}

// Under the Ctrl-Z rule a 0x1A that is the last byte of the file ends the input; with ctrlZAsData
// every byte is data.
struct CtrlZCase {
  const char* name;
  std::string input;
  // The expected fields under the rule. Where the two lists agree, the 0x1A is data either way.
  Records atEnd;   // ctrlZAsData clear
  Records asData;  // ctrlZAsData set
};

// A string object joined with + keeps the byte apart from what follows. In one literal, \x1A
// before a c would be read as a longer hex escape, since such an escape takes in every hex digit
// after it.
const std::string z = "\x1A";
// Lines that fill the first 65,535 bytes, so that the next byte is the last of the first block.
const std::string firstBlock = bytes(65533, 'p') + "\r\n";

// At the end of the input a run of one or three 0x1A loses its last byte, while a run of two or
// four keeps them all: a with three gives a with two. The rows around firstBlock repeat this where
// the run starts on the last byte of the first block, so the decision needs the block after it.
// There 65,533 p and CR LF make 65,535 bytes, and the first 0x1A is byte 65,536.
const CtrlZCase ctrlZCases[] = {
    {"at the end", "a,b" + z, {{"a", "b"}}, {{"a", "b" + z}}},
    {"inside a field", "a,b" + z + "c\r\n", {{"a", "b" + z + "c"}}, {{"a", "b" + z + "c"}}},
    {"before CR LF", "a,b" + z + "\r\n", {{"a", "b" + z}}, {{"a", "b" + z}}},
    {"pair at the end", "a" + z + z, {{"a" + z + z}}, {{"a" + z + z}}},
    {"run of three at the end", "a" + z + z + z, {{"a" + z + z}}, {{"a" + z + z + z}}},
    {"run of four at the end",
     "a" + z + z + z + z,
     {{"a" + z + z + z + z}},
     {{"a" + z + z + z + z}}},
    {"only byte", z, {}, {{z}}},
    {"two bytes only", z + z, {{z + z}}, {{z + z}}},
    {"a line of its own", z + "\r\na", {{z}, {"a"}}, {{z}, {"a"}}},
    {"after the last line end", "a\r\n" + z, {{"a"}}, {{"a"}, {z}}},
    {"last byte of the first block, data follows",
     firstBlock + z + "y\r\n",
     {{bytes(65533, 'p')}, {z + "y"}},
     {{bytes(65533, 'p')}, {z + "y"}}},
    {"last byte of the first block and of the file",
     firstBlock + z,
     {{bytes(65533, 'p')}},
     {{bytes(65533, 'p')}, {z}}},
    {"pair across the block boundary",
     firstBlock + z + z,
     {{bytes(65533, 'p')}, {z + z}},
     {{bytes(65533, 'p')}, {z + z}}},
    {"run of three across the block boundary",
     firstBlock + z + z + z,
     {{bytes(65533, 'p')}, {z + z}},
     {{bytes(65533, 'p')}, {z + z + z}}},
};

// Runs each row twice, with the rule and with ctrlZAsData, so that a row shows what the setting
// changes.
TEST(RecordParser, CtrlZEndsTheInputOnlyAsTheLastByte) {
  for (uint32_t chunk : readChunks) {
    for (const CtrlZCase& row : ctrlZCases) {
      // Console and keys stay empty, so a row here must not hold records of different field
      // counts.
      const ParseCase atEnd{row.name, row.input, {}, row.atEnd};
      checkCase(atEnd, chunk);
      const ParseCase asData{row.name, row.input, {.ctrlZAsData = true}, row.asData};
      // Placed after the first check, so that only a failure of the second one carries this label.
      // It ends with the loop body.
      SCOPED_TRACE("ctrlZAsData");
      checkCase(asData, chunk);
    }
  }
}

// An unquoted field holds up to 65,537 bytes. One more byte cuts it, and so does a delimiter after
// a full field: the ,w is dropped with the rest of the line, leaving one field and not two. The
// limit is per field, so a line of 40,000 + 1 + 40,000 bytes passes. For the field count, 1,025
// fields bring the message once, 1,026 or more twice, and the measuring pass then reports Stopped
// although the record is counted, unless a question follows and is answered with No.
const ParseCase limitCases[] = {
    {"65,537 bytes before CR LF are handed over whole",
     bytes(65537) + "\r\nn\r\n",
     {},
     {{bytes(65537)}, {"n"}}},
    {"65,537 bytes at the end of the input", bytes(65537), {}, {{bytes(65537)}}},
    {"65,538 bytes before CR LF are cut to 65,537",
     bytes(65538) + "\r\nn\r\n",
     {},
     {{bytes(65537)}, {"n"}},
     overLong(1)},
    {"65,537 bytes before ,w: the rest of the line is dropped",
     bytes(65537) + ",w\r\nn\r\n",
     {},
     {{bytes(65537)}, {"n"}},
     overLong(1)},
    {"65,538 bytes before ,w",
     bytes(65538) + ",w\r\nn\r\n",
     {},
     {{bytes(65537)}, {"n"}},
     overLong(1)},
    {"a later field cut, on line 2",
     "a,b\r\nc," + bytes(70000) + ",d\r\ne,f\r\n",
     {},
     {{"a", "b"}, {"c", bytes(65537)}, {"e", "f"}},
     overLong(2)},
    {"quoted: 65,536 bytes, quote, yz",
     "'" + bytes(65536) + "'yz\r\nn\r\n",
     {},
     {{bytes(65536) + "'y"}, {"n"}},
     overLong(1) + quoteOpen(1)},
    {"a long line of short fields is not over-long",
     bytes(40000) + "," + bytes(40000) + "\r\n",
     {},
     {{bytes(40000), bytes(40000)}}},
    {"1024 fields", fieldsLine(1024) + "\r\n", {}, {xs(1024)}},
    {"1025 fields: the sink's limit once",
     fieldsLine(1025) + "\r\nx\r\n",
     {},
     {xs(1025), {"x"}},
     fieldLimit,
     {},
     RecordOutcome::Stopped,
     1,
     1},
    {"1026 fields: the sink's limit twice",
     fieldsLine(1026) + "\r\n",
     {},
     {xs(1026)},
     fieldLimit + fieldLimit,
     {},
     RecordOutcome::Stopped,
     1,
     1},
    {"1030 fields: still twice, the parser stops at the next byte",
     fieldsLine(1030) + "\r\n",
     {},
     {xs(1030)},
     fieldLimit + fieldLimit,
     {},
     RecordOutcome::Stopped,
     1,
     1},
    {"2 fields, then 1026 fields, Yes",
     "a,b\r\n" + fieldsLine(1026) + "\r\n",
     {},
     {{"a", "b"}, xs(1026)},
     fieldLimit + fieldLimit + mismatch(2, 1026, 1, 2) + "y\n",
     {'y'},
     RecordOutcome::Stopped,
     2,
     2},
    {"2 fields, then 1026 fields, No",
     "a,b\r\n" + fieldsLine(1026) + "\r\n",
     {},
     {{"a", "b"}, xs(1026)},
     fieldLimit + fieldLimit + mismatch(2, 1026, 1, 2) + "n\n",
     {'n'},
     RecordOutcome::Stopped,
     1,
     1},
};

// The writing pass is expected to hand over even 1,030 fields without a message: in these rows the
// field limit shows in the measuring pass alone.
TEST(RecordParser, CutsOverLongFieldsAndStopsAtTheFieldLimit) {
  checkTable(limitCases, std::size(limitCases));
}

const ParseCase questionCases[] = {
    {"No stops, and the record is not counted",
     "a,b\r\nc\r\nd,e\r\n",
     {},
     {{"a", "b"}, {"c"}, {"d", "e"}},
     mismatch(2, 1, 1, 2) + "n\n",
     {'n'},
     RecordOutcome::Stopped,
     1,
     1},
    {"Yes asks again",
     "a,b\r\nc\r\nd\r\n",
     {},
     {{"a", "b"}, {"c"}, {"d"}},
     mismatch(2, 1, 1, 2) + "y\n" + mismatch(3, 1, 1, 2) + "y\n",
     {'y', 'y'}},
    {"All asks once",
     "a,b\r\nc\r\nd\r\ne,f,g\r\n",
     {},
     {{"a", "b"}, {"c"}, {"d"}, {"e", "f", "g"}},
     mismatch(2, 1, 1, 2) + "a\n",
     {'a'}},
    {"every record is compared with the first",
     "a\r\nb,c\r\nd,e\r\n",
     {},
     {{"a"}, {"b", "c"}, {"d", "e"}},
     mismatch(2, 2, 1, 1) + "Y\n" + mismatch(3, 2, 1, 1) + "N\n",
     {'Y', 'N'},
     RecordOutcome::Stopped,
     2,
     2},
    {"the unterminated quote is reported first",
     "a,b\r\n'c\r\n",
     {},
     {{"a", "b"}, {"c"}},
     quoteOpen(2) + mismatch(2, 1, 1, 2) + "y\n",
     {'y'}},
    {"the first record of the pass sets the reference",
     "\r\n#x\r\na\r\nb,c\r\n",
     hashComment,
     {{"a"}, {"b", "c"}},
     mismatch(3, 2, 2, 1) + "y\n",
     {'y'},
     RecordOutcome::EndOfInput,
     -1,
     3},
};

// A key too many or too few in a row fails here through the count of keys taken, even if the
// console text happens to agree.
TEST(RecordParser, AsksWhenTheFieldCountDiffers) {
  checkTable(questionCases, std::size(questionCases));
}

// --csv: a doubled quote inside a quoted field is one quote of data, and a CR LF, LF or CR inside
// one is a line break of the field, written as --field-breaks says (refuse stops the measuring
// pass at the first; the writing pass, which never meets one then, keeps the bytes). A record
// over lines counts each of them; messages name the line a record or a field starts on.
const Syntax csvRefuse = {.csv = true};
// One space replaces each line break, and CR LF counts as a single break: 'a CR LF b' gives a b,
// while two CR LF in a row give two spaces.
const Syntax csvSpace = {.csv = true, .breaks = kolvo::FieldBreaks::Space};
// The field keeps its CR and LF bytes as they were read; the line count rises just as it does with
// Space.
const Syntax csvKeep = {.csv = true, .breaks = kolvo::FieldBreaks::Keep};

// Inside quotes, pairs are taken from the left: 'a'','''',b' opens, then gives a, one quote, a
// comma, two quotes, a comma and b. An LF followed by a CR is two breaks, so a CR LF CR LF b LF CR
// c has four, and with the line end after the record the count is 5. A quote before another byte
// neither closes the field nor ends the record, so the field runs on to the end of the input and
// the measuring pass stops, naming the line the field opened on.
const ParseCase csvCases[] = {
    {"doubled quote at the start", "'''a',b\r\n", csvRefuse, {{"'a", "b"}}},
    {"doubled quote in the middle", "'a''b',c\r\n", csvRefuse, {{"a'b", "c"}}},
    {"doubled quote at the end", "x,'ab'''\r\n", csvRefuse, {{"x", "ab'"}}},
    {"a field that is only a doubled quote", "'''',x\r\n", csvRefuse, {{"'", "x"}}},
    {"doubled quotes around a delimiter", "'a'','''',b',c\r\n", csvRefuse, {{"a','',b", "c"}}},
    {"empty quoted field", "'',x\r\n", csvRefuse, {{"", "x"}}},
    {"quote inside an unquoted field is data", "ab'c,d''\r\n", csvRefuse, {{"ab'c", "d''"}}},
    {"escape inside quotes is data", "'a!'b',c\r\n", csvRefuse, {{"a!'b", "c"}}},
    {"CR LF inside quotes, space",
     "'a\r\nb',c\r\nd,e\r\n",
     csvSpace,
     {{"a b", "c"}, {"d", "e"}},
     "",
     {},
     RecordOutcome::EndOfInput,
     -1,
     3},
    {"CR LF inside quotes, keep",
     "'a\r\nb',c\r\n",
     csvKeep,
     {{"a\r\nb", "c"}},
     "",
     {},
     RecordOutcome::EndOfInput,
     -1,
     2},
    {"LF and CR inside quotes, each a line",
     "'a\nb',c\n'd\re',f\r",
     csvSpace,
     {{"a b", "c"}, {"d e", "f"}},
     "",
     {},
     RecordOutcome::EndOfInput,
     -1,
     4},
    {"a CR, bytes, then an LF are two line breaks",
     "'a\rbc\nd',e\r\n",
     csvKeep,
     {{"a\rbc\nd", "e"}},
     "",
     {},
     RecordOutcome::EndOfInput,
     -1,
     3},
    {"empty lines inside quotes are lines of the field",
     "'a\r\n\r\nb\n\rc'\r\n",
     csvSpace,
     {{"a  b  c"}},
     "",
     {},
     RecordOutcome::EndOfInput,
     -1,
     5},
    {"a CR inside quotes, then the closing quote and an LF",
     "'a\r'\nb\r\n",
     csvSpace,
     {{"a "}, {"b"}},
     "",
     {},
     RecordOutcome::EndOfInput,
     -1,
     3},
    {"warnings name the line the record starts on",
     "a,'x\r\ny'\r\nb\r\nc,'z\r\nw\r\nv',u,t\r\n",
     csvSpace,
     {{"a", "x y"}, {"b"}, {"c", "z w v", "u", "t"}},
     mismatch(3, 1, 1, 2) + "y\n" + mismatch(4, 4, 1, 2) + "y\n",
     {'y', 'y'},
     RecordOutcome::EndOfInput,
     -1,
     6},
    {"a quote that closes before other bytes is data, to the end of the input",
     "a,b\r\n'ab'cd,ef\r\ng\r\n",
     csvSpace,
     {{"a", "b"}, {"ab'cd,ef g "}},
     neverCloses(2),
     {},
     RecordOutcome::Stopped,
     1,
     1},
    {"a field that never closes is named by the line it opens on",
     "a,'x\r\ny','z\r\nw",
     csvSpace,
     {{"a", "x y", "z w"}},
     neverCloses(2),
     {},
     RecordOutcome::Stopped,
     0,
     0},
    {"a quote open at the end of the input right after it opens",
     "x,'",
     csvKeep,
     {{"x", ""}},
     neverCloses(1),
     {},
     RecordOutcome::Stopped,
     0,
     0},
    {"a quote that closes at the end of the input", "x,'a'''", csvKeep, {{"x", "a'"}}},
    {"a doubled quote at the end of the input leaves the field open",
     "x,'a''",
     csvKeep,
     {{"x", "a'"}},
     neverCloses(1),
     {},
     RecordOutcome::Stopped,
     0,
     0},
    {"refuse stops at the first line break in quotes",
     "a,b\r\nc,'d\r\ne',f\r\n",
     csvRefuse,
     {{"a", "b"}, {"c", "d\r\ne", "f"}},
     breakRefused(2, 2),
     {},
     RecordOutcome::Stopped,
     1,
     1},
    {"refuse names the field's column",
     "x,y,z\r\nd,e,'f\ng'\r\n",
     csvRefuse,
     {{"x", "y", "z"}, {"d", "e", "f\ng"}},
     breakRefused(2, 3),
     {},
     RecordOutcome::Stopped,
     1,
     1},
    {"the extra line end ends the record inside quotes, as described",
     "'a;b',c;",
     {.eol = ';', .csv = true, .breaks = kolvo::FieldBreaks::Space},
     {{"a"}, {"b'", "c"}},
     quoteOpen(1) + mismatch(2, 2, 1, 1) + "y\n",
     {'y'}},
    {"an over-long quoted field is cut at its line, as described",
     "'" + bytes(65538) + "\r\nz',y\r\n",
     csvSpace,
     {{bytes(65537)}, {"z'", "y"}},
     overLong(1) + quoteOpen(1) + mismatch(2, 2, 1, 1) + "y\n",
     {'y'}},
};

// In rows that refuse a break or leave a field open, the writing pass still goes to the end of the
// input; the stop belongs to the measuring pass.
TEST(RecordParser, ReadsQuotedFieldsAsRfc4180) {
  checkTable(csvCases, std::size(csvCases));
}

// --strict: the first warning after which the measuring pass would go on ends it, as No would:
// the record is not counted, and no question is asked.
const Syntax strict = {.strict = true};

const ParseCase strictCases[] = {
    {"an unterminated quote",
     "a\r\n'abc\r\nx\r\n",
     strict,
     {{"a"}, {"abc"}, {"x"}},
     quoteOpen(2),
     {},
     RecordOutcome::Stopped,
     1,
     1},
    {"an over-long field cut, before its open quote's warning",
     "'" + bytes(65538) + "\r\nn\r\n",
     strict,
     {{bytes(65537)}, {"n"}},
     overLong(1),
     {},
     RecordOutcome::Stopped,
     0,
     0},
    {"another field count: the warning, and no question",
     "a,b\r\nc\r\nd\r\n",
     strict,
     {{"a", "b"}, {"c"}, {"d"}},
     strictMismatch(2, 1, 1, 2),
     {},
     RecordOutcome::Stopped,
     1,
     1},
    {"a run without warnings goes on", "a,'b'\r\nc,d\r\n", strict, {{"a", "b"}, {"c", "d"}}},
    {"under --csv a quote open at the line end is no warning",
     "'a\r\nb'\r\n",
     {.csv = true, .breaks = kolvo::FieldBreaks::Keep, .strict = true},
     {{"a\r\nb"}},
     "",
     {},
     RecordOutcome::EndOfInput,
     1,
     2},
};

// The setting is on in the writing pass too, and checkCase still expects all records and a silent
// console from it.
TEST(RecordParser, StrictEndsThePassAtTheFirstWarning) {
  checkTable(strictCases, std::size(strictCases));
}

// Looks at the flag itself, which the table rows see only through the questions that do not come.
TEST(RecordParser, AllIsRememberedForTheRun) {
  // The result is dropped on purpose: the state is read from the global, which stands until the
  // next openSource.
  measuringPass({"a,b\r\nc\r\n", {}}, {'a'});
  EXPECT_TRUE(kolvo::runState.acceptAllMismatches);
}

// A failed read ends the input for that request only; the next request reads again.
struct ReadFailureCase {
  const char* name;
  // This carries the read size and the failing read together, as the two decide at which byte the
  // input breaks off.
  Source source;
  Records records;             // as the writing pass meets them
  std::string writingConsole;  // the message shows in both passes
  std::string measuringConsole;
  std::vector<int> keys = {};
  int32_t measuredRecords = -1;  // -1: as many as records
};

// With reads of 3 and the second failing, ab,cd,ef first gives ab and the comma; the failure ends
// the record with an empty second field, and the next call goes on with cd,ef as a new record.
// With reads of 2 in abc,d the field is cut to ab and c,d follows, so the measuring pass has one
// field against two and asks. In the quoted row the rest, bc', begins a new record, where its
// quote is data.
const ReadFailureCase readFailureCases[] = {
    {"before the first record",
     {"a,b\r\n", {}, wholeReads, 1},
     {},
     "Read Error: 30\n",
     "Read Error: 30\n"},
    {"between two records",
     {"a,b\r\nc,d\r\n", {}, 5, 2},
     {{"a", "b"}},
     "Read Error: 30\n",
     "Read Error: 30\n"},
    {"within a record, with the error number of the read",
     {"ab,cd,ef\r\n", {}, 3, 2, 1234},
     {{"ab", ""}, {"cd", "ef"}},
     "Read Error: 1234\n",
     "Read Error: 1234\n"},
    {"within a field",
     {"abc,d\r\n", {}, 2, 2},
     {{"ab"}, {"c", "d"}},
     "Read Error: 30\n",
     "Read Error: 30\n" + mismatch(2, 2, 1, 1) + "y\n",
     {'y'}},
    {"within a quoted field",
     {"'abc'\r\n", {}, 2, 2},
     {{"a"}, {"bc'"}},
     "Read Error: 30\n",
     "Read Error: 30\n" + quoteOpen(1)},
};

// Each row runs at its own read size and not at the three of readChunks, since another size would
// move the failure to another byte.
TEST(RecordParser, FailedReadEndsTheInputForThatRequest) {
  for (const ReadFailureCase& row : readFailureCases) {
    SCOPED_TRACE(std::string(row.name) + " | " + chunkName(row.source.chunk) + " | input " +
                 show(row.source.input));
    // Here the writing pass prints as well: the read error is reported in both passes, while the
    // warnings and the question belong to the measuring pass.
    const Pass written = writingPass(row.source);
    EXPECT_TRUE(written.records == row.records)
        << "fields:   " << show(written.records) << "\nexpected: " << show(row.records);
    EXPECT_EQ(written.console, row.writingConsole);
    EXPECT_STREQ(show(written.last), "EndOfInput");

    const Pass measured = measuringPass(row.source, row.keys);
    EXPECT_EQ(measured.console, row.measuringConsole);
    EXPECT_STREQ(show(measured.last), "EndOfInput");
    EXPECT_EQ(measured.recordCount, row.measuredRecords < 0
                                        ? static_cast<int32_t>(row.records.size())
                                        : row.measuredRecords);
  }
}

// Calls readRecord directly because the pass helpers stop at the first EndOfInput and would not
// see that the following call succeeds.
TEST(RecordParser, FailedReadBeforeARecordReportsTheEndThenReadsAgain) {
  kolvo::FileHandle input = openSource({"a\r\n", {}, wholeReads, 1});
  EXPECT_STREQ(show(kolvo::readRecord(input, kolvo::noFile)), "EndOfInput");
  EXPECT_EQ(fake::console(), "Read Error: 30\n");
  EXPECT_STREQ(show(kolvo::readRecord(input, kolvo::noFile)), "Record");
  EXPECT_STREQ(show(kolvo::readRecord(input, kolvo::noFile)), "EndOfInput");
  EXPECT_EQ(kolvo::runState.recordCount, 1);
  // The console is compared again at the end to show that the two later calls added nothing to the
  // one message.
  EXPECT_EQ(fake::console(), "Read Error: 30\n");
  kolvo::closeFile(input);
}

// A bad place that fails every read of it: the record in progress ends there, and the next
// request fails at the same place again; the message comes once a pass, not once a request.
TEST(RecordParser, ABadPlaceIsReportedOnceAPass) {
  // Writing in blocks and writing piece by piece must leave the same file, the same messages and
  // the same status.
  for (bool blocks : {false, true}) {
    const runs::Flow flow = {.name = blocks ? "gathered in blocks" : "piece by piece",
                             .arguments = {"in.csv", "out.txt", "-k"},
                             .files = {{"in.csv", "ab,cd\r\nef,gh\r\n"}},
                             .inject =
                                 [blocks] {
                                   // The first read brings ab,c and the next one fails, so the
                                   // record ends as ab and c. The widths are then 2 and 1, and the
                                   // output is abc with CR LF, 5 bytes.
                                   fake::setReadChunk(4);
                                   fake::failReadsAt(5, false);
                                   kolvo::writeInBlocks = blocks;
                                 },
                             .status = 0,
                             .console =
                                 "\nParsing in.csv ...Read Error: 30\n"
                                 "\nNumber of Records : 1\nNumber of Fields  : 2  (2, 1)\n"
                                 "\nCreating out.txt ...Read Error: 30\n"
                                 "\nRecords Created   : 1\nFile Size         : 5 bytes\n" +
                                 runs::timeZero,
                             .after = {{"out.txt", "abc\r\n"}}};
    // The status stays 0: a read that fails shortens the input but does not turn the run into a
    // failed one.
    runs::checkFlow(flow);
  }
}

// Once the sink has set stopRequested the parser ends the record at the next byte, hands over the
// field in progress and reports Stopped.
TEST(RecordParser, EndsTheRecordAtTheNextByteAfterAStop) {
  {
    SCOPED_TRACE("a write fails at the first field");
    kolvo::FileHandle input = openSource({"ab,cd\r\nx\r\n", {}});
    // The separator is set by hand here, as this case calls readRecord itself and does not go
    // through writingPass.
    std::memcpy(kolvo::settings.separator, fieldMark.data(), fieldMark.size());
    kolvo::settings.separatorLength = static_cast<int>(fieldMark.size());
    kolvo::FileHandle output = kolvo::noFile;
    ASSERT_TRUE(kolvo::createOutputFile("out", &output));
    // The first write is the field ab, so the stop is requested while the rest of the record is
    // still unread.
    fake::failWrite(1);
    EXPECT_STREQ(show(kolvo::readRecord(input, output)), "Stopped");
    // "ab" failed and c was dropped; the empty field in progress is handed over, but nothing is
    // written after the failed write, and its message is printed once.
    EXPECT_EQ(fake::contents("out"), "") << show(fake::contents("out"));
    EXPECT_EQ(fake::console(), "\n*** Write Failed: Error 112\n");
    // A record that ends through a stop is still counted, unlike one refused at the field-count
    // question.
    EXPECT_EQ(kolvo::runState.recordCount, 1);
    EXPECT_EQ(kolvo::runState.lineCount, 1);
    kolvo::closeFile(output);
    kolvo::closeFile(input);
  }
  {
    SCOPED_TRACE("stopped before the record begins");
    kolvo::FileHandle input = openSource({"\r\nab,c\r\n", {}});
    // Set after openSource, so that the preparation of the pass comes first and the flag is
    // already up when the parser asks for its first byte.
    kolvo::runState.stopRequested = true;
    EXPECT_STREQ(show(kolvo::readRecord(input, kolvo::noFile)), "Stopped");
    // The first byte is dropped: one empty field is handed over and the record is counted.
    EXPECT_EQ(kolvo::widthTable.widths[0], 0);
    // The reference count is taken from the first record, so 1 here shows that exactly one field
    // was handed over; its width of 0 shows that the field was empty.
    EXPECT_EQ(kolvo::runState.referenceFieldCount, 1);
    EXPECT_EQ(kolvo::runState.recordCount, 1);
    EXPECT_EQ(fake::console(), "");
    kolvo::closeFile(input);
  }
}

// The whole program: the answer No and the field limit end the run with status 11 and no
// report; the writing pass repeats none of the measuring pass's messages.
TEST(RecordParser, WholeRunStopsOrGoesOnAsTheParserReports) {
  // These flows go through the command line, where --csv takes the double quote, while the tables
  // above set a single quote themselves. A run that ends with status 11 must leave no output file.
  // In the flow with spaces for breaks both widths are 3, so a record has 3 + 1 + 3 bytes and CR
  // LF, and three records make the 27 bytes reported. In the last flow the single width is 1; the
  // second record still writes its extra field, giving 3 + 4 = 7 bytes.
  const runs::Flow flows[] = {
      {.name = "No to the field-count question",
       .arguments = {"in", "out", "-k", "-w"},
       .files = {{"in", "a,b\r\nc\r\nd,e\r\n"}},
       .keys = {'n'},
       .status = 11,
       .console = "\nParsing in ..." + mismatch(2, 1, 1, 2) + "n\n",
       .after = {{"out", std::nullopt}},
       .keysTaken = 1},
      {.name = "more than 1024 fields",
       .arguments = {"in", "out", "-k", "-w"},
       .files = {{"in", fieldsLine(1025) + "\r\n"}},
       .status = 11,
       .console = "\nParsing in ..." + fieldLimit,
       .after = {{"out", std::nullopt}}},
      {.name = "--strict: another field count ends the run without a question",
       .arguments = {"in", "out", "-k", "-w", "--strict"},
       .files = {{"in", "a,b\r\nc\r\n"}},
       .status = 11,
       .console = "\nParsing in ..." + strictMismatch(2, 1, 1, 2),
       .after = {{"out", std::nullopt}}},
      {.name = "--strict: no record where --header announces one",
       .arguments = {"in", "out", "-k", "-w", "--header", "--strict"},
       .files = {{"in", "\r\n\r\n"}},
       .status = 11,
       .console = "\nParsing in ...\n*** Error: in has no header record\n",
       .after = {{"out", std::nullopt}}},
      {.name = "without --strict an input without its header record goes through",
       .arguments = {"in", "out", "-k", "-w", "--header"},
       .files = {{"in", ""}},
       .status = 0,
       .console = "\nParsing in ...\nNumber of Records : 0\nNumber of Fields  : 0  ()\n\n"
                  "Creating out ...\nRecords Created   : 0\nFile Size         : 0 bytes\n"
                  "Time Taken        : 0 ms\n",
       .after = {{"out", ""}}},
      {.name = "--csv: a quoted field open at the end of the input",
       .arguments = {"in", "out", "-k", "-w", "--csv", "--field-breaks", "keep"},
       .files = {{"in", "a,b\r\nc,\"d\r\ne\r\n"}},
       .status = 11,
       .console = "\nParsing in ..." + neverCloses(2),
       .after = {{"out", std::nullopt}}},
      {.name = "--csv: a line break in quotes refused",
       .arguments = {"in", "out", "-k", "-w", "--csv"},
       .files = {{"in", "a,b\r\nc,\"d\r\ne\"\r\n"}},
       .status = 11,
       .console = "\nParsing in ..." + breakRefused(2, 2),
       .after = {{"out", std::nullopt}}},
      {.name = "--csv: doubled quotes and line breaks written as spaces",
       .arguments = {"in", "out", "-k", "-w", "--csv", "--field-breaks=space", "-s|"},
       .files = {{"in", "\"a\"\"b\",\"c\r\nd\"\r\n\"\",e\r\nf,g\r\n"}},
       .keys = {'y'},
       .status = 0,
       .console = "\nParsing in ...\nNumber of Records : 3\nNumber of Fields  : 2  (3, 3)\n\n"
                  "Creating out ...\nRecords Created   : 3\nFile Size         : 27 bytes\n"
                  "Time Taken        : 0 ms\n",
       .after = {{"out", "a\"b|c d\r\n   |e  \r\nf  |g  \r\n"}}},
      {.name = "warnings only in the measuring pass",
       .arguments = {"in", "out", "-k", "-q'", "-w"},
       .files = {{"in", "'a\r\nb,c\r\n"}},
       .keys = {'y'},
       .status = 0,
       .console = "\nParsing in ..." + quoteOpen(1) + mismatch(2, 2, 1, 1) +
                  "y\n\nNumber of Records : 2\nNumber of Fields  : 1  (1)\n\nCreating out ...\n"
                  "Records Created   : 2\nFile Size         : 7 bytes\nTime Taken        : 0 ms\n",
       .after = {{"out", "a\r\nbc\r\n"}},
       .keysTaken = 1},
  };
  for (const runs::Flow& flow : flows) runs::checkFlow(flow);
}

}  // namespace
