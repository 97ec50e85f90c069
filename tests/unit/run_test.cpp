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

// The question without its answer. A row adds the key that was accepted and a line end, as in
// "n\n"; keys that are no answer leave no trace, so after x, a, 13 and N the text ends in "N\n"
// while four keys were taken. The shared strings stand above the table because they must be
// initialized before it.
const std::string replaceOut = "out.txt already exists, do you want to overwrite it (y/n)? ";
// The last text of a run whose copy of standard input no longer fits on the disk. Rows that end
// with it show that no warning, question or measurement follows.
const std::string copyFull =
    "\n*** Cannot write the copy of standard input in C:\\Temp: Error 112\n";
// Serves as a file's contents and, by its size of 21 + 8 + 8 = 37 bytes, as a part of the disk
// capacity in the row about a header held to a layout.
const std::string layoutIdNm = "column,start,length\r\nid,0,3\r\nnm,3,2\r\n";

// A row may script keys and leave keysTaken at 0: the key is there so that an unexpected question
// would be answered and noticed. A disk's capacity includes the files already on it. With an input
// of 4 bytes and a capacity of 4 + 3, the output keeps "ab\r" and no record counts as created;
// with 8 + 5 it keeps "ab\r\nc" and one does. A record with fewer fields than the first ends after
// its last field, so "a,b" and "c" make 4 + 3 = 7 bytes.
const Flow flows[] = {
    {.name = "new output",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"in.csv", twoRecords}},
     .status = 0,
     .console = parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     .after = {{"out.txt", twoRecordsOut}, {"in.csv", twoRecords}}},
    {.name = "empty input",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"in.csv", ""}},
     .status = 0,
     .console = parsing + "\nNumber of Records : 0\nNumber of Fields  : 0  ()\n" +
                "\nCreating out.txt ..." +
                "\nRecords Created   : 0\nFile Size         : 0 bytes\n" + timeZero,
     .after = {{"out.txt", ""}}},
    {.name = "last line without a line end",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"in.csv", "a,bb\r\nccc,d"}},
     .status = 0,
     .console = parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     .after = {{"out.txt", twoRecordsOut}}},
    {.name = "input missing",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"out.txt", "old"}},
     .keys = {'y'},
     .status = 1,
     .banner = true,
     .console = "Cannot open in.csv: Error 2\n\n",
     .after = {{"out.txt", "old"}}},
    {.name = "input missing, parse-only",
     .arguments = {"-p", "in.csv", "-k"},
     .status = 1,
     .banner = true,
     .console = "Cannot open in.csv: Error 2\n\n"},
    {.name = "input is a directory",
     .arguments = {"in.csv", "out.txt", "-k"},
     .directories = {"in.csv"},
     .status = 1,
     .banner = true,
     .console = "Cannot open in.csv: Error 5\n\n",
     .after = {{"out.txt", std::nullopt}}},
    {.name = "parse-only leaves an existing output alone",
     .arguments = {"-p", "in.csv", "out.txt", "-k"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .keys = {'y'},
     .status = 0,
     .console = parsing + measuredTwo + timeZero,
     .after = {{"out.txt", "old"}}},
    {.name = "parse-only ignores a directory target",
     .arguments = {"-p", "in.csv", "out", "-k"},
     .files = {{"in.csv", twoRecords}, {"out\\in.csv", "old"}},
     .directories = {"out"},
     .keys = {'y'},
     .status = 0,
     .console = parsing + measuredTwo + timeZero,
     .after = {{"out\\in.csv", "old"}}},
    {.name = "existing output kept on n",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .keys = {'n'},
     .status = 2,
     .console = replaceOut + "n\n",
     .after = {{"out.txt", "old"}, {"in.csv", twoRecords}},
     .keysTaken = 1},
    // The question names the file that y deletes, whatever bytes its name holds: a name's escape
    // sequences cannot move the cursor and print another name over it.
    {.name = "the replace question shows a name's control bytes as escapes",
     .arguments = {"in.csv", "out\x1b[2K\rin.csv\x1b[1A", "-k"},
     .files = {{"in.csv", twoRecords}, {"out\x1b[2K\rin.csv\x1b[1A", "old"}},
     .keys = {'n'},
     .status = 2,
     .console =
         "out\\x1B[2K\\rin.csv\\x1B[1A already exists, do you want to overwrite it (y/n)? n\n",
     .after = {{"out\x1b[2K\rin.csv\x1b[1A", "old"}},
     .keysTaken = 1},
    {.name = "every message quotes a name's control bytes as escapes",
     .arguments = {"in\t\x07.csv", "out\x7f\x80.txt", "-k", "-w"},
     .files = {{"in\t\x07.csv", twoRecords}, {"out\x7f\x80.txt", "old"}},
     .inject = [] { fake::failCreate(true, fake::errorAccessDenied); },
     .status = 7,
     .console = "\nParsing in\\t\\x07.csv ..." + measuredTwo +
                "\nCould not create out\\x7F\x80.txt: Error 5\n",
     .after = {{"out\x7f\x80.txt", std::nullopt}}},
    {.name = "existing output kept on N after ignored keys",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .keys = {'x', 'a', 13, 'N'},
     .status = 2,
     .console = replaceOut + "N\n",
     .after = {{"out.txt", "old"}},
     .keysTaken = 4},
    {.name = "existing output replaced on y",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old contents, longer than the new"}},
     .keys = {'y'},
     .status = 0,
     .console = replaceOut + "y\n" + parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     .after = {{"out.txt", twoRecordsOut}},
     .keysTaken = 1},
    {.name = "-w replaces without a question",
     .arguments = {"in.csv", "out.txt", "-k", "-w"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .keys = {'n'},
     .status = 0,
     .console = parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     .after = {{"out.txt", twoRecordsOut}}},
    {.name = "directory target",
     .arguments = {"data\\in.csv", "out", "-k"},
     .files = {{"data\\in.csv", twoRecords}},
     .directories = {"out"},
     .status = 0,
     .console =
         "\nParsing data\\in.csv ..." + measuredTwo + "\nCreating out\\in.csv ..." + createdTwo,
     .after = {{"out\\in.csv", twoRecordsOut}}},
    {.name = "directory target names an existing file",
     .arguments = {"in.csv", "out\\", "-k"},
     .files = {{"in.csv", twoRecords}, {"out\\in.csv", "old"}},
     .directories = {"out"},
     .keys = {'y'},
     .status = 0,
     .console = "out\\in.csv already exists, do you want to overwrite it (y/n)? y\n" + parsing +
                measuredTwo + "\nCreating out\\in.csv ..." + createdTwo,
     .after = {{"out\\in.csv", twoRecordsOut}},
     .keysTaken = 1},
    {.name = "directory target names a directory",
     .arguments = {"in.csv", "out", "-k"},
     .files = {{"in.csv", twoRecords}},
     .directories = {"out", "out\\in.csv"},
     .keys = {'y'},
     .status = 3,
     .console = "out\\in.csv already exists, do you want to overwrite it (y/n)? y\n"
                "Could not delete out\\in.csv: Error 5\n",
     .after = {{"in.csv", twoRecords}},
     .keysTaken = 1},
    {.name = "directory target names a directory, -w",
     .arguments = {"in.csv", "out", "-k", "-w"},
     .files = {{"in.csv", twoRecords}},
     .directories = {"out", "out\\in.csv"},
     .status = 3,
     .console = "Could not delete out\\in.csv: Error 5\n"},
    {.name = "output is a device, or a link to one, with -w: refused, left as it is",
     .arguments = {"in.csv", "out.txt", "-k", "-w"},
     .files = {{"in.csv", twoRecords}},
     .inject = [] { fake::addSpecialFile("out.txt"); },
     .status = 3,
     .console = "Could not delete out.txt: Error 5\n",
     .after = {{"out.txt", ""}, {"in.csv", twoRecords}}},
    {.name = "output is the input",
     .arguments = {"in.csv", "in.csv", "-k"},
     .files = {{"in.csv", twoRecords}},
     .keys = {'y'},
     .status = 3,
     .console = "in.csv already exists, do you want to overwrite it (y/n)? y\n"
                "Could not delete in.csv: Error 32\n",
     .after = {{"in.csv", twoRecords}},
     .keysTaken = 1},
    {.name = "output is the input, -w",
     .arguments = {"in.csv", "in.csv", "-k", "-w"},
     .files = {{"in.csv", twoRecords}},
     .status = 3,
     .console = "Could not delete in.csv: Error 32\n",
     .after = {{"in.csv", twoRecords}}},
    {.name = "output cannot be created",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"in.csv", twoRecords}},
     .inject = [] { fake::failCreate(true, fake::errorAccessDenied); },
     .status = 7,
     .console = parsing + measuredTwo + "\nCould not create out.txt: Error 5\n",
     .after = {{"out.txt", std::nullopt}, {"in.csv", twoRecords}}},
    {.name = "old output deleted, new one cannot be created",
     .arguments = {"in.csv", "out.txt", "-k", "-w"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .inject = [] { fake::failCreate(true, fake::errorNotFound); },
     .status = 7,
     .console = parsing + measuredTwo + "\nCould not create out.txt: Error 2\n",
     .after = {{"out.txt", std::nullopt}}},
    {.name = "rewind fails",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"in.csv", twoRecords}},
     .inject = [] { fake::failRewind(true); },
     .status = 12,
     .console = parsing + measuredTwo + "\nCreating out.txt ..." +
                "\n*** Failed to reset file after parsing: Error 131\n" +
                "\nRecords Created   : 0\nFile Size         : 0 bytes\n" + timeZero,
     .after = {{"out.txt", ""}}},
    {.name = "write of the record end fails",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"in.csv", "ab\r\n"}},
     .inject = [] { fake::failWrite(2); },
     .status = 13,
     .console = parsing + "\nNumber of Records : 1\nNumber of Fields  : 1  (2)\n" +
                "\nCreating out.txt ..." + "\n*** Write Failed: Error 112\n" +
                "\nRecords Created   : 0\nFile Size         : 2 bytes\n" + timeZero,
     .after = {{"out.txt", "ab"}}},
    // A full disk keeps the bytes that fitted: the file is the output up to there, and only the
    // records wholly in it are counted.
    {.name = "disk full at the record end",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"in.csv", "ab\r\n"}},
     .inject = [] { fake::setDiskCapacity(4 + 3); },
     .status = 13,
     .console = parsing + "\nNumber of Records : 1\nNumber of Fields  : 1  (2)\n" +
                "\nCreating out.txt ..." + "\n*** Write Failed: Error 112\n" +
                "\nRecords Created   : 0\nFile Size         : 3 bytes\n" + timeZero,
     .after = {{"out.txt", "ab\r"}}},
    {.name = "disk full in the second record",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"in.csv", "ab\r\ncd\r\n"}},
     .inject = [] { fake::setDiskCapacity(8 + 5); },
     .status = 13,
     .console = parsing + "\nNumber of Records : 2\nNumber of Fields  : 1  (2)\n" +
                "\nCreating out.txt ..." + "\n*** Write Failed: Error 112\n" +
                "\nRecords Created   : 1\nFile Size         : 5 bytes\n" + timeZero,
     .after = {{"out.txt", "ab\r\nc"}}},
    {.name = "measuring pass stopped by n",
     .arguments = {"in.csv", "out.txt", "-k"},
     .files = {{"in.csv", "a,b\r\nc\r\n"}},
     .keys = {'n'},
     .status = 11,
     .console = parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
                "Do you want to continue (y/n/a)? n\n",
     .after = {{"out.txt", std::nullopt}},
     .keysTaken = 1},
    {.name = "measuring pass stopped after the old output went",
     .arguments = {"in.csv", "out.txt", "-k", "-w"},
     .files = {{"in.csv", "a,b\r\nc\r\n"}, {"out.txt", "old"}},
     .keys = {'n'},
     .status = 11,
     .console = parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
                "Do you want to continue (y/n/a)? n\n",
     .after = {{"out.txt", std::nullopt}},
     .keysTaken = 1},
    // Another program puts a file at the output path while a question holds the run: the output
    // is created anew only, so that file stays as it is and the run ends as creation fails.
    {.name = "a file appears at the output path during the field-count question",
     .arguments = {"in.csv", "out.txt", "-k", "-w"},
     .files = {{"in.csv", "a,b\r\nc\r\n"}, {"out.txt", "old"}},
     .keys = {'y'},
     .inject = [] { fake::addFileAtKey(1, "out.txt", "planted"); },
     .status = 7,
     .console = parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
                "Do you want to continue (y/n/a)? y\n" +
                "\nNumber of Records : 2\nNumber of Fields  : 2  (1, 1)\n" +
                "\nCould not create out.txt: Error 80\n",
     .after = {{"out.txt", "planted"}, {"in.csv", "a,b\r\nc\r\n"}},
     .keysTaken = 1},
    // Standard input and inputs read once (a pipe, a FIFO): the measuring pass copies what it
    // reads into a temporary file, and the writing pass reads the copy.
    {.name = "standard input as the input",
     .arguments = {"-", "out.txt", "-k"},
     .inject = [] { fake::setStandardInput(runs::twoRecords); },
     .status = 0,
     .console =
         "\nParsing standard input ..." + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     .after = {{"out.txt", twoRecordsOut}}},
    {.name = "an input read once, one byte at a time",
     .arguments = {"in.csv", "out.txt", "-k"},
     .inject =
         [] {
           // A stream cannot be read a second time, so the writing pass has to take its records
           // from the copy. The expected output is the same as for an ordinary file.
           fake::addStream("in.csv", runs::twoRecords);
           // With one byte for each read, fields and the two bytes of a line end are split between
           // reads, and the copy is put together from 13 separate pieces.
           fake::setReadChunk(1);
         },
     .status = 0,
     .console = parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     .after = {{"out.txt", twoRecordsOut}}},
    {.name = "an input read once, with a header record after a byte-order mark",
     .arguments = {"in.csv", "out.txt", "-k", "--header"},
     .inject = [] { fake::addStream("in.csv", "\xEF\xBB\xBFid,nm\r\n" + runs::twoRecords); },
     .status = 0,
     .console = parsing + measuredTwo + "\nCreating out.txt ..." + createdTwo,
     .after = {{"out.txt", twoRecordsOut}}},
    {.name = "an input read once, with a field-count question",
     .arguments = {"in.csv", "out.txt", "-k"},
     .keys = {'y'},
     .inject = [] { fake::addStream("in.csv", "a,b\r\nc\r\n"); },
     .status = 0,
     .console = parsing + "\n*** Warning: Line 2 has 1 fields - Line 1 has 2 fields\n" +
                "Do you want to continue (y/n/a)? y\n" +
                "\nNumber of Records : 2\nNumber of Fields  : 2  (1, 1)\n" +
                "\nCreating out.txt ..." +
                "\nRecords Created   : 2\nFile Size         : 7 bytes\n" + timeZero,
     .after = {{"out.txt", "ab\r\nc\r\n"}},
     .keysTaken = 1},
    {.name = "standard input, parse-only: no copy is needed",
     .arguments = {"-", "-p", "-k"},
     .inject =
         [] {
           // The temporary file is made to fail although the run is expected to succeed.
           // Parse-only has no second pass, so status 0 shows that it did not ask for a copy.
           fake::setStandardInput(runs::twoRecords);
           fake::failTemporary(true);
         },
     .status = 0,
     .console = "\nParsing standard input ..." + measuredTwo + timeZero},
    // No copy: status 12 before anything is touched; the old output stays, even with -w.
    {.name = "no temporary file for the copy",
     .arguments = {"-", "out.txt", "-k", "-w"},
     .files = {{"out.txt", "old"}},
     .inject =
         [] {
           // The same two settings as in the parse-only row, but here an output is to be written
           // and the copy is needed. The old output must still be there afterwards, because the
           // copy is settled before the deletion that -w allows.
           fake::setStandardInput(runs::twoRecords);
           fake::failTemporary(true);
         },
     .status = 12,
     .console = "Cannot make a temporary copy of standard input in C:\\Temp: Error 5\n",
     .after = {{"out.txt", "old"}}},
    // The disk fills while the copy is written: the input ends there, the pass stops, status 12,
    // no output; the copy is gone.
    {.name = "the copy fills the disk",
     .arguments = {"in.csv", "out.txt", "-k"},
     .inject =
         [] {
           // The input has 13 bytes and arrives in chunks of 5, while the disk takes 5. The first
           // chunk, "a,bb\r", fits and the second does not, so the failure comes during the
           // measuring pass and not when the copy is opened.
           fake::addStream("in.csv", runs::twoRecords);
           fake::setReadChunk(5);
           fake::setDiskCapacity(5);
         },
     .status = 12,
     .console = parsing + "\n*** Cannot write the copy of in.csv in C:\\Temp: Error 112\n",
     .after = {{"out.txt", std::nullopt}}},
    // The copy stops inside a record: the record is cut, and nothing of it is warned of, asked
    // about or measured after the copy's message.
    {.name = "the copy fills the disk inside a quoted field",
     .arguments = {"-", "out.txt", "-k"},
     .inject =
         [] {
           // The first 4 bytes are a, the comma, the opening quote and b, so the input ends while
           // the quote is still open. That end comes from the full disk and not from the data, and
           // must not be reported as a fault of the quoting.
           fake::setStandardInput("a,\"b,c\"\r\nd,e\r\n");
           fake::setReadChunk(4);
           fake::setDiskCapacity(4);
         },
     .status = 12,
     .console = "\nParsing standard input ..." + copyFull},
    {.name = "the copy fills the disk inside a record of fewer fields than the first",
     .arguments = {"-", "out.txt", "-k"},
     .inject =
         [] {
           // The first 5 bytes are the whole first record and the next 2 are "cd". The second
           // record is cut with one field where the first has two, which would normally raise the
           // field-count question.
           fake::setStandardInput("a,b\r\ncd,e\r\n");
           fake::setReadChunk(7);
           fake::setDiskCapacity(7);
         },
     .status = 12,
     .console = "\nParsing standard input ..." + copyFull},
    {.name = "the copy fills the disk inside a quoted name of a header record held to a layout",
     .arguments = {"-", "out.txt", "-k", "--header", "--layout", "lay.csv"},
     .files = {{"lay.csv", layoutIdNm}},
     .inject =
         [] {
           // Six bytes reach as far as the opening quote of the second name, so the header is cut
           // before it can be compared with the layout's columns.
           fake::setStandardInput("\"id\",\"nm\"\r\na,bb\r\n");
           fake::setReadChunk(6);
           // The layout file takes its 37 bytes of the same disk, so its size is added to leave
           // exactly 6 for the copy.
           fake::setDiskCapacity(layoutIdNm.size() + 6);
         },
     .status = 12,
     .console = "\nParsing standard input ..." + copyFull},
    {.name = "the copy fills the disk right after a record's 1024th field",
     .arguments = {"-", "out.txt", "-k"},
     .inject =
         [] {
           // The 1024 commas end 1024 fields and fill both the chunk and the disk. The x would
           // begin field 1025, one more than a record may have, but it is never read, so the
           // message about the copy has to stand alone.
           fake::setStandardInput(std::string(1024, ',') + "x\r\n");
           fake::setReadChunk(1024);
           fake::setDiskCapacity(1024);
         },
     .status = 12,
     .console = "\nParsing standard input ..." + copyFull},
    {.name = "standard input is a terminal",
     .arguments = {"-", "out.txt", "-k"},
     .keys = {'y'},
     .inject = [] { fake::setStandardInput("", true); },
     .status = 1,
     .banner = true,
     .console =
         "Cannot read standard input: it is a terminal, which also answers the questions; pipe or "
         "redirect the input, or name a file\n\n",
     .after = {{"out.txt", std::nullopt}}},
    {.name = "standard input into a directory target",
     .arguments = {"-", "out", "-k"},
     .directories = {"out"},
     .inject = [] { fake::setStandardInput(runs::twoRecords); },
     .status = 1,
     .banner = true,
     .console =
         "Standard input has no name for a file in the directory out: name the output file\n\n",
     .after = {{"out\\-", std::nullopt}}},
    // Standard output: no question, and a file named "-" stays as it is.
    {.name = "standard output as the output",
     .arguments = {"in.csv", "-", "-k"},
     .files = {{"in.csv", twoRecords}, {"-", "old"}},
     .keys = {'y'},
     .status = 0,
     .console = parsing + measuredTwo + "\nCreating standard output ..." + createdTwo,
     .after = {{"-", "old"}, {"<standard output>", twoRecordsOut}}},
    {.name = "both standard input and standard output",
     .arguments = {"-", "-", "-k"},
     .inject = [] { fake::setStandardInput(runs::twoRecords); },
     .status = 0,
     .console = "\nParsing standard input ..." + measuredTwo + "\nCreating standard output ..." +
                createdTwo,
     .after = {{"<standard output>", twoRecordsOut}}},
    // On standard output as in a file, nothing is written after a failed write, also where the
    // next write would pass: what went out is the output up to the failure.
    {.name = "a block write to standard output fails once",
     .arguments = {"in.csv", "-", "-k"},
     .files = {{"in.csv", twoRecords}},
     .inject =
         [] {
           // In block mode the pieces of several records go out in one write, so a failure of
           // write number 1 loses them together: 0 bytes and 0 records. The failure happens once,
           // and a further write would succeed, so the empty output shows that none was tried.
           kolvo::writeInBlocks = true;
           fake::failWrite(1);
         },
     .status = 13,
     .console = parsing + measuredTwo + "\nCreating standard output ..." +
                "\n*** Write Failed: Error 112\n" +
                "\nRecords Created   : 0\nFile Size         : 0 bytes\n" + timeZero,
     .after = {{"<standard output>", ""}}},
    {.name = "a block write to standard output fails once, after part of the block went out",
     .arguments = {"in.csv", "-", "-k"},
     .files = {{"in.csv", twoRecords}},
     .inject =
         [] {
           kolvo::writeInBlocks = true;
           fake::failWrite(1);
           // The failed write still passes on 9 bytes. The first record takes 7 of them and "cc"
           // is the start of the second, so the size is 9 and one record counts as created.
           fake::keepOnFailedWrite(9);
         },
     .status = 13,
     .console = parsing + measuredTwo + "\nCreating standard output ..." +
                "\n*** Write Failed: Error 112\n" +
                "\nRecords Created   : 1\nFile Size         : 9 bytes\n" + timeZero,
     .after = {{"<standard output>", "a  bb\r\ncc"}}},
    {.name = "a piece written to standard output fails",
     .arguments = {"in.csv", "-", "-k"},
     .files = {{"in.csv", twoRecords}},
     .inject = [] { fake::failWrite(4); },
     .status = 13,
     .console = parsing + measuredTwo + "\nCreating standard output ..." +
                "\n*** Write Failed: Error 112\n" +
                "\nRecords Created   : 0\nFile Size         : 5 bytes\n" + timeZero,
     .after = {{"<standard output>", "a  bb"}}},
    // Standard output that is a file of the run, or closed: refused before anything is read,
    // nothing changed.
    {.name = "standard output is the input file",
     .arguments = {"in.csv", "-", "-k"},
     .files = {{"in.csv", twoRecords}},
     .inject = [] { fake::redirectStandardStream(1, "in.csv"); },
     .status = 7,
     .console = "\nCould not create standard output: it is the input file\n",
     .after = {{"in.csv", twoRecords}, {"<standard output>", ""}}},
    {.name = "standard input and standard output are one file",
     .arguments = {"-", "-", "-k"},
     .files = {{"both.csv", twoRecords}},
     .inject =
         [] {
           // Both arguments are "-", so there are no paths to compare. The run has to recognize
           // the file behind the two streams, and the file must keep its contents.
           fake::setStandardInput(twoRecords);
           fake::redirectStandardStream(0, "both.csv");
           fake::redirectStandardStream(1, "both.csv");
         },
     .status = 7,
     .console = "\nCould not create standard output: it is the input file\n",
     .after = {{"both.csv", twoRecords}, {"<standard output>", ""}}},
    {.name = "standard output is the layout to hold to",
     .arguments = {"in.csv", "-", "-k", "--layout", "agreed.layout"},
     .files = {{"in.csv", twoRecords}, {"agreed.layout", "column,start,length\r\na,0,3\r\n"}},
     .inject = [] { fake::redirectStandardStream(1, "agreed.layout"); },
     .status = 7,
     .console = "\nCould not create standard output: it is the layout file\n",
     .after = {{"agreed.layout", "column,start,length\r\na,0,3\r\n"}}},
    {.name = "standard output is the layout to write",
     .arguments = {"in.csv", "-", "-k", "-w", "--write-layout", "new.layout"},
     .files = {{"in.csv", twoRecords}, {"new.layout", "old"}},
     .inject = [] { fake::redirectStandardStream(1, "new.layout"); },
     .status = 7,
     .console = "\nCould not create new.layout: it is the output file\n",
     .after = {{"new.layout", "old"}}},
    {.name = "standard output is the copybook to write",
     .arguments = {"in.csv", "-", "-k", "-w", "--write-copybook", "new.cpy"},
     .files = {{"in.csv", twoRecords}, {"new.cpy", "old"}},
     .inject = [] { fake::redirectStandardStream(1, "new.cpy"); },
     .status = 7,
     .console = "\nCould not create new.cpy: it is the output file\n",
     .after = {{"new.cpy", "old"}}},
    // To standard output the copybook's record takes the input's name.
    {.name = "standard output is a file of its own, the copybook another",
     .arguments = {"in.csv", "-", "-k", "--write-copybook", "new.cpy"},
     .files = {{"in.csv", twoRecords}, {"captured.txt", ""}},
     .inject = [] { fake::redirectStandardStream(1, "captured.txt"); },
     .status = 0,
     .console = parsing + measuredTwo + "\nCreating standard output ..." + createdTwo,
     .after = {{"<standard output>", twoRecordsOut},
               {"new.cpy",
                "      * IN-CSV: 5 bytes, 2 fields.\n"
                "       01  IN-CSV.\n"
                "           05  FIELD-1                        PIC X(3).\n"
                "           05  FIELD-2                        PIC X(2).\n"}}},
    {.name = "standard output is a file of its own",
     .arguments = {"in.csv", "-", "-k", "--write-layout", "new.layout"},
     .files = {{"in.csv", twoRecords}, {"captured.txt", ""}},
     .inject = [] { fake::redirectStandardStream(1, "captured.txt"); },
     .status = 0,
     .console = parsing + measuredTwo + "\nCreating standard output ..." + createdTwo,
     .after = {{"<standard output>", twoRecordsOut},
               {"new.layout", "column,start,length\r\nfield1,0,3\r\nfield2,3,2\r\n"}}},
    {.name = "standard output closed at the start",
     .arguments = {"in.csv", "-", "-k", "-w", "--write-layout", "old.layout"},
     .files = {{"in.csv", twoRecords}, {"old.layout", "old"}},
     .inject = [] { fake::closeStandardStream(1); },
     .status = 7,
     .console = "\nCould not create standard output: Error 6\n",
     .after = {{"old.layout", "old"}}},
    {.name = "standard input closed at the start",
     .arguments = {"-", "out.txt", "-k", "-w"},
     .files = {{"out.txt", "old"}},
     .inject = [] { fake::closeStandardStream(0); },
     .status = 1,
     .banner = true,
     .console = "Cannot open standard input: Error 6\n\n",
     .after = {{"out.txt", "old"}}},
};

