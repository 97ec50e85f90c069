// The column formatter: how a field of a column is written (alignment, fill, the sign rule of a
// zero fill) and how it measures against its column (its width, whether a longer field is taken),
// and the separator and record end between and after the fields. Every writer of the output takes
// them from here: the sink (gathered into the output buffer or piece by piece), the run driver's
// record end, and the sweep's stores, which the writing helpers share.
//
// A converting run (--input-encoding, --output-encoding, --widths chars) converts each field here
// before it is measured or written: convertColumnField converts a text into the output's encoding
// and measures it in the widths' units, or reads a number column's value as the pictures read it;
// writeConvertedField writes it, cut where its column cuts longer text. The digits and signs of a
// number column come out in the output's encoding (translateNumber).
//
// A writer hands over a field's bytes and its column's format; the bytes go out through one of
// three outputs, each with the same operations (put bytes, put a separator or a record end, put
// fill): the output buffer (GatheredOutput), one write per piece (PieceOutput) and memory with
// room past its end (StoredOutput, the sweep's). A per-column rule is a field of ColumnFormat and a
// branch in writeField (and in the stores of a formatted sweep); see ARCHITECTURE.md, "Adding a
// column rule".
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "output/encoding.h"
#include "output/output_buffer.h"
#include "output/picture.h"

