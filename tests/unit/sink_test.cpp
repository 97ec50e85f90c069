// Tests of the field sink on the in-memory platform: measuring widths and the field limit, the
// layout of the output records, the write of every piece, and what a failed write leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "output/field_sink.h"
#include "run/run.h"

namespace {

using namespace std::string_literals;
using Record = std::vector<std::string>;
using Records = std::vector<Record>;

// Bytes in readable form; a run of more than 8 equal bytes shows as {byte x count}.
std::string show(const std::string& bytes) {
  std::string text;
  // Walks run by run: ten spaces come out as {  x10}, eight or fewer are spelled out one by one.
  // The run is at least 1, so the loop moves on, and an empty input gives an empty text.
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    // The unsigned value keeps bytes from 0x80 up positive; a negative char would fail the range
    // test below and then index the hex digits out of bounds.
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    std::string one;
    if (byte == '\r') {
      one = "\\r";
    } else if (byte == '\n') {
      one = "\\n";
    } else if (byte == '\\') {
      // Doubled, so that a backslash in the data can't be mistaken for the start of an escape.
      one = "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      one = std::string(1, static_cast<char>(byte));
    } else {
      const char* hex = "0123456789ABCDEF";
      // High half first, then low half: byte 0x1F takes digits 1 and 15 and shows as \x1F.
      one = std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
    }
    if (run > 8) {
      text += "{" + one + " x" + std::to_string(run) + "}";
    } else {
      for (std::size_t k = 0; k < run; ++k) text += one;
    }
    i += run;
  }
  return text;
}

std::string spaces(std::size_t count) {
  return std::string(count, ' ');
}

const std::string limitMessage = "\n*** Error: Maximum field count of 1024 has been exceeded\n";
// The exact console text for one failed write; error 39 gives the line "*** Write Failed: Error
// 39" between two line breaks.
std::string writeFailed(int error) {
  return "\n*** Write Failed: Error " + std::to_string(error) + "\n";
}

class FieldSink : public ::testing::Test {
 protected:
  // The sink works on global tables and settings, so a test starts from a reset state. The
  // table-driven tests repeat both resets for each row, because this runs only once per test.
  void SetUp() override {
    fake::reset();
    kolvo::resetWidthTable();
  }

  // Closes only what createOutput opened. Tests that keep their own local handle close it
  // themselves and leave output at noFile.
  void TearDown() override {
    if (output != kolvo::noFile) kolvo::closeFile(output);
  }

  void createOutput() { ASSERT_TRUE(kolvo::createOutputFile("out", &output)); }

  // Copies by length, without a terminator, so a separator may hold zero bytes or fill the whole
  // array. Bytes of a longer earlier separator can remain behind it; separatorLength alone says
  // how many count.
  static void setSeparator(const std::string& separator) {
    ASSERT_LE(separator.size(), sizeof kolvo::settings.separator);
    std::memcpy(kolvo::settings.separator, separator.data(), separator.size());
    kolvo::settings.separatorLength = static_cast<int>(separator.size());
  }

  // One entry for both modes: with noFile as the file the sink measures, with an open handle it
  // writes. The length is taken from the string's size, so zero bytes inside a field count.
  static void emit(int32_t position, const std::string& field, kolvo::FileHandle file) {
    kolvo::emitField(position, reinterpret_cast<const unsigned char*>(field.data()),
                     static_cast<int32_t>(field.size()), file);
  }

  kolvo::FileHandle output = kolvo::noFile;
};

TEST_F(FieldSink, ResetClearsTheWidthsAndFillsThePadBlock) {
  // Dirties the table first, so that the zeros checked below can only come from the reset.
  for (int32_t& width : kolvo::widthTable.widths) width = 77;
  kolvo::resetWidthTable();
  for (int i = 0; i < kolvo::maxFieldCount; ++i) ASSERT_EQ(kolvo::widthTable.widths[i], 0) << i;
  const unsigned char* spaces = kolvo::padBlockOf(' ');
  for (int i = 0; i < kolvo::padBlockSize; ++i) ASSERT_EQ(spaces[i], ' ') << i;
  for (const kolvo::ColumnFormat& column : kolvo::outputFormat.columns) {
    // Compares addresses, not bytes: after a reset the columns share the one pad block of spaces
    // and none has its own copy.
    ASSERT_EQ(column.pad, spaces);
    ASSERT_FALSE(column.rightAligned);
  }
}

