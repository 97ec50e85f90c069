// The program's parser against the byte-at-a-time reference parser, on random settings and random
// inputs made of the bytes that mean something: both must hand over the same fields and print the
// same messages, leave the same counters and give the same outcomes, however the file delivers
// its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "input/measuring_helpers.h"
#include "input/record_parser.h"
#include "input/writing_helpers.h"
#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "output/encoding.h"
#include "output/layout.h"
#include "parser_passes.h"
#include "reference_parser.h"

namespace {

using kolvo::RecordOutcome;

struct Case {
  kolvo::Settings settings;
  std::string input;
  std::vector<int> keys;
  uint32_t chunk;  // bytes per read of the program's run; 0 for whole blocks
  std::vector<int32_t> layoutWidths = {};        // a layout to hold the passes to, when not empty
  std::vector<bool> layoutRight = {};            // its columns' alignment, when given
  std::string layoutFills = {};                  // and fill bytes (0: a space), when given
  std::vector<std::string> layoutPictures = {};  // and pictures (a number's sets the width)
  std::vector<bool> layoutTruncates = {};        // and the columns that cut longer texts
  std::vector<std::string> layoutNames = {};     // its column names; c1, c2, ... when not given
  // The constant bytes of the record no field fills (a copybook's FILLER items), when given:
  // before the first column, and after each column.
  std::string layoutPrefix = {};
  std::vector<std::string> layoutAfters = {};
  int32_t separatorLength = 2;  // bytes of the output separator
};

using Result = parser_passes::Passes;

// A fresh fake platform holding the case's input, delivered in reads of chunk bytes (0: whole
// blocks), with the case's keys for the measuring pass.
void prepareCase(const Case& c, uint32_t chunk, bool measuring) {
  fake::reset();
  kolvo::settings = c.settings;
  // A separator of two bytes unless the case says otherwise; any do, since runPasses tells fields
  // apart by their writes. A converting run's is text of every encoding.
  const bool converting = kolvo::convertsFields(c.settings);
  kolvo::settings.separatorLength = c.separatorLength;
  for (int32_t i = 0; i < c.separatorLength; ++i)
    kolvo::settings.separator[i] =
        converting ? static_cast<unsigned char>("|~"[i % 2]) : static_cast<unsigned char>(0xFE - i);
  fake::addFile("in", c.input);
  if (chunk != 0) fake::setReadChunk(chunk);
  if (measuring) fake::scriptKeys(c.keys);
  if (!c.layoutWidths.empty()) {
    kolvo::layout.held = true;
    kolvo::layout.columnCount = static_cast<int32_t>(c.layoutWidths.size());
    // The constants as the layout keeps them: in memory that outlives the run, with room past
    // each for the stores that copy whole blocks.
    static unsigned char constants[1 << 16];
    std::size_t used = 0;
    auto keep = [&](const std::string& bytes, const unsigned char** at, int32_t* length) {
      *at = constants + used;
      *length = static_cast<int32_t>(bytes.size());
      std::memcpy(constants + used, bytes.data(), bytes.size());
      used += bytes.size() + 64;
    };
    keep(c.layoutPrefix, &kolvo::layout.prefix, &kolvo::layout.prefixLength);
    for (std::size_t i = 0; i < c.layoutWidths.size(); ++i)
      keep(i < c.layoutAfters.size() ? c.layoutAfters[i] : "", &kolvo::layout.afters[i],
           &kolvo::layout.afterLengths[i]);
    for (std::size_t i = 0; i < c.layoutWidths.size(); ++i) {
      kolvo::layout.widths[i] = c.layoutWidths[i];
      const std::string name =
          i < c.layoutNames.size() ? c.layoutNames[i] : "c" + std::to_string(i + 1);
      std::memcpy(kolvo::layout.names[i], name.c_str(), name.size() + 1);
      kolvo::layout.nameLengths[i] = static_cast<int32_t>(name.size());
      kolvo::layout.rightAligned[i] = i < c.layoutRight.size() && c.layoutRight[i];
      kolvo::layout.fills[i] =
          i < c.layoutFills.size() ? static_cast<unsigned char>(c.layoutFills[i]) : 0;
      const std::string picture = i < c.layoutPictures.size() ? c.layoutPictures[i] : "";
      kolvo::Picture& read = kolvo::layout.pictures[i];
      kolvo::readPicture(picture.data(), static_cast<int32_t>(picture.size()), kolvo::anyRowLength,
                         &read);
      if (read.kind == kolvo::PictureKind::Number) kolvo::layout.widths[i] = read.size;
      std::memcpy(kolvo::layout.pictureTexts[i], picture.c_str(), picture.size() + 1);
      kolvo::layout.pictureLengths[i] = static_cast<int32_t>(picture.size());
      kolvo::layout.overflows[i] = i < c.layoutTruncates.size() && c.layoutTruncates[i]
                                       ? kolvo::Overflow::Truncated
                                       : kolvo::Overflow::Refused;
    }
  }
}

// Random record-format settings: the record end, and now and then a header record, with or
// without a byte-order mark before it.
void randomRecordFormat(std::mt19937& random, Case* c) {
  const kolvo::RecordEnd ends[] = {kolvo::RecordEnd::CrLf, kolvo::RecordEnd::Lf,
                                   kolvo::RecordEnd::None};
  c->settings.recordEnd = ends[random() % 3];
  c->settings.header = random() % 4 == 0;
  if (random() % 5 == 0) c->input = (random() % 2 == 0 ? "\xEF\xBB\xBF" : "\xEF\xBB") + c->input;
}

// Random alignments and fills for a layout's columns: right-aligned zeros (with signs in the
// data to meet them), other fills, and the plain left-aligned spaces.
void randomColumnFormats(std::mt19937& random, Case* c) {
  const std::string fills = std::string("0") + '\0' + "*#_ 0";
  for (std::size_t i = 0; i < c->layoutWidths.size(); ++i) {
    c->layoutRight.push_back(random() % 2 == 0);
    c->layoutFills += fills[random() % fills.size()];
  }
}

// Now and then constant bytes around the columns, as a copybook's FILLER items give them: short
// ones, ones of a whole store block and longer, and none.
void randomConstants(std::mt19937& random, Case* c) {
  if (random() % 3 != 0) return;
  auto constant = [&]() {
    const std::size_t sizes[] = {0, 0, 1, 3, 16, 17, 64, 65, 200};
    std::string bytes(sizes[random() % 9], ' ');
    for (char& b : bytes) b = "<>|#0 "[random() % 6];
    return bytes;
  };
  c->layoutPrefix = constant();
  for (std::size_t i = 0; i < c->layoutWidths.size(); ++i) c->layoutAfters.push_back(constant());
}

// Both passes of one parser over the case, the file delivering reads of chunk bytes.
Result runParser(const Case& c, parser_passes::Parser parse, uint32_t chunk) {
  return parser_passes::runPasses(
      parse, [&](bool measuring) { prepareCase(c, chunk, measuring); }, 100000);
}

// The run's counters after the measuring pass.
template <typename Result>
void expectSameCounters(const Result& fast, const Result& plain) {
  EXPECT_EQ(fast.lineCount, plain.lineCount);
  EXPECT_EQ(fast.recordCount, plain.recordCount);
  EXPECT_EQ(fast.referenceFieldCount, plain.referenceFieldCount);
  EXPECT_EQ(fast.referenceLine, plain.referenceLine);
}

std::string visible(const std::string& bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes.substr(0, 400)) {
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      text += static_cast<char>(b);
    } else {
      text += "\\x";
      text += hex[b >> 4];
      text += hex[b & 15];
    }
  }
  if (bytes.size() > 400) text += "...(" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

