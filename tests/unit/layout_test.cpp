// Record layouts through whole runs: the layouts --layout refuses (with their line) and accepts,
// the runs held to them, the layouts --write-layout writes, and the layout file's own safety.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "fake_platform.h"
#include "output/copybook.h"
#include "run_flows.h"

namespace {

using runs::createdTwo;
using runs::measuredTwo;
using runs::parsing;
using runs::timeZero;
using runs::twoRecords;

// The three columns a layout file has to name, with the CR LF that --write-layout puts at line
// ends. Tests that need further columns or other line ends spell the header row out in full
// instead.
const std::string header = "column,start,length\r\n";

// Builds a row's command line from the arguments the test's rows share and the row's own. The
// first vector is taken by value, so the caller's list stays as it was, and the row's options come
// last: {"in.csv", "-k"} with {"-s", " | "} gives in.csv -k -s " | ".
std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Fixture that puts the fake platform back to its start before each test and checks afterwards
// that the run closed what it opened and passed no bad handle. SetUp runs once per TEST_F, not
// once per table row, so the table loops call fake::reset() themselves at the top of each row.
class Layouts : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  // Runs once after the whole test, so in a table test it sees the state left by the last row. A
  // table that wants the handle count checked row by row has to do it inside its loop, as the
  // first test does.
  void TearDown() override {
    EXPECT_EQ(fake::openHandles(), 0);
    EXPECT_EQ(fake::badHandleCalls(), 0);
  }
};

TEST_F(Layouts, BrokenLayoutsAreRefusedWithTheirLineBeforeAnythingIsOpened) {
  // One row more than the limit of 1024, built in a loop because it is too long to write out.
  std::string manyRows = header;
  for (int i = 0; i < 1025; ++i) manyRows += "c" + std::to_string(i) + ",0,0\r\n";
  struct Row {
    const char* name;
    // The whole text of lay.csv, header row included where there is one.
    std::string layout;
    std::vector<std::string> more;  // further arguments
    // What follows "Layout lay.csv " on the console, from the line number to the end of the
    // sentence.
    std::string message;
  };
  // An expected start is the previous start plus its length plus the separator. With "-s" " | "
  // and a first column 0,3 that is 0 + 3 + 3 = 6, so a start of 3 is refused; in a 1-based layout
  // 1 + 3 gives 4. The long-line rows sit on the boundary: "b,3,2," is 6 bytes, so 65536 - 6 more
  // make a line of exactly 65536 bytes, which passes, while 65536 - 5 after "c,5,1," make 65537.
  // Picture sizes count digits: S9(7)V99 is 7 + 2 = 9 bytes, because V and an embedded sign take
  // none, and a separate sign makes it 10.
  const Row rows[] = {
      {"an empty file", "", {}, "line 1: the file is empty: no header row"},
      {"no header row",
       "a,0,3\r\nb,3,2\r\n",
       {},
       "line 1: the header row names no column column (it must name column, start and length)"},
      {"a required column missing",
       "column,start,width\r\na,0,3\r\n",
       {},
       "line 1: the header row names no length column (it must name column, start and length)"},
      {"a header name in another case",
       "column,Start,length\r\na,0,3\r\n",
       {},
       "line 1: the header row names no start column (it must name column, start and length)"},
      {"only the header row", header, {}, "line 2: no rows after the header row"},
      // A known column named twice: neither value may silently win.
      {"fill named twice",
       "column,start,length,fill,fill\r\na,0,3,0,x\r\n",
       {},
       "line 1: column fill given twice"},
      {"align named twice, apart",
       "align,column,start,length,align\r\na,0,3,left,right\r\n",
       {},
       "line 1: column align given twice"},
      {"length named twice, the second in quotes",
       "column,start,length,\"length\"\r\na,0,3,5\r\n",
       {},
       "line 1: column length given twice"},
      {"the first repeated name is named, before a missing one",
       "column,column,start,start\r\na,b,0,0\r\n",
       {},
       "line 1: column column given twice"},
      {"a start that is no number",
       header + "a,zero,3\r\n",
       {},
       "line 2: start is not a number: \"zero\""},
      {"a start whose line breaks show as escapes, on one line",
       header + "a,\"1\r\n2\x01\",3\r\n",
       {},
       "line 2: start is not a number: \"1\\r\\n2\\x01\""},
      {"an empty length", header + "a,0,\r\n", {}, "line 2: length is not a number: \"\""},
      {"a length with a space inside",
       header + "a,0,1 3\r\n",
       {},
       "line 2: length is not a number: \"1 3\""},
      {"a byte-order mark that is not the file's first bytes",
       "\xEF\xBB\xBF\xEF\xBB\xBF" + header + "a,0,3\r\n",
       {},
       "line 1: the header row names no column column (it must name column, start and length)"},
      {"a row without its length", header + "a,0,3\r\nb,3\r\n", {}, "line 3: no length value"},
      {"a negative length", header + "a,0,3\r\nb,3,-2\r\n", {}, "line 3: length -2 is negative"},
      {"a length above the longest field",
       header + "a,0,65539\r\n",
       {},
       "line 2: length 65539 exceeds 65538"},
      {"a gap", header + "a,0,3\r\nb,4,2\r\n", {}, "line 3: start 4, expected 3"},
      {"an overlap", header + "a,0,3\r\nb,2,2\r\n", {}, "line 3: start 2, expected 3"},
      {"a gap in a 1-based layout",
       header + "a,1,3\r\nb,5,2\r\n",
       {},
       "line 3: start 5, expected 4"},
      {"a first start of 2",
       header + "a,2,3\r\n",
       {},
       "line 2: start 2, expected 0 (or 1 in a 1-based layout)"},
      {"starts without the run's separator",
       header + "a,0,3\r\nb,3,2\r\n",
       {"-s", " | "},
       "line 3: start 3, expected 6"},
      {"1025 rows", manyRows, {}, "line 1026: more than 1024 rows"},
      {"an empty line between rows", header + "a,0,3\r\n\r\nb,3,2\r\n", {}, "line 3: empty line"},
      {"a quoted name left open",
       header + "a,0,3\r\n\"b,3,2\r\n",
       {},
       "line 3: a quoted value is not closed"},
      {"a name of 256 bytes",
       header + std::string(256, 'n') + ",0,3\r\n",
       {},
       "line 2: column name longer than 255 bytes"},
      {"a length too large for any record, as written",
       header + "a,0, 99999999999999999999\r\n",
       {},
       "line 2: length 99999999999999999999 exceeds 65538"},
      {"a start too large for any record, as written",
       header + "a,0,3\r\nb,123456789012345678901234567890,2\r\n",
       {},
       "line 3: start 123456789012345678901234567890, expected 3"},
      {"a line longer than 64 KiB",
       header + "a,0,3\r\nb,3,2," + std::string(65536 - 6, 'n') + "\r\nc,5,1," +
           std::string(65536 - 5, 'n') + "\r\n",
       {},
       "line 4: the line is longer than 65536 bytes"},
      {"a line of 64 KiB ends in a CR alone, the next one is too long",
       header + "a,0,3," + std::string(65536 - 6, 'n') + "\r" + std::string(65537, 'n'),
       {},
       "line 3: the line is longer than 65536 bytes"},
      {"a line break inside a quoted name counts",
       header + "\"two\r\nlines\",0,3\r\nb,4,2\r\n",
       {},
       "line 4: start 4, expected 3"},
      // Pictures: held to the row's length, a number column right-aligned with zeros and never
      // cut, and only the pictures that are written.
      {"a picture of another size than its length",
       "column,start,length,picture\r\nid,0,3,\r\namount,3,10,S9(7)V99\r\n",
       {},
       "line 3: picture S9(7)V99 is 9 bytes - length is 10"},
      {"a separate sign counts as a byte",
       "column,start,length,picture\r\namount,0,9,S9(7)V99 SIGN LEADING SEPARATE\r\n",
       {},
       "line 2: picture S9(7)V99 SIGN LEADING SEPARATE is 10 bytes - length is 9"},
      {"a text picture of another size",
       "picture,column,start,length\r\nX(4),name,0,3\r\n",
       {},
       "line 2: picture X(4) is 4 bytes - length is 3"},
      {"a packed number",
       "column,start,length,picture\r\nqty,0,5,9(5)COMP-3\r\n",
       {},
       "line 2: picture 9(5)COMP-3: only X, 9, S and V pictures are written"},
      {"an editing picture",
       "column,start,length,picture\r\nqty,0,3,ZZ9\r\n",
       {},
       "line 2: picture ZZ9: only X, 9, S and V pictures are written"},
      {"a number column aligned left",
       "column,start,length,picture,align\r\nqty,0,5,9(5),left\r\n",
       {},
       "line 2: picture 9(5): align is right or empty in a number column, not \"left\""},
      {"a number column filled with spaces",
       "column,start,length,fill,picture\r\nqty,0,5,\" \",9(5)\r\n",
       {},
       "line 2: picture 9(5): fill is 0 or empty in a number column, not \" \""},
      {"a number column cut",
       "column,start,length,picture,overflow\r\nname,0,4,X(4),truncate\r\nqty,4,5,99999,"
       "truncate\r\n",
       {},
       "line 3: overflow truncate on picture 99999: numbers are never cut"},
      {"an overflow other than refuse or truncate",
       "column,start,length,overflow\r\nname,0,4,cut\r\n",
       {},
       "line 2: overflow is not refuse or truncate: \"cut\""},
      {"picture named twice",
       "column,start,length,picture,picture\r\nname,0,4,X(4),X(4)\r\n",
       {},
       "line 1: column picture given twice"},
      {"overflow named twice",
       "overflow,column,start,length,overflow\r\n,name,0,4,\r\n",
       {},
       "line 1: column overflow given twice"},
      {"an align value other than left or right",
       "column,start,length,align\r\na,0,3,left\r\nb,3,2,Right\r\n",
       {},
       "line 3: align is not left or right: \"Right\""},
      {"an align value with spaces",
       "column,start,length,align\r\na,0,3, right\r\n",
       {},
       "line 2: align is not left or right: \" right\""},
      {"a fill of two bytes",
       "column,start,length,fill\r\na,0,3,00\r\n",
       {},
       "line 2: fill is not one printable ASCII character: \"00\""},
      {"a fill that is a control byte",
       "fill,column,start,length\r\n\t,a,0,3\r\n",
       {},
       "line 2: fill is not one printable ASCII character: \"\\t\""},
      {"a fill beyond ASCII",
       "column,start,length,fill\r\na,0,3,\xE9\r\n",
       {},
       "line 2: fill is not one printable ASCII character: \"\xE9\""},
  };
  // Fetched once ahead of the loop, since it is the same for each row. The expected console is
  // this text, the one message and an empty line, so a refusal that came after a question or after
  // other progress output would not match.
  const std::string bannerText = runs::bannerText();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Gives the row a fresh platform; without it the files and console text of the row before
    // would still be there.
    fake::reset();
    // A valid input, so that the layout is the one reason for the run to stop.
    fake::addFile("in.csv", twoRecords);
    fake::addFile("lay.csv", row.layout);
    // An old output at the target path, there to show how early the refusal comes.
    fake::addFile("old.txt", "old");
    // -w lets the run replace old.txt without asking, so nothing but the layout's refusal stands
    // between the run and the old output. Status 1 is what an unusable layout ends with, here and
    // in the two tests after this one.
    EXPECT_EQ(
        fake::runMain(with({"in.csv", "old.txt", "-k", "-w", "--layout", "lay.csv"}, row.more)), 1);
    // Compared whole, not searched for: one message per run, even where a layout has several
    // faults, such as the row whose header repeats two names.
    EXPECT_EQ(fake::console(), bannerText + "Layout lay.csv " + row.message + "\n\n");
    // Still the old text although -w was given, so the layout is judged before the old output is
    // deleted or opened.
    EXPECT_EQ(fake::contents("old.txt"), "old");
    // Checked here for each row, because a refusal in the middle of reading has to close the
    // layout file too.
    EXPECT_EQ(fake::openHandles(), 0);
  }
}

