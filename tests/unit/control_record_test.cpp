// Control records: exact totals against a plain sum over the same values (negative amounts, the
// largest values a picture holds, merged in any split order), totals written in every sign
// convention and refused where they do not fit; templates read into their parts, and each bad
// field or brace refused with its command-line error; records filled from them (each field, the
// padding to the records' length) and each fill that does not fit refused with its message.
#include "output/control_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using kolvo::ControlPartKind;
using kolvo::ControlTemplate;
using kolvo::EmbeddedSign;
using kolvo::ExactTotal;
using kolvo::NumberStyle;
using kolvo::NumberVerdict;
using kolvo::Picture;
using kolvo::TemplateVerdict;

// Uses EXPECT, not ASSERT, so a picture that does not read still comes back to the caller and its
// test goes on, with the failure naming the text. The caller then works on whatever readPicture
// left in the struct.
Picture numberPicture(const std::string& text) {
  Picture picture;
  EXPECT_EQ(kolvo::readPicture(text.data(), static_cast<int32_t>(text.size()), kolvo::anyRowLength,
                               &picture),
            kolvo::PictureVerdict::Read)
      << text;
  EXPECT_EQ(picture.kind, kolvo::PictureKind::Number) << text;
  return picture;
}

// Adds each value (read against the column's picture, which it must fit) to a total started at
// the picture's scale.
ExactTotal totalOf(const Picture& column, const std::vector<std::string>& values,
                   NumberStyle style = {}) {
  // The scale comes from the column's picture, so the total lines up with digits read against that
  // same picture. With no values the loop does not run and the total stays a started zero, which
  // the rows below expect to be written as "0".
  ExactTotal total;
  kolvo::startTotal(&total, column.decimalDigits);
  for (const std::string& value : values) {
    const kolvo::NumberDigits digits =
        kolvo::readNumberDigits(column, style, value.data(), static_cast<int32_t>(value.size()));
    // A value that its picture refuses, or that the total cannot take, fails here with its text.
    // An overflow does not fail here: addToTotal returns true then and sets the total's overflow
    // flag, which the caller must look at.
    EXPECT_TRUE(kolvo::addToTotal(&total, digits)) << value;
  }
  return total;
}

// The buffer has one byte more than the longest text, filled with '#', so a write past
// maxTotalTextLength shows. The string is built from the returned length and needs no terminator.
// An overflowed total has no text and gives an empty string.
std::string textOf(const ExactTotal& total) {
  char text[kolvo::maxTotalTextLength + 1];
  std::memset(text, '#', sizeof text);
  const int32_t length = kolvo::writeTotalText(total, text);
  EXPECT_EQ(text[kolvo::maxTotalTextLength], '#');
  return std::string(text, static_cast<std::size_t>(length));
}

// The plain sum: every value's digits added into its own column of a signed digit per power of
// ten, the carries settled once at the end; written as writeTotalText writes a total.
class PlainSum {
 public:
  // The 200 columns cover the decimals and the integer digits together, so an integer part may
  // have at most 200 - scale digits and a value at most scale decimals. The largest sum in these
  // tests, a thousand values of 38 nines, needs 41 columns.
  explicit PlainSum(int32_t scale) : scale_(scale), digits_(200, 0) {}

  // value: spaces, an optional sign, digits and a '.' (a value the column's picture took).
  void add(const std::string& value) {
    std::string text = value;
    // For an empty or all-blank value find_first_not_of gives npos, and erasing that many
    // characters clears the text. The next line then gets npos + 1, which is 0, and erases nothing
    // more, so such a value adds nothing to the sum.
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    int64_t sign = 1;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
      sign = text[0] == '-' ? -1 : 1;
      text.erase(0, 1);
    }
    // Without a '.' find gives npos, which min turns into the text's size: the whole text is then
    // the integer part and the decimals are empty.
    const std::size_t point = std::min(text.find('.'), text.size());
    const std::string integer = text.substr(0, point);
    const std::string decimals = point < text.size() ? text.substr(point + 1) : "";
    // Digit i of the integer part from its end is the power scale + i.
    for (std::size_t i = 0; i < integer.size(); ++i)
      digits_[static_cast<std::size_t>(scale_) + i] +=
          sign * (integer[integer.size() - 1 - i] - '0');
    // The first decimal belongs right below the units column. At scale 2, "12.5" adds 2 to column
    // 2, 1 to column 3 and 5 to column 1; column 0, the hundredths, stays as it was.
    for (std::size_t i = 0; i < decimals.size(); ++i)
      digits_[static_cast<std::size_t>(scale_) - 1 - i] += sign * (decimals[i] - '0');
  }

  std::string text() const {
    // Works on a copy, so digits_ keeps its raw column sums for the second pass below and for
    // values added later.
    std::vector<int64_t> digits = digits_;
    // Settling also finds the sign. For 12.50 - 20.25 the columns from the lowest are -5, 3, 2,
    // -1; the -1 borrows from each column above it up to the top, so settle returns false.
    bool negative = !settle(&digits);
    if (negative) {
      // The settled copy of a negative number is of no use, since the borrow has filled its upper
      // columns with nines. The raw sums are taken again with their signs turned: 5, -3, -2, 1
      // settle to 5, 7, 7, 0, which reads 7.75.
      digits = digits_;
      for (int64_t& digit : digits) digit = -digit;
      settle(&digits);
    }
    std::string integer;
    // Goes from the top column down to the units, with the test before the decrement so that the
    // unsigned index cannot wrap at scale 0. Zeros are skipped until the first digit that is not
    // zero; if there is none, the next line puts the single "0".
    for (std::size_t i = digits.size(); i-- > static_cast<std::size_t>(scale_);)
      if (!integer.empty() || digits[i] != 0) integer += static_cast<char>('0' + digits[i]);
    if (integer.empty()) integer = "0";
    std::string decimals;
    for (std::size_t i = static_cast<std::size_t>(scale_); i-- > 0;)
      decimals += static_cast<char>('0' + digits[i]);
    // Drops the zeros at the end: "50" becomes "5". For "00" find_last_not_of gives npos, and npos
    // + 1 is 0, so the decimals become empty and no point is written.
    decimals.erase(decimals.find_last_not_of('0') + 1);
    if (integer == "0" && decimals.empty()) negative = false;
    return (negative ? "-" : "") + integer + (decimals.empty() ? "" : "." + decimals);
  }

 private:
  // Carries every digit into 0 to 9; false when the number is below zero (a borrow is left).
  static bool settle(std::vector<int64_t>* digits) {
    // Runs from the lowest column up, because each column needs the carry of the one below it.
    int64_t carry = 0;
    for (int64_t& digit : *digits) {
      const int64_t value = digit + carry;
      // Rounds the division down, where C++ would round toward zero, so the digit left is always 0
      // to 9. A value of -1 gives carry -1 and digit 9, -10 gives -1 and 0, -11 gives -2 and 9.
      carry = value >= 0 ? value / 10 : -((9 - value) / 10);
      digit = value - carry * 10;
    }
    return carry >= 0;
  }

  // The number of decimal columns, and so the index of the units column. It must equal the scale
  // of the ExactTotal that the sum is compared with.
  int32_t scale_;
  // The lowest power of ten comes first. Until settle runs on a copy, a column may be negative or
  // above 9: a thousand nines in one column make 9000 there.
  std::vector<int64_t> digits_;
};

