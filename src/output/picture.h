// COBOL pictures of a layout's columns: reading a picture (X, 9, S and V, with its SIGN words) into
// a plain record, and writing a value into exactly the bytes that picture holds, as a COBOL
// program reads a display number: digits as text, the decimal point implied, the sign embedded in
// a digit or in a byte of its own. Plain functions, no allocation, nothing printed: the caller
// prints the refusals with the texts given here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kolvo/records.h"

namespace kolvo {

// A display number holds at most 38 digits, as COBOL allows.
constexpr int32_t maxPictureDigits = 38;
// The most bytes a number picture writes: its digits and a separate sign.
constexpr int32_t maxNumberSize = maxPictureDigits + 1;
// The most bytes a text picture may give: the longest field ever handed over.
constexpr int32_t maxTextPictureSize = fieldBufferSize - 1;

enum class PictureKind : uint8_t {
  None,    // no picture (an empty value): the column is written as text without a picture
  Text,    // X(n), or X and 9 mixed: text of n bytes
  Number,  // 9, S and V: a display number
};

enum class SignPlace : uint8_t { Trailing, Leading };

struct Picture {
  PictureKind kind = PictureKind::None;
  int32_t integerDigits = 0;  // digits before the V (a number)
  int32_t decimalDigits = 0;  // digits after the V (a number)
  bool isSigned = false;      // S
  SignPlace signPlace = SignPlace::Trailing;
  bool separateSign = false;  // SEPARATE: a + or - byte of its own; else embedded in a digit
  int32_t size = 0;           // bytes the picture writes
};

enum class PictureVerdict : uint8_t {
  Read,           // the picture is read and its size is the row's length
  Unsupported,    // a symbol or a word that is not X, 9, S, V or the SIGN clause's
  Malformed,      // those symbols and words, but not in an order COBOL takes
  TooLong,        // more bytes than a field can have
  TooManyDigits,  // a number of more than maxPictureDigits digits
  SignWithoutS,   // a SIGN clause on a picture without S
  SizeMismatch,   // the picture's size is not the row's length
};

// A rowLength for readPicture that holds the picture to no row: any size is read.
constexpr int32_t anyRowLength = -1;

// Reads the picture of a layout row: the picture's characters (upper or lower case, 9(5) the same
// as 99999), then optionally COBOL's sign clause, [SIGN [IS]] LEADING|TRAILING [SEPARATE
// [CHARACTER]], its words apart by spaces; spaces around the whole are no part of it. An empty
// text (or spaces only) is no picture: kind None, verdict Read, whatever rowLength is. Otherwise
// the picture's size must be rowLength, unless that is anyRowLength. *picture holds what was read
// up to a refusal (the size and digits for SizeMismatch, TooManyDigits and TooLong).
PictureVerdict readPicture(const char* text, int32_t length, int32_t rowLength, Picture* picture);

// The text of a refused picture, for the layout reader's message after "line N: ", e.g.
// "picture S9(7)V99 is 9 bytes - length is 10". The picture's text (without the spaces around it)
// shows its control bytes as escapes. Writes at most capacity - 1 bytes and a zero byte into out;
// returns the length written.
std::size_t describePictureRefusal(PictureVerdict verdict, const Picture& picture, const char* text,
                                   int32_t length, int32_t rowLength, char* out,
                                   std::size_t capacity);

// How the embedded sign is written: ibm, a digit 0-9 as {ABCDEFGHI when positive and }JKLMNOPQR
// when negative (the zoned decimal bytes once the file is translated to EBCDIC); ascii, a positive
// digit as it is and a negative one as p-y (0x70 + the digit), as COBOL on ASCII machines writes.
enum class EmbeddedSign : uint8_t { Ibm, Ascii };

struct NumberStyle {
  EmbeddedSign embeddedSign = EmbeddedSign::Ibm;
  bool decimalComma = false;  // the decimal point is ',' instead of '.'
};

enum class NumberVerdict : uint8_t {
  Fits,
  NotANumber,            // anything but spaces, an optional sign, digits and one decimal point
  Negative,              // a - before a value other than zero, in a picture without S
  TooManyIntegerDigits,  // count: its integer digits, leading zeros not counted
  TooManyDecimals,       // count: its decimals
};

struct NumberFit {
  NumberVerdict verdict = NumberVerdict::Fits;
  int32_t count = 0;  // the value's integer digits or decimals, for the two refusals that say so
};

// Writes the value (bytes, length) as the number picture's size of bytes into out: spaces around
// it, an optional + or -, digits with at most one decimal point and at least one digit; nothing
// at all, or spaces only, is zero. The digits are right-aligned and zero-filled, decimals completed
// with zeros, the decimal point not written, the sign where the picture puts it; zero is written
// positive, whatever its sign. Nothing is rounded: a value that does not fit is refused, and out
// then holds no meaning. One pass over the value's bytes.
NumberFit writeNumber(const Picture& picture, const NumberStyle& style, const char* bytes,
                      int32_t length, char* out);

// The same verdict as writeNumber's, nothing written (the measuring pass's check).
NumberFit checkNumber(const Picture& picture, const NumberStyle& style, const char* bytes,
                      int32_t length);

// A value as writeNumber and checkNumber read it: their verdict, and for a value that fits its
// sign and where its significant integer digits (leading zeros not counted) and its decimals (as
// given, trailing zeros included) stand among the value's bytes.
struct NumberDigits {
  NumberFit fit;
  bool negative = false;  // a - before a value other than zero
  const char* integer = nullptr;
  int32_t integerCount = 0;
  const char* decimals = nullptr;
  int32_t decimalCount = 0;
};

// The one reading of a value behind writeNumber and checkNumber, for those who take its digits
// (the exact totals of a column).
NumberDigits readNumberDigits(const Picture& picture, const NumberStyle& style, const char* bytes,
                              int32_t length);

// The message of a refused value, for print. Every format takes first the record's line, the
// field's number and the column's name, then:
//   NotANumber, Negative:                   the picture's text, the value
//   TooManyIntegerDigits, TooManyDecimals:  the count, the picture's text, the picture's digits
//                                           (integer digits or decimals)
// e.g. "\n*** Error: Line 12 field 4 (amount) is not a number for S9(7)V99: \"1,234.50\"\n".
// count picks "1 decimal" or "2 decimals". nullptr for Fits.
const char* numberRefusalFormat(NumberVerdict verdict, int32_t count);

// The one reading and writing of a value, inline for the formatter's loops, which take one value
// a field of a number column.
namespace picture_detail {

// The bytes of a number's digit from 0 to 9 with its embedded sign: [style][negative][digit].
inline constexpr char overpunch[2][2][10] = {
    {{'{', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'},
     {'}', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R'}},
    {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'},
     {'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y'}},
};

// The one pass over a value: spaces, a sign, leading zeros, integer digits, the point, decimals,
// spaces; each a run of its own, so that a byte costs one compare of the run it is in.
inline NumberDigits scanNumber(const Picture& picture, bool decimalComma, const char* bytes,
                               int32_t length) {
  NumberDigits scan;
  if (length == 0) bytes = "";  // an empty field may come without its bytes
  const char* at = bytes;
  const char* end = bytes + length;
  while (at < end && *at == ' ') ++at;
  while (end > at && end[-1] == ' ') --end;
  const bool signGiven = at < end && (*at == '+' || *at == '-');
  const bool minus = signGiven && *at == '-';
  at += signGiven;
  const char* digitsStart = at;
  while (at < end && *at == '0') ++at;
  scan.integer = at;
  while (at < end && (static_cast<unsigned char>(*at - '0') <= 9)) ++at;
  scan.integerCount = static_cast<int32_t>(at - scan.integer);
  bool anyDigit = at > digitsStart;
  const bool pointGiven = at < end && *at == (decimalComma ? ',' : '.');
  at += pointGiven;
  scan.decimals = at;
  unsigned nonZeroDecimals = 0;
  for (; at < end && (static_cast<unsigned char>(*at - '0') <= 9); ++at)
    nonZeroDecimals |= static_cast<unsigned>(*at - '0');
  scan.decimalCount = static_cast<int32_t>(at - scan.decimals);
  anyDigit |= scan.decimalCount > 0;
  // Something after the number, or a sign or a point without a digit; nothing at all is zero.
  if (at != end || (!anyDigit && (signGiven || pointGiven))) {
    scan.fit.verdict = NumberVerdict::NotANumber;
    return scan;
  }
  scan.negative = minus && (scan.integerCount > 0 || nonZeroDecimals != 0);
  if (scan.negative && !picture.isSigned) {
    scan.fit.verdict = NumberVerdict::Negative;
  } else if (scan.integerCount > picture.integerDigits) {
    scan.fit = {NumberVerdict::TooManyIntegerDigits, scan.integerCount};
  } else if (scan.decimalCount > picture.decimalDigits) {
    scan.fit = {NumberVerdict::TooManyDecimals, scan.decimalCount};
  }
  return scan;
}

}  // namespace picture_detail

inline NumberFit checkNumber(const Picture& picture, const NumberStyle& style, const char* bytes,
                             int32_t length) {
  return picture_detail::scanNumber(picture, style.decimalComma, bytes, length).fit;
}

inline NumberDigits readNumberDigits(const Picture& picture, const NumberStyle& style,
                                     const char* bytes, int32_t length) {
  return picture_detail::scanNumber(picture, style.decimalComma, bytes, length);
}

inline NumberFit writeNumber(const Picture& picture, const NumberStyle& style, const char* bytes,
                             int32_t length, char* out) {
  const NumberDigits scan = picture_detail::scanNumber(picture, style.decimalComma, bytes, length);
  if (scan.fit.verdict != NumberVerdict::Fits) return scan.fit;
  const bool separate = picture.isSigned && picture.separateSign;
  const bool leading = picture.signPlace == SignPlace::Leading;
  char* digits = out + (separate && leading);
  const int32_t integerDigits = picture.integerDigits;
  std::memset(digits, '0', static_cast<std::size_t>(integerDigits + picture.decimalDigits));
  std::memcpy(digits + integerDigits - scan.integerCount, scan.integer,
              static_cast<std::size_t>(scan.integerCount));
  std::memcpy(digits + integerDigits, scan.decimals, static_cast<std::size_t>(scan.decimalCount));
  if (!picture.isSigned) return scan.fit;
  char& signByte = out[leading ? 0 : picture.size - 1];
  if (separate)
    signByte = scan.negative ? '-' : '+';
  else
    signByte = picture_detail::overpunch[static_cast<int>(style.embeddedSign)][scan.negative]
                                        [signByte - '0'];
  return scan.fit;
}

}  // namespace kolvo