// Starts a test on a reset fake. Tests that go through several rows or runs reset it again
// themselves between them.
class Run : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

TEST_F(Run, Flows) {
  // No base files are passed, so a flow lists everything that exists before its run. checkFlow
  // compares the outcome and looks at the handles as well.
  for (const Flow& flow : flows) runs::checkFlow(flow);
}

// Puts the paths into the program's settings directly, for tests that call prepareFiles without a
// command line. A failed ASSERT returns from this helper only, and the calling test goes on.
void setPaths(const std::string& input, const std::string& output) {
  // The limit of 259 bytes leaves one more for the terminating null, which the copies below
  // include by taking size() + 1.
  ASSERT_LE(input.size(), 259u);
  ASSERT_LE(output.size(), 259u);
  std::memcpy(kolvo::settings.inputPath, input.c_str(), input.size() + 1);
  std::memcpy(kolvo::settings.outputPath, output.c_str(), output.size() + 1);
  // No command line is parsed on this way in, so the delimiter is set by hand.
  kolvo::settings.delimiter = ',';
}

// Calls prepareFiles alone and reads back the output path it leaves in the settings, so that the
// joining of directory and name is seen apart from the conversion.
TEST_F(Run, DirectoryTargetCompletesThePath) {
  struct Row {
    // Chooses the rules as well as the character to join with. With '/' a backslash and a colon
    // are ordinary characters of a name, so "c:in.csv" goes to "out/c:in.csv" as a whole.
    char separator;
    const char* input;
    const char* output;
    // Kept apart from output, because the argument may end in a separator that the directory's own
    // name lacks, and because one row names an output that is no directory and must stay
    // unchanged.
    const char* directory;  // what exists as a directory
    const char* completed;
  };
  // The name is what follows the last separator of the input. From "c:sub/deeper\\in.csv" that is
  // "in.csv", which makes "out\\in.csv". A separator at the end of the output is not doubled, and
  // a slash there becomes the backslash, as in "out2\\in.csv". After a bare drive nothing is
  // inserted: "z:in.csv" means the drive's current directory, and "z:\\in.csv" would be another
  // place.
  const Row rows[] = {
      {'\\', "data\\in.csv", "out", "out", "out\\in.csv"},
      {'\\', "data\\in.csv", "out\\", "out", "out\\in.csv"},
      {'\\', "in.csv", "out", "out", "out\\in.csv"},
      // On Windows either slash ends a directory and a drive's colon its drive.
      {'\\', "sub/in.csv", "out", "out", "out\\in.csv"},
      {'\\', "c:in.csv", "out", "out", "out\\in.csv"},
      {'\\', "c:sub/deeper\\in.csv", "out", "out", "out\\in.csv"},
      {'\\', "sub/in.csv", "out2/", "out2", "out2\\in.csv"},
      {'\\', "in.csv", "z:", "z:", "z:in.csv"},
      {'\\', "in.csv", "z:\\", "z:", "z:\\in.csv"},
      {'\\', "c:\\a\\b\\in.csv", "d:\\x\\", "d:\\x", "d:\\x\\in.csv"},
      {'\\', "in.csv", "out.txt", "out", "out.txt"},
      {'/', "data/in.csv", "out", "out", "out/in.csv"},
      {'/', "data/in.csv", "out/", "out", "out/in.csv"},
      {'/', "sub\\in.csv", "out", "out", "out/sub\\in.csv"},
      {'/', "c:in.csv", "out", "out", "out/c:in.csv"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(1, row.separator) + " " + row.input + " -> " + row.output);
    // Clears the files and directories of the row before, which could otherwise turn another row's
    // output into a directory.
    fake::reset();
    fake::setPathSeparator(row.separator);
    fake::addFile(row.input, "a\r\n");
    fake::addDirectory(row.directory);
    setPaths(row.input, row.output);
    // Both handles start as noFile, so the checks can tell whether prepareFiles has set them.
    kolvo::FileHandle input = kolvo::noFile;
    kolvo::FileHandle copy = kolvo::noFile;
    EXPECT_EQ(kolvo::prepareFiles(&input, &copy), 0);
    // An ordinary file can be read twice, so no temporary copy is opened for it.
    EXPECT_EQ(copy, kolvo::noFile);
    EXPECT_STREQ(kolvo::settings.outputPath, row.completed);
    // Nothing exists yet at the completed path, so there is no question to ask and nothing to
    // report.
    EXPECT_EQ(fake::console(), "");
    // The one open handle is the input, which prepareFiles hands to its caller; the caller has to
    // close it.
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
  // An ASSERT, because without success there is neither a settled location to look at nor an open
  // input to close.
  ASSERT_EQ(kolvo::prepareFiles(&input, &copy), 0);
  // The list must hold the completed path and nothing else: settling "out" before the name was
  // added would leave a second or a different entry.
  EXPECT_EQ(fake::preparedLocations(), std::vector<std::string>{"out/in.csv"});
  kolvo::closeFile(input);

  // The second part runs the whole program, so that the end of the run is included. The list is
  // empty afterwards although an output was written, which the contents below confirm.
  fake::reset();
  fake::addFile("in.csv", "a\r\n");
  EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k"}), 0);
  EXPECT_TRUE(fake::preparedLocations().empty());
  EXPECT_EQ(fake::contents("out.txt"), "a\r\n");

  fake::reset();
  fake::addFile("in.csv", "a\r\n");
  // The output is named on the command line but -p leaves it out of the run.
  EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k", "-p"}), 0);
  EXPECT_TRUE(fake::preparedLocations().empty()) << "parse-only settles no output";
}

// The text so far is written out as each pass begins, also when standard output is a file, so
// that a run ended during a pass leaves it.
TEST_F(Run, ConsoleIsWrittenOutAsEachPassBegins) {
  fake::addFile("in.csv", runs::twoRecords);
  EXPECT_EQ(fake::runMain({"in.csv", "out.txt", "-k"}), 0);
  // Each entry is the whole console text at the time of a flush, so the second one contains the
  // first. The comparison also fixes the number of flushes at two; the closing figures of the run
  // come after the last of them and are in neither.
  const std::vector<std::string> flushes = {parsing,
                                            parsing + runs::measuredTwo + "\nCreating out.txt ..."};
  EXPECT_EQ(fake::consoleAtFlushes(), flushes);
}

// On failure the caller gets a status and no handle it could close, so prepareFiles has to release
// whatever it opened. Here the input is missing, which gives status 1.
TEST_F(Run, PrepareFilesLeavesNothingOpenOnFailure) {
  setPaths("missing.csv", "out.txt");
  kolvo::FileHandle input = kolvo::noFile;
  kolvo::FileHandle copy = kolvo::noFile;
  EXPECT_EQ(kolvo::prepareFiles(&input, &copy), 1);
  EXPECT_EQ(fake::openHandles(), 0);
}

// Checks both the text and the return value, which tells whether something was added.
TEST_F(Run, AppendCharIfMissing) {
  struct Row {
    const char* text;
    const char* suffix;
    const char* after;
    bool appended;
  };
  // Just the given suffix counts: "out/" does not end in a backslash and becomes "out/\\". The
  // empty text is a case of its own, as it has no last character to look at.
  const Row rows[] = {
      {"", "\\", "\\", true},         {"out", "\\", "out\\", true}, {"out\\", "\\", "out\\", false},
      {"out/", "\\", "out/\\", true}, {"\\", "\\", "\\", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("[") + row.text + "] + [" + row.suffix + "]");
    char text[16] = {};
    std::strcpy(text, row.text);
    // Fills the buffer behind the terminator with x, 16 - 3 - 1 = 12 bytes for "out". The added
    // character takes the place of the old terminator, so the function must write a new one; if it
    // did not, the comparison below would read on into the x bytes.
    std::memset(text + std::strlen(text) + 1, 'x', sizeof text - std::strlen(text) - 1);
    EXPECT_EQ(kolvo::appendCharIfMissing(text, row.suffix), row.appended);
    EXPECT_STREQ(text, row.after);
  }
}

// A completed directory-target path must fit the 259 bytes of outputPath; one that would not is
// refused before anything is deleted or created, and never replaced by a shortened path.
TEST_F(Run, DirectoryTargetPathLimit) {
  // A directory and an input name whose joined length lies at or just over the limit.
  struct Row {
    const char* name;
    std::string directory;  // the output path, an existing directory
    std::string input;
    // Whether the joined path has at most 259 bytes. The test computes the length again and
    // compares, so a wrong entry in the table is noticed.
    bool fits;
  };
  // The separator counts too: 3 + 1 + 255 = 259 fits and one more n does not. A directory that
  // already ends in one gets no second: 257 + 2 = 259. The last row has no room even for the
  // separator.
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
    // Builds the expected path independently of the program, adding a separator only where the
    // directory does not end in one.
    if (completed.back() != '\\') completed += '\\';
    completed += row.input;
    // Stops the test if the table's own arithmetic is wrong, before the program's behaviour is
    // judged by it.
    ASSERT_EQ(completed.size() <= 259, row.fits);

    fake::addFile(row.input, "a,b\r\n");
    fake::addDirectory(row.directory);
    // What a shortened path would hit: an existing file that must stay as it is.
    const std::string shortened = completed.substr(0, 259);
    // A file is planted at the shortened path only where that path can name one. For the directory
    // of 258 bytes the first 259 bytes end in the separator, and for the one of 259 bytes they are
    // the directory itself, so those two rows do without it.
    const bool hasShortened = !row.fits && shortened.back() != '\\' && shortened != row.directory;
    if (hasShortened) fake::addFile(shortened, "old");
    // The list of paths before the run; a refused run must leave exactly the same list, with
    // nothing created and nothing deleted.
    const std::vector<std::string> before = fake::paths();
    // If the program did ask about the shortened path, this y would let it delete the file there.
    // The refused rows check below that the key was not read.
    fake::scriptKeys({'y'});

    const int status = fake::runMain({row.input, row.directory, "-k"});
    const std::string shown = fake::console();
    EXPECT_EQ(fake::openHandles(), 0);
    if (row.fits) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(fake::contents(completed), "ab\r\n");
      // The settings hold the completed path after the run, in full length and with its
      // terminator.
      EXPECT_STREQ(kolvo::settings.outputPath, completed.c_str());
      continue;
    }
    EXPECT_EQ(status, 7);
    // Together with the contents checked next, this shows that the old file was neither removed
    // nor written anew.
    EXPECT_EQ(fake::paths(), before);
    if (hasShortened) {
      EXPECT_EQ(fake::contents(shortened), "old");
    }
    EXPECT_EQ(fake::keysRead(), 0);
    // The refusal must say something, but its wording is not fixed here. The two checks after it
    // show that it came before the measuring pass and before the replace question.
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown.find("Parsing"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("already exists"), std::string::npos) << shown;
    // A refused completion must not leave a separator behind in the path. For the directory of 258
    // bytes one would still fit, so a path extended step by step would show here.
    EXPECT_EQ(std::strlen(kolvo::settings.outputPath), row.directory.size());
  }
}

