// The column formatter's process-wide record format, its pad blocks, the conversion of the fields
// and its piece-by-piece output.
#include "output/column_format.h"

#include <cstring>

#include "console/console.h"
#include "kolvo/records.h"
#include "output/encoding.h"
#include "output/output_buffer.h"

namespace kolvo {

OutputFormat outputFormat;
FieldEncoding fieldEncoding;

namespace {

// The fill bytes a column may take: the printable ASCII bytes. Each has its pad block, filled the
// first time a column takes it.
constexpr unsigned char firstFill = 0x20;
constexpr unsigned char lastFill = 0x7E;
constexpr int fillCount = lastFill - firstFill + 1;
unsigned char padBlocks[fillCount][padBlockSize];
bool padFilled[fillCount];
// The encoding the pad blocks are filled in, and each fill character's byte in it.
Encoding padEncoding = Encoding::Utf8;
unsigned char fillBytes[fillCount];
bool fillBytesSet = false;

// Sets the fill bytes for an encoding; the blocks of another are filled again as they are asked.
void setPadEncoding(Encoding encoding) {
  if (fillBytesSet && encoding == padEncoding) return;
  for (int at = 0; at < fillCount; ++at) {
    uint8_t byte = static_cast<uint8_t>(firstFill + at);
    // A character that the output lacks is no fill: such a column is filled with spaces.
    if (!byteOfCharacter(encoding, firstFill + static_cast<uint32_t>(at), &byte))
      byteOfCharacter(encoding, ' ', &byte);
    fillBytes[at] = byte;
    padFilled[at] = false;
  }
  padEncoding = encoding;
  fillBytesSet = true;
}

static_assert(padBlockSize >= outputBufferSlack, "a short fill is copied as one slack-sized block");

}  // namespace

const unsigned char* padBlockOf(unsigned char fill) {
  if (fill < firstFill || fill > lastFill) fill = ' ';
  const int at = fill - firstFill;
  if (!fillBytesSet) setPadEncoding(Encoding::Utf8);
  if (!padFilled[at]) {
    std::memset(padBlocks[at], fillBytes[at], padBlockSize);
    padFilled[at] = true;
  }
  return padBlocks[at];
}

void makeNumberBytes(Encoding encoding, unsigned char table[128]) {
  const FormatBytes bytes = formatBytesOf(encoding);
  for (int32_t at = 0; at < 128; ++at) {
    uint8_t byte = static_cast<uint8_t>(at);
    byteOfCharacter(encoding, static_cast<uint32_t>(at), &byte);
    table[at] = byte;
  }
  for (int32_t digit = 0; digit < 10; ++digit) {
    table['0' + digit] = bytes.digits[digit];
    table[static_cast<unsigned char>("{ABCDEFGHI"[digit])] = bytes.positiveZoned[digit];
    table[static_cast<unsigned char>("}JKLMNOPQR"[digit])] = bytes.negativeZoned[digit];
  }
  table[static_cast<unsigned char>('+')] = bytes.plus;
  table[static_cast<unsigned char>('-')] = bytes.minus;
}

void resetOutputFormat() {
  // Without a conversion the bytes are the program's ASCII, as they always were.
  const Encoding encoding =
      convertsFields(settings) ? static_cast<Encoding>(settings.outputEncoding) : Encoding::Utf8;
  setPadEncoding(encoding);
  const FormatBytes bytes = formatBytesOf(encoding);
  makeNumberBytes(encoding, outputFormat.numberBytes);
  outputFormat.numbersTranslated = false;
  for (int32_t at = 0; at < 128; ++at)
    if (outputFormat.numberBytes[at] != at) outputFormat.numbersTranslated = true;
  const ColumnFormat plain{padBlockOf(' '),
                           false,
                           false,
                           Overflow::WrittenWhole,
                           bytes.plus,
                           bytes.minus,
                           nullptr,
                           nullptr,
                           0,
                           nullptr,
                           0};
  for (ColumnFormat& column : outputFormat.columns) column = plain;
  outputFormat.plain = true;
  outputFormat.numbers = false;
  outputFormat.numberStyle = NumberStyle{};
  outputFormat.writtenPositions = maxFieldCount;
  outputFormat.constantsLength = 0;
  outputFormat.separatorConverted = false;
  std::memset(outputFormat.recordEnd, 0, sizeof outputFormat.recordEnd);
  switch (settings.recordEnd) {
    case RecordEnd::CrLf:
      outputFormat.recordEnd[0] = bytes.carriageReturn;
      outputFormat.recordEnd[1] = bytes.lineFeed;
      outputFormat.recordEndLength = 2;
      break;
    case RecordEnd::Lf:
      outputFormat.recordEnd[0] = bytes.lineFeed;
      outputFormat.recordEndLength = 1;
      break;
    case RecordEnd::None:
      outputFormat.recordEndLength = 0;
      break;
  }
}

bool convertConstantBytes(unsigned char* bytes, int32_t length, bool number, int32_t* offset) {
  if (!convertsFields(settings)) return true;
  for (int32_t i = 0; i < length; ++i) {
    if (bytes[i] >= 0x80) {
      *offset = i;
      return false;
    }
  }
  if (number) {
    translateNumber(bytes, length);
    return true;
  }
  const Encoding encoding = static_cast<Encoding>(settings.outputEncoding);
  for (int32_t i = 0; i < length; ++i) {
    uint8_t byte = bytes[i];
    if (!byteOfCharacter(encoding, bytes[i], &byte)) {
      // Every page here holds every ASCII character; a page that did not keeps the byte refused.
      *offset = i;
      return false;
    }
    bytes[i] = byte;
  }
  return true;
}

bool prepareFieldEncoding() {
  FieldEncoding& encoding = fieldEncoding;
  const Settings& s = settings;
  encoding.active = convertsFields(s);
  encoding.countsCharacters = s.widthsInCharacters;
  runState.replacedCount = 0;
  if (!encoding.active) return true;
  const Encoding to = static_cast<Encoding>(s.outputEncoding);
  int32_t replacement = noReplacement;
  uint8_t byte = 0;
  if (s.replacementCharacter >= 0 &&
      byteOfCharacter(to, static_cast<uint32_t>(s.replacementCharacter), &byte))
    replacement = byte;
  const Encoding from = static_cast<Encoding>(s.inputEncoding);
  prepareConversion(from, to, replacement, &encoding.conversion);
  prepareConversion(from, Encoding::Utf8, noReplacement, &encoding.valueConversion);
  encoding.valuesAsRead = !isEbcdic(from);
  // The separator is text of the command line, read as the input's encoding, and never replaced.
  Conversion strict = encoding.conversion;
  strict.replacement = noReplacement;
  const ConversionResult separator =
      convertField(strict, s.separator, static_cast<std::size_t>(s.separatorLength),
                   outputFormat.separator, sizeof outputFormat.separator);
  if (separator.verdict != ConversionVerdict::Converted) {
    printBanner();
    print("*** Error: The separator cannot be written in %s\n", encodingName(to));
    return false;
  }
  outputFormat.separatorConverted = true;
  outputFormat.separatorLength = static_cast<int32_t>(separator.written);
  outputFormat.separatorWidth =
      static_cast<int32_t>(encoding.countsCharacters ? separator.characters : separator.written);
  return true;
}

void setColumnFormat(int32_t position, bool rightAligned, unsigned char fill) {
  ColumnFormat& column = outputFormat.columns[position];
  column.pad = padBlockOf(fill);
  column.rightAligned = rightAligned;
  column.signFirst = rightAligned && fill == '0';
  if (rightAligned || fill != ' ') outputFormat.plain = false;
}

void setColumnConstants(int32_t position, const unsigned char* before, int32_t beforeLength,
                        const unsigned char* after, int32_t afterLength) {
  ColumnFormat& column = outputFormat.columns[position];
  outputFormat.constantsLength +=
      beforeLength + afterLength - column.beforeLength - column.afterLength;
  column.before = before;
  column.beforeLength = beforeLength;
  column.after = after;
  column.afterLength = afterLength;
  // The plain sweep stores fields only: the formatted one stores the constants with them.
  if (beforeLength > 0 || afterLength > 0) outputFormat.plain = false;
}

void refuseLongerFields() {
  for (ColumnFormat& column : outputFormat.columns) column.overflow = Overflow::Refused;
}

void setNumberColumn(int32_t position, const Picture* picture, const NumberStyle& style) {
  setColumnFormat(position, true, '0');
  ColumnFormat& column = outputFormat.columns[position];
  column.signFirst = false;
  column.number = picture;
  outputFormat.numbers = true;
  outputFormat.numberStyle = style;
}

int32_t cutLength(const unsigned char* bytes, int32_t length, int32_t width) {
  if (width >= length || width <= 0 || (bytes[width] & 0xC0) != 0x80) return width;
  // The lead byte of the character the cut falls in: at most three continuation bytes back.
  int32_t lead = width - 1;
  while (lead > 0 && lead > width - 3 && (bytes[lead] & 0xC0) == 0x80) --lead;
  const Utf8Character character = decodeUtf8(bytes + lead, static_cast<std::size_t>(length - lead));
  if (character.fault != Utf8Fault::None || lead + character.length <= width) return width;
  return lead;
}

void printWriteFailure() {
  OutputBufferState& state = outputBufferState;
  if (state.failureShown) return;
  state.failureShown = true;
  print("\n*** Write Failed: Error %d\n", state.failureError);
}

bool PieceOutput::put(const unsigned char* bytes, int32_t length) {
  if (length <= 0 || writeOutputPiece(file, bytes, static_cast<uint32_t>(length))) return true;
  printWriteFailure();
  runState.stopRequested = true;
  return false;
}

bool PieceOutput::fill(int32_t count, const unsigned char* pad) {
  while (count > 0) {
    const int32_t piece = count < padBlockSize ? count : padBlockSize;
    if (!put(pad, piece)) return false;
    count -= piece;
  }
  return true;
}

}  // namespace kolvo