// A layout file is read up to 64 MiB: more, in lines each short enough (the line breaks of one
// quoted value), is refused at the line where it goes beyond, as a device that never ends is.
TEST_F(Layouts, ALayoutFileBeyond64MiBIsRefusedAtItsLine) {
  // 1023 bytes and the line feed added below make 1024 bytes per line, so that line numbers and
  // file size are easy to relate, and each line stays far below the 65536-byte limit on a single
  // line.
  const std::string line(1023, 'x');
  // The quote opened at the end keeps everything that follows inside one value of one row. That
  // way neither the row limit nor an empty or malformed row can stop the reader before the size
  // does.
  std::string layout = "column,start,length,note\r\na,0,3,\"";
  // 67108864 / 1024 is 65536 lines, and one more makes sure that the file goes beyond the limit
  // whatever the first 33 bytes (the header row and the start of the data row) add.
  const int64_t lines = (int64_t{64} << 20) / 1024 + 1;
  for (int64_t i = 0; i < lines; ++i) layout += line + "\n";
  // Closes the value and the row, so that the file would be well formed if it were not for its
  // size.
  layout += "\"\r\n";
  const std::string bannerText = runs::bannerText();
  fake::addFile("in.csv", twoRecords);
  fake::addFile("lay.csv", layout);
  EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k", "--layout", "lay.csv"}), 1);
  // The header has 26 bytes: the 64 MiB end within the value's line 65,536.
  EXPECT_EQ(fake::console(), bannerText +
                                 "Layout lay.csv line 65537: the file is longer than 67108864 "
                                 "bytes\n\n");
  // The refusal comes before the output is created.
  EXPECT_FALSE(fake::exists("out.txt"));
}

// Here the file itself fails, not its text, so the messages carry an error code in place of a line
// number: 2 for a missing file, 5 for a directory, 30 for a read that fails after the open
// succeeded.
TEST_F(Layouts, LayoutsThatCannotBeReadAreRefused) {
  struct Row {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing: header lives at
    // namespace scope and can be used without a capture.
    void (*prepare)();
    std::string message;
  };
  // The first row prepares nothing at all, which is what makes its layout missing. The other two
  // put something at the same path, so the command line can stay the same for all three.
  const Row rows[] = {
      {"a missing layout", [] {}, "Cannot open layout lay.csv: Error 2"},
      {"a directory", [] { fake::addDirectory("lay.csv"); }, "Cannot open layout lay.csv: Error 5"},
      {"a failed read",
       [] {
         // The text is a valid layout, so the injected failure is the one thing that can refuse
         // it.
         fake::addFile("lay.csv", header + "a,0,3\r\n");
         // The expected message names lay.csv, so the failure has to strike the layout's read and
         // not one of in.csv: the layout is read first.
         fake::failRead(1);
       },
       "Cannot read layout lay.csv: Error 30"},
  };
  const std::string bannerText = runs::bannerText();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", twoRecords);
    // Has to follow the reset, or the directory or the injected failure would be gone before the
    // run starts.
    row.prepare();
    // The option and its value joined by an equals sign, where the test of broken layouts gives
    // them as two arguments; both forms have to be taken.
    EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k", "--layout=lay.csv"}), 1);
    // The row holds the complete sentence, since these messages do not begin with the "Layout
    // lay.csv" of a refused text.
    EXPECT_EQ(fake::console(), bannerText + row.message + "\n\n");
    EXPECT_FALSE(fake::exists("out.txt"));
  }
}

