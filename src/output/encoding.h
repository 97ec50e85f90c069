// Encodings of the fields: UTF-8, decoded and encoded here, and the single-byte code pages, from
// the tables in code_page_tables.cpp. Finding an encoding by its name, converting a field's bytes
// from one encoding to another into the caller's buffer with a verdict, counting the characters
// of UTF-8, the bytes of the program's own characters (fill, digits, signs, record ends) in an
// encoding, and the printable form of a character for a message. Plain functions over constant
// data: no allocation, nothing printed, the same bytes on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kolvo {

enum class Encoding : uint8_t {
  Utf8,
  Cp1252,     // Windows "ANSI", Western Europe
  Iso8859_1,  // Latin-1
  Iso8859_15,
  Cp437,  // the original PC page
  Cp850,  // DOS, Western Europe
  Cp037,  // EBCDIC: US, Canada
  Cp500,  // EBCDIC: international
  Cp1047,
  Cp1140,  // cp037 with the euro sign
  Cp273,   // EBCDIC: Germany, Austria
};
constexpr int32_t encodingCount = 11;

// The encoding a name gives: its own name (encodingName) or an alias people type (utf8, latin1,
// latin9, windows-1252, ibm037, ebcdic-cp-us, ...). Case does not matter, nor do '-' and '_':
// "IBM-037", "ibm037" and "Cp_037" are one name. False for a name that is none of them.
bool findEncoding(const char* name, std::size_t length, Encoding* found);

// The encoding's own name, as the documentation and the messages give it: "utf-8", "cp037", ...
const char* encodingName(Encoding encoding);

// Writes the encodings' own names, for the command line's error, into out:
// "utf-8, cp1252, iso-8859-1, ..., cp1140 or cp273". At most capacity - 1 bytes and a zero byte;
// returns the length written.
std::size_t listEncodingNames(char* out, std::size_t capacity);

bool isSingleByte(Encoding encoding);  // every encoding but UTF-8
bool isEbcdic(Encoding encoding);

// No character: what a byte that its page leaves unmapped decodes to.
constexpr uint32_t noCodePoint = 0xFFFFFFFF;

// The character of a byte in a single-byte page, or noCodePoint where the page maps none (cp1252
// leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D unmapped). UTF-8: the byte below 0x80, else noCodePoint.
uint32_t characterOfByte(Encoding encoding, uint8_t byte);

// The one byte that encodes a character: in a single-byte page its byte, in UTF-8 a character
// below U+0080. False where there is none.
bool byteOfCharacter(Encoding encoding, uint32_t codePoint, uint8_t* byte);

// What is wrong with bytes read as UTF-8.
enum class Utf8Fault : uint8_t {
  None,
  StrayContinuation,    // 0x80-0xBF where a character starts
  InvalidByte,          // 0xF8-0xFF: never a byte of UTF-8
  MissingContinuation,  // a first byte not followed by the continuation bytes it needs
  Truncated,            // the bytes end within a character that was right so far
  Overlong,   // a longer sequence than the character needs (0xC0, 0xC1, E0 80-9F, F0 80-8F)
  Surrogate,  // U+D800-U+DFFF (ED A0-BF)
  TooLarge,   // beyond U+10FFFF (F4 90-BF, 0xF5-0xF7)
};

struct Utf8Character {
  uint32_t codePoint;  // noCodePoint on a fault
  int32_t length;      // bytes of the character; on a fault the bytes that make the ill-formed
                       // part (at least one), which one replacement byte stands for
  Utf8Fault fault;
};

// Decodes the character that starts at bytes[0] (length > 0). Strict: every fault above is
// refused; a fault is told as soon as a byte shows it, so Truncated is only told where every byte
// up to the end could still begin a right character.
Utf8Character decodeUtf8(const unsigned char* bytes, std::size_t length);

// Writes the UTF-8 of a character into out (room for 4) and returns its length, 1 to 4; 0 (and
// nothing written) for a surrogate or beyond U+10FFFF.
int32_t encodeUtf8(uint32_t codePoint, unsigned char* out);

struct Utf8Check {
  Utf8Fault fault;         // None when all the bytes are UTF-8
  std::size_t offset;      // on a fault, where its sequence begins
  std::size_t characters;  // characters before the fault, or all of them
};

// Checks bytes as UTF-8 and counts their characters. A character is a code point: a combining
// mark counts as one of its own (e followed by U+0301 is two characters, the precomposed é one),
// as the receivers that count characters count them; so does every control character.
Utf8Check checkUtf8(const unsigned char* bytes, std::size_t length);

// The bytes of the first `characters` characters of UTF-8 (all the bytes when there are fewer):
// where a field cut to that many characters ends, never within one. The bytes are held to be
// UTF-8 (checkUtf8 said so); a continuation byte never starts a character here.
std::size_t utf8PrefixLength(const unsigned char* bytes, std::size_t length,
                             std::size_t characters);

