// Another program changes the input between the two passes. The writing pass then meets fields
// longer than their measured widths and positions beyond the width table: longer fields are
// written whole with no fill, positions of 1024 or more are written whole with no fill and no
// width is ever read from outside the table (the asan preset turns such a read into a failure).
// The records are written as the writing pass finds them, by blocks or piece by piece alike, and
// with the writing helpers, which read the changed input too. Held to a layout, a field that no
// longer fits stops the writing pass instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "input/writing_helpers.h"
#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "output/field_sink.h"
#include "output/layout.h"
#include "run/run.h"

namespace {

std::string fields(int count, const std::string& field) {
  std::string line;
  for (int i = 0; i < count; ++i) line += (i == 0 ? "" : ",") + field;
  return line;
}

struct Case {
  const char* name;
  std::string measured;  // the input during the measuring pass
  std::string written;   // the input during the writing pass
};

const Case cases[] = {
    {"fields longer than their widths", "a,bb\r\nc,d\r\n", "aaaa,b\r\nc,dddddd\r\n"},
    {"more positions than any measured record", "a,b\r\n", "a,b,ccc,dd\r\n"},
    {"positions past the width table", "a,b\r\n",
     fields(1030, "p") + "\r\n" + fields(1100, "long") + "\r\nx,y\r\n"},
    {"far past the width table", "a\r\n", fields(3000, "zz") + "\r\n"},
    {"a field over the length limit", "a,b\r\n", std::string(70000, 'x') + ",y\r\nq,r\r\n"},
    {"a wide measured field meets a short one", std::string(2500, 'w') + ",b\r\n",
     "v,b\r\n\r\n,\r\n"},
    {"the input shrinks to nothing", "a,b\r\nc,d\r\n", ""},
};

// What the writing pass must write for the changed input: the widths come from the measuring
// pass; a field is padded only up to the width of a position in the table.
std::string expectedOutput(const std::string& input, const std::string& separator) {
  std::string output;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find("\r\n", start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    // The cases hold one over-long field at most, which is cut and ends its line.
    const bool cut = line.size() > static_cast<std::size_t>(kolvo::maxFieldLength + 1) &&
                     line.find(',') > static_cast<std::size_t>(kolvo::maxFieldLength + 1);
    std::vector<std::string> parts;
    if (cut) {
      parts.push_back(line.substr(0, kolvo::maxFieldLength + 1));
    } else {
      std::size_t from = 0;
      for (std::size_t at = line.find(','); at != std::string::npos; at = line.find(',', from)) {
        parts.push_back(line.substr(from, at - from));
        from = at + 1;
      }
      parts.push_back(line.substr(from));
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) output += separator;
      output += parts[i];
      if (i < static_cast<std::size_t>(kolvo::maxFieldCount)) {
        const int32_t width = kolvo::widthTable.widths[i];
        if (width > static_cast<int32_t>(parts[i].size()))
          output.append(static_cast<std::size_t>(width) - parts[i].size(), ' ');
      }
    }
    output += "\r\n";
  }
  return output;
}

TEST(ChangedInput, WritingPassTakesTheRecordsAsItFindsThem) {
  for (const Case& c : cases) {
    // Piece by piece, in blocks, and in blocks with writing helpers on stripes of a few bytes.
    for (int mode = 0; mode < 3; ++mode) {
      const bool blocks = mode > 0;
      SCOPED_TRACE(std::string(c.name) + (blocks ? ", block writes" : ", piece by piece") +
                   (mode == 2 ? ", helped" : ""));
      fake::reset();
      kolvo::writeInBlocks = blocks;
      if (mode == 2) {
        fake::setProcessors(4);
        kolvo::writingStripeLength = 5;
      }
      kolvo::settings.delimiter = ',';
      kolvo::settings.separator[0] = '|';
      kolvo::settings.separatorLength = 1;
      fake::addFile("in.csv", c.measured);
      kolvo::resetWidthTable();

      kolvo::FileHandle input = kolvo::noFile;
      ASSERT_TRUE(kolvo::openInputFile("in.csv", &input));
      ASSERT_TRUE(kolvo::measuringPass(input));
      // Another program rewrites the file; the open handle reads the new bytes.
      fake::addFile("in.csv", c.written);
      kolvo::FileHandle output = kolvo::noFile;
      ASSERT_TRUE(kolvo::createOutputFile("out.dat", &output));
      const int status = kolvo::writingPass(input, output);
      kolvo::closeFile(output);
      kolvo::closeFile(input);
      kolvo::writeInBlocks = false;

      EXPECT_EQ(status, 0);
      const std::string want = expectedOutput(c.written, "|");
      const std::string got = fake::contents("out.dat");
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want)
          << "first difference at byte "
          << std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
      EXPECT_EQ(fake::openHandles(), 0);
    }
  }
}

// Held to a layout, no record is ever longer than the layout: a field over its column, or any
// field beyond the layout's columns, stops the writing pass at its line with status 13, and the
// output holds what came before that field. The layout has two columns, "a" 2 wide and "b" 3
// wide, right-aligned with zeros; the measured input fits it.
struct HeldCase {
  const char* name;
  std::string written;  // the input during the writing pass
  int changedLine;      // the line the pass stops at; 0: none, it writes every record
  int diskLeft = -1;    // bytes the disk holds beyond the input; -1: no limit
};

const std::string fitting = fields(2, "aa") + "\r\n";

