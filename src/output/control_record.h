// Control records: a header record before the data and a trailer after it, made from a template
// text with fields for the record count, exact totals of number columns and the run's date and
// time. Plain functions over fixed records, no allocation, nothing printed: the caller prints the
// refusals with the texts given here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/picture.h"

namespace kolvo {

// ---- Exact totals of a number column ------------------------------------------------------------

// A total is kept in limbs of 18 decimal digits, lowest first: 72 digits, where the sum of 2^63
// values of 38 digits takes at most 57.
constexpr int32_t totalLimbDigits = 18;
constexpr int32_t totalLimbCount = 4;
constexpr int32_t maxTotalDigits = totalLimbDigits * totalLimbCount;
// The most bytes writeTotalText writes: a sign, the digits and a decimal point.
constexpr int32_t maxTotalTextLength = maxTotalDigits + 2;

// The exact sum of the values of one number column, as decimal digits at a fixed scale (the
// column's decimals). The values added with a - and the others are summed apart, so that adding
// and merging only ever carry; their difference is taken when the total is written.
struct ExactTotal {
  uint64_t positive[totalLimbCount] = {};  // each limb below 10^18
  uint64_t negative[totalLimbCount] = {};
  int32_t scale = 0;      // the decimals of every value added: 12.5 at scale 2 is 1250
  bool overflow = false;  // a sum went past maxTotalDigits digits; kept once set
};

// An empty total whose values have scale decimals (0 to maxPictureDigits).
void startTotal(ExactTotal* total, int32_t scale);

// Adds a value as readNumberDigits read it. False, and nothing added, for a value that does not
// fit its picture, or that has more decimals than the total's scale, or more than
// maxPictureDigits digits at that scale (no picture holds such a value).
bool addToTotal(ExactTotal* total, const NumberDigits& value);

// Adds the total from into into: the totals of two parts of a column are the total of the whole
// column, in whatever order the parts are merged. False, and nothing merged, when their scales
// differ.
bool mergeTotal(ExactTotal* into, const ExactTotal& from);

// The total as a number's text: a - when it is below zero, its integer digits (at least one, no
// leading zeros) and, where its decimals are not all zero, a '.' and its decimals up to the last
// that is not zero. Writes at most maxTotalTextLength bytes into out and returns how many; 0 for
// an overflowed total.
int32_t writeTotalText(const ExactTotal& total, char* out);

struct TotalFit {
  NumberFit fit;          // the number rule's verdict on the total's text (see writeNumber)
  bool overflow = false;  // the total overflowed: nothing written, fit not set
};

// Writes the total into exactly the number picture's size of bytes at out, through writeNumber
// with the style's embedded sign: its text from writeTotalText, so that a total's zero decimals
// beyond the picture's are no part of its value and nothing else is ever cut or rounded.
TotalFit writeTotal(const ExactTotal& total, const Picture& picture, const NumberStyle& style,
                    char* out);

}  // namespace kolvo