struct MeasureCase {
  const char* name;
  int32_t position;
  int32_t length;
  int32_t widthBefore;  // of that position, where it has one
  // Compared only for positions inside the table; in the rows over the limit the 0 is just a
  // filler.
  int32_t widthAfter;
  bool overLimit;
};

// Positions count from 0, so 1024 fields occupy 0 to 1023 and position 1024 is the first one
// refused.
const MeasureCase measureCases[] = {
    {"a longer field widens its position", 5, 7, 3, 7, false},
    {"a shorter field changes nothing", 5, 2, 3, 3, false},
    {"an equal field changes nothing", 5, 3, 3, 3, false},
    {"an empty field at width 0", 0, 0, 0, 0, false},
    {"the last position is measured", 1023, 9, 0, 9, false},
    {"position 1024 is over the limit", 1024, 9, 0, 0, true},
    {"position 1025 is over the limit", 1025, 1, 0, 0, true},
    {"the greatest position is over the limit", std::numeric_limits<int32_t>::max(), 1, 0, 0, true},
};

TEST_F(FieldSink, MeasuresTheGreatestLengthUpToTheLimit) {
  // Nine bytes back the greatest length in the table, so row.length stays inside the string.
  const std::string field(9, 'm');
  for (const MeasureCase& row : measureCases) {
    SCOPED_TRACE(row.name);
    fake::reset();
    kolvo::resetWidthTable();
    // Uneven neighbours expose a write to the wrong position: in the first row position 5 holds 3
    // while position 4 holds 4 and position 6 holds 1.
    for (int i = 0; i < kolvo::maxFieldCount; ++i) kolvo::widthTable.widths[i] = i % 5;
    if (row.position < kolvo::maxFieldCount) {
      kolvo::widthTable.widths[row.position] = row.widthBefore;
    }
    // Taken after the row's own width is set, so it is the state that the call under test starts
    // from.
    const kolvo::FieldWidthTable before = kolvo::widthTable;

    kolvo::emitField(row.position, reinterpret_cast<const unsigned char*>(field.data()), row.length,
                     kolvo::noFile);

    for (int i = 0; i < kolvo::maxFieldCount; ++i) {
      // For a position over the limit i never matches, so the whole table must come through
      // unchanged.
      const int32_t expected = i == row.position ? row.widthAfter : before.widths[i];
      ASSERT_EQ(kolvo::widthTable.widths[i], expected) << "width of position " << i;
    }
    EXPECT_EQ(fake::console(), row.overLimit ? limitMessage : "");
    EXPECT_EQ(kolvo::runState.stopRequested, row.overLimit);
    EXPECT_EQ(fake::writeCalls(), 0) << "measuring writes nothing";
  }
}

// A stop request that is already set changes neither mode: the measured width still becomes 5, and
// "ab" is still written with three spaces of fill.
TEST_F(FieldSink, ActsAfterAStopAsBefore) {
  kolvo::runState.stopRequested = true;
  emit(0, "abcde", kolvo::noFile);
  EXPECT_EQ(kolvo::widthTable.widths[0], 5);
  createOutput();
  emit(0, "ab", output);
  EXPECT_EQ(fake::contents("out"), "ab   ");
  EXPECT_EQ(fake::console(), "");
}

// Whole records through both modes: measure every field, then write every field and the CR LF
// that the writing pass puts after each record.
struct LayoutCase {
  const char* name;
  std::string separator;
  Records records;
  std::vector<int32_t> widths;  // positions 0 on after measuring; the rest stay 0
  std::string output;
};