// How the run driver's passes are helped: the processors the fake reports, the smallest part a
// measuring helper takes (0: the program's default, which small inputs never reach) and the
// writing helpers' stripe length (0: the program's choice, which small inputs never divide).
struct Helping {
  int processors = 1;
  uint64_t partMinimum = 0;
  uint64_t stripeLength = 0;
  int32_t wordBytes = 64;  // the widest build of the sweep's loop to run (64, 32, 16 bytes)
};

// The builds of the sweep's loop that this processor runs, the widest first.
std::vector<int32_t> sweepBuildsHere() {
  std::vector<int32_t> builds;
  for (int32_t bytes : {64, 32, 16})
    if (kolvo::processorHasSweepWords(bytes)) builds.push_back(bytes);
  return builds;
}

// A random helping for an input of size bytes: from one helper to the most there can be, with
// parts and stripes from a byte long to half the input, so that they begin anywhere.
Helping randomHelping(std::mt19937& random, std::size_t size) {
  Helping helping;
  helping.processors = 2 + static_cast<int>(random() % kolvo::backgroundSlots);
  helping.partMinimum = 1 + random() % (size / 2 + 1);
  helping.stripeLength = 1 + random() % (size / 2 + 1);
  return helping;
}

// The run driver's passes (with the whole-record sweep, the measuring pass's helpers as helping
// says, and, with blocks, block writing) against the reference parser in the driver's loops,
// writing piece by piece. The helpers' handles are closed and their jobs waited for at the end.
void expectSameDriverPasses(const Case& c, bool blocks, Helping helping = {}) {
  auto prepare = [&](uint32_t chunk) {
    return [&c, chunk](bool measuring) { prepareCase(c, chunk, measuring); };
  };
  const parser_passes::DriverPasses fast = parser_passes::runDriverPasses(
      nullptr,
      [&](bool measuring) {
        prepareCase(c, c.chunk, measuring);
        fake::setProcessors(helping.processors);
        if (helping.partMinimum != 0) kolvo::helperPartMinimum = helping.partMinimum;
        kolvo::writingStripeLength = helping.stripeLength;
        kolvo::sweepWordBytes = helping.wordBytes;
      },
      blocks, 1000000);
  EXPECT_EQ(fake::againHandlesOpened(), 0);
  EXPECT_EQ(fake::badHandleCalls(), 0);
  const parser_passes::DriverPasses plain =
      parser_passes::runDriverPasses(reference::referenceReadRecord, prepare(0), false, 1000000);
  EXPECT_TRUE(fast.completed);
  EXPECT_TRUE(plain.completed);
  EXPECT_EQ(fast.measured, plain.measured);
  EXPECT_EQ(fast.status, plain.status);
  EXPECT_EQ(fast.console, plain.console);
  std::size_t differsAt = 0;
  while (differsAt < fast.output.size() && differsAt < plain.output.size() &&
         fast.output[differsAt] == plain.output[differsAt])
    ++differsAt;
  EXPECT_TRUE(fast.output == plain.output)
      << "outputs differ, " << fast.output.size() << " and " << plain.output.size()
      << " bytes, from byte " << differsAt << ": "
      << visible(fast.output.substr(differsAt > 40 ? differsAt - 40 : 0, 80)) << " and "
      << visible(plain.output.substr(differsAt > 40 ? differsAt - 40 : 0, 80));
  expectSameCounters(fast, plain);
  EXPECT_EQ(fast.writtenRecords, plain.writtenRecords);
  EXPECT_EQ(fast.greatestFieldCount, plain.greatestFieldCount);
  EXPECT_TRUE(fast.widths == plain.widths);
}

std::string describe(const Case& c) {
  const kolvo::Settings& s = c.settings;
  std::string text =
      "delimiter " + std::to_string(s.delimiter) + " quote " + std::to_string(s.quoteChar) +
      " escape " + std::to_string(s.escapeChar) + " eol " + std::to_string(s.eolChar) +
      " comment '" + std::string(reinterpret_cast<const char*>(s.commentPrefix), s.commentLength) +
      "' ctrlZAsData " + std::to_string(s.ctrlZAsData) + " chunk " + std::to_string(c.chunk) +
      " record end " + std::to_string(static_cast<int>(s.recordEnd)) + " header " +
      std::to_string(s.header) + " csv " + std::to_string(s.csv) + " field breaks " +
      std::to_string(static_cast<int>(s.fieldBreaks)) + " strict " + std::to_string(s.strict) +
      " input " + visible(c.input);
  for (std::size_t i = 0; i < c.layoutRight.size(); ++i)
    text += std::string(" column ") + (c.layoutRight[i] ? "right " : "left ") +
            std::to_string(static_cast<int>(c.layoutFills[i]));
  if (!c.layoutAfters.empty()) {
    text += " prefix '" + c.layoutPrefix + "' after";
    for (const std::string& after : c.layoutAfters) text += " '" + after + "'";
  }
  return text;
}

