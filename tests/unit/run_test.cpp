// One conversion run from opening the input to the exit status: the files it leaves, what it
// prints, and that it closes every handle on every way out.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "fake_platform.h"
#include "kolvo/records.h"
#include "run/run.h"
#include "run_flows.h"

namespace {

using runs::createdTwo;
using runs::Flow;
using runs::joined;
using runs::measuredTwo;
using runs::parsing;
using runs::timeZero;
using runs::twoRecords;
using runs::twoRecordsOut;

const std::string replaceOut = "out.txt already exists, do you want to overwrite it (y/n)? ";

const Flow flows[] = {
    {"new output",
     {"in.csv", "out.txt", "-k"},
     {{"in.csv", twoRecords}},
     {},
     {},
     nullptr,
     0,
     false,
     parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     {{"out.txt", twoRecordsOut}, {"in.csv", twoRecords}},
     0},
    {"empty input",
     {"in.csv", "out.txt", "-k"},
     {{"in.csv", ""}},
     {},
     {},
     nullptr,
     0,
     false,
     parsing + "\nNumber of Records : 0\nNumber of Fields  : 0  ()\n" + "\nCreating out.txt ..." +
         "\nRecords Created   : 0\nFile Size         : 0 bytes\n" + timeZero,
     {{"out.txt", ""}},
     0},
    {"last line without a line end",
     {"in.csv", "out.txt", "-k"},
     {{"in.csv", "a,bb\r\nccc,d"}},
     {},
     {},
     nullptr,
     0,
     false,
     parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     {{"out.txt", twoRecordsOut}},
     0},
    {"input missing",
     {"in.csv", "out.txt", "-k"},
     {{"out.txt", "old"}},
     {},
     {'y'},
     nullptr,
     1,
     true,
     "Cannot open in.csv: Error 2\n\n",
     {{"out.txt", "old"}},
     0},
    {"input missing, parse-only",
     {"-p", "in.csv", "-k"},
     {},
     {},
     {},
     nullptr,
     1,
     true,
     "Cannot open in.csv: Error 2\n\n",
     {},
     0},
    {"input is a directory",
     {"in.csv", "out.txt", "-k"},
     {},
     {"in.csv"},
     {},
     nullptr,
     1,
     true,
     "Cannot open in.csv: Error 5\n\n",
     {{"out.txt", std::nullopt}},
     0},
    {"parse-only leaves an existing output alone",
     {"-p", "in.csv", "out.txt", "-k"},
     {{"in.csv", twoRecords}, {"out.txt", "old"}},
     {},
     {'y'},
     nullptr,
     0,
     false,
     parsing + measuredTwo + timeZero,
     {{"out.txt", "old"}},
     0},
    {"parse-only ignores a directory target",
     {"-p", "in.csv", "out", "-k"},
     {{"in.csv", twoRecords}, {"out\\in.csv", "old"}},
     {"out"},
     {'y'},
     nullptr,
     0,
     false,
     parsing + measuredTwo + timeZero,
     {{"out\\in.csv", "old"}},
     0},
    {"existing output kept on n",
     {"in.csv", "out.txt", "-k"},
     {{"in.csv", twoRecords}, {"out.txt", "old"}},
     {},
     {'n'},
     nullptr,
     2,
     false,
     replaceOut + "n\n",
     {{"out.txt", "old"}, {"in.csv", twoRecords}},
     1},
    // The question names the file that y deletes, whatever bytes its name holds: a name's escape
    // sequences cannot move the cursor and print another name over it.
    {"the replace question shows a name's control bytes as escapes",
     {"in.csv", "out\x1b[2K\rin.csv\x1b[1A", "-k"},
     {{"in.csv", twoRecords}, {"out\x1b[2K\rin.csv\x1b[1A", "old"}},
     {},
     {'n'},
     nullptr,
     2,
     false,
     "out\\x1B[2K\\rin.csv\\x1B[1A already exists, do you want to overwrite it (y/n)? n\n",
     {{"out\x1b[2K\rin.csv\x1b[1A", "old"}},
     1},
    {"every message quotes a name's control bytes as escapes",
     {"in\t\x07.csv", "out\x7f\x80.txt", "-k", "-w"},
     {{"in\t\x07.csv", twoRecords}, {"out\x7f\x80.txt", "old"}},
     {},
     {},
     [] { fake::failCreate(true, fake::errorAccessDenied); },
     7,
     false,
     "\nParsing in\\t\\x07.csv ..." + measuredTwo +
         "\nCould not create out\\x7F\x80.txt: Error 5\n",
     {{"out\x7f\x80.txt", std::nullopt}},
     0},
    {"existing output kept on N after ignored keys",
     {"in.csv", "out.txt", "-k"},
     {{"in.csv", twoRecords}, {"out.txt", "old"}},
     {},
     {'x', 'a', 13, 'N'},
     nullptr,
     2,
     false,
     replaceOut + "N\n",
     {{"out.txt", "old"}},
     4},
    {"existing output replaced on y",
     {"in.csv", "out.txt", "-k"},
     {{"in.csv", twoRecords}, {"out.txt", "old contents, longer than the new"}},
     {},
     {'y'},
     nullptr,
     0,
     false,
     replaceOut + "y\n" + parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     {{"out.txt", twoRecordsOut}},
     1},
    {"-w replaces without a question",
     {"in.csv", "out.txt", "-k", "-w"},
     {{"in.csv", twoRecords}, {"out.txt", "old"}},
     {},
     {'n'},
     nullptr,
     0,
     false,
     parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     {{"out.txt", twoRecordsOut}},
     0},
    {"directory target",
     {"data\\in.csv", "out", "-k"},
     {{"data\\in.csv", twoRecords}},
     {"out"},
     {},
     nullptr,
     0,
     false,
     "\nParsing data\\in.csv ..." + measuredTwo + "\nCreating out\\in.csv ..." + createdTwo,
     {{"out\\in.csv", twoRecordsOut}},
     0},
    {"directory target names an existing file",
     {"in.csv", "out\\", "-k"},
     {{"in.csv", twoRecords}, {"out\\in.csv", "old"}},
     {"out"},
     {'y'},
     nullptr,
     0,
     false,
     "out\\in.csv already exists, do you want to overwrite it (y/n)? y\n" + parsing + measuredTwo +
         "\nCreating out\\in.csv ..." + createdTwo,
     {{"out\\in.csv", twoRecordsOut}},
     1},
    {"directory target names a directory",
     {"in.csv", "out", "-k"},
     {{"in.csv", twoRecords}},
     {"out", "out\\in.csv"},
     {'y'},
     nullptr,
     3,
     false,
     "out\\in.csv already exists, do you want to overwrite it (y/n)? y\n"
     "Could not delete out\\in.csv: Error 5\n",
     {{"in.csv", twoRecords}},
     1},
    {"directory target names a directory, -w",
     {"in.csv", "out", "-k", "-w"},
     {{"in.csv", twoRecords}},
     {"out", "out\\in.csv"},
     {},
     nullptr,
     3,
     false,
     "Could not delete out\\in.csv: Error 5\n",
     {},
     0},
    {"output is a device, or a link to one, with -w: refused, left as it is",
     {"in.csv", "out.txt", "-k", "-w"},
     {{"in.csv", twoRecords}},
     {},
     {},
     [] { fake::addSpecialFile("out.txt"); },
     3,
     false,
     "Could not delete out.txt: Error 5\n",
     {{"out.txt", ""}, {"in.csv", twoRecords}},
     0},
    {"output is the input",
     {"in.csv", "in.csv", "-k"},
     {{"in.csv", twoRecords}},
     {},
     {'y'},
     nullptr,
     3,
     false,
     "in.csv already exists, do you want to overwrite it (y/n)? y\n"
     "Could not delete in.csv: Error 32\n",
     {{"in.csv", twoRecords}},
     1},
    {"output is the input, -w",
     {"in.csv", "in.csv", "-k", "-w"},
     {{"in.csv", twoRecords}},
     {},
     {},
     nullptr,
     3,
     false,
     "Could not delete in.csv: Error 32\n",
     {{"in.csv", twoRecords}},
     0},
    {"output cannot be created",
     {"in.csv", "out.txt", "-k"},
     {{"in.csv", twoRecords}},
     {},
     {},
     [] { fake::failCreate(true, fake::errorAccessDenied); },
     7,
     false,
     parsing + measuredTwo + "\nCould not create out.txt: Error 5\n",
     {{"out.txt", std::nullopt}, {"in.csv", twoRecords}},
     0},
    {"old output deleted, new one cannot be created",
     {"in.csv", "out.txt", "-k", "-w"},
     {{"in.csv", twoRecords}, {"out.txt", "old"}},
     {},
     {},
     [] { fake::failCreate(true, fake::errorNotFound); },
     7,
     false,
     parsing + measuredTwo + "\nCould not create out.txt: Error 2\n",
     {{"out.txt", std::nullopt}},
     0},
    {"rewind fails",
     {"in.csv", "out.txt", "-k"},
     {{"in.csv", twoRecords}},
     {},
     {},
     [] { fake::failRewind(true); },
     12,
     false,
     parsing + measuredTwo + "\nCreating out.txt ..." +
         "\n*** Failed to reset file after parsing: Error 131\n" +
         "\nRecords Created   : 0\nFile Size         : 0 bytes\n" + timeZero,
     {{"out.txt", ""}},
     0},
    {"write of the record end fails",
     {"in.csv", "out.txt", "-k"},
     {{"in.csv", "ab\r\n"}},
     {},
     {},
     [] { fake::failWrite(2); },
     13,
     false,
     parsing + "\nNumber of Records : 1\nNumber of Fields  : 1  (2)\n" + "\nCreating out.txt ..." +
         "\n*** Write Failed: Error 112\n" +
         "\nRecords Created   : 1\nFile Size         : 2 bytes\n" + timeZero,
     {{"out.txt", "ab"}},
     0},
    {"disk full at the record end",
     {"in.csv", "out.txt", "-k"},
     {{"in.csv", "ab\r\n"}},
     {},
     {},
     [] { fake::setDiskCapacity(4 + 3); },
     13,
     false,
     parsing + "\nNumber of Records : 1\nNumber of Fields  : 1  (2)\n" + "\nCreating out.txt ..." +
         "\n*** Write Failed: Error 112\n" +
         "\nRecords Created   : 1\nFile Size         : 2 bytes\n" + timeZero,
     {{"out.txt", "ab"}},
     0},
    {"disk full in the second record",
     {"in.csv", "out.txt", "-k"},
     {{"in.csv", "ab\r\ncd\r\n"}},
     {},
     {},
     [] { fake::setDiskCapacity(8 + 5); },
     13,
     false,
     parsing + "\nNumber of Records : 2\nNumber of Fields  : 1  (2)\n" + "\nCreating out.txt ..." +
         "\n*** Write Failed: Error 112\n" +
         "\nRecords Created   : 2\nFile Size         : 4 bytes\n" + timeZero,
     {{"out.txt", "ab\r\n"}},
     0},
    {"measuring pass stopped by n",
     {"in.csv", "out.txt", "-k"},
     {{"in.csv", "a,b\r\nc\r\n"}},
     {},
     {'n'},
     nullptr,
     11,
     false,
     parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
         "Do you want to continue (y/n/a)? n\n",
     {{"out.txt", std::nullopt}},
     1},
    {"measuring pass stopped after the old output went",
     {"in.csv", "out.txt", "-k", "-w"},
     {{"in.csv", "a,b\r\nc\r\n"}, {"out.txt", "old"}},
     {},
     {'n'},
     nullptr,
     11,
     false,
     parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
         "Do you want to continue (y/n/a)? n\n",
     {{"out.txt", std::nullopt}},
     1},
    // Another program puts a file at the output path while a question holds the run: the output
    // is created anew only, so that file stays as it is and the run ends as creation fails.
    {"a file appears at the output path during the field-count question",
     {"in.csv", "out.txt", "-k", "-w"},
     {{"in.csv", "a,b\r\nc\r\n"}, {"out.txt", "old"}},
     {},
     {'y'},
     [] { fake::addFileAtKey(1, "out.txt", "planted"); },
     7,
     false,
     parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
         "Do you want to continue (y/n/a)? y\n" +
         "\nNumber of Records : 2\nNumber of Fields  : 2  (1, 1)\n" +
         "\nCould not create out.txt: Error 80\n",
     {{"out.txt", "planted"}, {"in.csv", "a,b\r\nc\r\n"}},
     1},
    // Standard input and inputs read once (a pipe, a FIFO): the measuring pass copies what it
    // reads into a temporary file, and the writing pass reads the copy.
    {"standard input as the input",
     {"-", "out.txt", "-k"},
     {},
     {},
     {},
     [] { fake::setStandardInput(runs::twoRecords); },
     0,
     false,
     "\nParsing standard input ..." + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     {{"out.txt", twoRecordsOut}},
     0},
    {"an input read once, one byte at a time",
     {"in.csv", "out.txt", "-k"},
     {},
     {},
     {},
     [] {
       fake::addStream("in.csv", runs::twoRecords);
       fake::setReadChunk(1);
     },
     0,
     false,
     parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     {{"out.txt", twoRecordsOut}},
     0},
    {"an input read once, with a header record after a byte-order mark",
     {"in.csv", "out.txt", "-k", "--header"},
     {},
     {},
     {},
     [] { fake::addStream("in.csv", "\xEF\xBB\xBFid,nm\r\n" + runs::twoRecords); },
     0,
     false,
     parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     {{"out.txt", twoRecordsOut}},
     0},
    {"an input read once, with a field-count question",
     {"in.csv", "out.txt", "-k"},
     {},
     {},
     {'y'},
     [] { fake::addStream("in.csv", "a,b\r\nc\r\n"); },
     0,
     false,
     parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
         "Do you want to continue (y/n/a)? y\n" +
         "\nNumber of Records : 2\nNumber of Fields  : 2  (1, 1)\n" + "\nCreating out.txt ..." +
         "\nRecords Created   : 2\nFile Size         : 7 bytes\n" + timeZero,
     {{"out.txt", "ab\r\nc\r\n"}},
     1},
    {"standard input, parse-only: no copy is needed",
     {"-", "-p", "-k"},
     {},
     {},
     {},
     [] {
       fake::setStandardInput(runs::twoRecords);
       fake::failTemporary(true);
     },
     0,
     false,
     "\nParsing standard input ..." + measuredTwo + timeZero,
     {},
     0},
    // No copy: status 12 before anything is touched; the old output stays, even with -w.
    {"no temporary file for the copy",
     {"-", "out.txt", "-k", "-w"},
     {{"out.txt", "old"}},
     {},
     {},
     [] {
       fake::setStandardInput(runs::twoRecords);
       fake::failTemporary(true);
     },
     12,
     false,
     "Cannot make a temporary copy of standard input in C:\\Temp: Error 5\n",
     {{"out.txt", "old"}},
     0},
    // The disk fills while the copy is written: the input ends there, the pass stops, status 12,
    // no output; the copy is gone.
    {"the copy fills the disk",
     {"in.csv", "out.txt", "-k"},
     {},
     {},
     {},
     [] {
       fake::addStream("in.csv", runs::twoRecords);
       fake::setReadChunk(5);
       fake::setDiskCapacity(5);
     },
     12,
     false,
     parsing + "\n*** Cannot write the copy of in.csv in C:\\Temp: Error 112\n",
     {{"out.txt", std::nullopt}},
     0},
    {"standard input is a terminal",
     {"-", "out.txt", "-k"},
     {},
     {},
     {'y'},
     [] { fake::setStandardInput("", true); },
     1,
     true,
     "Cannot read standard input: it is a terminal, which also answers the questions; pipe or "
     "redirect the input, or name a file\n\n",
     {{"out.txt", std::nullopt}},
     0},
    {"standard input into a directory target",
     {"-", "out", "-k"},
     {},
     {"out"},
     {},
     [] { fake::setStandardInput(runs::twoRecords); },
     1,
     true,
     "Standard input has no name for a file in the directory out: name the output file\n\n",
     {{"out\\-", std::nullopt}},
     0},
    // Standard output: no question, and a file named "-" stays as it is.
    {"standard output as the output",
     {"in.csv", "-", "-k"},
     {{"in.csv", twoRecords}, {"-", "old"}},
     {},
     {'y'},
     nullptr,
     0,
     false,
     parsing + measuredTwo + "\nCreating standard output ..." + createdTwo,
     {{"-", "old"}, {"<standard output>", twoRecordsOut}},
     0},
    {"both standard input and standard output",
     {"-", "-", "-k"},
     {},
     {},
     {},
     [] { fake::setStandardInput(runs::twoRecords); },
     0,
     false,
     "\nParsing standard input ..." + measuredTwo + "\nCreating standard output ..." + createdTwo,
     {{"<standard output>", twoRecordsOut}},
     0},
    // Standard output cannot be cut back: after a failed block the pass goes back and writes on
    // from the bytes that went out, and a failure that passes leaves the whole output, once.
    {"a block write to standard output fails once",
     {"in.csv", "-", "-k"},
     {{"in.csv", twoRecords}},
     {},
     {},
     [] {
       kolvo::writeInBlocks = true;
       fake::failWrite(1);
     },
     0,
     false,
     parsing + measuredTwo + "\nCreating standard output ..." + createdTwo,
     {{"<standard output>", twoRecordsOut}},
     0},
    {"a block write to standard output fails once, after part of the block went out",
     {"in.csv", "-", "-k"},
     {{"in.csv", twoRecords}},
     {},
     {},
     [] {
       kolvo::writeInBlocks = true;
       fake::failWrite(1);
       fake::keepOnFailedWrite(9);
     },
     0,
     false,
     parsing + measuredTwo + "\nCreating standard output ..." + createdTwo,
     {{"<standard output>", twoRecordsOut}},
     0},
    {"a piece written to standard output fails",
     {"in.csv", "-", "-k"},
     {{"in.csv", twoRecords}},
     {},
     {},
     [] { fake::failWrite(4); },
     13,
     false,
     parsing + measuredTwo + "\nCreating standard output ..." + "\n*** Write Failed: Error 112\n" +
         "\nRecords Created   : 1\nFile Size         : 5 bytes\n" + timeZero,
     {{"<standard output>", "a  bb"}},
     0},
};

class Run : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

TEST_F(Run, Flows) {
  for (const Flow& flow : flows) runs::checkFlow(flow);
}

void setPaths(const std::string& input, const std::string& output) {
  ASSERT_LE(input.size(), 259u);
  ASSERT_LE(output.size(), 259u);
  std::memcpy(kolvo::settings.inputPath, input.c_str(), input.size() + 1);
  std::memcpy(kolvo::settings.outputPath, output.c_str(), output.size() + 1);
  kolvo::settings.delimiter = ',';
}

TEST_F(Run, DirectoryTargetCompletesThePath) {
  struct Row {
    char separator;
    const char* input;
    const char* output;
    const char* directory;  // what exists as a directory
    const char* completed;
  };
  const Row rows[] = {
      {'\\', "data\\in.csv", "out", "out", "out\\in.csv"},
      {'\\', "data\\in.csv", "out\\", "out", "out\\in.csv"},
      {'\\', "in.csv", "out", "out", "out\\in.csv"},
      {'\\', "sub/in.csv", "out", "out", "out\\sub/in.csv"},
      {'\\', "c:in.csv", "out", "out", "out\\c:in.csv"},
      {'\\', "c:\\a\\b\\in.csv", "d:\\x\\", "d:\\x", "d:\\x\\in.csv"},
      {'\\', "in.csv", "out.txt", "out", "out.txt"},
      {'/', "data/in.csv", "out", "out", "out/in.csv"},
      {'/', "data/in.csv", "out/", "out", "out/in.csv"},
      {'/', "sub\\in.csv", "out", "out", "out/sub\\in.csv"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(1, row.separator) + " " + row.input + " -> " + row.output);
    fake::reset();
    fake::setPathSeparator(row.separator);
    fake::addFile(row.input, "a\r\n");
    fake::addDirectory(row.directory);
    setPaths(row.input, row.output);
    kolvo::FileHandle input = kolvo::noFile;
    kolvo::FileHandle copy = kolvo::noFile;
    EXPECT_EQ(kolvo::prepareFiles(&input, &copy), 0);
    EXPECT_EQ(copy, kolvo::noFile);
    EXPECT_STREQ(kolvo::settings.outputPath, row.completed);
    EXPECT_EQ(fake::console(), "");
    EXPECT_EQ(fake::openHandles(), 1);
    kolvo::closeFile(input);
  }
}

// The output's location is settled for the path the checks and the creation use, the completed
// one where the output names a directory, and forgotten when the run ends.
TEST_F(Run, OutputLocationIsSettledForTheCompletedPath) {
  fake::setPathSeparator('/');
  fake::addFile("in.csv", "a\r\n");
  fake::addDirectory("out");
  setPaths("in.csv", "out");
  kolvo::FileHandle input = kolvo::noFile;
  kolvo::FileHandle copy = kolvo::noFile;
  ASSERT_EQ(kolvo::prepareFiles(&input, &copy), 0);
  EXPECT_EQ(fake::preparedLocations(), std::vector<std::string>{"out/in.csv"});
  kolvo::closeFile(input);

  fake::reset();
  fake::addFile("in.csv", "a\r\n");
  EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k"}), 0);
  EXPECT_TRUE(fake::preparedLocations().empty());
  EXPECT_EQ(fake::contents("out.txt"), "a\r\n");

  fake::reset();
  fake::addFile("in.csv", "a\r\n");
  EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k", "-p"}), 0);
  EXPECT_TRUE(fake::preparedLocations().empty()) << "parse-only settles no output";
}

// The text so far is written out as each pass begins, also when standard output is a file, so
// that a run ended during a pass leaves it.
TEST_F(Run, ConsoleIsWrittenOutAsEachPassBegins) {
  fake::addFile("in.csv", runs::twoRecords);
  EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k"}), 0);
  const std::vector<std::string> flushes = {parsing,
                                            parsing + runs::measuredTwo + "\nCreating out.txt ..."};
  EXPECT_EQ(fake::consoleAtFlushes(), flushes);
}

TEST_F(Run, PrepareFilesLeavesNothingOpenOnFailure) {
  setPaths("missing.csv", "out.txt");
  kolvo::FileHandle input = kolvo::noFile;
  kolvo::FileHandle copy = kolvo::noFile;
  EXPECT_EQ(kolvo::prepareFiles(&input, &copy), 1);
  EXPECT_EQ(fake::openHandles(), 0);
}

TEST_F(Run, AppendCharIfMissing) {
  struct Row {
    const char* text;
    const char* suffix;
    const char* after;
    bool appended;
  };
  const Row rows[] = {
      {"", "\\", "\\", true},         {"out", "\\", "out\\", true}, {"out\\", "\\", "out\\", false},
      {"out/", "\\", "out/\\", true}, {"\\", "\\", "\\", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("[") + row.text + "] + [" + row.suffix + "]");
    char text[16] = {};
    std::strcpy(text, row.text);
    std::memset(text + std::strlen(text) + 1, 'x', sizeof text - std::strlen(text) - 1);
    EXPECT_EQ(kolvo::appendCharIfMissing(text, row.suffix), row.appended);
    EXPECT_STREQ(text, row.after);
  }
}

// A completed directory-target path must fit the 259 bytes of outputPath; one that would not is
// refused before anything is deleted or created, and never replaced by a shortened path.
TEST_F(Run, DirectoryTargetPathLimit) {
  struct Row {
    const char* name;
    std::string directory;  // the output path, an existing directory
    std::string input;
    bool fits;
  };
  const Row rows[] = {
      {"name makes 259 bytes", "out", std::string(255, 'n'), true},
      {"name makes 260 bytes", "out", std::string(256, 'n'), false},
      {"directory ending in a separator, 259 bytes", std::string(256, 'd') + "\\", "xy", true},
      {"directory ending in a separator, 260 bytes", std::string(257, 'd') + "\\", "xy", false},
      {"directory of 257 bytes", std::string(257, 'd'), "x", true},
      {"directory of 258 bytes", std::string(258, 'd'), "x", false},
      {"directory of 259 bytes, no room for the separator", std::string(259, 'd'), "x", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    std::string completed = row.directory;
    if (completed.back() != '\\') completed += '\\';
    completed += row.input;
    ASSERT_EQ(completed.size() <= 259, row.fits);

    fake::addFile(row.input, "a,b\r\n");
    fake::addDirectory(row.directory);
    // What a shortened path would hit: an existing file that must stay as it is.
    const std::string shortened = completed.substr(0, 259);
    const bool hasShortened = !row.fits && shortened.back() != '\\' && shortened != row.directory;
    if (hasShortened) fake::addFile(shortened, "old");
    const std::vector<std::string> before = fake::paths();
    fake::scriptKeys({'y'});

    const int status = fake::runMain({row.input, row.directory, "-k"});
    const std::string shown = fake::console();
    EXPECT_EQ(fake::openHandles(), 0);
    if (row.fits) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(fake::contents(completed), "ab\r\n");
      EXPECT_STREQ(kolvo::settings.outputPath, completed.c_str());
      continue;
    }
    EXPECT_EQ(status, 7);
    EXPECT_EQ(fake::paths(), before);
    if (hasShortened) {
      EXPECT_EQ(fake::contents(shortened), "old");
    }
    EXPECT_EQ(fake::keysRead(), 0);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown.find("Parsing"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("already exists"), std::string::npos) << shown;
    EXPECT_EQ(std::strlen(kolvo::settings.outputPath), row.directory.size());
  }
}

// The clock starts once the input is open and the replace question answered; a field-count
// question during the measuring pass is part of the time taken.
TEST_F(Run, ClockStartsAfterTheReplaceQuestion) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    bool outputExists;
    std::vector<int> keys;
    uint32_t start, step, keyWait;
    uint32_t startTicks;
    std::string timeLine;
  };
  const Row rows[] = {
      {"replace question not timed",
       {"in.csv", "out.txt", "-k"},
       "a\r\n",
       true,
       {'y'},
       5000,
       0,
       3000,
       8000,
       "Time Taken        : 0 ms\n"},
      {"field-count question timed",
       {"in.csv", "out.txt", "-k"},
       "a,b\r\nc\r\n",
       false,
       {'y'},
       5000,
       0,
       2000,
       5000,
       "Time Taken        : 2s\n\n"},
      {"both questions",
       {"in.csv", "out.txt", "-k"},
       "a,b\r\nc\r\n",
       true,
       {'y', 'y'},
       100,
       0,
       61000,
       61100,
       "Time Taken        : 1m 1s\n"},
      {"two readings of the clock",
       {"-p", "in.csv", "-k"},
       "a\r\n",
       false,
       {},
       1000,
       1510,
       0,
       1000,
       "Time Taken        : 1.51s\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::addFile("in.csv", row.input);
    if (row.outputExists) fake::addFile("out.txt", "old");
    fake::scriptKeys(row.keys);
    fake::setTicks(row.start, row.step);
    fake::setKeyWaitTicks(row.keyWait);
    EXPECT_EQ(fake::runMain(row.arguments), 0);
    EXPECT_EQ(kolvo::runState.startTicks, row.startTicks);
    const std::string shown = fake::console();
    ASSERT_GE(shown.size(), row.timeLine.size());
    EXPECT_EQ(shown.substr(shown.size() - row.timeLine.size()), row.timeLine) << shown;
  }
}

}  // namespace