const HeldCase heldCases[] = {
    {"a first field over its column", "a,1\r\nbb,22\r\nccc,3\r\ndd,4\r\n", 3},
    {"a last field over its column", "a,1\r\nbb,4444\r\nc,5\r\n", 2},
    {"a field beyond the columns", "a,1\r\nb,2,x\r\n", 2},
    {"an empty field beyond the columns", "a,1\r\nb,2,\r\nc,3\r\n", 2},
    {"positions past the width table", "a,1\r\n" + fields(1030, "p") + "\r\n", 2},
    {"fewer fields are completed to the layout", "a,1\r\nb\r\nc,3\r\n", 0},
    {"after many records that fit",
     [] {
       std::string input;
       for (int i = 0; i < 3000; ++i) input += fitting;
       return input + "a,-12\r\nlong,1\r\n" + fitting;
     }(),
     3002},
    {"a field over its column at the last line of many",
     [] {
       std::string input;
       for (int i = 0; i < 3000; ++i) input += fitting;
       return input + "a,1234\r\n";
     }(),
     3001},
    // The disk fills before the changed line: the write's failure is what stops the pass, also
    // where the block holding that line is written only when the line is met.
    {"a full disk before the changed line",
     [] {
       std::string input;
       for (int i = 0; i < 3000; ++i) input += fitting;
       return input + "a,1234\r\n";
     }(),
     3001, 1000},
};

// The records of input as the layout writes them, up to the first field that does not fit.
std::string heldOutput(const std::string& input) {
  const std::size_t widths[] = {2, 3};
  std::string output;
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t end = input.find("\r\n", start);
    const std::string line = input.substr(start, end - start);
    start = end + 2;
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at = line.find(','); at != std::string::npos; at = line.find(',', from)) {
      parts.push_back(line.substr(from, at - from));
      from = at + 1;
    }
    parts.push_back(line.substr(from));
    parts.resize(std::max<std::size_t>(parts.size(), 2));
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i >= 2 || parts[i].size() > widths[i]) return output;
      if (i > 0) output += "|";
      const std::string fill(widths[i] - parts[i].size(), i == 0 ? ' ' : '0');
      const bool sign = i == 1 && !fill.empty() && !parts[i].empty() && parts[i][0] == '-';
      output +=
          i == 0 ? parts[i] + fill : (sign ? "-" + fill + parts[i].substr(1) : fill + parts[i]);
    }
    output += "\r\n";
  }
  return output;
}

TEST(ChangedInput, HeldToALayoutNoRecordIsLongerThanTheLayout) {
  for (const HeldCase& c : heldCases) {
    // Piece by piece, in blocks, with writing helpers, and on two processors, where the block
    // writer formats a share of the stripes.
    for (int mode = 0; mode < 4; ++mode) {
      const bool blocks = mode > 0;
      SCOPED_TRACE(std::string(c.name) + (blocks ? ", block writes" : ", piece by piece") +
                   (mode == 2 ? ", helped" : "") + (mode == 3 ? ", two processors" : ""));
      fake::reset();
      kolvo::writeInBlocks = blocks;
      if (mode >= 2) {
        fake::setProcessors(mode == 2 ? 4 : 2);
        kolvo::writingStripeLength = 5;
      }
      kolvo::settings.delimiter = ',';
      kolvo::settings.separator[0] = '|';
      kolvo::settings.separatorLength = 1;
      std::strcpy(kolvo::settings.layoutPath, "agreed.layout");
      kolvo::layout.held = true;
      kolvo::layout.columnCount = 2;
      const char* names[] = {"a", "b"};
      for (int i = 0; i < 2; ++i) {
        kolvo::layout.widths[i] = 2 + i;
        std::strcpy(kolvo::layout.names[i], names[i]);
        kolvo::layout.nameLengths[i] = 1;
        kolvo::layout.rightAligned[i] = i == 1;
        kolvo::layout.fills[i] = i == 1 ? '0' : 0;
      }
      std::string measured;
      for (int i = 0; i < 3000; ++i) measured += fitting;
      fake::addFile("in.csv", measured);
      kolvo::resetWidthTable();
      kolvo::holdWidthsToLayout();

      kolvo::FileHandle input = kolvo::noFile;
      ASSERT_TRUE(kolvo::openInputFile("in.csv", &input));
      ASSERT_TRUE(kolvo::measuringPass(input));
      fake::addFile("in.csv", c.written);
      if (c.diskLeft >= 0) fake::setDiskCapacity(c.written.size() + c.diskLeft);
      kolvo::FileHandle output = kolvo::noFile;
      ASSERT_TRUE(kolvo::createOutputFile("out.dat", &output));
      const std::string before = fake::console();
      const int status = kolvo::writingPass(input, output);
      kolvo::closeFile(output);
      kolvo::closeFile(input);
      kolvo::writeInBlocks = false;

      const std::string want = heldOutput(c.written);
      const std::string got = fake::contents("out.dat");
      const std::string console = fake::console().substr(before.size());
      if (c.diskLeft >= 0) {
        EXPECT_EQ(status, 13);
        EXPECT_NE(console.find("*** Write Failed"), std::string::npos) << console;
        EXPECT_EQ(console.find("changed after"), std::string::npos) << console;
        EXPECT_LE(got.size(), static_cast<std::size_t>(c.diskLeft));
        EXPECT_TRUE(want.compare(0, got.size(), got) == 0);
      } else {
        const std::string message = c.changedLine == 0
                                        ? ""
                                        : "\n*** Error: Line " + std::to_string(c.changedLine) +
                                              " does not fit layout agreed.layout - the input "
                                              "changed after it was measured\n";
        EXPECT_EQ(console, message);
        EXPECT_EQ(status, c.changedLine == 0 ? 0 : 13);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want)
            << "first difference at byte "
            << std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
      }
      EXPECT_EQ(fake::openHandles(), 0);
    }
  }
}

}  // namespace
