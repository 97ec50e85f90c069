// Tests of the run summary on the in-memory platform: the measurement report, the final report
// with its time forms, byte counts and size query, and both reports in whole runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "report/report.h"
#include "run_flows.h"

namespace {

// One row sets the clock at the start and the milliseconds that pass; text is what must follow the
// label, with the report's own line ends.
struct TimeCase {
  uint32_t startTicks;
  uint32_t elapsed;
  const char* text;
};

// Below 1000 ms the report shows plain milliseconds, below 60000 seconds with hundredths, and from
// there minutes and seconds, with no hours. Hundredths are cut, not rounded: 1099 gives 1.09s.
// When they come to zero, as for 1009, the form is "1s" with a second line end. The largest
// elapsed time, 4294967295 ms, is 4294967 whole seconds, which makes 71582 minutes and 47 seconds.
const TimeCase timeCases[] = {
    {100, 0, "0 ms\n"},
    {100, 999, "999 ms\n"},
    {100, 1000, "1s\n\n"},
    {100, 1009, "1s\n\n"},
    {100, 1010, "1.01s\n"},
    {100, 1099, "1.09s\n"},
    {100, 10500, "10.50s\n"},
    {100, 59999, "59.99s\n"},
    {100, 60000, "1m 0s\n"},
    {100, 61999, "1m 1s\n"},
    {100, 119999, "1m 59s\n"},
    {100, 3600000, "60m 0s\n"},
    {0, std::numeric_limits<uint32_t>::max(), "71582m 47s\n"},
    // The tick counter wrapped between the start and the report.
    {0xFFFFFFF0u, 1516, "1.51s\n"},
    {0xFFFFFFFFu, 1, "1 ms\n"},
    {0x80000000u, 0xFFFFFFFFu, "71582m 47s\n"},
};

TEST(FinalReport, PrintsTheTimeInItsForm) {
  for (const TimeCase& row : timeCases) {
    SCOPED_TRACE("start " + std::to_string(row.startTicks) + ", elapsed " +
                 std::to_string(row.elapsed) + " ms");
    fake::reset();
    kolvo::settings.parseOnly = true;
    kolvo::runState.startTicks = row.startTicks;
    // The sum wraps at 32 bits like the tick counter itself: 0xFFFFFFF0 plus 1516 gives 1500. The
    // report has to subtract in the same unsigned width to get 1516 back.
    fake::setTicks(row.startTicks + row.elapsed, 0);
    kolvo::printFinalReport();
    // Parse-only: no record or size line, the time line alone.
    EXPECT_EQ(fake::console(), std::string("Time Taken        : ") + row.text);
  }
}

struct ByteCountCase {
  uint64_t count;
  const char* text;
};

// The rows sit on both sides of each new comma and of the 32-bit limit. Groups after the first
// keep their leading zeros, as 073 in the largest count shows, and the word stays "bytes" even for
// 1.
const ByteCountCase byteCountCases[] = {
    {0, "0 bytes\n"},
    {1, "1 bytes\n"},
    {999, "999 bytes\n"},
    {1000, "1,000 bytes\n"},
    {100000, "100,000 bytes\n"},
    {999999, "999,999 bytes\n"},
    {1000000, "1,000,000 bytes\n"},
    {1234567, "1,234,567 bytes\n"},
    {4294967295u, "4,294,967,295 bytes\n"},
    {4294967296u, "4,294,967,296 bytes\n"},
    {std::numeric_limits<uint64_t>::max(), "18,446,744,073,709,551,615 bytes\n"},
};

TEST(ByteCount, GroupsDigitsInThrees) {
  for (const ByteCountCase& row : byteCountCases) {
    SCOPED_TRACE(std::to_string(row.count));
    fake::reset();
    kolvo::printByteCount(row.count);
    EXPECT_EQ(fake::console(), row.text);
  }
}

// The size line shows the size the run driver took from the output before closing it.
struct SizeLineCase {
  const char* name;
  bool sizeKnown;
  std::string sizeLine;
};

// With the size unknown the error text stands in the place of the number, and the record and time
// lines around it stay the same.
const SizeLineCase sizeLineCases[] = {
    {"size of the output", true, "12 bytes\n"},
    {"size not to be had", false, "*** ERROR ***\n"},
};

TEST(FinalReport, PrintsRecordsSizeAndTime) {
  for (const SizeLineCase& row : sizeLineCases) {
    SCOPED_TRACE(row.name);
    fake::reset();
    std::snprintf(kolvo::settings.outputPath, sizeof kolvo::settings.outputPath, "%s", "out");
    // Whatever stands at the path now is no concern of the report.
    fake::addFile("out", "another file at the output path");
    kolvo::runState.outputSizeKnown = row.sizeKnown;
    // An unknown size is stored as 0, so a report that ignored outputSizeKnown would print "0
    // bytes" and fail the second row.
    kolvo::runState.outputSize = row.sizeKnown ? 12 : 0;
    kolvo::runState.recordCount = 3;
    kolvo::runState.startTicks = 40;
    fake::setTicks(45, 0);
    kolvo::printFinalReport();
    EXPECT_EQ(fake::console(), "\nRecords Created   : 3\nFile Size         : " + row.sizeLine +
                                   "Time Taken        : 5 ms\n");
    // The report works from runState alone; a handle left here would mean it had opened the output
    // path to ask for the size.
    EXPECT_EQ(fake::openHandles(), 0);
  }
}

// The size of the open output; once another program has removed its file, none to be had.
TEST(FileSize, QueryLeavesTheSizeAloneOnFailure) {
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "file removed" : "file there");
    fake::reset();
    kolvo::FileHandle output = kolvo::noFile;
    ASSERT_TRUE(kolvo::createOutputFile("out", &output));
    ASSERT_TRUE(kolvo::writeFile(output, "0123456789\r\n", 12));
    // The file goes while its handle is still open, so the query has to fail on a handle that was
    // good when the write was made.
    if (removed) fake::removeFile("out");
    // A value no outcome gives: after a failure it must still be 777, and after success it must be
    // 12, ten digits and the two bytes of the line end.
    uint64_t size = 777;
    const bool ok = kolvo::queryFileSize(output, &size);
    EXPECT_EQ(ok, !removed);
    EXPECT_EQ(size, removed ? 777u : 12u);
    // The handle is still owed a close when its file has gone, and the count of open handles
    // checks that.
    kolvo::closeFile(output);
    EXPECT_EQ(fake::openHandles(), 0);
  }
}

