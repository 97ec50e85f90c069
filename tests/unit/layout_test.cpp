// Record layouts through whole runs: the layouts --layout refuses (with their line) and accepts,
// the runs held to them, the layouts --write-layout writes, and the layout file's own safety.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "fake_platform.h"
#include "run_flows.h"

namespace {

using runs::createdTwo;
using runs::measuredTwo;
using runs::parsing;
using runs::timeZero;
using runs::twoRecords;

const std::string header = "column,start,length\r\n";

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

class Layouts : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override {
    EXPECT_EQ(fake::openHandles(), 0);
    EXPECT_EQ(fake::badHandleCalls(), 0);
  }
};

TEST_F(Layouts, BrokenLayoutsAreRefusedWithTheirLineBeforeAnythingIsOpened) {
  std::string manyRows = header;
  for (int i = 0; i < 1025; ++i) manyRows += "c" + std::to_string(i) + ",0,0\r\n";
  struct Row {
    const char* name;
    std::string layout;
    std::vector<std::string> more;  // further arguments
    std::string message;
  };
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
  };
  const std::string bannerText = runs::bannerText();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", twoRecords);
    fake::addFile("lay.csv", row.layout);
    fake::addFile("old.txt", "old");
    EXPECT_EQ(
        fake::runMain(with({"in.csv", "old.txt", "-k", "-w", "--layout", "lay.csv"}, row.more)), 1);
    EXPECT_EQ(fake::console(), bannerText + "Layout lay.csv " + row.message + "\n\n");
    EXPECT_EQ(fake::contents("old.txt"), "old");
    EXPECT_EQ(fake::openHandles(), 0);
  }
}

// A layout file is read up to 64 MiB: more, in lines each short enough (the line breaks of one
// quoted value), is refused at the line where it goes beyond, as a device that never ends is.
TEST_F(Layouts, ALayoutFileBeyond64MiBIsRefusedAtItsLine) {
  const std::string line(1023, 'x');
  std::string layout = "column,start,length,note\r\na,0,3,\"";
  const int64_t lines = (int64_t{64} << 20) / 1024 + 1;
  for (int64_t i = 0; i < lines; ++i) layout += line + "\n";
  layout += "\"\r\n";
  const std::string bannerText = runs::bannerText();
  fake::addFile("in.csv", twoRecords);
  fake::addFile("lay.csv", layout);
  EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k", "--layout", "lay.csv"}), 1);
  // The header has 26 bytes: the 64 MiB end within the value's line 65,536.
  EXPECT_EQ(fake::console(), bannerText +
                                 "Layout lay.csv line 65537: the file is longer than 67108864 "
                                 "bytes\n\n");
  EXPECT_FALSE(fake::exists("out.txt"));
}

TEST_F(Layouts, LayoutsThatCannotBeReadAreRefused) {
  struct Row {
    const char* name;
    void (*prepare)();
    std::string message;
  };
  const Row rows[] = {
      {"a missing layout", [] {}, "Cannot open layout lay.csv: Error 2"},
      {"a directory", [] { fake::addDirectory("lay.csv"); }, "Cannot open layout lay.csv: Error 5"},
      {"a failed read",
       [] {
         fake::addFile("lay.csv", header + "a,0,3\r\n");
         fake::failRead(1);
       },
       "Cannot read layout lay.csv: Error 30"},
  };
  const std::string bannerText = runs::bannerText();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", twoRecords);
    row.prepare();
    EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k", "--layout=lay.csv"}), 1);
    EXPECT_EQ(fake::console(), bannerText + row.message + "\n\n");
    EXPECT_FALSE(fake::exists("out.txt"));
  }
}

