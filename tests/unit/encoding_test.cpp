// Encodings: the names, every page's bytes both ways, the conversion between every two encodings
// (the prepared table against the characters one by one), characters that the output lacks and
// input that is not of its encoding, strict UTF-8 with each kind of fault, characters counted, the
// program's own bytes in each encoding and the printable form of a character.
#include "output/encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kolvo::ConversionVerdict;
using kolvo::Encoding;
using kolvo::Utf8Fault;

// The loops of the tests below run over this array, so an encoding missing from it escapes them.
// The order is that of the names in the list that listEncodingNames() writes.
const Encoding allEncodings[] = {
    Encoding::Utf8,   Encoding::Cp1252, Encoding::Iso8859_1, Encoding::Iso8859_15,
    Encoding::Cp437,  Encoding::Cp850,  Encoding::Cp037,     Encoding::Cp500,
    Encoding::Cp1047, Encoding::Cp1140, Encoding::Cp273,
};

using Bytes = std::vector<unsigned char>;

// Copies by the string's length, so a NUL inside a test's input is kept. The conversion functions
// take unsigned bytes, while the tables are easier to write as strings.
Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// encodeUtf8() returns 0 for what is no character, such as a surrogate, and this then gives an
// empty string; no terminator is written or needed.
std::string utf8Of(uint32_t codePoint) {
  unsigned char out[4];
  const int32_t length = kolvo::encodeUtf8(codePoint, out);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

// A conversion's result together with the bytes it wrote, cut to result.written, so that a test
// can compare the output whole.
struct Converted {
  kolvo::ConversionResult result;
  Bytes out;
};

// Prepares a fresh conversion and runs one field through it. The replacement is a byte of the
// output encoding, not a character: a question mark for cp037 has to be given as 0x6F. Capacity 0
// asks for room enough for the worst case, so a test of no room at all has to call convertField()
// itself.
Converted convert(Encoding from, Encoding to, const Bytes& in,
                  int32_t replacement = kolvo::noReplacement, std::size_t capacity = 0) {
  kolvo::Conversion conversion;
  kolvo::prepareConversion(from, to, replacement, &conversion);
  if (capacity == 0) capacity = in.size() * kolvo::maxOutputBytesPerInputByte;
  // The extra byte keeps the vector from being empty, so that data() points at real storage even
  // for an empty input. The conversion is told the capacity without it.
  Bytes out(capacity + 1);
  Converted converted;
  converted.result = kolvo::convertField(conversion, in.data(), in.size(), out.data(), capacity);
  out.resize(converted.result.written);
  converted.out = out;
  return converted;
}

// Case, hyphens and underscores do not matter in a name, but a space does, and so does each digit:
// "cp03" and "cp0370" are both refused. A name made of a hyphen alone is as good as empty.
TEST(Encodings, NamesAndAliasesInAnyCase) {
  struct Row {
    // A string with its length, since one row has a NUL in the middle: seven bytes that begin like
    // cp037 must not be taken for it, as they would be if the name were read up to the NUL.
    std::string name;
    bool found;
    Encoding encoding;
  };
  const Row rows[] = {
      {"utf-8", true, Encoding::Utf8},
      {"UTF8", true, Encoding::Utf8},
      {"Utf_8", true, Encoding::Utf8},
      {"cp1252", true, Encoding::Cp1252},
      {"windows-1252", true, Encoding::Cp1252},
      {"WINDOWS1252", true, Encoding::Cp1252},
      {"iso-8859-1", true, Encoding::Iso8859_1},
      {"ISO_8859-1", true, Encoding::Iso8859_1},
      {"latin1", true, Encoding::Iso8859_1},
      {"Latin-1", true, Encoding::Iso8859_1},
      {"iso-8859-15", true, Encoding::Iso8859_15},
      {"latin9", true, Encoding::Iso8859_15},
      {"cp437", true, Encoding::Cp437},
      {"IBM437", true, Encoding::Cp437},
      {"cp850", true, Encoding::Cp850},
      {"ibm850", true, Encoding::Cp850},
      {"cp037", true, Encoding::Cp037},
      {"ibm037", true, Encoding::Cp037},
      {"IBM-037", true, Encoding::Cp037},
      {"ebcdic-cp-us", true, Encoding::Cp037},
      {"cp500", true, Encoding::Cp500},
      {"IBM500", true, Encoding::Cp500},
      {"cp1047", true, Encoding::Cp1047},
      {"ibm-1047", true, Encoding::Cp1047},
      {"cp1140", true, Encoding::Cp1140},
      {"IBM1140", true, Encoding::Cp1140},
      {"cp273", true, Encoding::Cp273},
      {"ibm273", true, Encoding::Cp273},
      // Not an encoding of the list, or not a name.
      {"", false, Encoding::Utf8},
      {"-", false, Encoding::Utf8},
      {"utf-16", false, Encoding::Utf8},
      {"cp1250", false, Encoding::Utf8},
      {"iso-8859-2", false, Encoding::Utf8},
      {"cp0370", false, Encoding::Utf8},
      {"cp03", false, Encoding::Utf8},
      {"cp037 ", false, Encoding::Utf8},
      {"cp 037", false, Encoding::Utf8},
      {std::string("cp037\0x", 7), false, Encoding::Utf8},
      {"ebcdic", false, Encoding::Utf8},
      {"ibm037ibm037ibm037ibm037ibm037", false, Encoding::Utf8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Encoding found = Encoding::Cp850;
    EXPECT_EQ(kolvo::findEncoding(row.name.data(), row.name.size(), &found), row.found);
    // For a refused name the encoding is not looked at; the value in its row is a mere filler.
    if (row.found) {
      EXPECT_EQ(found, row.encoding);
    }
  }
  // Each own name is found as itself, and the list names each, in order.
  std::string names;
  // The names the program prints must be accepted back as input, or a message would advise a name
  // that does not work.
  for (const Encoding encoding : allEncodings) {
    const std::string name = kolvo::encodingName(encoding);
    Encoding found = Encoding::Utf8;
    ASSERT_TRUE(kolvo::findEncoding(name.data(), name.size(), &found)) << name;
    EXPECT_EQ(found, encoding) << name;
  }
  char list[256];
  const std::size_t length = kolvo::listEncodingNames(list, sizeof list);
  EXPECT_EQ(std::string(list, length),
            "utf-8, cp1252, iso-8859-1, iso-8859-15, cp437, cp850, cp037, cp500, cp1047, cp1140 "
            "or cp273");
  // With 12 bytes of room the list is cut after 11 characters, in the middle of cp1252, and the
  // length returned is that of the cut text, not of the whole list.
  char small[12];
  EXPECT_EQ(std::string(small, kolvo::listEncodingNames(small, sizeof small)), "utf-8, cp12");
}

// Bytes that tell the pages apart, so that each name reaches its own table.
TEST(Encodings, EachPageHoldsItsOwnCharacters) {
  // The bytes are chosen where related pages part. 0xA4 is the currency sign in iso-8859-1 and the
  // euro in iso-8859-15; 0x9F is the same pair in cp037 and cp1140. The opening bracket alone
  // stands at 0xBA in cp037, 0x4A in cp500 and 0xAD in cp1047, so two tables exchanged by mistake
  // would fail here.
  struct Row {
    Encoding page;
    uint8_t byte;
    uint32_t codePoint;
  };
  // Expected for a byte that is no character by itself: cp1252's 0x81 and 0x8D are unassigned, and
  // in UTF-8 a byte from 0x80 on is only part of a character.
  const uint32_t none = kolvo::noCodePoint;
  const Row rows[] = {
      {Encoding::Utf8, 0x41, 0x41},         {Encoding::Utf8, 0x80, none},
      {Encoding::Cp1252, 0x80, 0x20AC},     {Encoding::Cp1252, 0x81, none},
      {Encoding::Cp1252, 0x8D, none},       {Encoding::Cp1252, 0x9F, 0x0178},
      {Encoding::Iso8859_1, 0x80, 0x0080},  {Encoding::Iso8859_1, 0xA4, 0x00A4},
      {Encoding::Iso8859_15, 0xA4, 0x20AC}, {Encoding::Iso8859_15, 0xBD, 0x0153},
      {Encoding::Cp437, 0x82, 0x00E9},      {Encoding::Cp437, 0xB0, 0x2591},
      {Encoding::Cp437, 0xE1, 0x00DF},      {Encoding::Cp850, 0x9B, 0x00F8},
      {Encoding::Cp850, 0xD5, 0x0131},      {Encoding::Cp037, 0x40, 0x0020},
      {Encoding::Cp037, 0x4A, 0x00A2},      {Encoding::Cp037, 0x5A, 0x0021},
      {Encoding::Cp037, 0xBA, 0x005B},      {Encoding::Cp037, 0x9F, 0x00A4},
      {Encoding::Cp500, 0x4A, 0x005B},      {Encoding::Cp500, 0x5A, 0x005D},
      {Encoding::Cp1047, 0xAD, 0x005B},     {Encoding::Cp1047, 0x5F, 0x005E},
      {Encoding::Cp1140, 0x9F, 0x20AC},     {Encoding::Cp1140, 0xBC, 0x00AF},
      {Encoding::Cp273, 0xC0, 0x00E4},      {Encoding::Cp273, 0x43, 0x007B},
      {Encoding::Cp273, 0x4A, 0x00C4},      {Encoding::Cp037, 0xC1, 0x0041},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(kolvo::encodingName(row.page)) + " byte " + std::to_string(row.byte));
    EXPECT_EQ(kolvo::characterOfByte(row.page, row.byte), row.codePoint);
  }
  // iconv encodes the overline to cp1140's macron one way only: both characters give 0xBC.
  uint8_t byte = 0;
  // The way back gives the macron, not the overline: the table above has 0xBC as U+00AF. The plain
  // cp037 lacks this extra mapping and must refuse the character.
  EXPECT_TRUE(kolvo::byteOfCharacter(Encoding::Cp1140, 0x203E, &byte));
  EXPECT_EQ(byte, 0xBC);
  EXPECT_FALSE(kolvo::byteOfCharacter(Encoding::Cp037, 0x203E, &byte));
}

TEST(Encodings, EveryMappedByteRoundTrips) {
  for (const Encoding page : allEncodings) {
    // UTF-8 has no table of 256 characters to go through; its own round trips are in the Utf8
    // tests.
    if (!kolvo::isSingleByte(page)) continue;
    SCOPED_TRACE(kolvo::encodingName(page));
    Bytes mapped;
    for (int32_t b = 0; b < 256; ++b) {
      const uint32_t character = kolvo::characterOfByte(page, static_cast<uint8_t>(b));
      if (character == kolvo::noCodePoint) continue;
      uint8_t byte = 0;
      ASSERT_TRUE(kolvo::byteOfCharacter(page, character, &byte)) << b;
      // Getting the same byte back also shows that no two bytes of a page stand for one character,
      // without which the round trip below could not be exact.
      EXPECT_EQ(byte, b);
      mapped.push_back(static_cast<unsigned char>(b));
    }
    // Through UTF-8 and back, as one field of every mapped byte.
    const Converted there = convert(page, Encoding::Utf8, mapped);
    ASSERT_EQ(there.result.verdict, ConversionVerdict::Converted);
    EXPECT_EQ(there.result.characters, mapped.size());
    EXPECT_EQ(kolvo::checkUtf8(there.out.data(), there.out.size()).characters, mapped.size());
    const Converted back = convert(Encoding::Utf8, page, there.out);
    ASSERT_EQ(back.result.verdict, ConversionVerdict::Converted);
    EXPECT_EQ(back.out, mapped);
  }
}

// The prepared table against the characters one by one: every byte of every page (every
// character of every page, in UTF-8) converted to every encoding, stopping and with a
// replacement byte.
TEST(Encodings, ConversionBetweenEveryTwoEncodings) {
  Bytes utf8Input;
  std::vector<uint32_t> utf8Characters;
  // The UTF-8 input is ASCII, then the characters in the upper half of the single-byte pages, then
  // three more. Characters that several pages share come several times, which does no harm: the
  // expected output is built from the same list.
  for (uint32_t c = 0; c < 0x80; ++c) utf8Characters.push_back(c);
  for (const Encoding page : allEncodings) {
    // The second condition leaves out UTF-8, which is in the array but has no page of bytes.
    for (int32_t b = 0x80; b < 256 && kolvo::isSingleByte(page); ++b) {
      const uint32_t character = kolvo::characterOfByte(page, static_cast<uint8_t>(b));
      if (character != kolvo::noCodePoint) utf8Characters.push_back(character);
    }
  }
  // One character of two bytes and two of four bytes, the last being the highest code point there
  // is. They make sure that a conversion from UTF-8 to a single-byte page meets characters it
  // cannot write.
  for (const uint32_t c : {0x141u, 0x1F600u, 0x10FFFFu}) utf8Characters.push_back(c);
  for (const uint32_t c : utf8Characters) {
    const std::string text = utf8Of(c);
    utf8Input.insert(utf8Input.end(), text.begin(), text.end());
  }
  for (const Encoding from : allEncodings) {
    for (const Encoding to : allEncodings) {
      SCOPED_TRACE(std::string(kolvo::encodingName(from)) + " to " + kolvo::encodingName(to));
      Bytes input;
      // Runs parallel to offsets: entry k is the k-th character of the input and the byte at which
      // it starts. From a single-byte page the two are both 256 long; from UTF-8 the offsets grow
      // by each character's length.
      std::vector<uint32_t> characters;  // noCodePoint: a byte that is not of the input
      std::vector<std::size_t> offsets;
      if (from == Encoding::Utf8) {
        input = utf8Input;
        std::size_t at = 0;
        for (const uint32_t c : utf8Characters) {
          characters.push_back(c);
          offsets.push_back(at);
          at += utf8Of(c).size();
        }
      } else {
        for (int32_t b = 0; b < 256; ++b) {
          input.push_back(static_cast<unsigned char>(b));
          characters.push_back(kolvo::characterOfByte(from, static_cast<uint8_t>(b)));
          offsets.push_back(static_cast<std::size_t>(b));
        }
      }
      // What the characters one by one give: the bytes, and the first failure.
      Bytes expected;
      std::size_t failures = 0;
      ConversionVerdict firstVerdict = ConversionVerdict::Converted;
      std::size_t firstOffset = 0;
      std::size_t firstWritten = 0;
      uint32_t firstCharacter = kolvo::noCodePoint;
      for (std::size_t k = 0; k < characters.size(); ++k) {
        const uint32_t c = characters[k];
        uint8_t byte = 0;
        ConversionVerdict verdict = ConversionVerdict::Converted;
        // A byte that is no character is a fault of the input, whatever the output is. Only a real
        // character can be one that the output lacks.
        if (c == kolvo::noCodePoint) {
          verdict = ConversionVerdict::InvalidInput;
        } else if (to == Encoding::Utf8) {
          const std::string text = utf8Of(c);
          expected.insert(expected.end(), text.begin(), text.end());
        } else if (kolvo::byteOfCharacter(to, c, &byte)) {
          expected.push_back(byte);
        } else {
          verdict = ConversionVerdict::Unmappable;
        }
        if (verdict == ConversionVerdict::Converted) continue;
        // The first failure alone is recorded, because a conversion without a replacement ends
        // there. Its place in the output is taken before the '#' is added, so it counts just the
        // bytes written up to then.
        if (failures++ == 0) {
          firstVerdict = verdict;
          firstOffset = offsets[k];
          firstWritten = expected.size();
          firstCharacter = c;
        }
        // The same byte 0x23 for every output, EBCDIC pages included, because a replacement is
        // written as the byte it is given as and is not converted.
        expected.push_back('#');
      }
      // The look-up alone settles every byte between two single-byte pages, and every ASCII byte
      // of UTF-8; the rest goes further only where a byte cannot say it all.
      kolvo::Conversion conversion;
      kolvo::prepareConversion(from, to, kolvo::noReplacement, &conversion);
      for (int32_t b = 0; b < 256; ++b) {
        const uint16_t entry = conversion.byteTable[b];
        const uint32_t c = kolvo::characterOfByte(from, static_cast<uint8_t>(b));
        // The second case asks about the character, not the byte. To UTF-8, cp037's 0xC1 is A and
        // is settled by the table though the byte is above 0x7F, while 0x4A is the cent sign,
        // which takes two bytes and so has to go further.
        const bool further = (from == Encoding::Utf8 && b >= 0x80) ||
                             (to == Encoding::Utf8 && c != kolvo::noCodePoint && c >= 0x80);
        EXPECT_EQ(entry == kolvo::decodeFurther, further) << b;
        // An unassigned byte is marked in the table itself, so the conversion finds bad input with
        // the same look-up as good. From UTF-8 the bytes from 0x80 on are not marked so, since
        // only the bytes after them can tell.
        EXPECT_EQ(entry == kolvo::notOfInput, !further && c == kolvo::noCodePoint) << b;
      }
      const Converted stopping = convert(from, to, input);
      EXPECT_EQ(stopping.result.verdict, firstVerdict);
      if (failures > 0) {
        EXPECT_EQ(stopping.result.offset, firstOffset);
        EXPECT_EQ(stopping.result.written, firstWritten);
        // For invalid input there is no character to compare, so the code point is checked only
        // when the output lacks one.
        if (firstVerdict == ConversionVerdict::Unmappable) {
          EXPECT_EQ(stopping.result.codePoint, firstCharacter);
        }
      }
      const std::size_t stoppedAt = failures == 0 ? expected.size() : firstWritten;
      // Even a conversion that stops must leave the right bytes before the point where it did.
      EXPECT_EQ(stopping.out, Bytes(expected.begin(), expected.begin() + stoppedAt));
      // With a replacement the same input goes through to the end: the verdict is Converted, the
      // failures are counted in replaced, and each replaced one still counts as a character.
      const Converted replacing = convert(from, to, input, '#');
      EXPECT_EQ(replacing.result.verdict, ConversionVerdict::Converted);
      EXPECT_EQ(replacing.out, expected);
      EXPECT_EQ(replacing.result.replaced, failures);
      EXPECT_EQ(replacing.result.characters, characters.size());
    }
  }
}

TEST(Encodings, ACharacterTheOutputLacksOrBytesNotOfTheInput) {
  // One field for each row, with what the caller is told when it stops. In "ab", then Ł, then c to
  // cp037, the letters give 0x81 and 0x82 and the conversion stops at offset 2 with U+0141; given
  // the byte 0x6F it goes on and ends with 0x83 for c.
  struct Row {
    const char* what;
    Encoding from;
    Encoding to;
    // A letter after a hexadecimal escape is written as an escape too (\x63 for c) where it is
    // itself a hex digit, because C++ takes all the hex digits that follow \x into one escape.
    std::string input;
    int32_t replacement;
    ConversionVerdict verdict;
    // Of the first byte of the character that stopped the conversion, in the input. The offset,
    // code point and fault are compared only in rows that stop; in the others they are fillers.
    std::size_t offset;
    uint32_t codePoint;
    // Set only where the input is UTF-8 and ill-formed. An unassigned byte of a single-byte page
    // is InvalidInput with no fault.
    Utf8Fault fault;
    std::string output;  // what was written
    // Counts ill-formed parts, not bytes. E2 82 before a letter is one part and gives one '?', but
    // in ED A0 80 the first byte is refused alone and the other two are then stray continuations,
    // so it gives three.
    std::size_t replaced;
  };
  const int32_t none = kolvo::noReplacement;
  const ConversionVerdict converted = ConversionVerdict::Converted;
  const ConversionVerdict unmappable = ConversionVerdict::Unmappable;
  const ConversionVerdict invalid = ConversionVerdict::InvalidInput;
  const uint32_t noChar = kolvo::noCodePoint;
  const Row rows[] = {
      {"Ł is not in cp037", Encoding::Utf8, Encoding::Cp037, "ab\xC5\x81\x63", none, unmappable, 2,
       0x141, Utf8Fault::None, "\x81\x82", 0},
      {"Ł replaced by cp037's ?", Encoding::Utf8, Encoding::Cp037, "ab\xC5\x81\x63", 0x6F,
       converted, 0, noChar, Utf8Fault::None, "\x81\x82\x6F\x83", 1},
      {"the euro is in cp1140", Encoding::Utf8, Encoding::Cp1140, "\xE2\x82\xAC", none, converted,
       0, noChar, Utf8Fault::None, "\x9F", 0},
      {"the euro is not in cp037", Encoding::Utf8, Encoding::Cp037, "\xE2\x82\xAC", none,
       unmappable, 0, 0x20AC, Utf8Fault::None, "", 0},
      {"cp1252's euro to cp037", Encoding::Cp1252, Encoding::Cp037, "1\x80", none, unmappable, 1,
       0x20AC, Utf8Fault::None, "\xF1", 0},
      {"Latin-1's currency sign is gone from Latin-9", Encoding::Iso8859_1, Encoding::Iso8859_15,
       "\xA4", none, unmappable, 0, 0xA4, Utf8Fault::None, "", 0},
      {"beyond the BMP", Encoding::Utf8, Encoding::Cp437, "x\xF0\x9F\x98\x80", none, unmappable, 1,
       0x1F600, Utf8Fault::None, "x", 0},
      {"cp1252's unmapped byte", Encoding::Cp1252, Encoding::Utf8, "ab\x81", none, invalid, 2,
       noChar, Utf8Fault::None, "ab", 0},
      {"the same page checks its bytes", Encoding::Cp1252, Encoding::Cp1252, "a\x9D", none, invalid,
       1, noChar, Utf8Fault::None, "a", 0},
      {"UTF-8 to UTF-8 is checked", Encoding::Utf8, Encoding::Utf8, "\xC3\xA9\xED\xA0\x80", none,
       invalid, 2, noChar, Utf8Fault::Surrogate, "\xC3\xA9", 0},
      {"UTF-8 truncated at the end of the field", Encoding::Utf8, Encoding::Cp500, "ab\xC3", none,
       invalid, 2, noChar, Utf8Fault::Truncated, "\x81\x82", 0},
      // One replacement for each ill-formed part, as decodeUtf8 tells its length.
      {"a part cut short is one", Encoding::Utf8, Encoding::Utf8, "a\xE2\x82\x62", '?', converted,
       0, noChar, Utf8Fault::None, "a?b", 1},
      {"a surrogate is three", Encoding::Utf8, Encoding::Utf8, "\xED\xA0\x80", '?', converted, 0,
       noChar, Utf8Fault::None, "???", 3},
      {"an overlong NUL is two", Encoding::Utf8, Encoding::Iso8859_1, "\xC0\x80", '?', converted, 0,
       noChar, Utf8Fault::None, "??", 2},
      {"a missing continuation keeps the next byte", Encoding::Utf8, Encoding::Utf8,
       "\xF0\x9F\x98\x41", '?', converted, 0, noChar, Utf8Fault::None, "?A", 1},
      {"truncated at the end, replaced", Encoding::Utf8, Encoding::Cp1252, "\xC3\xA9\xE2\x82", '?',
       converted, 0, noChar, Utf8Fault::None, "\xE9?", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Inside the loop this name hides the verdict constant declared above the table, so the
    // enumerator has to be spelled out in the condition below.
    const Converted converted = convert(row.from, row.to, bytesOf(row.input), row.replacement);
    EXPECT_EQ(converted.result.verdict, row.verdict);
    if (row.verdict != ConversionVerdict::Converted) {
      EXPECT_EQ(converted.result.offset, row.offset);
      EXPECT_EQ(converted.result.codePoint, row.codePoint);
      EXPECT_EQ(converted.result.fault, row.fault);
    }
    EXPECT_EQ(converted.out, bytesOf(row.output));
    EXPECT_EQ(converted.result.replaced, row.replaced);
  }
}

TEST(Encodings, NoRoomStopsBeforeTheCharacterThatDoesNotFit) {
  // A character goes out whole or not at all. é from iso-8859-1 takes two bytes in UTF-8, so after
  // "a" it does not fit in 2 bytes and just "a" is written, while 3 bytes hold both.
  struct Row {
    Encoding from;
    Encoding to;
    std::string input;
    // In bytes of output, and not 0 in these rows, since convert() would take that for the default
    // room. The case without any room is tested through convertField() in the next test.
    std::size_t capacity;
    ConversionVerdict verdict;
    std::string output;
  };
  const Row rows[] = {
      {Encoding::Iso8859_1, Encoding::Utf8, "a\xE9", 2, ConversionVerdict::NoRoom, "a"},
      {Encoding::Iso8859_1, Encoding::Utf8, "a\xE9", 3, ConversionVerdict::Converted, "a\xC3\xA9"},
      {Encoding::Cp437, Encoding::Utf8, "\xB0", 2, ConversionVerdict::NoRoom, ""},
      {Encoding::Cp437, Encoding::Utf8, "\xB0", 3, ConversionVerdict::Converted, "\xE2\x96\x91"},
      {Encoding::Utf8, Encoding::Cp037, "abc", 2, ConversionVerdict::NoRoom, "\x81\x82"},
      {Encoding::Utf8, Encoding::Utf8, "a\xF0\x9F\x98\x80", 4, ConversionVerdict::NoRoom, "a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input + " in " + std::to_string(row.capacity));
    const Converted converted =
        convert(row.from, row.to, bytesOf(row.input), kolvo::noReplacement, row.capacity);
    EXPECT_EQ(converted.result.verdict, row.verdict);
    EXPECT_EQ(converted.out, bytesOf(row.output));
  }
}

// From UTF-8 into a single-byte page, a character of two bytes is looked up in the conversion's
// own table of the characters below U+0800, which holds each page's byte (or lackedByOutput)
// for each: the table is the page's, and the conversion takes it rather than searching the
// page (a byte planted in the table comes out; one cut short, lacked, or at the end of room,
// does not).
TEST(Encodings, TwoBytesOfUtf8AreLookedUpInTheirOwnTable) {
  for (Encoding to : {Encoding::Cp1252, Encoding::Cp037, Encoding::Cp273, Encoding::Cp850}) {
    kolvo::Conversion conversion;
    kolvo::prepareConversion(Encoding::Utf8, to, kolvo::noReplacement, &conversion);
    // From U+0080 to U+07FF are the characters that take two bytes in UTF-8; those below are
    // settled by the table of single bytes.
    for (uint32_t c = 0x80; c < 0x800; ++c) {
      uint8_t byte = 0;
      const bool has = kolvo::byteOfCharacter(to, c, &byte);
      // The character itself is the index. A character the page lacks holds lackedByOutput, which
      // the comparison would not confuse with a byte only as long as it lies outside 0 to 255.
      EXPECT_EQ(conversion.twoByteTable[c], has ? byte : kolvo::lackedByOutput) << c;
    }
  }
  kolvo::Conversion conversion;
  kolvo::prepareConversion(Encoding::Utf8, Encoding::Cp037, kolvo::noReplacement, &conversion);
  // Two false entries show where the result comes from: é (C3 A9) would give another byte from the
  // page, and Ł (C5 81) is not in cp037 at all. If 'X' and 'Y' come out, the table was used.
  conversion.twoByteTable[0xE9] = 'X';
  conversion.twoByteTable[0x141] = 'Y';
  struct Row {
    std::string input;
    std::size_t capacity;
    ConversionVerdict verdict;
    std::string output;
  };
  // The planted entries must not get round the checks: C3 alone or before a letter is still
  // invalid, no room still stops before the character, and U+0100, whose entry was left as it was,
  // is still lacked.
  const Row rows[] = {
      {"\xC3\xA9", 4, ConversionVerdict::Converted, "X"},
      {"a\xC3\xA9\xC5\x81", 4, ConversionVerdict::Converted, "\x81XY"},
      {"\xC3\xA9", 0, ConversionVerdict::NoRoom, ""},
      {"\xC3", 4, ConversionVerdict::InvalidInput, ""},
      {"\xC3\x41", 4, ConversionVerdict::InvalidInput, ""},
      {"\xC4\x80", 4, ConversionVerdict::Unmappable, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    // Larger than the greatest capacity in the rows, which is 4. The function is called directly
    // because convert() would prepare a new conversion without the planted entries.
    unsigned char out[8] = {};
    const kolvo::ConversionResult result =
        kolvo::convertField(conversion, reinterpret_cast<const unsigned char*>(row.input.data()),
                            row.input.size(), out, row.capacity);
    EXPECT_EQ(result.verdict, row.verdict);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), result.written), row.output);
  }
  // Two bytes that look like UTF-8 are two characters of a single-byte page, never one.
  struct PageRow {
    Encoding from;
    std::string input;
    ConversionVerdict verdict;
    std::string output;
  };
  // C3 A9 read as iso-8859-1 is the two characters U+00C3 and U+00A9, so four bytes come out. In
  // cp1252 the C5 is a letter and the 81 unassigned, so the conversion stops after the letter's
  // two bytes. UTF-8 to UTF-8 leaves the same kind of bytes alone.
  const PageRow pageRows[] = {
      {Encoding::Iso8859_1, "\xC3\xA9", ConversionVerdict::Converted, "\xC3\x83\xC2\xA9"},
      {Encoding::Cp1252, "\xC5\x81", ConversionVerdict::InvalidInput, "\xC3\x85"},
      {Encoding::Utf8, "\xC3\xA9\xC5\x81", ConversionVerdict::Converted, "\xC3\xA9\xC5\x81"},
  };
  for (const PageRow& row : pageRows) {
    SCOPED_TRACE(row.input);
    const Converted converted =
        convert(row.from, Encoding::Utf8, bytesOf(row.input), kolvo::noReplacement, 16);
    EXPECT_EQ(converted.result.verdict, row.verdict);
    EXPECT_EQ(converted.out, bytesOf(row.output));
  }
}

TEST(Utf8, EachFaultIsToldWithWhereAndWhat) {
  // The two functions are held to one answer: checkUtf8() finds the first fault in a text, and
  // decodeUtf8(), started at that offset, must name the same fault and give the length to skip.
  struct Row {
    std::string bytes;
    Utf8Fault fault;
    std::size_t offset;      // of the fault
    std::size_t characters;  // before it
    // As many bytes as could still have begun a character: E2 82 before a letter is 2, and F0 9F
    // 98 is 3. Where the second byte already rules the first one out, as in E0 80 or ED A0, it is
    // 1, and the bytes after it are judged afresh.
    int32_t length;          // of the ill-formed part, which one replacement stands for
  };
  // The last three rows end too early as well, but their second byte is already impossible. They
  // must not be called truncated, or a caller could wait for more bytes that would not help.
  const Row rows[] = {
      // Overlong: a longer form than the character needs.
      {"\xC0\x80", Utf8Fault::Overlong, 0, 0, 1},
      {"ab\xC1\xBF", Utf8Fault::Overlong, 2, 2, 1},
      {"\xE0\x80\x80", Utf8Fault::Overlong, 0, 0, 1},
      {"\xE0\x9F\xBF", Utf8Fault::Overlong, 0, 0, 1},
      {"\xF0\x80\x80\x80", Utf8Fault::Overlong, 0, 0, 1},
      {"\xF0\x8F\xBF\xBF", Utf8Fault::Overlong, 0, 0, 1},
      // Surrogates.
      {"\xC3\xA9\xED\xA0\x80", Utf8Fault::Surrogate, 2, 1, 1},
      {"\xED\xBF\xBF", Utf8Fault::Surrogate, 0, 0, 1},
      // Beyond U+10FFFF.
      {"\xF4\x90\x80\x80", Utf8Fault::TooLarge, 0, 0, 1},
      {"\xF5\x80\x80\x80", Utf8Fault::TooLarge, 0, 0, 1},
      {"\xF7\xBF\xBF\xBF", Utf8Fault::TooLarge, 0, 0, 1},
      // Never a byte of UTF-8, or a continuation where a character starts.
      {"\xF8\x88\x80\x80\x80", Utf8Fault::InvalidByte, 0, 0, 1},
      {"a\xFF", Utf8Fault::InvalidByte, 1, 1, 1},
      {"\x80", Utf8Fault::StrayContinuation, 0, 0, 1},
      {"\xC3\xA9\xA9", Utf8Fault::StrayContinuation, 2, 1, 1},
      // A first byte without the continuation bytes it needs, before the end (0x41 is A).
      {"\xC3\x41", Utf8Fault::MissingContinuation, 0, 0, 1},
      {"\xE2\x82\x41", Utf8Fault::MissingContinuation, 0, 0, 2},
      {"x\xF0\x9F\x98\xC3\xA9", Utf8Fault::MissingContinuation, 1, 1, 3},
      // Truncated at the end of the bytes (a field's, or the file's).
      {"\xC3", Utf8Fault::Truncated, 0, 0, 1},
      {"ab\xE2\x82", Utf8Fault::Truncated, 2, 2, 2},
      {"\xF0\x9F\x98", Utf8Fault::Truncated, 0, 0, 3},
      {"\xF4\x8F", Utf8Fault::Truncated, 0, 0, 2},
      // A prefix that is already wrong is not truncated.
      {"\xE0\x80", Utf8Fault::Overlong, 0, 0, 1},
      {"\xED\xA0", Utf8Fault::Surrogate, 0, 0, 1},
      {"\xF4\x90", Utf8Fault::TooLarge, 0, 0, 1},
  };
  for (const Row& row : rows) {
    // The bytes are not valid UTF-8, so they are printed through the test library's printer rather
    // than put raw into the trace.
    SCOPED_TRACE(::testing::PrintToString(row.bytes));
    const Bytes bytes = bytesOf(row.bytes);
    const kolvo::Utf8Check check = kolvo::checkUtf8(bytes.data(), bytes.size());
    EXPECT_EQ(check.fault, row.fault);
    EXPECT_EQ(check.offset, row.offset);
    EXPECT_EQ(check.characters, row.characters);
    // The decoder is given the bytes from the fault to the end of the text, as it needs to see the
    // end to tell a truncated character from one with a wrong byte in it.
    const kolvo::Utf8Character character =
        kolvo::decodeUtf8(bytes.data() + row.offset, bytes.size() - row.offset);
    EXPECT_EQ(character.fault, row.fault);
    EXPECT_EQ(character.codePoint, kolvo::noCodePoint);
    EXPECT_EQ(character.length, row.length);
  }
}

TEST(Utf8, TheBoundariesOfEachLengthDecodeAndEncode) {
  // The first and last code points of each length, and those on both sides of the surrogates,
  // U+D7FF and U+E000. An error of one in a range check shows at these values.
  struct Row {
    uint32_t codePoint;
    std::string bytes;
  };
  const Row rows[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codePoint);
    const Bytes bytes = bytesOf(row.bytes);
    // The decoder is given just the character's own bytes, so it must not need a byte beyond the
    // last one.
    const kolvo::Utf8Character character = kolvo::decodeUtf8(bytes.data(), bytes.size());
    EXPECT_EQ(character.fault, Utf8Fault::None);
    EXPECT_EQ(character.codePoint, row.codePoint);
    EXPECT_EQ(character.length, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(utf8Of(row.codePoint), row.bytes);
  }
  unsigned char out[4];
  // Both ends of the surrogates, the first value past U+10FFFF and the largest 32-bit one. The
  // length 0 is how the encoder refuses; utf8Of() turns it into an empty string.
  for (const uint32_t refused : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu})
    EXPECT_EQ(kolvo::encodeUtf8(refused, out), 0) << refused;
}