namespace kolvo {

// What becomes of a field longer than its column's width.
enum class Overflow : unsigned char {
  // The width was measured: the measuring pass widens the column, and in the writing pass only an
  // input changed since can be longer, which is written whole, without fill.
  WrittenWhole,
  // The width is a held layout's: the field does not fit, in either pass.
  Refused,
  // The width is a held layout's whose column cuts longer text: the field is written cut to the
  // width, never within a UTF-8 character (cutLength), and the measuring pass counts it.
  Truncated,
};

// How the fields of one column are written: the pad block of its fill byte, whether the fill goes
// before the field (right-aligned) or after it, the sign rule, and what a longer field meets.
// Right-aligned with the fill 0, a leading + or - of the field is written first, before the zeros,
// as a numeric printf writes it. A number column (a number picture) writes its field through
// writeNumber into exactly its picture's bytes, or refuses it.
struct ColumnFormat {
  const unsigned char* pad;  // padBlockSize bytes of the fill byte, from padBlockOf
  bool rightAligned;
  bool signFirst;
  Overflow overflow;
  // The bytes of + and - in the output's encoding, which the sign rule looks for.
  unsigned char plus;
  unsigned char minus;
  const Picture* number;  // a number column's picture; nullptr for text
  // Constant bytes of the record that no field fills (a copybook's FILLER items), written with
  // the column's field: before it (only the first column has any, the record's prefix) and after
  // it. Each is empty or at most maxLayoutWidth bytes with outputBufferSlack readable past it.
  const unsigned char* before;
  int32_t beforeLength;
  const unsigned char* after;
  int32_t afterLength;
};

constexpr int maxRecordEndLength = 2;
// Bytes kept for the record end, so that it is stored as one block, as a separator is.
constexpr int recordEndRoom = 32;

// The record format of the output: one format per field position, and the record end. Every
// writer of fields and record ends takes them from here, and the separator from settings.
struct OutputFormat {
  ColumnFormat columns[maxFieldCount];
  unsigned char recordEnd[recordEndRoom];  // CR LF, LF or none, as settings.recordEnd says
  int32_t recordEndLength;
  // Where the fields are converted (separatorConverted), the separator in the output's encoding,
  // 32 bytes readable, its length, and its length in the widths' units (characters under
  // --widths chars), which the layout's starts count. Otherwise settings.separator is written as
  // it is.
  bool separatorConverted;
  unsigned char separator[maxSeparatorLength];
  int32_t separatorLength;
  int32_t separatorWidth;
  // Where the fields are converted into a page whose digits, signs or overpunched digits are not
  // the ASCII bytes that writeNumber writes (EBCDIC), each such byte's byte in the output's
  // encoding (translateNumber); otherwise the number columns' bytes are written as they are.
  bool numbersTranslated;
  unsigned char numberBytes[128];
  bool plain;               // every column left-aligned with spaces, as without a layout
  bool numbers;             // some column is a number column
  NumberStyle numberStyle;  // how the number columns write their signs and read their points
  // The positions whose fields are written: maxFieldCount, or 0 once a field over its column
  // stopped the writing pass, after which nothing more is written.
  int32_t writtenPositions;
  int32_t constantsLength;  // the constant bytes of the columns (before and after), all together
};
extern OutputFormat outputFormat;

// The one source of fill bytes: a block of padBlockSize bytes of the given printable character,
// in the output's encoding (as resetOutputFormat last set it: a space is 0x40 in EBCDIC).
const unsigned char* padBlockOf(unsigned char fill);

// The format of a run without a layout: every column left-aligned with spaces and taking longer
// fields whole, the record end that settings.recordEnd names, the separator of settings; the
// fill, the signs and the record end in the output's encoding where the fields are converted.
// The separator is converted by prepareFieldEncoding.
void resetOutputFormat();

// The conversion of the fields (--input-encoding, --output-encoding, --widths chars): every field
// is converted into buffer before it is measured or written, and measured in bytes of the output
// or in its characters. Prepared once before the first pass; off, the bytes pass as they are.
struct FieldEncoding {
  bool active = false;
  bool countsCharacters = false;  // --widths chars: widths are characters of the output
  Conversion conversion;
  // A number column's value, from the input's encoding into UTF-8, never replaced: the pictures
  // read ASCII digits, signs and points.
  Conversion valueConversion;
  // Whether every value that a picture takes is its own bytes in the input (the input's page holds
  // ASCII at ASCII's bytes: every encoding but EBCDIC), so that a value read may be kept by where
  // it stands in the input rather than by its decoded copy.
  bool valuesAsRead = true;
  // A converted field: at most maxOutputBytesPerInputByte bytes of output for a byte of input,
  // and room past its end for the stores that write whole blocks.
  unsigned char buffer[maxOutputBytesPerInputByte * fieldBufferSize + readBufferSlack];
};
extern FieldEncoding fieldEncoding;

// After resetOutputFormat (resetWidthTable), before the layout is read: prepares fieldEncoding
// from the settings and converts the separator into the output's encoding. False, with the banner
// and the message printed, when the separator holds a character that the output lacks.
bool prepareFieldEncoding();

// A field of a converting run as its column takes it.
struct ConvertedField {
  const unsigned char* bytes;  // the converted bytes (in the caller's out)
  int32_t length;              // their count
  int32_t units;               // the field's size in the widths' units (a number value: length)
  // Converted, or why not, with the replacements made (convertField's); written and characters
  // count the whole field.
  ConversionResult result;
};

// Converts a text into the output's encoding (fieldEncoding.conversion) into out, which has room
// for maxOutputBytesPerInputByte bytes for each of length. A look-up in the conversion's table
// settles each byte of a single-byte page and each ASCII byte; convertField takes the rest of the
// text from its first byte that the table leaves (a character of UTF-8 beyond ASCII, say),
// counting characters as it goes.
inline ConvertedField convertText(const unsigned char* bytes, int32_t length, unsigned char* out) {
  const Conversion& conversion = fieldEncoding.conversion;
  ConvertedField field{out, length, length, {}};
  int32_t at = 0;
  for (; at < length; ++at) {
    const uint16_t entry = conversion.byteTable[bytes[at]];
    if (entry >= 0x100) break;
    out[at] = static_cast<unsigned char>(entry);
  }
  if (at == length) {
    field.result.written = field.result.characters = static_cast<std::size_t>(length);
    return field;
  }
  const std::size_t rest = static_cast<std::size_t>(length - at);
  field.result =
      convertField(conversion, bytes + at, rest, out + at, maxOutputBytesPerInputByte * rest);
  field.result.written += static_cast<std::size_t>(at);
  field.result.characters += static_cast<std::size_t>(at);
  field.result.offset += static_cast<std::size_t>(at);
  field.length = static_cast<int32_t>(field.result.written);
  field.units =
      fieldEncoding.countsCharacters ? static_cast<int32_t>(field.result.characters) : field.length;
  return field;
}

// Reads a number column's value as its picture reads it: decoded from the input's encoding into
// UTF-8 (fieldEncoding.valueConversion) into out, as convertText's out. Bytes that are no
// character of the input are refused (InvalidInput), never replaced.
inline ConvertedField decodeNumberValue(const unsigned char* bytes, int32_t length,
                                        unsigned char* out) {
  ConvertedField field{out, 0, 0, {}};
  field.result =
      convertField(fieldEncoding.valueConversion, bytes, static_cast<std::size_t>(length), out,
                   maxOutputBytesPerInputByte * static_cast<std::size_t>(length));
  field.length = field.units = static_cast<int32_t>(field.result.written);
  return field;
}

// The one conversion of a field for its column: a number column's value decoded, any other
// field converted and measured (column is nullptr for a position that has no format).
inline ConvertedField convertColumnField(const ColumnFormat* column, const unsigned char* bytes,
                                         int32_t length, unsigned char* out) {
  if (column != nullptr && column->number != nullptr) return decodeNumberValue(bytes, length, out);
  return convertText(bytes, length, out);
}

// The table of translateNumber for an encoding: the output's byte of each byte writeNumber writes
// (an ASCII digit, + or -, an overpunch letter of either style; in EBCDIC the ibm style's letters
// are the zoned decimal bytes C0-C9 and D0-D9), every other ASCII character as the page has it.
// resetOutputFormat makes outputFormat.numberBytes with it, and a control record's sums take it.
void makeNumberBytes(Encoding encoding, unsigned char table[128]);

// Gives the column at position its alignment and fill byte (a held layout's).
void setColumnFormat(int32_t position, bool rightAligned, unsigned char fill);

// Puts constant bytes of a record (a copybook's FILLER item, in the program's ASCII) into the
// output's encoding in place, as the formatter writes the same characters of a field: a text's
// characters through the output's page, a number's digits, signs and overpunched digits as a
// number column writes them (translateNumber: the zoned decimal bytes in EBCDIC), so after
// resetOutputFormat. Without a conversion the bytes stay. False, at *offset, for a byte beyond
// ASCII, which is no character of its own here.
bool convertConstantBytes(unsigned char* bytes, int32_t length, bool number, int32_t* offset);

// Gives the column at position the constant bytes written before and after its field, which
// outlive the run (see ColumnFormat).
void setColumnConstants(int32_t position, const unsigned char* before, int32_t beforeLength,
                        const unsigned char* after, int32_t afterLength);

// Held to a layout: every position's width is agreed, and a longer field (or a field beyond the
// layout's columns, whose width is -1) does not fit.
void refuseLongerFields();

// Makes the column at position a number column of the picture (which outlives the run), written
// in the given style.
void setNumberColumn(int32_t position, const Picture* picture, const NumberStyle& style);

// A number column's verdict on a field.
inline NumberFit fitNumber(const ColumnFormat& column, const unsigned char* bytes, int32_t length) {
  return checkNumber(*column.number, outputFormat.numberStyle, reinterpret_cast<const char*>(bytes),
                     length);
}

// Whether a field of length bytes fits its column of the given width: a longer one fits where the
// width was measured or is cut (see Overflow); a number fits where its picture holds it.
inline bool fitsColumn(const ColumnFormat& column, int32_t width, const unsigned char* bytes,
                       int32_t length) {
  if (column.number != nullptr)
    return fitNumber(column, bytes, length).verdict == NumberVerdict::Fits;
  return length <= width || column.overflow != Overflow::Refused;
}

// Where a text longer than width is cut: at width, unless the bytes there split a UTF-8 character
// (the bytes from its lead byte on form one), which is then left out whole.
int32_t cutLength(const unsigned char* bytes, int32_t length, int32_t width);

// Whether a converted field fits its column of width (in the widths' units), as fitsColumn.
inline bool fitsColumn(const ColumnFormat& column, int32_t width, const ConvertedField& field) {
  if (column.number != nullptr)
    return fitNumber(column, field.bytes, field.length).verdict == NumberVerdict::Fits;
  return field.units <= width || column.overflow != Overflow::Refused;
}

// A converted text as its column of width (in the widths' units) writes it: its bytes, cut where
// it is longer and the column cuts, and the width in bytes that its fill pads it to.
struct ConvertedCut {
  int32_t length;
  int32_t byteWidth;
};
inline ConvertedCut cutConvertedField(const ConvertedField& field, int32_t width,
                                      const ColumnFormat& column) {
  if (field.units <= width || column.overflow != Overflow::Truncated)
    return {field.length, width + (field.length - field.units)};
  // The cut falls between characters of the output: in a single-byte page at width, in UTF-8 at
  // width characters (written without fill) or at width bytes, a character the cut would split
  // left out whole (and filled for).
  if (fieldEncoding.conversion.to != Encoding::Utf8) return {width, width};
  if (fieldEncoding.countsCharacters) {
    const int32_t cut = static_cast<int32_t>(utf8PrefixLength(
        field.bytes, static_cast<std::size_t>(field.length), static_cast<std::size_t>(width)));
    return {cut, cut};
  }
  return {cutLength(field.bytes, field.length, width), width};
}

// A number column's bytes, as writeNumber wrote them, in the output's encoding.
inline void translateNumber(unsigned char* bytes, int32_t size) {
  if (!outputFormat.numbersTranslated) return;
  for (int32_t at = 0; at < size; ++at) bytes[at] = outputFormat.numberBytes[bytes[at] & 0x7F];
}

// Whether a field takes the sign rule: right-aligned with the fill 0, a fill to write, and a
// leading + or -.
inline bool takesSignFirst(const ColumnFormat& column, const unsigned char* bytes, int32_t length,
                           int32_t fill) {
  return column.signFirst & (fill > 0) & (length > 0) &
         ((bytes[0] == column.plus) | (bytes[0] == column.minus));
}

// The output buffer: pieces are gathered and go out in blocks.
struct GatheredOutput {
  bool put(const unsigned char* bytes, int32_t length) {
    bufferBytes(bytes, length);
    return true;
  }
  bool putShort(const unsigned char* bytes, int32_t length) { return put(bytes, length); }
  bool fill(int32_t count, const unsigned char* pad) {
    bufferFill(count, pad);
    return true;
  }
};

// The message of the writing pass's failed write, with its error number: printed the first time
// it is called after the failure (by a piece refused, or by the pass as it ends).
void printWriteFailure();

// One write per piece, straight to the file, so that a failure shows at the piece that failed: it
// prints its message (once), sets runState.stopRequested and returns false, and the rest of the
// field is not attempted. After a failed write nothing more is written (writeOutputPiece refuses
// it). An empty piece is no write; a fill goes out at most a pad block a write.
struct PieceOutput {
  FileHandle file;
  bool put(const unsigned char* bytes, int32_t length);
  bool putShort(const unsigned char* bytes, int32_t length) { return put(bytes, length); }
  bool fill(int32_t count, const unsigned char* pad);
};

// Writes a field of length bytes padded to width with its column's format: the fill after a
// left-aligned field, before a right-aligned one (after its sign, under the sign rule). A field
// as long as its width or longer gets no fill. False when a write failed.
template <class Output>
inline bool writePaddedField(Output& out, const unsigned char* bytes, int32_t length, int32_t width,
                             const ColumnFormat& column) {
  if (column.number != nullptr) {
    // The caller held the field to its column (fitsColumn): it fits the picture.
    char digits[maxNumberSize];
    writeNumber(*column.number, outputFormat.numberStyle, reinterpret_cast<const char*>(bytes),
                length, digits);
    translateNumber(reinterpret_cast<unsigned char*>(digits), column.number->size);
    return out.put(reinterpret_cast<const unsigned char*>(digits), column.number->size);
  }
  if (length > width && column.overflow == Overflow::Truncated)
    length = cutLength(bytes, length, width);
  const int32_t fill = width - length;
  if (!column.rightAligned) {
    if (!out.put(bytes, length)) return false;
    return fill <= 0 || out.fill(fill, column.pad);
  }
  if (takesSignFirst(column, bytes, length, fill)) {
    if (!out.put(bytes, 1)) return false;
    ++bytes;
    --length;
  }
  if (fill > 0 && !out.fill(fill, column.pad)) return false;
  return out.put(bytes, length);
}

// Writes a field as writePaddedField does, with its column's constant bytes before and after it.
// Every writer of a field comes here. False when a write failed.
template <class Output>
inline bool writeField(Output& out, const unsigned char* bytes, int32_t length, int32_t width,
                       const ColumnFormat& column) {
  if (column.beforeLength > 0 && !out.put(column.before, column.beforeLength)) return false;
  if (!writePaddedField(out, bytes, length, width, column)) return false;
  return column.afterLength == 0 || out.put(column.after, column.afterLength);
}

// Writes a converted field (convertColumnField's) to its column of width in the widths' units, as
// writeField writes a field; a longer text of a column that cuts is cut (cutConvertedField).
template <class Output>
inline bool writeConvertedField(Output& out, const ConvertedField& field, int32_t width,
                                const ColumnFormat& column) {
  if (column.number != nullptr) return writeField(out, field.bytes, field.length, width, column);
  const ConvertedCut cut = cutConvertedField(field, width, column);
  return writeField(out, field.bytes, cut.length, cut.byteWidth, column);
}

// The separator as written (outputFormat's where the fields are converted, else settings'), its
// length in bytes, and its length in the widths' units.
inline const unsigned char* writtenSeparator() {
  return outputFormat.separatorConverted ? outputFormat.separator : settings.separator;
}
inline int32_t writtenSeparatorLength() {
  return outputFormat.separatorConverted ? outputFormat.separatorLength : settings.separatorLength;
}
inline int32_t separatorWidth() {
  return outputFormat.separatorConverted ? outputFormat.separatorWidth : settings.separatorLength;
}

// The separator, before every field of a record but the first: writtenSeparator, or the sweep's
// copy of it (at least 32 bytes readable). False when its write failed.
template <class Output>
inline bool writeSeparator(Output& out, const unsigned char* separator, int32_t length) {
  return length == 0 || out.putShort(separator, length);
}
template <class Output>
inline bool writeSeparator(Output& out) {
  return writeSeparator(out, writtenSeparator(), writtenSeparatorLength());
}

// The record end, after a record's last field: outputFormat's, or the sweep's copy of it
// (recordEndRoom bytes readable). False when its write failed.
template <class Output>
inline bool writeRecordEnd(Output& out, const unsigned char* recordEnd, int32_t length) {
  return length == 0 || out.putShort(recordEnd, length);
}
template <class Output>
inline bool writeRecordEnd(Output& out) {
  return writeRecordEnd(out, outputFormat.recordEnd, outputFormat.recordEndLength);
}

// The sweep's stores into memory with room past its end (an output block or a stripe buffer, with
// outputBufferSlack bytes after it; the bytes read have readBufferSlack after them): short fields
// and fills are stored in whole blocks, and what lands beyond the piece is overwritten later or
// never written. They are inline for the sweep's loops, which build them for their own target.

#if defined(__SSE2__)
// Row n keeps the bytes from the n-th on, of 16.
alignas(16) inline constexpr unsigned char keepFrom[17][16] = {
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255},
    {},
};

