// COBOL pictures: the pictures read and refused, with their texts.
#include "output/picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using kolvo::Picture;
using kolvo::PictureKind;
using kolvo::PictureVerdict;
using kolvo::SignPlace;

constexpr PictureKind text = PictureKind::Text;
constexpr PictureKind number = PictureKind::Number;
constexpr SignPlace trailing = SignPlace::Trailing;
constexpr SignPlace leading = SignPlace::Leading;

// A picture that must be read: the rows' pictures are right.
Picture read(const std::string& picture) {
  Picture read;
  Picture sized;
  kolvo::readPicture(picture.data(), static_cast<int32_t>(picture.size()), 0, &sized);
  const PictureVerdict verdict =
      kolvo::readPicture(picture.data(), static_cast<int32_t>(picture.size()), sized.size, &read);
  EXPECT_EQ(verdict, PictureVerdict::Read) << picture;
  return read;
}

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

TEST(Pictures, NoPictureIsATextColumnOfAnyLength) {
  for (const std::string value : {"", " ", " \t "}) {
    Picture picture;
    picture.size = 7;
    EXPECT_EQ(kolvo::readPicture(value.data(), static_cast<int32_t>(value.size()), 12, &picture),
              PictureVerdict::Read);
    EXPECT_EQ(picture.kind, PictureKind::None);
    EXPECT_EQ(picture.size, 0);
  }
}

TEST(Pictures, EachRefusalIsNamedWithThePictureAsGiven) {
  const std::string onlyThese = ": only X, 9, S and V pictures are written";
  const std::string notCobol = " is not a picture of X, 9, S and V as COBOL writes it";
  const std::string longest = std::to_string(kolvo::maxTextPictureSize);
  struct Row {
    std::string picture;
    int32_t length;  // the row's
    PictureVerdict verdict;
    std::string message;
  };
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
    const auto length = static_cast<int32_t>(row.picture.size());
    const PictureVerdict verdict =
        kolvo::readPicture(row.picture.data(), length, row.length, &picture);
    EXPECT_EQ(verdict, row.verdict);
    char message[400];
    const std::size_t written = kolvo::describePictureRefusal(
        verdict, picture, row.picture.data(), length, row.length, message, sizeof message);
    EXPECT_EQ(std::string(message, written), row.message);
    EXPECT_EQ(message[written], '\0');
  }
}

TEST(Pictures, ARefusalTextStaysWithinItsBuffer) {
  const std::string picture = "S9(7)V99";
  Picture read;
  ASSERT_EQ(kolvo::readPicture(picture.data(), 8, 10, &read), PictureVerdict::SizeMismatch);
  for (std::size_t capacity : {1, 5, 12, 30, 43, 44}) {
    SCOPED_TRACE(capacity);
    char message[64];
    std::memset(message, '#', sizeof message);
    const std::size_t written = kolvo::describePictureRefusal(
        PictureVerdict::SizeMismatch, read, picture.data(), 8, 10, message, capacity);
    EXPECT_EQ(std::string(message, written),
              std::string("picture S9(7)V99 is 9 bytes - length is 10").substr(0, capacity - 1));
    EXPECT_EQ(message[written], '\0');
    EXPECT_EQ(message[capacity], '#');
  }
  char untouched = '#';
  EXPECT_EQ(kolvo::describePictureRefusal(PictureVerdict::Read, read, picture.data(), 8, 10,
                                          &untouched, 1),
            0u);
  EXPECT_EQ(untouched, '\0');
}

}  // namespace