TEST(Utf8, CharactersAreCodePoints) {
  struct Row {
    std::string text;
    // Code points, not what a reader sees as one letter: e with a combining acute counts as two,
    // and so does a thumb with its skin tone.
    std::size_t characters;
    // Where a text would be cut to keep two characters, so the cut does not fall inside one. For a
    // text of fewer than two it is the whole length.
    std::size_t prefixOfTwo;  // bytes of the first two characters
  };
  const Row rows[] = {
      {"", 0, 0},
      {"a", 1, 1},
      {"abc", 3, 2},
      {"\xC3\xA9t\xC3\xA9", 3, 3},                 // été, precomposed
      {"e\xCC\x81t\xC3\xA9", 4, 3},                // e and a combining acute: two characters
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA", 4, 4},      // Łódź
      {"\xE6\x97\xA5\xE6\x9C\xAC", 2, 6},          // 日本
      {"\xF0\x9F\x98\x80!", 2, 5},                 // an emoji and a mark
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 2, 8},  // a thumb and its skin tone: two
      {std::string("\0\t\r", 3), 3, 2},            // control characters count
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.text));
    const Bytes bytes = bytesOf(row.text);
    const kolvo::Utf8Check check = kolvo::checkUtf8(bytes.data(), bytes.size());
    EXPECT_EQ(check.fault, Utf8Fault::None);
    EXPECT_EQ(check.characters, row.characters);
    EXPECT_EQ(kolvo::utf8PrefixLength(bytes.data(), bytes.size(), 2), row.prefixOfTwo);
    // The two ends: a limit of 0 keeps nothing, and one beyond the number of characters keeps the
    // whole text and does not read on.
    EXPECT_EQ(kolvo::utf8PrefixLength(bytes.data(), bytes.size(), 0), 0u);
    EXPECT_EQ(kolvo::utf8PrefixLength(bytes.data(), bytes.size(), 99), bytes.size());
    // The conversion counts the same characters in its one pass.
    EXPECT_EQ(convert(Encoding::Utf8, Encoding::Utf8, bytes).result.characters, row.characters);
  }
}