// A random value that the picture holds: a sign where it has one, up to all its integer digits
// (and now and then leading zeros), up to all its decimals, now and then its largest value.
std::string randomValue(const Picture& picture, std::mt19937_64& random) {
  std::string value;
  if (random() % 4 == 0) value += ' ';
  if (picture.isSigned && random() % 2 == 0) value += '-';
  // One value in eight is the largest the picture holds, to force long carries. For SV9(38), which
  // has no integer digits, it is "." and 38 nines.
  if (random() % 8 == 0) {
    value += std::string(static_cast<std::size_t>(picture.integerDigits), '9');
    if (picture.decimalDigits > 0)
      value += "." + std::string(static_cast<std::size_t>(picture.decimalDigits), '9');
    return value;
  }
  // Zeros in front do not count against the picture's integer digits, so they may go beyond them:
  // 9(5) takes "00099999".
  if (random() % 5 == 0) value += "00";
  // The + 1 makes both ends possible, from no digits at all to as many as the picture holds. No
  // integer digits with some decimals gives a value such as ".5".
  const auto integerCount = static_cast<int32_t>(random() % (picture.integerDigits + 1));
  const auto decimalCount = static_cast<int32_t>(random() % (picture.decimalDigits + 1));
  for (int32_t i = 0; i < integerCount; ++i) value += static_cast<char>('0' + random() % 10);
  // Without this digit a value could be empty or a sign alone. After the "00" above it is just one
  // more zero.
  if (integerCount == 0 && decimalCount == 0) value += '0';
  if (decimalCount > 0) value += '.';
  for (int32_t i = 0; i < decimalCount; ++i) value += static_cast<char>('0' + random() % 10);
  return value;
}

// digits doubled, as by hand.
std::string doubled(const std::string& digits) {
  // Works from the last digit to the first with a carry of 0 or 1, since 2 * 9 + 1 is 19 at most.
  // "95" gives 10, so 0 and carry 1, then 19, so 9 and carry 1, and the final 1 makes "190".
  std::string twice;
  int carry = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    const int digit = 2 * (digits[i] - '0') + carry;
    twice.insert(twice.begin(), static_cast<char>('0' + digit % 10));
    carry = digit / 10;
  }
  if (carry != 0) twice.insert(twice.begin(), '1');
  return twice;
}

// Leaves the verdict of the reading unchecked, so that a test can hand a refused value to
// addToTotal and see it turned down there too.
kolvo::NumberDigits digitsOf(const Picture& picture, const std::string& value) {
  return kolvo::readNumberDigits(picture, {}, value.data(), static_cast<int32_t>(value.size()));
}

// Checks two things for each random set of values: the total equals the plain sum, and the same
// values totalled in parts and merged give the same text as the total made in one go.
TEST(ExactTotals, EqualThePlainSumMergedInAnySplitOrder) {
  // The pictures run from ordinary amounts to the 38-digit limit, with the digits all before the
  // point, all behind it or split, both signed and unsigned.
  const char* const pictures[] = {"S9(7)V99",    "9(5)",    "S9(36)V99",
                                  "S9(30)V9(8)", "SV9(38)", "9(38)"};
  // The seed is fixed, so a failure comes back on the next run with the same library. The trace
  // gives the picture and the round but not the values.
  std::mt19937_64 random(20270102);
  for (const char* text : pictures) {
    const Picture picture = numberPicture(text);
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::string(text) + " round " + std::to_string(round));
      std::vector<std::string> values(1 + random() % 400);
      for (std::string& value : values) value = randomValue(picture, random);
      PlainSum plain(picture.decimalDigits);
      for (const std::string& value : values) plain.add(value);
      const ExactTotal whole = totalOf(picture, values);
      EXPECT_EQ(textOf(whole), plain.text());
      // The same values in parts at random places, merged in a random order.
      std::vector<std::size_t> cuts = {0, values.size()};
      // Adds up to seven cuts to the two ends, which makes one to eight parts. Two cuts may fall
      // on the same place, or on an end; the part between them is then empty, and its zero total
      // has to merge without changing anything.
      for (std::size_t parts = random() % 8; parts > 0; --parts)
        cuts.push_back(random() % (values.size() + 1));
      std::sort(cuts.begin(), cuts.end());
      std::vector<ExactTotal> partTotals;
      // After the sort, neighbouring cuts bound the parts, so each value lands in exactly one of
      // them. Without the sort a range could end before it begins.
      for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
        partTotals.push_back(totalOf(
            picture, std::vector<std::string>(values.begin() + static_cast<long>(cuts[k]),
                                              values.begin() + static_cast<long>(cuts[k + 1]))));
      // Merging out of order shows that the result does not depend on which part is finished
      // first.
      std::shuffle(partTotals.begin(), partTotals.end(), random);
      ExactTotal merged;
      kolvo::startTotal(&merged, picture.decimalDigits);
      for (const ExactTotal& part : partTotals) ASSERT_TRUE(kolvo::mergeTotal(&merged, part));
      // The whole total was checked against the plain sum above, so agreeing with it is enough
      // here.
      EXPECT_EQ(textOf(merged), textOf(whole));
      EXPECT_FALSE(merged.overflow);
    }
  }
}

// Fixed sums worked out by hand. The picture bounds each value but not the total: 9999999.99 and
// 0.01 in S9(7)V99 make 10000000, which has eight integer digits.
TEST(ExactTotals, TheLargestValuesAndTheirSigns) {
  const std::string nines38(38, '9');
  struct Row {
    std::string picture;
    std::vector<std::string> values;
    std::string expected;
  };
  // The long rows follow from 38 nines being 10^38 - 1. Three of them are 3 * 10^38 - 3, so a 2,
  // 37 nines and a 7; two negative ones are -(2 * 10^38 - 2), so -1, 37 nines and an 8. Sums that
  // cancel out must be written as "0", without a sign.
  std::vector<Row> rows = {
      {"S9(7)V99", {}, "0"},
      {"S9(7)V99", {"-12.50", "12.5"}, "0"},
      {"S9(7)V99", {"-0.01"}, "-0.01"},
      {"S9(7)V99", {"12.50", "-20.25"}, "-7.75"},
      {"S9(7)V99", {"-9999999.99", "-9999999.99", "0.02"}, "-19999999.96"},
      {"S9(7)V99", {"9999999.99", "0.01"}, "10000000"},
      {"9(5)", {"00099999", "1", ""}, "100000"},
      {"9(38)", {nines38, nines38, nines38}, "2" + std::string(37, '9') + "7"},
      {"9(38)", {nines38, "1"}, "1" + std::string(38, '0')},
      {"S9(38)", {nines38, "-" + nines38}, "0"},
      {"S9(38)", {"-" + nines38, "-" + nines38}, "-1" + std::string(37, '9') + "8"},
      {"SV9(38)",
       {"." + nines38, "." + nines38, "-0." + std::string(37, '0') + "1"},
       "1." + std::string(37, '9') + "7"},
      {"SV9(38)", {"-." + nines38}, "-0." + nines38},
  };
  // A thousand of the largest of 38 digits: 10^41 - 1000.
  rows.push_back({"9(38)", std::vector<std::string>(1000, nines38), nines38 + "000"});
  // The same sum with a minus on each value, so the total's negative side takes the long carries
  // as well.
  rows.push_back({"S9(38)", std::vector<std::string>(1000, "-" + nines38), "-" + nines38 + "000"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.picture + " -> " + row.expected);
    const Picture picture = numberPicture(row.picture);
    EXPECT_EQ(textOf(totalOf(picture, row.values)), row.expected);
    // Runs the reference on the same rows, because the random test above is worth no more than the
    // sum it compares with.
    PlainSum plain(picture.decimalDigits);
    for (const std::string& value : row.values) plain.add(value);
    EXPECT_EQ(plain.text(), row.expected);  // the reference agrees by hand too
  }
}