// Exactly 32 bytes, which must fit in the settings or setSeparator fails the row. It has to stand
// before layoutCases, whose initializer copies it: objects at namespace scope in one file are
// initialized in order of definition.
const std::string separator32 = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// In the first row the widths are the column maxima: 4 from "dddd", 2 from "bb", 3 from "ccc". So
// "a" gets three spaces and "e" one. Expectations with zero bytes need the s suffix, since a plain
// literal would end at the first zero byte.
const LayoutCase layoutCases[] = {
    {"example with a separator",
     "|",
     {{"a", "bb", "ccc"}, {"dddd", "e", "f"}},
     {4, 2, 3},
     "a   |bb|ccc\r\ndddd|e |f  \r\n"},
    {"example without a separator",
     "",
     {{"a", "bb", "ccc"}, {"dddd", "e", "f"}},
     {4, 2, 3},
     "a   bbccc\r\ndddde f  \r\n"},
    {"32-byte separator before every field but the first",
     separator32,
     {{"x", "y", "z"}},
     {1, 1, 1},
     "x" + separator32 + "y" + separator32 + "z\r\n"},
    {"separator written by its length", "\0\0"s, {{"a", "b"}}, {1, 1}, "a\0\0b\r\n"s},
    {"one empty field at width 0 is just CR LF", "|", {{""}}, {0}, "\r\n"},
    {"no separator before an empty first field", "|", {{"", "a"}}, {0, 1}, "|a\r\n"},
    {"zero bytes in fields", "|", {{"a\0b"s, "c"}, {"", "\0"s}}, {3, 1}, "a\0b|c\r\n   |\0\r\n"s},
    {"a position of width 0 takes only its separator",
     "|",
     {{"a", "", "b"}, {"c", "", "d"}},
     {1, 0, 1},
     "a||b\r\nc||d\r\n"},
    {"a position of width 0 without a separator takes nothing",
     "",
     {{"a", "", "b"}, {"c", "", "d"}},
     {1, 0, 1},
     "ab\r\ncd\r\n"},
    {"each record keeps its own field count",
     "|",
     {{"dd"}, {"a", "b", "c"}, {"e"}},
     {2, 1, 1},
     "dd\r\na |b|c\r\ne \r\n"},
    {"fill wider than the pad block",
     "",
     {{std::string(3000, 'w')}, {"v"}},
     {3000},
     std::string(3000, 'w') + "\r\nv" + spaces(2999) + "\r\n"},
};

TEST_F(FieldSink, LaysOutFixedLengthRecords) {
  for (const LayoutCase& row : layoutCases) {
    SCOPED_TRACE(row.name);
    fake::reset();
    kolvo::resetWidthTable();
    setSeparator(row.separator);
    // The measuring pass has to finish over all records before anything is written: the first
    // record's "a" is padded to 4 only because the second record holds "dddd".
    for (const Record& record : row.records) {
      for (std::size_t i = 0; i < record.size(); ++i) {
        emit(static_cast<int32_t>(i), record[i], kolvo::noFile);
      }
    }
    for (int i = 0; i < kolvo::maxFieldCount; ++i) {
      // Positions past the row's list must still be 0, which shows that no field was measured at a
      // wrong position.
      const int32_t expected = static_cast<std::size_t>(i) < row.widths.size()
                                   ? row.widths[static_cast<std::size_t>(i)]
                                   : 0;
      ASSERT_EQ(kolvo::widthTable.widths[i], expected) << "width of position " << i;
    }

    kolvo::FileHandle file = kolvo::noFile;
    ASSERT_TRUE(kolvo::createOutputFile("out", &file));
    for (const Record& record : row.records) {
      for (std::size_t i = 0; i < record.size(); ++i) {
        emit(static_cast<int32_t>(i), record[i], file);
      }
      // The sink writes fields only, so the test adds the record end itself, as the writing pass
      // would.
      ASSERT_TRUE(kolvo::writeFile(file, "\r\n", 2));
    }
    kolvo::closeFile(file);
    EXPECT_EQ(fake::contents("out"), row.output)
        << "output:   " << show(fake::contents("out")) << "\nexpected: " << show(row.output);
    EXPECT_EQ(fake::console(), "");
    EXPECT_FALSE(kolvo::runState.stopRequested);
  }
}

// One field written directly, piece by piece: the separator, the bytes, the fill in pieces of at
// most 1024 spaces. A failed piece ends the field's writes.
struct WriteCase {
  const char* name;
  int32_t position;
  std::string field;
  int32_t width;  // of that position; -1: a position outside the table
  std::string separator;
  int failAt;  // the n-th write of the field fails; 0: none
  std::string output;
  int writes;  // calls of the file write, the failed one included
  // Members from here on have defaults, so most rows leave them out. Initializers go in order, so
  // a row that sets the alignment or fill must also spell out the error, even where no write
  // fails.
  int error = fake::errorDiskFull;
  bool right = false;  // the column's alignment and fill
  unsigned char fill = ' ';
};

