// The progress indicator on the in-memory platform: what it shows, when, and that the screen ends
// exactly as it would without it once a terminal has applied its backspaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/progress.h"
#include "fake_platform.h"
#include "kolvo/platform.h"

namespace {

// What a terminal shows after receiving text: a line end starts a new line at its first column,
// a carriage return goes to the first column, a backspace one column left (never past the
// first), every other byte overwrites the cell under the cursor. Blanks at the end of a line
// look like nothing on a terminal and are dropped.
std::string screenOf(const std::string& text) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (char byte : text) {
    if (byte == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (byte == '\r') {
      column = 0;
    } else if (byte == '\b') {
      if (column > 0) --column;
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = byte;
    }
  }
  std::string screen;
  for (std::string& line : lines) {
    line.erase(line.find_last_not_of(' ') + 1);
    screen += line + "\n";
  }
  return screen;
}

int countOf(const std::string& text, const std::string& piece) {
  int count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

bool showsRate(const std::string& text) {
  return text.find(" MB/s") != std::string::npos || text.find(" KB/s") != std::string::npos;
}

class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    // The indicator follows the cursor's column across tests: start each at a line's start.
    kolvo::stopProgress();
    kolvo::print("\n");
    fake::clearConsole();
  }
  void TearDown() override { kolvo::stopProgress(); }
};

TEST_F(Progress, IndicatorText) {
  struct Row {
    uint64_t total;
    uint64_t bytes;
    uint32_t elapsedMs;
    const char* expected;
  };
  const Row rows[] = {
      {1000000000, 420000000, 1000, " 42%  420 MB/s"},
      {2000000000, 999999999, 2000, " 49%  499 MB/s"},  // both values truncate
      {0, 310000000, 1000, " 310 MB  310 MB/s"},        // size unknown: what was read, and the rate
      {0, 999999, 1000, " 999 KB  999 KB/s"},
      {0, 1000000, 1000, " 1 MB  1 MB/s"},
      {0, UINT64_MAX, 1000000, " 18446744073709 MB  18446744073 MB/s"},
      {1000, 1000, 600, " 100%  1 KB/s"},
      {1000, 5000, 1000, " 100%  5 KB/s"},  // the input grew: never beyond 100%
      {3, 1, 500, " 33%  0 KB/s"},
      {UINT64_MAX, UINT64_MAX / 2, 1000, " 50%  9223372036854 MB/s"},  // no overflow
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    fake::reset();
    fake::setConsoleIsTerminal(true);
    fake::setTicks(0xFFFFFF00u, row.elapsedMs);  // the tick counter wraps between the readings
    kolvo::startProgress(row.total);
    kolvo::progressBlockRead(row.bytes);
    EXPECT_EQ(fake::console(), row.expected);
    kolvo::stopProgress();
  }
}

TEST_F(Progress, ShownOnlyAfterHalfASecondAndRedrawnAFewTimesASecond) {
  fake::setConsoleIsTerminal(true);
  fake::setTicks(0, 499);
  kolvo::startProgress(1000);
  kolvo::progressBlockRead(100);
  EXPECT_EQ(fake::console(), "") << "a pass shorter than half a second shows nothing";

  // One block read every 10 ms for 3 s: a redraw per block would be 300 of them.
  fake::reset();
  fake::setConsoleIsTerminal(true);
  fake::setTicks(0, 10);
  kolvo::startProgress(300 * 65536);
  for (uint64_t block = 1; block <= 300; ++block) kolvo::progressBlockRead(block * 65536);
  const int draws = countOf(fake::console(), "B/s");
  EXPECT_GE(draws, 2);
  EXPECT_LE(draws, 11) << "redraws no more than four times a second after the first";
  EXPECT_EQ(fake::printCount(), draws) << "every redraw is visible at once";
}

// In the background of its terminal the pass draws nothing; brought back, it draws again.
TEST_F(Progress, NothingDrawnInTheBackground) {
  fake::setConsoleIsTerminal(true);
  fake::setConsoleInForeground(false);
  fake::setTicks(0, 10);
  kolvo::startProgress(300 * 65536);
  for (uint64_t block = 1; block <= 200; ++block) kolvo::progressBlockRead(block * 65536);
  EXPECT_EQ(fake::console(), "");
  fake::setConsoleInForeground(true);
  for (uint64_t block = 201; block <= 300; ++block) kolvo::progressBlockRead(block * 65536);
  EXPECT_GE(countOf(fake::console(), "B/s"), 1);
}

TEST_F(Progress, ShorterRedrawBlanksTheRestOfTheLonger) {
  fake::setConsoleIsTerminal(true);
  fake::setTicks(0, 1000);
  kolvo::print("\nParsing %s ...", "a");
  kolvo::startProgress(0);
  kolvo::progressBlockRead(100000000);  // 100 MB/s after 1 s
  EXPECT_EQ(screenOf(fake::console()), "\nParsing a ... 100 MB  100 MB/s\n");
  kolvo::progressBlockRead(18000000);  // 9 MB/s after 2 s (a pass can go back in its input)
  EXPECT_EQ(screenOf(fake::console()), "\nParsing a ... 18 MB  9 MB/s\n");
}