// Row 1 keeps the first byte of 16, row 0 none.
alignas(16) inline constexpr unsigned char firstLane[2][16] = {{}, {255}};

// Row n keeps the first n bytes of 16.
alignas(16) inline constexpr unsigned char keepFirst[17][16] = {
    {},
    {255},
    {255, 255},
    {255, 255, 255},
    {255, 255, 255, 255},
    {255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
};
#endif

// Stores count fill bytes from the pad block.
inline void storeFill(unsigned char* out, int32_t count, const unsigned char* pad) {
  if (count <= 16)
    std::memcpy(out, pad, 16);
  else if (count <= 64)
    std::memcpy(out, pad, 64);
  else
    std::memset(out, pad[0], static_cast<std::size_t>(count));
}

// Stores length bytes.
inline void storeBytes(unsigned char* out, const unsigned char* bytes, int32_t length) {
  if (length <= 16)
    std::memcpy(out, bytes, 16);
  else if (length <= 64)
    std::memcpy(out, bytes, 64);
  else
    std::memcpy(out, bytes, static_cast<std::size_t>(length));
}

// Stores a field and the fill from pad after it, up to width: the fast case of a left-aligned
// column (every column of the plain format). A field of a column at most 16 bytes wide is one
// store of its bytes blended with its fill; up to 64, its 64 bytes and 64 of fill after them.
inline void storeLeftAligned(unsigned char* out, const unsigned char* bytes, int32_t length,
                             int32_t width, const unsigned char* pad) {
#if defined(__SSE2__)
  if (width <= 16 && length <= 16) {
    const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(keepFirst[length]));
    const __m128i field = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i fill = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pad));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_and_si128(keep, field), _mm_andnot_si128(keep, fill)));
    return;
  }