// Every form the reader takes gives the same widths: the output is padded to them.
TEST_F(Layouts, HeldRunsPadToTheLayoutInEveryFormItTakes) {
  // The rows vary how the layout is written while input and expected output mostly stay the same,
  // which is the proof that the forms mean the same. Rows with a separator, added columns or
  // widths of 0 bring their own output.
  struct Row {
    const char* name;
    std::string layout;
    std::vector<std::string> more;
    std::string input;
    // Held to a layout, the report gives the layout's widths, not the longest fields found in the
    // input.
    std::string report;  // the widths line
    std::string output;
    // Answers for the field-count question. The default lets most rows leave it out, as they cause
    // no question.
    std::vector<int> keys = {};
  };
  // The layout gives 4 and 3 bytes where the input needs 3 and 2. Output padded to the measured
  // widths would read "a  bb" and "cccd ", so this text shows that the layout's widths were used.
  const std::string padded = "a   bb \r\nccc d  \r\n";
  // The widths line for the 4 and 3 byte layout that most rows describe in one way or another.
  const std::string report = "Number of Fields  : 2  (4, 3)\n";
  // Starts follow the separator here too: with " | " the second column starts at 4 + 3 = 7, and
  // with "|" a column after one of width 0 starts at 1. In the row with three columns the 9-byte
  // column has no field in either record and is written as 9 spaces. The copybook goes through the
  // same --layout option under the same file name; its record is 1 + 4 + 2 + 3 + 1 + 2 + 3 = 16
  // bytes, and the literals around the missing Z are still written.
  const Row rows[] = {
      {"CR LF rows", header + "x,0,4\r\ny,4,3\r\n", {}, twoRecords, report, padded},
      {"LF rows, no last line end",
       "column,start,length\nx,0,4\ny,4,3",
       {},
       twoRecords,
       report,
       padded},
      {"CR rows", "column,start,length\rx,0,4\ry,4,3\r", {}, twoRecords, report, padded},
      {"columns in another order, with others (a name in another case is another column)",
       "note,length,column,start,Column\r\n,4,x,0,z\r\nsecond,3,y,4,w\r\n",
       {},
       twoRecords,
       report,
       padded},
      {"quoted values",
       "\"column\",\"start\",\"length\"\r\n\"x\",\"0\",\"4\"\r\n\"a,\"\"y\"\"\",4,+3\r\n",
       {},
       twoRecords,
       report,
       padded},
      {"1-based starts", header + "x,1,4\r\ny,5,3\r\n", {}, twoRecords, report, padded},
      {"a byte-order mark and numbers with spaces around them",
       "\xEF\xBB\xBF" + header + "x, 0 ,\t4\r\ny,\" 4\",3 \r\n",
       {},
       twoRecords,
       report,
       padded},
      {"the run's separator between the starts",
       header + "x,0,4\r\ny,7,3\r\n",
       {"-s", " | "},
       twoRecords,
       report,
       "a    | bb \r\nccc  | d  \r\n"},
      {"more columns than the records have fields: asked about, then completed",
       header + "x,0,3\r\ny,3,2\r\nz,5,9\r\n",
       {},
       twoRecords,
       "Number of Fields  : 3  (3, 2, 9)\n",
       "a  bb         \r\ncccd          \r\n",
       {'a'}},
      {"columns of width 0, as a header record alone writes them, hold that header alone",
       header + "id,0,0\r\nname,1,0\r\n",
       {"-s|", "--header"},
       "id,name\r\n",
       "Number of Fields  : 2  (0, 0)\n",
       ""},
      {"a column of width 0 for fields empty everywhere",
       header + "x,0,3\r\ny,4,0\r\n",
       {"-s|"},
       "a,\r\nccc,\r\n",
       "Number of Fields  : 2  (3, 0)\n",
       "a  |\r\nccc|\r\n"},
      {"a copybook: its FILLER bytes before, between and after the columns, also around the "
       "columns a record lacks",
       "01 R.\n  05 FILLER PIC X VALUE \"<\".\n  05 X PIC X(4).\n  05 FILLER PIC XX VALUE "
       "\"||\".\n  05 Y PIC X(3).\n  05 FILLER PIC X VALUE \"-\".\n  05 Z PIC X(2).\n"
       "  05 FILLER PIC X(3) VALUE \">>>\".\n",
       {},
       twoRecords,
       "Number of Fields  : 3  (4, 3, 2)\n",
       "<a   ||bb -  >>>\r\n<ccc ||d  -  >>>\r\n",
       {'a'}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", row.input);
    fake::addFile("lay.csv", row.layout);
    // 'a' answers the question for the records that follow as well, so one key is enough for two
    // short records.
    fake::scriptKeys(row.keys);
    EXPECT_EQ(fake::runMain(with({"in.csv", "out.txt", "-k", "--layout", "lay.csv"}, row.more)), 0);
    const std::string console = fake::console();
    // Searched for, since the console also holds the progress and timing lines; the whole text is
    // printed when the search fails.
    EXPECT_NE(console.find(row.report), std::string::npos) << console;
    // Compared whole: padding, separators and record ends have to match to the byte.
    EXPECT_EQ(fake::contents("out.txt"), row.output);
  }
}

// Records of which every second does not fit the layout of HeldRunsListEveryRecordThatDoesNotFit:
// count of them, and the messages of the first shown.
std::string misfitRecords(int count) {
  std::string input;
  for (int i = 0; i < count; ++i) input += "1,ab\r\n2,abcde\r\n";
  return input;
}
// The messages that belong to misfitRecords, for its first misfits in order. The two functions
// have to change together: the line numbers, the length 5 and the width 4 below all follow from
// the records built above.
std::string misfitMessages(int shown) {
  std::string text;
  for (int i = 0; i < shown; ++i)
    text += "\n*** Error: Line " + std::to_string(2 * i + 2) +
            " field 2 (name) is 5 bytes long - layout lay.csv gives it 4\n";
  return text;
}

// Held to a layout, the measuring pass lists every record that does not fit, in input order, each
// once, the first 100 with their message and then a line that counts the rest; then it ends with
// 11, no layout written.
TEST_F(Layouts, HeldRunsListEveryRecordThatDoesNotFit) {
  struct Row {
    const char* name;
    std::string input;
    std::vector<std::string> more;
    // Some rows script a 'y' although no question is expected. If the run did ask, the question
    // would appear on the console and the exact comparison would fail.
    std::vector<int> keys;
    // 11 when a record was listed, 0 when the records fit.
    int status;
    std::string console;  // after the parsing text
  };
  // id takes 3 bytes and name 4, which the lengths in the messages are measured against.
  const std::string layout = header + "id,0,3\r\nname,3,4\r\n";
  const Row rows[] = {
      {"each field longer than its column",
       "1,ab\r\n2,abcd\r\n3,abcde\r\n4,abcdef\r\n",
       {},
       {},
       11,
       "\n*** Error: Line 3 field 2 (name) is 5 bytes long - layout lay.csv gives it 4\n"
       "\n*** Error: Line 4 field 2 (name) is 6 bytes long - layout lay.csv gives it 4\n"},
      {"a record that misfits twice is listed once, by its first field; the kinds in input order",
       "1234,abcde,x\r\n2,ab,x\r\n3,ab\r\n4,abcdef\r\n",
       {},
       {},
       11,
       "\n*** Error: Line 1 field 1 (id) is 4 bytes long - layout lay.csv gives it 3\n"
       "\n*** Error: Line 2 has more fields than the 2 columns of layout lay.csv\n"
       "\n*** Error: Line 4 field 2 (name) is 6 bytes long - layout lay.csv gives it 4\n"},
      {"100 misfits: each listed, no count of more",
       misfitRecords(100),
       {},
       {},
       11,
       misfitMessages(100)},
      {"101 misfits: 100 listed and one counted",
       misfitRecords(101),
       {},
       {},
       11,
       misfitMessages(100) + "\n*** 1 more record does not fit layout lay.csv\n"},
      {"137 misfits: 100 listed and the rest counted",
       misfitRecords(137),
       {},
       {},
       11,
       misfitMessages(100) + "\n*** 37 more records do not fit layout lay.csv\n"},
      {"a record with more fields than columns, with no question about its count",
       "1,ab\r\n# note\r\n2,abcd,x\r\n",
       {"-c#"},
       {'y'},
       11,
       "\n*** Error: Line 3 has more fields than the 2 columns of layout lay.csv\n"},
      {"a record with fewer fields passes",
       "1,ab\r\n2\r\n",
       {},
       {'y'},
       0,
       "\n*** Warning: Line 2 has 1 fields - layout lay.csv has 2 columns\n"
       "Do you want to continue (y/n/a)? y\n"
       "\nNumber of Records : 2\nNumber of Fields  : 2  (3, 4)\n" +
           timeZero},
      {"a column name's line break shows as an escape",
       "1,ab\r\n2,abcde\r\n",
       {"--layout=two.csv"},
       {},
       11,
       "\n*** Error: Line 2 field 2 (first\\r\\nsecond) is 5 bytes long - layout two.csv gives it "
       "4\n"},
      {"a record of a wrong count stops after its question, before the next",
       "1,ab\r\n2\r\n3,abcde\r\n",
       {},
       {'y'},
       11,
       "\n*** Warning: Line 2 has 1 fields - layout lay.csv has 2 columns\n"
       "Do you want to continue (y/n/a)? y\n"
       "\n*** Error: Line 3 field 2 (name) is 5 bytes long - layout lay.csv gives it 4\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", row.input);
    fake::addFile("lay.csv", layout);
    // A second layout with the same widths whose second name holds a line break. The message has
    // to show it as \r\n in escapes, so that one misfit stays on one console line. It is present
    // for each row but read by the one that names it.
    fake::addFile("two.csv", header + "id,0,3\r\n\"first\r\nsecond\",3,4\r\n");
    fake::scriptKeys(row.keys);
    // Parse-only, so that the measuring pass is all that runs. The layout to write is there to
    // show whether that pass ended well.
    std::vector<std::string> arguments = {"in.csv", "-k", "-p", "--write-layout", "new.csv"};
    // A row that names its own layout.
    if (row.more.empty() || row.more[0].rfind("--layout", 0) != 0)
      arguments.insert(arguments.end(), {"--layout", "lay.csv"});
    // The row's options follow the shared ones. A row that begins with --layout supplies its own,
    // and the default lay.csv is left out for it, so the option is given once in each run.
    const int status = fake::runMain(with(arguments, row.more));
    EXPECT_EQ(status, row.status);
    // Compared whole, which also proves the order of the messages and that nothing is printed
    // twice.
    EXPECT_EQ(fake::console(), parsing + row.console);
    // The layout is written after the pass, so it exists exactly when the pass ended with 0.
    EXPECT_EQ(fake::exists("new.csv"), status == 0);
  }
}

// Number columns write their values as the receiver's record holds them (the implied point, the
// sign in a digit or a byte of its own, ibm's or ascii's embedded signs, a decimal comma), and a
// value a picture does not hold is listed as a record that does not fit; a text column that cuts
// longer fields cuts them to its width, never within a UTF-8 character, and the final report
// counts them.
TEST_F(Layouts, NumberColumnsAndCutTextsAreWrittenAsTheReceiverReadsThem) {
  struct Row {
    const char* name;
    std::string layout;
    std::vector<std::string> more;
    std::string input;
    int status;
    std::string output;   // when status is 0
    // Empty where the row has nothing to check in the console: a search for an empty string
    // succeeds at once.
    std::string console;  // a part of the console
  };
  // The lengths follow from the pictures: S9(7)V99 takes 7 + 2 = 9 bytes and 9(5) takes 5, so qty
  // starts at 2 + 9 = 11. The id column has no picture and is plain text.
  const std::string amounts =
      "column,start,length,picture\r\nid,0,2,\r\namount,2,9,S9(7)V99\r\n"
      "qty,11,5,9(5)\r\n";
  // Two columns that cut and one that refuses, so that a row can show both rules in one record.
  // The middle one is right-aligned, which puts the padding of a short value in front.
  const std::string texts =
      "column,start,length,overflow,align\r\nname,0,4,truncate,\r\n"
      "code,4,3,truncate,right\r\nnote,7,2,refuse,\r\n";
  // 12.5 under S9(7)V99 becomes 000001250, and its last digit carries the sign: { for +0 in the
  // ibm form. In -1234.56 the last digit is 6, written O by ibm and v by ascii; -0 is written as a
  // positive zero. With SIGN LEADING the first digit carries it, so -5 is }05. The unquoted
  // 1,234.50 splits into two fields, which is why its message is about qty. When cutting, a
  // two-byte character across bytes 4 and 5 is dropped whole and a space fills the column; bytes
  // that form no character are cut at the width.
  const Row rows[] = {
      {"implied points, embedded ibm signs, spaces around, an empty value as zero",
       amounts,
       {},
       "a,12.5,7\r\nb,-1234.56, 42 \r\nc,,\r\nd,+0.01,00009\r\ne,-0,0\r\n",
       0,
       "a 00000125{00007\r\nb 00012345O00042\r\nc 00000000{00000\r\nd 00000000A00009\r\n"
       "e 00000000{00000\r\n",
       "Number of Fields  : 3  (2, 9, 5)\n"},
      {"a header record's names are no numbers; a record of fewer fields is completed with zeros",
       amounts,
       {"--header"},
       "id,amount,qty\r\na,12.5\r\nb,1,2\r\n",
       0,
       "a 00000125{00000\r\nb 00000010{00002\r\n",
       "*** Warning: Line 2 has 2 fields - layout lay.csv has 3 columns\n"},
      {"ascii's embedded signs",
       amounts,
       {"--embedded-sign", "ascii"},
       "a,12.5,7\r\nb,-1234.56,42\r\nc,-9999999.99,99999\r\n",
       0,
       "a 00000125000007\r\nb 00012345v00042\r\nc 99999999y99999\r\n",
       ""},
      {"a decimal comma between semicolons",
       amounts,
       {"-d;", "--decimal-comma"},
       "a;12,5;7\r\nb;-0,75;1\r\n",
       0,
       "a 00000125{00007\r\nb 00000007N00001\r\n",
       ""},
      {"signs of their own and leading",
       "column,start,length,picture\r\nlead,0,4,s9(3) sign is leading separate character\r\n"
       "trail,4,4,S9(3) SIGN TRAILING SEPARATE\r\nover,8,3,S9(3) SIGN LEADING\r\n",
       {},
       "-5,5,-5\r\n12,-12,12\r\n",
       0,
       "-005005+}05\r\n+012012-{12\r\n",
       ""},
      {"every value a picture does not hold is listed, quoted as written",
       amounts,
       {},
       "a,1,234.50,1\r\nb,\"1,234.50\",1\r\nc,12.345,1\r\nd,12345678,1\r\ne,1,-1\r\n"
       "f,1e5,1\r\ng,1.2.3,1\r\nh,\"\x01\",1\r\ni,0000012.5,000001\r\n",
       11,
       "",
       "\n*** Error: Line 1 field 3 (qty) has 2 decimals - 9(5) holds 0\n"
       "\n*** Error: Line 2 field 2 (amount) is not a number for S9(7)V99: \"1,234.50\"\n"
       "\n*** Error: Line 3 field 2 (amount) has 3 decimals - S9(7)V99 holds 2\n"
       "\n*** Error: Line 4 field 2 (amount) has 8 integer digits - S9(7)V99 holds 7\n"
       "\n*** Error: Line 5 field 3 (qty) is negative - 9(5) has no sign: \"-1\"\n"
       "\n*** Error: Line 6 field 2 (amount) is not a number for S9(7)V99: \"1e5\"\n"
       "\n*** Error: Line 7 field 2 (amount) is not a number for S9(7)V99: \"1.2.3\"\n"
       "\n*** Error: Line 8 field 2 (amount) is not a number for S9(7)V99: \"\\x01\"\n"},
      {"the largest value of a picture fits, one over is listed",
       amounts,
       {},
       "a,9999999.99,99999\r\nb,10000000,1\r\nc,1,100000\r\n",
       11,
       "",
       "\n*** Error: Line 2 field 2 (amount) has 8 integer digits - S9(7)V99 holds 7\n"
       "\n*** Error: Line 3 field 3 (qty) has 6 integer digits - 9(5) holds 5\n"},
      {"texts cut to their columns, a character never split, and counted",
       texts,
       {},
       "abcdef,x,y\r\nabc\xC3\xA9,\xE2\x82\xAC\xE2\x82\xAC,z\r\nab,12,\r\n",
       0,
       "abcd  xy \r\nabc \xE2\x82\xACz \r\nab   12  \r\n",
       "Fields Truncated  : 3\n"},
      {"bytes that are no UTF-8 character are cut where the width ends",
       texts,
       {},
       "abc\xA9\xA9,\xE9\xE9\xE9\xE9,\r\n",
       0,
       "abc\xA9\xE9\xE9\xE9  \r\n",
       "Fields Truncated  : 2\n"},
      {"a column that refuses beside those that cut",
       texts,
       {},
       "abcdef,x,yyy\r\n",
       11,
       "",
       "\n*** Error: Line 1 field 3 (note) is 3 bytes long - layout lay.csv gives it 2\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", row.input);
    fake::addFile("lay.csv", row.layout);
    // For the record of two fields among three columns, which is asked about. The other rows leave
    // the key untaken.
    fake::scriptKeys({'y'});
    // Commas between the fields, unless the row names its delimiter.
    const bool delimiterGiven = !row.more.empty() && row.more[0].rfind("-d", 0) == 0;
    // -k is left out where the row brings its own delimiter. -w takes its place in the list and
    // changes nothing here, as neither out.txt nor new.csv exists before the run.
    const int status = fake::runMain(with({"in.csv", "out.txt", delimiterGiven ? "-w" : "-k",
                                           "--layout", "lay.csv", "--write-layout", "new.csv"},
                                          row.more));
    EXPECT_EQ(status, row.status);
    const std::string console = fake::console();
    EXPECT_NE(console.find(row.console), std::string::npos) << console;
    // Checked in both directions: the line about truncated fields has to be there when the row
    // expects it and absent when it does not, so a run that cut nothing must not report a count.
    EXPECT_EQ(console.find("Fields Truncated") != std::string::npos,
              row.console.find("Fields Truncated") != std::string::npos)
        << console;
    if (row.status == 0) {
      // Looked at for the runs that end with 0, where the row states an output.
      EXPECT_EQ(fake::contents("out.txt"), row.output);
      // The layout goes back as it was given.
      EXPECT_EQ(fake::contents("new.csv"), row.layout);
    } else {
      // A listed value stops the run before a layout is written, as a field that is too long does.
      EXPECT_FALSE(fake::exists("new.csv"));
    }
  }
}

// --header: the first record names the columns; it is read and checked, neither measured nor
// written, and counted in no report; its line keeps its number. Held to a layout, its names must
// be the layout's. A byte-order mark before it is no part of its first name; without --header
// the mark is data.
TEST_F(Layouts, HeaderRecordsNameTheColumns) {
  struct Row {
    const char* name;
    std::string input;
    std::vector<std::string> more;
    std::vector<int> keys;
    int status;
    std::string console;  // after the parsing text
    // std::nullopt means that no output file may exist after the run. An empty string is
    // different: the file exists and holds nothing, as for an input with a header alone.
    std::optional<std::string> output;
    // Stands last with a default, so that just the row without --header has to state it.
    bool header = true;  // --header is given
  };
  // Given to each row's platform, but read by the rows that pass --layout.
  const std::string layout = header + "id,0,3\r\nname,3,4\r\n";
  // The three bytes of UTF-8's byte-order mark. A row with the first two alone shows that the mark
  // is recognised whole or not at all.
  const std::string bom = "\xEF\xBB\xBF";
  // One record, since the header is not counted, with the layout's widths of 3 and 4 bytes.
  const std::string measuredOne = "\nNumber of Records : 1\nNumber of Fields  : 2  (3, 4)\n";
  // The one record takes 3 + 4 bytes and CR LF, 9 in all.
  const std::string created =
      "\nCreating out.txt ...\nRecords Created   : 1\nFile Size         : 9 bytes\n" + timeZero;
  const Row rows[] = {
      {"names equal to the layout's",
       "id,name\r\n1,ab\r\n",
       {"--layout", "lay.csv"},
       {},
       0,
       measuredOne + created,
       "1  ab  \r\n"},
      {"a byte-order mark before them",
       bom + "id,name\r\n1,ab\r\n",
       {"--layout", "lay.csv"},
       {},
       0,
       measuredOne + created,
       "1  ab  \r\n"},
      {"without --header the mark is data of the first field",
       bom + "id,name\r\n1,ab\r\n",
       {},
       {},
       0,
       "\nNumber of Records : 2\nNumber of Fields  : 2  (5, 4)\n\nCreating out.txt ...\n"
       "Records Created   : 2\nFile Size         : 22 bytes\n" +
           timeZero,
       bom + "idname\r\n1    ab  \r\n",
       false},
      {"a mark of two bytes is data",
       "\xEF\xBBid,name\r\n1,ab\r\n",
       {"--layout", "lay.csv"},
       {},
       11,
       "\n*** Error: Line 1 names column 1 \xEF\xBBid - layout lay.csv names it id\n",
       std::nullopt},
      {"a name that differs",
       "id,nam\r\n1,ab\r\n",
       {"--layout", "lay.csv"},
       {},
       11,
       "\n*** Error: Line 1 names column 2 nam - layout lay.csv names it name\n",
       std::nullopt},
      {"columns reordered",
       "name,id\r\n1,ab\r\n",
       {"--layout", "lay.csv"},
       {},
       11,
       "\n*** Error: Line 1 names column 1 name - layout lay.csv names it id\n",
       std::nullopt},
      {"fewer names than columns",
       "#c\r\nid\r\n1,ab\r\n",
       {"--layout", "lay.csv", "-c#"},
       {},
       11,
       "\n*** Error: Line 2 names 1 columns - layout lay.csv has 2\n",
       std::nullopt},
      {"more names than columns",
       "id,name,x\r\n1,ab\r\n",
       {"--layout", "lay.csv"},
       {},
       11,
       "\n*** Error: Line 1 names 3 columns - layout lay.csv has 2\n",
       std::nullopt},
      {"names compared byte for byte, case included",
       "id,Name\r\n1,ab\r\n",
       {"--layout", "lay.csv"},
       {},
       11,
       "\n*** Error: Line 1 names column 2 Name - layout lay.csv names it name\n",
       std::nullopt},
      {"the header is the field-count reference without a layout",
       "id,name\r\n1\r\n12,abcd\r\n",
       {},
       {'y'},
       0,
       "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\nDo you want to continue (y/n/a)? "
       "y\n\nNumber of Records : 2\nNumber of Fields  : 2  (2, 4)\n\nCreating out.txt ...\n"
       "Records Created   : 2\nFile Size         : 12 bytes\n" +
           timeZero,
       "1 \r\n12abcd\r\n"},
      {"the header is not measured: a long name widens nothing",
       "a_long_name,x\r\n1,ab\r\n",
       {},
       {},
       0,
       "\nNumber of Records : 1\nNumber of Fields  : 2  (1, 2)\n\nCreating out.txt ...\n"
       "Records Created   : 1\nFile Size         : 5 bytes\n" +
           timeZero,
       "1ab\r\n"},
      {"a header alone",
       "id,name\r\n",
       {},
       {},
       0,
       "\nNumber of Records : 0\nNumber of Fields  : 2  (0, 0)\n\nCreating out.txt ...\n"
       "Records Created   : 0\nFile Size         : 0 bytes\n" +
           timeZero,
       ""},
      {"a name too long for a layout to write",
       "id," + std::string(256, 'n') + "\r\n1,ab\r\n",
       {"--write-layout", "new.csv"},
       {},
       11,
       "\n*** Error: Line 1 names column 2 with 256 bytes - a layout takes names of at most 255\n",
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", row.input);
    fake::addFile("lay.csv", layout);
    fake::scriptKeys(row.keys);
    std::vector<std::string> arguments = {"in.csv", "out.txt", "-k"};
    // Added ahead of the row's own options, so a row with --layout gives it after --header.
    if (row.header) arguments.push_back("--header");
    EXPECT_EQ(fake::runMain(with(arguments, row.more)), row.status);
    // The whole text after the shared parsing lines, so a question or warning the row does not
    // list would fail it.
    EXPECT_EQ(fake::console(), parsing + row.console);
    // Existence is checked before content, so that a run which ought to stop but left an empty
    // file is noticed.
    EXPECT_EQ(fake::exists("out.txt"), row.output.has_value());
    if (row.output) {
      EXPECT_EQ(fake::contents("out.txt"), *row.output);
    }
  }
}

// --columns-by-name: each layout column is filled from the header's field of its name, in the
// layout's order, and the input's other columns are left out; a layout name the header lacks or
// names twice stops the run before any output; the field-count rule holds records to the header's
// fields; a field is held to the column it fills.
TEST_F(Layouts, ColumnsTakenByName) {
  struct Row {
    const char* name;
    std::string input;
    std::vector<int> keys;
    int status;
    std::string console;  // after the parsing text
    std::optional<std::string> output;
  };
  // id is right-aligned and filled with zeros, name is left-aligned with spaces. The columns thus
  // look different in the output, and a value that went to the wrong one would show: 1 becomes 001
  // and ab becomes "ab  ".
  const std::string layout = "column,start,length,align,fill\r\nid,0,3,right,0\r\nname,3,4,,\r\n";
  // The part of the report that the rows with one record share. The line about columns left out
  // follows it directly, ahead of the output's own lines.
  const std::string measured = "\nNumber of Records : 1\nNumber of Fields  : 2  (3, 4)\n";
  // The report's end for a given number of records and output size. Each record is 3 + 4 + 2 = 9
  // bytes, so the rows pass (1, 9) or (2, 18).
  auto created = [](int records, int size) {
    return "\nCreating out.txt ...\nRecords Created   : " + std::to_string(records) +
           "\nFile Size         : " + std::to_string(size) + " bytes\n" + timeZero;
  };
  const std::string bom = "\xEF\xBB\xBF";
  // Names the layout does not ask for may be repeated or very long; the report shows 255 bytes of
  // a 300-byte name and then three dots. A layout name held twice is refused, as in columns 1 and
  // 4. A record is compared with the header's field count, not the layout's: cd,z has 2 of 3
  // fields, lacks its id, and that column is written as its fill, 000. Where no key is scripted,
  // the question is answered with No and the run ends with 11. The 70-byte value would not fit any
  // column but belongs to none.
  const Row rows[] = {
      {"the layout's order", "id,name\r\n1,ab\r\n", {}, 0, measured + created(1, 9), "001ab  \r\n"},
      {"reordered", "name,id\r\nab,1\r\n", {}, 0, measured + created(1, 9), "001ab  \r\n"},
      {"columns left out, named in the report in the input's order",
       "note,name,x,id,city2\r\nn,ab,x,1,c\r\n",
       {},
       0,
       measured + "Columns Left Out  : note, x, city2\n" + created(1, 9),
       "001ab  \r\n"},
      {"a byte-order mark before the first name",
       bom + "name,id\r\nab,1\r\n",
       {},
       0,
       measured + created(1, 9),
       "001ab  \r\n"},
      {"a left-out name longer than a layout's names, shown cut",
       "id," + std::string(300, 'n') + ",name\r\n1,x,ab\r\n",
       {},
       0,
       measured + "Columns Left Out  : " + std::string(255, 'n') + "...\n" + created(1, 9),
       "001ab  \r\n"},
      {"a left-out name held twice is no matter",
       "x,id,x,name\r\n,1,,ab\r\n",
       {},
       0,
       measured + "Columns Left Out  : x, x\n" + created(1, 9),
       "001ab  \r\n"},
      {"a name the header lacks",
       "id,nam\r\n1,ab\r\n",
       {},
       11,
       "\n*** Error: Line 1 names no column name - layout lay.csv has it as column 2\n",
       std::nullopt},
      {"names compared byte for byte, case included",
       "ID,name\r\n1,ab\r\n",
       {},
       11,
       "\n*** Error: Line 1 names no column id - layout lay.csv has it as column 1\n",
       std::nullopt},
      {"a layout name the header holds twice",
       "name,id,x,name\r\nab,1,,cd\r\n",
       {},
       11,
       "\n*** Error: Line 1 names columns 1 and 4 name - layout lay.csv needs one\n",
       std::nullopt},
      {"a record of fewer fields than the header, asked about against the header's line",
       "#c\r\nname,x,id\r\nab,y,1\r\ncd,z\r\n",
       {'y'},
       0,
       "\n*** Warning: Line 4 has 2 fields - Line 2 has 3 fields\nDo you want to continue "
       "(y/n/a)? y\n\nNumber of Records : 2\nNumber of Fields  : 2  (3, 4)\n"
       "Columns Left Out  : x\n" +
           created(2, 18),
       "001ab  \r\n000cd  \r\n"},
      {"a record of more fields than the header: the fields past it are left out",
       "name,id\r\nab,1,extra\r\n",
       {'a'},
       0,
       "\n*** Warning: Line 2 has 3 fields - Line 1 has 2 fields\nDo you want to continue "
       "(y/n/a)? a\n" +
           measured + created(1, 9),
       "001ab  \r\n"},
      {"a record of another field count refused without a console",
       "name,id\r\nab\r\n",
       {},
       11,
       "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\nDo you want to continue "
       "(y/n/a)? (no console: answered No)\n",
       std::nullopt},
      {"a field over the column it fills, named by its place in the input",
       "x,name,id\r\n1,abcde,1\r\n",
       {},
       11,
       "\n*** Error: Line 2 field 2 (name) is 5 bytes long - layout lay.csv gives it 4\n",
       std::nullopt},
      {"a field of a left-out column is not measured",
       "x,name,id\r\n" + std::string(70, 'x') + ",ab,1\r\n",
       {},
       0,
       measured + "Columns Left Out  : x\n" + created(1, 9),
       "001ab  \r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", row.input);
    fake::addFile("lay.csv", layout);
    fake::scriptKeys(row.keys);
    EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k", "-c#", "--header", "--layout", "lay.csv",
                             "--columns-by-name"}),
              row.status);
    // The left-out columns are part of this text, so their order, which is the input's, is checked
    // too.
    EXPECT_EQ(fake::console(), parsing + row.console);
    EXPECT_EQ(fake::exists("out.txt"), row.output.has_value());
    if (row.output) {
      EXPECT_EQ(fake::contents("out.txt"), *row.output);
    }
  }
}