// No replacement byte: a character that the output lacks, or input that is not of its encoding,
// stops the conversion.
constexpr int32_t noReplacement = -1;

// The most bytes the output takes for one byte of input: a single-byte page's character in
// UTF-8 (every character of these pages lies below U+10000). A buffer of three times the field's
// length always has room.
constexpr std::size_t maxOutputBytesPerInputByte = 3;

// A conversion from one encoding to another, prepared once before a run: convertField looks every
// input byte up in byteTable and takes to a slower path only the bytes whose entry is a mark.
// Between two single-byte pages the table settles every byte, from UTF-8 every ASCII byte.
struct Conversion {
  Encoding from = Encoding::Utf8;
  Encoding to = Encoding::Utf8;
  int32_t replacement = noReplacement;  // a byte of the output encoding, or noReplacement
  uint16_t byteTable[256] = {};         // the output byte (below 256), or one of the marks below
  // From UTF-8 into a single-byte page: the output byte of each character below U+0800 (the two
  // bytes of UTF-8, where the accented letters of the Latin scripts lie), or lackedByOutput, so
  // that such a character costs a look-up rather than a search of the page.
  uint16_t twoByteTable[0x800] = {};
};
constexpr uint16_t notOfInput = 0x100;      // the byte is no character of the input encoding
constexpr uint16_t lackedByOutput = 0x200;  // its character is not in the output encoding
constexpr uint16_t decodeFurther = 0x300;   // a UTF-8 byte beyond ASCII, or a character that
                                            // takes more than one byte of UTF-8 output

// Prepares a conversion. replacement is a byte of the output encoding (byteOfCharacter gives it
// for a character) or noReplacement; in UTF-8 output only a byte below 0x80 is one.
void prepareConversion(Encoding from, Encoding to, int32_t replacement, Conversion* conversion);

enum class ConversionVerdict : uint8_t {
  Converted,     // every byte converted (a replacement byte may stand for some: replaced)
  Unmappable,    // a character that the output lacks, and no replacement
  InvalidInput,  // bytes that are no character of the input encoding, and no replacement
  NoRoom,        // the output does not fit in capacity
};

struct ConversionResult {
  ConversionVerdict verdict = ConversionVerdict::Converted;
  std::size_t written = 0;     // bytes written into out: all of them, or those before the stop
  std::size_t characters = 0;  // characters written (a replacement byte is one)
  std::size_t replaced = 0;    // replacement bytes written for characters and invalid input
  std::size_t offset = 0;      // Unmappable, InvalidInput: the input offset of the bytes
  uint32_t codePoint = noCodePoint;   // Unmappable: the character
  Utf8Fault fault = Utf8Fault::None;  // InvalidInput from UTF-8: what is wrong
};

// Converts a field's bytes into out (at most capacity bytes). Every byte is looked up once; the
// conversion stops at the first character the output lacks or the first bytes not of the input
// encoding, unless a replacement byte is given: then it writes that byte for each (for each
// ill-formed part of UTF-8, as decodeUtf8 tells it) and goes on. Between the same encodings the
// bytes stay as they are, checked (cp1252's unmapped bytes and any ill-formed UTF-8 are invalid).
ConversionResult convertField(const Conversion& conversion, const unsigned char* bytes,
                              std::size_t length, unsigned char* out, std::size_t capacity);

// The bytes of the program's own characters in an encoding: the fill and the separators' space,
// the digits, the signs and the record ends, and the zoned decimal bytes of an overpunched digit.
struct FormatBytes {
  uint8_t space;
  uint8_t digits[10];
  uint8_t plus;
  uint8_t minus;
  uint8_t carriageReturn;
  uint8_t lineFeed;
  // A digit with its sign embedded, positive and negative. In EBCDIC the zoned decimal bytes,
  // 0xC0-0xC9 and 0xD0-0xD9 (the overpunch letters {A-I and }J-R of cp037, cp500, cp1047 and
  // cp1140; cp273 holds ä and ü at 0xC0 and 0xD0, and its { and } elsewhere, so there the bytes
  // are the zones, not the letters). Elsewhere the overpunch letters themselves.
  uint8_t positiveZoned[10];
  uint8_t negativeZoned[10];
};

FormatBytes formatBytesOf(Encoding encoding);

// Writes a code point as messages name it, "U+0141" (as many hex digits as it takes, four at
// least), with a zero byte; returns the length written (capacity is at least 11).
std::size_t writeCodePoint(uint32_t codePoint, char* out, std::size_t capacity);

// Writes a character as a message shows it: "U+0141 (Ł)", its UTF-8 between the parentheses,
// or "U+0009" alone for a character that would act on a terminal instead of showing (a control
// character, a direction override). A zero byte after it; returns the length written
// (capacity is at least 16).
std::size_t describeCharacter(uint32_t codePoint, char* out, std::size_t capacity);

}  // namespace kolvo