// Fill of 2500 goes out as 1024 + 1024 + 452, three writes; a failure at the third leaves 2048
// spaces. With "ab" in front the fill is 2498, so 1 + 3 writes. "-37.00" at width 8 takes three
// writes: the sign, two zeros, then "37.00".
const WriteCase writeCases[] = {
    {"empty field, fill in three pieces", 0, "", 2500, "", 0, spaces(2500), 3},
    {"first fill piece fails", 0, "", 2500, "", 1, "", 1},
    {"second fill piece fails", 0, "", 2500, "", 2, spaces(1024), 2},
    {"third fill piece fails", 0, "", 2500, "", 3, spaces(2048), 3},
    {"field then fill", 0, "ab", 2500, "", 0, "ab" + spaces(2498), 4},
    {"field bytes fail: no fill", 0, "ab", 2500, "", 1, "", 1},
    {"last fill piece fails", 0, "ab", 2500, "", 4, "ab" + spaces(2048), 4},
    {"exactly its width: no fill", 0, "abc", 3, "", 0, "abc", 1},
    {"longer than its width: whole, no fill", 0, "abcd", 3, "", 0, "abcd", 1},
    {"no separator at position 0", 0, "ab", 4, "|", 0, "ab  ", 2},
    {"separator at position 1", 1, "ab", 4, "|", 0, "|ab  ", 3},
    {"separator fails: neither bytes nor fill", 1, "ab", 4, "|", 1, "", 1},
    {"separator with an empty field at width 0", 1, "", 0, "|", 0, "|", 1},
    {"empty field at width 0 at position 0 writes nothing", 0, "", 0, "|", 0, "", 0},
    {"the error number of the failed write", 1, "ab", 4, "|", 2, "|", 2, 39},
    {"position 1024: separator, then the field whole", 1024, "xyz", -1, "|", 0, "|xyz", 2},
    {"position 1025 without a separator", 1025, "xyz", -1, "", 0, "xyz", 1},
    {"the greatest position", std::numeric_limits<int32_t>::max(), "xyz", -1, "|", 0, "|xyz", 2},
    {"right-aligned: separator, fill, then the field", 1, "ab", 4, "|", 0, "|**ab", 3,
     fake::errorDiskFull, true, '*'},
    {"right-aligned, fill fails: not the field", 1, "ab", 4, "|", 2, "|", 2, fake::errorDiskFull,
     true, '*'},
    {"zero fill: the sign first, as a piece of its own", 0, "-37.00", 8, "", 0, "-0037.00", 3,
     fake::errorDiskFull, true, '0'},
    {"zero fill: the sign's write fails", 0, "+5", 3, "", 1, "", 1, fake::errorDiskFull, true, '0'},
    {"right-aligned fill in pad-block pieces", 0, "7", 2500, "", 0, std::string(2499, '0') + "7", 4,
     fake::errorDiskFull, true, '0'},
    {"left-aligned with another fill", 0, "ab", 5, "", 0, "ab___", 2, fake::errorDiskFull, false,
     '_'},
};

TEST_F(FieldSink, WritesEveryPieceByItself) {
  for (const WriteCase& row : writeCases) {
    SCOPED_TRACE(row.name);
    fake::reset();
    kolvo::resetWidthTable();
    setSeparator(row.separator);
    // Width -1 marks positions from 1024 up, which have no slot in the table; setting a width for
    // them would index past its end.
    if (row.width >= 0) kolvo::widthTable.widths[row.position] = row.width;
    if (row.width >= 0) kolvo::setColumnFormat(row.position, row.right, row.fill);
    kolvo::FileHandle file = kolvo::noFile;
    ASSERT_TRUE(kolvo::createOutputFile("out", &file));
    if (row.failAt > 0) fake::failWrite(row.failAt, row.error);
    // Taken after the file is created, so the difference below counts only the writes of this one
    // field.
    const int writesBefore = fake::writeCalls();

    emit(row.position, row.field, file);

    EXPECT_EQ(fake::writeCalls() - writesBefore, row.writes);
    EXPECT_EQ(fake::contents("out"), row.output)
        << "output:   " << show(fake::contents("out")) << "\nexpected: " << show(row.output);
    EXPECT_EQ(fake::console(), row.failAt > 0 ? writeFailed(row.error) : "");
    // A failed write both reports its error and asks for a stop; rows without a failure must leave
    // the flag clear, even when they follow one that failed.
    EXPECT_EQ(kolvo::runState.stopRequested, row.failAt > 0);
    kolvo::closeFile(file);
  }
}