// Now and then quoted fields as RFC 4180 has them (--csv, where there is a quote byte), with each
// choice for their line breaks, and now and then no warning let through (--strict).
void randomCsv(std::mt19937& random, kolvo::Settings* s) {
  s->csv = s->quoteChar != 0 && random() % 3 == 0;
  s->fieldBreaks = static_cast<kolvo::FieldBreaks>(random() % 3);
  s->strict = random() % 6 == 0;
}

// Random settings from a small pool of bytes, so that settings often share bytes with each other
// and with the input.
Case randomCase(std::mt19937& random, bool large) {
  const unsigned char pool[] = {',', ';', '"', '\'', '!', '#', 'R', 'E', 'a', 0x1A, '\t', '\r'};
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto poolByte = [&]() { return pool[pick(sizeof pool)]; };
  Case c;
  kolvo::Settings& s = c.settings;
  s.delimiter = pick(4) == 0 ? poolByte() : ',';
  s.quoteChar = pick(5) == 0 ? 0 : (pick(3) == 0 ? poolByte() : '"');
  s.escapeChar = pick(3) == 0 ? poolByte() : 0;
  s.eolChar = pick(3) == 0 ? poolByte() : 0;
  const char* prefixes[] = {"", "", "#", "RE", "REM", "##"};
  const std::string prefix = prefixes[pick(6)];
  s.commentLength = static_cast<int>(prefix.size());
  for (size_t i = 0; i < prefix.size(); ++i) s.commentPrefix[i] = prefix[i];
  s.ctrlZAsData = pick(3) == 0;
  randomCsv(random, &s);

  // The input: tokens of the meaningful bytes, ordinary bytes, and now and then long runs.
  const std::string tokens[] = {",",
                                ",",
                                ";",
                                "\"",
                                "\"\"",
                                "'",
                                "!",
                                "#",
                                "R",
                                "E",
                                "M",
                                "\r\n",
                                "\n",
                                "\r",
                                "\x1A",
                                std::string("\0", 1),
                                "a",
                                "b",
                                "xyz",
                                " ",
                                "\t",
                                "\xE0",
                                std::string(1, s.delimiter),
                                std::string(1, s.quoteChar ? s.quoteChar : 'q'),
                                prefix.empty() ? "#" : prefix};
  const int count = large ? 30 : 1 + pick(60);
  for (int i = 0; i < count; ++i) {
    const int kind = pick(large ? 6 : 40);
    if (kind == 0 && large) {
      c.input += std::string(65530 + pick(12), 'x');  // fields near the over-long limit
    } else if (kind == 1 && large) {
      for (int f = 1020 + pick(8); f > 0; --f) c.input += std::string(1, s.delimiter) + "f";
    } else {
      c.input += tokens[pick(sizeof tokens / sizeof tokens[0])];
    }
  }
  if (pick(4) == 0) c.input += "\x1A";
  if (pick(6) == 0) c.input += "\x1A\x1A";
  for (int i = 0; i < 6; ++i) c.keys.push_back("yYnaA\r"[pick(6)]);
  const uint32_t chunks[] = {0, 1, 2, 3, 7, 64, 1000};
  c.chunk = chunks[pick(7)];
  return c;
}

void expectSame(const Result& fast, const Result& plain, const Case& c) {
  SCOPED_TRACE(describe(c));
  EXPECT_TRUE(fast.completed);
  EXPECT_TRUE(plain.completed);
  EXPECT_EQ(visible(fast.fields), visible(plain.fields));
  EXPECT_EQ(fast.fields.size(), plain.fields.size());
  EXPECT_EQ(fast.console, plain.console);
  EXPECT_EQ(fast.outcomes, plain.outcomes);
  expectSameCounters(fast, plain);
  EXPECT_EQ(fast.acceptAll, plain.acceptAll);
  EXPECT_EQ(fast.stopRequested, plain.stopRequested);
  EXPECT_TRUE(fast.widths == plain.widths);
}

TEST(ParserDifferential, SmallRandomInputs) {
  const std::vector<int32_t> builds = sweepBuildsHere();
  std::mt19937 random(20261222);
  for (int i = 0; i < 4000 && !::testing::Test::HasFailure(); ++i) {
    Case c = randomCase(random, false);
    randomRecordFormat(random, &c);
    // The reference reads in whole blocks; the program's parser with the case's read size.
    expectSame(runParser(c, kolvo::readRecord, c.chunk),
               runParser(c, reference::referenceReadRecord, 0), c);
    SCOPED_TRACE(describe(c));
    std::mt19937 helpRandom(static_cast<unsigned>(i));
    Helping helping = i % 3 == 0 ? randomHelping(helpRandom, c.input.size()) : Helping{};
    // Every build of the sweep's loop, with and without helpers and block writing.
    helping.wordBytes = builds[static_cast<std::size_t>(i / 6) % builds.size()];
    expectSameDriverPasses(c, i % 2 == 0, helping);
  }
}