TEST(ExactTotals, OverflowIsReportedOnlyPast72Digits) {
  // Doubled until it overflows: every total before holds the doubled digits exactly.
  const Picture picture = numberPicture("S9(38)");
  for (const std::string sign : {"", "-"}) {
    SCOPED_TRACE("sign " + sign);
    // This string follows the total by hand arithmetic: before each merge it holds the digits the
    // total must have.
    std::string digits(38, '9');
    ExactTotal total = totalOf(picture, {sign + digits});
    int doublings = 0;
    // Ends when the hand-doubled digits reach 73, which is the first total that must have
    // overflowed. Up to then the total has to be exact, at 72 digits too.
    while (digits.size() <= 72) {
      ASSERT_FALSE(total.overflow) << doublings;
      ASSERT_EQ(textOf(total), sign + digits) << doublings;
      // Doubles the total by merging a copy of it, so the source of the merge stays unchanged
      // while the target is written.
      const ExactTotal copy = total;
      ASSERT_TRUE(kolvo::mergeTotal(&total, copy));
      digits = doubled(digits);
      ++doublings;
    }
    // The last merge returned true although it overflowed: the return value says whether the two
    // totals could be merged at all, the flag whether the result still holds.
    EXPECT_TRUE(total.overflow);
    EXPECT_EQ(textOf(total), "");
    // 2^113 is about 1.04 * 10^34, so the product is about 1.04 * 10^72 and has 73 digits. One
    // doubling fewer gives about 5.2 * 10^71, which still has 72.
    EXPECT_EQ(doublings, 113);  // 2^113 (10^38 - 1) is the first past 10^72
  }

  // 72 nines hold; one more overflows, added or merged, and stays overflowed.
  ExactTotal full;
  kolvo::startTotal(&full, 0);
  // Each limb holds 18 decimal digits, so the largest is 18 nines, and the four of them make the
  // 72 nines checked on the next line. The test sets them directly, since reaching this total by
  // adding values would take far too long.
  for (uint64_t& limb : full.positive) limb = 999999999999999999ULL;
  EXPECT_EQ(textOf(full), std::string(72, '9'));
  ExactTotal added = full;
  // 72 nines and 1 make 10^72, one digit too many. The value itself is a good one, so the call
  // returns true and the flag alone tells of the overflow.
  EXPECT_TRUE(kolvo::addToTotal(&added, digitsOf(picture, "1")));
  EXPECT_TRUE(added.overflow);
  ExactTotal merged = full;
  ASSERT_TRUE(kolvo::mergeTotal(&merged, totalOf(picture, {"1"})));
  EXPECT_TRUE(merged.overflow);
  // A small total that merges an overflowed one must overflow too, or the lost digits of one part
  // would vanish from the end result.
  ExactTotal later = totalOf(picture, {"5"});
  ASSERT_TRUE(kolvo::mergeTotal(&later, merged));
  EXPECT_TRUE(later.overflow);
  char out[kolvo::maxNumberSize];
  // An overflowed total has no digits to judge against a picture, so writeTotal reports it through
  // its own flag, even for a picture of 38 digits.
  const kolvo::TotalFit fit = kolvo::writeTotal(later, numberPicture("S9(38)"), {}, out);
  EXPECT_TRUE(fit.overflow);
  // The other side overflows apart, whatever the positive side holds.
  ExactTotal both = totalOf(picture, {std::string(38, '9')});
  // Positive and negative values are summed apart and set off against each other when the total is
  // written. With this side full, -1 overflows it, although the net amount, 10^72 - 10^38 + 1
  // below zero, would still have 72 digits.
  for (uint64_t& limb : both.negative) limb = 999999999999999999ULL;
  EXPECT_FALSE(both.overflow);
  EXPECT_TRUE(kolvo::addToTotal(&both, digitsOf(picture, "-1")));
  EXPECT_TRUE(both.overflow);
}

// A refused value or merge must leave the total as it was. The texts are compared after the
// refusals, so a value that was added in part would show.
TEST(ExactTotals, ValuesAndTotalsThatCannotBeAddedAreRefused) {
  const Picture column = numberPicture("S9(7)V99");
  ExactTotal total = totalOf(column, {"5"});
  // A value its picture refused, and one read against a picture of more decimals.
  EXPECT_FALSE(kolvo::addToTotal(&total, digitsOf(numberPicture("9(5)"), "-3")));
  EXPECT_FALSE(kolvo::addToTotal(&total, digitsOf(column, "1.234")));
  EXPECT_FALSE(kolvo::addToTotal(&total, digitsOf(column, "x")));
  const Picture wide = numberPicture("9(2)V9(4)");
  // The value is good for its own picture but has four decimals where the total keeps two. It is
  // refused rather than rounded.
  EXPECT_FALSE(kolvo::addToTotal(&total, digitsOf(wide, "1.2345")));
  // More digits at the total's scale than any picture holds.
  ExactTotal fine;
  kolvo::startTotal(&fine, 2);
  const Picture integer38 = numberPicture("9(38)");
  // At scale 2 an integer gains two digits. A 1 with 36 zeros has 37 digits and would need 39,
  // more than the 38 allowed, while the 36 nines on the next lines need exactly 38 and are taken.
  EXPECT_FALSE(kolvo::addToTotal(&fine, digitsOf(integer38, "1" + std::string(36, '0'))));
  EXPECT_TRUE(kolvo::addToTotal(&fine, digitsOf(integer38, std::string(36, '9'))));
  EXPECT_EQ(textOf(total), "5");
  EXPECT_EQ(textOf(fine), std::string(36, '9'));
  // Totals of another scale do not merge.
  ExactTotal other = totalOf(wide, {"1.5"});
  // The scales are compared, not the value: 1.5 would fit two decimals, but its total was started
  // with four and is refused.
  EXPECT_FALSE(kolvo::mergeTotal(&total, other));
  EXPECT_EQ(textOf(total), "5");
}

// The total's bytes in the picture, or "refused: ..." as the number rule refuses it.
std::string writtenTotal(const ExactTotal& total, const std::string& pictureText,
                         NumberStyle style = {}) {
  const Picture picture = numberPicture(pictureText);
  // Leaves a guard byte on either side of the number, since the total is written at out + 1. The
  // two '#' checks below show a write before the field or past the picture's size.
  char out[kolvo::maxNumberSize + 2];
  std::memset(out, '#', sizeof out);
  const kolvo::TotalFit fit = kolvo::writeTotal(total, picture, style, out + 1);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(out[picture.size + 1], '#');
  // Looked at before the verdict, because an overflowed total is refused whatever the picture
  // would say.
  if (fit.overflow) return "refused: overflow";
  if (fit.fit.verdict == NumberVerdict::Negative) return "refused: negative";
  if (fit.fit.verdict == NumberVerdict::TooManyIntegerDigits)
    return "refused: integer digits " + std::to_string(fit.fit.count);
  if (fit.fit.verdict == NumberVerdict::TooManyDecimals)
    return "refused: decimals " + std::to_string(fit.fit.count);
  EXPECT_EQ(fit.fit.verdict, NumberVerdict::Fits);
  // A number fills its field completely, so the text has as many bytes as the picture, a separate
  // sign included.
  return std::string(out + 1, static_cast<std::size_t>(picture.size));
}

// Writes one negative, one positive and one zero total in each convention. The zero comes from
// -12.50 and 12.5, so both sides of the total hold an amount, and it still has to be written as a
// positive number.
TEST(ExactTotals, WrittenInEverySignConvention) {
  const Picture column = numberPicture("S9(7)V99");
  const ExactTotal minus = totalOf(column, {"12.50", "-20.25"});  // -7.75
  const ExactTotal plus = totalOf(column, {"-12.50", "20.25"});   // 7.75
  const ExactTotal zero = totalOf(column, {"-12.50", "12.5"});
  const EmbeddedSign ibm = EmbeddedSign::Ibm;
  const EmbeddedSign ascii = EmbeddedSign::Ascii;
  struct Row {
    std::string picture;
    EmbeddedSign embedded;
    std::string minus, plus, zero;
  };
  // In S9(5)V99 the 7.75 is 0000775, and the sign goes onto the last digit or, with SIGN LEADING,
  // the first. For IBM a 5 becomes E or N and a 0 becomes { or }; for ASCII a positive digit stays
  // as it is and a negative 5 becomes u, a negative 0 p. SEPARATE adds a byte for the sign, and
  // then both conventions write the same.
  const Row rows[] = {
      {"S9(5)V99", ibm, "000077N", "000077E", "000000{"},
      {"S9(5)V99", ascii, "000077u", "0000775", "0000000"},
      {"S9(5)V99 SIGN TRAILING", ibm, "000077N", "000077E", "000000{"},
      {"S9(5)V99 SIGN LEADING", ibm, "}000775", "{000775", "{000000"},
      {"S9(5)V99 SIGN LEADING", ascii, "p000775", "0000775", "0000000"},
      {"S9(5)V99 SIGN LEADING SEPARATE", ibm, "-0000775", "+0000775", "+0000000"},
      {"S9(5)V99 SIGN LEADING SEPARATE", ascii, "-0000775", "+0000775", "+0000000"},
      {"S9(5)V99 SIGN TRAILING SEPARATE", ibm, "0000775-", "0000775+", "0000000+"},
      {"S9(5)V99 SIGN TRAILING SEPARATE", ascii, "0000775-", "0000775+", "0000000+"},
      {"9(5)V99", ibm, "refused: negative", "0000775", "0000000"},
      {"S9V9(4)", ibm, "7750}", "7750{", "0000{"},
      {"S9(13)V99", ibm, std::string(12, '0') + "77N", std::string(12, '0') + "77E",
       std::string(14, '0') + "{"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.picture + (row.embedded == ibm ? " ibm" : " ascii"));
    NumberStyle style;
    style.embeddedSign = row.embedded;
    EXPECT_EQ(writtenTotal(minus, row.picture, style), row.minus);
    EXPECT_EQ(writtenTotal(plus, row.picture, style), row.plus);
    EXPECT_EQ(writtenTotal(zero, row.picture, style), row.zero);
    style.decimalComma = true;  // the values' decimal point is not the total's
    EXPECT_EQ(writtenTotal(plus, row.picture, style), row.plus);
  }
}