// A column's alignment and fill, written piece by piece and gathered in blocks alike: the fill
// after a left-aligned field and before a right-aligned one; with a fill of zeros a leading sign
// stays first, as a numeric printf writes it; an empty field is all fill.
TEST_F(FieldSink, AlignsAndFillsByColumn) {
  struct Row {
    const char* name;
    std::string field;
    int32_t width;
    bool right;
    unsigned char fill;
    std::string output;
  };
  // "-37.00" has 6 bytes, so width 8 leaves two zeros, placed after the sign. "-1" at width 2000
  // needs 1998 zeros, more than one pad block, between the sign and the digit.
  const Row rows[] = {
      {"a negative amount", "-37.00", 8, true, '0', "-0037.00"},
      {"a positive sign", "+5", 4, true, '0', "+005"},
      {"no sign", "37.00", 8, true, '0', "00037.00"},
      {"a sign alone", "-", 3, true, '0', "-00"},
      {"a sign that fills the width: nothing moves", "-37", 3, true, '0', "-37"},
      {"a sign inside the field is data", "3-7", 5, true, '0', "003-7"},
      {"a sign with another fill stays where it is", "-37", 5, true, '*', "**-37"},
      {"a sign of a left-aligned column with zeros", "-37", 5, false, '0', "-3700"},
      {"an empty right-aligned field is all fill", "", 4, true, '0', "0000"},
      {"an empty left-aligned field is all fill", "", 3, false, '.', "..."},
      {"right-aligned spaces", "ab", 5, true, ' ', "   ab"},
      {"a field longer than its width is written whole", "-12345", 4, true, '0', "-12345"},
      {"a fill wider than a pad block", "-1", 2000, true, '0', "-" + std::string(1998, '0') + "1"},
  };
  for (const Row& row : rows) {
    // Both ways of writing must give the same bytes, so they share one expected output.
    for (bool blocks : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (blocks ? ", gathered" : ", piece by piece"));
      fake::reset();
      kolvo::resetWidthTable();
      setSeparator("|");
      // The "x" fills its width exactly, so position 0 adds no fill and the row's own output
      // starts right after "x|".
      kolvo::widthTable.widths[0] = 1;
      kolvo::widthTable.widths[1] = row.width;
      kolvo::setColumnFormat(1, row.right, row.fill);
      kolvo::FileHandle file = kolvo::noFile;
      ASSERT_TRUE(kolvo::createOutputFile("out", &file));
      if (blocks) kolvo::startBufferedOutput(file);
      emit(0, "x", file);
      emit(1, row.field, file);
      if (blocks) {
        // Gathered bytes must be written out before the file is closed and its contents compared;
        // the result tells whether those writes succeeded.
        EXPECT_TRUE(kolvo::finishOutputWrites());
        kolvo::pauseBufferedOutput();
      }
      kolvo::closeFile(file);
      EXPECT_EQ(show(fake::contents("out")), show("x|" + row.output));
    }
  }
}

// A column's constant bytes (a copybook's FILLER items) go out with its field, piece by piece and
// gathered: the prefix before the first column, after each column its own, around a number and a
// right-aligned text too, and longer than a store block.
TEST_F(FieldSink, ConstantBytesStandAroundTheirColumns) {
  static const unsigned char prefix[] = "<<";
  static const std::string after0 = std::string(70, '=') + std::string(64, '\0');
  static const unsigned char after1[] = ">";
  kolvo::Picture picture;
  ASSERT_EQ(kolvo::readPicture("S9(3)", 5, kolvo::anyRowLength, &picture),
            kolvo::PictureVerdict::Read);
  for (bool number : {false, true}) {
    for (bool blocks : {false, true}) {
      SCOPED_TRACE(std::string(number ? "a number column" : "a right-aligned text") +
                   (blocks ? ", gathered" : ", piece by piece"));
      fake::reset();
      kolvo::resetWidthTable();
      setSeparator("");
      kolvo::widthTable.widths[0] = 2;
      kolvo::widthTable.widths[1] = 3;
      kolvo::setColumnFormat(1, true, '*');
      if (number) kolvo::setNumberColumn(1, &picture, kolvo::NumberStyle{});
      kolvo::setColumnConstants(0, prefix, 2, reinterpret_cast<const unsigned char*>(after0.data()),
                                70);
      kolvo::setColumnConstants(1, nullptr, 0, after1, 1);
      EXPECT_EQ(kolvo::outputFormat.constantsLength, 73);
      EXPECT_FALSE(kolvo::outputFormat.plain);
      kolvo::FileHandle file = kolvo::noFile;
      ASSERT_TRUE(kolvo::createOutputFile("out", &file));
      if (blocks) kolvo::startBufferedOutput(file);
      emit(0, "x", file);
      emit(1, "7", file);
      if (blocks) {
        EXPECT_TRUE(kolvo::finishOutputWrites());
        kolvo::pauseBufferedOutput();
      }
      kolvo::closeFile(file);
      EXPECT_EQ(show(fake::contents("out")),
                show("<<x " + std::string(70, '=') + (number ? "00G" : "**7") + ">"));
    }
  }
}

