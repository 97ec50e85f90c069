// COBOL pictures: reading a picture and its SIGN words, and writing values as the display numbers
// a picture holds.
#include "output/picture.h"

#include <cstring>

#include "console/console.h"

namespace kolvo {

namespace {

// Repetition counts and sums stop growing here: beyond any size a picture may have, and far from
// the end of int64_t however many repetitions a text holds.
constexpr int64_t countCap = int64_t{1} << 40;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
int64_t addCapped(int64_t sum, int64_t more) {
  return sum + more > countCap ? countCap : sum + more;
}

// The word (bytes, length) is name, in any case; name is upper case.
bool isWord(const char* bytes, int32_t length, const char* name) {
  for (int32_t i = 0; i < length; ++i) {
    if (name[i] == '\0' || upper(bytes[i]) != name[i]) return false;
  }
  return name[length] == '\0';
}

// The picture's characters: 9, X, S, V and the repetition counts. Fills digits, kind and size of
// *picture (size and digits as far as they go, capped); true with hasS set when they are read.
struct Characters {
  int64_t integer = 0;
  int64_t decimal = 0;
  int64_t all = 0;
  bool hasS = false;
  bool hasV = false;
  bool hasX = false;
  bool hasNine = false;
};

PictureVerdict readCharacters(const char* text, int32_t begin, int32_t end, Characters* read) {
  int32_t i = begin;
  while (i < end) {
    const char c = upper(text[i]);
    if (c == '9' || c == 'X') {
      ++i;
      int64_t count = 1;
      if (i < end && text[i] == '(') {
        ++i;
        const int32_t digitsStart = i;
        count = 0;
        for (; i < end && isDigit(text[i]); ++i) {
          count = count * 10 + (text[i] - '0');
          if (count > countCap) count = countCap;
        }
        if (i == digitsStart || i == end || text[i] != ')' || count == 0)
          return PictureVerdict::Malformed;
        ++i;
      }
      read->all = addCapped(read->all, count);
      if (c == 'X') {
        read->hasX = true;
      } else {
        read->hasNine = true;
        int64_t& digits = read->hasV ? read->decimal : read->integer;
        digits = addCapped(digits, count);
      }
    } else if (c == 'S') {
      if (i != begin) return PictureVerdict::Malformed;
      read->hasS = true;
      ++i;
    } else if (c == 'V') {
      if (read->hasV) return PictureVerdict::Malformed;
      read->hasV = true;
      ++i;
    } else if (c == '(' || c == ')') {
      return PictureVerdict::Malformed;  // a count after no symbol that takes one, or no count
    } else {
      return PictureVerdict::Unsupported;
    }
  }
  // X makes a text (with 9 among it, as COBOL's alphanumeric items); S and V are for numbers, and
  // a number has at least one digit.
  if (read->hasX ? read->hasS || read->hasV : !read->hasNine) return PictureVerdict::Malformed;
  return PictureVerdict::Read;
}

// The words after the picture: [SIGN [IS]] LEADING|TRAILING [SEPARATE [CHARACTER]]. A word that is
// none of these is unsupported; these words in another order are malformed.
struct SignClause {
  bool given = false;
  SignPlace place = SignPlace::Trailing;
  bool separate = false;
};

PictureVerdict readSignWords(const char* text, int32_t begin, int32_t end, SignClause* clause) {
  enum Step { Start, AfterSign, AfterIs, AfterPlace, AfterSeparate, Done };
  Step step = Start;
  int32_t i = begin;
  for (;;) {
    while (i < end && isBlank(text[i])) ++i;
    if (i == end) break;
    const int32_t wordStart = i;
    while (i < end && !isBlank(text[i])) ++i;
    const char* word = text + wordStart;
    const int32_t length = i - wordStart;
    const bool leading = isWord(word, length, "LEADING");
    if (leading || isWord(word, length, "TRAILING")) {
      if (step != Start && step != AfterSign && step != AfterIs) return PictureVerdict::Malformed;
      clause->given = true;
      clause->place = leading ? SignPlace::Leading : SignPlace::Trailing;
      step = AfterPlace;
    } else if (isWord(word, length, "SIGN")) {
      if (step != Start) return PictureVerdict::Malformed;
      step = AfterSign;
    } else if (isWord(word, length, "IS")) {
      if (step != AfterSign) return PictureVerdict::Malformed;
      step = AfterIs;
    } else if (isWord(word, length, "SEPARATE")) {
      if (step != AfterPlace) return PictureVerdict::Malformed;
      clause->separate = true;
      step = AfterSeparate;
    } else if (isWord(word, length, "CHARACTER")) {
      if (step != AfterSeparate) return PictureVerdict::Malformed;
      step = Done;
    } else {
      return PictureVerdict::Unsupported;
    }
  }
  // SIGN or SIGN IS without the place.
  if (step == AfterSign || step == AfterIs) return PictureVerdict::Malformed;
  return PictureVerdict::Read;
}

// The refusals of a picture. Each takes the picture's text, then the numbers its verdict names.
const char* pictureRefusalFormat(PictureVerdict verdict) {
  switch (verdict) {
    case PictureVerdict::Unsupported:
      return "picture %s: only X, 9, S and V pictures are written";
    case PictureVerdict::Malformed:
      return "picture %s is not a picture of X, 9, S and V as COBOL writes it";
    case PictureVerdict::TooLong:
      return "picture %s is longer than %d bytes";  // maxTextPictureSize
    case PictureVerdict::TooManyDigits:
      return "picture %s has %d digits - a number has at most %d";  // digits, maxPictureDigits
    case PictureVerdict::SignWithoutS:
      return "picture %s has a SIGN clause but no S";
    case PictureVerdict::SizeMismatch:
      return "picture %s is %d bytes - length is %d";  // size, the row's length
    case PictureVerdict::Read:
      break;
  }
  return nullptr;
}

}  // namespace

PictureVerdict readPicture(const char* text, int32_t length, int32_t rowLength, Picture* picture) {
  *picture = Picture{};
  int32_t begin = 0;
  int32_t end = length;
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  if (begin == end) return PictureVerdict::Read;
  int32_t charactersEnd = begin;
  while (charactersEnd < end && !isBlank(text[charactersEnd])) ++charactersEnd;

  Characters read;
  PictureVerdict verdict = readCharacters(text, begin, charactersEnd, &read);
  if (verdict != PictureVerdict::Read) return verdict;
  SignClause clause;
  verdict = readSignWords(text, charactersEnd, end, &clause);
  if (verdict != PictureVerdict::Read) return verdict;

  picture->kind = read.hasX ? PictureKind::Text : PictureKind::Number;
  picture->isSigned = read.hasS;
  picture->signPlace = clause.place;
  picture->separateSign = clause.separate;
  const int64_t size = addCapped(read.all, clause.separate ? 1 : 0);
  if (size > maxTextPictureSize) {
    picture->size = maxTextPictureSize + 1;
    return PictureVerdict::TooLong;
  }
  if (!read.hasX) {
    picture->integerDigits = static_cast<int32_t>(read.integer);
    picture->decimalDigits = static_cast<int32_t>(read.decimal);
  }
  picture->size = static_cast<int32_t>(size);
  if (!read.hasX && read.all > maxPictureDigits) return PictureVerdict::TooManyDigits;
  if (clause.given && !read.hasS) return PictureVerdict::SignWithoutS;
  if (rowLength != anyRowLength && picture->size != rowLength) return PictureVerdict::SizeMismatch;
  return PictureVerdict::Read;
}

std::size_t describePictureRefusal(PictureVerdict verdict, const Picture& picture, const char* text,
                                   int32_t length, int32_t rowLength, char* out,
                                   std::size_t capacity) {
  const char* format = pictureRefusalFormat(verdict);
  if (capacity == 0) return 0;
  out[0] = '\0';
  if (format == nullptr) return 0;
  int32_t begin = 0;
  int32_t end = length;
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  int32_t numbers[2] = {};
  switch (verdict) {
    case PictureVerdict::TooLong:
      numbers[0] = maxTextPictureSize;
      break;
    case PictureVerdict::TooManyDigits:
      numbers[0] = picture.integerDigits + picture.decimalDigits;
      numbers[1] = maxPictureDigits;
      break;
    case PictureVerdict::SizeMismatch:
      numbers[0] = picture.size;
      numbers[1] = rowLength;
      break;
    default:
      break;
  }
  // The format's literal text, %s as the visible picture and each %d as the next number.
  std::size_t used = 0;
  int next = 0;
  for (const char* p = format; *p != '\0' && used + 1 < capacity; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      used += visibleText(text + begin, static_cast<std::size_t>(end - begin), out + used,
                          capacity - used - 1);
      ++p;
    } else if (p[0] == '%' && p[1] == 'd') {
      char digits[12];
      int count = 0;
      uint32_t magnitude = static_cast<uint32_t>(numbers[next++]);
      do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      while (count > 0 && used + 1 < capacity) out[used++] = digits[--count];
      ++p;
    } else {
      out[used++] = *p;
    }
  }
  out[used] = '\0';
  return used;
}

const char* numberRefusalFormat(NumberVerdict verdict, int32_t count) {
  switch (verdict) {
    case NumberVerdict::NotANumber:
      return "\n*** Error: Line %d field %d (%s) is not a number for %s: \"%s\"\n";
    case NumberVerdict::Negative:
      return "\n*** Error: Line %d field %d (%s) is negative - %s has no sign: \"%s\"\n";
    case NumberVerdict::TooManyIntegerDigits:
      return count == 1
                 ? "\n*** Error: Line %d field %d (%s) has %d integer digit - %s holds %d\n"
                 : "\n*** Error: Line %d field %d (%s) has %d integer digits - %s holds %d\n";
    case NumberVerdict::TooManyDecimals:
      return count == 1 ? "\n*** Error: Line %d field %d (%s) has %d decimal - %s holds %d\n"
                        : "\n*** Error: Line %d field %d (%s) has %d decimals - %s holds %d\n";
    case NumberVerdict::Fits:
      break;
  }
  return nullptr;
}

}  // namespace kolvo