// --columns-by-name under a conversion: the header's names are compared with the layout's (UTF-8)
// as read, decoded from another input encoding first; the fields then reach their columns
// converted, each held to its column in the output's units.
TEST_F(Layouts, ColumnsTakenByNameUnderAConversion) {
  struct Row {
    const char* name;
    std::string input;
    std::vector<std::string> more;
    int status;
    std::string console;  // after the parsing text
    std::optional<std::string> output;
  };
  // The literal is split after the hexadecimal escape because such an escape takes in all
  // hexadecimal digits that follow: without the split the e would become part of it. The same
  // split appears wherever a letter from a to f or a digit follows an escape.
  const std::string layout =
      "column,start,length\r\nStra\xC3\x9F"
      "e,0,4\r\nid,4,2\r\n";
  // The widths of 4 and 2 are units of the output: bytes as a rule, characters under
  // --widths=chars.
  const std::string measured = "\nNumber of Records : 1\nNumber of Fields  : 2  (4, 2)\n";
  // Takes the size alone, as the rows that succeed have one record each. The size is always given
  // in bytes, also where the widths count characters.
  auto created = [](int size) {
    return "\nCreating out.txt ...\nRecords Created   : 1\nFile Size         : " +
           std::to_string(size) + " bytes\n" + timeZero;
  };
  // Shared by the rows whose input is not UTF-8; the others leave the option out.
  const std::string cp1252 = "--input-encoding=cp1252";
  // A record of 4 + 2 units and a 2-byte record end is 8 bytes in a single-byte encoding. Into
  // UTF-8 with widths in characters, the 4-character word takes 6 bytes, which makes 6 + 2 + 2 =
  // 10. The byte 0x81 stands for no character in cp1252, so a name with it matches nothing, and
  // the layout's UTF-8 bytes in a cp1252 header decode to other characters and do not match
  // either. In the last row the word has one letter more: 5 characters in a column of 4.
  const Row rows[] = {
      // Grüß is 6 bytes of UTF-8 and fits its 4-byte column as the 4 bytes of cp037.
      {"reordered into cp037",
       "id,Stra\xC3\x9F"
       "e\r\n7,Gr\xC3\xBC\xC3\x9F\r\n",
       {"--output-encoding=cp037"},
       0,
       measured + created(8),
       "\xC7\x99\xDC\x59\xF7\x40\x0D\x25"},
      {"a cp1252 header's accented name matches the layout's UTF-8 name",
       "id,Stra\xDF"
       "e\r\n7,Gr\xFC\xDF\r\n",
       {cp1252},
       0,
       measured + created(8),
       "Gr\xFC\xDF"
       "7 \r\n"},
      {"from cp1252 into UTF-8 counted in characters",
       "id,x,Stra\xDF"
       "e\r\n7,y,Gr\xFC\xDF\r\n",
       {cp1252, "--output-encoding=utf-8", "--widths=chars"},
       0,
       measured + "Columns Left Out  : x\n" + created(10),
       "Gr\xC3\xBC\xC3\x9F"
       "7 \r\n"},
      {"a name left out is reported in UTF-8",
       "Gr\xF6\xDF"
       "e,id,Stra\xDF"
       "e\r\n,7,ab\r\n",
       {cp1252},
       0,
       measured +
           "Columns Left Out  : Gr\xC3\xB6\xC3\x9F"
           "e\n" +
           created(8),
       "ab  7 \r\n"},
      {"a name that is no text of the input's encoding names no column",
       "id,Stra\x81"
       "e\r\n7,ab\r\n",
       {cp1252},
       11,
       "\n*** Error: Line 1 names no column Stra\xC3\x9F"
       "e - layout lay.csv has it as column 1\n",
       std::nullopt},
      {"the layout's UTF-8 name is not the header's cp1252 bytes read as UTF-8",
       "id,Stra\xC3\x9F"
       "e\r\n7,ab\r\n",
       {cp1252},
       11,
       "\n*** Error: Line 1 names no column Stra\xC3\x9F"
       "e - layout lay.csv has it as column 1\n",
       std::nullopt},
      {"a field over its column in characters, named by its place in the input",
       "x,Stra\xC3\x9F"
       "e,id\r\n1,Gr\xC3\xBC\xC3\x9F"
       "e,7\r\n",
       {"--widths=chars"},
       11,
       "\n*** Error: Line 2 field 2 (Stra\xC3\x9F"
       "e) is 5 characters long - layout lay.csv "
       "gives it 4\n",
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", row.input);
    fake::addFile("lay.csv", layout);
    // Each run takes its columns by name; the row adds the encodings and the unit of width.
    EXPECT_EQ(fake::runMain(with({"in.csv", "out.txt", "-k", "--header", "--layout", "lay.csv",
                                  "--columns-by-name"},
                                 row.more)),
              row.status);
    EXPECT_EQ(fake::console(), parsing + row.console);
    EXPECT_EQ(fake::exists("out.txt"), row.output.has_value());
    if (row.output) {
      // Compared byte by byte, so a value left in the input's encoding would be noticed.
      EXPECT_EQ(fake::contents("out.txt"), *row.output);
    }
  }
}

// A record whose fields for the layout's columns add up to more than the writing pass holds of one
// record stops the measuring pass, even where each fits its column; one just within it converts.
TEST_F(Layouts, ColumnsTakenByNameHoldARecordOfAtMostOneMebibyte) {
  // The longest column a layout may have, as the refusal of 65539 in the first test shows.
  const int32_t width = 65538;
  std::string layout = "column,start,length\r\n";
  std::string names;
  // 17 columns of this width leave room to spread 1 MiB so that each field stays below its
  // column's width.
  for (int k = 0; k < 17; ++k) {
    // The columns follow each other without a separator, so column k starts at k * 65538.
    layout += "c" + std::to_string(k) + "," + std::to_string(k * width) + "," +
              std::to_string(width) + "\r\n";
    // The header names the columns in reverse, c16 first and c0 last, so that taking them by name
    // has to reorder each record.
    names += (k > 0 ? ",c" : "c") + std::to_string(16 - k);
  }
  struct Row {
    const char* name;
    int32_t bytes;  // of the record's fields in all
    int status;
  };
  // The two sides of the limit: 1048576 bytes pass and 1048577 are refused.
  const Row rows[] = {{"exactly what it holds", 1 << 20, 0}, {"one byte more", (1 << 20) + 1, 11}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    std::string record;
    // Counts down the bytes still to be given out, so that the fields add up to row.bytes exactly.
    int32_t left = row.bytes;
    for (int k = 0; k < 17; ++k) {
      // An equal share of what is left for the fields still to come. For 1048576 bytes the first
      // field gets 61680 and the other sixteen 61681 each; for one byte more all seventeen get
      // 61681. In the last round the divisor is 1, so no remainder is lost.
      const int32_t length = left / (17 - k);
      // Field k is filled with its own letter, from 'a' to 'q', by which the output shows where it
      // went.
      record += (k > 0 ? "," : "") + std::string(static_cast<std::size_t>(length), 'a' + k);
      left -= length;
    }
    fake::addFile("in.csv", names + "\r\n" + record + "\r\n");
    fake::addFile("lay.csv", layout);
    EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k", "--header", "--layout", "lay.csv",
                             "--columns-by-name"}),
              row.status);
    if (row.status == 0) {
      const std::string output = fake::contents("out.txt");
      // 17 * 65538 bytes and CR LF. An ASSERT, because the lines below index into the output and
      // must not do so if it is shorter.
      ASSERT_EQ(output.size(), 17u * width + 2);
      // The last input field fills the first column.
      EXPECT_EQ(output[0], 'a' + 16);
      // The first input field is named c16 and therefore fills the last column, which starts at 16
      // * 65538.
      EXPECT_EQ(output[16u * width], 'a');
    } else {
      EXPECT_EQ(fake::console(),
                parsing +
                    "\n*** Error: Line 2 gives the columns of layout lay.csv more "
                    "than 1048576 bytes - the most a record taken by name holds\n");
      EXPECT_FALSE(fake::exists("out.txt"));
    }
  }
}

