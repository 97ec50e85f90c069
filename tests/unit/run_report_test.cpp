// --report FILE: the JSON object written at the end of every run that got past the command line,
// its keys for each way a run ends, its strings, and the safety rules of a file the run creates.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "run_flows.h"

namespace {

using runs::twoRecords;

// One run and what is expected of it. A row sets what differs from the defaults: the members from
// arguments to inject are handed on to a runs::Flow, and the rest are checked by the test below.
// The table uses designated initializers, which must follow the order of these members, so a
// member that moves here has to move in the rows too.
struct Row {
  const char* name;
  std::vector<std::string> arguments;
  runs::Files files = {};
  std::vector<std::string> directories = {};
  std::vector<int> keys = {};
  // Runs after the files, directories and keys are in place and before the program starts, so it
  // can refuse a write or put a device at a path. Null leaves the fake as the row describes it.
  std::function<void()> inject = nullptr;
  // The status the program returns. The number inside the report is checked separately, by a
  // "status" line among the expected lines, so a row without such a line says nothing about it.
  int status = 0;
  // Lines the report holds (each whole, as written); none when no report is to be written.
  std::vector<std::string> report = {};
  // Where the test looks for the report; "-" stands for standard error. It is not derived from
  // arguments, so a row that expects report lines must keep the two in step.
  std::string reportPath = "rep.json";
  // Sought as a part of the console text, not compared with the whole of it. Empty means that the
  // row makes no claim about the console.
  std::string console = "";  // a text the console holds, where the row is about one
  // Files looked at after the run. A path with nullopt must not exist then, which is how a row
  // shows that no output was made or that no half-made report stayed behind.
  runs::After after = {};
};

// The columns that twoRecords measures to: "a" and "ccc" give 3, "bb" and "d" give 2. With no
// separator field2 starts at 0 + 3 = 3. A record is then 3 + 2 bytes and a two-byte line end, so
// two records make the outputSize of 14 in the first row. It must stay above the table, because
// objects at namespace scope are initialized in the order they are defined.
const std::string twoColumns =
    "  \"columns\": [\n"
    "    {\"name\": \"field1\", \"start\": 0, \"length\": 3, \"widest\": 3},\n"
    "    {\"name\": \"field2\", \"start\": 3, \"length\": 2, \"widest\": 2}\n"
    "  ],\n";

// Some numbers in the rows are derived. With the separator " | " field2 starts at 3 + 3 = 6. Under
// --widths chars the first field is three characters and the two-byte separator one, so the next
// start is 4, where bytes would give 7. For the full disk the third write fails after "a" and its
// two blanks, hence an outputSize of 3 and no record written. Of 1024 commas, each ends a field
// and the text after the last one is field 1025, the one reported.
const Row rows[] = {
    {.name = "a complete run",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "rep.json"},
     .files = {{"in.csv", twoRecords}},
     .status = 0,
     .report = {"{\n  \"status\": 0,\n  \"cause\": \"converted\",\n  \"input\": \"in.csv\",\n"
                "  \"output\": \"out.txt\",\n  \"layout\": null,\n  \"layoutWritten\": null,\n"
                "  \"copybookWritten\": null,\n"
                "  \"recordsRead\": 2,\n  \"recordsWritten\": 2,\n  \"lines\": 2,\n"
                "  \"outputSize\": 14,\n" +
                twoColumns +
                "  \"fieldsCut\": 0,\n  \"misfits\": [],\n  \"misfitsNotListed\": 0,\n"
                "  \"milliseconds\": 0\n}\n"}},
    {.name = "parse-only: no output, the columns measured",
     .arguments = {"-p", "in.csv", "-k", "-c#", "--report=rep.json", "-s", " | "},
     .files = {{"in.csv", "a,bb\r\n# note\r\nccc,d\r\n"}},
     .status = 0,
     .report = {"  \"cause\": \"checked\",\n", "  \"output\": null,\n", "  \"lines\": 3,\n",
                "  \"outputSize\": null,\n",
                "    {\"name\": \"field2\", \"start\": 6, \"length\": 2, \"widest\": 2}\n"}},
    {.name = "the header's names and a comment line",
     .arguments = {"in.csv", "out.txt", "-k", "-c#", "--header", "--report", "rep.json"},
     .files = {{"in.csv", "id,name\r\n#\r\n1,ab\r\n"}},
     .status = 0,
     .report = {"  \"recordsRead\": 1,\n", "  \"recordsWritten\": 1,\n", "  \"lines\": 3,\n",
                "    {\"name\": \"id\", \"start\": 0, \"length\": 1, \"widest\": 1},\n",
                "    {\"name\": \"name\", \"start\": 1, \"length\": 2, \"widest\": 2}\n"}},
    {.name = "1: the input cannot be opened",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "rep.json"},
     .status = 1,
     .report = {"  \"status\": 1,\n", "  \"cause\": \"the input or the layout cannot be used\",\n",
                "  \"recordsRead\": 0,\n", "  \"columns\": [],\n", "  \"outputSize\": null,\n"}},
    {.name = "2: No to replacing the output",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "rep.json"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .keys = {'n'},
     .status = 2,
     .report = {"  \"status\": 2,\n", "  \"columns\": [],\n"}},
    {.name = "3: the old output is a device",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--report", "rep.json"},
     .files = {{"in.csv", twoRecords}},
     .inject = [] { fake::addSpecialFile("out.txt"); },
     .status = 3,
     .report = {"  \"status\": 3,\n", "  \"cause\": \"an existing file cannot be deleted\",\n"}},
    {.name = "7: a file appears at the output path during a question",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "rep.json"},
     .files = {{"in.csv", "a,b\r\nc\r\n"}},
     .keys = {'y'},
     .inject = [] { fake::addFileAtKey(1, "out.txt", "planted"); },
     .status = 7,
     .report = {"  \"status\": 7,\n", "  \"cause\": \"a file cannot be created\",\n",
                "  \"recordsRead\": 2,\n", "  \"recordsWritten\": 0,\n",
                "    {\"name\": \"field2\", \"start\": 1, \"length\": 1, \"widest\": 1}\n"}},
    {.name = "11: a field-count question answered No is the misfit",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "rep.json"},
     .files = {{"in.csv", "a,b\r\nc\r\n"}},
     .keys = {'n'},
     .status = 11,
     .report = {"  \"status\": 11,\n", "  \"recordsRead\": 1,\n",
                "  \"misfits\": [\n"
                "    {\"line\": 2, \"field\": 0, \"cause\": \"another field count, answered No\"}\n"
                "  ],\n"}},
    {.name = "11: more than 1024 fields",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "rep.json"},
     .files = {{"in.csv", std::string(1024, ',') + "\r\n"}},
     .status = 11,
     .report = {"  \"misfits\": [\n"
                "    {\"line\": 1, \"field\": 1025, \"cause\": \"more than 1024 fields\"}\n"
                "  ],\n"}},
    // The field-count question that still follows a record of too many fields adds nothing.
    {.name = "11: more than 1024 fields in a later record",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "rep.json"},
     .files = {{"in.csv", "a\r\n" + std::string(1024, ',') + "\r\n"}},
     .status = 11,
     .report = {"  \"misfits\": [\n"
                "    {\"line\": 2, \"field\": 1025, \"cause\": \"more than 1024 fields\"}\n"
                "  ],\n"}},
    // Under --widths chars the starts count characters, the separator's too.
    {.name = "the starts in characters, with a separator of two bytes",
     .arguments = {"in.csv", "out.txt", "-k", "-s", "\xC2\xA7", "--widths", "chars", "--report",
                   "rep.json"},
     .files = {{"in.csv", "\xC3\xA9t\xC3\xA9,b\r\n"}},
     .status = 0,
     .report = {"    {\"name\": \"field2\", \"start\": 4, \"length\": 1, \"widest\": 1}\n"}},
    {.name = "11: held to a layout, the fields that cannot be converted are misfits",
     .arguments = {"in.csv", "out.txt", "-k", "--layout", "lay.csv", "--output-encoding", "cp037",
                   "--report", "rep.json"},
     .files = {{"in.csv", "\xE2\x82\xAC,c\r\nab,c\r\nab,\xC5\x81\r\n"},
               {"lay.csv", "column,start,length\r\nid,0,2\r\nnm,2,1\r\n"}},
     .status = 11,
     .report = {"  \"misfits\": [\n"
                "    {\"line\": 1, \"field\": 1, \"cause\": \"a character the encodings cannot "
                "convert\"},\n"
                "    {\"line\": 3, \"field\": 2, \"cause\": \"a character the encodings cannot "
                "convert\"}\n"
                "  ],\n"}},
    {.name = "11: a field longer than its layout column",
     .arguments = {"in.csv", "out.txt", "-k", "--layout", "lay.csv", "--report", "rep.json"},
     .files = {{"in.csv", "ab,c\r\nabc,d\r\n"},
               {"lay.csv", "column,start,length\r\nid,0,2\r\nnm,2,1\r\n"}},
     .status = 11,
     .report = {"  \"layout\": \"lay.csv\",\n",
                "    {\"name\": \"id\", \"start\": 0, \"length\": 2, \"widest\": null},\n",
                "    {\"line\": 2, \"field\": 1, \"cause\": \"longer than its column\"}\n"}},
    {.name = "12: the copy of standard input cannot be made",
     .arguments = {"-", "out.txt", "-k", "--report", "rep.json"},
     .inject =
         [] {
           // Standard input itself is readable here, so the refused temporary file is the one
           // reason for status 12. The report still has to name the input as "-", as it was given
           // on the command line.
           fake::setStandardInput(twoRecords);
           fake::failTemporary(true);
         },
     .status = 12,
     .report = {"  \"status\": 12,\n", "  \"input\": \"-\",\n"}},
    {.name = "13: a full disk",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "rep.json"},
     .files = {{"in.csv", twoRecords}},
     .inject = [] { fake::failWrite(3); },
     .status = 13,
     .report = {"  \"status\": 13,\n", "  \"cause\": \"a write to the output failed\",\n",
                "  \"recordsWritten\": 0,\n", "  \"outputSize\": 3,\n"}},
    // Strings: valid UTF-8 as it is, the quote, the backslash and control bytes escaped, every
    // byte outside valid UTF-8 as the character of its number.
    {.name = "names are JSON strings whatever their bytes",
     .arguments = {"in\"\\\t\x01\x7f.csv", "\xc3\xa9\xe9\xed\xa0\x80\xf0\x9f\x98\x80\xc3.txt", "-k",
                   "--report", "rep.json"},
     .files = {{"in\"\\\t\x01\x7f.csv", twoRecords}},
     .status = 0,
     .report =
         {"  \"input\": \"in\\\"\\\\\\t\\u0001\\u007f.csv\",\n",
          "  \"output\": \"\xc3\xa9\\u00e9\\u00ed\\u00a0\\u0080\xf0\x9f\x98\x80\\u00c3.txt\",\n"}},
    {.name = "to standard error with \"-\"",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "-"},
     .files = {{"in.csv", twoRecords}},
     .status = 0,
     .report = {"  \"status\": 0,\n"},
     .reportPath = "-"},
    {.name = "standard error closed at the start turns 0 into 7",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "-"},
     .files = {{"in.csv", twoRecords}},
     .inject = [] { fake::closeStandardStream(2); },
     .status = 7,
     .console = "\nCould not write the report to standard error: Error 6\n",
     .after = {{"out.txt", runs::twoRecordsOut}}},
    // The report is a file the run creates: never another file of the run, and refused before
    // anything else; an old report is replaced without a question.
    {.name = "the report named as the input",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "in.csv"},
     .files = {{"in.csv", twoRecords}},
     .status = 7,
     .console = "\nCould not create in.csv: it is the input file\n",
     .after = {{"in.csv", twoRecords}, {"out.txt", std::nullopt}}},
    {.name = "the report named as the output",
     .arguments = {"in.csv", "out.txt", "-k", "-w", "--report", "out.txt"},
     .files = {{"in.csv", twoRecords}, {"out.txt", "old"}},
     .status = 7,
     .console = "\nCould not create out.txt: it is the output file\n",
     .after = {{"out.txt", "old"}}},
    {.name = "the report named as the layout to write",
     .arguments = {"in.csv", "out.txt", "-k", "--write-layout", "l.csv", "--report", "l.csv"},
     .files = {{"in.csv", twoRecords}},
     .status = 7,
     .console = "\nCould not create l.csv: it is the layout file\n",
     .after = {{"l.csv", std::nullopt}, {"out.txt", std::nullopt}}},
    {.name = "the report named as the completed directory target",
     .arguments = {"in.csv", "out", "-k", "--report", "out\\in.csv"},
     .files = {{"in.csv", twoRecords}},
     .directories = {"out"},
     .status = 7,
     .console = "\nCould not create out\\in.csv: it is the output file\n",
     .after = {{"out\\in.csv", runs::twoRecordsOut}}},
    {.name = "an old report is replaced without a question",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "rep.json"},
     .files = {{"in.csv", twoRecords}, {"rep.json", "old"}},
     .status = 0,
     .report = {"  \"status\": 0,\n"}},
    {.name = "an old report that is a directory",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "rep.json"},
     .files = {{"in.csv", twoRecords}},
     .directories = {"rep.json"},
     .status = 3,
     .console = "Could not delete rep.json: Error 5\n",
     .after = {{"out.txt", std::nullopt}}},
    {.name = "a report whose directory is missing",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "no\\rep.json"},
     .files = {{"in.csv", twoRecords}},
     .status = 7,
     .console = "\nCould not create no\\rep.json: Error 3\n",
     .after = {{"out.txt", std::nullopt}}},
    {.name = "a report that cannot take its name turns 0 into 7",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "rep.json"},
     .files = {{"in.csv", twoRecords}},
     .inject = [] { fake::failCommit(true, fake::errorSharing); },
     .status = 7,
     .console = "\nCould not create rep.json: Error 32\n",
     .after = {{"out.txt", runs::twoRecordsOut}, {"rep.json", std::nullopt}}},
    {.name = "a report that cannot take its name leaves another status as it is",
     .arguments = {"in.csv", "out.txt", "-k", "--report", "rep.json"},
     .files = {{"in.csv", "a,b\r\nc\r\n"}},
     .inject = [] { fake::failCommit(true, fake::errorSharing); },
     .status = 11,
     .after = {{"rep.json", std::nullopt}}},
};

