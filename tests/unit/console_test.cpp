// The console pieces every part shares: the formatter, the banner and the single-key prompt.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "fake_platform.h"

namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

TEST_F(Console, PrintFormats) {
  struct Row {
    std::string expected;
    void (*call)();
  };
  const Row rows[] = {
      {"plain text\n", [] { kolvo::print("plain text\n"); }},
      {"[in.csv]", [] { kolvo::print("[%s]", "in.csv"); }},
      {"a %d %s %% b", [] { kolvo::print("a %s b", "%d %s %%"); }},
      {"0 7 -12 2147483647", [] { kolvo::print("%d %d %d %d", 0, 7, -12, INT_MAX); }},
      {"-2147483648", [] { kolvo::print("%d", INT_MIN); }},
      {"y\n", [] { kolvo::print("%c\n", 'y'); }},
      {"1.05s 1.00s 9.99s", [] { kolvo::print("%d.%02ds %d.%02ds %d.%02ds", 1, 5, 1, 0, 9, 99); }},
      {"100%", [] { kolvo::print("%d%%", 100); }},
      // A quoted name never drives the terminal: its control bytes show as escapes, on one line;
      // bytes from 0x80 on stay as they are.
      {"[a\\x1B]0;title\\x07b\\x1B[2J\\r\\n\\t\\x01\\x7F\xC3\xA9\x80\xFF]",
       [] {
         kolvo::print("[%s]",
                      "a\x1b]0;title\x07"
                      "b\x1b[2J\r\n\t\x01\x7f\xc3\xa9\x80\xff");
       }},
      {"out\\x1B[1A\\x1B[2K.txt?\n", [] { kolvo::print("%s?\n", "out\x1b[1A\x1b[2K.txt"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    fake::reset();
    row.call();
    EXPECT_EQ(fake::console(), row.expected);
    EXPECT_EQ(fake::printCount(), 1);  // the whole text is one print, visible at once
  }
}

// The program's own text goes out as it stands; a quoted value is made visible within a bound,
// never with half an escape.
TEST_F(Console, PlainTextAndVisibleText) {
  kolvo::printText("Usage: a\n\tb %s\n");
  EXPECT_EQ(fake::console(), "Usage: a\n\tb %s\n");
  EXPECT_EQ(fake::printCount(), 1);

  struct Row {
    std::string bytes;
    std::size_t capacity;
    std::string shown;
  };
  const Row rows[] = {
      {"ab\x1b"
       "c",
       16, "ab\\x1Bc"},
      {"ab\x1b"
       "c",
       5, "ab"},  // the escape does not fit whole
      {"ab\x1b"
       "c",
       6, "ab\\x1B"},
      {std::string("a\0b", 3), 16, "a\\x00b"},
      {"\r\n", 3, "\\r"},
      {"\xe9\x9b\xff", 3, "\xe9\x9b\xff"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    char out[32];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(kolvo::visibleText(row.bytes.data(), row.bytes.size(), out, row.capacity),
              row.shown.size());
    EXPECT_EQ(std::string(out), row.shown);
  }
}

TEST_F(Console, BannerLayout) {
  kolvo::printBanner();
  const std::string shown = fake::console();
  const std::string title = kolvo::bannerTitle;
  const std::string address = kolvo::bannerAddress;
  const std::string notice = kolvo::bannerNotice;
  EXPECT_EQ(title, "Kolvo 0.91");
  ASSERT_FALSE(address.empty());
  ASSERT_FALSE(notice.empty());

  // Line one, line two and an empty line, nothing else.
  const std::size_t firstEnd = shown.find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  const std::string lineOne = shown.substr(0, firstEnd);
  EXPECT_EQ(shown.substr(firstEnd + 1), notice + "\n\n");

  // Line one is the title, spaces only, then the address.
  ASSERT_GE(lineOne.size(), title.size() + address.size());
  EXPECT_EQ(lineOne.substr(0, title.size()), title);
  EXPECT_EQ(lineOne.substr(lineOne.size() - address.size()), address);
  const std::string gap =
      lineOne.substr(title.size(), lineOne.size() - title.size() - address.size());
  EXPECT_EQ(gap, std::string(gap.size(), ' '));

  if (title.size() + address.size() < notice.size()) {
    // The address ends in the column where the notice ends.
    EXPECT_EQ(lineOne.size(), notice.size());
  } else {
    EXPECT_EQ(lineOne, title + address);
  }
}

TEST_F(Console, AskKey) {
  enum { Yes = 0, No = 1, All = 2 };
  struct Row {
    const char* name;
    std::vector<int> keys;
    bool allowAll;
    int answer;
    std::string echo;
    int keysTaken;
  };
  const Row rows[] = {
      {"y", {'y'}, false, Yes, "y\n", 1},
      {"Y", {'Y'}, false, Yes, "Y\n", 1},
      {"n", {'n'}, false, No, "n\n", 1},
      {"N", {'N'}, true, No, "N\n", 1},
      {"a with All", {'a'}, true, All, "a\n", 1},
      {"A with All", {'A'}, true, All, "A\n", 1},
      {"a and A without All", {'a', 'A', 'Y'}, false, Yes, "Y\n", 3},
      {"keys that answer nothing",
       {13, 27, 32, '0', '9', 'x', 'b', 'z', 'q', 255, 1, 'N'},
       true,
       No,
       "N\n",
       12},
      {"answer taken at once, later keys stay", {'y', 'n', 'a'}, true, Yes, "y\n", 1},
      {"0 prefix then y", {0, 'y'}, false, Yes, "y\n", 2},
      {"0 prefix then a with All", {0, 'a'}, true, All, "a\n", 2},
      {"0 prefix then a without All", {0, 'a', 'n'}, false, No, "n\n", 3},
      {"0 prefix then 0", {0, 0, 'y'}, false, Yes, "y\n", 3},
      {"0 prefix then F1's code", {0, 59, 'n'}, false, No, "n\n", 3},
      {"224 then cursor up", {224, 72, 'y'}, false, Yes, "y\n", 3},
      {"224 is no prefix", {224, 'n'}, false, No, "n\n", 2},
      {"224 then delete", {224, 83, 224, 'a', 'y'}, false, Yes, "y\n", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::scriptKeys(row.keys);
    const int answer = static_cast<int>(kolvo::askKey(row.allowAll));
    EXPECT_EQ(answer, row.answer);
    EXPECT_EQ(fake::console(), row.echo);
    EXPECT_EQ(fake::keysRead(), row.keysTaken);
  }
}

// Without a console (the fake's key script used up) the prompt must neither wait nor take the
// answer that replaces files; it still completes the question's line.
TEST_F(Console, AskKeyWithoutConsoleAnswersNo) {
  struct Row {
    const char* name;
    std::vector<int> keys;
    bool allowAll;
  };
  const Row rows[] = {
      {"no keys at all", {}, false},
      {"no keys, All allowed", {}, true},
      {"keys that answer nothing, then none", {'x', 13, 224, 72}, true},
      {"a 0 prefix and then none", {0}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::scriptKeys(row.keys);
    EXPECT_EQ(kolvo::askKey(row.allowAll), kolvo::PromptAnswer::No);
    const std::string shown = fake::console();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.find('\n'), shown.size() - 1) << shown;
    EXPECT_EQ(fake::keysRead(), static_cast<int>(row.keys.size()));
  }
}

}  // namespace