// --record-end: CR LF (the default), LF or nothing after each record, in the output and in the
// size the final report gives; the layout file keeps CR LF. Held to a layout, a record of fewer
// fields is completed, so that with no record end the output splits into records every record
// length.
TEST_F(Layouts, RecordEndsFollowTheChoice) {
  struct Row {
    const char* name;
    std::vector<std::string> more;
    std::string output;
  };
  // The zero fill shows one more rule in the second record: -2 becomes -02, with the zeros after
  // the sign.
  const std::string layout = "column,start,length,align,fill\r\nid,0,3,right,0\r\nname,3,4,,\r\n";
  // Two records of 7 bytes give 18 bytes with CR LF, 16 with LF and 14 with no record end. The
  // first two rows must agree, as CR LF is also what a run without the option writes.
  const Row rows[] = {
      {"CR LF", {}, "001ab  \r\n-02    \r\n"},
      {"CR LF named", {"--record-end", "crlf"}, "001ab  \r\n-02    \r\n"},
      {"LF", {"--record-end=lf"}, "001ab  \n-02    \n"},
      {"none", {"--record-end", "none"}, "001ab  -02    "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", "1,ab\r\n-2\r\n");
    fake::addFile("lay.csv", layout);
    // One answer is enough, as just the second record is short of a field.
    fake::scriptKeys({'y'});
    EXPECT_EQ(fake::runMain(with(
                  {"in.csv", "out.txt", "-k", "--layout", "lay.csv", "--write-layout", "new.csv"},
                  row.more)),
              0);
    EXPECT_EQ(fake::contents("out.txt"), row.output);
    // The size comes from the expected output itself, so the report and the file are held to the
    // same number.
    EXPECT_NE(fake::console().find("File Size         : " + std::to_string(row.output.size()) +
                                   " bytes\n"),
              std::string::npos)
        << fake::console();
    // Equal to the layout given, CR LF included, whichever record end the row chose for the
    // output.
    EXPECT_EQ(fake::contents("new.csv"), layout);
  }
}

// A written layout takes its names from the held layout, else from the header record, else from
// the column's number, and its widths from the held layout or the measuring pass. Feeding it back
// through --layout describes the same records.
TEST_F(Layouts, WrittenLayoutsDescribeTheOutput) {
  struct Row {
    const char* name;
    std::string input;
    std::vector<std::string> more;
    // An empty text stands for a run without --layout, not for an empty layout file.
    std::string layout;  // given to --layout, when not empty
    std::string written;
  };
  // A start counts the separators before it: with " | " the second column starts at 3 + 3 = 6, and
  // a column of width 0 still has its separator, so the starts 0, 2 and 3 belong to the widths 1,
  // 0 and 3. Numbers are positions, so the column after a named first one is field2. A held layout
  // keeps its base: its first start decides it, not a later start that happens to be 1. The fill
  // written as four quotes is one quote character. The order of column, start and length and the
  // line ends become the standard ones, while a line break inside a name is kept.
  const Row rows[] = {
      {"numbered columns", twoRecords, {}, "", header + "field1,0,3\r\nfield2,3,2\r\n"},
      {"starts count the separator",
       twoRecords,
       {"-s", " | "},
       "",
       header + "field1,0,3\r\nfield2,6,2\r\n"},
      {"a column empty everywhere",
       "a,,ccc\r\nb,,d\r\n",
       {"-s|"},
       "",
       header + "field1,0,1\r\nfield2,2,0\r\nfield3,3,3\r\n"},
      {"every position a record holds, also one beyond the first record's",
       "a,bb\r\nccc,d,eeee\r\nf\r\n",
       {},
       "",
       header + "field1,0,3\r\nfield2,3,2\r\nfield3,5,4\r\n"},
      {"the header record's names, quoted where they must be",
       "id,\"x,y\"\r\na,bb\r\nccc,d\r\n",
       {"--header"},
       "",
       header + "id,0,3\r\n\"x,y\",3,2\r\n"},
      {"header names for the header's fields; numbered beyond them",
       "id\r\na,bb\r\n",
       {"--header"},
       "",
       header + "id,0,1\r\nfield2,1,2\r\n"},
      {"align and fill go back as the held layout gave them",
       twoRecords,
       {},
       "column,start,length,fill,align\r\nx,0,3,0,right\r\ny,3,2,,\r\n",
       "column,start,length,fill,align\r\nx,0,3,0,right\r\ny,3,2,,\r\n"},
      {"align and fill in the other order, a quoted fill, left given",
       twoRecords,
       {},
       "column,start,length,align,fill\r\nx,0,3,left,\"\"\"\"\r\ny,3,2,right,\" \"\r\n",
       "column,start,length,align,fill\r\nx,0,3,left,\"\"\"\"\r\ny,3,2,right, \r\n"},
      {"align alone",
       twoRecords,
       {},
       "column,start,length,align\r\nx,0,3,right\r\ny,3,2,\r\n",
       "column,start,length,align\r\nx,0,3,right\r\ny,3,2,\r\n"},
      {"an empty input", "", {}, "", header},
      {"a header record alone names its columns, each 0 bytes long",
       "\xEF\xBB\xBFid,name,\"x,y\"\r\n",
       {"--header", "-s|"},
       "",
       header + "id,0,0\r\nname,1,0\r\n\"x,y\",2,0\r\n"},
      {"a header record after comment lines, with none after it",
       "#a,b,c,d\r\nid,name\r\n#e\r\n",
       {"--header", "-c#"},
       "",
       header + "id,0,0\r\nname,0,0\r\n"},
      {"the held layout's names, quoted where they must be",
       twoRecords,
       {},
       "length,column,start\n4,\"a,b\",0\n5,\"say \"\"hi\"\"\r\nthere\",4\n",
       header + "\"a,b\",0,4\r\n\"say \"\"hi\"\"\r\nthere\",4,5\r\n"},
      {"a 1-based layout is written back 1-based",
       twoRecords,
       {},
       header + "x,1,3\r\ny,4,2\r\n",
       header + "x,1,3\r\ny,4,2\r\n"},
      {"a 1-based layout with the run's separator and align, written back as it was",
       twoRecords,
       {"-s", " | "},
       "column,start,length,align\r\nx,1,3,right\r\ny,7,2,\r\n",
       "column,start,length,align\r\nx,1,3,right\r\ny,7,2,\r\n"},
      {"a 0-based layout whose first column is 1 byte long stays 0-based",
       "a,bb\r\nc,d\r\n",
       {},
       header + "x,0,1\r\ny,1,2\r\n",
       header + "x,0,1\r\ny,1,2\r\n"},
  };
  for (const Row& row : rows) {
    // Each row runs twice, as the layout has to be the same whether or not the writing pass
    // follows.
    for (bool parseOnly : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (parseOnly ? " with -p" : ""));
      fake::reset();
      fake::addFile("in.csv", row.input);
      // The output is named in the parse-only run as well, so that the check at the end of the
      // loop can show that -p leaves it alone.
      std::vector<std::string> arguments = {"in.csv", "out.txt", "-k", "--write-layout=new.csv"};
      if (parseOnly) arguments.push_back("-p");
      // lay.csv exists just for the rows that read it.
      if (!row.layout.empty()) {
        fake::addFile("lay.csv", row.layout);
        arguments.insert(arguments.end(), {"--layout", "lay.csv"});
      }
      // Covers the rows whose records differ in their field counts; 'a' answers for the rest of
      // the input.
      fake::scriptKeys({'a'});
      EXPECT_EQ(fake::runMain(with(arguments, row.more)), 0) << fake::console();
      // Compared whole, quoting and line ends included.
      EXPECT_EQ(fake::contents("new.csv"), row.written);
      // The writing pass is the one thing in which the two runs differ.
      EXPECT_EQ(fake::exists("out.txt"), !parseOnly);
    }
  }
}