// The fake platform is state shared by the tests of this program, so a test starts by resetting it
// and does not depend on which tests ran before.
class RunReport : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

// Runs each row and then checks in turn the status, the handles, the console, the files and the
// report. The checks are EXPECT, not ASSERT, so a failing row does not hide the rows after it.
TEST_F(RunReport, KeysForEveryEndAndTheRulesOfItsFile) {
  for (const Row& row : rows) {
    // A failure inside the loop would otherwise show the same source line for all rows; the trace
    // adds the row's name and its arguments.
    SCOPED_TRACE(std::string(row.name) + " " + runs::joined(row.arguments));
    // The flow's status, banner, console, after and keysTaken stay at their defaults. They are not
    // expectations here: runFlow checks nothing, and the row's own members are compared below.
    runs::Flow flow{.name = row.name,
                    .arguments = row.arguments,
                    .files = row.files,
                    .directories = row.directories,
                    .keys = row.keys,
                    .inject = row.inject};
    // runFlow and not checkFlow, which would hold the run to the flow's console text and key
    // count. These rows leave both out, since they are about the report.
    const runs::Outcome outcome = runs::runFlow(flow);
    EXPECT_EQ(outcome.status, row.status);
    // The report's own file is one more handle to close, also where its creation or its final
    // naming fails.
    EXPECT_EQ(outcome.openHandles, 0);
    EXPECT_EQ(outcome.badHandleCalls, 0);
    if (!row.console.empty()) {
      // The message stands among the other texts of the run, so it is searched for; on failure the
      // whole console is printed.
      EXPECT_NE(outcome.console.find(row.console), std::string::npos) << outcome.console;
    }
    for (const auto& [path, bytes] : row.after) {
      SCOPED_TRACE("file " + path);
      // One comparison covers both cases: a path with bytes must exist, and a path with nullopt
      // must be gone. The contents are read only for the first.
      EXPECT_EQ(fake::exists(path), bytes.has_value());
      if (bytes) {
        EXPECT_EQ(fake::contents(path), *bytes);
      }
    }
    // Read for every row, also for those that expect no report; for them the list of lines is
    // empty and the text goes unused.
    const std::string report =
        row.reportPath == "-" ? fake::standardError() : fake::contents(row.reportPath);
    // Each expected text is sought by itself, so the order of separate entries is not checked. The
    // first row therefore gives the whole object as a single text, which fixes the order of the
    // keys and leaves no room for an extra one. The line end within an entry matters as well:
    // "lines": 3 followed by a comma and a line end cannot match 30.
    for (const std::string& line : row.report)
      EXPECT_NE(report.find(line), std::string::npos) << line << "\nin\n" << report;
    if (!row.report.empty()) {
      // Searching backwards from position 0 can match at the very start only, so nothing may stand
      // before the object.
      EXPECT_EQ(report.rfind("{\n", 0), 0u);
      // The last closing brace with its line end must be the end of the text. For standard error
      // this also shows that nothing else was printed there after the report. If the report is
      // empty, size() - 2 wraps to one less than npos, so the comparison fails as it should.
      EXPECT_EQ(report.rfind("}\n"), report.size() - 2);
    }
    // Nothing of the run's own is left beside its files.
    EXPECT_EQ(fake::replacementsPending(), 0);
    // Looks through all paths the fake holds, not just those the row names, so a leftover under a
    // temporary name is found wherever it lies. The rows in which the report cannot take its name
    // depend on this most.
    for (const std::string& path : fake::paths())
      EXPECT_EQ(path.find(".kolvo-"), std::string::npos) << path;
  }
}

}  // namespace