// The clock starts once the input is open and the replace question answered; a field-count
// question during the measuring pass is part of the time taken.
TEST_F(Run, ClockStartsAfterTheReplaceQuestion) {
  // One run with a steered clock: what it is given, the start tick it should record and the time
  // it should print.
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    bool outputExists;
    std::vector<int> keys;
    // The first reading of the clock, the ticks added from one reading to the next, and the ticks
    // that pass while a key is waited for. With step at 0 only the keys move the clock.
    uint32_t start, step, keyWait;
    uint32_t startTicks;
    // The last bytes of the console, line ends included, since the comparison takes exactly this
    // many from the end.
    std::string timeLine;
  };
  // In the first row the question takes 5000 to 8000 before the clock is read, so the time is 0.
  // With both questions the first one moves the start to 100 + 61000 = 61100 and only the second
  // counts, 61000 ticks or 1m 1s. The last row asks nothing: its two readings are 1000 and 2510,
  // which gives 1.51s.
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
    // The old output is there to bring up the replace question; its contents do not matter to this
    // test.
    if (row.outputExists) fake::addFile("out.txt", "old");
    fake::scriptKeys(row.keys);
    fake::setTicks(row.start, row.step);
    fake::setKeyWaitTicks(row.keyWait);
    EXPECT_EQ(fake::runMain(row.arguments), 0);
    // The recorded start shows directly when the clock was first read; the printed time alone
    // would not tell a late start from a short run.
    EXPECT_EQ(kolvo::runState.startTicks, row.startTicks);
    const std::string shown = fake::console();
    // Must be fatal: for a shorter text the subtraction below would wrap around, and substr would
    // throw on a position past the end.
    ASSERT_GE(shown.size(), row.timeLine.size());
    EXPECT_EQ(shown.substr(shown.size() - row.timeLine.size()), row.timeLine) << shown;
  }
}

}  // namespace

