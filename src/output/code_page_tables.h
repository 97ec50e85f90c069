// The single-byte code pages as constant data. code_page_tables.cpp holds them; it is written by
// tools/generate_code_pages.py from the GNU C library's iconv, never by hand, so that both builds
// convert with the same bytes whatever the platform's own converters hold. encoding.h is the
// interface to them; nothing else reads these tables.
#pragma once

#include <cstdint>

namespace kolvo {

// A character of a page and the byte that encodes it.
struct ByteOfCodePoint {
  uint16_t codePoint;
  uint8_t byte;
};

// The code point of a byte that the page leaves unmapped. Every character of these pages lies
// below it.
constexpr uint16_t unmappedByte = 0xFFFF;

struct CodePageTable {
  const uint16_t* characters;    // 256 entries: the code point of each byte, or unmappedByte
  const ByteOfCodePoint* bytes;  // every character the page encodes, sorted by code point
  int32_t byteCount;             // entries of bytes: the mapped bytes, and any character that
                                 // iconv encodes to a byte which decodes to another
};

extern const CodePageTable cp1252Table;
extern const CodePageTable iso8859_1Table;
extern const CodePageTable iso8859_15Table;
extern const CodePageTable cp437Table;
extern const CodePageTable cp850Table;
extern const CodePageTable cp037Table;
extern const CodePageTable cp500Table;
extern const CodePageTable cp1047Table;
extern const CodePageTable cp1140Table;
extern const CodePageTable cp273Table;

}  // namespace kolvo