// Many records of the usual shapes (plain, empty and quoted fields, embedded delimiters, doubled
// quotes, CR LF and LF) with now and then a record that the sweep over whole records must leave
// to the record parser: an escape, a 0x1A, a comment line, a stray or unclosed quote, another
// field count, a quote that closes before other bytes. The run driver's passes must give what
// the reference gives, however the file delivers its bytes.
// With shortFields every field holds at most 7 bytes, so that the columns are narrow (16 bytes or
// fewer), where the sweep writes a padded field as one 16-byte store.
std::string randomRecords(std::mt19937& random, const kolvo::Settings& s, int records,
                          bool shortFields = false) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string d(1, static_cast<char>(s.delimiter));
  const std::string q(1, static_cast<char>(s.quoteChar != 0 ? s.quoteChar : 'q'));
  const int fields = 1 + pick(9);
  std::string text;
  for (int r = 0; r < records; ++r) {
    int count = fields;
    if (pick(40) == 0) count = 1 + pick(12);
    for (int f = 0; f < count; ++f) {
      if (f > 0) text += d;
      std::string word(static_cast<size_t>(pick(4) == 0 && !shortFields ? pick(90) : pick(8)),
                       'a' + pick(26));
      switch (pick(24)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
          text += q + word + q;
          break;
        case 5:
          text += q + word + d + word + q;
          break;
        case 6:
          text += q + word + q + q + word + q;
          break;
        case 7:
          text += q + q;
          break;
        case 8:
          text += "";
          break;
        case 9:
          if (pick(8) == 0)
            text += q + word;  // left open to the line end
          else if (pick(4) == 0)
            text += word + q + word;  // a quote inside an unquoted field
          else if (pick(3) == 0)
            text += q + word + q + word;  // closed, then more bytes
          else if (pick(2) == 0)
            text += q + word + q + q;  // doubled at the field's end
          else
            text += q + q + q;
          break;
        case 10:
          if (pick(6) == 0) text += pick(2) == 0 ? "\x1A" : "!";
          text += word;
          break;
        case 11:
          text += (pick(2) == 0 ? "-" : "+") + std::to_string(pick(1000));  // a sign to keep first
          break;
        case 12:
          // A quoted field over lines (under --csv one field, otherwise a quote left open and
          // the rest of it on the next line), with each line end.
          text += q + word +
                  (pick(3) == 0   ? "\r\n"
                   : pick(2) == 0 ? "\n"
                                  : "\r") +
                  word + (pick(3) == 0 ? q + q : "") + q;
          break;
        default:
          text += word;
          break;
      }
    }
    text += pick(3) == 0 ? "\n" : "\r\n";
    if (pick(50) == 0) text += pick(2) == 0 ? "\r\n" : "#comment\n";
  }
  return text;
}

TEST(ParserDifferential, RunDriverPassesOverManyRecords) {
  const std::vector<int32_t> builds = sweepBuildsHere();
  std::mt19937 random(314159);
  for (int i = 0; i < 1500 && !::testing::Test::HasFailure(); ++i) {
    Case c;
    kolvo::Settings& s = c.settings;
    const unsigned char delimiters[] = {',', ',', ';', '\t', '|'};
    s.delimiter = delimiters[random() % 5];
    s.quoteChar = random() % 6 == 0 ? 0 : (random() % 4 == 0 ? '\'' : '"');
    s.escapeChar = random() % 3 == 0 ? '!' : 0;
    s.eolChar = random() % 8 == 0 ? '~' : 0;
    if (random() % 3 == 0) {
      s.commentPrefix[0] = '#';
      s.commentLength = 1;
    }
    s.ctrlZAsData = random() % 4 == 0;
    randomCsv(random, &s);
    const int records =
        static_cast<int>(random() % 4 == 0 ? 1000 + random() % 3000 : random() % 40);
    c.input = randomRecords(random, s, records);
    randomRecordFormat(random, &c);
    for (int k = 0; k < 6; ++k) c.keys.push_back("yyyaAn"[random() % 6]);
    const uint32_t chunks[] = {0, 0, 0, 1, 7, 64, 1000, 65535};
    c.chunk = chunks[random() % 8];
    SCOPED_TRACE(describe(c));
    // Helpers read ahead a whole block; reads of a few bytes each make that slow in the fake,
    // and the small inputs of the other tests take those.
    std::mt19937 helpRandom(static_cast<unsigned>(i));
    const bool helped = i % 2 == 0 && (c.chunk == 0 || c.chunk >= 64);
    Helping helping = helped ? randomHelping(helpRandom, c.input.size()) : Helping{};
    // Every build of the sweep's loop, with and without helpers and block writing.
    helping.wordBytes = builds[static_cast<std::size_t>(i / 4) % builds.size()];
    expectSameDriverPasses(c, random() % 4 != 0, helping);
  }
}

TEST(ParserDifferential, FieldsNearTheLengthLimitAndRecordsNearTheFieldLimit) {
  std::mt19937 random(7);
  for (int i = 0; i < 60 && !::testing::Test::HasFailure(); ++i) {
    Case c = randomCase(random, true);
    if (c.chunk != 0 && c.chunk < 64) c.chunk = 4093;  // keep the runs short
    expectSame(runParser(c, kolvo::readRecord, c.chunk),
               runParser(c, reference::referenceReadRecord, 0), c);
    SCOPED_TRACE(describe(c));
    std::mt19937 helpRandom(static_cast<unsigned>(i));
    expectSameDriverPasses(c, true, randomHelping(helpRandom, c.input.size()));
  }
}

// Block boundaries fall at every place of a short record: the run copying must stop and resume
// exactly at the end of each block.
TEST(ParserDifferential, EveryBlockBoundary) {
  const std::string lines[] = {
      "abc,\"d,e\"\"f\",g!,h\r\n#c\r\nRE,x\x1A\x1A\x1A,\"q\r\n",
      "'ab'cd,ef\r\n\x1A\r\na,b\x1A",
  };
  for (const std::string& line : lines) {
    for (uint32_t chunk = 1; chunk <= line.size() + 1; ++chunk) {
      Case c;
      c.settings.delimiter = ',';
      c.settings.escapeChar = '!';
      c.settings.commentPrefix[0] = '#';
      c.settings.commentLength = 1;
      c.input = line;
      c.keys = {'y', 'y', 'y', 'y'};
      c.chunk = chunk;
      expectSame(runParser(c, kolvo::readRecord, chunk),
                 runParser(c, reference::referenceReadRecord, 0), c);
    }
  }
}