// Converted into an output encoding, through the sink piece by piece and gathered: number
// pictures write the output's digits and signs, an embedded sign as the zoned decimal bytes C0-C9
// and D0-D9 in every EBCDIC page (cp273 holds letters of its own at C0 and D0, and its { and } at
// 43 and DC, which the zones must not take), the overpunch letters in the ASCII pages; the value
// is read as the input's characters. A column that cuts its texts cuts them between characters of
// the output, in its bytes or (--widths chars) in its characters.
class ConvertedColumns : public ::testing::Test {
 protected:
  void TearDown() override {
    fake::reset();
    kolvo::resetWidthTable();
    kolvo::prepareFieldEncoding();  // the conversion off again for the tests after
  }

  // Writes one field at position 0 of width, gathered or piece by piece, and gives the output.
  static std::string writeOne(const std::string& field, int32_t width, bool blocks) {
    kolvo::widthTable.widths[0] = width;
    kolvo::FileHandle file = kolvo::noFile;
    EXPECT_TRUE(kolvo::createOutputFile("out", &file));
    if (blocks) kolvo::startBufferedOutput(file);
    kolvo::emitField(0, reinterpret_cast<const unsigned char*>(field.data()),
                     static_cast<int32_t>(field.size()), file);
    if (blocks) {
      EXPECT_TRUE(kolvo::finishOutputWrites());
      kolvo::pauseBufferedOutput();
    }
    kolvo::closeFile(file);
    return fake::contents("out");
  }

  static void convertInto(kolvo::Encoding from, kolvo::Encoding to, bool characters) {
    fake::reset();
    kolvo::settings.inputEncoding = static_cast<uint8_t>(from);
    kolvo::settings.inputEncodingGiven = from != kolvo::Encoding::Utf8;
    kolvo::settings.outputEncoding = static_cast<uint8_t>(to);
    kolvo::settings.outputEncodingGiven = true;
    kolvo::settings.widthsInCharacters = characters;
    kolvo::resetWidthTable();
    ASSERT_TRUE(kolvo::prepareFieldEncoding());
  }
};