TEST(Encodings, TheProgramsOwnBytesInEachEncoding) {
  struct Row {
    Encoding encoding;
    Bytes bytes;  // space, 0, 9, +, -, CR, LF, zoned +0, +1, +9, -0, -1, -9
  };
  const Bytes ascii = {0x20, 0x30, 0x39, 0x2B, 0x2D, 0x0D, 0x0A, '{', 'A', 'I', '}', 'J', 'R'};
  // The same thirteen in EBCDIC, where the zoned digits need no table of letters: the high half is
  // C for plus and D for minus and the low half is the digit. The line feed is 0x25, not 0x0A.
  const Bytes ebcdic = {0x40, 0xF0, 0xF9, 0x4E, 0x60, 0x0D, 0x25,
                        0xC0, 0xC1, 0xC9, 0xD0, 0xD1, 0xD9};
  const Row rows[] = {
      {Encoding::Utf8, ascii},       {Encoding::Cp1252, ascii}, {Encoding::Iso8859_1, ascii},
      {Encoding::Iso8859_15, ascii}, {Encoding::Cp437, ascii},  {Encoding::Cp850, ascii},
      {Encoding::Cp037, ebcdic},     {Encoding::Cp500, ebcdic}, {Encoding::Cp1047, ebcdic},
      {Encoding::Cp1140, ebcdic},    {Encoding::Cp273, ebcdic},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(kolvo::encodingName(row.encoding));
    const kolvo::FormatBytes format = kolvo::formatBytesOf(row.encoding);
    // Has to keep the order of the expected bytes, since the two lists are compared as a whole.
    const Bytes got = {format.space,
                       format.digits[0],
                       format.digits[9],
                       format.plus,
                       format.minus,
                       format.carriageReturn,
                       format.lineFeed,
                       format.positiveZoned[0],
                       format.positiveZoned[1],
                       format.positiveZoned[9],
                       format.negativeZoned[0],
                       format.negativeZoned[1],
                       format.negativeZoned[9]};
    EXPECT_EQ(got, row.bytes);
    // Each digit is its character; each zoned digit but zero is its overpunch letter.
    for (int32_t d = 0; d < 10; ++d) {
      uint8_t byte = 0;
      ASSERT_TRUE(kolvo::byteOfCharacter(row.encoding, static_cast<uint32_t>('0' + d), &byte));
      EXPECT_EQ(format.digits[d], byte) << d;
      // Zero has no letter: 'A' + d - 1 would give '@' for it. The zoned zeros are compared with
      // the braces after the loop.
      if (d == 0) continue;
      // For d from 1 to 9 this runs from A to I, and the one below from J to R.
      ASSERT_TRUE(kolvo::byteOfCharacter(row.encoding, static_cast<uint32_t>('A' + d - 1), &byte));
      EXPECT_EQ(format.positiveZoned[d], byte) << d;
      ASSERT_TRUE(kolvo::byteOfCharacter(row.encoding, static_cast<uint32_t>('J' + d - 1), &byte));
      EXPECT_EQ(format.negativeZoned[d], byte) << d;
    }
    // The zoned zeros are the braces, but in cp273, whose braces stand elsewhere.
    uint8_t open = 0;
    uint8_t close = 0;
    ASSERT_TRUE(kolvo::byteOfCharacter(row.encoding, '{', &open));
    ASSERT_TRUE(kolvo::byteOfCharacter(row.encoding, '}', &close));
    // In cp273 the byte 0xC0 is ä and the opening brace stands at 0x43. The zoned zeros stay 0xC0
    // and 0xD0 there, as the arithmetic of the format needs, so the comparison must come out false
    // for this page and true for the others.
    const bool bracesAreZones = row.encoding != Encoding::Cp273;
    EXPECT_EQ(format.positiveZoned[0] == open, bracesAreZones);
    EXPECT_EQ(format.negativeZoned[0] == close, bracesAreZones);
  }
}