// The column takes seven integer digits and the pictures fewer, so a total can outgrow its field
// or have decimals or a sign that the field lacks. Each case is refused with its own count, and
// nothing is cut off or rounded.
TEST(ExactTotals, ATotalThatDoesNotFitItsPictureIsRefused) {
  const Picture column = numberPicture("S9(7)V99");
  struct Row {
    std::vector<std::string> values;
    std::string picture;
    std::string expected;
  };
  // The limits are tried on both sides: 99999.99 fills S9(5)V99, its last 9 written as I, and 0.01
  // more makes 100000, which has six integer digits. What counts is the total and not its values:
  // 7.25 and 0.75 have decimals, but their sum of 8 fits 9(5).
  const Row rows[] = {
      {{"99999.99"}, "S9(5)V99", "999999I"},  // the largest the picture holds
      {{"99999.99", "0.01"}, "S9(5)V99", "refused: integer digits 6"},
      {{"-99999.99", "-0.01"}, "S9(5)V99", "refused: integer digits 6"},
      {{"7.75"}, "S9(5)V9", "refused: decimals 2"},
      {{"7.5"}, "S9(5)V9", "00007E"},  // zero decimals beyond the picture's are no part of it
      {{"7.25", "0.75"}, "9(5)", "00008"},
      {{"0.01"}, "9(5)", "refused: decimals 2"},
      {{"-0.01"}, "9(5)V99", "refused: negative"},
      {{"1"}, "V99", "refused: integer digits 1"},
      {{"0.5"}, "V99", "50"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.picture + " " + row.expected);
    EXPECT_EQ(writtenTotal(totalOf(column, row.values), row.picture), row.expected);
  }
}

// ---- Templates ----------------------------------------------------------------------------------

