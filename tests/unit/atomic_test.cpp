// --atomic: the output and the layout to write are made under names of their own and take their
// paths only when the run ends with 0; on every other end the old files are as they were and no
// file of the run's own is left behind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "run_flows.h"

namespace {

using runs::createdTwo;
using runs::Flow;
using runs::measuredTwo;
using runs::parsing;
using runs::timeZero;
using runs::twoRecords;
using runs::twoRecordsOut;

// The layout the run must write for runs::twoRecords: starts count from 0 and each field begins
// where the one before ends, so field1 covers bytes 0 to 2 and field2 starts at 0 + 3 = 3. Lines
// end in CR LF. These strings are built from top to bottom as the program starts, and flows takes
// its expected texts from them, so they must stay above that table.
const std::string layoutTwo = "column,start,length\r\nfield1,0,3\r\nfield2,3,2\r\n";
// The same two fields as a COBOL record: 3 + 2 gives the 5 bytes of the heading, and the record's
// name is out.txt in capitals with a hyphen for the dot. The leading blanks count, since
// fixed-format COBOL wants the asterisk in column 7, level 01 in column 8 and level 05 from column
// 12. Unlike the layout, the lines end in LF alone.
const std::string copybookTwo =
    "      * OUT-TXT: 5 bytes, 2 fields.\n"
    "       01  OUT-TXT.\n"
    "           05  FIELD-1                        PIC X(3).\n"
    "           05  FIELD-2                        PIC X(2).\n";
// Expected once the output's replacement could be created; the flow in which creating it fails
// goes from the measured counts straight to the error. It has no line end of its own, so the text
// that follows must bring one, and "Could not delete" in the directory flow stands on the same
// line.
const std::string creating = "\nCreating out.txt ...";
const std::string replaceOut = "out.txt already exists, do you want to overwrite it (y/n)? ";
const std::string replaceLayout = "lay.csv already exists, do you want to overwrite it (y/n)? ";
// Goes with shortInput and is asked in the first pass, with -w as well. That puts it between the
// early check of the old output and the moment the replacement takes the path, which is why the
// flows that change the directory in mid-run do it at this key.
const std::string fieldQuestion =
    "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\nDo you want to continue (y/n/a)? ";
// Two fields, then one, which is what raises fieldQuestion. After a Yes the output is
// "ab\r\nc\r\n", 4 + 3 = 7 bytes: the field missing from the second record adds no padding.
const std::string shortInput = "a,b\r\nc\r\n";
// The field count is that of the longer line, 2, and the widths are 1 for a and c and 1 for b.
const std::string shortMeasured = "\nNumber of Records : 2\nNumber of Fields  : 2  (1, 1)\n";
// The summary is printed even when the run fails before its first record, as after a failed
// rewind.
const std::string createdNone = "\nRecords Created   : 0\nFile Size         : 0 bytes\n" + timeZero;

const Flow flows[] = {
    {.name = "a new output takes its name at 0",
     .arguments = {"in.csv", "out.txt", "-k", "--atomic"},
     .files = {{"in.csv", twoRecords}},
     .status = 0,
     .console = parsing + measuredTwo + creating + createdTwo,
     .after = {{"out.txt", twoRecordsOut}}},
    {.name = "an old output is replaced at 0, after the question",
     .arguments = {"in.csv", "out.txt", "-k", "--atomic"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .keys = {'y'},
     .status = 0,
     .console = replaceOut + "y\n" + parsing + measuredTwo + creating + createdTwo,
     .after = {{"out.txt", twoRecordsOut}},
     .keysTaken = 1},
    {.name = "No to the question keeps the old output",
     .arguments = {"in.csv", "out.txt", "-k", "--atomic"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .keys = {'n'},
     .status = 2,
     .console = replaceOut + "n\n",
     .after = {{"out.txt", "old"}},
     .keysTaken = 1},
    // Without --atomic the old output is gone before the first pass; here it stays.
    {.name = "a first pass that stops keeps the old output",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic"},
     .files = {{"in.csv", shortInput}, {"out.txt", "old"}},
     .keys = {'n'},
     .status = 11,
     .console = parsing + fieldQuestion + "n\n",
     .after = {{"out.txt", "old"}},
     .keysTaken = 1},
    {.name = "a full disk keeps the old output",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic"},
     .files = {{"in.csv", "ab\r\ncd\r\n"}, {"out.txt", "old"}},
     // The input, the old output and 5 bytes of the new one.
     .inject = [] { fake::setDiskCapacity(8 + 3 + 5); },
     .status = 13,
     .console = parsing + "\nNumber of Records : 2\nNumber of Fields  : 1  (2)\n" + creating +
                "\n*** Write Failed: Error 112\n" +
                "\nRecords Created   : 1\nFile Size         : 5 bytes\n" + timeZero,
     .after = {{"out.txt", "old"}}},
    {.name = "a failed rewind keeps the old output",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .inject = [] { fake::failRewind(true); },
     .status = 12,
     .console = parsing + measuredTwo + creating +
                "\n*** Failed to reset file after parsing: Error 131\n" + createdNone,
     .after = {{"out.txt", "old"}}},
    {.name = "data that cannot be synced keeps the old output",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .inject = [] { fake::failSync(true, fake::errorDiskFull); },
     .status = 13,
     .console = parsing + measuredTwo + creating + "\n*** Write Failed: Error 112\n" + createdTwo,
     .after = {{"out.txt", "old"}}},
    {.name = "a failed rename keeps the old output",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .inject = [] { fake::failCommit(true, fake::errorSharing); },
     .status = 7,
     .console =
         parsing + measuredTwo + creating + "\nCould not create out.txt: Error 32\n" + createdTwo,
     .after = {{"out.txt", "old"}}},
    {.name = "the replacement cannot be created",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .inject = [] { fake::failCreate(true, fake::errorAccessDenied); },
     .status = 7,
     .console = parsing + measuredTwo + "\nCould not create out.txt: Error 5\n",
     .after = {{"out.txt", "old"}}},
    // The deletion rules of an old output hold before the first pass, as without --atomic.
    {.name = "an old output that is a device is refused before the first pass",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic"},
     .files = {{"in.csv", twoRecords}},
     .inject = [] { fake::addSpecialFile("out.txt"); },
     .status = 3,
     .console = "Could not delete out.txt: Error 5\n",
     .after = {{"out.txt", ""}}},
    {.name = "an old output that is the input is refused before the first pass",
     .arguments = {"in.csv", "in.csv", "-k", "-w", "--atomic"},
     .files = {{"in.csv", twoRecords}},
     .status = 3,
     .console = "Could not delete in.csv: Error 32\n",
     .after = {{"in.csv", twoRecords}}},
    // ... and again as the replacement takes the path: what stands there by then must be able to
    // go, and what appeared at a free path stays.
    {.name = "an old output that became a directory during a question stays",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic"},
     .files = {{"in.csv", shortInput}, {"out.txt", "old"}},
     .keys = {'y'},
     .inject =
         [] {
           // The file has to go before a directory can have its name. The Yes lets the run write
           // both records, so the refusal comes only when the replacement is to take the path. It
           // ends with 3, as for an old output that cannot be deleted, and not with the 7 of a
           // path that was free at the start.
           fake::actAtKey(1, [] {
             fake::removeFile("out.txt");
             fake::addDirectory("out.txt");
           });
         },
     .status = 3,
     .console = parsing + fieldQuestion + "y\n" + shortMeasured + creating +
                "Could not delete out.txt: Error 5\n" +
                "\nRecords Created   : 2\nFile Size         : 7 bytes\n" + timeZero,
     .keysTaken = 1},
    {.name = "a file that appears at a free path during a question stays",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic"},
     .files = {{"in.csv", shortInput}},
     .keys = {'y'},
     .inject = [] { fake::addFileAtKey(1, "out.txt", "planted"); },
     .status = 7,
     .console = parsing + fieldQuestion + "y\n" + shortMeasured + creating +
                "\nCould not create out.txt: Error 80\n" +
                "\nRecords Created   : 2\nFile Size         : 7 bytes\n" + timeZero,
     .after = {{"out.txt", "planted"}},
     .keysTaken = 1},
    {.name = "an old output that went during a question leaves its path to the new one",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic"},
     .files = {{"in.csv", shortInput}, {"out.txt", "old"}},
     .keys = {'y'},
     .inject = [] { fake::actAtKey(1, [] { fake::removeFile("out.txt"); }); },
     .status = 0,
     .console = parsing + fieldQuestion + "y\n" + shortMeasured + creating +
                "\nRecords Created   : 2\nFile Size         : 7 bytes\n" + timeZero,
     .after = {{"out.txt", "ab\r\nc\r\n"}},
     .keysTaken = 1},
    // The layout to write goes the same way: in place at 0 only, also when it was written whole
    // before the writing pass failed.
    {.name = "output and layout take their names at 0",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic", "--write-layout", "lay.csv"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}, {"lay.csv", "old layout"}},
     .status = 0,
     .console = parsing + measuredTwo + creating + createdTwo,
     .after = {{"out.txt", twoRecordsOut}, {"lay.csv", layoutTwo}}},
    {.name = "a failed writing pass keeps the old layout too",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic", "--write-layout", "lay.csv"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}, {"lay.csv", "old layout"}},
     .inject = [] { fake::failWrite(2); },
     .status = 13,
     .console = parsing + measuredTwo + creating + "\n*** Write Failed: Error 112\n" +
                "\nRecords Created   : 0\nFile Size         : 0 bytes\n" + timeZero,
     .after = {{"out.txt", "old"}, {"lay.csv", "old layout"}}},
    {.name = "a layout whose rename fails keeps both old files",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic", "--write-layout", "lay.csv"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}, {"lay.csv", "old layout"}},
     .inject = [] { fake::failCommit(true, fake::errorSharing); },
     .status = 7,
     .console =
         parsing + measuredTwo + creating + "\nCould not create lay.csv: Error 32\n" + createdTwo,
     .after = {{"out.txt", "old"}, {"lay.csv", "old layout"}}},
    // The copybook to write too, after the layout.
    {.name = "output, layout and copybook take their names at 0",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic", "--write-layout", "lay.csv",
                   "--write-copybook", "c.cpy"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}, {"c.cpy", "old copybook"}},
     .status = 0,
     .console = parsing + measuredTwo + creating + createdTwo,
     .after = {{"out.txt", twoRecordsOut}, {"lay.csv", layoutTwo}, {"c.cpy", copybookTwo}}},
    {.name = "a failed writing pass keeps the old copybook too",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--atomic", "--write-copybook", "c.cpy"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}, {"c.cpy", "old copybook"}},
     .inject = [] { fake::failWrite(2); },
     .status = 13,
     .console = parsing + measuredTwo + creating + "\n*** Write Failed: Error 112\n" +
                "\nRecords Created   : 0\nFile Size         : 0 bytes\n" + timeZero,
     .after = {{"out.txt", "old"}, {"c.cpy", "old copybook"}}},
    {.name = "parse-only puts the layout in place",
     .arguments = {"-p", "in.csv", "-k", "--atomic", "--write-layout", "lay.csv"},
     .files = {{"in.csv", twoRecords}, {"lay.csv", "old layout"}},
     .keys = {'y'},
     .status = 0,
     .console = replaceLayout + "y\n" + parsing + measuredTwo + timeZero,
     .after = {{"lay.csv", layoutTwo}},
     .keysTaken = 1},
};

// The fake platform's state belongs to the whole program and not to this object, so the fixture
// holds nothing and only clears that state.
class Atomic : public ::testing::Test {
 protected:
  // Keeps files and set failures of tests that ran earlier in the same program out of this one.
  void SetUp() override { fake::reset(); }
};

// All rows run in one test, and a failed expectation does not stop the loop, so one run can report
// several broken flows.
TEST_F(Atomic, OldFilesStayUnlessTheRunEndsWith0) {
  for (const Flow& flow : flows) {
    // Needed for each row although SetUp has just done it for the first: the disk limit of 16
    // bytes or a refused rename set by one flow would otherwise spoil the next.
    fake::reset();
    runs::checkFlow(flow);
    // Nothing of the run's own is left: no replacement pending, no name of one in the directory.
    SCOPED_TRACE(flow.name);
    // Holds for failed runs and good ones alike: a replacement must have been either committed or
    // discarded by the end. It has to be read after checkFlow and before the next reset, which
    // would hide a leftover.
    EXPECT_EQ(fake::replacementsPending(), 0);
    // Looks at the names themselves, beside the count above. The mark is searched for anywhere in
    // the path because a replacement's name has the target's name in front of it, as in
    // ".out.dat.kolvo-" and what follows.
    for (const std::string& path : fake::paths())
      EXPECT_EQ(path.find(".kolvo-"), std::string::npos) << path;
  }
}

}  // namespace