// The rows follow the order of a run: paths that coincide are refused first, then a missing
// directory, then come the questions with the output's first, then the deletions, the measuring
// pass, the layout and last the output. The status tells how far the run came: 2 after a No, 3
// when an old file cannot be deleted, 7 when a file cannot be created or written, 11 when the
// measuring pass stops.
TEST_F(Layouts, TheLayoutFileIsHandledLikeTheOutput) {
  // What the shared input gives without a layout to hold it to: columns of 3 and 2 bytes with
  // numbered names.
  const std::string layoutTwo = header + "field1,0,3\r\nfield2,3,2\r\n";
  // The output that belongs to layoutTwo.
  const std::string out = "a  bb\r\ncccd \r\n";
  // The console of a run that succeeds, without any questions; rows with questions put them in
  // front. No line tells of the layout being written.
  const std::string run = parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo;
  // The question's text up to the answer, which each row adds together with its line end.
  const std::string replaceLayout = "lay.csv already exists, do you want to overwrite it (y/n)? ";
  const std::string replaceOut = "out.txt already exists, do you want to overwrite it (y/n)? ";
  // An entry in .after with std::nullopt means that the file must not exist, which is how the rows
  // show that a failed layout leaves no output behind. An old layout has to survive a measuring
  // pass that stops, although the old output is gone by then: the layout is replaced when its new
  // content is known. Yet a layout that cannot be deleted has to be noticed before the old output
  // goes. The row with the planted file answers a question while the file appears; error 80 shows
  // that the layout is created just where no file stands.
  const runs::Flow rows[] = {
      {.name = "an existing layout replaced after Yes",
       .arguments = {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       .files = {{"lay.csv", "old"}},
       .keys = {'y'},
       .status = 0,
       .console = replaceLayout + "y\n" + run,
       .after = {{"lay.csv", layoutTwo}, {"out.txt", out}},
       .keysTaken = 1},
      {.name = "an existing layout kept after No",
       .arguments = {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       .files = {{"lay.csv", "old"}},
       .keys = {'n'},
       .status = 2,
       .console = replaceLayout + "n\n",
       .after = {{"lay.csv", "old"}, {"out.txt", std::nullopt}},
       .keysTaken = 1},
      {.name = "an existing layout replaced without a question under -w",
       .arguments = {"in.csv", "out.txt", "-k", "-w", "--write-layout", "lay.csv"},
       .files = {{"lay.csv", "old"}},
       .status = 0,
       .console = run,
       .after = {{"lay.csv", layoutTwo}}},
      {.name = "the output's question comes first",
       .arguments = {"--write-layout", "lay.csv", "in.csv", "out.txt", "-k"},
       .files = {{"lay.csv", "old"}, {"out.txt", "old"}},
       .keys = {'y', 'n'},
       .status = 2,
       .console = replaceOut + "y\n" + replaceLayout + "n\n",
       .after = {{"lay.csv", "old"}, {"out.txt", "old"}},
       .keysTaken = 2},
      {.name = "a layout that cannot be deleted keeps the output too",
       .arguments = {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       .files = {{"out.txt", "old"}},
       .directories = {"lay.csv"},
       .keys = {'y', 'y'},
       .status = 3,
       .console =
           replaceOut + "y\n" + replaceLayout + "y\n" + "Could not delete lay.csv: Error 5\n",
       .after = {{"out.txt", "old"}},
       .keysTaken = 2},
      {.name = "a layout that is a device keeps the output, without a question",
       .arguments = {"in.csv", "out.txt", "-k", "-w", "--write-layout", "lay.csv"},
       .files = {{"out.txt", "old"}},
       .inject = [] { fake::addSpecialFile("lay.csv"); },
       .status = 3,
       .console = "Could not delete lay.csv: Error 5\n",
       .after = {{"out.txt", "old"}, {"lay.csv", ""}}},
      {.name = "the layout to write is the layout read",
       .arguments = {"in.csv", "out.txt", "-k", "--layout", "lay.csv", "--write-layout", "lay.csv"},
       .files = {{"lay.csv", layoutTwo}, {"out.txt", "old"}},
       .status = 7,
       .console = "\nCould not create lay.csv: it is the layout file\n",
       .after = {{"lay.csv", layoutTwo}, {"out.txt", "old"}}},
      {.name = "the layout to write is the layout read, parse-only",
       .arguments = {"in.csv", "-k", "-p", "-w", "--layout=lay.csv", "--write-layout=lay.csv"},
       .files = {{"lay.csv", layoutTwo}},
       .status = 7,
       .console = "\nCould not create lay.csv: it is the layout file\n",
       .after = {{"lay.csv", layoutTwo}}},
      {.name = "the output is the layout read",
       .arguments = {"in.csv", "lay.csv", "-k", "-w", "--layout", "lay.csv"},
       .files = {{"lay.csv", layoutTwo}},
       .status = 7,
       .console = "\nCould not create lay.csv: it is the layout file\n",
       .after = {{"lay.csv", layoutTwo}}},
      {.name = "an old layout stays when the measuring pass stops; the old output is gone",
       .arguments = {"in.csv", "out.txt", "-k", "-w", "--write-layout", "lay.csv"},
       .files = {{"in.csv", "a,bb\r\nccc\r\n"}, {"lay.csv", "old"}, {"out.txt", "old"}},
       .keys = {'n'},
       .status = 11,
       .console = parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
                  "Do you want to continue (y/n/a)? n\n",
       .after = {{"lay.csv", "old"}, {"out.txt", std::nullopt}},
       .keysTaken = 1},
      {.name = "an old layout stays when a parse-only pass stops",
       .arguments = {"in.csv", "-k", "-p", "--write-layout", "lay.csv"},
       .files = {{"in.csv", "a,bb\r\nccc\r\n"}, {"lay.csv", "old"}},
       .keys = {'y', 'n'},
       .status = 11,
       .console = replaceLayout + "y\n" + parsing +
                  "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
                  "Do you want to continue (y/n/a)? n\n",
       .after = {{"lay.csv", "old"}},
       .keysTaken = 2},
      {.name = "an old layout stays when the held layout stops the pass",
       .arguments = {"in.csv", "out.txt", "-k", "-w", "--layout", "agreed.csv", "--write-layout",
                     "lay.csv"},
       .files = {{"agreed.csv", header + "x,0,1\r\ny,1,1\r\n"}, {"lay.csv", "old"}},
       .status = 11,
       .console =
           parsing +
           "\n*** Error: Line 1 field 2 (y) is 2 bytes long - layout agreed.csv gives it 1\n"
           "\n*** Error: Line 2 field 1 (x) is 3 bytes long - layout agreed.csv gives it 1\n",
       .after = {{"lay.csv", "old"}, {"agreed.csv", header + "x,0,1\r\ny,1,1\r\n"}}},
      {.name = "a parse-only run asks about the layout only",
       .arguments = {"in.csv", "out.txt", "-k", "-p", "--write-layout", "lay.csv"},
       .files = {{"lay.csv", "old"}, {"out.txt", "old"}},
       .keys = {'y'},
       .status = 0,
       .console = replaceLayout + "y\n" + parsing + measuredTwo + timeZero,
       .after = {{"lay.csv", layoutTwo}, {"out.txt", "old"}},
       .keysTaken = 1},
      {.name = "a layout naming the input is refused before any question",
       .arguments = {"in.csv", "out.txt", "-k", "--write-layout", "in.csv"},
       .files = {{"out.txt", "old"}},
       .status = 7,
       .console = "\nCould not create in.csv: it is the input file\n",
       .after = {{"out.txt", "old"}}},
      {.name = "a layout naming the input in a parse-only run",
       .arguments = {"in.csv", "-k", "-p", "-w", "--write-layout", "in.csv"},
       .status = 7,
       .console = "\nCould not create in.csv: it is the input file\n"},
      {.name = "a layout naming the output is refused",
       .arguments = {"in.csv", "out.txt", "-k", "-w", "--write-layout", "out.txt"},
       .files = {{"out.txt", "old"}},
       .status = 7,
       .console = "\nCould not create out.txt: it is the output file\n",
       .after = {{"out.txt", "old"}}},
      {.name = "a layout naming the output that does not exist yet",
       .arguments = {"in.csv", "out.txt", "-k", "--write-layout", "out.txt"},
       .status = 7,
       .console = "\nCould not create out.txt: it is the output file\n",
       .after = {{"out.txt", std::nullopt}}},
      {.name = "a layout naming the completed directory target",
       .arguments = {"in.csv", "out", "-k", "-w", "--write-layout", "out\\in.csv"},
       .files = {{"out\\in.csv", "old"}},
       .directories = {"out"},
       .status = 7,
       .console = "\nCould not create out\\in.csv: it is the output file\n",
       .after = {{"out\\in.csv", "old"}}},
      {.name = "a layout that is a directory cannot be deleted",
       .arguments = {"in.csv", "out.txt", "-k", "-w", "--write-layout", "lay.csv"},
       .directories = {"lay.csv"},
       .status = 3,
       .console = "Could not delete lay.csv: Error 5\n",
       .after = {{"out.txt", std::nullopt}}},
      {.name = "a layout that cannot be created",
       .arguments = {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       .inject = [] { fake::failCreate(true); },
       .status = 7,
       .console = parsing + measuredTwo + "\nCould not create lay.csv: Error 5\n",
       .after = {{"out.txt", std::nullopt}}},
      // Both directories are checked before any question, so that neither old file goes for the
      // other to fail.
      {.name = "a layout in a missing directory keeps the old output",
       .arguments = {"in.csv", "keep.dat", "-k", "-w", "--write-layout", "nodir\\x.layout"},
       .files = {{"keep.dat", "OLD"}},
       .status = 7,
       .console = "\nCould not create nodir\\x.layout: Error 3\n",
       .after = {{"keep.dat", "OLD"}, {"nodir\\x.layout", std::nullopt}}},
      {.name = "a layout in a missing directory, before the output's question",
       .arguments = {"in.csv", "keep.dat", "-k", "--write-layout", "nodir\\x.layout"},
       .files = {{"keep.dat", "OLD"}},
       .status = 7,
       .console = "\nCould not create nodir\\x.layout: Error 3\n",
       .after = {{"keep.dat", "OLD"}}},
      {.name = "an output below a file keeps the old layout",
       .arguments = {"in.csv", "file\\out.dat", "-k", "-w", "--write-layout", "lay.csv"},
       .files = {{"file", "a file"}, {"lay.csv", "old"}},
       .status = 7,
       .console = "\nCould not create file\\out.dat: Error 3\n",
       .after = {{"lay.csv", "old"}, {"file", "a file"}}},
      {.name = "an output in a missing directory keeps the old layout",
       .arguments = {"in.csv", "nodir\\out.dat", "-k", "-w", "--write-layout", "lay.csv"},
       .files = {{"lay.csv", "old"}},
       .status = 7,
       .console = "\nCould not create nodir\\out.dat: Error 3\n",
       .after = {{"lay.csv", "old"}}},
      {.name = "a layout in a directory that exists",
       .arguments = {"in.csv", "out\\o.dat", "-k", "-w", "--write-layout", "out\\x.layout"},
       .directories = {"out"},
       .status = 0,
       .console = parsing + measuredTwo + "\nCreating out\\o.dat ..." + createdTwo,
       .after = {{"out\\o.dat", out}, {"out\\x.layout", layoutTwo}}},
      {.name = "a layout that cannot be written",
       .arguments = {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       .inject = [] { fake::failWrite(1); },
       .status = 7,
       .console = parsing + measuredTwo + "\nCould not write lay.csv: Error 112\n",
       .after = {{"out.txt", std::nullopt}}},
      // Like the output, the layout is created anew only: what another program put at its path
      // while a question held the run stays as it is.
      {.name = "a file appears at the layout path during the field-count question",
       .arguments = {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       .files = {{"in.csv", "a,bb\r\nccc\r\n"}},
       .keys = {'y'},
       .inject = [] { fake::addFileAtKey(1, "lay.csv", "planted"); },
       .status = 7,
       .console = parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
                  "Do you want to continue (y/n/a)? y\n" + measuredTwo +
                  "\nCould not create lay.csv: Error 80\n",
       .after = {{"lay.csv", "planted"}, {"out.txt", std::nullopt}},
       .keysTaken = 1},
      {.name = "a stopped measuring pass writes no layout",
       .arguments = {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       .files = {{"in.csv", "a,bb\r\nccc\r\n"}},
       .keys = {'n'},
       .status = 11,
       .console = parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
                  "Do you want to continue (y/n/a)? n\n",
       .after = {{"lay.csv", std::nullopt}, {"out.txt", std::nullopt}},
       .keysTaken = 1},
  };
  // The two-record input is what a row gets when it lists no in.csv of its own; the rows that need
  // records of unequal length do list one.
  for (const runs::Flow& row : rows) runs::checkFlow(row, {{"in.csv", twoRecords}});
}

// The copybook to write is asked about, refused and kept as the layout to write is; its
// question comes after the layout's.
TEST_F(Layouts, TheCopybookFileIsHandledLikeTheLayoutFile) {
  const std::string layoutTwo = header + "field1,0,3\r\nfield2,3,2\r\n";
  // The record's name comes from the output's file name, in capitals and with a hyphen for the
  // point: out.txt gives OUT-TXT. The text follows fixed-format COBOL: the comment's asterisk in
  // column 7, the 01 level in column 8, the 05 levels in column 12.
  const std::string copybookTwo =
      "      * OUT-TXT: 5 bytes, 2 fields.\n"
      "       01  OUT-TXT.\n"
      "           05  FIELD-1                        PIC X(3).\n"
      "           05  FIELD-2                        PIC X(2).\n";
  // The same console as for a run without a copybook, since writing one prints nothing.
  const std::string run = parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo;
  // One question text per file, so that the rows can put them together in the order they expect.
  const std::string replaceCopybook = "c.cpy already exists, do you want to overwrite it (y/n)? ";
  const std::string replaceLayout = "lay.csv already exists, do you want to overwrite it (y/n)? ";
  const std::string replaceOut = "out.txt already exists, do you want to overwrite it (y/n)? ";
  // When the copybook cannot be deleted, both other old files stay, so its turn is checked before
  // either of them is removed. A parse-only run has no output to name the record after and takes
  // the input's name, IN-CSV. A copybook path equal to the layout read and one equal to the layout
  // to be written give the same message. After a No to the third question all three old files are
  // still there, although the first two questions were answered with Yes.
  const runs::Flow rows[] = {
      {.name = "an existing copybook replaced after Yes",
       .arguments = {"in.csv", "out.txt", "-k", "--write-copybook", "c.cpy"},
       .files = {{"c.cpy", "old"}},
       .keys = {'y'},
       .status = 0,
       .console = replaceCopybook + "y\n" + run,
       .after = {{"c.cpy", copybookTwo}},
       .keysTaken = 1},
      {.name = "an existing copybook kept after No",
       .arguments = {"in.csv", "out.txt", "-k", "--write-copybook", "c.cpy"},
       .files = {{"c.cpy", "old"}},
       .keys = {'n'},
       .status = 2,
       .console = replaceCopybook + "n\n",
       .after = {{"c.cpy", "old"}, {"out.txt", std::nullopt}},
       .keysTaken = 1},
      {.name = "the output's question, the layout's, then the copybook's",
       .arguments = {"in.csv", "out.txt", "-k", "--write-copybook", "c.cpy", "--write-layout",
                     "lay.csv"},
       .files = {{"lay.csv", "old"}, {"out.txt", "old"}, {"c.cpy", "old"}},
       .keys = {'y', 'y', 'n'},
       .status = 2,
       .console = replaceOut + "y\n" + replaceLayout + "y\n" + replaceCopybook + "n\n",
       .after = {{"lay.csv", "old"}, {"out.txt", "old"}, {"c.cpy", "old"}},
       .keysTaken = 3},
      {.name = "a copybook that cannot be deleted keeps the output and the layout",
       .arguments = {"in.csv", "out.txt", "-k", "-w", "--write-layout", "lay.csv",
                     "--write-copybook", "c.cpy"},
       .files = {{"out.txt", "old"}, {"lay.csv", "old"}},
       .directories = {"c.cpy"},
       .status = 3,
       .console = "Could not delete c.cpy: Error 5\n",
       .after = {{"out.txt", "old"}, {"lay.csv", "old"}}},
      {.name = "a copybook in a missing directory keeps the output, without a question",
       .arguments = {"in.csv", "out.txt", "-k", "--write-copybook", "no/c.cpy"},
       .files = {{"out.txt", "old"}},
       .status = 7,
       .console = "\nCould not create no/c.cpy: Error 3\n",
       .after = {{"out.txt", "old"}}},
      {.name = "an old copybook stays when the measuring pass stops",
       .arguments = {"in.csv", "out.txt", "-k", "-w", "--write-copybook", "c.cpy"},
       .files = {{"in.csv", "a,bb\r\nccc\r\n"}, {"c.cpy", "old"}},
       .keys = {'n'},
       .status = 11,
       .console = parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
                  "Do you want to continue (y/n/a)? n\n",
       .after = {{"c.cpy", "old"}},
       .keysTaken = 1},
      {.name = "a copybook and a layout written by a parse-only run",
       .arguments = {"in.csv", "-k", "-p", "--write-layout", "lay.csv", "--write-copybook",
                     "c.cpy"},
       .status = 0,
       .console = parsing + measuredTwo + timeZero,
       .after = {{"lay.csv", layoutTwo},
                 {"c.cpy",
                  "      * IN-CSV: 5 bytes, 2 fields.\n"
                  "       01  IN-CSV.\n"
                  "           05  FIELD-1                        PIC X(3).\n"
                  "           05  FIELD-2                        PIC X(2).\n"}}},
      {.name = "a copybook naming the input",
       .arguments = {"in.csv", "out.txt", "-k", "--write-copybook", "in.csv"},
       .files = {{"out.txt", "old"}},
       .status = 7,
       .console = "\nCould not create in.csv: it is the input file\n",
       .after = {{"out.txt", "old"}}},
      {.name = "a copybook naming the output",
       .arguments = {"in.csv", "out.txt", "-k", "--write-copybook", "out.txt"},
       .files = {{"out.txt", "old"}},
       .status = 7,
       .console = "\nCould not create out.txt: it is the output file\n",
       .after = {{"out.txt", "old"}}},
      {.name = "a copybook naming the layout read",
       .arguments = {"in.csv", "out.txt", "-k", "--layout", "lay.csv", "--write-copybook",
                     "lay.csv"},
       .files = {{"lay.csv", layoutTwo}},
       .status = 7,
       .console = "\nCould not create lay.csv: it is the layout file\n",
       .after = {{"lay.csv", layoutTwo}}},
      {.name = "a copybook naming the layout to write",
       .arguments = {"in.csv", "-k", "-p", "--write-layout", "lay.csv", "--write-copybook",
                     "lay.csv"},
       .status = 7,
       .console = "\nCould not create lay.csv: it is the layout file\n",
       .after = {{"lay.csv", std::nullopt}}},
  };
  // As above, in.csv holds the two records unless the row lists its own.
  for (const runs::Flow& row : rows) runs::checkFlow(row, {{"in.csv", twoRecords}});
}

// A layout of many blocks whose first write fails: nothing more is written, and the run ends with
// the message.
TEST_F(Layouts, ALongLayoutWhoseWriteFails) {
  std::string layout = header;
  std::string record;
  // A thousand names of over 200 bytes each come to more than 200000 bytes of layout, while each
  // name stays below the limit of 255. Column i starts at i and is 1 byte long, and the record
  // gets one 1-byte field for each column, so it fits without a question.
  for (int i = 0; i < 1000; ++i) {
    layout += std::string(200, 'n') + std::to_string(i) + "," + std::to_string(i) + ",1\r\n";
    record += i == 0 ? "x" : ",y";
  }
  fake::addFile("lay.csv", layout);
  fake::addFile("in.csv", record + "\r\n");
  // Set before the run; reading the layout and the input is not affected, and the first write is
  // the layout's.
  fake::failWrite(1);
  EXPECT_EQ(
      fake::runMain({"in.csv", "-k", "-p", "--layout", "lay.csv", "--write-layout", "new.csv"}), 7);
  // One call in all: after the failure neither the rest of the layout nor the same block is tried
  // again.
  EXPECT_EQ(fake::writeCalls(), 1);
  const std::string console = fake::console();
  // The closing bracket is the end of the report's list of widths, so this checks that the message
  // follows the report directly without spelling out a thousand widths.
  EXPECT_TRUE(console.ends_with(")\n\nCould not write new.csv: Error 112\n")) << console;
}

// A layout of the most columns there can be: a record of 1024 fields fits, one more field is the
// layout's error, not the field limit's.
TEST_F(Layouts, ALayoutOf1024Columns) {
  std::string layout = header;
  // 1-byte columns without a separator, so column i starts at byte i.
  for (int i = 0; i < 1024; ++i)
    layout += "c" + std::to_string(i + 1) + "," + std::to_string(i) + ",1\r\n";
  // One field without a comma before it and 1023 with one: 1024 fields of 1 byte each.
  std::string record = "x";
  for (int i = 1; i < 1024; ++i) record += ",y";
  // Both runs share the layout and the first record, and differ in one field at the end of the
  // second.
  for (const bool oneMore : {false, true}) {
    SCOPED_TRACE(oneMore ? "1025 fields" : "1024 fields");
    fake::reset();
    fake::addFile("lay.csv", layout);
    fake::addFile("in.csv", record + "\r\n" + record + (oneMore ? ",z\r\n" : "\r\n"));
    EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k", "--layout", "lay.csv"}), oneMore ? 11 : 0);
    if (oneMore) {
      EXPECT_EQ(fake::console(),
                parsing +
                    "\n*** Error: Line 2 has more fields than the 1024 columns of layout "
                    "lay.csv\n");
      EXPECT_FALSE(fake::exists("out.txt"));
    } else {
      // Two records of 1024 bytes, each with CR LF.
      EXPECT_EQ(fake::contents("out.txt").size(), 2 * (1024 + 2));
    }
  }
}

// The largest copybook a run writes fits its buffer whole: every column a number of the longest
// picture with the longest SIGN clause and a name cut to 30 bytes, and between each two columns
// a separator of the most bytes, none printable, as FILLER items of hexadecimal literals. Kolvo's
// reader takes it back column for column.
kolvo::Copybook readBack;

// The column names differ in a number that stands beyond their 30th byte, so after the cut they no
// longer differ by it. The test still expects 1024 named columns when the copybook is read back.
TEST_F(Layouts, TheCopybookOf1024ColumnsOfTheLongestItemsIsWrittenWhole) {
  // 38 digits and a sign byte of its own make 39 bytes, the length each row of the layout gives.
  const std::string picture = "S9(38) SIGN TRAILING SEPARATE CHARACTER";
  // A control byte cannot stand in a quoted literal, which forces the longer hexadecimal form for
  // the separator's whole length.
  const std::string separator(kolvo::maxSeparatorLength, '\x01');
  std::string layout = "column,start,length,picture\r\n";
  std::string record;
  // Each column starts 39 bytes and one separator after the one before it. The record's value is
  // the column's index, a number that the picture holds easily.
  for (int i = 0; i < 1024; ++i) {
    layout += "a_column_name_longer_than_thirty_bytes_" + std::to_string(i + 1) + "," +
              std::to_string(i * (39 + kolvo::maxSeparatorLength)) + ",39," + picture + "\r\n";
    record += (i == 0 ? "" : ",") + std::to_string(i);
  }
  fake::addFile("lay.csv", layout);
  fake::addFile("in.csv", record + "\r\n");
  // The separator is attached to -s as one argument. An ASSERT, because the copybook read below
  // exists just when the run succeeded; the console is printed otherwise.
  ASSERT_EQ(fake::runMain({"in.csv", "out.txt", "-k", "-s" + separator, "--layout", "lay.csv",
                           "--write-copybook", "c.cpy"}),
            0)
      << fake::console();
  // Read back with the program's own reader: a copybook cut short by a full buffer would fail to
  // parse or would lack columns at its end.
  const std::string copybook = fake::contents("c.cpy");
  ASSERT_TRUE(kolvo::readCopybook(copybook.data(), static_cast<int32_t>(copybook.size()), "c.cpy",
                                  kolvo::NumberStyle{}, &readBack))
      << readBack.message;
  // The columns that carry data, without the FILLER items.
  EXPECT_EQ(readBack.namedCount, 1024);
  // The 1023 separators between the columns come back as two FILLER items each, so 1024 + 2046 =
  // 3070 items in all.
  EXPECT_EQ(readBack.columnCount, 1024 + 2 * 1023);
  // There is a separator between columns but none after the last, hence 1023 of them against 1024
  // columns.
  EXPECT_EQ(readBack.recordLength, 1024 * 39 + 1023 * kolvo::maxSeparatorLength);
  // The copybook describes the record without its end; the file has the CR LF in addition, which
  // is the 2 added here.
  EXPECT_EQ(fake::contents("out.txt").size(), 1024 * 39 + 1023 * kolvo::maxSeparatorLength + 2);
}

}  // namespace