// The parts of a read template, one word each ('literal', count:N, sum:NAME:PICTURE=size,
// date:FORMAT, time:FORMAT), and the template's size.
std::string partsOf(const ControlTemplate& read) {
  // Puts a template into one line of text, so that a row can state all its parts, their order and
  // the size at once. An empty template has no words and gives " /0", with the blank in front.
  std::string words;
  for (int32_t k = 0; k < read.partCount; ++k) {
    const kolvo::ControlPart& part = read.parts[k];
    // The offsets count within the template's own bytes and not within the text that was read. A
    // literal's doubled braces are already single there: "{{}}" is held as {}.
    const std::string bytes(read.bytes + part.begin, static_cast<std::size_t>(part.length));
    if (!words.empty()) words += ' ';
    switch (part.kind) {
      case ControlPartKind::Literal:
        words += "'" + bytes + "'";
        break;
      case ControlPartKind::Count:
        words += "count:" + std::to_string(part.digits);
        break;
      case ControlPartKind::Sum:
        // For a sum the part's bytes are the name, and the picture has a range of its own.
        // Printing the picture's size beside its text shows that it was read as a picture, with
        // SIGN clauses counted: S9(13)V99 with a separate sign is 16.
        words += "sum:" + bytes + ":" +
                 std::string(read.bytes + part.pictureBegin,
                             static_cast<std::size_t>(part.pictureLength)) +
                 "=" + std::to_string(part.picture.size);
        break;
      case ControlPartKind::Date:
        words += "date:" + bytes;
        break;
      case ControlPartKind::Time:
        words += "time:" + bytes;
        break;
    }
  }
  return words + " /" + std::to_string(read.size);
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(ControlTemplates, EachFieldAndBraceIsRead) {
  struct Row {
    std::string text;
    std::string parts;
    int32_t sums;
  };
  // The size is what the fields will take in the record, not the length of their text:
  // "T{count:06}X" is 1 + 6 + 1 = 8. Braces pair up from the left, so "{{{count:6}}}" is a brace,
  // a field and a brace. The last rows stand right at the limits of 32 fields and 4096 bytes of
  // text.
  const Row rows[] = {
      {"", " /0", 0},
      {"HDR", "'HDR' /3", 0},
      {"{count:6}", "count:6 /6", 0},
      {"T{count:06}X", "'T' count:6 'X' /8", 0},
      {"5{count:38}", "'5' count:38 /39", 0},
      {"{count:1}{count:2}", "count:1 count:2 /3", 0},
      {"{{}}", "'{}' /2", 0},
      {"a{{b}}c", "'a{b}c' /5", 0},
      {"{{count:6}}", "'{count:6}' /9", 0},
      {"{{{count:6}}}", "'{' count:6 '}' /8", 0},
      {"}}{{", "'}{' /2", 0},
      {"{sum:amount:S9(13)V99}", "sum:amount:S9(13)V99=15 /15", 1},
      {"{sum:amount:s9(13)v99 sign is leading separate}",
       "sum:amount:s9(13)v99 sign is leading separate=16 /16", 1},
      {"{sum:net amount:9(5)V99}", "sum:net amount:9(5)V99=7 /7", 1},
      {"{sum:a:b:9(5)}", "sum:a:b:9(5)=5 /5", 1},  // the name runs to the last ':'
      {"{sum:x:9}{sum:x:V9(3)}", "sum:x:9=1 sum:x:V9(3)=3 /4", 2},
      {"{date:YYYYMMDD}", "date:YYYYMMDD /8", 0},
      {"{time:hh:mm:ss}", "time:hh:mm:ss /8", 0},
      {"{date:DD.MM.YY}{time:hhmm}", "date:DD.MM.YY time:hhmm /12", 0},
      {"{date:any text}", "date:any text /8", 0},
      {"\x01{count:1}\r\n", "'\x01' count:1 '\r\n' /4", 0},
      {"5200ACME{date:YYMMDD}{count:6}{sum:amount:9(10)V99}",
       "'5200ACME' date:YYMMDD count:6 sum:amount:9(10)V99=12 /32", 1},
      {repeated("{count:1}", 32), repeated("count:1 ", 31) + "count:1 /32", 0},
      {std::string(4096, 'x'), "'" + std::string(4096, 'x') + "' /4096", 0},
      {repeated("{{", 2048), "'" + std::string(2048, '{') + "' /2048", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The same template is read into again for each row, so parts, sums or a size left over from
    // the row before would show in the comparison.
    static ControlTemplate read;
    const kolvo::TemplateRefusal refusal =
        kolvo::readControlTemplate(row.text.data(), static_cast<int32_t>(row.text.size()), &read);
    EXPECT_EQ(refusal.verdict, TemplateVerdict::Read);
    EXPECT_EQ(partsOf(read), row.parts);
    EXPECT_EQ(read.sumCount, row.sums);
  }
}

// Each row checks the verdict as well as the whole message, because several verdicts share the
// same opening words. The strings below are the endings that many rows have in common.
TEST(ControlTemplates, EachRefusalIsACommandLineErrorWithItsField) {
  const std::string unknown = " (use count, sum, date or time)";
  const std::string count = " (use {count:N}, N digits from 1 to 38)";
  const std::string sum = " (use {sum:NAME:PICTURE})";
  const std::string date =
      " (use {date:FORMAT}, FORMAT of YYYY, YY, MM, DD, hh, mm, ss and other bytes)";
  const std::string time =
      " (use {time:FORMAT}, FORMAT of YYYY, YY, MM, DD, hh, mm, ss and other bytes)";
  const std::string bad = "Bad field in --trailer-record: ";
  struct Row {
    std::string text;
    TemplateVerdict verdict;
    std::string message;
  };
  // Bytes are counted from 1: in "{count:6}}" the field takes nine, so the brace too many is byte
  // 10. Inside a field a second { is no escape, and the field's opening brace is the one refused.
  // The count 4294967302 is 2^32 + 6, which would pass as 6 if it were cut to 32 bits. Control
  // bytes in a quoted field show as escapes.
  const Row rows[] = {
      // Braces that open or close no field.
      {"{", TemplateVerdict::OpensNoField,
       "A { that opens no field in --trailer-record at byte 1 (write {{ for a brace)"},
      {"ab{count:6", TemplateVerdict::OpensNoField,
       "A { that opens no field in --trailer-record at byte 3 (write {{ for a brace)"},
      {"{count:6{count:6}", TemplateVerdict::OpensNoField,
       "A { that opens no field in --trailer-record at byte 1 (write {{ for a brace)"},
      {"{date:{{}", TemplateVerdict::OpensNoField,
       "A { that opens no field in --trailer-record at byte 1 (write {{ for a brace)"},
      {"{{{", TemplateVerdict::OpensNoField,
       "A { that opens no field in --trailer-record at byte 3 (write {{ for a brace)"},
      {"}", TemplateVerdict::ClosesNoField,
       "A } that closes no field in --trailer-record at byte 1 (write }} for a brace)"},
      {"{count:6}}", TemplateVerdict::ClosesNoField,
       "A } that closes no field in --trailer-record at byte 10 (write }} for a brace)"},
      {"{{count:6}", TemplateVerdict::ClosesNoField,
       "A } that closes no field in --trailer-record at byte 10 (write }} for a brace)"},
      {"x}}}", TemplateVerdict::ClosesNoField,
       "A } that closes no field in --trailer-record at byte 4 (write }} for a brace)"},
      // Fields that are none of the four.
      {"{foo:1}", TemplateVerdict::UnknownField,
       "Unknown field in --trailer-record: {foo:1}" + unknown},
      {"ab{}", TemplateVerdict::UnknownField, "Unknown field in --trailer-record: {}" + unknown},
      {"{COUNT:6}", TemplateVerdict::UnknownField,
       "Unknown field in --trailer-record: {COUNT:6}" + unknown},
      {"{ count:6}", TemplateVerdict::UnknownField,
       "Unknown field in --trailer-record: { count:6}" + unknown},
      {"{counter:6}", TemplateVerdict::UnknownField,
       "Unknown field in --trailer-record: {counter:6}" + unknown},
      {"{total:amount:9(5)}", TemplateVerdict::UnknownField,
       "Unknown field in --trailer-record: {total:amount:9(5)}" + unknown},
      {"{count\x01:6}", TemplateVerdict::UnknownField,
       "Unknown field in --trailer-record: {count\\x01:6}" + unknown},
      // A count without its digits.
      {"{count}", TemplateVerdict::BadCount, bad + "{count}" + count},
      {"{count:}", TemplateVerdict::BadCount, bad + "{count:}" + count},
      {"{count:0}", TemplateVerdict::BadCount, bad + "{count:0}" + count},
      {"{count:39}", TemplateVerdict::BadCount, bad + "{count:39}" + count},
      {"{count:6x}", TemplateVerdict::BadCount, bad + "{count:6x}" + count},
      {"{count: 6}", TemplateVerdict::BadCount, bad + "{count: 6}" + count},
      {"{count:-1}", TemplateVerdict::BadCount, bad + "{count:-1}" + count},
      {"{count:4294967302}", TemplateVerdict::BadCount, bad + "{count:4294967302}" + count},
      // A sum without a name or a number picture.
      {"{sum}", TemplateVerdict::BadSum, bad + "{sum}" + sum},
      {"{sum:}", TemplateVerdict::BadSum, bad + "{sum:}" + sum},
      {"{sum:amount}", TemplateVerdict::BadSum, bad + "{sum:amount}" + sum},
      {"{sum::9(5)}", TemplateVerdict::BadSum, bad + "{sum::9(5)}" + sum},
      {"{sum:amount:}", TemplateVerdict::BadSum, bad + "{sum:amount:}" + sum},
      {"{sum:amount:  }", TemplateVerdict::BadSum, bad + "{sum:amount:  }" + sum},
      {"{sum:amount:ZZ9}", TemplateVerdict::BadSumPicture,
       bad + "{sum:amount:ZZ9} (picture ZZ9: only X, 9, S and V pictures are written)"},
      {"{sum:amount:9(5)COMP-3}", TemplateVerdict::BadSumPicture,
       bad +
           "{sum:amount:9(5)COMP-3} (picture 9(5)COMP-3: only X, 9, S and V pictures are written)"},
      {"{sum:amount:9(39)}", TemplateVerdict::BadSumPicture,
       bad + "{sum:amount:9(39)} (picture 9(39) has 39 digits - a number has at most 38)"},
      {"{sum:amount:9(5) SIGN LEADING}", TemplateVerdict::BadSumPicture,
       bad +
           "{sum:amount:9(5) SIGN LEADING} (picture 9(5) SIGN LEADING has a SIGN clause but no S)"},
      {"{sum:amount:S9(3) SIGN}", TemplateVerdict::BadSumPicture,
       bad + "{sum:amount:S9(3) SIGN} (picture S9(3) SIGN is not a picture of X, 9, S and V as "
             "COBOL writes it)"},
      {"{sum:amount:X(5)}", TemplateVerdict::TextSumPicture,
       bad + "{sum:amount:X(5)} (a sum takes a number picture of 9, S and V)"},
      {"{sum:amount:9(5)X}", TemplateVerdict::TextSumPicture,
       bad + "{sum:amount:9(5)X} (a sum takes a number picture of 9, S and V)"},
      // A date or a time without its format.
      {"{date}", TemplateVerdict::BadFormat, bad + "{date}" + date},
      {"{date:}", TemplateVerdict::BadFormat, bad + "{date:}" + date},
      {"{time}", TemplateVerdict::BadFormat, bad + "{time}" + time},
      {"X{time:}", TemplateVerdict::BadFormat, bad + "{time:}" + time},
      // Beyond the bounds.
      {repeated("{count:1}", 33), TemplateVerdict::TooManyFields,
       "More than 32 fields in --trailer-record"},
      {std::string(4097, 'x'), TemplateVerdict::TooLong,
       "Text of --trailer-record must not exceed 4096 bytes"},
      // The first refusal from the left is the one given.
      {"{foo}{count:0}}", TemplateVerdict::UnknownField,
       "Unknown field in --trailer-record: {foo}" + unknown},
      {"{count:1}}{foo}", TemplateVerdict::ClosesNoField,
       "A } that closes no field in --trailer-record at byte 10 (write }} for a brace)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    static ControlTemplate read;
    const kolvo::TemplateRefusal refusal =
        kolvo::readControlTemplate(row.text.data(), static_cast<int32_t>(row.text.size()), &read);
    EXPECT_EQ(refusal.verdict, row.verdict);
    char message[1000];
    // The message quotes the field out of the text passed here, so it has to be the same text the
    // refusal came from. The length returned leaves out the terminator, which is checked
    // separately.
    const std::size_t length = kolvo::describeTemplateRefusal(
        refusal, "--trailer-record", row.text.data(), message, sizeof message);
    EXPECT_EQ(std::string(message, length), row.message);
    EXPECT_EQ(message[length], '\0');
  }
}

TEST(ControlTemplates, ARefusalTextStaysWithinItsBuffer) {
  const std::string text = "{sum:amount:ZZ9}";
  static ControlTemplate read;
  const kolvo::TemplateRefusal refusal =
      kolvo::readControlTemplate(text.data(), static_cast<int32_t>(text.size()), &read);
  const std::string whole =
      "Bad field in --header-record: {sum:amount:ZZ9} (picture ZZ9: only X, 9, S and V pictures "
      "are written)";
  // The capacity includes the terminator. At 1 there is room for nothing else, at whole.size() the
  // last character is lost, and whole.size() + 1 is the first that holds the whole message. The
  // others cut it at various places inside.
  for (std::size_t capacity :
       std::vector<std::size_t>{1, 2, 10, 31, 40, 60, whole.size(), whole.size() + 1}) {
    SCOPED_TRACE(capacity);
    char message[200];
    std::memset(message, '#', sizeof message);
    const std::size_t length =
        kolvo::describeTemplateRefusal(refusal, "--header-record", text.data(), message, capacity);
    EXPECT_EQ(std::string(message, length), whole.substr(0, capacity - 1));
    EXPECT_EQ(message[length], '\0');
    // The byte just past the stated capacity belongs to the caller and must stay as it was. The
    // real buffer is larger, so the test itself may read it.
    EXPECT_EQ(message[capacity], '#');
  }
  // A refusal as it is constructed refuses nothing. Its text is empty, and even a buffer of one
  // byte gets its terminator.
  kolvo::TemplateRefusal read0;
  char untouched = '#';
  EXPECT_EQ(kolvo::describeTemplateRefusal(read0, "--header-record", text.data(), &untouched, 1),
            0u);
  EXPECT_EQ(untouched, '\0');
}

// ---- Filling a template -------------------------------------------------------------------------

ControlTemplate& readTemplate(const std::string& text) {
  // The template is shared: the next call overwrites what the returned reference shows, so a
  // caller must be done with one template before it reads another.
  static ControlTemplate read;
  EXPECT_EQ(
      kolvo::readControlTemplate(text.data(), static_cast<int32_t>(text.size()), &read).verdict,
      TemplateVerdict::Read)
      << text;
  return read;
}

// The totals the rows' sum fields name: each a column's values added up.
const std::map<std::string, ExactTotal>& namedTotals() {
  // Built once, at the first call, and kept to the end of the run. That is why the fill helpers
  // may hold plain pointers to the totals inside it.
  static const std::map<std::string, ExactTotal> totals = [] {
    std::map<std::string, ExactTotal> made;
    made["amount"] = totalOf(numberPicture("S9(7)V99"), {"12.50", "-20.25"});  // -7.75
    made["qty"] = totalOf(numberPicture("9(5)"), {"100", "20"});
    made["half"] = totalOf(numberPicture("9V9"), {"0.5"});
    made["nine"] = totalOf(numberPicture("9"), {"9"});
    // The name is split because a hex escape takes in all the hex digits that follow: written as
    // one literal, the b would become part of the escape. The control byte tests how a message
    // shows such a name.
    made
        ["a\x01"
         "b"] = made["nine"];
    ExactTotal over = totalOf(numberPicture("9(38)"), {std::string(38, '9')});
    // 113 doublings take 38 nines past 72 digits, so after 120 the total has overflowed, and it
    // has to stay so through the last seven merges.
    for (int i = 0; i < 120; ++i) {
      const ExactTotal copy = over;
      kolvo::mergeTotal(&over, copy);
    }
    made["big"] = over;
    return made;
  }();
  return totals;
}

// The defaults let a row name just the members it needs, up to the last one that differs. The
// order matters, since the rows fill the members by position.
struct FillRow {
  std::string text;
  std::string expected;  // the record's bytes, or the message of its refusal
  // The length of 40 is also the default of padded, and the two have to change together.
  int32_t recordLength = 40;
  uint64_t count = 1234;
  kolvo::ControlRecordKind kind = kolvo::ControlRecordKind::Trailer;
  EmbeddedSign embedded = EmbeddedSign::Ibm;
  // What fillControlRecord is told about its buffer. The real one in filled has 300 bytes, and the
  // room above this value lets the test look past the record's end.
  int32_t capacity = 200;
};

// Fills the row's template with its count, the named totals of its sum fields, the time
// 2027-01-02 03:04:05, into a buffer whose bytes past the record must stay as they were.
std::string filled(const FillRow& row) {
  const ControlTemplate& read = readTemplate(row.text);
  // The totals go in by position, one pointer for each sum field from left to right, so the order
  // of the parts must be kept. A column that is summed twice gets two entries. The at() below
  // throws for a name that namedTotals does not hold.
  std::vector<const ExactTotal*> totals;
  for (int32_t k = 0; k < read.partCount; ++k) {
    const kolvo::ControlPart& part = read.parts[k];
    if (part.kind != ControlPartKind::Sum) continue;
    const std::string name(read.bytes + part.begin, static_cast<std::size_t>(part.length));
    totals.push_back(&namedTotals().at(name));
  }
  kolvo::ControlValues values;
  values.count = row.count;
  values.totals = totals.data();
  values.time = {2027, 1, 2, 3, 4, 5};
  values.style.embeddedSign = row.embedded;
  char out[300];
  std::memset(out, '#', sizeof out);
  const kolvo::ControlFill fill =
      kolvo::fillControlRecord(read, values, row.recordLength, out, row.capacity);
  // A filled record has exactly the asked length, leaves the bytes behind it alone and has no
  // refusal to describe.
  if (fill.verdict == kolvo::FillVerdict::Filled) {
    EXPECT_EQ(fill.length, row.recordLength);
    EXPECT_EQ(std::string(out + fill.length, 4), "####");
    char none = '#';
    EXPECT_EQ(kolvo::describeFillRefusal(fill, read, row.kind, &none, 1), 0u);
    return std::string(out, static_cast<std::size_t>(fill.length));
  }
  // A refusal's message is returned in place of the record, so that one expected text serves for
  // both outcomes and a wrong outcome shows its words.
  char message[500];
  const std::size_t length =
      kolvo::describeFillRefusal(fill, read, row.kind, message, sizeof message);
  EXPECT_EQ(message[length], '\0');
  return std::string(message, length);
}

// The record must not be longer than length: the subtraction is unsigned and would wrap to a huge
// count of blanks.
std::string padded(const std::string& record, std::size_t length = 40) {
  return record + std::string(length - record.size(), ' ');
}

void checkFills(const std::vector<FillRow>& rows) {
  for (const FillRow& row : rows) EXPECT_EQ(filled(row), row.expected) << row.text;
}

TEST(ControlRecords, EachFieldIsFilledAndTheRecordPadded) {
  // The count is padded with zeros on the left and may fill its field exactly: 1234 in four
  // digits, the largest 64-bit count in twenty. A total is moved to the scale of its field's
  // picture, so 120 in 9(3)V9 is 1200. Date and time letters are replaced from the left, the
  // longest match first, and what matches nothing stays as it is.
  checkFills({
      {"", padded("")},
      {"HDR", padded("HDR")},
      {"{{{count:6}}}", padded("{001234}")},
      {"{count:6}", padded("001234")},
      {"{count:4}", padded("1234")},
      {"{count:1}", padded("0"), 40, 0},
      {"{count:1}", padded("9"), 40, 9},
      {"{count:20}", padded("18446744073709551615"), 40, UINT64_MAX},
      {"{count:38}", padded(std::string(18, '0') + "18446744073709551615"), 40, UINT64_MAX},
      {"{date:YYYYMMDD}", padded("20270102")},
      {"{date:YYMMDD}", padded("270102")},
      {"{time:hhmmss}", padded("030405")},
      {"{time:hh:mm:ss}", padded("03:04:05")},
      {"{date:DD.MM.YYYY}", padded("02.01.2027")},
      {"{date:YYYYY}", padded("2027Y")},  // from the left: YYYY, then a Y
      {"{date:YYY}", padded("27Y")},
      {"{date:MMM}", padded("01M")},
      {"{time:mmmm}", padded("0404")},
      {"{date:hhYYss}", padded("032705")},  // both fields take every letter
      {"{date:Y-M-D h m s}", padded("Y-M-D h m s")},
      {"{date:yyyy dd HH SS}", padded("yyyy dd HH SS")},  // the letters' case matters
      {"{sum:amount:S9(13)V99}", padded(std::string(12, '0') + "77N")},
      {"{sum:amount:S9(13)V99}", padded(std::string(12, '0') + "77u"), 40, 1234,
       kolvo::ControlRecordKind::Trailer, EmbeddedSign::Ascii},
      {"{sum:amount:S9(5)V99 SIGN LEADING SEPARATE}", padded("-0000775")},
      {"{sum:amount:S9(5)V9(4) SIGN TRAILING SEPARATE}", padded("000077500-")},
      {"{sum:qty:9(5)}|{sum:amount:S9(5)V99 SIGN LEADING}|{sum:qty:9(3)V9}",
       padded("00120|}000775|1200")},
      {"{sum:half:9(3)V99}", padded("00050")},
      // A record as long as the records takes no padding.
      {"AB{count:4}", "AB1234", 6},
      // A feed's trailer: 94 bytes.
      {"9{count:6}{sum:amount:S9(10)V99 SIGN LEADING SEPARATE}{date:YYMMDD}{time:hhmm}",
       padded("9001234-000000000775270102"
              "0304",
              94),
       94},
  });
}

TEST(ControlRecords, ARecordThatDoesNotFitIsRefusedWithItsMessage) {
  const kolvo::ControlRecordKind header = kolvo::ControlRecordKind::Header;
  const kolvo::ControlRecordKind trailer = kolvo::ControlRecordKind::Trailer;
  // In the messages a picture loses the blanks around it but keeps those within, with a tab shown
  // as \t, and "digit" and "decimal" follow their number. The last row's template is just 2 bytes
  // long, yet it needs a buffer of 40, because the padding is part of the record.
  checkFills({
      // Longer than the records.
      {std::string(96, 'x'), "\n*** Error: the trailer record is 96 bytes - the records are 94\n",
       94},
      {std::string(96, 'x'), "\n*** Error: the header record is 96 bytes - the records are 94\n",
       94, 0, header},
      {"{count:6}{date:YYYYMMDD}",
       "\n*** Error: the trailer record is 14 bytes - the records are 13\n", 13},
      {"xy", "\n*** Error: the header record is 2 bytes - the records are 0\n", 0, 0, header},
      // A count of more digits than its field.
      {"{count:3}", "\n*** Error: the trailer record's count 1234 has more than 3 digits\n"},
      {"{count:1}", "\n*** Error: the header record's count 10 has more than 1 digit\n", 40, 10,
       header},
      {"{count:19}",
       "\n*** Error: the trailer record's count 18446744073709551615 has more than 19 digits\n", 40,
       UINT64_MAX},
      // A total its picture refuses: its text at the end.
      {"{sum:amount:9(13)V99}",
       "\n*** Error: the trailer record's sum of amount is negative - 9(13)V99 has no sign: "
       "-7.75\n"},
      {"{sum:qty:9(2)}",
       "\n*** Error: the trailer record's sum of qty has 3 integer digits - 9(2) holds 2: 120\n"},
      {"{sum:nine:V99}",
       "\n*** Error: the trailer record's sum of nine has 1 integer digit - V99 holds 0: 9\n"},
      {"{sum:amount: S9(5)V9\t}",
       "\n*** Error: the trailer record's sum of amount has 2 decimals - S9(5)V9 holds 1: -7.75\n"},
      {"{sum:half:9(3)}",
       "\n*** Error: the header record's sum of half has 1 decimal - 9(3) holds 0: 0.5\n", 40, 0,
       header},
      {"{sum:a\x01"
       "b:SV9 SIGN\tLEADING}",
       "\n*** Error: the trailer record's sum of a\\x01b has 1 integer digit - SV9 SIGN\\tLEADING "
       "holds 0: 9\n"},
      {"{sum:big:S9(38)}",
       "\n*** Error: the trailer record's sum of big has more than 72 digits\n"},
      // The first field from the left that does not fit.
      {"{sum:qty:9(2)}{count:1}",
       "\n*** Error: the trailer record's sum of qty has 3 integer digits - 9(2) holds 2: 120\n"},
      {"{count:1}{sum:qty:9(2)}",
       "\n*** Error: the trailer record's count 1234 has more than 1 digit\n"},
      // A buffer that cannot hold the record.
      {"AB", "\n*** Error: the trailer record is 40 bytes - its buffer holds 39\n", 40, 0, trailer,
       EmbeddedSign::Ibm, 39},
  });
}

TEST(ControlRecords, AFillRefusalTextStaysWithinItsBuffer) {
  const ControlTemplate& read = readTemplate(std::string(96, 'x'));
  char record[100];
  // The values can be left at their defaults, since the template is plain text and takes neither a
  // count, a total nor a time. The 96 bytes against records of 94 give the refusal described
  // below.
  const kolvo::ControlFill fill = kolvo::fillControlRecord(read, {}, 94, record, sizeof record);
  ASSERT_EQ(fill.verdict, kolvo::FillVerdict::LongerThanRecords);
  const std::string whole = "\n*** Error: the trailer record is 96 bytes - the records are 94\n";
  for (std::size_t capacity :
       std::vector<std::size_t>{1, 2, 30, 33, 34, whole.size(), whole.size() + 1}) {
    SCOPED_TRACE(capacity);
    char message[100];
    std::memset(message, '#', sizeof message);
    const std::size_t length = kolvo::describeFillRefusal(
        fill, read, kolvo::ControlRecordKind::Trailer, message, capacity);
    EXPECT_EQ(std::string(message, length), whole.substr(0, capacity - 1));
    EXPECT_EQ(message[length], '\0');
    EXPECT_EQ(message[capacity], '#');
  }
}

// ---- Filling a template under a conversion ------------------------------------------------------

struct ConvertedFillRow {
  kolvo::Encoding output;
  std::string text;
  std::string expected;  // the record's bytes, or the message of its refusal
  // Counted in bytes, or in characters where the next member is true. It can also be
  // templateRecordLength, and the record is then as long as its template makes it, without
  // padding.
  int32_t recordLength = 10;
  bool characters = false;  // --widths chars
  EmbeddedSign embedded = EmbeddedSign::Ibm;
  // The output byte that stands in for a character the output lacks or for a byte that is not
  // UTF-8. With noReplacement either one refuses the record.
  int32_t replacement = kolvo::noReplacement;
  // How many replacements the fill must report. It is compared where the record was filled, not
  // where it was refused.
  std::size_t replaced = 0;
  // Always in bytes, even when the record's length is in characters.
  int32_t capacity = 200;
};

// Fills the row's template as filled does, through a conversion from UTF-8 into the row's
// output; a record's bytes past its end must stay as they were.
std::string convertedFill(const ConvertedFillRow& row) {
  const ControlTemplate& read = readTemplate(row.text);
  // As in filled, the pointers follow the sum fields from left to right, because the values carry
  // no names.
  std::vector<const ExactTotal*> totals;
  for (int32_t k = 0; k < read.partCount; ++k) {
    const kolvo::ControlPart& part = read.parts[k];
    if (part.kind != ControlPartKind::Sum) continue;
    const std::string name(read.bytes + part.begin, static_cast<std::size_t>(part.length));
    totals.push_back(&namedTotals().at(name));
  }
  kolvo::ControlValues values;
  values.count = 1234;
  values.totals = totals.data();
  values.time = {2027, 1, 2, 3, 4, 5};
  values.style.embeddedSign = row.embedded;
  static kolvo::Conversion conversion;
  // The conversion is static and prepared anew for each row, so nothing of the last row's output
  // encoding or replacement byte may remain in it.
  kolvo::prepareConversion(kolvo::Encoding::Utf8, row.output, row.replacement, &conversion);
  char out[300];
  std::memset(out, '#', sizeof out);
  const kolvo::ControlFill fill = kolvo::fillConvertedControlRecord(
      read, values, row.recordLength, conversion, row.characters, out, row.capacity);
  if (fill.verdict == kolvo::FillVerdict::Filled) {
    // The length returned is in bytes and cannot simply be compared with recordLength: under
    // character widths a record of 12 characters with two accented letters has 14 bytes. The
    // expected text checks it instead.
    EXPECT_EQ(std::string(out + fill.length, 4), "####");
    EXPECT_EQ(fill.replaced, row.replaced);
    return std::string(out, static_cast<std::size_t>(fill.length));
  }
  char message[500];
  const std::size_t length = kolvo::describeFillRefusal(
      fill, read, kolvo::ControlRecordKind::Trailer, message, sizeof message);
  EXPECT_EQ(message[length], '\0');
  return std::string(message, length);
}

TEST(ControlRecords, UnderAConversionEachByteIsTheOutputsAndTheLengthInItsUnits) {
  using kolvo::Encoding;
  // 0x40 is the space in EBCDIC. A row takes substr(n) of it to pad n bytes of text to the default
  // length of 10.
  const std::string ebcdicSpaces(10, '\x40');
  // Text is converted before it is measured, so eight letters of two UTF-8 bytes each fit a record
  // of 8 in cp037. A sum's overpunched digit is written as its zoned byte: the 120 ends in C0 and
  // the -7.75 in D5, whatever character the code page has there. In the last row two characters
  // and a blank are 5 bytes, one more than the buffer holds.
  const std::vector<ConvertedFillRow> rows = {
      // The text, the count's digits and the padding in EBCDIC.
      {Encoding::Cp037, "H{count:6}", "\xC8\xF0\xF0\xF1\xF2\xF3\xF4\x40\x40\x40"},
      {Encoding::Cp1047, "{date:DD.MM.YYYY}", "\xF0\xF2\x4B\xF0\xF1\x4B\xF2\xF0\xF2\xF7"},
      {Encoding::Cp037, "{time:hh:mm}", "\xF0\xF3\x7A\xF0\xF4" + ebcdicSpaces.substr(5)},
      // An accented text takes one byte a letter: Größe is 5 bytes of cp273 (7 of UTF-8).
      {Encoding::Cp273,
       "Gr\xC3\xB6\xC3\x9F"
       "e",
       "\xC7\x99\x6A\xA1\x85" + ebcdicSpaces.substr(5)},
      {Encoding::Cp037, "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
       "\x43\x43\x43\x43\x43\x43\x43\x43", 8},
      // An overpunched digit of a sum is the zoned byte: in cp273 C0 is no longer the { it is in
      // cp037, and the } of a negative zero would be DC.
      {Encoding::Cp037, "{sum:qty:S9(5)}", "\xF0\xF0\xF1\xF2\xC0", 5},
      {Encoding::Cp273, "{sum:qty:S9(5)}", "\xF0\xF0\xF1\xF2\xC0", 5},
      {Encoding::Cp273, "{sum:amount:S9(5)V99}", "\xF0\xF0\xF0\xF0\xF7\xF7\xD5", 7},
      // The ASCII convention's letters are the output's letters; separate signs its + and -.
      {Encoding::Cp037, "{sum:amount:S9(5)V99}", "\xF0\xF0\xF0\xF0\xF7\xF7\xA4", 7, false,
       EmbeddedSign::Ascii},
      {Encoding::Cp1047, "{sum:amount:S9(5)V99 SIGN LEADING SEPARATE}",
       "\x60\xF0\xF0\xF0\xF0\xF7\xF7\xF5", 8},
      {Encoding::Cp1252, "{sum:qty:S9(3)}", "12{", 3},
      // UTF-8 output under --widths chars: the record's length and its padding in characters.
      {Encoding::Utf8,
       "Gr\xC3\xB6\xC3\x9F"
       "e{count:4}",
       "Gr\xC3\xB6\xC3\x9F"
       "e1234   ",
       12, true},
      {Encoding::Utf8,
       "Gr\xC3\xB6\xC3\x9F"
       "e{count:4}",
       "Gr\xC3\xB6\xC3\x9F"
       "e1234 ",
       12},
      {Encoding::Utf8, "e\xCC\x81", "e\xCC\x81 ", 3, true},  // a combining mark is a character
      {Encoding::Utf8, "\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9", 2, true},
      // As long as its template, where no record says how long.
      {Encoding::Cp037,
       "\xC3\xA4"
       "A",
       "\x43\xC1", kolvo::templateRecordLength},
      {Encoding::Utf8,
       "\xC3\xA4"
       "A",
       "\xC3\xA4"
       "A",
       kolvo::templateRecordLength, true},
      // Longer than the records in the widths' units.
      {Encoding::Utf8, "\xC3\x84\xC3\x96\xC3\x9C",
       "\n*** Error: the trailer record is 3 characters - the records are 2\n", 2, true},
      {Encoding::Cp037, "\xC3\x84\xC3\x96\xC3\x9C",
       "\n*** Error: the trailer record is 3 bytes - the records are 2\n", 2},
      {Encoding::Cp037, "{count:3}",
       "\n*** Error: the trailer record's count 1234 has more than 3 digits\n"},
      // A character the output lacks, unless a replacement byte stands for it.
      {Encoding::Cp037, "H\xC5\x81",
       "\n*** Error: the trailer record holds U+0141 (\xC5\x81), which cp037 lacks\n"},
      {Encoding::Cp037, "H\xC5\x81", "\xC8\x6F" + ebcdicSpaces.substr(2), 10, false,
       EmbeddedSign::Ibm, 0x6F, 1},
      {Encoding::Cp037,
       "H\xFF"
       "A",
       "\xC8\x6F\xC1" + ebcdicSpaces.substr(3), 10, false, EmbeddedSign::Ibm, 0x6F, 1},
      // The record's bytes beyond the buffer: a character of UTF-8 takes more than one.
      {Encoding::Utf8, "\xC3\xA9\xC3\xA9",
       "\n*** Error: the trailer record is 5 bytes - its buffer holds 4\n", 3, true,
       EmbeddedSign::Ibm, kolvo::noReplacement, 0, 4},
  };
  for (const ConvertedFillRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(convertedFill(row), row.expected);
  }
}

// This check needs neither a count nor totals, so it can run before there are any. The first row
// shows this: its count of 3 digits and its sum have no values yet, and its text passes.
TEST(ControlRecords, ATextTheOutputCannotHoldIsRefusedBeforeTheRun) {
  struct Row {
    kolvo::Encoding output;
    std::string text;
    std::string expected;  // empty: every text converts
  };
  // Literals and the formats of dates and times are checked as text, from the left, and the first
  // thing that does not convert is named: with two bad bytes the message shows one. A UTF-8
  // sequence that breaks off is shown with all the bytes it has.
  const std::vector<Row> rows = {
      {kolvo::Encoding::Cp037, "H\xC3\xA4{count:3}{sum:\xC5\x81:9}",
       ""},  // a sum's name is no text
      {kolvo::Encoding::Cp037, "{count:3}H\xC5\x81",
       "The text of --header-record holds U+0141 (\xC5\x81), which cp037 lacks"},
      {kolvo::Encoding::Cp1252, "{date:YYYY\xE2\x82\xAC}{time:hh\xC5\x81}",
       "The text of --header-record holds U+0141 (\xC5\x81), which cp1252 lacks"},
      {kolvo::Encoding::Cp437, "\xE2\x82\xAC",
       "The text of --header-record holds U+20AC (\xE2\x82\xAC), which cp437 lacks"},
      {kolvo::Encoding::Cp037, "a{count:1}\xE9t\xE9",
       "The text of --header-record holds 0xE9, which is not utf-8"},
      {kolvo::Encoding::Utf8, "ok\xF0\x9F\x98",
       "The text of --header-record holds 0xF0 0x9F 0x98, which is not utf-8"},
  };
  static kolvo::Conversion conversion;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    kolvo::prepareConversion(kolvo::Encoding::Utf8, row.output, kolvo::noReplacement, &conversion);
    const ControlTemplate& read = readTemplate(row.text);
    // checkControlText sets this to the part it refused, and the description needs it to find the
    // bytes in the template. In the second row that is not the first part, as a count stands
    // before the text.
    int32_t part = -1;
    const kolvo::ConversionResult checked = kolvo::checkControlText(read, conversion, &part);
    char message[200];
    std::memset(message, '#', sizeof message);
    std::size_t length = 0;
    // A text that converts has nothing to describe, so the length stays 0 and the comparison is
    // with the row's empty string.
    if (checked.verdict != kolvo::ConversionVerdict::Converted)
      length = kolvo::describeControlTextRefusal(checked, read, part, "--header-record", row.output,
                                                 message, sizeof message);
    EXPECT_EQ(std::string(message, length), row.expected);
  }
}

}  // namespace