struct MeasurementCase {
  const char* name;
  int32_t records;
  int32_t fields;
  std::vector<int32_t> widths;  // positions 0 on; the rest stay 0
  std::string text;
};

// Builds "0, 1, 2" and so on up to maxFieldCount - 1, with the separator before each number but
// the first, as the report's list has it.
std::string manyWidths() {
  std::string list;
  for (int i = 0; i < kolvo::maxFieldCount; ++i) list += (i > 0 ? ", " : "") + std::to_string(i);
  return list;
}

// Position i gets width i, so a position left out, doubled or swapped in the report changes the
// text.
std::vector<int32_t> ascending() {
  std::vector<int32_t> widths;
  for (int i = 0; i < kolvo::maxFieldCount; ++i) widths.push_back(i);
  return widths;
}

// The number of widths listed follows the field count of the first record, not the widths that
// happen to be set. The last row writes 1024 out in its text while its widths follow
// maxFieldCount, so a change of that limit has to be made here too.
const MeasurementCase measurementCases[] = {
    {"no records", 0, 0, {}, "\nNumber of Records : 0\nNumber of Fields  : 0  ()\n"},
    {"no records, widths are not listed",
     0,
     0,
     {5},
     "\nNumber of Records : 0\nNumber of Fields  : 0  ()\n"},
    {"one field", 1, 1, {3}, "\nNumber of Records : 1\nNumber of Fields  : 1  (3)\n"},
    {"an empty position shows 0",
     12,
     3,
     {4, 0, 12},
     "\nNumber of Records : 12\nNumber of Fields  : 3  (4, 0, 12)\n"},
    {"positions beyond the first record's are not listed",
     2,
     2,
     {3, 2, 5},
     "\nNumber of Records : 2\nNumber of Fields  : 2  (3, 2)\n"},
    {"every position", 1, kolvo::maxFieldCount, ascending(),
     "\nNumber of Records : 1\nNumber of Fields  : 1024  (" + manyWidths() + ")\n"},
};

TEST(MeasurementReport, ListsTheFirstRecordsPositions) {
  for (const MeasurementCase& row : measurementCases) {
    SCOPED_TRACE(row.name);
    fake::reset();
    kolvo::runState.recordCount = row.records;
    kolvo::runState.referenceFieldCount = row.fields;
    for (std::size_t i = 0; i < row.widths.size(); ++i) kolvo::widthTable.widths[i] = row.widths[i];
    kolvo::printMeasurementReport();
    EXPECT_EQ(fake::console(), row.text);
  }
}