TEST_F(ConvertedColumns, NumberPicturesInEachEncoding) {
  using kolvo::Encoding;
  struct Row {
    const char* picture;
    bool asciiSigns;
    std::string value;
    std::string ebcdic;  // cp037, cp273 and cp1047 alike
    std::string ascii;   // cp1252 and UTF-8
  };
  const Row rows[] = {
      {"S9(3)V99", false, "12.50", "\xF0\xF1\xF2\xF5\xC0", "0125{"},
      {"S9(3)V99", false, "-12.57", "\xF0\xF1\xF2\xF5\xD7", "0125P"},
      {"S9V9", false, " -1.9 ", "\xF1\xD9", "1R"},
      {"S9(2)V99 SIGN LEADING", false, "-3.07", "\xD0\xF3\xF0\xF7", "}307"},
      {"S9(2)V99 SIGN LEADING", false, "90", "\xC9\xF0\xF0\xF0", "I000"},
      {"S9(3) SIGN LEADING SEPARATE", false, "-4", "\x60\xF0\xF0\xF4", "-004"},
      {"S9(3) SIGN TRAILING SEPARATE", false, "+12", "\xF0\xF1\xF2\x4E", "012+"},
      {"S9(3)", false, "-0", "\xF0\xF0\xC0", "00{"},
      {"9(3)", false, "7", "\xF0\xF0\xF7", "007"},
      {"S9V9", true, "-1.9", "\xF1\xA8", "1y"},
      {"S9V9", true, "1.9", "\xF1\xF9", "19"},
  };
  const Encoding encodings[] = {Encoding::Cp037, Encoding::Cp273, Encoding::Cp1047,
                                Encoding::Cp1252, Encoding::Utf8};
  for (const Row& row : rows) {
    for (const Encoding to : encodings) {
      for (const bool blocks : {false, true}) {
        SCOPED_TRACE(std::string(row.picture) + " " + row.value + " in " + kolvo::encodingName(to) +
                     (blocks ? ", gathered" : ", piece by piece"));
        convertInto(Encoding::Utf8, to, false);
        kolvo::Picture picture;
        ASSERT_EQ(kolvo::readPicture(row.picture, static_cast<int32_t>(std::strlen(row.picture)),
                                     kolvo::anyRowLength, &picture),
                  kolvo::PictureVerdict::Read);
        kolvo::NumberStyle style;
        style.embeddedSign = row.asciiSigns ? kolvo::EmbeddedSign::Ascii : kolvo::EmbeddedSign::Ibm;
        kolvo::setNumberColumn(0, &picture, style);
        kolvo::refuseLongerFields();
        EXPECT_EQ(show(writeOne(row.value, picture.size, blocks)),
                  show(kolvo::isEbcdic(to) ? row.ebcdic : row.ascii));
      }
    }
  }
  // The value is read as the input's characters: digits, sign and point of cp037 input.
  convertInto(Encoding::Cp037, Encoding::Cp1252, false);
  kolvo::Picture picture;
  ASSERT_EQ(kolvo::readPicture("S9(3)V99", 8, kolvo::anyRowLength, &picture),
            kolvo::PictureVerdict::Read);
  kolvo::setNumberColumn(0, &picture, kolvo::NumberStyle{});
  kolvo::refuseLongerFields();
  EXPECT_EQ(show(writeOne("\x60\xF1\xF2\x4B\xF5", picture.size, true)), show("0125}"));
}

TEST_F(ConvertedColumns, CutTextsKeepTheOutputsCharactersWhole) {
  using kolvo::Encoding;
  struct Row {
    const char* name;
    Encoding from;
    Encoding to;
    bool characters;
    std::string field;
    int32_t width;
    std::string output;
  };
  const std::string a4 = "\xC3\xA4";  // ä in UTF-8
  const Row rows[] = {
      {"UTF-8 in bytes: a cut inside a character leaves it out", Encoding::Utf8, Encoding::Utf8,
       false, a4 + a4 + a4, 3, a4 + " "},
      {"UTF-8 in bytes: a cut between characters", Encoding::Utf8, Encoding::Utf8, false,
       "a" + a4 + a4, 3, "a" + a4},
      {"UTF-8 in bytes: a cut inside a character of three bytes", Encoding::Utf8, Encoding::Utf8,
       false, "ab\xE2\x82\xAC", 4, "ab  "},
      {"UTF-8 in characters: the first characters, no fill", Encoding::Utf8, Encoding::Utf8, true,
       a4 + a4 + a4 + a4, 3, a4 + a4 + a4},
      {"UTF-8 in characters: a combining mark is a character", Encoding::Utf8, Encoding::Utf8, true,
       "e\xCC\x81xy", 2, "e\xCC\x81"},
      {"Latin-1 to UTF-8 in characters", Encoding::Iso8859_1, Encoding::Utf8, true,
       "\xE4\xE4\xE4\xE4", 2, a4 + a4},
      {"cp037: each byte is a character, whatever it is", Encoding::Utf8, Encoding::Cp037, false,
       a4 + "a" + a4 + a4, 3, "\x43\x81\x43"},
      {"cp037 in characters", Encoding::Utf8, Encoding::Cp037, true, "a" + a4 + "\xC3\xA9" + a4, 2,
       "\x81\x43"},
      {"cp1252: a byte that would start UTF-8 is cut like any", Encoding::Utf8, Encoding::Cp1252,
       false, "\xC3\xA1\xC2\xAA\xC2\xAA", 2, "\xE1\xAA"},
      {"a shorter field is filled", Encoding::Utf8, Encoding::Cp037, true, a4, 3, "\x43\x40\x40"},
  };
  for (const Row& row : rows) {
    for (const bool blocks : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (blocks ? ", gathered" : ", piece by piece"));
      convertInto(row.from, row.to, row.characters);
      kolvo::refuseLongerFields();
      kolvo::outputFormat.columns[0].overflow = kolvo::Overflow::Truncated;
      EXPECT_EQ(show(writeOne(row.field, row.width, blocks)), show(row.output));
    }
  }
}