#endif
  if (width <= 64 && length <= 64) {
    // No branch on how long either is.
    std::memcpy(out, bytes, 64);
    std::memcpy(out + length, pad, 64);
    return;
  }
  storeBytes(out, bytes, length);
  storeFill(out + length, width - length, pad);
}

// Stores a field padded to width with its column's format, as writeField writes it. readableFrom
// is where the bytes readable before the field begin: a right-aligned field of a column at most 16
// bytes wide is one store of the 16 bytes that end with the field's (from 16 bytes after
// readableFrom on) blended with its fill; others take a copy and a fill.
inline void storePadded(unsigned char* out, const unsigned char* bytes, int32_t length,
                        int32_t width, const ColumnFormat& column,
                        const unsigned char* readableFrom) {
  if (!column.rightAligned) {
    storeLeftAligned(out, bytes, length, width, column.pad);
    return;
  }
  // No branch on whether there is a fill, nor on the sign rule: both follow the data. A field as
  // wide as its column (or wider) overwrites the fill stored before it.
  const int32_t fill = width - length;
  const int32_t before = fill > 0 ? fill : 0;
  const uint32_t first = bytes[0];  // readable even for an empty field: the slack
  const int32_t sign = takesSignFirst(column, bytes, length, fill) ? 1 : 0;
#if defined(__SSE2__)
  if (width <= 16 && length <= 16 && bytes - readableFrom >= 16) {
    // Kept from the field's first byte on (with a sign, from its second: the first is the sign,
    // which goes to the front), fill before.
    const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(keepFrom[before + sign]));
    const __m128i field = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes - before));
    const __m128i pad = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column.pad));
    const __m128i front = _mm_load_si128(reinterpret_cast<const __m128i*>(firstLane[sign]));
    const __m128i padded = _mm_or_si128(_mm_and_si128(keep, field), _mm_andnot_si128(keep, pad));
    const __m128i signByte = _mm_cvtsi32_si128(static_cast<int>(first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_andnot_si128(front, padded), _mm_and_si128(front, signByte)));
    return;
  }
