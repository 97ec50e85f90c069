// Encodings: the names, the strict UTF-8 decoder and encoder, the conversion of a field through a
// prepared byte table, the program's own bytes in an encoding and the printable form of a
// character.
#include "output/encoding.h"

#include <cstring>

#include "output/code_page_tables.h"

namespace kolvo {

namespace {

// Maps encoding names to code pages and moves field bytes between them, with strict UTF-8 decoding
// and encoding beside the pages. One constant table, indexed by the Encoding value, drives it:
// findEncoding turns a name into an index, and the other look-ups go through entryOf. Conversion
// passes through code points: characterOfByte gives the character of an input byte and
// byteOfCharacter its output byte. prepareConversion runs both for the byte values ahead of time,
// and must be called before convertField, which mostly reads the finished tables. The remaining
// functions build the program's own bytes and message texts on the same look-ups.
struct EncodingEntry {
  const char* name;            // its own name
  const char* aliases;         // every name it answers to, lower case without '-' and '_',
                               // each ended by a space
  const CodePageTable* table;  // null for UTF-8
  // Makes formatBytesOf compute the signed digits as zone bytes instead of looking up overpunch
  // letters.
  bool ebcdic;
};

// In the order of Encoding.
const EncodingEntry encodings[encodingCount] = {
    {"utf-8", "utf8 ", nullptr, false},
    {"cp1252", "cp1252 windows1252 win1252 ", &cp1252Table, false},
    {"iso-8859-1", "iso88591 latin1 l1 cp819 ibm819 ", &iso8859_1Table, false},
    {"iso-8859-15", "iso885915 latin9 l9 ", &iso8859_15Table, false},
    {"cp437", "cp437 ibm437 ", &cp437Table, false},
    {"cp850", "cp850 ibm850 ", &cp850Table, false},
    {"cp037", "cp037 ibm037 cp37 ibm37 ebcdiccpus ebcdiccpca ", &cp037Table, true},
    {"cp500", "cp500 ibm500 ebcdiccpbe ebcdiccpch ", &cp500Table, true},
    {"cp1047", "cp1047 ibm1047 ", &cp1047Table, true},
    {"cp1140", "cp1140 ibm1140 ", &cp1140Table, true},
    {"cp273", "cp273 ibm273 ", &cp273Table, true},
};

// The enumerator is used as the index without a range check, so the table's rows must stay in the
// order of Encoding.
const EncodingEntry& entryOf(Encoding encoding) {
  return encodings[static_cast<int32_t>(encoding)];
}

// Copies text into out at *used, as much as fits before the zero byte.
void append(char* out, std::size_t capacity, std::size_t* used, const char* text) {
  // One byte is kept back for the zero byte, which is written even when no text fits. The capacity
  // must therefore be at least 1 and *used below it; text that is too long is cut without a sign
  // to the caller.
  for (; *text != '\0' && *used + 1 < capacity; ++text) out[(*used)++] = *text;
  out[*used] = '\0';
}

}  // namespace

// Normalizes the name into key, then compares it with each alias of each entry; *found is written
// only on a match. The name needs no zero byte, since length bounds the reading.
bool findEncoding(const char* name, std::size_t length, Encoding* found) {
  // The name lower case without '-' and '_'; longer than any alias is none of them.
  char key[24];
  std::size_t keyLength = 0;
  for (std::size_t k = 0; k < length; ++k) {
    char c = name[k];
    if (c == '-' || c == '_') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Checked before storing, so a 24th byte still fits and a 25th that counts ends the search;
    // skipped '-' and '_' take no room.
    if (keyLength == sizeof key) return false;
    key[keyLength++] = c;
  }
  if (keyLength == 0) return false;
  for (int32_t e = 0; e < encodingCount; ++e) {
    for (const char* alias = encodings[e].aliases; *alias != '\0';) {
      // Relies on the space after every alias, the last one included: without it strchr would
      // return null and the pointer arithmetic below would break.
      const char* end = std::strchr(alias, ' ');
      // Comparing the lengths first keeps a key from matching only the beginning of an alias, as
      // "l" would match "l1".
      if (static_cast<std::size_t>(end - alias) == keyLength &&
          std::memcmp(alias, key, keyLength) == 0) {
        *found = static_cast<Encoding>(e);
        return true;
      }
      alias = end + 1;
    }
  }
  return false;
}

const char* encodingName(Encoding encoding) {
  return entryOf(encoding).name;
}

std::size_t listEncodingNames(char* out, std::size_t capacity) {
  std::size_t used = 0;
  // append writes a zero byte whatever the capacity, so a buffer of no bytes has to be turned away
  // here.
  if (capacity == 0) return 0;
  out[0] = '\0';
  for (int32_t e = 0; e < encodingCount; ++e) {
    if (e > 0) append(out, capacity, &used, e + 1 == encodingCount ? " or " : ", ");
    append(out, capacity, &used, encodings[e].name);
  }
  return used;
}

bool isSingleByte(Encoding encoding) {
  return entryOf(encoding).table != nullptr;
}

bool isEbcdic(Encoding encoding) {
  return entryOf(encoding).ebcdic;
}

// The page's own 16-bit mark for an unmapped byte is turned into noCodePoint, so callers test one
// value for UTF-8 and pages alike.
uint32_t characterOfByte(Encoding encoding, uint8_t byte) {
  const CodePageTable* table = entryOf(encoding).table;
  if (table == nullptr) return byte < 0x80 ? byte : noCodePoint;
  const uint16_t character = table->characters[byte];
  return character == unmappedByte ? noCodePoint : character;
}

// On false *byte is left untouched, so callers that read it regardless must set it first.
// noCodePoint is not below 0x80, so UTF-8 refuses it.
bool byteOfCharacter(Encoding encoding, uint32_t codePoint, uint8_t* byte) {
  const CodePageTable* table = entryOf(encoding).table;
  if (table == nullptr) {
    if (codePoint >= 0x80) return false;
    *byte = static_cast<uint8_t>(codePoint);
    return true;
  }
  // The pairs are sorted by code point: a binary search of at most nine steps.
  int32_t low = 0;
  int32_t high = table->byteCount;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    const uint32_t at = table->bytes[middle].codePoint;
    if (at == codePoint) {
      *byte = table->bytes[middle].byte;
      return true;
    }
    if (at < codePoint)
      low = middle + 1;
    else
      high = middle;
  }
  return false;
}