// Each build of the sweep's loop that the processor runs, with every byte that means something at
// every place of a 64-byte word: quoted fields with delimiters and doubled quotes inside them (one
// quote of data under --csv, which the sweep leaves to the record parser), an escape, a comment
// line, a quote inside an unquoted field, a quoted line end, an empty quoted field, with each
// separator length that the writing pass stores in another way (none, up to 16 bytes, more, the
// most). The sweep counts its words from the record it starts at, and starts again after each
// record it leaves to the record parser, so a record whose middle field grows (the lead) stands
// before each piece: it moves the piece over the sweep's words, and it widens only the middle
// column, so that a byte taken into another field, or a field end missed, shows in the widths.
TEST(ParserDifferential, EveryBuildAtEveryWordPlace) {
  const std::string pieces[] = {"1,\"a,b\",c\r\n",    "2,\"d\"\"e\",f\r\n", "3,g!!h,i\r\n",
                                "#note, here\r\n",    "4,\"\",j\n",         "5,k\"l,m\r\n",
                                "6,\"n\r\no\",p\r\n", "7,\"q\"\"\",r\r\n",  "8,s,t\r"};
  for (const int32_t build : sweepBuildsHere()) {
    for (const bool csv : {false, true}) {
      for (const int32_t separatorLength : {0, 1, 2, 16, 17, kolvo::maxSeparatorLength}) {
        for (std::size_t lead = 0; lead < 64 + 3; ++lead) {
          Case c;
          c.settings.delimiter = ',';
          c.settings.escapeChar = '!';
          c.settings.commentPrefix[0] = '#';
          c.settings.commentLength = 1;
          c.settings.csv = csv;
          c.settings.fieldBreaks = kolvo::FieldBreaks::Space;
          c.separatorLength = separatorLength;
          c.input = "0,y,z\r\n";
          for (const std::string& piece : pieces)
            c.input += "9," + std::string(lead, 'x') + ",w\r\n" + piece + "0,y,z\n";
          c.keys = {'y', 'y', 'y', 'y'};
          c.chunk = 0;
          SCOPED_TRACE("build " + std::to_string(build) + " separator " +
                       std::to_string(separatorLength) + " " + describe(c));
          // Now and then a helper of each pass, whose part and stripe begin halfway.
          Helping helping;
          if (lead % 3 == 0) helping = Helping{3, c.input.size() / 2, c.input.size() / 2};
          helping.wordBytes = build;
          const kolvo::FastPathCounts before = kolvo::fastPathCounts;
          expectSameDriverPasses(c, lead % 2 == 0, helping);
          // The build itself took records, not only the record parser.
          EXPECT_GT(kolvo::fastPathCounts.sweptRecords, before.sweptRecords);
          const int index = build == 64 ? 2 : build == 32 ? 1 : 0;
          EXPECT_GT(kolvo::fastPathCounts.sweepsOfWords[index], before.sweepsOfWords[index]);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

// One helper whose part, and a writing helper whose stripe, begins at every byte of a stretch that
// the sweep must leave to the record parser (a quoted line end, a comment line, empty lines, a
// 0x1A, another field count, doubled quotes), with each answer to the field-count question: the
// passes give what the reference gives, whether the pass meets the helper's start or passes it by.
// Under --csv the quoted line ends are line breaks inside their fields, so that a helper's start
// falls inside a quoted field over lines, whose lines look like records of their own.
TEST(ParserDifferential, HelperPartBeginsAtEveryPlace) {
  const std::string head = "id,name,amount\r\n1,ab,3\r\n2,\"c,d\",4\r\n";
  const std::string stretches[] = {
      "3,\"two\r\nlines\",5\r\n4,x,6\r\n",
      "#note\r\n5,y,7\r\n\r\n\r\n\n6,z,8\r\n",
      "7,\x1A,9\r\n8,\"a\"\"b\",10\r\n",
      "9,10\r\n11,12,13,14\r\n15,w,16\r\n",
      "5,\"x\r\n6,y,7\n8,\"\"z\"\",9\r#not,a,comment\",10\r\n11,\"\"\"\",12\r\n",
  };
  const std::vector<int> answers[] = {{'y', 'y', 'y'}, {'a'}, {'n'}};
  struct Reading {
    bool csv;
    kolvo::FieldBreaks breaks;
  };
  const Reading readings[] = {{false, kolvo::FieldBreaks::Refuse},
                              {true, kolvo::FieldBreaks::Space},
                              {true, kolvo::FieldBreaks::Keep},
                              {true, kolvo::FieldBreaks::Refuse}};
  for (const Reading& reading : readings) {
    for (const std::string& stretch : stretches) {
      for (const std::vector<int>& keys : answers) {
        // The part begins at half the input: a tail of growing length moves it over the stretch.
        for (std::size_t tail = 0; tail <= 2 * stretch.size() + 2; ++tail) {
          Case c;
          c.settings.delimiter = ',';
          c.settings.commentPrefix[0] = '#';
          c.settings.commentLength = 1;
          c.settings.csv = reading.csv;
          c.settings.fieldBreaks = reading.breaks;
          const std::string padding(tail, 'p');
          c.input = head + stretch + "20," + padding + ",21\r\n22,q,23\r\n";
          c.keys = keys;
          c.chunk = tail % 3 == 0 ? 3 : 0;
          SCOPED_TRACE(describe(c));
          // One measuring helper (a helper for every half of the input at most) and one writing
          // helper, whose stripe begins where the measuring helper's part does; on two processors
          // the block writer's first stripe, the eighth, begins there too.
          expectSameDriverPasses(c, true, Helping{3, c.input.size() / 2, c.input.size() / 2});
          expectSameDriverPasses(c, true, Helping{2, c.input.size() / 2, c.input.size() / 14});
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

// Held to a layout, the driver's passes (the sweep, the helpers, block writing) stop at the very
// record where the reference parser's passes stop, with the same message, or write the same
// output padded to the layout. The layout takes the widths of the first records, so that a later
// record may not fit, or of all of them; at times with a column less or more than the first
// record's fields, or wider than needed.
TEST(ParserDifferential, HeldLayoutStopsWhereTheReferenceStops) {
  std::mt19937 random(2718);
  for (int i = 0; i < 600 && !::testing::Test::HasFailure(); ++i) {
    Case c;
    kolvo::Settings& s = c.settings;
    s.delimiter = ",;\t"[random() % 3];
    s.quoteChar = random() % 5 == 0 ? 0 : '"';
    s.escapeChar = random() % 5 == 0 ? '!' : 0;
    const int records =
        static_cast<int>(random() % 3 == 0 ? 1000 + random() % 2000 : 1 + random() % 40);
    c.input = randomRecords(random, s, records, i % 2 == 1);
    for (int k = 0; k < 6; ++k) c.keys.push_back("yyyaAn"[random() % 6]);
    c.chunk = random() % 4 == 0 ? 1000 : 0;

    Case prefix = c;
    prefix.input =
        c.input.substr(0, random() % 2 == 0 ? c.input.size() : random() % c.input.size());
    prefix.keys = {'a'};
    const parser_passes::DriverPasses measured = parser_passes::runDriverPasses(
        reference::referenceReadRecord, [&](bool) { prepareCase(prefix, 0, true); }, false,
        1000000);
    int32_t columns = measured.referenceFieldCount;
    while (columns < kolvo::maxFieldCount && measured.widths[columns] > 0) ++columns;
    if (random() % 4 == 0) columns += random() % 2 == 0 ? -1 : 1;
    if (columns < 1) columns = 1;
    for (int32_t k = 0; k < columns; ++k)
      c.layoutWidths.push_back(measured.widths[k] + (random() % 4 == 0 ? random() % 3 : 0));
    randomColumnFormats(random, &c);
    randomConstants(random, &c);
    randomRecordFormat(random, &c);
    // A header record that names the layout's columns, or one name that differs.
    if (c.settings.header && random() % 3 != 0) {
      std::string names;
      for (int32_t k = 0; k < columns; ++k)
        names += (k > 0 ? std::string(1, static_cast<char>(s.delimiter)) : "") + "c" +
                 std::to_string(k + 1);
      if (random() % 4 == 0) names += "x";
      c.input = (random() % 3 == 0 ? "\xEF\xBB\xBF" : "") + names + "\r\n" + c.input;
    }

    SCOPED_TRACE(describe(c) + " layout of " + std::to_string(columns) + " columns");
    std::mt19937 helpRandom(static_cast<unsigned>(i));
    const bool helped = i % 2 == 0;
    expectSameDriverPasses(c, random() % 2 == 0,
                           helped ? randomHelping(helpRandom, c.input.size()) : Helping{});
  }
}

// Converting runs: UTF-8 or a single-byte page into another encoding, in bytes or characters,
// with and without a replacement, over records with accented letters, characters that EBCDIC or
// cp1252 lack, combining marks and bytes that are not UTF-8 (or that cp1252 leaves unmapped),
// now and then held to a layout of random alignments and fills: the sweep's conversion (both
// loops, with helpers) writes and measures what the sink's does, and the writing pass what the
// reference's own conversion writes; a field that cannot be converted stops the measuring pass
// at the same record with the same message.
TEST(ParserDifferential, ConvertingRunsAsTheReference) {
  std::mt19937 random(38038);
  struct Conversion {
    kolvo::Encoding from;
    kolvo::Encoding to;
    bool characters;
    int32_t replacement;  // a character of both encodings, or -1
  };
  const Conversion conversions[] = {
      {kolvo::Encoding::Utf8, kolvo::Encoding::Cp037, false, -1},
      {kolvo::Encoding::Utf8, kolvo::Encoding::Cp037, false, '?'},
      {kolvo::Encoding::Utf8, kolvo::Encoding::Cp273, true, '_'},
      {kolvo::Encoding::Utf8, kolvo::Encoding::Utf8, true, -1},
      {kolvo::Encoding::Utf8, kolvo::Encoding::Utf8, true, '?'},
      {kolvo::Encoding::Cp1252, kolvo::Encoding::Cp1047, false, '?'},
      {kolvo::Encoding::Cp1252, kolvo::Encoding::Utf8, true, -1},
      {kolvo::Encoding::Iso8859_1, kolvo::Encoding::Cp850, false, '#'},
  };
  const std::string letters[] = {"\xC3\xA9", "\xC5\x81", "\xE2\x82\xAC",     "e\xCC\x81",
                                 "\xE9",     "\x81",     "\xC3\xA4\xC3\xBC", "\xF0\x9F\x98\x80"};
  for (int i = 0; i < 500 && !::testing::Test::HasFailure(); ++i) {
    Case c;
    kolvo::Settings& s = c.settings;
    const Conversion& conversion = conversions[random() % 8];
    s.inputEncoding = static_cast<uint8_t>(conversion.from);
    s.inputEncodingGiven = true;
    s.outputEncoding = static_cast<uint8_t>(conversion.to);
    s.outputEncodingGiven = true;
    s.widthsInCharacters = conversion.characters;
    s.replacementCharacter = conversion.replacement;
    s.replacementGiven = conversion.replacement >= 0;
    s.delimiter = ",;\t"[random() % 3];
    s.quoteChar = random() % 5 == 0 ? 0 : '"';
    const int records =
        static_cast<int>(random() % 3 == 0 ? 500 + random() % 2000 : 1 + random() % 40);
    const std::string plain = randomRecords(random, s, records, i % 2 == 1);
    // Now and then a letter becomes one of the others (rarely one that cannot be converted).
    const int rarity = 4 + static_cast<int>(random() % 200);
    for (char b : plain) {
      if (b >= 'a' && b <= 'z' && random() % static_cast<unsigned>(rarity) == 0) {
        const unsigned pick = random() % 64;
        c.input += letters[pick < 56 ? pick % 4 : 4 + pick % 4];
      } else {
        c.input += b;
      }
    }
    for (int k = 0; k < 6; ++k) c.keys.push_back("yyyaAn"[random() % 6]);
    c.chunk = random() % 4 == 0 ? 1000 : 0;
    if (random() % 3 == 0) {
      Case prefix = c;
      prefix.keys = {'a'};
      const parser_passes::DriverPasses measured = parser_passes::runDriverPasses(
          reference::referenceReadRecord, [&](bool) { prepareCase(prefix, 0, true); }, false,
          1000000);
      int32_t columns = measured.referenceFieldCount;
      while (columns < kolvo::maxFieldCount && measured.widths[columns] > 0) ++columns;
      if (columns < 1) columns = 1;
      for (int32_t k = 0; k < columns; ++k)
        c.layoutWidths.push_back(measured.widths[k] + (random() % 4 == 0 ? random() % 3 : 0));
      randomColumnFormats(random, &c);
    }
    randomRecordFormat(random, &c);
    SCOPED_TRACE(describe(c) + " from " + std::to_string(s.inputEncoding) + " to " +
                 std::to_string(s.outputEncoding) + (s.widthsInCharacters ? " in characters" : ""));
    std::mt19937 helpRandom(static_cast<unsigned>(i));
    Helping helping = i % 2 == 0 ? randomHelping(helpRandom, c.input.size()) : Helping{};
    // Every build of the sweep's loop.
    const std::vector<int32_t> builds = sweepBuildsHere();
    helping.wordBytes = builds[static_cast<std::size_t>(i / 2) % builds.size()];
    expectSameDriverPasses(c, random() % 4 != 0, helping);
  }
}

// Under --columns-by-name the driver's passes (the sweep and the helpers of both passes are asked
// for, and must take nothing unless the header names the layout's columns in order and nothing
// else) give what the reference gives: the layout's columns in its order
// from wherever the header names them, the input's other columns left out; a layout name the
// header lacks or names twice; records of another field count; fields over their columns.
TEST(ParserDifferential, ColumnsTakenByName) {
  std::mt19937 random(1618);
  for (int i = 0; i < 500 && !::testing::Test::HasFailure(); ++i) {
    Case c;
    kolvo::Settings& s = c.settings;
    s.delimiter = ",;\t"[random() % 3];
    s.quoteChar = random() % 5 == 0 ? 0 : '"';
    s.escapeChar = random() % 5 == 0 ? '!' : 0;
    s.header = true;
    s.columnsByName = true;
    std::memcpy(s.layoutPath, "feed.layout", 12);
    const int records =
        static_cast<int>(random() % 3 == 0 ? 1000 + random() % 2000 : 1 + random() % 40);
    c.input = randomRecords(random, s, records, i % 2 == 1);
    for (int k = 0; k < 6; ++k) c.keys.push_back("yyyaAn"[random() % 6]);
    c.chunk = random() % 4 == 0 ? 1000 : 0;

    // The widths of the input's first records, or of all of them, by input position.
    Case prefix = c;
    prefix.settings.header = false;
    prefix.settings.columnsByName = false;
    prefix.input =
        c.input.substr(0, random() % 2 == 0 ? c.input.size() : random() % c.input.size());
    prefix.keys = {'a'};
    const parser_passes::DriverPasses measured = parser_passes::runDriverPasses(
        reference::referenceReadRecord, [&](bool) { prepareCase(prefix, 0, true); }, false,
        1000000);
    const int32_t fields = measured.referenceFieldCount < 1 ? 1 : measured.referenceFieldCount;

    // The header names each input field; the layout takes some of them, in an order of its own.
    std::vector<std::string> names;
    for (int32_t k = 0; k < fields; ++k) names.push_back("n" + std::to_string(k + 1));
    std::vector<int32_t> taken(static_cast<std::size_t>(fields));
    for (int32_t k = 0; k < fields; ++k) taken[k] = k;
    // Now and then the identity: the layout takes every field in the input's order.
    if (i % 4 != 0) {
      std::shuffle(taken.begin(), taken.end(), random);
      taken.resize(1 + random() % taken.size());
    }
    for (int32_t position : taken) {
      c.layoutNames.push_back(names[position]);
      c.layoutWidths.push_back(measured.widths[position] + (random() % 4 == 0 ? random() % 3 : 0));
    }
    const int fault = static_cast<int>(random() % 8);
    if (fault == 0) {
      c.layoutNames.push_back("absent");  // a column the header lacks
      c.layoutWidths.push_back(2);
    } else if (fault == 1 && fields > 1) {
      names[random() % names.size()] = c.layoutNames[random() % c.layoutNames.size()];
    }
    randomColumnFormats(random, &c);
    std::string header;
    for (std::size_t k = 0; k < names.size(); ++k)
      header += (k > 0 ? std::string(1, static_cast<char>(s.delimiter)) : "") + names[k];
    c.input = (random() % 3 == 0 ? "\xEF\xBB\xBF" : "") + header + "\r\n" + c.input;
    const kolvo::RecordEnd ends[] = {kolvo::RecordEnd::CrLf, kolvo::RecordEnd::Lf,
                                     kolvo::RecordEnd::None};
    s.recordEnd = ends[random() % 3];

    SCOPED_TRACE(describe(c) + " layout of " + std::to_string(c.layoutNames.size()) +
                 " columns from " + std::to_string(fields) + " fields");
    std::mt19937 helpRandom(static_cast<unsigned>(i));
    const bool helped = i % 2 == 0;
    expectSameDriverPasses(c, random() % 2 == 0,
                           helped ? randomHelping(helpRandom, c.input.size()) : Helping{});
  }
}

// Number columns and columns that cut their texts, with the sweep, the helpers of both passes and
// block writing, against the reference's formatting (the program's one writer of numbers, and a
// cut of its own): values of every kind and now and then one a picture does not hold, so that
// the measuring pass lists those records in input order, with the same line numbers, and ends;
// UTF-8 texts cut within and between characters; each sign convention and the decimal comma.
TEST(ParserDifferential, PictureColumnsWriteAsTheReference) {
  std::mt19937 random(3141);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const texts[] = {"",
                               "ab",
                               "abcdef",
                               "\xC3\xA9t\xC3\xA9",
                               "a\xE2\x82\xAC\xE2\x82\xAC",
                               "\xF0\x9F\x98\x80x",
                               "ab\xE9\xA9",
                               "x\xC3"};
  for (int i = 0; i < 300 && !::testing::Test::HasFailure(); ++i) {
    Case c;
    kolvo::Settings& s = c.settings;
    s.decimalComma = pick(3) == 0;
    s.delimiter = s.decimalComma ? ';' : ',';
    s.quoteChar = '"';
    s.asciiSigns = pick(2) == 0;
    const std::string point = s.decimalComma ? "," : ".";
    // Half the cases have a value that does not fit now and then, the others none.
    const int bad = pick(2) == 0 ? 0 : 20 + pick(400);
    const int records = pick(3) == 0 ? 1000 + pick(2000) : 1 + pick(40);
    auto amount = [&]() {
      std::string v = std::string(pick(4) == 0   ? "-"
                                  : pick(6) == 0 ? "+"
                                                 : "") +
                      std::to_string(pick(100000));
      if (pick(2) == 0) v += point + std::to_string(pick(10)) + (pick(2) == 0 ? "0" : "");
      if (pick(8) == 0) v = " " + v + " ";
      if (pick(10) == 0) v = "";
      if (bad != 0 && pick(bad) == 0) {
        const char* const refused[] = {"1.234", "1e5", "abc", "123456", "1.2.3", "--1", "1,0"};
        v = refused[pick(7)];
      }
      return v;
    };
    for (int r = 0; r < records; ++r) {
      const std::string d(1, static_cast<char>(s.delimiter));
      c.input += std::string(texts[pick(8)]) + d + amount() + d + std::to_string(pick(1000)) + d +
                 (bad != 0 && pick(bad) == 0 ? "-7" : std::to_string(pick(50))) + d +
                 texts[pick(3)] + (bad != 0 && pick(bad) == 0 ? "xxxxxxx" : "") + "\r\n";
    }
    for (int k = 0; k < 8; ++k) c.keys.push_back("yyyaAn"[pick(6)]);
    c.chunk = pick(4) == 0 ? 1000 : 0;
    const char* const signs[] = {"S9(5)V99", "S9(5)V99 SIGN LEADING",
                                 "S9(5)V9(2) SIGN TRAILING SEPARATE",
                                 "s9(5)v99 sign is leading separate character"};
    c.layoutWidths = {4, 0, 0, 0, 6};
    c.layoutPictures = {"", signs[pick(4)], "999", "9(2)", pick(2) == 0 ? "X(6)" : ""};
    c.layoutTruncates = {true, false, false, false, pick(2) == 0};
    c.layoutRight = {pick(2) == 0, true, true, true, pick(2) == 0};
    c.layoutFills = std::string(1, "_ *"[pick(3)]) + "000" + std::string(1, "_ "[pick(2)]);
    SCOPED_TRACE(describe(c) + " pictures " + c.layoutPictures[1] + " ascii " +
                 std::to_string(s.asciiSigns) + " comma " + std::to_string(s.decimalComma));
    std::mt19937 helpRandom(static_cast<unsigned>(i));
    Helping helping = i % 2 == 0 ? randomHelping(helpRandom, c.input.size()) : Helping{};
    const std::vector<int32_t> builds = sweepBuildsHere();
    helping.wordBytes = builds[static_cast<std::size_t>(pick(static_cast<int>(builds.size())))];
    expectSameDriverPasses(c, pick(2) == 0, helping);
  }
}

// The measuring pass with helpers ends as it does without them when a read fails anywhere in the
// input, when no second handle can be had, and when it stops at a question: the same messages,
// counters and widths, and every helper's handle closed.
TEST(ParserDifferential, HelpedMeasuringPassUnderFailures) {
  std::mt19937 random(42);
  kolvo::Settings settings;
  settings.delimiter = ',';
  const std::string input = randomRecords(random, settings, 3000);
  struct Row {
    const char* name;
    uint64_t failingOffset;  // UINT64_MAX: no failing read
    bool failReopen;
    std::vector<int> keys;
    bool wholeRequest = false;  // every read asked to cover the failing byte fails
  };
  const Row rows[] = {
      {"read fails early", 40, false, {'y'}},
      {"read fails in the middle", input.size() / 2, false, {'y'}},
      {"read fails at the last byte", input.size() - 1, false, {'y'}},
      {"no second handle", UINT64_MAX, true, {'y'}},
      {"stopped at a question", UINT64_MAX, false, {'n'}},
      // Answered with All, the pass reads on to the failure.
      {"all answered, read fails in the middle", input.size() / 2, false, {'a'}},
      {"a read asked to cover a bad byte fails, early", 40, false, {'a'}, true},
      {"a read asked to cover a bad byte fails, in the middle",
       input.size() / 2,
       false,
       {'a'},
       true},
      {"a read asked to cover a bad byte fails, in the second block",
       65536 + 777,
       false,
       {'a'},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int processors : {2, 5, 8}) {
      auto run = [&](int helpers) {
        return parser_passes::runDriverPasses(
            nullptr,
            [&](bool measuring) {
              fake::reset();
              kolvo::settings = settings;
              fake::addFile("in", input);
              fake::setReadChunk(1000);
              if (row.failingOffset != UINT64_MAX) {
                if (row.wholeRequest)
                  fake::failRequestsAt(row.failingOffset, false);
                else
                  fake::failReadsAt(row.failingOffset, false);
              }
              fake::failReopen(row.failReopen);
              if (measuring) fake::scriptKeys(row.keys);
              fake::setProcessors(helpers);
              kolvo::helperPartMinimum = 1;
            },
            true, 1000000);
      };
      const parser_passes::DriverPasses helped = run(processors);
      EXPECT_EQ(fake::againHandlesOpened(), 0);
      EXPECT_EQ(fake::badHandleCalls(), 0);
      const parser_passes::DriverPasses alone = run(1);
      EXPECT_TRUE(helped.completed);
      EXPECT_EQ(helped.measured, alone.measured);
      EXPECT_EQ(helped.status, alone.status);
      EXPECT_EQ(helped.console, alone.console);
      EXPECT_TRUE(helped.output == alone.output);
      expectSameCounters(helped, alone);
      EXPECT_TRUE(helped.widths == alone.widths);
    }
  }
}

}  // namespace