#endif
  storeFill(out, before, column.pad);
  storeBytes(out + before, bytes, length);
  // out[0] and out[before] are stored again, with the sign and a zero (the fill, under the sign
  // rule) when the rule applies, else with what they hold; out[before] of an empty field lies
  // past it, where the next piece goes.
  const uint32_t lead = before > 0 ? column.pad[0] : first;
  const uint32_t zero = column.pad[0];
  const uint32_t mask = 0u - static_cast<uint32_t>(sign);
  out[before] = static_cast<unsigned char>(first ^ ((first ^ zero) & mask));
  out[0] = static_cast<unsigned char>(lead ^ ((lead ^ first) & mask));
}

// Stores a number column's field as writeNumber writes it, its picture's size of bytes; false,
// with nothing meant stored, when it does not fit the picture.
inline bool storeNumber(unsigned char* out, const unsigned char* bytes, int32_t length,
                        const ColumnFormat& column) {
  if (writeNumber(*column.number, outputFormat.numberStyle, reinterpret_cast<const char*>(bytes),
                  length, reinterpret_cast<char*>(out))
          .verdict != NumberVerdict::Fits)
    return false;
  translateNumber(out, column.number->size);
  return true;
}

// Memory with room past its end, written from at on: the sweep's output for the separator and the
// record end, with the stores above for its fields.
struct StoredOutput {
  unsigned char* at;
  bool put(const unsigned char* bytes, int32_t length) {
    storeBytes(at, bytes, length);
    at += length;
    return true;
  }
  // A separator or a record end: at most 32 bytes, from a source of 32 readable bytes (16 where
  // the piece is no longer).
  bool putShort(const unsigned char* bytes, int32_t length) {
    if (length > 16)
      std::memcpy(at, bytes, 32);
    else
      std::memcpy(at, bytes, 16);
    at += length;
    return true;
  }
  bool fill(int32_t count, const unsigned char* pad) {
    storeFill(at, count, pad);
    at += count;
    return true;
  }
};

static_assert(maxSeparatorLength <= 32 && maxRecordEndLength <= 16 && recordEndRoom >= 32,
              "a separator and a record end are stored as one block of 16 or 32 bytes");
static_assert(padBlockSize >= 64 && outputBufferSlack >= 64, "fills are stored in 64-byte blocks");

}  // namespace kolvo