// Every form the reader takes gives the same widths: the output is padded to them.
TEST_F(Layouts, HeldRunsPadToTheLayoutInEveryFormItTakes) {
  struct Row {
    const char* name;
    std::string layout;
    std::vector<std::string> more;
    std::string input;
    std::string report;  // the widths line
    std::string output;
  };
  const std::string padded = "a   bb \r\nccc d  \r\n";
  const std::string report = "Number of Fields  : 2  (4, 3)\n";
  const Row rows[] = {
      {"CR LF rows", header + "x,0,4\r\ny,4,3\r\n", {}, twoRecords, report, padded},
      {"LF rows, no last line end",
       "column,start,length\nx,0,4\ny,4,3",
       {},
       twoRecords,
       report,
       padded},
      {"CR rows", "column,start,length\rx,0,4\ry,4,3\r", {}, twoRecords, report, padded},
      {"columns in another order, with others",
       "note,length,column,start,column\r\n,4,x,0,z\r\nsecond,3,y,4,w\r\n",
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
      {"more columns than the records have fields",
       header + "x,0,3\r\ny,3,2\r\nz,5,9\r\n",
       {},
       twoRecords,
       "Number of Fields  : 2  (3, 2)\n",
       "a  bb\r\ncccd \r\n"},
      {"a column of width 0 for fields empty everywhere",
       header + "x,0,3\r\ny,4,0\r\n",
       {"-s|"},
       "a,\r\nccc,\r\n",
       "Number of Fields  : 2  (3, 0)\n",
       "a  |\r\nccc|\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", row.input);
    fake::addFile("lay.csv", row.layout);
    EXPECT_EQ(fake::runMain(with({"in.csv", "out.txt", "-k", "--layout", "lay.csv"}, row.more)), 0);
    const std::string console = fake::console();
    EXPECT_NE(console.find(row.report), std::string::npos) << console;
    EXPECT_EQ(fake::contents("out.txt"), row.output);
  }
}

TEST_F(Layouts, HeldRunsStopAtTheFirstRecordThatDoesNotFit) {
  struct Row {
    const char* name;
    std::string input;
    std::vector<std::string> more;
    std::vector<int> keys;
    int status;
    std::string console;  // after the parsing text
  };
  const std::string layout = header + "id,0,3\r\nname,3,4\r\n";
  const Row rows[] = {
      {"a field longer than its column",
       "1,ab\r\n2,abcd\r\n3,abcde\r\n4,abcdef\r\n",
       {},
       {},
       11,
       "\n*** Error: Line 3 field 2 (name) is 5 bytes long - layout lay.csv gives it 4\n"},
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
       "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n"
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
       "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n"
       "Do you want to continue (y/n/a)? y\n"
       "\n*** Error: Line 3 field 2 (name) is 5 bytes long - layout lay.csv gives it 4\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", row.input);
    fake::addFile("lay.csv", layout);
    fake::addFile("two.csv", header + "id,0,3\r\n\"first\r\nsecond\",3,4\r\n");
    fake::scriptKeys(row.keys);
    std::vector<std::string> arguments = {"in.csv", "-k", "-p", "--write-layout", "new.csv"};
    // A row that names its own layout.
    if (row.more.empty() || row.more[0].rfind("--layout", 0) != 0)
      arguments.insert(arguments.end(), {"--layout", "lay.csv"});
    const int status = fake::runMain(with(arguments, row.more));
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(fake::console(), parsing + row.console);
    EXPECT_EQ(fake::exists("new.csv"), status == 0);
  }
}