// A measuring pass as the run prints it, with a warning and a question in the middle and the
// report at the end; progress calls between the prints when withProgress is set.
void printPassWithMessages(bool withProgress, bool reportAfterStop) {
  uint64_t bytes = 0;
  auto blocks = [&](int count) {
    for (int i = 0; i < count; ++i) {
      bytes += 65536;
      if (withProgress) kolvo::progressBlockRead(bytes);
    }
  };
  kolvo::print("\nParsing %s ...", "big.csv");
  if (withProgress) kolvo::startProgress(200 * 65536);
  blocks(60);
  kolvo::print("\n*** Warning: Line %d exceeds maximum line length - truncating\n", 7);
  blocks(60);
  kolvo::print("\n*** Warning: Line %d has %d fields - Line %d has %d fields\n", 9, 1, 1, 2);
  kolvo::print("Do you want to continue (y/n/a)? ");
  kolvo::askKey(true);
  blocks(80);
  if (withProgress) kolvo::stopProgress();
  if (reportAfterStop) kolvo::print("\nNumber of Records : %d\n", 12);
}

TEST_F(Progress, LeavesNoTraceOnTheScreen) {
  for (bool reportAfterStop : {true, false}) {
    SCOPED_TRACE(reportAfterStop ? "a report follows the pass" : "nothing follows the stop");
    fake::reset();
    fake::scriptKeys({'y'});
    printPassWithMessages(false, reportAfterStop);
    const std::string plain = fake::console();
    const std::string plainAtKey = fake::consoleAtKey(1);

    fake::reset();
    fake::setConsoleIsTerminal(true);
    fake::setTicks(0, 20);  // every block read takes 20 ms
    fake::scriptKeys({'y'});
    printPassWithMessages(true, reportAfterStop);
    const std::string shown = fake::console();

    // It was there in every stretch between two prints...
    EXPECT_GE(countOf(shown, "%  "), 3) << shown;
    EXPECT_NE(shown, plain);
    // ...and the screen reads as without it: at the question and at the end.
    EXPECT_EQ(screenOf(fake::consoleAtKey(1)), screenOf(plainAtKey));
    EXPECT_EQ(screenOf(shown), screenOf(plain));
  }
}

TEST_F(Progress, NothingWhenNotATerminal) {
  fake::scriptKeys({'y'});
  printPassWithMessages(false, true);
  const std::string plain = fake::console();

  fake::reset();
  fake::setTicks(0, 20);
  fake::scriptKeys({'y'});
  printPassWithMessages(true, true);
  EXPECT_EQ(fake::console(), plain);
  // The clock is not read either, so that the run's own times stay as they were.
  EXPECT_EQ(kolvo::tickCount(), 0u);
}

TEST_F(Progress, KeepsOffLinesItCouldWrap) {
  struct Row {
    int pathLength;  // the progress text is "\nParsing " + path + " ..."
    bool drawn;
  };
  // " 50%  6 MB/s" is 12 bytes; the line holds "Parsing " and " ..." besides the path.
  const Row rows[] = {{10, true}, {55, true}, {56, false}, {300, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pathLength);
    fake::reset();
    kolvo::print("\n");
    fake::clearConsole();
    fake::setConsoleIsTerminal(true);
    fake::setTicks(0, 1000);
    const std::string path(static_cast<std::size_t>(row.pathLength), 'p');
    kolvo::print("\nParsing %s ...", path.c_str());
    kolvo::startProgress(12000000);
    kolvo::progressBlockRead(6000000);
    EXPECT_EQ(showsRate(fake::console()), row.drawn) << fake::console();

    // Once a message has ended the line, the indicator has the room of a fresh line.
    kolvo::print("\n*** Warning: Quote has not been terminated on Line %d\n", 1);
    fake::clearConsole();
    kolvo::progressBlockRead(6000000);
    EXPECT_TRUE(showsRate(fake::console())) << fake::console();
    kolvo::stopProgress();
  }
}

// The whole program on a slow input: what the terminal shows in the end is what a redirected
// run prints, apart from the time it took.
TEST_F(Progress, RunOnATerminalEndsWithTheRedirectedText) {
  // A quoted field that is cut at its limit and never closed: a warning early in the measuring
  // pass and one at its end, each with the indicator on the screen before it.
  const std::string input = "\"" + std::string(200000, 'x') + "\r\na\r\n";
  auto run = [&](bool terminal) {
    fake::reset();
    fake::setConsoleIsTerminal(terminal);
    fake::setReadChunk(1000);  // 200 block reads a pass
    fake::setTicks(0, 50);
    fake::addFile("in.csv", input);
    EXPECT_EQ(fake::runMain({"in.csv", "out.dat", "-k", "-w"}), 0);
    return fake::console();
  };
  auto withoutTime = [](std::string text) {
    const std::size_t at = text.find("Time Taken");
    return at == std::string::npos ? text : text.substr(0, at);
  };
  const std::string redirected = run(false);
  const std::string redirectedOutput = fake::contents("out.dat");
  const std::string shown = run(true);
  EXPECT_EQ(fake::contents("out.dat"), redirectedOutput);
  EXPECT_EQ(redirected.find('\b'), std::string::npos);

  const std::size_t parsing = shown.find("Parsing in.csv ...");
  const std::size_t cut = shown.find("*** Warning: Line 1 exceeds");
  const std::size_t creating = shown.find("Creating out.dat ...");
  const std::size_t created = shown.find("Records Created");
  ASSERT_TRUE(parsing < cut && cut < creating && creating < created) << shown;
  EXPECT_NE(shown.substr(parsing, cut - parsing).find("%  "), std::string::npos) << shown;
  EXPECT_NE(shown.substr(creating, created - creating).find("%  "), std::string::npos) << shown;
  EXPECT_EQ(screenOf(withoutTime(shown)), screenOf(withoutTime(redirected)));
}

}  // namespace
