// COBOL pictures: the pictures read and refused (with their texts), the values written and
// refused, every sign convention, and the messages of refused values as print shows them.
#include "output/picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "console/console.h"
#include "fake_platform.h"

namespace {

using kolvo::EmbeddedSign;
using kolvo::NumberStyle;
using kolvo::NumberVerdict;
using kolvo::Picture;
using kolvo::PictureKind;
using kolvo::PictureVerdict;
using kolvo::SignPlace;

// Short names for the cells of the tables below. `trailing` is also the place expected for
// unsigned and text pictures, where no sign is written, so a reader that leaves signPlace at some
// other value for those fails EachFormIsRead.
constexpr PictureKind text = PictureKind::Text;
constexpr PictureKind number = PictureKind::Number;
constexpr SignPlace trailing = SignPlace::Trailing;
constexpr SignPlace leading = SignPlace::Leading;

// A picture that must be read: the rows' pictures are right.
Picture read(const std::string& picture) {
  // Reading takes two passes because readPicture checks the picture's size against a row length
  // that this helper isn't given. The first pass gives 0 as the length and its verdict is dropped:
  // for S9(7)V99 that is a size mismatch, yet `sized.size` is already 9. The second pass gives
  // that 9 back and must succeed. The helper therefore relies on the size being filled in even
  // when the length doesn't match.
  Picture read;
  Picture sized;
  kolvo::readPicture(picture.data(), static_cast<int32_t>(picture.size()), 0, &sized);
  // Only this second verdict counts, and the picture returned comes from this pass, not from
  // `sized`.
  const PictureVerdict verdict =
      kolvo::readPicture(picture.data(), static_cast<int32_t>(picture.size()), sized.size, &read);
  // EXPECT rather than ASSERT: GoogleTest's fatal assertions return without a value, which a
  // function returning a Picture can't do. After a failure the caller still gets a Picture and
  // goes on, so further failures of the same row may just follow from this one.
  EXPECT_EQ(verdict, PictureVerdict::Read) << picture;
  return read;
}

// Checks all the fields a read picture carries, not just the verdict, so a clause that is accepted
// but ignored still fails. Case, blanks around and between the words, and the optional words SIGN,
// IS and CHARACTER must make no difference to the result.
TEST(Pictures, EachFormIsRead) {
  struct Row {
    std::string picture;
    PictureKind kind;
    int32_t integerDigits;
    int32_t decimalDigits;
    bool isSigned;
    SignPlace place;
    bool separate;
    int32_t size;
  };
  // The size is the sum of both digit counts, plus one byte for a separate sign. S and V take no
  // byte themselves: S9(7)V99 is 7 + 2 = 9 bytes, and with SEPARATE 10. Repeated symbols add up on
  // their side of the V, so 9V9(3)9 has 1 integer digit and 3 + 1 = 4 decimals. Text pictures keep
  // both digit counts at 0 and carry their length in the size alone: X(2)9(3)X is 2 + 3 + 1 = 6.
  const Row rows[] = {
      {"X(10)", text, 0, 0, false, trailing, false, 10},
      {"x(3)xx", text, 0, 0, false, trailing, false, 5},
      {"XXX", text, 0, 0, false, trailing, false, 3},
      {"X(2)9(3)X", text, 0, 0, false, trailing, false, 6},  // alphanumeric, as COBOL has it
      {"9(5)", number, 5, 0, false, trailing, false, 5},
      {"99999", number, 5, 0, false, trailing, false, 5},
      {"9(05)", number, 5, 0, false, trailing, false, 5},
      {"9(3)99V9(2)", number, 5, 2, false, trailing, false, 7},
      {"9V9(3)9", number, 1, 4, false, trailing, false, 5},
      {"9(5)V", number, 5, 0, false, trailing, false, 5},
      {"V99", number, 0, 2, false, trailing, false, 2},
      {"SV9", number, 0, 1, true, trailing, false, 1},
      {"S9(7)V99", number, 7, 2, true, trailing, false, 9},
      {"s9(7)v99", number, 7, 2, true, trailing, false, 9},
      {"S9(7)V99 SIGN TRAILING", number, 7, 2, true, trailing, false, 9},
      {"S9(7)V99 SIGN LEADING", number, 7, 2, true, leading, false, 9},
      {"S9(7)V99 SIGN LEADING SEPARATE", number, 7, 2, true, leading, true, 10},
      {"S9(7)V99 SIGN TRAILING SEPARATE", number, 7, 2, true, trailing, true, 10},
      {"S9(7)V99 SIGN IS LEADING SEPARATE CHARACTER", number, 7, 2, true, leading, true, 10},
      {"s9(7)v99 sign is trailing separate character", number, 7, 2, true, trailing, true, 10},
      {"S9(7)V99 Sign Is Leading", number, 7, 2, true, leading, false, 9},
      {"S9(7)V99 LEADING SEPARATE", number, 7, 2, true, leading, true, 10},  // SIGN IS optional
      {"S9(7)V99 TRAILING", number, 7, 2, true, trailing, false, 9},
      {"S9(7)V99 SIGN TRAILING SEPARATE CHARACTER", number, 7, 2, true, trailing, true, 10},
      {"  S9(3)  SIGN\tIS  LEADING  ", number, 3, 0, true, leading, false, 3},
      {"9(38)", number, 38, 0, false, trailing, false, 38},
      {"S9(30)V9(8) SIGN LEADING SEPARATE", number, 30, 8, true, leading, true, 39},
      {"X(65538)", text, 0, 0, false, trailing, false, kolvo::maxTextPictureSize},
  };
  for (const Row& row : rows) {
    // Names the picture in the failures of this pass of the loop, since the expectations below
    // show only the differing values.
    SCOPED_TRACE(row.picture);
    const Picture picture = read(row.picture);
    EXPECT_EQ(picture.kind, row.kind);
    EXPECT_EQ(picture.integerDigits, row.integerDigits);
    EXPECT_EQ(picture.decimalDigits, row.decimalDigits);
    EXPECT_EQ(picture.isSigned, row.isSigned);
    EXPECT_EQ(picture.signPlace, row.place);
    EXPECT_EQ(picture.separateSign, row.separate);
    EXPECT_EQ(picture.size, row.size);
  }
}

// A blank picture is not an error: it reads as kind None with size 0, and the row length of 12 is
// not held against that size. Callers must therefore look at the kind, not only at the verdict,
// before they use the picture.
TEST(Pictures, NoPictureIsATextColumnOfAnyLength) {
  for (const std::string value : {"", " ", " \t "}) {
    Picture picture;
    // A value the reader has to overwrite: if it left the size alone for blank pictures, 7 would
    // remain and the check for 0 below would fail.
    picture.size = 7;
    EXPECT_EQ(kolvo::readPicture(value.data(), static_cast<int32_t>(value.size()), 12, &picture),
              PictureVerdict::Read);
    EXPECT_EQ(picture.kind, PictureKind::None);
    EXPECT_EQ(picture.size, 0);
  }
}

// With anyRowLength in place of a real length the comparison of sizes is dropped, and the caller
// takes the size from the picture. The size is compared for refused rows too: 9(39) still reports
// 39, while ZZ9, whose symbols aren't taken, leaves 0.
TEST(Pictures, AnyRowLengthTakesThePicturesOwnSize) {
  struct Row {
    std::string picture;
    PictureVerdict verdict;
    int32_t size;
  };
  const Row rows[] = {
      {"S9(13)V99", PictureVerdict::Read, 15},
      {"S9(13)V99 SIGN LEADING SEPARATE", PictureVerdict::Read, 16},
      {"X(3)", PictureVerdict::Read, 3},
      {"9(39)", PictureVerdict::TooManyDigits, 39},  // the other refusals stay
      {"ZZ9", PictureVerdict::Unsupported, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.picture);
    Picture picture;
    EXPECT_EQ(kolvo::readPicture(row.picture.data(), static_cast<int32_t>(row.picture.size()),
                                 kolvo::anyRowLength, &picture),
              row.verdict);
    EXPECT_EQ(picture.size, row.size);
  }
}

// Runs readPicture and describePictureRefusal as a pair: the verdict and the partly filled Picture
// from the first go straight into the second. The text quotes the picture in its given case and
// inner spacing, but without the blanks around it and with control bytes as escapes, so the byte 1
// is shown as \x01.
TEST(Pictures, EachRefusalIsNamedWithThePictureAsGiven) {
  // The endings of the Unsupported and Malformed texts, kept once because many rows share them.
  // The two differ in cause: an unknown symbol or word gives the first, known ones in a wrong
  // order or with a bad count give the second. That is why SIGNLEADING in one word is Unsupported,
  // while LEADING TRAILING is Malformed.
  const std::string onlyThese = ": only X, 9, S and V pictures are written";
  const std::string notCobol = " is not a picture of X, 9, S and V as COBOL writes it";
  // Built from the constant, so the expected text follows the limit. The counts 65538 and 65539 in
  // the rows are literals and must be changed by hand if the limit moves.
  const std::string longest = std::to_string(kolvo::maxTextPictureSize);
  struct Row {
    std::string picture;
    int32_t length;  // the row's
    PictureVerdict verdict;
    std::string message;
  };
  // The row lengths mostly equal the size a laxer reader would arrive at, so that it would accept
  // the picture instead of stumbling on the length. For example, 18446744073709551621 is 2^64 + 5
  // and becomes 5 in a 64-bit count, and 4294967297 is 2^32 + 1 and becomes 1 in a 32-bit one;
  // their rows have lengths 5 and 1. Keep this pairing when adding rows, or a wrong reading may be
  // hidden behind a size mismatch.
  const Row rows[] = {
      // Other symbols, editing pictures and usages.
      {"9(5)COMP-3", 5, PictureVerdict::Unsupported, "picture 9(5)COMP-3" + onlyThese},
      {"9(5) COMP-3", 5, PictureVerdict::Unsupported, "picture 9(5) COMP-3" + onlyThese},
      {"S9(5) COMP", 5, PictureVerdict::Unsupported, "picture S9(5) COMP" + onlyThese},
      {"9(5) DISPLAY", 5, PictureVerdict::Unsupported, "picture 9(5) DISPLAY" + onlyThese},
      {"S9(5) SIGN LEADING COMP-3", 5, PictureVerdict::Unsupported,
       "picture S9(5) SIGN LEADING COMP-3" + onlyThese},
      {"P99", 2, PictureVerdict::Unsupported, "picture P99" + onlyThese},
      {"99PPP", 2, PictureVerdict::Unsupported, "picture 99PPP" + onlyThese},
      {"ZZ9", 3, PictureVerdict::Unsupported, "picture ZZ9" + onlyThese},
      {"9(5).99", 8, PictureVerdict::Unsupported, "picture 9(5).99" + onlyThese},
      {"99,999", 6, PictureVerdict::Unsupported, "picture 99,999" + onlyThese},
      {"+9(5)", 6, PictureVerdict::Unsupported, "picture +9(5)" + onlyThese},
      {"9(5)-", 6, PictureVerdict::Unsupported, "picture 9(5)-" + onlyThese},
      {"$$9.99", 6, PictureVerdict::Unsupported, "picture $$9.99" + onlyThese},
      {"9(5)CR", 7, PictureVerdict::Unsupported, "picture 9(5)CR" + onlyThese},
      {"A(5)", 5, PictureVerdict::Unsupported, "picture A(5)" + onlyThese},
      {"S9(3) SIGN LEADING\x01", 3, PictureVerdict::Unsupported,
       "picture S9(3) SIGN LEADING\\x01" + onlyThese},
      // The symbols, in an order COBOL does not take.
      {"9(0)", 0, PictureVerdict::Malformed, "picture 9(0)" + notCobol},
      {"9()", 1, PictureVerdict::Malformed, "picture 9()" + notCobol},
      {"9(", 1, PictureVerdict::Malformed, "picture 9(" + notCobol},
      {"9(5", 5, PictureVerdict::Malformed, "picture 9(5" + notCobol},
      {"9(5 )", 5, PictureVerdict::Malformed, "picture 9(5 )" + notCobol},
      {"9(x)", 1, PictureVerdict::Malformed, "picture 9(x)" + notCobol},
      {"9(5)(3)", 5, PictureVerdict::Malformed, "picture 9(5)(3)" + notCobol},
      {"(5)", 5, PictureVerdict::Malformed, "picture (5)" + notCobol},
      {"9)", 1, PictureVerdict::Malformed, "picture 9)" + notCobol},
      {"S(3)", 3, PictureVerdict::Malformed, "picture S(3)" + notCobol},
      {"9V(2)", 3, PictureVerdict::Malformed, "picture 9V(2)" + notCobol},
      {"9S9", 2, PictureVerdict::Malformed, "picture 9S9" + notCobol},
      {"SS9", 1, PictureVerdict::Malformed, "picture SS9" + notCobol},
      {"9V9V9", 3, PictureVerdict::Malformed, "picture 9V9V9" + notCobol},
      {"S", 0, PictureVerdict::Malformed, "picture S" + notCobol},
      {"V", 0, PictureVerdict::Malformed, "picture V" + notCobol},
      {"SV", 0, PictureVerdict::Malformed, "picture SV" + notCobol},
      {"SX(3)", 3, PictureVerdict::Malformed, "picture SX(3)" + notCobol},
      {"X(3)V9", 4, PictureVerdict::Malformed, "picture X(3)V9" + notCobol},
      {"S9(3) SIGN", 3, PictureVerdict::Malformed, "picture S9(3) SIGN" + notCobol},
      {"S9(3) SIGN IS", 3, PictureVerdict::Malformed, "picture S9(3) SIGN IS" + notCobol},
      {"S9(3) IS LEADING", 3, PictureVerdict::Malformed, "picture S9(3) IS LEADING" + notCobol},
      {"S9(3) SIGN SEPARATE", 4, PictureVerdict::Malformed,
       "picture S9(3) SIGN SEPARATE" + notCobol},
      {"S9(3) SEPARATE LEADING", 4, PictureVerdict::Malformed,
       "picture S9(3) SEPARATE LEADING" + notCobol},
      {"S9(3) LEADING CHARACTER", 3, PictureVerdict::Malformed,
       "picture S9(3) LEADING CHARACTER" + notCobol},
      {"S9(3) LEADING SEPARATE CHARACTER CHARACTER", 4, PictureVerdict::Malformed,
       "picture S9(3) LEADING SEPARATE CHARACTER CHARACTER" + notCobol},
      {"S9(3) LEADING TRAILING", 3, PictureVerdict::Malformed,
       "picture S9(3) LEADING TRAILING" + notCobol},
      {"S9(3) SIGN SIGN LEADING", 3, PictureVerdict::Malformed,
       "picture S9(3) SIGN SIGN LEADING" + notCobol},
      {"S9(3) SIGNLEADING", 3, PictureVerdict::Unsupported,
       "picture S9(3) SIGNLEADING" + onlyThese},
      // Beyond the bounds, counts far past any integer included.
      {"9(39)", 39, PictureVerdict::TooManyDigits,
       "picture 9(39) has 39 digits - a number has at most 38"},
      {"S9(30)V9(9)", 39, PictureVerdict::TooManyDigits,
       "picture S9(30)V9(9) has 39 digits - a number has at most 38"},
      {"9(20)9(19)", 39, PictureVerdict::TooManyDigits,
       "picture 9(20)9(19) has 39 digits - a number has at most 38"},
      {"X(65539)", 65539, PictureVerdict::TooLong,
       "picture X(65539) is longer than " + longest + " bytes"},
      {"X(99999999999999999999999)", 5, PictureVerdict::TooLong,
       "picture X(99999999999999999999999) is longer than " + longest + " bytes"},
      {"X(18446744073709551621)", 5, PictureVerdict::TooLong,  // 5 where a count wraps around
       "picture X(18446744073709551621) is longer than " + longest + " bytes"},
      {"9(4294967297)", 1, PictureVerdict::TooLong,
       "picture 9(4294967297) is longer than " + longest + " bytes"},
      // A sign clause without S.
      {"9(5) SIGN LEADING", 5, PictureVerdict::SignWithoutS,
       "picture 9(5) SIGN LEADING has a SIGN clause but no S"},
      {"X(5) TRAILING SEPARATE", 6, PictureVerdict::SignWithoutS,
       "picture X(5) TRAILING SEPARATE has a SIGN clause but no S"},
      // The size against the row's length.
      {"S9(7)V99", 10, PictureVerdict::SizeMismatch, "picture S9(7)V99 is 9 bytes - length is 10"},
      {" S9(7)V99 ", 10, PictureVerdict::SizeMismatch,
       "picture S9(7)V99 is 9 bytes - length is 10"},
      {"S9(7)V99 SIGN LEADING SEPARATE", 9, PictureVerdict::SizeMismatch,
       "picture S9(7)V99 SIGN LEADING SEPARATE is 10 bytes - length is 9"},
      {"S9(7)V99 SIGN TRAILING", 10, PictureVerdict::SizeMismatch,
       "picture S9(7)V99 SIGN TRAILING is 9 bytes - length is 10"},
      {"X(5)", 4, PictureVerdict::SizeMismatch, "picture X(5) is 5 bytes - length is 4"},
      {"9(5)", 0, PictureVerdict::SizeMismatch, "picture 9(5) is 5 bytes - length is 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.picture);
    Picture picture;
    // Two lengths are in play: this one is the length of the picture's text, `row.length` the
    // number of bytes the row has for the field. Both are int32_t, so the compiler won't notice
    // them swapped.
    const auto length = static_cast<int32_t>(row.picture.size());
    const PictureVerdict verdict =
        kolvo::readPicture(row.picture.data(), length, row.length, &picture);
    EXPECT_EQ(verdict, row.verdict);
    // Large enough for the longest text expected above with its terminator, so nothing is cut
    // here; cutting has its own test below.
    char message[400];
    const std::size_t written = kolvo::describePictureRefusal(
        verdict, picture, row.picture.data(), length, row.length, message, sizeof message);
    // The returned count leaves out the terminator, which is checked separately at that index.
    EXPECT_EQ(std::string(message, written), row.message);
    EXPECT_EQ(message[written], '\0');
  }
}

// The capacity counts the terminator, so at most capacity - 1 characters of text are written and
// the return value is the count after cutting, not the length the full text would have had.
TEST(Pictures, ARefusalTextStaysWithinItsBuffer) {
  const std::string picture = "S9(7)V99";
  Picture read;
  // ASSERT, because `read` supplies the 9 bytes named in the text below. The 8 is the length of
  // the picture's text and the 10 is the row's length.
  ASSERT_EQ(kolvo::readPicture(picture.data(), 8, 10, &read), PictureVerdict::SizeMismatch);
  // The full text has 42 characters. Capacity 43 is the smallest that holds it with its
  // terminator, 44 leaves one byte over, 5 cuts it to "pict", and 1 has room for the terminator
  // alone.
  for (std::size_t capacity : {1, 5, 12, 30, 43, 44}) {
    SCOPED_TRACE(capacity);
    char message[64];
    // The filling shows a write past the capacity, as message[capacity] must still be '#'. For
    // that index to exist, the capacities above have to stay below the buffer's 64 bytes.
    std::memset(message, '#', sizeof message);
    const std::size_t written = kolvo::describePictureRefusal(
        PictureVerdict::SizeMismatch, read, picture.data(), 8, 10, message, capacity);
    EXPECT_EQ(std::string(message, written),
              std::string("picture S9(7)V99 is 9 bytes - length is 10").substr(0, capacity - 1));
    EXPECT_EQ(message[written], '\0');
    EXPECT_EQ(message[capacity], '#');
  }
  // A picture that was read has no refusal to describe: the count is 0, but the terminator is
  // still written, so despite its name the byte ends as '\0'. One char with capacity 1 also leaves
  // no room for more than that.
  char untouched = '#';
  EXPECT_EQ(kolvo::describePictureRefusal(PictureVerdict::Read, read, picture.data(), 8, 10,
                                          &untouched, 1),
            0u);
  EXPECT_EQ(untouched, '\0');
}

// A refused value as the rows write it: the verdict and its count.
std::string refused(NumberVerdict verdict, int32_t count = 0) {
  // Indexed by the verdict's numeric value, so a verdict added to the enum needs its string here
  // at the same position, or the lookup runs past the array. Expected and actual strings both come
  // from this function, which makes the wording itself free to change as long as the strings stay
  // distinct.
  static const char* const names[] = {"fits", "not a number", "negative", "integer digits",
                                      "decimals"};
  return std::string("refused: ") + names[static_cast<int>(verdict)] + " " + std::to_string(count);
}

// The picture's bytes for the value, or refused(...) when it is refused. Every
// row is checked to write nothing outside the picture's size, and to get checkNumber's verdict.
std::string written(const std::string& pictureText, const std::string& value,
                    NumberStyle style = {}) {
  // Writing and checking are compared on each call, so the tables that go through this function
  // test checkNumber as well without rows of their own.
  const Picture picture = read(pictureText);
  // One guard byte on either side of the largest number. The number starts at out + 1, so out[0]
  // is the guard before it and out[picture.size + 1] the one after it; for a 9 byte picture these
  // are the bytes 0 and 10.
  char out[kolvo::maxNumberSize + 2];
  std::memset(out, '#', sizeof out);
  const kolvo::NumberFit fit =
      kolvo::writeNumber(picture, style, value.data(), static_cast<int32_t>(value.size()), out + 1);
  const kolvo::NumberFit checked =
      kolvo::checkNumber(picture, style, value.data(), static_cast<int32_t>(value.size()));
  EXPECT_EQ(checked.verdict, fit.verdict) << pictureText << " " << value;
  EXPECT_EQ(checked.count, fit.count) << pictureText << " " << value;
  EXPECT_EQ(out[0], '#') << pictureText << " " << value;
  EXPECT_EQ(out[picture.size + 1], '#') << pictureText << " " << value;
  // The guards have been checked by now for refused values as well. What a refused value leaves
  // between them isn't looked at.
  if (fit.verdict != NumberVerdict::Fits) return refused(fit.verdict, fit.count);
  return std::string(out + 1, static_cast<std::size_t>(picture.size));
}

// One line of a table for checkRows. As `expected` is a plain string, accepted and refused values
// can stand in the same table.
struct ValueRow {
  std::string picture;
  std::string value;
  std::string expected;  // the bytes, or refused(...)
};

// Takes the half-open range from `begin` up to `end`. Without a style the defaults apply, which
// the tables show to be the decimal point and the IBM form of the embedded sign. A failing row
// doesn't stop the ones after it.
void checkRows(const ValueRow* begin, const ValueRow* end, NumberStyle style = {}) {
  for (const ValueRow* row = begin; row != end; ++row)
    EXPECT_EQ(written(row->picture, row->value, style), row->expected)
        << row->picture << " \"" << row->value << "\"";
}

TEST(Numbers, AcceptedValuesAreWrittenDigitForDigit) {
  // Integer digits are filled with zeros on the left, decimals on the right, and the point is not
  // written: 12.5 in 9(5)V99 becomes 00012 and 50. An embedded sign replaces the last digit:
  // -1234.56 in S9(7)V99 has the digits 000123456, and the negative 6 is written as O, giving
  // 00012345O. A separate sign takes its own byte instead, so -1234.5 becomes - and 000123450. An
  // empty or blank value counts as zero.
  const ValueRow rows[] = {
      {"9(5)V99", "12.5", "0001250"},
      {"9(5)V99", "12", "0001200"},
      {"9(5)V99", "12.", "0001200"},
      {"9(5)V99", ".5", "0000050"},
      {"9(5)V99", "0.05", "0000005"},
      {"9(5)V99", "12.34", "0001234"},
      {"9(5)V99", "+12.34", "0001234"},
      {"9(5)V99", " 5.00", "0000500"},
      {"9(5)V99", "5.00   ", "0000500"},
      {"9(5)V99", "   +5   ", "0000500"},
      {"9(5)V99", "", "0000000"},
      {"9(5)V99", "    ", "0000000"},
      {"9(5)V99", "0", "0000000"},
      {"9(5)V99", "-0", "0000000"},  // zero is positive, also without S
      {"9(5)V99", "-0.00", "0000000"},
      {"9(5)V99", "-000.", "0000000"},
      {"9(5)V99", "00000000012.5", "0001250"},  // leading zeros take no place
      {"9(5)V99", "99999.99", "9999999"},       // the largest
      {"9(5)", "7", "00007"},
      {"9(5)", "12345", "12345"},
      {"9(5)", "12.", "00012"},
      {"99999", "099999", "99999"},
      {"9(3)99V9(2)", "1.5", "0000150"},
      {"V99", ".99", "99"},
      {"V99", "0.01", "01"},
      {"V99", "000.1", "10"},
      {"S9(7)V99", "12.5", "00000125{"},
      {"S9(7)V99", "-12.5", "00000125}"},
      {"S9(7)V99", "-1234.56", "00012345O"},
      {"S9(7)V99", "9999999.99", "99999999I"},
      {"S9(7)V99", "-9999999.99", "99999999R"},
      {"S9(7)V99", "-0.00", "00000000{"},
      {"S9(7)V99", "-0.01", "00000000J"},
      {"9(38)", std::string(38, '9'), std::string(38, '9')},
      {"S9(30)V9(8) SIGN LEADING SEPARATE", "-" + std::string(30, '9') + "." + std::string(8, '9'),
       "-" + std::string(38, '9')},
      {"S9(7)V99 SIGN LEADING SEPARATE", "-1234.5", "-000123450"},
      {"S9(7)V99 SIGN TRAILING SEPARATE", "1234.5", "000123450+"},
  };
  checkRows(std::begin(rows), std::end(rows));
}

// A value can break more than one rule, and the rows fix which is named first: 12345678.x is not a
// number although it also has too many digits, and -123456 in 9(5) is negative although it has six
// digits.
TEST(Numbers, RefusedValuesAreNamedWithTheirCounts) {
  const std::string notANumber = refused(NumberVerdict::NotANumber);
  const std::string negative = refused(NumberVerdict::Negative);
  // The count is the number of digits the value has, not how many are too many: 100000 in 9(5)
  // gives 6, and leading zeros don't change that.
  auto integerDigits = [](int32_t count) {
    return refused(NumberVerdict::TooManyIntegerDigits, count);
  };
  // Trailing zeros do count here, unlike leading zeros before the point: 12.500 has 3 decimals and
  // 1.0 has 1, and both are refused although their last digits are zero.
  auto decimals = [](int32_t count) { return refused(NumberVerdict::TooManyDecimals, count); };
  // The row with an embedded zero byte passes the length 2 to std::string, as the literal alone
  // would end at that byte and turn the row into a plain, accepted 5.
  const ValueRow rows[] = {
      // Not a number at all.
      {"S9(7)V99", "1,234.50", notANumber},
      {"S9(7)V99", "1 234.50", notANumber},
      {"S9(7)V99", "1'234.50", notANumber},
      {"S9(7)V99", "12,5", notANumber},  // no decimal comma asked for
      {"S9(7)V99", "1e5", notANumber},
      {"S9(7)V99", "1E5", notANumber},
      {"S9(7)V99", "1.5e2", notANumber},
      {"S9(7)V99", "abc", notANumber},
      {"S9(7)V99", "12a", notANumber},
      {"S9(7)V99", "0x10", notANumber},
      {"S9(7)V99", "1.2.3", notANumber},
      {"S9(7)V99", "1..2", notANumber},
      {"S9(7)V99", "-", notANumber},
      {"S9(7)V99", "+", notANumber},
      {"S9(7)V99", " - ", notANumber},
      {"S9(7)V99", ".", notANumber},
      {"S9(7)V99", "-.", notANumber},
      {"S9(7)V99", "- 5", notANumber},
      {"S9(7)V99", "5-", notANumber},
      {"S9(7)V99", "--5", notANumber},
      {"S9(7)V99", "+-5", notANumber},
      {"S9(7)V99", "1 2", notANumber},
      {"S9(7)V99", "\t5", notANumber},  // spaces only around a value
      {"S9(7)V99", "5\r", notANumber},
      {"S9(7)V99", std::string("5\0", 2), notANumber},
      {"S9(7)V99", "\xD9\xA1", notANumber},    // a digit of another script
      {"S9(7)V99", "12345678.x", notANumber},  // not a number comes before too many digits
      {"S9(7)V99", "1.123x", notANumber},
      // A minus in a picture without S.
      {"9(5)", "-5", negative},
      {"9(3)V99", "-0.01", negative},
      {"9(3)V99", "-.5", negative},
      {"9(5)", "-123456", negative},
      // More integer digits than the picture holds: leading zeros do not count.
      {"9(5)", "100000", integerDigits(6)},
      {"9(5)", "0000100000", integerDigits(6)},
      {"S9(7)V99", "10000000.00", integerDigits(8)},  // the largest and one
      {"S9(7)V99", "-10000000", integerDigits(8)},
      {"S9(5)V99", "12345678", integerDigits(8)},
      {"V99", "1.5", integerDigits(1)},
      {"9(38)", "1" + std::string(38, '0'), integerDigits(39)},
      // More decimals than it holds: nothing is rounded.
      {"S9(7)V99", "12.345", decimals(3)},
      {"S9(7)V99", "9999999.999", decimals(3)},
      {"S9(7)V99", "12.500", decimals(3)},
      {"9(5)", "1.5", decimals(1)},
      {"9(5)", "1.0", decimals(1)},
  };
  checkRows(std::begin(rows), std::end(rows));
}

// The comma replaces the point rather than joining it, so 12.5 is no longer a number. Nor is a
// comma read as a thousands separator: 1,234 is one with three decimals, which V99 refuses with
// the count 3.
TEST(Numbers, TheDecimalCommaTakesThePointsPlace) {
  const std::string notANumber = refused(NumberVerdict::NotANumber);
  const ValueRow rows[] = {
      {"9(5)V99", "12,5", "0001250"},
      {"9(5)V99", ",5", "0000050"},
      {"9(5)V99", " -0,00 ", "0000000"},
      {"S9(5)V99", "-1234,56", "012345O"},
      {"9(5)V99", "12,", "0001200"},
      {"9(5)V99", "12.5", notANumber},
      {"9(5)V99", "1.234,50", notANumber},
      {"9(5)V99", "1,2,3", notANumber},
      {"9(5)V99", ",", notANumber},
      {"9(5)V99", "1,234", refused(NumberVerdict::TooManyDecimals, 3)},
  };
  // Only the comma is set; the embedded sign keeps its default, hence the O for the negative 6 in
  // -1234,56.
  NumberStyle style;
  style.decimalComma = true;
  checkRows(std::begin(rows), std::end(rows), style);
}

// Each sign convention at zero, one and nine, positive and negative: a digit before the sign
// shows where it goes, -0 is written as 0.
TEST(Numbers, EverySignConventionAtZeroOneAndNine) {
  // Both arrays run in step: the same index has the same digit and sign, once in the last place
  // (1) and once in the first (10). `expected` follows this order too, so all three change
  // together, along with the 6 in the loop.
  const char* const values[] = {"0", "1", "9", "-0", "-1", "-9"};
  const char* const leadValues[] = {"0", "10", "90", "-0", "-10", "-90"};
  struct Row {
    std::string picture;
    EmbeddedSign embedded;
    bool signLeads;  // the values with the digit first, where the sign goes
    std::string expected[6];
  };
  const EmbeddedSign ibm = EmbeddedSign::Ibm;
  const EmbeddedSign ascii = EmbeddedSign::Ascii;
  // Separate signs give the same bytes under both conventions, as the style only concerns embedded
  // ones. Their rows can use the trailing values even for LEADING, since the sign has its own byte
  // and replaces no digit. In the ASCII form positive digits stay as they are, so only the
  // negative values show the sign: q for 1 and y for 9.
  const Row rows[] = {
      {"S99", ibm, false, {"0{", "0A", "0I", "0{", "0J", "0R"}},
      {"S99 SIGN TRAILING", ibm, false, {"0{", "0A", "0I", "0{", "0J", "0R"}},
      {"S99 SIGN LEADING", ibm, true, {"{0", "A0", "I0", "{0", "J0", "R0"}},
      {"S99", ascii, false, {"00", "01", "09", "00", "0q", "0y"}},
      {"S99 SIGN TRAILING", ascii, false, {"00", "01", "09", "00", "0q", "0y"}},
      {"S99 SIGN LEADING", ascii, true, {"00", "10", "90", "00", "q0", "y0"}},
      {"S99 SIGN LEADING SEPARATE", ibm, false, {"+00", "+01", "+09", "+00", "-01", "-09"}},
      {"S99 SIGN LEADING SEPARATE", ascii, false, {"+00", "+01", "+09", "+00", "-01", "-09"}},
      {"S99 SIGN TRAILING SEPARATE", ibm, false, {"00+", "01+", "09+", "00+", "01-", "09-"}},
      {"S99 SIGN TRAILING SEPARATE", ascii, false, {"00+", "01+", "09+", "00+", "01-", "09-"}},
  };
  for (const Row& row : rows) {
    NumberStyle style;
    style.embeddedSign = row.embedded;
    for (int i = 0; i < 6; ++i) {
      // Picks the array whose digit of interest stands where the sign goes. With 1 under an
      // embedded leading sign, the sign would fall on the filling zero, and the byte for the digit
      // 1 wouldn't be tested.
      const std::string value = (row.signLeads ? leadValues : values)[i];
      EXPECT_EQ(written(row.picture, value, style), row.expected[i])
          << row.picture << " " << static_cast<int>(row.embedded) << " \"" << value << "\"";
    }
  }
}

// Every digit of both conventions, each sign: one wrong byte of a table shows here.
TEST(Numbers, EveryDigitOfBothEmbeddedConventions) {
  struct Row {
    // The strings below are indexed by the digit: position 6 of the IBM negatives is O. The first
    // byte of `negative` is the positive zero, because -0 is written as 0.
    EmbeddedSign embedded;
    const char* positive;
    const char* negative;  // 0 is written positive
  };
  const Row rows[] = {
      {EmbeddedSign::Ibm, "{ABCDEFGHI", "{JKLMNOPQR"},
      {EmbeddedSign::Ascii, "0123456789", "0qrstuvwxy"},
  };
  for (const Row& row : rows) {
    NumberStyle style;
    style.embeddedSign = row.embedded;
    // A picture of one digit has the same byte for its first and last place, so leading and
    // trailing signs must agree here.
    for (int digit = 0; digit < 10; ++digit) {
      const std::string value(1, static_cast<char>('0' + digit));
      EXPECT_EQ(written("S9", value, style), std::string(1, row.positive[digit])) << value;
      EXPECT_EQ(written("S9", "-" + value, style), std::string(1, row.negative[digit])) << value;
      EXPECT_EQ(written("S9 SIGN LEADING", "-" + value, style), std::string(1, row.negative[digit]))
          << value;
    }
  }
  // A zero digit of a negative value other than zero is negative.
  EXPECT_EQ(written("S99", "-10"), "1}");
}

// The digits and sign a value is read as, for those who add them up: the same reading as the
// written bytes, leading zeros dropped and decimals kept as given.
TEST(Numbers, DigitsAndSignOfAValue) {
  // Unlike the written bytes, these digits aren't filled up to the picture: -001234.5 gives 1234
  // and 5, where writing in S9(7)V99 would add zeros on both sides. A caller that adds values up
  // has to scale the decimals by their count itself.
  struct Row {
    std::string picture;
    std::string value;
    bool decimalComma;
    NumberVerdict verdict;
    bool negative;
    std::string integer;
    std::string decimals;
  };
  const NumberVerdict fits = NumberVerdict::Fits;
  // The integer part can be empty: leading zeros are dropped down to the last one, so -0.00 gives
  // no integer digits and the decimals 00, and its sign is reported as positive.
  const Row rows[] = {
      {"S9(7)V99", " -001234.5 ", false, fits, true, "1234", "5"},
      {"S9(7)V99", "+12.50", false, fits, false, "12", "50"},
      {"S9(7)V99", "-0.00", false, fits, false, "", "00"},  // zero is positive
      {"S9(7)V99", "-.05", false, fits, true, "", "05"},
      {"S9(7)V99", "", false, fits, false, "", ""},
      {"S9(7)V99", "7.", false, fits, false, "7", ""},
      {"9(5)V99", "12,25", true, fits, false, "12", "25"},
      {"9(5)", "12,25", false, NumberVerdict::NotANumber, false, "", ""},
      {"9(5)", "-3", false, NumberVerdict::Negative, true, "", ""},
      {"9(5)", "123456", false, NumberVerdict::TooManyIntegerDigits, false, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.picture + " \"" + row.value + "\"");
    NumberStyle style;
    style.decimalComma = row.decimalComma;
    const kolvo::NumberDigits digits = kolvo::readNumberDigits(
        read(row.picture), style, row.value.data(), static_cast<int32_t>(row.value.size()));
    EXPECT_EQ(digits.fit.verdict, row.verdict);
    // Checked for refusals too: -3 in 9(5) is refused, but reported as negative.
    EXPECT_EQ(digits.negative, row.negative);
    // For a refused value only the verdict and the sign are compared, and the digits are left
    // unread.
    if (row.verdict != fits) continue;
    // The digits are taken by their count, not up to a terminator.
    EXPECT_EQ(std::string(digits.integer, static_cast<std::size_t>(digits.integerCount)),
              row.integer);
    EXPECT_EQ(std::string(digits.decimals, static_cast<std::size_t>(digits.decimalCount)),
              row.decimals);
  }
}

// A null pointer with length 0 must be taken like an empty string, both when writing and when only
// checking.
TEST(Numbers, AnEmptyFieldWithoutItsBytesIsZero) {
  const Picture picture = read("S9(3)V9");
  // Exactly the size of S9(3)V9, with no room for a terminator, which is why the string below is
  // built with the length 4. The result is four zeros, the last one carrying the positive sign as
  // {.
  char out[4];
  EXPECT_EQ(kolvo::writeNumber(picture, {}, nullptr, 0, out).verdict, NumberVerdict::Fits);
  EXPECT_EQ(std::string(out, 4), "000{");
  EXPECT_EQ(kolvo::checkNumber(picture, {}, nullptr, 0).verdict, NumberVerdict::Fits);
}

// The messages of refused values as the caller prints them: through print, whose %s shows the
// value's control bytes as escapes.
TEST(Numbers, RefusalMessagesAsPrinted) {
  struct Row {
    NumberVerdict verdict;
    // `count` is the number of digits the value has, `holds` the number the picture takes on that
    // side of the V: 8 against 5 for S9(5)V99, and 1 against 0 for the integer part of V99. Both
    // are 0 where the text names the value instead, and `value` is empty where the text names the
    // counts.
    int32_t count;
    int32_t holds;
    std::string picture;
    std::string value;
    std::string expected;
  };
  const Row rows[] = {
      {NumberVerdict::NotANumber, 0, 0, "S9(7)V99", "1,234.50",
       "\n*** Error: Line 12 field 4 (amount) is not a number for S9(7)V99: \"1,234.50\"\n"},
      {NumberVerdict::NotANumber, 0, 0, "S9(7)V99", "1\r\n2",
       "\n*** Error: Line 12 field 4 (amount) is not a number for S9(7)V99: \"1\\r\\n2\"\n"},
      {NumberVerdict::Negative, 0, 0, "9(5)", "-5",
       "\n*** Error: Line 12 field 4 (amount) is negative - 9(5) has no sign: \"-5\"\n"},
      {NumberVerdict::TooManyDecimals, 3, 2, "S9(7)V99", "",
       "\n*** Error: Line 12 field 4 (amount) has 3 decimals - S9(7)V99 holds 2\n"},
      {NumberVerdict::TooManyDecimals, 1, 0, "9(5)", "",
       "\n*** Error: Line 12 field 4 (amount) has 1 decimal - 9(5) holds 0\n"},
      {NumberVerdict::TooManyIntegerDigits, 8, 5, "S9(5)V99", "",
       "\n*** Error: Line 12 field 4 (amount) has 8 integer digits - S9(5)V99 holds 5\n"},
      {NumberVerdict::TooManyIntegerDigits, 1, 0, "V99", "",
       "\n*** Error: Line 12 field 4 (amount) has 1 integer digit - V99 holds 0\n"},
  };
  for (const Row& row : rows) {
    // The comparison below takes the full console text, so output left from the row before would
    // make it fail.
    fake::reset();
    // The count chooses between singular and plural: 1 gives "1 decimal", 3 gives "3 decimals". It
    // still has to be passed to print as well, to fill in the number.
    const char* format = kolvo::numberRefusalFormat(row.verdict, row.count);
    // ASSERT, so that a missing format ends the test before it reaches print.
    ASSERT_NE(format, nullptr);
    // Two orders of arguments, chosen by verdict. The first two verdicts take the picture and then
    // the value; the digit counts take the count, the picture and then what it holds. A format
    // changed in numberRefusalFormat needs the same change here and in its callers, or numbers and
    // strings are read in each other's place.
    if (row.verdict == NumberVerdict::NotANumber || row.verdict == NumberVerdict::Negative)
      kolvo::print(format, 12, 4, "amount", row.picture.c_str(), row.value.c_str());
    else
      kolvo::print(format, 12, 4, "amount", row.count, row.picture.c_str(), row.holds);
    EXPECT_EQ(fake::console(), row.expected);
  }
  // A value that fits has no message, so callers must test the verdict or the pointer before
  // printing.
  EXPECT_EQ(kolvo::numberRefusalFormat(NumberVerdict::Fits, 0), nullptr);
}

}  // namespace