TEST_F(Layouts, WrittenLayoutsDescribeTheOutput) {
  struct Row {
    const char* name;
    std::string input;
    std::vector<std::string> more;
    std::string layout;  // given to --layout, when not empty
    std::string written;
  };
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
      {"the report's positions only",
       "a,bb\r\nccc,d,eeee\r\n",
       {},
       "",
       header + "field1,0,3\r\nfield2,3,2\r\n"},
      {"an empty input", "", {}, "", header},
      {"the held layout's names, quoted where they must be",
       twoRecords,
       {},
       "length,column,start\n4,\"a,b\",0\n5,\"say \"\"hi\"\"\r\nthere\",4\n",
       header + "\"a,b\",0,4\r\n\"say \"\"hi\"\"\r\nthere\",4,5\r\n"},
      {"a 1-based layout is written 0-based",
       twoRecords,
       {},
       header + "x,1,3\r\ny,4,2\r\n",
       header + "x,0,3\r\ny,3,2\r\n"},
  };
  for (const Row& row : rows) {
    for (bool parseOnly : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (parseOnly ? " with -p" : ""));
      fake::reset();
      fake::addFile("in.csv", row.input);
      std::vector<std::string> arguments = {"in.csv", "out.txt", "-k", "--write-layout=new.csv"};
      if (parseOnly) arguments.push_back("-p");
      if (!row.layout.empty()) {
        fake::addFile("lay.csv", row.layout);
        arguments.insert(arguments.end(), {"--layout", "lay.csv"});
      }
      fake::scriptKeys({'a'});
      EXPECT_EQ(fake::runMain(with(arguments, row.more)), 0) << fake::console();
      EXPECT_EQ(fake::contents("new.csv"), row.written);
      EXPECT_EQ(fake::exists("out.txt"), !parseOnly);
    }
  }
}