namespace {

// Control records: the bytes written around the data, or the stop before any output, for the
// fields a template fills from the run (the clock is the fake's, 2027-01-02 03:04:05).
TEST(ControlRecords, WrittenAroundTheDataOrStoppedBeforeIt) {
  // The amount takes 5 bytes, three digits before the implied decimal point and two after it. The
  // sign shares the last byte with the last digit: 1.25 becomes 0012E, where E is a positive 5,
  // and -0.32 becomes 0003K, where K is a negative 2.
  const std::string layout = "column,start,length,picture\r\nid,0,3,\r\namount,3,5,S9(3)V99\r\n";
  struct Row {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    // One row leaves this empty because its input differs and its expected bytes are written out
    // in the loop.
    std::string output;  // the output's bytes; "-" for no file
  };
  // The data as it stands between the control records: 3 bytes of id and 5 of amount, so 8 bytes
  // to which a shorter header or trailer is padded.
  const std::string records = "A  0012E\r\nB  0003K\r\n";
  // H and the six digits of the date make 7 bytes and get one blank; so do the time 03:04 and the
  // count 02. The total is 1.25 - 0.32 = 0.93, in six digits 00009C with C for a positive 3. The
  // picture V9 has a single decimal place, so 0.93 does not fit. Nine characters of header exceed
  // the 8 of the records. Rows that expect "-" must stop before the output is created.
  const Row rows[] = {
      {"the date and time of the run's start, padded to the records",
       {"--header-record=H{date:YYMMDD}", "--trailer-record={time:hh:mm}{count:2}"},
       0,
       "H270102 \r\n" + records + "03:0402 \r\n"},
      {"the total of the amounts, a negative one among them",
       {"--trailer-record={sum:amount:S9(4)V99}"},
       0,
       records + "00009C  \r\n"},
      {"a negative total", {"--trailer-record={sum:amount:S9(4)V99}"}, 0, ""},
      {"a header as long as the records",
       {"--header-record=12345678"},
       0,
       "12345678\r\n" + records},
      {"a header longer than the records", {"--header-record=123456789"}, 11, "-"},
      {"a total that does not fit", {"--trailer-record={sum:amount:V9}"}, 11, "-"},
      {"a sum of a text column", {"--trailer-record={sum:id:9(3)}"}, 1, "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fake::reset();
    // The row is recognized by its name, so this text and the one in the table have to stay the
    // same.
    const bool negative = std::string(row.what) == "a negative total";
    // The second input turns the total negative: 1.25 - 3.32 = -2.07.
    fake::addFile("in.csv", negative ? "A,1.25\r\nB,-3.32\r\n" : "A,1.25\r\nB,-0.32\r\n");
    fake::addFile("feed.layout", layout);
    std::vector<std::string> arguments = {"in.csv", "out.dat", "-d,", "--layout", "feed.layout"};
    // The row's options follow the common ones, so a row states just the control records it is
    // about.
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    EXPECT_EQ(fake::runMain(arguments), row.status) << fake::console();
    if (negative) {
      // -3.32 is written as 0033K. The total -2.07 has the six digits 000207, and its last digit,
      // a negative 7, is written as P, which gives 00020P and two blanks of padding.
      EXPECT_EQ(fake::contents("out.dat"), "A  0012E\r\nB  0033K\r\n00020P  \r\n");
    } else if (row.output == "-") {
      // The file must not exist at all; an empty one would mean that the stop came after the
      // output was created.
      EXPECT_FALSE(fake::exists("out.dat"));
    } else {
      EXPECT_EQ(fake::contents("out.dat"), row.output);
    }
  }
}

// Without a layout and with no record measured, a control record is as long as its template.
TEST(ControlRecords, NoRecordsWithoutALayout) {
  // These tests have no fixture, so the fake is reset by hand.
  fake::reset();
  fake::addFile("empty.csv", "");
  EXPECT_EQ(fake::runMain({"empty.csv", "out.dat", "-d,", "--trailer-record=T{count:3}"}), 0)
      << fake::console();
  // T and the three digits of a count of 0 make 4 bytes, with no blanks after them, and the
  // trailer is written although there is no data record before it.
  EXPECT_EQ(fake::contents("out.dat"), "T000\r\n");
}

}  // namespace
