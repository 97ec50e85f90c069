// Every fast path of the passes takes its share of the work: the sweep takes whole records, the
// measuring helpers' segments are taken, block writing gathers the pieces into few writes and the
// writing helpers' stretches are written. The differential tests hold each path to the plain
// parser's results, but a path that is switched off gives those results too; here it fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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

Outcome convert(const std::string& input, const PathSettings& setup,
                const std::vector<std::string>& options = {}) {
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
  std::vector<std::string> arguments = {"in.csv", "out.dat", "-k", "-w", "-s|"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  outcome.status = fake::runMain(arguments);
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

// Held to a layout with right-aligned columns filled with zeros and stars, or to a copybook with
// FILLER bytes before, between and after its columns (a number column among them), the passes keep
// their fast paths: the sweep takes nearly every record of both passes with the formatted stores
// and the test of a field against its column, and the writing helpers' stretches are all taken.
// The output is the run's without block writing, whose writing pass leaves every record to the
// parser, and its record 12 is as the layout says.
TEST(FastPaths, HeldLayoutKeepsTheFastPaths) {
  struct Held {
    const char* what;
    std::string layout;
    std::vector<std::string> options;
    std::string record12;
  };
  const Held helds[] = {
      {"a layout CSV of aligned and filled columns",
       "column,start,length,align,fill\r\nid,0,4,right,0\r\nname,5,7,,\r\nnote,13,4,right,*\r\n",
       {"-s|"},
       "0012|name 12|***c\r\n"},
      {"a copybook with FILLER bytes",
       "       01  REC.\n"
       "           05  FILLER  PIC XX VALUE \"<<\".\n"
       "           05  ID      PIC 9(4).\n"
       "           05  FILLER  PIC X VALUE \"|\".\n"
       "           05  NAME    PIC X(7).\n"
       "           05  FILLER  PIC X VALUE \"|\".\n"
       "           05  FILLER  PIC 99.\n"
       "           05  NOTE    PIC X(4) JUSTIFIED RIGHT.\n"
       "           05  FILLER  PIC X(20) VALUE \">>>>>>>>>>>>>>>>>>>>\".\n",
       {},
       "<<0012|name 12|00   c>>>>>>>>>>>>>>>>>>>>\r\n"},
  };
  for (const Held& held : helds) {
    SCOPED_TRACE(held.what);
    auto run = [&](int processors, bool blocks, uint64_t* swept) {
      fake::reset();
      kolvo::writeInBlocks = blocks;
      fake::setProcessors(processors);
      kolvo::writingStripeLength = processors > 1 ? 2000 : 0;
      fake::addFile("in.csv", plainRecords());
      fake::addFile("agreed.layout", held.layout);
      const uint64_t before = kolvo::fastPathCounts.sweptRecords;
      std::vector<std::string> args = {"in.csv", "out.dat",  "-k",
                                       "-w",     "--layout", "agreed.layout"};
      args.insert(args.end(), held.options.begin(), held.options.end());
      EXPECT_EQ(fake::runMain(args), 0) << fake::console();
      *swept = kolvo::fastPathCounts.sweptRecords - before;
      return fake::contents("out.dat");
    };
    uint64_t measuredOnly = 0;
    uint64_t both = 0;
    uint64_t helped = 0;
    const std::string expected = run(1, false, &measuredOnly);
    EXPECT_NE(expected.find(held.record12), std::string::npos) << expected.substr(0, 400);
    EXPECT_TRUE(run(1, true, &both) == expected);
    EXPECT_GE(both, measuredOnly + 2000 - 10) << both << " swept, " << measuredOnly << " measuring";
    EXPECT_TRUE(run(5, true, &helped) == expected);
    // Each of the 15 stripes after the pass's own in two segments, its first record and the rest.
    EXPECT_EQ(kolvo::writingHelperCounts.stripesStarted, 15u);
    EXPECT_EQ(kolvo::writingHelperCounts.stretchesTaken, 30u);
  }
}

// Records with accented letters, in UTF-8 or in Latin-1: "12,naïve Zoë 12,c", with a quoted
// field now and then.
std::string accentedRecords(bool latin1) {
  const std::string name = latin1 ? "na\xEFve Zo\xEB " : "na\xC3\xAFve Zo\xC3\xAB ";
  const std::string quoted = latin1 ? "\"\xE9, b\"" : "\"\xC3\xA9, b\"";
  std::string bytes;
  for (int i = 0; i < 2000; ++i)
    bytes += std::to_string(i) + "," + name + std::to_string(i % 13) + "," +
             (i % 5 == 0 ? quoted : "c") + "\r\n";
  return bytes;
}

// A converting run keeps the fast paths: the sweep converts the fields of nearly every record of
// both passes through the conversion's table (and the UTF-8 beyond it), in both of its loops, and
// the measuring and writing helpers take their shares, each with the output of the run that
// writes every field through the sink (no block writing) and the record 12 as it must be.
TEST(FastPaths, ConvertingRunsKeepTheFastPaths) {
  struct Encoded {
    const char* what;
    bool latin1;
    std::vector<std::string> options;
    std::string record12;
  };
  const Encoded encodings[] = {
      {"UTF-8 to cp037",
       false,
       {"--output-encoding", "cp037"},
       "\xF1\xF2\x40\x40\x4F\x95\x81\x57\xA5\x85\x40\xE9\x96\x53\x40\xF1\xF2\x4F\x83\x40\x40\x40"
       "\x0D\x25"},
      {"Latin-1 to cp037, every byte from the table",
       true,
       {"--input-encoding", "latin1", "--output-encoding", "cp037"},
       "\xF1\xF2\x40\x40\x4F\x95\x81\x57\xA5\x85\x40\xE9\x96\x53\x40\xF1\xF2\x4F\x83\x40\x40\x40"
       "\x0D\x25"},
      {"UTF-8 in characters",
       false,
       {"--widths", "chars"},
       "12  |na\xC3\xAFve Zo\xC3\xAB 12|c   \r\n"},
      {"Latin-1 to UTF-8 in characters",
       true,
       {"--input-encoding", "latin1", "--output-encoding", "utf-8", "--widths", "chars"},
       "12  |na\xC3\xAFve Zo\xC3\xAB 12|c   \r\n"},
  };
  struct Path {
    const char* path;
    PathSettings setup;
    bool (*tookItsShare)(const Outcome&);
  };
  const Path paths[] = {
      {"the sweep's widest build that the processor has converts nearly every record",
       {true, 1, 0, 0},
       [](const Outcome& o) {
         const int widest = kolvo::processorHasSweepWords(64)   ? 2
                            : kolvo::processorHasSweepWords(32) ? 1
                                                                : 0;
         return o.counts.sweptRecords >= 2 * (2000 - 10) && o.counts.sweepsOfWords[widest] > 0;
       }},
      {"forced to 32-byte words, the sweep converts them in that build or the 16-byte one",
       {true, 1, 0, 0, 1, 32},
       [](const Outcome& o) {
         const int runs = kolvo::processorHasSweepWords(32) ? 1 : 0;
         return o.counts.sweptRecords >= 2 * (2000 - 10) && o.counts.sweepsOfWords[runs] > 0 &&
                o.counts.sweepsOfWords[2] == 0;
       }},
      {"forced to 16-byte words, the sweep's 16-byte loop converts them",
       {true, 1, 0, 0, 1, 16},
       [](const Outcome& o) {
         return o.counts.sweptRecords >= 2 * (2000 - 10) && o.counts.sweepsOfWords[1] == 0 &&
                o.counts.sweepsOfWords[2] == 0;
       }},
      {"the measuring helpers' segments are taken",
       {false, 4, 1000, 0},
       [](const Outcome& o) { return o.counts.helpedSegments >= 3; }},
      {"the writing helpers' stretches are written",
       {true, 5, 0, 2000},
       [](const Outcome& o) {
         return o.writingCounts.stripesStarted >= 15 && o.writingCounts.stretchesTaken >= 30;
       }},
  };
  for (const Encoded& encoded : encodings) {
    SCOPED_TRACE(encoded.what);
    const std::string input = accentedRecords(encoded.latin1);
    const Outcome reference = convert(input, PathSettings{}, encoded.options);
    ASSERT_EQ(reference.status, 0);
    EXPECT_NE(reference.output.find(encoded.record12), std::string::npos);
    for (const Path& path : paths) {
      SCOPED_TRACE(path.path);
      const Outcome fast = convert(input, path.setup, encoded.options);
      EXPECT_EQ(fast.status, 0);
      EXPECT_TRUE(fast.output == reference.output);
      EXPECT_TRUE(path.tookItsShare(fast))
          << "swept " << fast.counts.sweptRecords << " (sweeps of 16, 32, 64-byte words "
          << fast.counts.sweepsOfWords[0] << ", " << fast.counts.sweepsOfWords[1] << ", "
          << fast.counts.sweepsOfWords[2] << "), segments " << fast.counts.helpedSegments
          << ", stripes " << fast.writingCounts.stripesStarted << ", stretches "
          << fast.writingCounts.stretchesTaken;
    }
  }
}

// Taken by name, the layout's columns may come in an order of their own, which the sweep's stores
// in the input's order cannot give: then every record of both passes goes to the record parser
// and its reorder stage, on one processor and on five with block writing, and no helper of either
// pass starts. Where the header names the layout's columns in order and nothing else, the sweep
// takes nearly every record of both passes and the writing helpers their stripes; the measuring
// helpers, which start before the header is read, stay off. The output is the same on every path.
TEST(FastPaths, ColumnsTakenByNameLeaveReorderedRecordsToTheParser) {
  struct Row {
    const char* name;
    // Each column as wide as the widest field, so that each record would fit the layout in the
    // input's order too: only the order differs.
    std::string layout;
    std::string firstRecords;
    bool identity;
  };
  const Row rows[] = {
      {"reordered",
       "column,start,length,align,fill\r\nnote,0,7,right,*\r\nid,8,7,,\r\nname,16,7,,\r\n",
       "***a, b|0      |name 0 \r\n******c|1      |name 1 \r\n", false},
      {"the identity",
       "column,start,length,align,fill\r\nid,0,7,,\r\nname,8,7,,\r\nnote,16,7,right,*\r\n",
       "0      |name 0 |***a, b\r\n1      |name 1 |******c\r\n", true},
  };
  for (const Row& row : rows) {
    for (const auto& [processors, blocks] :
         {std::pair{1, false}, std::pair{1, true}, std::pair{5, true}}) {
      SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(processors) +
                   " processors, blocks " + std::to_string(blocks));
      fake::reset();
      kolvo::writeInBlocks = blocks;
      fake::setProcessors(processors);
      kolvo::helperPartMinimum = 1000;
      kolvo::writingStripeLength = processors > 1 ? 2000 : 0;
      fake::addFile("in.csv", "id,name,note\r\n" + plainRecords());
      fake::addFile("agreed.layout", row.layout);
      kolvo::writingHelperCounts = {};
      const kolvo::FastPathCounts before = kolvo::fastPathCounts;
      EXPECT_EQ(fake::runMain({"in.csv", "out.dat", "-k", "-w", "-s|", "--header", "--layout",
                               "agreed.layout", "--columns-by-name"}),
                0)
          << fake::console();
      const uint64_t swept = kolvo::fastPathCounts.sweptRecords - before.sweptRecords;
      const std::string output = fake::contents("out.dat");
      EXPECT_EQ(output.substr(0, 50), row.firstRecords);
      EXPECT_EQ(output.size(), 2000u * 25);
      EXPECT_EQ(kolvo::fastPathCounts.helpedSegments - before.helpedSegments, 0u);
      if (!row.identity) {
        EXPECT_EQ(swept, 0u);
        EXPECT_EQ(kolvo::writingHelperCounts.stripesStarted, 0u);
      } else {
        // The measuring pass's sweep, and the writing pass's where it gathers in blocks by itself
        // (with helpers, their stretches take most records).
        EXPECT_GE(swept, (blocks && processors == 1 ? 2u : 1u) * (2000 - 10)) << swept;
        EXPECT_EQ(kolvo::writingHelperCounts.stripesStarted > 0, processors > 1);
      }
    }
  }
}

// Held to a layout of number pictures, the same paths take their share: the measuring sweep
// checks each number itself, the measuring helpers' segments are taken, the writing sweep stores
// each number as its picture's bytes, and the writing helpers format their stripes. A number left
// to the record parser in any of them fails a count. Converted into cp037, the sweeps convert the
// texts and read the numbers the same way, and the numbers come out in EBCDIC.
TEST(FastPaths, PictureColumnsKeepTheFastPaths) {
  const std::string layout =
      "column,start,length,picture\r\nid,0,4,9(4)\r\nname,5,7,\r\namount,13,9,S9(7)V99\r\n";
  std::string input;
  for (int i = 0; i < 2000; ++i)
    input += std::to_string(i) + ",name " + std::to_string(i % 13) + "," + (i % 2 ? "-" : "") +
             std::to_string(i * 7) + "." + std::to_string(i % 10) + "\r\n";
  struct Result {
    std::string output;
    kolvo::FastPathCounts counts;
  };
  struct Encoded {
    const char* what;
    std::vector<std::string> options;
    std::string record1;
  };
  const Encoded encodings[] = {
      {"as read", {}, "0001|name 1 |00000071}\r\n"},
      {"cp037",
       {"--output-encoding", "cp037"},
       "\xF0\xF0\xF0\xF1\x4F\x95\x81\x94\x85\x40\xF1\x40\x4F\xF0\xF0\xF0\xF0\xF0\xF0\xF7"
       "\xF1\xD0\x0D\x25"},
  };
  std::vector<std::string> options;
  auto run = [&](int processors, bool blocks) {
    fake::reset();
    kolvo::writeInBlocks = blocks;
    fake::setProcessors(processors);
    kolvo::helperPartMinimum = processors > 1 ? 4000 : kolvo::defaultHelperPartMinimum;
    kolvo::writingStripeLength = processors > 1 ? 2000 : 0;
    fake::addFile("in.csv", input);
    fake::addFile("agreed.layout", layout);
    const kolvo::FastPathCounts before = kolvo::fastPathCounts;
    std::vector<std::string> arguments{"in.csv", "out.dat",  "-k",           "-w",
                                       "-s|",    "--layout", "agreed.layout"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    EXPECT_EQ(fake::runMain(arguments), 0) << fake::console();
    Result result{fake::contents("out.dat"), kolvo::fastPathCounts};
    result.counts.sweptRecords -= before.sweptRecords;
    result.counts.helpedSegments -= before.helpedSegments;
    return result;
  };
  for (const Encoded& encoded : encodings) {
    SCOPED_TRACE(encoded.what);
    options = encoded.options;
    const Result measuredOnly = run(1, false);
    EXPECT_NE(measuredOnly.output.find(encoded.record1), std::string::npos);
    // The measuring sweep alone: every record but the first.
    EXPECT_GE(measuredOnly.counts.sweptRecords, 2000u - 10) << measuredOnly.counts.sweptRecords;
    const Result both = run(1, true);
    EXPECT_TRUE(both.output == measuredOnly.output);
    EXPECT_GE(both.counts.sweptRecords, measuredOnly.counts.sweptRecords + 2000 - 10);
    const Result helped = run(5, true);
    EXPECT_TRUE(helped.output == measuredOnly.output);
    EXPECT_GE(helped.counts.helpedSegments, 4u);
    // Each stripe after the pass's own in two segments, its first record and the rest.
    EXPECT_GE(kolvo::writingHelperCounts.stripesStarted, 15u);
    EXPECT_EQ(kolvo::writingHelperCounts.stretchesTaken,
              2 * kolvo::writingHelperCounts.stripesStarted);
  }
  kolvo::helperPartMinimum = kolvo::defaultHelperPartMinimum;
}

// The totals of a trailer's sums are made in the first pass by whatever takes each record: the
// record parser, the pass's sweep, or a measuring helper's segment, whose totals the pass merges
// when it takes it. The total is the plain sum of the records' amounts in cents, the largest a
// column's picture holds and negative ones among them, on one processor (the sweep takes all but
// the first record) and on five with helper parts of random lengths (the helpers take segments):
// a sweep or a helper that took records without adding them would leave theirs out of it.
TEST(FastPaths, TotalsAreMadeByTheSweepAndTheHelpersAsAPlainSum) {
  const std::string layout =
      "column,start,length,picture\r\nid,0,4,9(4)\r\nname,5,7,\r\namount,13,9,S9(7)V99\r\n";
  std::mt19937 random(20270102);
  std::string input;
  int64_t cents = 0;  // the plain sum, in cents
  for (int i = 0; i < 2000; ++i) {
    const int64_t value = i % 7 == 0 ? 999999999 : static_cast<int64_t>(random() % 1000000000);
    const bool negative = random() % 2 == 1;
    cents += negative ? -value : value;
    input += std::to_string(i) + ",name " + std::to_string(i % 13) + "," + (negative ? "-" : "") +
             std::to_string(value / 100) + "." + std::to_string(value % 100 / 10) +
             std::to_string(value % 10) + "\r\n";
  }
  // The trailer's S9(13)V99: 15 digits, the last with ibm's embedded sign.
  const auto trailerOf = [](int64_t sum) {
    const int64_t magnitude = sum < 0 ? -sum : sum;
    std::string digits = std::to_string(magnitude);
    digits.insert(0, 15 - digits.size(), '0');
    const char* const lastDigits = sum < 0 ? "}JKLMNOPQR" : "{ABCDEFGHI";
    digits.back() = lastDigits[digits.back() - '0'];
    return "T02000" + digits;
  };
  const std::string trailer = trailerOf(cents);

  struct Case {
    int processors;
    uint64_t partMinimum;  // 0: the default, which a small input does not reach
  };
  std::vector<Case> cases{{1, 0}};
  for (int k = 0; k < 4; ++k) cases.push_back({5, 2000 + random() % 10000});
  // Written in cp037 the values are read as before and the trailer comes out in EBCDIC: T, the
  // digits F0-F9, the zoned last digit (C0-C9, D0-D9), the space and LF (0x25).
  const auto inCp037 = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c >= '0' && c <= '9')
        out += static_cast<char>(0xF0 + (c - '0'));
      else if (c == '{' || c == '}')
        out += static_cast<char>(c == '{' ? 0xC0 : 0xD0);
      else if (c >= 'A' && c <= 'I')
        out += static_cast<char>(0xC1 + (c - 'A'));
      else if (c >= 'J' && c <= 'R')
        out += static_cast<char>(0xD1 + (c - 'J'));
      else
        out += c == 'T' ? '\xE3' : c == ' ' ? '\x40' : c == '\n' ? '\x25' : c;
    }
    return out;
  };
  for (const bool ebcdic : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE("processors " + std::to_string(c.processors) + ", parts from " +
                   std::to_string(c.partMinimum) + (ebcdic ? ", written in cp037" : ""));
      std::vector<std::string> converting;
      if (ebcdic) converting = {"--output-encoding", "cp037"};
      const auto prepare = [&] {
        fake::reset();
        kolvo::writeInBlocks = true;
        fake::setProcessors(c.processors);
        kolvo::helperPartMinimum =
            c.partMinimum > 0 ? c.partMinimum : kolvo::defaultHelperPartMinimum;
        kolvo::writingStripeLength = c.processors > 1 ? 2000 : 0;
        fake::addFile("in.csv", input);
        fake::addFile("agreed.layout", layout);
      };
      prepare();
      // The first pass alone: a parse-only run shows the trailer it would write.
      const kolvo::FastPathCounts before = kolvo::fastPathCounts;
      std::vector<std::string> arguments{"in.csv",
                                         "-p",
                                         "-k",
                                         "-w",
                                         "-s|",
                                         "--layout",
                                         "agreed.layout",
                                         "--trailer-record=T{count:5}{sum:amount:S9(13)V99}"};
      arguments.insert(arguments.end(), converting.begin(), converting.end());
      ASSERT_EQ(fake::runMain(arguments), 0) << fake::console();
      EXPECT_NE(fake::console().find(trailer), std::string::npos) << fake::console();
      const uint64_t swept = kolvo::fastPathCounts.sweptRecords - before.sweptRecords;
      const uint64_t helped = kolvo::fastPathCounts.helpedSegments - before.helpedSegments;
      if (c.processors == 1) {
        EXPECT_GE(swept, 2000u - 10) << swept;
        EXPECT_EQ(helped, 0u);
      } else {
        EXPECT_GE(helped, 3u);
        EXPECT_LE(swept, 2000u - 100) << swept;
      }
      prepare();
      const kolvo::FastPathCounts written = kolvo::fastPathCounts;
      arguments[1] = "out.dat";
      ASSERT_EQ(fake::runMain(arguments), 0) << fake::console();
      const std::string output = fake::contents("out.dat");
      // 2000 records of 22 bytes and their record ends, then the trailer padded to 22 bytes.
      ASSERT_EQ(output.size(), 2001u * 24u);
      EXPECT_EQ(output.substr(2000u * 24u),
                ebcdic ? inCp037(trailer + " \r\n") : trailer + " \r\n");
      if (c.processors == 1) {
        EXPECT_GE(kolvo::fastPathCounts.sweptRecords - written.sweptRecords, 2u * (2000u - 10));
      }
    }
  kolvo::helperPartMinimum = kolvo::defaultHelperPartMinimum;
  kolvo::writingStripeLength = 0;

  // A record that the sweep leaves to the record parser after reading its amount (it has fewer
  // fields than the others) is added once, by the parser.
  fake::reset();
  fake::setProcessors(1);
  std::string shortOne;
  int64_t shortCents = 0;
  for (int i = 0; i < 2000; ++i) {
    shortCents += i % 2 == 0 ? i * 100 + 25 : -(i * 100 + 25);
    shortOne += (i % 2 == 0 ? "" : "-") + std::to_string(i) + ".25," + std::to_string(i % 10000) +
                (i == 1000 ? "\r\n" : ",nm\r\n");
  }
  fake::addFile("in.csv", shortOne);
  fake::addFile("first.layout",
                "column,start,length,picture\r\namount,0,9,S9(7)V99\r\nid,10,4,9(4)\r\n"
                "name,15,7,\r\n");
  fake::scriptKeys({'a'});
  const kolvo::FastPathCounts before = kolvo::fastPathCounts;
  ASSERT_EQ(fake::runMain({"in.csv", "-p", "-k", "-w", "-s|", "--layout", "first.layout",
                           "--trailer-record=T{count:5}{sum:amount:S9(13)V99}"}),
            0)
      << fake::console();
  EXPECT_NE(fake::console().find(trailerOf(shortCents)), std::string::npos) << fake::console();
  EXPECT_GE(kolvo::fastPathCounts.sweptRecords - before.sweptRecords, 2000u - 10);

  // More sums than a helper's segment keeps: the helpers are not started, the pass's sweep still
  // takes its share, and every total is the plain sum.
  fake::reset();
  fake::setProcessors(5);
  kolvo::helperPartMinimum = 4000;
  fake::addFile("in.csv", input);
  fake::addFile("wide.layout",
                "column,start,length,picture\r\nid,0,4,9(4)\r\nname,5,70,\r\n"
                "amount,76,9,S9(7)V99\r\n");
  const std::string sum = "{sum:amount:S9(13)V99}";
  const kolvo::FastPathCounts many = kolvo::fastPathCounts;
  ASSERT_EQ(fake::runMain({"in.csv", "-p", "-k", "-w", "-s|", "--layout", "wide.layout",
                           "--trailer-record=T{count:5}" + sum + sum + sum + sum + sum}),
            0)
      << fake::console();
  const std::string total = trailer.substr(6);
  EXPECT_NE(fake::console().find("T02000" + total + total + total + total + total),
            std::string::npos)
      << fake::console();
  EXPECT_EQ(kolvo::fastPathCounts.helpedSegments, many.helpedSegments);
  EXPECT_GE(kolvo::fastPathCounts.sweptRecords - many.sweptRecords, 2000u - 10);
  kolvo::helperPartMinimum = kolvo::defaultHelperPartMinimum;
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