// Both reports in whole runs, where the parser and the sink supply the counts and widths; the
// clock starts far from zero, so that a report that shows the tick count instead of the time
// taken fails.
void clockStartsLate() {
  // With a step of 0 the clock stands still, so the time taken is 0 ms; the bare tick count would
  // show as 2m 3s.
  fake::setTicks(123456, 0);
}

TEST(Reports, CloseWholeRuns) {
  // Designated initializers must keep the order in which runs::Flow declares its members, and a
  // member left out takes its default, such as no banner and no keys taken.
  const runs::Flow flows[] = {
      {.name = "empty input",
       .arguments = {"in", "out", "-k", "-w"},
       .files = {{"in", ""}},
       .inject = clockStartsLate,
       .status = 0,
       .console = "\nParsing in ...\nNumber of Records : 0\nNumber of Fields  : 0  ()\n\nCreating "
                  "out ...\n"
                  "Records Created   : 0\nFile Size         : 0 bytes\nTime Taken        : 0 ms\n",
       .after = {{"out", ""}}},
      {.name = "empty and comment lines only",
       .arguments = {"in", "out", "-k", "-c#", "-w"},
       .files = {{"in", "\r\n#x\r\n\r\n"}},
       .inject = clockStartsLate,
       .status = 0,
       .console = "\nParsing in ...\nNumber of Records : 0\nNumber of Fields  : 0  ()\n\nCreating "
                  "out ...\n"
                  "Records Created   : 0\nFile Size         : 0 bytes\nTime Taken        : 0 ms\n",
       .after = {{"out", ""}}},
      {.name = "one record of one three-byte field",
       .arguments = {"in", "out", "-k", "-w"},
       .files = {{"in", "abc"}},
       .inject = clockStartsLate,
       .status = 0,
       .console = "\nParsing in ...\nNumber of Records : 1\nNumber of Fields  : 1  (3)\n\nCreating "
                  "out ...\n"
                  "Records Created   : 1\nFile Size         : 5 bytes\nTime Taken        : 0 ms\n",
       .after = {{"out", "abc\r\n"}}},
      {.name = "parse-only: the time line follows directly",
       .arguments = {"in", "-p", "-k"},
       .files = {{"in", "a,bb\r\n"}},
       .inject = clockStartsLate,
       .status = 0,
       .console = "\nParsing in ...\nNumber of Records : 1\nNumber of Fields  : 2  (1, 2)\n"
                  "Time Taken        : 0 ms\n",
       .after = {{"out", std::nullopt}}},
      {.name = "parse-only, empty input",
       .arguments = {"in", "-p", "-k"},
       .files = {{"in", ""}},
       .inject = clockStartsLate,
       .status = 0,
       .console = "\nParsing in ...\nNumber of Records : 0\nNumber of Fields  : 0  ()\nTime Taken  "
                  "      : 0 "
                  "ms\n",
       .after = {{"out", std::nullopt}}},
      {.name = "later record with more fields, accepted",
       .arguments = {"in", "-p", "-k"},
       .files = {{"in", "a,bb\r\nccc,d,eeeee\r\n"}},
       .keys = {'a'},
       .inject = clockStartsLate,
       .status = 0,
       .console = "\nParsing in ...\n*** Warning: Line 2 has 3 fields - Line 1 has 2 fields\n"
                  "Do you want to continue (y/n/a)? a\n\nNumber of Records : 2\nNumber of Fields  "
                  ": 2  (3, 2)\n"
                  "Time Taken        : 0 ms\n",
       .after = {{"out", std::nullopt}},
       .keysTaken = 1},
  };
  for (const runs::Flow& flow : flows) runs::checkFlow(flow);
}

TEST(Reports, TimeCoversTheWholeRun) {
  // Every reading of the clock advances it by 250 ms: the run takes one at the start and the
  // report one at the end.
  fake::reset();
  // The first reading is 96 ticks before the counter wraps and the second comes out at 154, so the
  // difference of 250 holds only in unsigned 32-bit arithmetic. A third reading before the
  // report's own would make it 500.
  fake::setTicks(0xFFFFFFA0u, 250);
  fake::addFile("in", "a\r\n");
  EXPECT_EQ(fake::runMain({"in", "-p", "-k"}), 0);
  EXPECT_EQ(fake::console(),
            "\nParsing in ...\nNumber of Records : 1\nNumber of Fields  : 1  (1)\n"
            "Time Taken        : 250 ms\n");
}

}  // namespace
