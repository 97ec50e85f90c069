// Control records: exact totals of number columns, the templates of header and trailer records,
// and the records filled from them.
#include "output/control_record.h"

#include <cstring>

#include "console/console.h"
#include "output/column_format.h"

namespace kolvo {

namespace {

// A total's magnitude is an array of limbs, the least significant first, each holding eighteen
// decimal digits and staying below this base. A decimal base lets writeTotalText take the digits
// out limb by limb without dividing the whole number.
constexpr uint64_t limbBase = 1000000000000000000ULL;  // 10^totalLimbDigits

// Adds the limbs of more into sum; true when a carry goes past the last limb.
bool addLimbs(uint64_t* sum, const uint64_t* more) {
  uint64_t carry = 0;
  for (int32_t k = 0; k < totalLimbCount; ++k) {
    const uint64_t limb = sum[k] + more[k] + carry;  // below 2 * 10^18 + 1: no wrap in 64 bits
    // A full limb hands one on to the next: 999999999999999999 + 1 reaches limbBase, so 0 is
    // stored and the carry is 1. One subtraction is enough, as the sum of two limbs and a carry
    // stays below twice the base.
    carry = limb >= limbBase;
    sum[k] = carry ? limb - limbBase : limb;
  }
  // A carry left here has no limb to go to, so sum then holds the result without it. Both callers
  // turn this into the total's overflow flag.
  return carry != 0;
}

// -1, 0 or 1 as a is below, equal to or above b.
int compareLimbs(const uint64_t* a, const uint64_t* b) {
  // The most significant limb is last, so the first difference met from that end decides.
  for (int32_t k = totalLimbCount - 1; k >= 0; --k) {
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  }
  return 0;
}

// a - b into difference, where a is not below b.
void subtractLimbs(const uint64_t* a, const uint64_t* b, uint64_t* difference) {
  uint64_t borrow = 0;
  for (int32_t k = 0; k < totalLimbCount; ++k) {
    // take can be limbBase itself, when b's limb is all nines and a borrow comes in. Adding the
    // base to a's limb before subtracting keeps the unsigned result from wrapping. For {0, 1} -
    // {1, 0}, the low limb borrows and gives 999999999999999999, and the next gives 1 - 1 = 0.
    const uint64_t take = b[k] + borrow;
    borrow = a[k] < take;
    difference[k] = borrow ? a[k] + limbBase - take : a[k] - take;
  }
}

}  // namespace

void startTotal(ExactTotal* total, int32_t scale) {
  *total = ExactTotal{};
  // The scale is the number of decimals that every value is brought to before it is added. It
  // stays fixed for the total's life, because the limbs already summed have no other record of
  // where the point is.
  total->scale = scale;
}

// Adds one value exactly. False means the value was not taken and the total is unchanged; a total
// that overflows still returns true and carries the news in its overflow flag, which nothing here
// clears again.
bool addToTotal(ExactTotal* total, const NumberDigits& value) {
  // These tests also guard the buffer below: with the decimals within the scale and the integer
  // digits within what the scale leaves, the zero count cannot be negative and the digits cannot
  // pass maxPictureDigits.
  if (value.fit.verdict != NumberVerdict::Fits || value.decimalCount > total->scale ||
      value.integerCount > maxPictureDigits - total->scale)
    return false;
  // The value's digits at the total's scale: its integer digits, its decimals and the zeros that
  // complete them, at most maxPictureDigits, then cut into limbs from the last digit.
  char digits[maxPictureDigits];
  // At scale 2 the value 12.5 becomes the digits 12, 5 and one filling 0, so 1250 in units of the
  // last decimal. The point itself is not stored.
  const int32_t count = value.integerCount + total->scale;
  std::memcpy(digits, value.integer, static_cast<std::size_t>(value.integerCount));
  std::memcpy(digits + value.integerCount, value.decimals,
              static_cast<std::size_t>(value.decimalCount));
  std::memset(digits + value.integerCount + value.decimalCount, '0',
              static_cast<std::size_t>(total->scale - value.decimalCount));
  uint64_t limbs[totalLimbCount] = {};
  // Cutting from the end keeps limbs aligned on the last decimal. With 20 digits, the first round
  // takes digits 2 to 19 into limb 0 and the second takes digits 0 and 1 into limb 1; end then
  // falls below 0 and the loop stops.
  for (int32_t end = count, k = 0; end > 0; end -= totalLimbDigits, ++k) {
    const int32_t begin = end > totalLimbDigits ? end - totalLimbDigits : 0;
    uint64_t limb = 0;
    for (int32_t i = begin; i < end; ++i) limb = limb * 10 + static_cast<uint64_t>(digits[i] - '0');
    limbs[k] = limb;
  }
  // Positive and negative values are summed as two separate magnitudes, so adding never has to
  // subtract or change sign, and the order of the values does not matter. The difference is taken
  // once, in writeTotalText.
  if (addLimbs(value.negative ? total->negative : total->positive, limbs)) total->overflow = true;
  return true;
}

// Adds one total into another, as when parts of the input were summed apart. Totals of different
// scales are refused with into unchanged, since the same limb digits would stand for different
// decimals.
bool mergeTotal(ExactTotal* into, const ExactTotal& from) {
  if (into->scale != from.scale) return false;
  // Both additions are made before the flags are combined: written inside the || below, the second
  // would be skipped once the first had carried or an overflow was already set.
  const bool positiveCarry = addLimbs(into->positive, from.positive);
  const bool negativeCarry = addLimbs(into->negative, from.negative);
  into->overflow = into->overflow || from.overflow || positiveCarry || negativeCarry;
  return true;
}

// Writes the total as plain text with a '.' point and returns its length, with no zero byte after
// it. A length of 0 means overflow and nothing else, because a total of zero still writes "0".
int32_t writeTotalText(const ExactTotal& total, char* out) {
  if (total.overflow) return 0;
  uint64_t magnitude[totalLimbCount];
  // The comparison is strict, so equal sums give a zero without a minus sign. It also picks the
  // larger side as the first operand, which subtractLimbs requires.
  const bool below = compareLimbs(total.positive, total.negative) < 0;
  if (below)
    subtractLimbs(total.negative, total.positive, magnitude);
  else
    subtractLimbs(total.positive, total.negative, magnitude);
  // Every digit of the magnitude, most significant first.
  char digits[maxTotalDigits];
  for (int32_t k = 0; k < totalLimbCount; ++k) {
    uint64_t limb = magnitude[k];
    // Limb 0 fills the last digits of the buffer and each further limb the block before it. Every
    // limb is written with all its digits, as the zeros inside a number count: limb 1 = 3 and limb
    // 0 = 7 must read as 3, seventeen zeros, 7.
    char* limbEnd = digits + maxTotalDigits - k * totalLimbDigits;
    for (int32_t i = 1; i <= totalLimbDigits; ++i) {
      limbEnd[-i] = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
  }
  // At scale 2 a magnitude of 1250 splits into an integer part ending in 12 and the decimals 50.
  // The two loops that follow drop leading zeros but keep one integer digit, and drop trailing
  // decimal zeros, so the text is 12.5.
  const int32_t integerEnd = maxTotalDigits - total.scale;
  int32_t first = 0;
  while (first < integerEnd - 1 && digits[first] == '0') ++first;
  int32_t last = maxTotalDigits;
  while (last > integerEnd && digits[last - 1] == '0') --last;
  int32_t used = 0;
  if (below) out[used++] = '-';
  std::memcpy(out + used, digits + first, static_cast<std::size_t>(integerEnd - first));
  used += integerEnd - first;
  // The point is written only when a decimal is left after the trimming, so 12.00 becomes 12.
  if (last > integerEnd) {
    out[used++] = '.';
    std::memcpy(out + used, digits + integerEnd, static_cast<std::size_t>(last - integerEnd));
    used += last - integerEnd;
  }
  return used;
}

// Turns the total into text and passes that through writeNumber, so that a sum is formatted and
// refused by the same rules as any number written with the picture. The two kinds of failure stay
// apart in the result: overflow, or the picture's own verdict in fit.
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

namespace {

// A message composed into a caller's buffer: at most capacity - 1 bytes, then a zero byte.
struct Message {
  // The buffer must have room for at least the zero byte, since each method writes one even when
  // no text fits. The functions that compose messages return before using a Message when capacity
  // is 0.
  char* out;
  std::size_t capacity;
  std::size_t used = 0;

  void text(const char* part) {
    for (; *part != '\0' && used + 1 < capacity; ++part) out[used++] = *part;
    out[used] = '\0';
  }
  // Bytes of the user's, their control bytes as escapes.
  void visible(const char* bytes, std::size_t length) {
    // One byte is kept back for the zero byte, and the test comes first so that the subtraction
    // cannot wrap when the buffer is already full.
    if (used + 1 < capacity) used += visibleText(bytes, length, out + used, capacity - used - 1);
    out[used] = '\0';
  }
  void count(uint64_t value) {
    // The largest 64-bit value has 20 digits. They come out last digit first and are copied in
    // reverse; do-while makes 0 print as one digit.
    char digits[24];
    int length = 0;
    do {
      digits[length++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (length > 0 && used + 1 < capacity) out[used++] = digits[--length];
    out[used] = '\0';
  }
  void number(int64_t value) {
    if (value < 0) text("-");
    // Negating in unsigned arithmetic gives the right magnitude for the lowest int64_t as well,
    // where -value would overflow.
    count(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
  }
};

bool isDigitByte(char c) {
  // A byte below '0' wraps to a large unsigned value, so one comparison rejects both sides: '/'
  // gives 255 and ':' gives 10.
  return static_cast<unsigned char>(c - '0') < 10;
}

// The field's name (bytes, length) is name.
bool named(const char* bytes, int32_t length, const char* name) {
  return static_cast<std::size_t>(length) == std::strlen(name) &&
         std::memcmp(bytes, name, static_cast<std::size_t>(length)) == 0;
}

// Builds a template's parts, each copying its bytes into the template's own.
struct TemplateBuilder {
  ControlTemplate* result;

  // Adds one literal byte, to the literal part the template ends with or to a new one.
  void literal(char byte) {
    // Runs of literal bytes share one part, so n fields lead to at most n + 1 literal parts. A
    // run's bytes are contiguous in the template because keep is called only for a field, whose
    // part then ends the run.
    if (result->partCount == 0 ||
        result->parts[result->partCount - 1].kind != ControlPartKind::Literal) {
      ControlPart& part = result->parts[result->partCount++];
      part = ControlPart{};
      part.begin = used;
    }
    ControlPart& part = result->parts[result->partCount - 1];
    result->bytes[used++] = byte;
    ++part.length;
    // length counts the bytes held in the template and size the bytes the part fills in the
    // record. They agree for a literal, but for a sum length is that of the column's name and size
    // that of its picture.
    ++part.size;
    ++result->size;
  }

  // Copies bytes into the template's own and returns where they begin there.
  int32_t keep(const char* bytes, int32_t length) {
    // No separate bound is needed here: a literal takes one byte from at least one byte of the
    // text, and a field keeps less than its own body, so the kept bytes cannot outnumber the text,
    // whose length readControlTemplate has limited.
    const int32_t begin = used;
    std::memcpy(result->bytes + used, bytes, static_cast<std::size_t>(length));
    used += length;
    return begin;
  }

  void add(const ControlPart& part) {
    result->parts[result->partCount++] = part;
    result->size += part.size;
    if (part.kind == ControlPartKind::Sum) ++result->sumCount;
  }

  int32_t used = 0;  // bytes of result->bytes taken
};

// Reads the field body (the bytes between its braces) into a part; refusal->verdict stays Read
// when it is read.
ControlPart readField(const char* body, int32_t length, TemplateBuilder* builder,
                      TemplateRefusal* refusal) {
  ControlPart part;
  // The field's name ends at the first ':'; what follows belongs to the field, so a time FORMAT
  // such as hh:mm:ss keeps its own colons.
  int32_t nameEnd = 0;
  while (nameEnd < length && body[nameEnd] != ':') ++nameEnd;
  const bool hasValue = nameEnd < length;
  // Without a ':' this points past the body, but valueLength is then 0 and nothing is read through
  // it.
  const char* value = body + nameEnd + 1;
  const int32_t valueLength = hasValue ? length - nameEnd - 1 : 0;
  if (named(body, nameEnd, "count")) {
    part.kind = ControlPartKind::Count;
    int32_t digits = 0;
    // A byte that is no digit resets the number to 0, which the range test below refuses together
    // with an empty value and a plain 0. Stopping as soon as the limit is passed keeps a long run
    // of digits from overflowing.
    for (int32_t i = 0; i < valueLength; ++i) {
      if (!isDigitByte(value[i])) {
        digits = 0;
        break;
      }
      digits = digits * 10 + (value[i] - '0');
      if (digits > maxCountDigits) break;
    }
    if (digits < 1 || digits > maxCountDigits) {
      refusal->verdict = TemplateVerdict::BadCount;
      return part;
    }
    part.digits = digits;
    part.size = digits;
  } else if (named(body, nameEnd, "sum")) {
    part.kind = ControlPartKind::Sum;
    // The value is split at its last ':', so a column name may hold colons itself: in a:b:9(5) the
    // scan stops at 4, the name is the 3 bytes a:b, and the picture is 9(5).
    int32_t nameLength = valueLength;
    while (nameLength > 0 && value[nameLength - 1] != ':') --nameLength;
    --nameLength;  // the last ':', or -1 when there is none
    const char* picture = value + nameLength + 1;
    int32_t pictureLength = valueLength - nameLength - 1;
    // The picture's text as messages quote it: without the spaces around it.
    while (pictureLength > 0 && (*picture == ' ' || *picture == '\t')) {
      ++picture;
      --pictureLength;
    }
    while (pictureLength > 0 &&
           (picture[pictureLength - 1] == ' ' || picture[pictureLength - 1] == '\t'))
      --pictureLength;
    // Covers both an empty name and a value with no ':' at all, where nameLength is -1. It must
    // come before keep, which would take the negative length as a huge size.
    if (nameLength <= 0) {
      refusal->verdict = TemplateVerdict::BadSum;
      return part;
    }
    const PictureVerdict verdict = readPicture(picture, pictureLength, anyRowLength, &part.picture);
    if (verdict != PictureVerdict::Read) {
      refusal->verdict = TemplateVerdict::BadSumPicture;
      refusal->pictureVerdict = verdict;
      refusal->picture = part.picture;
      refusal->pictureAt = static_cast<int32_t>(picture - body);  // from the body; made absolute
      refusal->pictureLength = pictureLength;
      return part;
    }
    if (part.picture.kind != PictureKind::Number) {
      // A picture of kind None gets the general hint on how to write a sum; a picture of another
      // kind that is not a number gets a message of its own.
      refusal->verdict = part.picture.kind == PictureKind::None ? TemplateVerdict::BadSum
                                                                : TemplateVerdict::TextSumPicture;
      return part;
    }
    // The name and the picture's text are both kept because describeFillRefusal quotes them long
    // after the option's text was read.
    part.begin = builder->keep(value, nameLength);
    part.length = nameLength;
    part.pictureBegin = builder->keep(picture, pictureLength);
    part.pictureLength = pictureLength;
    part.size = part.picture.size;
  } else if (named(body, nameEnd, "date") || named(body, nameEnd, "time")) {
    // The name is known to be date or time here, so its first byte tells them apart.
    part.kind = body[0] == 'd' ? ControlPartKind::Date : ControlPartKind::Time;
    if (valueLength == 0) {
      refusal->verdict = TemplateVerdict::BadFormat;
      return part;
    }
    part.begin = builder->keep(value, valueLength);
    part.length = valueLength;
    // A FORMAT is replaced letter for digit, so it takes as many bytes in the record as in the
    // template. This lets the record's size be known before any time is.
    part.size = valueLength;
  } else {
    refusal->verdict = TemplateVerdict::UnknownField;
  }
  return part;
}

}  // namespace

// Splits the text into literal and field parts in one pass from the left. After a refusal the
// result holds only the parts read so far and is not to be filled; the refusal's offsets count
// from the start of text.
TemplateRefusal readControlTemplate(const char* text, int32_t length, ControlTemplate* result) {
  TemplateRefusal refusal;
  result->partCount = 0;
  result->sumCount = 0;
  result->size = 0;
  if (length > maxControlTextLength) {
    refusal.verdict = TemplateVerdict::TooLong;
    return refusal;
  }
  TemplateBuilder builder{result};
  int32_t fields = 0;
  for (int32_t i = 0; i < length;) {
    const char c = text[i];
    // Doubled braces are tested before single ones, from the left. In {{{count:3}}} the first two
    // bytes give a literal {, the field runs to the first } after it, and the last two give a
    // literal }.
    const bool doubled = i + 1 < length && text[i + 1] == c;
    if ((c == '{' || c == '}') && doubled) {
      builder.literal(c);
      i += 2;
      continue;
    }
    if (c == '}') {
      refusal.verdict = TemplateVerdict::ClosesNoField;
      refusal.at = i;
      return refusal;
    }
    if (c != '{') {
      builder.literal(c);
      ++i;
      continue;
    }
    // A field cannot contain a brace: meeting another { before the } means the first one was never
    // closed, and it is the first one that is reported.
    int32_t end = i + 1;
    while (end < length && text[end] != '}' && text[end] != '{') ++end;
    refusal.at = i;
    if (end == length || text[end] == '{') {
      refusal.verdict = TemplateVerdict::OpensNoField;
      return refusal;
    }
    // The length takes in both braces, so messages quote the field as it was written.
    refusal.length = end + 1 - i;
    if (fields == maxControlFields) {
      refusal.verdict = TemplateVerdict::TooManyFields;
      return refusal;
    }
    const ControlPart part = readField(text + i + 1, end - i - 1, &builder, &refusal);
    if (refusal.verdict != TemplateVerdict::Read) {
      // readField counts from the body, which begins one byte after the brace at i.
      if (refusal.verdict == TemplateVerdict::BadSumPicture) refusal.pictureAt += i + 1;
      return refusal;
    }
    builder.add(part);
    ++fields;
    i = end + 1;
  }
  // at and length were set for each field before it was read, so they are cleared to return a
  // plain Read.
  refusal = TemplateRefusal{};
  return refusal;
}

namespace {

// " holds U+0141 (Ł), which cp037 lacks" for a character the output lacks; " holds 0xC3 0x28,
// which is not utf-8" for bytes of the text (at the result's offset in text) that are not UTF-8,
// or " holds bytes that are not utf-8" where the text is not at hand.
std::size_t describeUnconvertible(const ConversionResult& refusal, const char* text,
                                  std::size_t textLength, Encoding output, char* out,
                                  std::size_t capacity) {
  if (capacity == 0) return 0;
  Message message{out, capacity};
  message.text(" holds ");
  if (refusal.verdict == ConversionVerdict::Unmappable) {
    char character[32];
    describeCharacter(refusal.codePoint, character, sizeof character);
    message.text(character);
    message.text(", which ");
    message.text(encodingName(output));
    message.text(" lacks");
    return message.used;
  }
  if (text == nullptr) {
    message.text("bytes that are not utf-8");
    return message.used;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text) + refusal.offset;
  // The refusal's offset counts from the start of text, so text must be the very bytes that were
  // converted. The decoder says how many bytes belong to the faulty sequence, and at most four of
  // them are shown.
  int32_t count = decodeUtf8(bytes, textLength - refusal.offset).length;
  if (count > 4) count = 4;
  for (int32_t k = 0; k < count; ++k) {
    char shown[8];
    shown[0] = ' ';
    shown[1] = '0';
    shown[2] = 'x';
    shown[3] = "0123456789ABCDEF"[bytes[k] >> 4];
    shown[4] = "0123456789ABCDEF"[bytes[k] & 0xF];
    shown[5] = '\0';
    // The first byte is shown without its leading space, since " holds " already ends in one.
    message.text(k == 0 ? shown + 1 : shown);
  }
  message.text(", which is not utf-8");
  return message.used;
}

}  // namespace

// Composes the message for a refused template. text must be the same text that readControlTemplate
// was given, because the field and its picture are found in it by offset.
std::size_t describeTemplateRefusal(const TemplateRefusal& refusal, const char* option,
                                    const char* text, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  Message message{out, capacity};
  // Ends the buffer with a zero byte at once, so that a Read verdict leaves an empty message.
  message.text("");
  const char* field = text + refusal.at;
  const auto fieldLength = static_cast<std::size_t>(refusal.length);
  switch (refusal.verdict) {
    case TemplateVerdict::Read:
      return 0;
    case TemplateVerdict::TooLong:
      message.text("Text of ");
      message.text(option);
      message.text(" must not exceed ");
      message.number(maxControlTextLength);
      message.text(" bytes");
      return message.used;
    case TemplateVerdict::TooManyFields:
      message.text("More than ");
      message.number(maxControlFields);
      message.text(" fields in ");
      message.text(option);
      return message.used;
    case TemplateVerdict::OpensNoField:
    case TemplateVerdict::ClosesNoField: {
      const bool opens = refusal.verdict == TemplateVerdict::OpensNoField;
      message.text(opens ? "A { that opens no field in " : "A } that closes no field in ");
      message.text(option);
      message.text(" at byte ");
      // Offsets start at 0, but the message counts bytes from 1.
      message.number(refusal.at + 1);
      message.text(opens ? " (write {{ for a brace)" : " (write }} for a brace)");
      return message.used;
    }
    case TemplateVerdict::UnknownField:
      message.text("Unknown field in ");
      break;
    default:
      message.text("Bad field in ");
      break;
  }
  message.text(option);
  message.text(": ");
  message.visible(field, fieldLength);
  switch (refusal.verdict) {
    case TemplateVerdict::UnknownField:
      message.text(" (use count, sum, date or time)");
      break;
    case TemplateVerdict::BadCount:
      message.text(" (use {count:N}, N digits from 1 to ");
      message.number(maxCountDigits);
      message.text(")");
      break;
    case TemplateVerdict::BadSum:
      message.text(" (use {sum:NAME:PICTURE})");
      break;
    case TemplateVerdict::BadSumPicture:
      message.text(" (");
      if (message.used + 1 < capacity)
        message.used += describePictureRefusal(
            refusal.pictureVerdict, refusal.picture, text + refusal.pictureAt,
            refusal.pictureLength, anyRowLength, out + message.used, capacity - message.used);
      message.text(")");
      break;
    case TemplateVerdict::TextSumPicture:
      message.text(" (a sum takes a number picture of 9, S and V)");
      break;
    case TemplateVerdict::BadFormat:
      // field starts at its opening brace, so the second byte is the d of date or the t of time.
      message.text(field[1] == 'd' ? " (use {date:FORMAT}" : " (use {time:FORMAT}");
      message.text(", FORMAT of YYYY, YY, MM, DD, hh, mm, ss and other bytes)");
      break;
    default:
      break;
  }
  return message.used;
}

namespace {

// Writes value's last digits (0 for a value below 0), zero-filled, into digits bytes at out.
void writeDigits(int64_t value, int32_t digits, char* out) {
  // Digits beyond those asked for are dropped from the left: 12031 in 4 digits gives 2031.
  uint64_t rest = value < 0 ? 0 : static_cast<uint64_t>(value);
  for (int32_t i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
}

// The value a doubled letter of a FORMAT stands for (YY, MM, DD, hh, mm, ss); false for a pair
// of any other byte.
bool pairValue(char letter, const LocalTime& time, int32_t* value) {
  switch (letter) {
    case 'Y':
      *value = time.year < 0 ? 0 : time.year % 100;
      return true;
    case 'M':
      *value = time.month;
      return true;
    case 'D':
      *value = time.day;
      return true;
    case 'h':
      *value = time.hour;
      return true;
    case 'm':
      *value = time.minute;
      return true;
    case 's':
      *value = time.second;
      return true;
    default:
      return false;
  }
}

// Writes a date or time FORMAT of length bytes into as many bytes at out, its fields read from
// the left: YYYY before YY, so YYYYY is the year and a Y.
void writeTimeFormat(const char* format, int32_t length, const LocalTime& time, char* out) {
  for (int32_t i = 0; i < length;) {
    const char* at = format + i;
    int32_t value = 0;
    // The four-letter year is tried first, as YY would otherwise match twice and write the last
    // two digits two times. YYYY-MM-DD for day 9 of month 4 in 2031 gives 2031-04-09; a single
    // letter, or any other byte, is copied as it stands.
    if (length - i >= 4 && std::memcmp(at, "YYYY", 4) == 0) {
      writeDigits(time.year, 4, out + i);
      i += 4;
    } else if (length - i >= 2 && at[0] == at[1] && pairValue(at[0], time, &value)) {
      writeDigits(value, 2, out + i);
      i += 2;
    } else {
      out[i++] = at[0];
    }
  }
}

}  // namespace

// Fills out with the record: the parts one after another, then spaces up to recordLength. A
// refusal inside the loop leaves out partly written, so its bytes count only when the verdict is
// Filled.
ControlFill fillControlRecord(const ControlTemplate& filled, const ControlValues& values,
                              int32_t recordLength, char* out, int32_t capacity) {
  ControlFill fill;
  fill.size = filled.size;
  fill.recordLength = recordLength;
  fill.capacity = capacity;
  // With this and the capacity test passed, the parts need no bounds checks of their own and the
  // padding at the end cannot be negative.
  if (filled.size > recordLength) {
    fill.verdict = FillVerdict::LongerThanRecords;
    return fill;
  }
  if (capacity < recordLength) {
    fill.verdict = FillVerdict::NoRoom;
    return fill;
  }
  int32_t at = 0;
  // Counts only Sum parts: values.totals must hold one total for each, in the order the template
  // names them.
  int32_t sum = 0;
  for (int32_t k = 0; k < filled.partCount; ++k) {
    const ControlPart& part = filled.parts[k];
    const char* bytes = filled.bytes + part.begin;
    switch (part.kind) {
      case ControlPartKind::Literal:
        std::memcpy(out + at, bytes, static_cast<std::size_t>(part.length));
        break;
      case ControlPartKind::Count: {
        uint64_t rest = values.count;
        for (int32_t i = part.digits - 1; i >= 0; --i) {
          out[at + i] = static_cast<char>('0' + rest % 10);
          rest /= 10;
        }
        // Whatever is left after the last place did not fit: 1234 in 3 digits writes 234 and
        // leaves 1, which is refused rather than cut. In 6 digits it gives 001234.
        if (rest != 0) {
          fill.verdict = FillVerdict::CountDoesNotFit;
          fill.part = k;
          fill.count = values.count;
          return fill;
        }
        break;
      }
      case ControlPartKind::Sum: {
        const ExactTotal& total = *values.totals[sum++];
        const TotalFit fit = writeTotal(total, part.picture, values.style, out + at);
        if (fit.overflow || fit.fit.verdict != NumberVerdict::Fits) {
          fill.verdict = fit.overflow ? FillVerdict::SumOverflow : FillVerdict::SumDoesNotFit;
          fill.part = k;
          fill.fit = fit.fit;
          // The total's text goes into the refusal for the message. After an overflow there is
          // none and the length is 0.
          fill.totalLength = writeTotalText(total, fill.total);
          return fill;
        }
        break;
      }
      case ControlPartKind::Date:
      case ControlPartKind::Time:
        writeTimeFormat(bytes, part.length, values.time, out + at);
        break;
    }
    at += part.size;
  }
  std::memset(out + at, ' ', static_cast<std::size_t>(recordLength - at));
  fill.length = recordLength;
  return fill;
}

std::size_t describeFillRefusal(const ControlFill& fill, const ControlTemplate& filled,
                                ControlRecordKind kind, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  Message message{out, capacity};
  message.text("");
  if (fill.verdict == FillVerdict::Filled) return 0;
  message.text(kind == ControlRecordKind::Header ? "\n*** Error: the header record"
                                                 : "\n*** Error: the trailer record");
  const ControlPart& part = filled.parts[fill.part];
  switch (fill.verdict) {
    case FillVerdict::LongerThanRecords:
    case FillVerdict::NoRoom:
      message.text(" is ");
      // A record too long is measured in the units of the record length, characters or bytes,
      // while a buffer's room is in bytes whatever the records count.
      if (fill.verdict == FillVerdict::LongerThanRecords) {
        message.number(fill.size);
        message.text(fill.characters ? " characters - the records are "
                                     : " bytes - the records are ");
        message.number(fill.recordLength);
      } else {
        message.number(fill.recordLength);
        message.text(" bytes - its buffer holds ");
        message.number(fill.capacity);
      }
      break;
    case FillVerdict::CountDoesNotFit:
      message.text("'s count ");
      message.count(fill.count);
      message.text(" has more than ");
      message.number(part.digits);
      message.text(part.digits == 1 ? " digit" : " digits");
      break;
    case FillVerdict::SumDoesNotFit:
    case FillVerdict::SumOverflow: {
      const char* picture = filled.bytes + part.pictureBegin;
      message.text("'s sum of ");
      message.visible(filled.bytes + part.begin, static_cast<std::size_t>(part.length));
      // An overflowed total has no text to show, so this case leaves before the part that quotes
      // the value.
      if (fill.verdict == FillVerdict::SumOverflow) {
        message.text(" has more than ");
        message.number(maxTotalDigits);
        message.text(" digits");
        break;
      }
      const int32_t count = fill.fit.count;
      switch (fill.fit.verdict) {
        case NumberVerdict::Negative:
          message.text(" is negative - ");
          message.visible(picture, static_cast<std::size_t>(part.pictureLength));
          message.text(" has no sign");
          break;
        case NumberVerdict::TooManyIntegerDigits:
        case NumberVerdict::TooManyDecimals: {
          const bool integer = fill.fit.verdict == NumberVerdict::TooManyIntegerDigits;
          message.text(" has ");
          message.number(count);
          message.text(integer ? (count == 1 ? " integer digit - " : " integer digits - ")
                               : (count == 1 ? " decimal - " : " decimals - "));
          message.visible(picture, static_cast<std::size_t>(part.pictureLength));
          message.text(" holds ");
          message.number(integer ? part.picture.integerDigits : part.picture.decimalDigits);
          break;
        }
        default:
          break;
      }
      message.text(": ");
      message.visible(fill.total, static_cast<std::size_t>(fill.totalLength));
      break;
    }
    case FillVerdict::NotConvertible:
      // The filled text is not kept in the result, so no text is passed and bytes that are not
      // UTF-8 are reported without being listed.
      message.used += describeUnconvertible(fill.conversion, nullptr, 0, fill.encoding,
                                            out + message.used, capacity - message.used);
      break;
    case FillVerdict::Filled:
      break;
  }
  message.text("\n");
  return message.used;
}

namespace {

// Room for a template filled in UTF-8 before its conversion: its literal bytes, and for each
// field at most a count's or a picture's digits with a sign (a date's or time's FORMAT is as long
// as its text).
char plainRecord[maxControlTextLength + maxControlFields * (maxPictureDigits + 2)];
// Shared scratch of fillConvertedControlRecord and checkControlText: its bytes last until the next
// call of either, and two calls must not run at the same time.
char convertedRecord[sizeof plainRecord];

}  // namespace

ControlFill fillConvertedControlRecord(const ControlTemplate& filled, const ControlValues& values,
                                       int32_t recordLength, const Conversion& conversion,
                                       bool countsCharacters, char* out, int32_t capacity) {
  ControlFill fill;
  fill.characters = countsCharacters;
  fill.encoding = conversion.to;
  fill.capacity = capacity;
  fill.recordLength = recordLength;
  if (filled.size > static_cast<int32_t>(sizeof plainRecord)) {
    // The NoRoom message prints recordLength against capacity, so both are set to the figures of
    // the scratch buffer that was too small.
    fill.verdict = FillVerdict::NoRoom;
    fill.recordLength = filled.size;
    fill.capacity = static_cast<int32_t>(sizeof plainRecord);
    return fill;
  }
  // The record's text in UTF-8 first, as long as its template: the fields' digits and signs are
  // ASCII, one byte in every output encoding.
  const ControlFill plain = fillControlRecord(filled, values, filled.size, plainRecord,
                                              static_cast<int32_t>(sizeof plainRecord));
  // The record was filled at exactly its template's size in a buffer known to hold it, so only a
  // count or a sum can have been refused. The caller's record length and encoding are put back for
  // the message.
  if (plain.verdict != FillVerdict::Filled) {
    ControlFill refused = plain;
    refused.characters = countsCharacters;
    refused.encoding = conversion.to;
    refused.recordLength = recordLength;
    return refused;
  }
  const FormatBytes format = formatBytesOf(conversion.to);
  // A sum's digits and overpunched digit as a number column writes them.
  unsigned char numberBytes[128];
  makeNumberBytes(conversion.to, numberBytes);
  // Three positions advance together: from in the UTF-8 text, written in the converted bytes, and
  // units in whatever the record length counts. They drift apart as soon as a character takes a
  // different number of bytes in the output.
  std::size_t from = 0;
  std::size_t written = 0;
  std::size_t units = 0;
  for (int32_t k = 0; k < filled.partCount; ++k) {
    const ControlPart& part = filled.parts[k];
    // Converting part by part lets a refusal name its part, and lets the bytes of a sum be
    // replaced by those of a number column.
    const auto size = static_cast<std::size_t>(part.size);
    auto* at = reinterpret_cast<unsigned char*>(convertedRecord) + written;
    const ConversionResult result =
        convertField(conversion, reinterpret_cast<const unsigned char*>(plainRecord) + from, size,
                     at, sizeof convertedRecord - written);
    if (result.verdict != ConversionVerdict::Converted) {
      fill.verdict = FillVerdict::NotConvertible;
      fill.conversion = result;
      fill.part = k;
      return fill;
    }
    // A sum's overpunched digit is the output's zoned byte, not the letter it shows in ASCII.
    if (part.kind == ControlPartKind::Sum)
      for (std::size_t i = 0; i < size; ++i)
        at[i] = numberBytes[static_cast<unsigned char>(plainRecord[from + i]) & 0x7F];
    fill.replaced += result.replaced;
    from += size;
    written += result.written;
    units += countsCharacters ? result.characters : result.written;
  }
  fill.size = static_cast<int32_t>(units);
  // A negative record length means the record is as long as its own text, and no padding is added.
  if (recordLength < 0) {
    recordLength = fill.size;
    fill.recordLength = recordLength;
  }
  if (fill.size > recordLength) {
    fill.verdict = FillVerdict::LongerThanRecords;
    return fill;
  }
  // The padding: one space of the output for each unit the text leaves.
  const int64_t bytes = static_cast<int64_t>(written) + (recordLength - fill.size);
  // The padding is counted in units but takes one byte each: a text of 4 characters in 5 bytes, in
  // records of 10 characters, needs 5 + 6 = 11 bytes.
  if (bytes > capacity) {
    fill.verdict = FillVerdict::NoRoom;
    fill.recordLength = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
    return fill;
  }
  // out is first touched here, after every test, so a refused record leaves it as it was.
  std::memcpy(out, convertedRecord, written);
  std::memset(out + written, format.space, static_cast<std::size_t>(bytes) - written);
  // length is in bytes, also where recordLength counts characters; it is what the caller has to
  // write.
  fill.length = static_cast<int32_t>(bytes);
  return fill;
}

// Tests before the run whether the template's own bytes can be converted, stopping at the first
// part that cannot. Counts and sums are passed over, since their text exists only once the totals
// do. When all convert, refusedPart is not set.
ConversionResult checkControlText(const ControlTemplate& filled, const Conversion& conversion,
                                  int32_t* refusedPart) {
  for (int32_t k = 0; k < filled.partCount; ++k) {
    const ControlPart& part = filled.parts[k];
    if (part.kind != ControlPartKind::Literal && part.kind != ControlPartKind::Date &&
        part.kind != ControlPartKind::Time)
      continue;
    ConversionResult result =
        convertField(conversion, reinterpret_cast<const unsigned char*>(filled.bytes) + part.begin,
                     static_cast<std::size_t>(part.length),
                     reinterpret_cast<unsigned char*>(convertedRecord), sizeof convertedRecord);
    if (result.verdict == ConversionVerdict::Converted) continue;
    *refusedPart = k;
    return result;
  }
  return ConversionResult{};
}

std::size_t describeControlTextRefusal(const ConversionResult& refusal,
                                       const ControlTemplate& filled, int32_t refusedPart,
                                       const char* option, Encoding output, char* out,
                                       std::size_t capacity) {
  if (capacity == 0) return 0;
  Message message{out, capacity};
  message.text("The text of ");
  message.text(option);
  const ControlPart& part = filled.parts[refusedPart];
  // The refusal's offset counts from the start of the part that was converted, so the part's bytes
  // are passed and not the template's.
  message.used += describeUnconvertible(refusal, filled.bytes + part.begin,
                                        static_cast<std::size_t>(part.length), output,
                                        out + message.used, capacity - message.used);
  return message.used;
}

RunTotals runTotals;

// Adds one field to each total that sums its column. totals must run parallel to
// runTotals.positions, with runTotals.count entries; having it as a parameter lets a caller sum
// into an array of its own and join it later with mergeTotal.
void addToTotals(ExactTotal* totals, int32_t position, const Picture& picture,
                 const NumberStyle& style, const unsigned char* bytes, int32_t length) {
  const NumberDigits value =
      readNumberDigits(picture, style, reinterpret_cast<const char*>(bytes), length);
  // The field is read once, and the loop goes on after a match because a column may be summed in
  // more than one place. A value that addToTotal does not take leaves the totals as they are.
  for (int32_t k = 0; k < runTotals.count; ++k)
    if (runTotals.positions[k] == position) addToTotal(&totals[k], value);
}

void addToRunTotals(int32_t position, const Picture& picture, const NumberStyle& style,
                    const unsigned char* bytes, int32_t length) {
  addToTotals(runTotals.totals, position, picture, style, bytes, length);
}

}  // namespace kolvo
