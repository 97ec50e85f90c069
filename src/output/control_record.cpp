// Control records: exact totals of number columns.
#include "output/control_record.h"

#include <cstring>

namespace kolvo {

namespace {

constexpr uint64_t limbBase = 1000000000000000000ULL;  // 10^totalLimbDigits

// Adds the limbs of more into sum; true when a carry goes past the last limb.
bool addLimbs(uint64_t* sum, const uint64_t* more) {
  uint64_t carry = 0;
  for (int32_t k = 0; k < totalLimbCount; ++k) {
    const uint64_t limb = sum[k] + more[k] + carry;  // below 2 * 10^18 + 1: no wrap in 64 bits
    carry = limb >= limbBase;
    sum[k] = carry ? limb - limbBase : limb;
  }
  return carry != 0;
}

// -1, 0 or 1 as a is below, equal to or above b.
int compareLimbs(const uint64_t* a, const uint64_t* b) {
  for (int32_t k = totalLimbCount - 1; k >= 0; --k) {
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  }
  return 0;
}

// a - b into difference, where a is not below b.
void subtractLimbs(const uint64_t* a, const uint64_t* b, uint64_t* difference) {
  uint64_t borrow = 0;
  for (int32_t k = 0; k < totalLimbCount; ++k) {
    const uint64_t take = b[k] + borrow;
    borrow = a[k] < take;
    difference[k] = borrow ? a[k] + limbBase - take : a[k] - take;
  }
}

}  // namespace

void startTotal(ExactTotal* total, int32_t scale) {
  *total = ExactTotal{};
  total->scale = scale;
}

bool addToTotal(ExactTotal* total, const NumberDigits& value) {
  if (value.fit.verdict != NumberVerdict::Fits || value.decimalCount > total->scale ||
      value.integerCount > maxPictureDigits - total->scale)
    return false;
  // The value's digits at the total's scale: its integer digits, its decimals and the zeros that
  // complete them, at most maxPictureDigits, then cut into limbs from the last digit.
  char digits[maxPictureDigits];
  const int32_t count = value.integerCount + total->scale;
  std::memcpy(digits, value.integer, static_cast<std::size_t>(value.integerCount));
  std::memcpy(digits + value.integerCount, value.decimals,
              static_cast<std::size_t>(value.decimalCount));
  std::memset(digits + value.integerCount + value.decimalCount, '0',
              static_cast<std::size_t>(total->scale - value.decimalCount));
  uint64_t limbs[totalLimbCount] = {};
  for (int32_t end = count, k = 0; end > 0; end -= totalLimbDigits, ++k) {
    const int32_t begin = end > totalLimbDigits ? end - totalLimbDigits : 0;
    uint64_t limb = 0;
    for (int32_t i = begin; i < end; ++i) limb = limb * 10 + static_cast<uint64_t>(digits[i] - '0');
    limbs[k] = limb;
  }
  if (addLimbs(value.negative ? total->negative : total->positive, limbs)) total->overflow = true;
  return true;
}

bool mergeTotal(ExactTotal* into, const ExactTotal& from) {
  if (into->scale != from.scale) return false;
  const bool positiveCarry = addLimbs(into->positive, from.positive);
  const bool negativeCarry = addLimbs(into->negative, from.negative);
  into->overflow = into->overflow || from.overflow || positiveCarry || negativeCarry;
  return true;
}

int32_t writeTotalText(const ExactTotal& total, char* out) {
  if (total.overflow) return 0;
  uint64_t magnitude[totalLimbCount];
  const bool below = compareLimbs(total.positive, total.negative) < 0;
  if (below)
    subtractLimbs(total.negative, total.positive, magnitude);
  else
    subtractLimbs(total.positive, total.negative, magnitude);
  // Every digit of the magnitude, most significant first.
  char digits[maxTotalDigits];
  for (int32_t k = 0; k < totalLimbCount; ++k) {
    uint64_t limb = magnitude[k];
    char* limbEnd = digits + maxTotalDigits - k * totalLimbDigits;
    for (int32_t i = 1; i <= totalLimbDigits; ++i) {
      limbEnd[-i] = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
  }
  const int32_t integerEnd = maxTotalDigits - total.scale;
  int32_t first = 0;
  while (first < integerEnd - 1 && digits[first] == '0') ++first;
  int32_t last = maxTotalDigits;
  while (last > integerEnd && digits[last - 1] == '0') --last;
  int32_t used = 0;
  if (below) out[used++] = '-';
  std::memcpy(out + used, digits + first, static_cast<std::size_t>(integerEnd - first));
  used += integerEnd - first;
  if (last > integerEnd) {
    out[used++] = '.';
    std::memcpy(out + used, digits + integerEnd, static_cast<std::size_t>(last - integerEnd));
    used += last - integerEnd;
  }
  return used;
}

TotalFit writeTotal(const ExactTotal& total, const Picture& picture, const NumberStyle& style,
                    char* out) {
  TotalFit result;
  char text[maxTotalTextLength];
  const int32_t length = writeTotalText(total, text);
  if (length == 0) {
    result.overflow = true;
    return result;
  }
  NumberStyle pointStyle = style;
  pointStyle.decimalComma = false;  // the text's decimal point is '.'
  result.fit = writeNumber(picture, pointStyle, text, length, out);
  return result;
}

}  // namespace kolvo