// Classifies the first byte, then takes six bits from each continuation byte. For E2 82 AC, E2
// gives 2, 82 makes it 0x82 and AC makes it 0x20AC. The caller must pass at least one byte, as
// bytes[0] is read unchecked.
Utf8Character decodeUtf8(const unsigned char* bytes, std::size_t length) {
  const unsigned char first = bytes[0];
  if (first < 0x80) return {first, 1, Utf8Fault::None};
  if (first < 0xC0) return {noCodePoint, 1, Utf8Fault::StrayContinuation};
  if (first < 0xC2) return {noCodePoint, 1, Utf8Fault::Overlong};
  // Tested before the 0xF5 limit below, which would otherwise report these bytes as TooLarge.
  if (first >= 0xF8) return {noCodePoint, 1, Utf8Fault::InvalidByte};
  if (first >= 0xF5) return {noCodePoint, 1, Utf8Fault::TooLarge};
  const int32_t size = first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
  uint32_t codePoint = first & (size == 2 ? 0x1F : size == 3 ? 0x0F : 0x07);
  for (int32_t k = 1; k < size; ++k) {
    if (static_cast<std::size_t>(k) == length) return {noCodePoint, k, Utf8Fault::Truncated};
    const unsigned char next = bytes[k];
    // The length returned is k, which leaves out the offending byte, so it is decoded afresh. E2
    // 82 41 gives a fault of two bytes, then the character 41.
    if ((next & 0xC0) != 0x80) return {noCodePoint, k, Utf8Fault::MissingContinuation};
    // The second byte alone shows the sequences that are too long, surrogates or too large.
    if (k == 1) {
      if ((first == 0xE0 && next < 0xA0) || (first == 0xF0 && next < 0x90))
        return {noCodePoint, 1, Utf8Fault::Overlong};
      // The fault covers the first byte alone, so the bytes after it are met again as stray
      // continuations: ED A0 80 yields three faults, and three replacement bytes in convertField.
      if (first == 0xED && next >= 0xA0) return {noCodePoint, 1, Utf8Fault::Surrogate};
      if (first == 0xF4 && next >= 0x90) return {noCodePoint, 1, Utf8Fault::TooLarge};
    }
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return {codePoint, size, Utf8Fault::None};
}

// Picks the shortest form by range, so it never makes an overlong sequence. U+00E9 becomes C3 A9:
// 0xE9 >> 6 is 3, and the low six bits are 0x29. noCodePoint also returns 0, being above the last
// code point.
int32_t encodeUtf8(uint32_t codePoint, unsigned char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<unsigned char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  // Has to come before the three-byte case, whose range contains the surrogates.
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  if (codePoint < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  if (codePoint > 0x10FFFF) return 0;
  out[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
  return 4;
}

Utf8Check checkUtf8(const unsigned char* bytes, std::size_t length) {
  std::size_t characters = 0;
  std::size_t at = 0;
  while (at < length) {
    // A short cut for ASCII that gives what decodeUtf8 would, without the call.
    if (bytes[at] < 0x80) {
      ++at;
      ++characters;
      continue;
    }
    const Utf8Character character = decodeUtf8(bytes + at, length - at);
    if (character.fault != Utf8Fault::None) return {character.fault, at, characters};
    at += static_cast<std::size_t>(character.length);
    ++characters;
  }
  return {Utf8Fault::None, length, characters};
}

std::size_t utf8PrefixLength(const unsigned char* bytes, std::size_t length,
                             std::size_t characters) {
  std::size_t at = 0;
  for (; at < length; ++at) {
    // Every byte but a continuation byte starts a character.
    if ((bytes[at] & 0xC0) != 0x80) {
      // Stops at the first byte of the character after the last one wanted, so that one's
      // continuation bytes are included. For C3 A9 61 and one character, C3 uses up the count, A9
      // is passed over and 61 returns 2.
      if (characters == 0) return at;
      --characters;
    }
  }
  return length;
}

// Sets every field and every table entry, so a Conversion can be prepared again for other
// encodings. The marks begin at 0x100, above any byte, which lets convertField tell a finished
// byte by one comparison.
void prepareConversion(Encoding from, Encoding to, int32_t replacement, Conversion* conversion) {
  conversion->from = from;
  conversion->to = to;
  conversion->replacement = replacement;
  for (int32_t b = 0; b < 256; ++b) {
    uint16_t& entry = conversion->byteTable[b];
    if (from == Encoding::Utf8 && b >= 0x80) {
      entry = decodeFurther;
      continue;
    }
    // The input side is settled before the output side. From cp1252 to UTF-8, 0x41 stays 0x41,
    // while 0x80 is U+20AC, which has no single UTF-8 byte and is marked decodeFurther.
    const uint32_t character = characterOfByte(from, static_cast<uint8_t>(b));
    uint8_t byte = 0;
    if (character == noCodePoint)
      entry = notOfInput;
    else if (byteOfCharacter(to, character, &byte))
      entry = byte;
    else
      entry = to == Encoding::Utf8 ? decodeFurther : lackedByOutput;
  }
  // In other directions every entry is lackedByOutput; convertField counts on that when the output
  // is UTF-8.
  for (uint32_t c = 0; c < 0x800; ++c) {
    uint8_t byte = 0;
    conversion->twoByteTable[c] =
        from == Encoding::Utf8 && to != Encoding::Utf8 && byteOfCharacter(to, c, &byte)
            ? byte
            : lackedByOutput;
  }
}

// Tries the byte table, then the two-byte path, then the general path, each handling one character
// or ill-formed part per round. An unprepared Conversion has zero entries and would turn every
// byte into zero. written never exceeds capacity, so the subtractions for the room left cannot
// wrap.
ConversionResult convertField(const Conversion& conversion, const unsigned char* bytes,
                              std::size_t length, unsigned char* out, std::size_t capacity) {
  ConversionResult result;
  std::size_t at = 0;
  while (at < length) {
    const uint16_t entry = conversion.byteTable[bytes[at]];
    if (entry < 0x100) {
      if (result.written == capacity) {
        result.verdict = ConversionVerdict::NoRoom;
        return result;
      }
      out[result.written++] = static_cast<unsigned char>(entry);
      ++result.characters;
      ++at;
      continue;
    }
    // A character of two bytes of UTF-8: into UTF-8 as it is, into a single-byte page through
    // its own table.
    if (entry == decodeFurther && conversion.from == Encoding::Utf8 && at + 1 < length &&
        bytes[at] >= 0xC2 && bytes[at] < 0xE0 && (bytes[at + 1] & 0xC0) == 0x80) {
      // With fewer than two bytes left this falls through: twoByteTable holds no byte for UTF-8
      // output, so the general path below reports NoRoom.
      if (conversion.to == Encoding::Utf8 && capacity - result.written >= 2) {
        out[result.written] = bytes[at];
        out[result.written + 1] = bytes[at + 1];
        result.written += 2;
        ++result.characters;
        at += 2;
        continue;
      }
      // C5 81 gives 5 << 6 | 1 = 0x141. Two such bytes reach at most 0x7FF, the table's last
      // index.
      const uint32_t character = (uint32_t{bytes[at]} & 0x1F) << 6 | (bytes[at + 1] & 0x3F);
      const uint16_t output = conversion.twoByteTable[character];
      if (output < 0x100 && result.written < capacity) {
        out[result.written++] = static_cast<unsigned char>(output);
        ++result.characters;
        at += 2;
        continue;
      }
    }
    // What the look-up could not settle: one character (or ill-formed part) of the input.
    unsigned char encoded[4];
    int32_t encodedLength = 0;
    int32_t inputLength = 1;
    ConversionVerdict failure = ConversionVerdict::Converted;  // Converted: none
    uint32_t codePoint = noCodePoint;
    Utf8Fault fault = Utf8Fault::None;
    // Only a single-byte page gives this mark, so inputLength stays 1 and fault stays None.
    if (entry == notOfInput) {
      failure = ConversionVerdict::InvalidInput;
    } else if (entry == lackedByOutput) {
      failure = ConversionVerdict::Unmappable;
      codePoint = characterOfByte(conversion.from, bytes[at]);
    } else if (conversion.from == Encoding::Utf8) {
      const Utf8Character character = decodeUtf8(bytes + at, length - at);
      inputLength = character.length;
      if (character.fault != Utf8Fault::None) {
        failure = ConversionVerdict::InvalidInput;
        fault = character.fault;
      } else if (conversion.to == Encoding::Utf8) {
        // decodeUtf8 has just accepted these bytes, so they are copied rather than encoded again.
        std::memcpy(encoded, bytes + at, static_cast<std::size_t>(inputLength));
        encodedLength = inputLength;
      } else if (byteOfCharacter(conversion.to, character.codePoint, encoded)) {
        encodedLength = 1;
      } else {
        failure = ConversionVerdict::Unmappable;
        codePoint = character.codePoint;
      }
    } else {
      encodedLength = encodeUtf8(characterOfByte(conversion.from, bytes[at]), encoded);
    }
    // A failure is settled before the room is checked: without a replacement, a character the
    // output lacks is reported as such even when the buffer is full. With one, a single byte
    // stands for all inputLength bytes, and it is written as given, already in the output
    // encoding.
    if (failure != ConversionVerdict::Converted) {
      if (conversion.replacement == noReplacement) {
        result.verdict = failure;
        result.offset = at;
        result.codePoint = codePoint;
        result.fault = fault;
        return result;
      }
      encoded[0] = static_cast<unsigned char>(conversion.replacement);
      encodedLength = 1;
    }
    // Checked for the whole character, so the output never ends within one.
    if (capacity - result.written < static_cast<std::size_t>(encodedLength)) {
      result.verdict = ConversionVerdict::NoRoom;
      return result;
    }
    std::memcpy(out + result.written, encoded, static_cast<std::size_t>(encodedLength));
    result.written += static_cast<std::size_t>(encodedLength);
    ++result.characters;
    if (failure != ConversionVerdict::Converted) ++result.replaced;
    at += static_cast<std::size_t>(inputLength);
  }
  return result;
}

// Builds each byte by looking its character up in the encoding; byteOf gives 0 if the look-up
// fails, as its result is not tested.
FormatBytes formatBytesOf(Encoding encoding) {
  // Every encoding here holds these characters in one byte each.
  auto byteOf = [encoding](char c) {
    uint8_t byte = 0;
    byteOfCharacter(encoding, static_cast<uint8_t>(c), &byte);
    return byte;
  };
  FormatBytes format{};
  format.space = byteOf(' ');
  format.plus = byteOf('+');
  format.minus = byteOf('-');
  format.carriageReturn = byteOf('\r');
  format.lineFeed = byteOf('\n');
  const bool ebcdic = isEbcdic(encoding);
  for (int32_t d = 0; d < 10; ++d) {
    format.digits[d] = byteOf(static_cast<char>('0' + d));
    // For a digit 7, EBCDIC gets 0xC7 when positive and 0xD7 when negative; the other encodings
    // get G and P, index 7 of the two strings.
    format.positiveZoned[d] = ebcdic ? static_cast<uint8_t>(0xC0 + d) : byteOf("{ABCDEFGHI"[d]);
    format.negativeZoned[d] = ebcdic ? static_cast<uint8_t>(0xD0 + d) : byteOf("}JKLMNOPQR"[d]);
  }
  return format;
}

std::size_t writeCodePoint(uint32_t codePoint, char* out, std::size_t capacity) {
  char text[12] = {'U', '+'};
  // Widens while digits remain above those counted: 0x1F600 takes five. The limit of 8 is tested
  // first because a shift by 32 would be undefined, and it keeps the text within 11 bytes with its
  // zero byte.
  int32_t digits = 4;
  while (digits < 8 && (codePoint >> (4 * digits)) != 0) ++digits;
  for (int32_t k = 0; k < digits; ++k)
    text[2 + k] = "0123456789ABCDEF"[(codePoint >> (4 * (digits - 1 - k))) & 0xF];
  text[2 + digits] = '\0';
  std::size_t used = 0;
  if (capacity == 0) return 0;
  out[0] = '\0';
  append(out, capacity, &used, text);
  return used;
}

std::size_t describeCharacter(uint32_t codePoint, char* out, std::size_t capacity) {
  std::size_t used = writeCodePoint(codePoint, out, capacity);
  // Control characters and the direction overrides and isolates act on a terminal.
  const bool acts = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) ||
                    (codePoint >= 0x202A && codePoint <= 0x202E) ||
                    (codePoint >= 0x2066 && codePoint <= 0x2069);
  // One byte more than the longest character, all zero, so that append finds the end of the text.
  unsigned char encoded[5] = {};
  const int32_t encodedLength = acts ? 0 : encodeUtf8(codePoint, encoded);
  // Also reached for a surrogate or a value beyond U+10FFFF, which encodeUtf8 refuses; the number
  // then stands alone.
  if (encodedLength == 0) return used;
  append(out, capacity, &used, " (");
  append(out, capacity, &used, reinterpret_cast<const char*>(encoded));
  append(out, capacity, &used, ")");
  return used;
}

}  // namespace kolvo