// A helper keeps at most a fixed number of segments of its stripe, and the pass takes the rest of
// the stripe itself. Here every other record holds an escape byte, which the sweep leaves to the
// record parser and which so ends a segment: each measuring stripe holds 6,000 of them and each
// writing stripe 1,500, more than a helper keeps. A helper that kept more than it has room for
// would write past its segments, over the widths or the stripe buffer it keeps beside them.
TEST(FastPaths, HelpersKeepNoMoreSegmentsThanTheyHoldRoomFor) {
  std::string input;
  for (int i = 0; i < 12000; ++i) input += "ab\\c,def,ghi\r\nabcd,efg,hij\r\n";
  struct Row {
    const char* name;
    int processors;
    bool write;  // the writing pass too, in blocks, with its helpers
  };
  const Row rows[] = {
      {"a measuring helper", 2, false},
      {"a writing helper beside the pass", 3, true},
      {"the block writer as the one writing helper", 2, true},
  };
  auto run = [&](const Row& row, int processors, kolvo::FastPathCounts* counts) {
    fake::reset();
    fake::addFile("in.csv", input);
    fake::setProcessors(processors);
    kolvo::helperPartMinimum = input.size() / 2;  // one measuring helper, for the second half
    kolvo::writeInBlocks = true;
    kolvo::writingStripeLength = input.size() / 8 + 1;
    const kolvo::FastPathCounts before = kolvo::fastPathCounts;
    const std::vector<std::string> measure = {"in.csv", "-p", "-k", "-e\\"};
    const std::vector<std::string> write = {"in.csv", "out.dat", "-k", "-e\\", "-w"};
    EXPECT_EQ(fake::runMain(row.write ? write : measure), 0);
    counts->helpedSegments = kolvo::fastPathCounts.helpedSegments - before.helpedSegments;
    return fake::console() + fake::contents("out.dat");
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kolvo::FastPathCounts alone;
    kolvo::FastPathCounts helped;
    const std::string expected = run(row, 1, &alone);
    EXPECT_NE(expected.find(row.write ? "abc defghi\r\nabcdefghij" : "(4, 3, 3)"),
              std::string::npos);
    EXPECT_TRUE(run(row, row.processors, &helped) == expected);
    const kolvo::WritingHelperCounts& writing = kolvo::writingHelperCounts;
    if (row.write) {
      // Each helper's stripe gives as many stretches as its helper keeps segments.
      EXPECT_GE(writing.stripesStarted, 1u);
      EXPECT_GE(writing.stretchesTaken, 1000 * writing.stripesStarted) << writing.stretchesTaken;
      EXPECT_LT(writing.stretchesTaken, 1500 * writing.stripesStarted) << writing.stretchesTaken;
    } else {
      EXPECT_GE(helped.helpedSegments, 1000u);
      EXPECT_LT(helped.helpedSegments, 6000u);
    }
  }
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