// A failed write in a whole run: where it stops, what the file holds, the report's record count
// and the status. The input a,b / cc,ddd with the separator | gives the widths 2 and 3 and the
// writes "a", " ", "|", "b", "  ", CR LF, "cc", "|", "ddd", CR LF: the output
// "a |b  \r\ncc|ddd\r\n". Whatever fails, the file holds the output up to the failure and nothing
// after it, the records wholly in it are counted, and the failure is reported once.
struct RunFailureCase {
  const char* name;
  int failAt;          // the n-th write of the run fails; 0: none
  int capacityLeft;    // bytes the disk holds beyond the input; -1: no limit
  std::string output;  // what the file holds afterwards
  int recordsCreated;
};

const std::string failureInput = "a,b\r\ncc,ddd\r\n";

const RunFailureCase runFailureCases[] = {
    {"bytes of a first field: nothing after them", 1, -1, "", 0},
    {"fill of a first field", 2, -1, "a", 0},
    {"separator of a last field", 3, -1, "a ", 0},
    {"bytes of a last field", 4, -1, "a |", 0},
    {"fill of a last field", 5, -1, "a |b", 0},
    {"record end", 6, -1, "a |b  ", 0},
    {"first field of the second record", 7, -1, "a |b  \r\n", 1},
    {"separator of the second record", 8, -1, "a |b  \r\ncc", 1},
    {"record end of the last record", 10, -1, "a |b  \r\ncc|ddd", 1},
    {"disk full at the first byte", 0, 0, "", 0},
    {"disk full in a first field's fill", 0, 1, "a", 0},
    {"disk full at a last field's separator", 0, 2, "a ", 0},
    {"disk full inside the record end: its first byte stays", 0, 7, "a |b  \r", 0},
    {"disk full right after a record", 0, 8, "a |b  \r\n", 1},
    {"disk full inside a field of the second record", 0, 12, "a |b  \r\ncc|d", 1},
    {"disk full one byte short", 0, 15, "a |b  \r\ncc|ddd\r", 1},
};

TEST(FieldSinkRun, FailedWriteStopsTheWritingPass) {
  for (const RunFailureCase& row : runFailureCases) {
    // A full disk ends a run that writes in blocks the same way; a failing write call is another
    // place in the output there.
    for (bool blocks : {false, true}) {
      if (blocks && row.failAt > 0) continue;
      SCOPED_TRACE(std::string(row.name) + (blocks ? ", in blocks" : ", piece by piece"));
      fake::reset();
      fake::setTicks(1000, 0);
      fake::addFile("in", failureInput);
      if (row.capacityLeft >= 0) {
        fake::setDiskCapacity(failureInput.size() + static_cast<uint64_t>(row.capacityLeft));
      }
      if (row.failAt > 0) fake::failWrite(row.failAt);
      kolvo::writeInBlocks = blocks;

      EXPECT_EQ(fake::runMain({"in", "out", "-k", "-s|", "-w"}), 13);
      kolvo::writeInBlocks = true;

      EXPECT_EQ(fake::console(),
                "\nParsing in ...\nNumber of Records : 2\nNumber of Fields  : 2  (2, 3)\n"
                "\nCreating out ..." +
                    writeFailed(fake::errorDiskFull) +
                    "\nRecords Created   : " + std::to_string(row.recordsCreated) +
                    "\nFile Size         : " + std::to_string(row.output.size()) +
                    " bytes\nTime Taken        : 0 ms\n");
      EXPECT_EQ(fake::contents("out"), row.output)
          << "output:   " << show(fake::contents("out")) << "\nexpected: " << show(row.output);
      EXPECT_EQ(fake::openHandles(), 0);
    }
  }
}

// The same records as the first layout row, but through the whole program, with the separator
// given as an option; an undisturbed run ends with status 0.
TEST(FieldSinkRun, WritesTheExampleRecords) {
  fake::reset();
  fake::setTicks(1000, 0);
  fake::addFile("in", "a,bb,ccc\r\ndddd,e,f\r\n");
  EXPECT_EQ(fake::runMain({"in", "out", "-k", "-s|", "-w"}), 0);
  EXPECT_EQ(fake::contents("out"), "a   |bb|ccc\r\ndddd|e |f  \r\n");
}

}  // namespace
