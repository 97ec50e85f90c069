// Every fast path of the passes takes its share of the work: the sweep takes whole records, the
// measuring helpers' segments are taken, block writing gathers the pieces into few writes and the
// writing helpers' stretches are written. The differential tests hold each path to the plain
// parser's results, but a path that is switched off gives those results too; here it fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "input/measuring_helpers.h"
#include "input/record_parser.h"
#include "input/writing_helpers.h"
#include "output/output_buffer.h"
#include "run/run.h"

namespace {

// Records of the usual shapes, with a quoted field now and then, about 31 KB in all.
std::string plainRecords() {
  std::string bytes;
  for (int i = 0; i < 2000; ++i)
    bytes += std::to_string(i) + ",name " + std::to_string(i % 13) + "," +
             (i % 5 == 0 ? "\"a, b\"" : "c") + "\r\n";
  return bytes;
}

struct PathSettings {
  bool blocks = false;
  int processors = 1;
  uint64_t partMinimum = 0;  // 0: the program's default
  uint64_t stripeLength = 0;
  uint32_t inPlaceLength = 1;
  int32_t wordBytes = 64;  // the widest build of the sweep's loop to run
};

struct Outcome {
  int status = -1;
  std::string output;
  kolvo::FastPathCounts counts;
  kolvo::WritingHelperCounts writingCounts;
  int writeCalls = 0;
  uint64_t bytesInPlace = 0;  // output bytes written from the helpers' buffers
};

Outcome convert(const std::string& input, const PathSettings& setup) {
  fake::reset();
  kolvo::writeInBlocks = setup.blocks;
  fake::setProcessors(setup.processors);
  if (setup.partMinimum != 0) kolvo::helperPartMinimum = setup.partMinimum;
  kolvo::writingStripeLength = setup.stripeLength;
  kolvo::inPlaceStretchLength = setup.inPlaceLength;
  kolvo::sweepWordBytes = setup.wordBytes;
  fake::addFile("in.csv", input);
  const kolvo::FastPathCounts before = kolvo::fastPathCounts;
  const uint64_t inPlaceBefore = kolvo::bytesWrittenInPlace;
  Outcome outcome;
  outcome.status = fake::runMain({"in.csv", "out.dat", "-k", "-w", "-s|"});
  outcome.output = fake::contents("out.dat");
  outcome.counts.sweptRecords = kolvo::fastPathCounts.sweptRecords - before.sweptRecords;
  outcome.counts.helpedSegments = kolvo::fastPathCounts.helpedSegments - before.helpedSegments;
  for (int i = 0; i < 3; ++i)
    outcome.counts.sweepsOfWords[i] =
        kolvo::fastPathCounts.sweepsOfWords[i] - before.sweepsOfWords[i];
  outcome.writingCounts = kolvo::writingHelperCounts;
  outcome.writeCalls = fake::writeCalls();
  outcome.bytesInPlace = kolvo::bytesWrittenInPlace - inPlaceBefore;
  return outcome;
}

TEST(FastPaths, EachPathTakesItsShare) {
  const std::string input = plainRecords();
  const Outcome plain = convert(input, PathSettings{});
  ASSERT_EQ(plain.status, 0);
  struct Row {
    const char* path;
    PathSettings setup;
    bool (*tookItsShare)(const Outcome&);
  };
  const Row rows[] = {
      {"the sweep takes nearly every record",
       {},
       [](const Outcome& o) { return o.counts.sweptRecords >= 2000 - 10; }},
      {"the measuring helpers' segments are taken",
       {false, 4, 1000, 0},
       [](const Outcome& o) { return o.counts.helpedSegments >= 3; }},
      {"block writing writes the output in a few writes",
       {true, 1, 0, 0},
       [](const Outcome& o) { return o.writeCalls <= 4; }},
      {"the writing helpers' stretches are written",
       {true, 5, 0, 2000},
       [](const Outcome& o) {
         // Each of the 15 stripes after the pass's own in two segments, its first record and
         // the rest: all of them are taken.
         return o.writingCounts.stripesStarted == 15 && o.writingCounts.stretchesTaken == 30;
       }},
      {"with two helpers the pass formats every third stripe itself, the helpers the others",
       {true, 4, 0, 2000},
       [](const Outcome& o) {
         // Stripes 0, 3, ..., 15 are the pass's; the other 10 go to the helpers, and both
         // segments of each are taken, the first record too, where the pass's sweep stops at
         // the stripe's start rather than at a segment's.
         return o.writingCounts.stripesStarted == 10 && o.writingCounts.stretchesTaken == 20;
       }},
      {"on two processors the block writer formats the last stripe of every eight",
       {true, 2, 0, 2000},
       [](const Outcome& o) {
         // Stripes 7 and 15 are the writer's, both segments of each taken; the pass formats the
         // other 14 itself.
         return o.writingCounts.stripesStarted == 2 && o.writingCounts.stretchesTaken == 4;
       }},
      {"the writing helpers' long stretches are written from their buffers, not copied",
       {true, 5, 0, 2000, 100},
       [](const Outcome& o) {
         // The 15 stripes' stretches beyond their first records, about 14/16 of the output, each
         // a write of its own between the blocks gathered around them.
         return o.writingCounts.stretchesInPlace >= 14 && o.bytesInPlace >= 33000 &&
                o.writeCalls >= 2 * static_cast<int>(o.writingCounts.stretchesInPlace);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const Outcome fast = convert(input, row.setup);
    EXPECT_EQ(fast.status, 0);
    EXPECT_TRUE(fast.output == plain.output);
    EXPECT_TRUE(row.tookItsShare(fast))
        << "swept " << fast.counts.sweptRecords << ", segments " << fast.counts.helpedSegments
        << ", writes " << fast.writeCalls << ", stripes " << fast.writingCounts.stripesStarted
        << ", stretches " << fast.writingCounts.stretchesTaken << " (in place "
        << fast.writingCounts.stretchesInPlace << ", " << fast.bytesInPlace << " bytes)";
  }
}

// Each build of the sweep's loop runs where the processor has it, forced by the switch, and takes
// nearly every record; where the processor lacks it, the next narrower build that it has runs. A
// build that the selection never picks, or that stops early, fails its row.
TEST(FastPaths, EachBuildOfTheSweepRuns) {
  const std::string input = plainRecords();
  const Outcome plain = convert(input, PathSettings{});
  ASSERT_EQ(plain.status, 0);
  for (const int32_t forced : {64, 32, 16}) {
    SCOPED_TRACE("forced to " + std::to_string(forced) + "-byte words");
    PathSettings setup;
    setup.wordBytes = forced;
    int32_t runs = forced;
    while (!kolvo::processorHasSweepWords(runs)) runs /= 2;
    const int runIndex = runs == 64 ? 2 : runs == 32 ? 1 : 0;
    const Outcome fast = convert(input, setup);
    EXPECT_EQ(fast.status, 0);
    EXPECT_TRUE(fast.output == plain.output);
    EXPECT_GE(fast.counts.sweptRecords, 2000u - 10) << fast.counts.sweptRecords;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(fast.counts.sweepsOfWords[i] > 0, i == runIndex)
          << "sweeps of " << (16 << i) << "-byte words: " << fast.counts.sweepsOfWords[i];
  }
  EXPECT_TRUE(kolvo::processorHasSweepWords(16));
}

// Prose with quoted words in it: a quote inside an unquoted field is data, and the sweep takes
// such records itself rather than leaving each to the record parser. The quoted fields among them
// stop it only in the 64 bytes around them.
TEST(FastPaths, SweepTakesQuotesInsideUnquotedFields) {
  std::string input;
  for (int i = 0; i < 2000; ++i)
    input += std::to_string(i) + ",he said \"no\" twice," +
             (i % 50 == 0 ? "\"a, b\"" : "it's a \"c\"") + "\r\n";
  const Outcome plain = convert(input, PathSettings{});
  ASSERT_EQ(plain.status, 0);
  EXPECT_NE(plain.output.find("1   |he said \"no\" twice|it's a \"c\""), std::string::npos);
  EXPECT_GE(plain.counts.sweptRecords, 2000u - 2 * 40 - 10) << plain.counts.sweptRecords;
}

// Where a helper's stripe begins inside what one call of the record parser takes (a comment line
// that straddles the stripe's start, or the LF of a CR LF whose record the pass parsed itself),
// the pass still takes the rest of the stripe from the helper: all but its first record.
TEST(FastPaths, StripeStartsInsideARecordOfThePass) {
  // Whole records of about 3000 and 2000 bytes.
  const std::string records = plainRecords();
  const std::string head = records.substr(0, records.rfind("\r\n", 3000) + 2);
  const std::string tail = records.substr(0, records.rfind("\r\n", 2000) + 2);
  struct Row {
    const char* name;
    std::string middle;  // stands before the tail; the stripe begins `into` bytes into it
    std::size_t into;
  };
  const Row rows[] = {
      {"a comment line straddles the stripe's start", "#a comment line\r\n", 5},
      {"the LF of a stray quote's record is the byte before the stripe's start", "9,a\"b,c\r\n", 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The helper's stripe begins at half the input: empty lines at the end put it where the
    // row says.
    const std::size_t before = head.size() + row.into;
    const std::size_t used = head.size() + row.middle.size() + tail.size();
    const std::string input = head + row.middle + tail + std::string(2 * before - used, '\n');
    ASSERT_EQ(input.size() / 2, before);
    fake::reset();
    fake::addFile("in.csv", input);
    fake::setProcessors(3);  // one helper of each pass
    kolvo::helperPartMinimum = input.size() / 2;
    kolvo::writingStripeLength = input.size() / 2;
    kolvo::writeInBlocks = true;
    const kolvo::FastPathCounts start = kolvo::fastPathCounts;
    ASSERT_EQ(fake::runMain({"in.csv", "out.dat", "-k", "-w", "-c#"}), 0) << fake::console();
    EXPECT_GE(kolvo::fastPathCounts.helpedSegments - start.helpedSegments, 1u);
    EXPECT_GE(kolvo::writingHelperCounts.stretchesTaken, 1u);
    const std::string helped = fake::contents("out.dat");
    fake::reset();
    fake::addFile("in.csv", input);
    ASSERT_EQ(fake::runMain({"in.csv", "out.dat", "-k", "-w", "-c#"}), 0);
    EXPECT_TRUE(fake::contents("out.dat") == helped);
  }
}

// Comment lines are passed over by the helpers of both passes themselves, within their
// segments, and counted as lines: left to the pass, every comment line of the input would be
// parsed by the pass byte by byte, and each would end a segment. Line numbers after them stay
// right, and the output is the pass's own.
TEST(FastPaths, HelpersPassOverCommentLines) {
  std::string input;
  const std::string records = plainRecords();
  for (std::size_t at = 0, line = 0; at < records.size(); ++line) {
    const std::size_t end = records.find("\r\n", at) + 2;
    if (line % 20 == 7) input += "#a comment line, " + std::to_string(line) + "\r\n";
    input += records.substr(at, end - at);
    at = end;
  }
  // A record of another field count near the end: the warning names its line.
  input += "1,2,3,4\r\n5,6,7\r\n";
  auto measure = [&](int processors, kolvo::FastPathCounts* counts) {
    fake::reset();
    fake::addFile("in.csv", input);
    fake::setProcessors(processors);
    kolvo::helperPartMinimum = 1000;  // three helpers, each a quarter of the input
    fake::scriptKeys({'y'});
    const kolvo::FastPathCounts before = kolvo::fastPathCounts;
    EXPECT_EQ(fake::runMain({"in.csv", "-p", "-k", "-c#"}), 0);
    counts->helpedSegments = kolvo::fastPathCounts.helpedSegments - before.helpedSegments;
    return fake::console();
  };
  kolvo::FastPathCounts alone;
  kolvo::FastPathCounts helped;
  const std::string expected = measure(1, &alone);
  EXPECT_EQ(measure(4, &helped), expected);
  EXPECT_NE(expected.find("Line 2101 has 4 fields"), std::string::npos) << expected;
  // Each helper's stripe in at most two segments, its first record and the rest, and one more
  // after the record of four fields, rather than one for every comment line.
  EXPECT_GE(helped.helpedSegments, 3u);
  EXPECT_LE(helped.helpedSegments, 7u);

  auto convert = [&](int processors) {
    fake::reset();
    fake::addFile("in.csv", input);
    fake::setProcessors(processors);
    kolvo::writeInBlocks = true;
    kolvo::writingStripeLength = input.size() / 4 + 1;  // three helpers' stripes after the pass's
    fake::scriptKeys({'y'});
    EXPECT_EQ(fake::runMain({"in.csv", "out.dat", "-k", "-w", "-c#"}), 0);
    return fake::console() + fake::contents("out.dat");
  };
  const std::string written = convert(1);
  EXPECT_TRUE(convert(5) == written);
  // Each stripe in at most three stretches (its first record, the rest up to the record of four
  // fields, the rest), rather than one for every comment line.
  EXPECT_EQ(kolvo::writingHelperCounts.stripesStarted, 3u);
  EXPECT_GE(kolvo::writingHelperCounts.stretchesTaken, 3u);
  EXPECT_LE(kolvo::writingHelperCounts.stretchesTaken, 9u);
}

}  // namespace

// Under --csv the sweep and the helpers of both passes take their shares of an export with quoted
// fields over lines (Alt-Enter cells) and doubled quotes, which the sweep leaves to the record
// parser. Each cell's second line looks like a record of the export's three fields, so that a
// helper that went on at that line, not after the cell, would sweep on out of step with the pass,
// and the pass would drop every segment it made after a cell.
TEST(FastPaths, HelpersGoOnAfterQuotedFieldsOverLines) {
  std::string input;
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    if (i % 40 == 7)
      input += n + ",\"first line\r\n2,b\",c\r\n";
    else if (i % 40 == 27)
      input += n + ",\"said \"\"no\"\"\",c\r\n";
    else
      input += n + ",name " + std::to_string(i % 13) + ",c\r\n";
  }
  const std::vector<std::string> arguments = {"in.csv", "out.dat",        "-k",   "-w", "-s|",
                                              "--csv",  "--field-breaks", "space"};
  auto convert = [&](int processors, uint64_t stripeLength, kolvo::FastPathCounts* counts) {
    fake::reset();
    fake::addFile("in.csv", input);
    fake::setProcessors(processors);
    kolvo::helperPartMinimum = 1000;
    kolvo::writingStripeLength = stripeLength;
    kolvo::writeInBlocks = true;
    const kolvo::FastPathCounts before = kolvo::fastPathCounts;
    EXPECT_EQ(fake::runMain(arguments), 0) << fake::console();
    counts->sweptRecords = kolvo::fastPathCounts.sweptRecords - before.sweptRecords;
    counts->helpedSegments = kolvo::fastPathCounts.helpedSegments - before.helpedSegments;
    return fake::contents("out.dat");
  };
  kolvo::FastPathCounts alone;
  const std::string expected = convert(1, 0, &alone);
  EXPECT_NE(expected.find("first line 2,b|c"), std::string::npos);
  EXPECT_NE(expected.find("said \"no\"     |c"), std::string::npos);
  // In both passes the sweep takes all records but the 100 cells and doubled quotes, and the
  // records that follow them.
  EXPECT_GE(alone.sweptRecords, 2 * (2000u - 100 * 2)) << alone.sweptRecords;

  // Four measuring helpers: the segment after nearly every cell is taken, and the pass sweeps
  // few of the measuring pass's records itself (and all of the writing pass's).
  kolvo::FastPathCounts helped;
  EXPECT_TRUE(convert(5, 0, &helped) == expected);
  EXPECT_GE(helped.helpedSegments, 60u) << helped.helpedSegments;
  EXPECT_LE(helped.sweptRecords, 2000u + 700) << helped.sweptRecords;

  // Five helpers of each pass: the writing pass takes their stretches after the cells too.
  kolvo::FastPathCounts written;
  EXPECT_TRUE(convert(6, 1500, &written) == expected);
  EXPECT_GE(kolvo::writingHelperCounts.stretchesTaken, 30u)
      << kolvo::writingHelperCounts.stretchesTaken;
  EXPECT_LE(written.sweptRecords, 1000u) << written.sweptRecords;
}

// Under --csv a helper's part (and stripe) may begin inside a quoted field over lines, where its
// first line start is no record start: the pass never stands there, drops what the helper made of
// those lines, and takes the helper's segments again once its reading is in step, right after the
// field.
TEST(FastPaths, PartStartsInsideAQuotedFieldOverLines) {
  const std::string records = plainRecords();
  const std::string head = records.substr(0, records.rfind("\r\n", 3000) + 2);
  const std::string tail = records.substr(0, records.rfind("\r\n", 2000) + 2);
  // Lines inside the cell that look like records of the export's three fields.
  const std::string cell = "9,\"a cell\r\n1,name 1,c\r\n2,name 2,c\r\nend\",c\r\n";
  // The part and the stripe begin at half the input, in the cell's second line.
  const std::size_t before = head.size() + 14;
  const std::size_t used = head.size() + cell.size() + tail.size();
  const std::string input = head + cell + tail + std::string(2 * before - used, '\n');
  ASSERT_EQ(input.size() / 2, before);
  const std::vector<std::string> arguments = {"in.csv", "out.dat", "-k",
                                              "-w",     "--csv",   "--field-breaks=space"};
  fake::reset();
  fake::addFile("in.csv", input);
  fake::setProcessors(3);  // one helper of each pass
  kolvo::helperPartMinimum = input.size() / 2;
  kolvo::writingStripeLength = input.size() / 2;
  kolvo::writeInBlocks = true;
  const kolvo::FastPathCounts start = kolvo::fastPathCounts;
  ASSERT_EQ(fake::runMain(arguments), 0) << fake::console();
  EXPECT_GE(kolvo::fastPathCounts.helpedSegments - start.helpedSegments, 1u);
  EXPECT_GE(kolvo::writingHelperCounts.stretchesTaken, 1u);
  const std::string helped = fake::contents("out.dat");
  EXPECT_NE(helped.find("a cell 1,name 1,c 2,name 2,c end"), std::string::npos);
  fake::reset();
  fake::addFile("in.csv", input);
  ASSERT_EQ(fake::runMain(arguments), 0);
  EXPECT_TRUE(fake::contents("out.dat") == helped);
}