TEST(Encodings, CharactersAsMessagesShowThem) {
  // The code point is written with at least four hex digits, and with five or six where it needs
  // them. The character follows in UTF-8 inside brackets unless it is one that acts on the
  // display.
  struct Row {
    uint32_t codePoint;
    std::string codePointText;
    // Besides the control characters, U+202E and U+2067 are left without their character because
    // they change the direction of the text after them. The no-break space U+00A0 is not visible
    // either, but it acts on nothing and is shown.
    std::string shown;
  };
  const Row rows[] = {
      {0x41, "U+0041", "U+0041 (A)"},
      {0x141, "U+0141", "U+0141 (\xC5\x81)"},
      {0x20AC, "U+20AC", "U+20AC (\xE2\x82\xAC)"},
      {0x1F600, "U+1F600", "U+1F600 (\xF0\x9F\x98\x80)"},
      {0x10FFFF, "U+10FFFF", "U+10FFFF (\xF4\x8F\xBF\xBF)"},
      // Characters that would act on a terminal are named only.
      {0x0, "U+0000", "U+0000"},
      {0x9, "U+0009", "U+0009"},
      {0x1B, "U+001B", "U+001B"},
      {0x7F, "U+007F", "U+007F"},
      {0x85, "U+0085", "U+0085"},
      {0x9B, "U+009B", "U+009B"},
      {0x202E, "U+202E", "U+202E"},
      {0x2067, "U+2067", "U+2067"},
      {0xA0, "U+00A0", "U+00A0 (\xC2\xA0)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codePointText);
    char out[32];
    // The returned length is used to build the string, so the text does not depend on a
    // terminator; the same buffer then serves the longer form.
    EXPECT_EQ(std::string(out, kolvo::writeCodePoint(row.codePoint, out, sizeof out)),
              row.codePointText);
    EXPECT_EQ(std::string(out, kolvo::describeCharacter(row.codePoint, out, sizeof out)),
              row.shown);
    // The terminator is there as well, right after the longer text that the last call left in the
    // buffer, for callers that use it as a C string.
    EXPECT_EQ(out[row.shown.size()], '\0');
  }
}

}  // namespace