TEST_F(Layouts, TheLayoutFileIsHandledLikeTheOutput) {
  const std::string layoutTwo = header + "field1,0,3\r\nfield2,3,2\r\n";
  const std::string out = "a  bb\r\ncccd \r\n";
  const std::string run = parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo;
  const std::string replaceLayout = "lay.csv already exists, do you want to overwrite it (y/n)? ";
  const std::string replaceOut = "out.txt already exists, do you want to overwrite it (y/n)? ";
  const runs::Flow rows[] = {
      {"an existing layout replaced after Yes",
       {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       {{"lay.csv", "old"}},
       {},
       {'y'},
       nullptr,
       0,
       false,
       replaceLayout + "y\n" + run,
       {{"lay.csv", layoutTwo}, {"out.txt", out}},
       1},
      {"an existing layout kept after No",
       {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       {{"lay.csv", "old"}},
       {},
       {'n'},
       nullptr,
       2,
       false,
       replaceLayout + "n\n",
       {{"lay.csv", "old"}, {"out.txt", std::nullopt}},
       1},
      {"an existing layout replaced without a question under -w",
       {"in.csv", "out.txt", "-k", "-w", "--write-layout", "lay.csv"},
       {{"lay.csv", "old"}},
       {},
       {},
       nullptr,
       0,
       false,
       run,
       {{"lay.csv", layoutTwo}},
       0},
      {"the output's question comes first",
       {"--write-layout", "lay.csv", "in.csv", "out.txt", "-k"},
       {{"lay.csv", "old"}, {"out.txt", "old"}},
       {},
       {'y', 'n'},
       nullptr,
       2,
       false,
       replaceOut + "y\n" + replaceLayout + "n\n",
       {{"lay.csv", "old"}, {"out.txt", "old"}},
       2},
      {"a layout that cannot be deleted keeps the output too",
       {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       {{"out.txt", "old"}},
       {"lay.csv"},
       {'y', 'y'},
       nullptr,
       3,
       false,
       replaceOut + "y\n" + replaceLayout + "y\n" + "Could not delete lay.csv: Error 5\n",
       {{"out.txt", "old"}},
       2},
      {"a layout that is a device keeps the output, without a question",
       {"in.csv", "out.txt", "-k", "-w", "--write-layout", "lay.csv"},
       {{"out.txt", "old"}},
       {},
       {},
       [] { fake::addSpecialFile("lay.csv"); },
       3,
       false,
       "Could not delete lay.csv: Error 5\n",
       {{"out.txt", "old"}, {"lay.csv", ""}},
       0},
      {"the layout to write is the layout read",
       {"in.csv", "out.txt", "-k", "--layout", "lay.csv", "--write-layout", "lay.csv"},
       {{"lay.csv", layoutTwo}, {"out.txt", "old"}},
       {},
       {},
       nullptr,
       7,
       false,
       "\nCould not create lay.csv: it is the layout file\n",
       {{"lay.csv", layoutTwo}, {"out.txt", "old"}},
       0},
      {"the layout to write is the layout read, parse-only",
       {"in.csv", "-k", "-p", "-w", "--layout=lay.csv", "--write-layout=lay.csv"},
       {{"lay.csv", layoutTwo}},
       {},
       {},
       nullptr,
       7,
       false,
       "\nCould not create lay.csv: it is the layout file\n",
       {{"lay.csv", layoutTwo}},
       0},
      {"the output is the layout read",
       {"in.csv", "lay.csv", "-k", "-w", "--layout", "lay.csv"},
       {{"lay.csv", layoutTwo}},
       {},
       {},
       nullptr,
       7,
       false,
       "\nCould not create lay.csv: it is the layout file\n",
       {{"lay.csv", layoutTwo}},
       0},
      {"an old layout stays when the measuring pass stops; the old output is gone",
       {"in.csv", "out.txt", "-k", "-w", "--write-layout", "lay.csv"},
       {{"in.csv", "a,bb\r\nccc\r\n"}, {"lay.csv", "old"}, {"out.txt", "old"}},
       {},
       {'n'},
       nullptr,
       11,
       false,
       parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
           "Do you want to continue (y/n/a)? n\n",
       {{"lay.csv", "old"}, {"out.txt", std::nullopt}},
       1},
      {"an old layout stays when a parse-only pass stops",
       {"in.csv", "-k", "-p", "--write-layout", "lay.csv"},
       {{"in.csv", "a,bb\r\nccc\r\n"}, {"lay.csv", "old"}},
       {},
       {'y', 'n'},
       nullptr,
       11,
       false,
       replaceLayout + "y\n" + parsing +
           "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
           "Do you want to continue (y/n/a)? n\n",
       {{"lay.csv", "old"}},
       2},
      {"an old layout stays when the held layout stops the pass",
       {"in.csv", "out.txt", "-k", "-w", "--layout", "agreed.csv", "--write-layout", "lay.csv"},
       {{"agreed.csv", header + "x,0,1\r\ny,1,1\r\n"}, {"lay.csv", "old"}},
       {},
       {},
       nullptr,
       11,
       false,
       parsing + "\n*** Error: Line 1 field 2 (y) is 2 bytes long - layout agreed.csv gives it 1\n",
       {{"lay.csv", "old"}, {"agreed.csv", header + "x,0,1\r\ny,1,1\r\n"}},
       0},
      {"a parse-only run asks about the layout only",
       {"in.csv", "out.txt", "-k", "-p", "--write-layout", "lay.csv"},
       {{"lay.csv", "old"}, {"out.txt", "old"}},
       {},
       {'y'},
       nullptr,
       0,
       false,
       replaceLayout + "y\n" + parsing + measuredTwo + timeZero,
       {{"lay.csv", layoutTwo}, {"out.txt", "old"}},
       1},
      {"a layout naming the input is refused before any question",
       {"in.csv", "out.txt", "-k", "--write-layout", "in.csv"},
       {{"out.txt", "old"}},
       {},
       {},
       nullptr,
       7,
       false,
       "\nCould not create in.csv: it is the input file\n",
       {{"out.txt", "old"}},
       0},
      {"a layout naming the input in a parse-only run",
       {"in.csv", "-k", "-p", "-w", "--write-layout", "in.csv"},
       {},
       {},
       {},
       nullptr,
       7,
       false,
       "\nCould not create in.csv: it is the input file\n",
       {},
       0},
      {"a layout naming the output is refused",
       {"in.csv", "out.txt", "-k", "-w", "--write-layout", "out.txt"},
       {{"out.txt", "old"}},
       {},
       {},
       nullptr,
       7,
       false,
       "\nCould not create out.txt: it is the output file\n",
       {{"out.txt", "old"}},
       0},
      {"a layout naming the output that does not exist yet",
       {"in.csv", "out.txt", "-k", "--write-layout", "out.txt"},
       {},
       {},
       {},
       nullptr,
       7,
       false,
       "\nCould not create out.txt: it is the output file\n",
       {{"out.txt", std::nullopt}},
       0},
      {"a layout naming the completed directory target",
       {"in.csv", "out", "-k", "-w", "--write-layout", "out\\in.csv"},
       {{"out\\in.csv", "old"}},
       {"out"},
       {},
       nullptr,
       7,
       false,
       "\nCould not create out\\in.csv: it is the output file\n",
       {{"out\\in.csv", "old"}},
       0},
      {"a layout that is a directory cannot be deleted",
       {"in.csv", "out.txt", "-k", "-w", "--write-layout", "lay.csv"},
       {},
       {"lay.csv"},
       {},
       nullptr,
       3,
       false,
       "Could not delete lay.csv: Error 5\n",
       {{"out.txt", std::nullopt}},
       0},
      {"a layout that cannot be created",
       {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       {},
       {},
       {},
       [] { fake::failCreate(true); },
       7,
       false,
       parsing + measuredTwo + "\nCould not create lay.csv: Error 5\n",
       {{"out.txt", std::nullopt}},
       0},
      {"a layout that cannot be written",
       {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       {},
       {},
       {},
       [] { fake::failWrite(1); },
       7,
       false,
       parsing + measuredTwo + "\nCould not write lay.csv: Error 112\n",
       {{"out.txt", std::nullopt}},
       0},
      // Like the output, the layout is created anew only: what another program put at its path
      // while a question held the run stays as it is.
      {"a file appears at the layout path during the field-count question",
       {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       {{"in.csv", "a,bb\r\nccc\r\n"}},
       {},
       {'y'},
       [] { fake::addFileAtKey(1, "lay.csv", "planted"); },
       7,
       false,
       parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
           "Do you want to continue (y/n/a)? y\n" + measuredTwo +
           "\nCould not create lay.csv: Error 80\n",
       {{"lay.csv", "planted"}, {"out.txt", std::nullopt}},
       1},
      {"a stopped measuring pass writes no layout",
       {"in.csv", "out.txt", "-k", "--write-layout", "lay.csv"},
       {{"in.csv", "a,bb\r\nccc\r\n"}},
       {},
       {'n'},
       nullptr,
       11,
       false,
       parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
           "Do you want to continue (y/n/a)? n\n",
       {{"lay.csv", std::nullopt}, {"out.txt", std::nullopt}},
       1},
  };
  for (const runs::Flow& row : rows) runs::checkFlow(row, {{"in.csv", twoRecords}});
}

// A layout of many blocks whose first write fails: nothing more is written, and the run ends with
// the message.
TEST_F(Layouts, ALongLayoutWhoseWriteFails) {
  std::string layout = header;
  std::string record;
  for (int i = 0; i < 1000; ++i) {
    layout += std::string(200, 'n') + std::to_string(i) + "," + std::to_string(i) + ",1\r\n";
    record += i == 0 ? "x" : ",y";
  }
  fake::addFile("lay.csv", layout);
  fake::addFile("in.csv", record + "\r\n");
  fake::failWrite(1);
  EXPECT_EQ(
      fake::runMain({"in.csv", "-k", "-p", "--layout", "lay.csv", "--write-layout", "new.csv"}), 7);
  EXPECT_EQ(fake::writeCalls(), 1);
  const std::string console = fake::console();
  EXPECT_TRUE(console.ends_with(")\n\nCould not write new.csv: Error 112\n")) << console;
}

// A layout of the most columns there can be: a record of 1024 fields fits, one more field is the
// layout's error, not the field limit's.
TEST_F(Layouts, ALayoutOf1024Columns) {
  std::string layout = header;
  for (int i = 0; i < 1024; ++i)
    layout += "c" + std::to_string(i + 1) + "," + std::to_string(i) + ",1\r\n";
  std::string record = "x";
  for (int i = 1; i < 1024; ++i) record += ",y";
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
      EXPECT_EQ(fake::contents("out.txt").size(), 2 * (1024 + 2));
    }
  }
}

}  // namespace
