// Fuzzes the UTF-8 decoder against a reading of its own: the well-formed sequences of UTF-8 as a
// table of byte ranges, one row for each range of first bytes. The input is the bytes to read.
// - At every place where a character starts, decodeUtf8 gives a character exactly where the bytes
//   match a whole row, with the code point that encodeUtf8 writes back as the same bytes;
//   elsewhere the fault the first byte that leaves every row tells (Truncated when the bytes end
//   first), with the length of the part that matched (at least one byte);
// - checkUtf8 gives the first fault at the same offset after the same count of characters;
// - convertField from UTF-8 to UTF-8 with a replacement byte writes each character as it is and
//   the byte for each ill-formed part, counting both as characters; without one it stops at the
//   first fault with its offset and kind; through Latin-1 with a replacement byte and back, each
//   character below U+0100 comes back as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "output/encoding.h"

namespace {

using kolvo::Utf8Fault;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "kolvo_fuzz_utf8: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

struct Range {
  unsigned char low;
  unsigned char high;
};

struct Row {
  int32_t size;
  Range bytes[4];
};

// The well-formed byte sequences of UTF-8, each row a range of first bytes and the ranges of the
// bytes after it.
const Row wellFormed[] = {
    {1, {{0x00, 0x7F}}},
    {2, {{0xC2, 0xDF}, {0x80, 0xBF}}},
    {3, {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}}},
    {3, {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
};

bool within(unsigned char byte, Range range) {
  return byte >= range.low && byte <= range.high;
}

struct Reading {
  Utf8Fault fault;
  int32_t length;  // of the character, or of the part that matched
};

// The reading of the table: the row of the first byte, followed as far as the bytes match it.
Reading readByTable(const unsigned char* bytes, std::size_t length) {
  const unsigned char first = bytes[0];
  for (const Row& row : wellFormed) {
    if (!within(first, row.bytes[0])) continue;
    for (int32_t k = 1; k < row.size; ++k) {
      if (static_cast<std::size_t>(k) == length) return {Utf8Fault::Truncated, k};
      const unsigned char next = bytes[k];
      if (within(next, row.bytes[k])) continue;
      // A continuation byte outside the row's range tells what the first two bytes would be.
      if (k == 1 && next >= 0x80 && next <= 0xBF) {
        if (first == 0xE0 || first == 0xF0) return {Utf8Fault::Overlong, 1};
        if (first == 0xED) return {Utf8Fault::Surrogate, 1};
        if (first == 0xF4) return {Utf8Fault::TooLarge, 1};
      }
      return {Utf8Fault::MissingContinuation, k};
    }
    return {Utf8Fault::None, row.size};
  }
  if (first <= 0xBF) return {Utf8Fault::StrayContinuation, 1};
  if (first <= 0xC1) return {Utf8Fault::Overlong, 1};
  if (first <= 0xF7) return {Utf8Fault::TooLarge, 1};
  return {Utf8Fault::InvalidByte, 1};
}

struct Converted {
  kolvo::ConversionResult result;
  std::vector<unsigned char> out;
};

Converted convert(kolvo::Encoding from, kolvo::Encoding to, const unsigned char* bytes,
                  std::size_t length, int32_t replacement) {
  kolvo::Conversion conversion;
  kolvo::prepareConversion(from, to, replacement, &conversion);
  Converted converted;
  converted.out.resize(length * kolvo::maxOutputBytesPerInputByte + 1);
  converted.result =
      kolvo::convertField(conversion, bytes, length, converted.out.data(), converted.out.size());
  check(converted.result.verdict != kolvo::ConversionVerdict::NoRoom, "no room in three times");
  converted.out.resize(converted.result.written);
  return converted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const unsigned char* bytes = data;
  // What the table reads: the characters and ill-formed parts one after another, the output with
  // a replacement byte, and the first fault.
  std::vector<unsigned char> replaced;
  std::vector<unsigned char> latin1Kept;  // the characters below U+0100, '?' for the others
  std::size_t parts = 0;
  std::size_t firstFault = size;
  Utf8Fault firstKind = Utf8Fault::None;
  std::size_t charactersBefore = 0;
  for (std::size_t at = 0; at < size;) {
    const Reading reading = readByTable(bytes + at, size - at);
    const kolvo::Utf8Character character = kolvo::decodeUtf8(bytes + at, size - at);
    check(character.fault == reading.fault, "another fault than the table's");
    check(character.length == reading.length, "another length than the table's");
    check(character.length >= 1 && static_cast<std::size_t>(character.length) <= size - at,
          "a length outside the bytes");
    if (reading.fault == Utf8Fault::None) {
      unsigned char encoded[4];
      const int32_t encodedLength = kolvo::encodeUtf8(character.codePoint, encoded);
      check(encodedLength == character.length, "a code point that encodes to another length");
      for (int32_t k = 0; k < encodedLength; ++k)
        check(encoded[k] == bytes[at + static_cast<std::size_t>(k)],
              "a code point that encodes to other bytes");
      replaced.insert(replaced.end(), bytes + at, bytes + at + character.length);
      if (character.codePoint < 0x100) {
        unsigned char back[4];
        const int32_t backLength = kolvo::encodeUtf8(character.codePoint, back);
        latin1Kept.insert(latin1Kept.end(), back, back + backLength);
      } else {
        latin1Kept.push_back('?');
      }
      if (firstFault == size) ++charactersBefore;
    } else {
      check(character.codePoint == kolvo::noCodePoint, "a code point for a fault");
      replaced.push_back('?');
      latin1Kept.push_back('?');
      if (firstFault == size) {
        firstFault = at;
        firstKind = reading.fault;
      }
    }
    ++parts;
    at += static_cast<std::size_t>(reading.length);
  }

  const kolvo::Utf8Check utf8 = kolvo::checkUtf8(bytes, size);
  check(utf8.fault == firstKind, "checkUtf8 tells another fault");
  check(utf8.offset == firstFault, "checkUtf8 tells another offset");
  check(utf8.characters == charactersBefore, "checkUtf8 counts other characters");

  const Converted replacing =
      convert(kolvo::Encoding::Utf8, kolvo::Encoding::Utf8, bytes, size, '?');
  check(replacing.result.verdict == kolvo::ConversionVerdict::Converted, "a replacing stop");
  check(replacing.out == replaced, "other bytes with a replacement");
  check(replacing.result.characters == parts, "another count of characters");

  const Converted stopping =
      convert(kolvo::Encoding::Utf8, kolvo::Encoding::Utf8, bytes, size, kolvo::noReplacement);
  if (firstFault == size) {
    check(stopping.result.verdict == kolvo::ConversionVerdict::Converted, "valid bytes refused");
    check(stopping.out == replaced, "valid bytes changed");
  } else {
    check(stopping.result.verdict == kolvo::ConversionVerdict::InvalidInput, "no stop at a fault");
    check(stopping.result.offset == firstFault, "a stop at another offset");
    check(stopping.result.fault == firstKind, "a stop with another fault");
    check(stopping.result.written == firstFault, "other bytes before the stop");
  }

  const Converted there =
      convert(kolvo::Encoding::Utf8, kolvo::Encoding::Iso8859_1, bytes, size, '?');
  const Converted back = convert(kolvo::Encoding::Iso8859_1, kolvo::Encoding::Utf8,
                                 there.out.data(), there.out.size(), kolvo::noReplacement);
  check(back.result.verdict == kolvo::ConversionVerdict::Converted, "Latin-1 refused");
  check(back.out == latin1Kept, "Latin-1 did not keep its characters");
  return 0;
}
