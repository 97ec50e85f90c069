// Record layouts: reading and checking the CSV schema of --layout, holding the measuring pass to
// its widths, and writing the schema of --write-layout.
//
// The schema is read as fixed-width readers read it: a header row that names at least column,
// start and length, in any order, and may name align, fill, picture and overflow (other columns
// are ignored; the seven known names at most once each), then one row per field. Values may be
// quoted, with a doubled quote inside; a quote after the start of a value is data, and a closing
// quote may be followed by more data. Rows end at CR LF, LF or CR; a UTF-8 byte-order mark before
// the header is skipped, and numbers may have spaces around them. A start of 1 in the first row
// makes the starts 1-based. Kolvo's records leave no gap and no overlap: each start is the one
// before plus its length plus the separator.
#include "output/layout.h"

#include <cstring>

#include "console/console.h"
#include "output/column_map.h"
#include "output/copybook.h"
#include "output/field_sink.h"

namespace kolvo {

Layout layout;

namespace {

constexpr int64_t numberCap = int64_t{1} << 40;  // more than any start or length can be

// The number in decimal, written backwards from the end of digits; returns where it begins.
const char* decimal(int64_t number, char (&digits)[24]) {
  int at = sizeof digits - 1;
  digits[at] = '\0';
  const bool negative = number < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[--at] = '-';
  return digits + at;
}

// One value of a row as the reader collects it: its first bytes (room for the longest name), and
// whether it held more than fit.
struct Value {
  char bytes[maxLayoutNameLength + 1];
  int32_t length = 0;
  bool overflow = false;
};

// The columns of the schema: the first three are required, the others optional, in the order of
// LayoutColumn.
constexpr int requiredColumns = 3;
constexpr int knownColumns = 7;
constexpr int alignColumn = 3;
constexpr int fillColumn = 4;
constexpr int pictureColumn = 5;
constexpr int overflowColumn = 6;
constexpr const char* columnNames[knownColumns] = {"column", "start",   "length",  "align",
                                                   "fill",   "picture", "overflow"};

// The file's first bytes, read to tell a copybook from a layout CSV: a copybook is read from
// here whole, a layout CSV's reader takes them before it reads on.
struct Head {
  char bytes[maxCopybookSize + 1];
  int32_t length = 0;
  int32_t delivered = 0;
} head;

// Hands the head's next bytes over as a block the file gave; false when they are all given.
bool deliverHead(unsigned char* block, std::size_t capacity, uint32_t* delivered) {
  if (head.delivered == head.length) return false;
  int32_t count = head.length - head.delivered;
  if (count > static_cast<int32_t>(capacity)) count = static_cast<int32_t>(capacity);
  std::memcpy(block, head.bytes + head.delivered, static_cast<std::size_t>(count));
  head.delivered += count;
  *delivered = static_cast<uint32_t>(count);
  return true;
}

struct Reader {
  FileHandle file = noFile;
  const char* path = nullptr;
  unsigned char block[4096];
  int32_t held = 0;
  int32_t cursor = 0;
  bool failed = false;    // a read failed; lastError() tells why, unless tooLarge is set
  bool tooLarge = false;  // the line or the file went beyond its bound (failed is set too)
  int32_t line = 1;       // line of the next byte
  bool first = true;      // the next read is the file's first
  int64_t total = 0;      // bytes delivered so far
  int32_t lineBytes = 0;  // ... since the last line end

  // The next byte, -1 at the end of the file or when it cannot be had. A layout is bounded, so
  // that a device or an endless pipe named as one ends the run rather than holding it.
  int next() {
    if (failed) return -1;
    const int byte = nextByte();
    if (byte < 0) return byte;
    ++total;
    if (byte == '\r' || byte == '\n')
      lineBytes = 0;
    else
      ++lineBytes;
    if (total > maxLayoutFileSize || lineBytes > maxLayoutLineLength) {
      failed = tooLarge = true;
      return -1;
    }
    return byte;
  }

  bool deliverHead(uint32_t* delivered) {
    return kolvo::deliverHead(block, sizeof block, delivered);
  }

  int nextByte() {
    if (cursor == held) {
      uint32_t delivered = 0;
      if (!deliverHead(&delivered) && !readFile(file, block, sizeof block, &delivered)) {
        failed = true;
        return -1;
      }
      if (delivered == 0) return -1;
      held = static_cast<int32_t>(delivered);
      cursor = 0;
      // A UTF-8 byte-order mark before the header row is no part of it.
      if (first && held >= 3 && block[0] == 0xEF && block[1] == 0xBB && block[2] == 0xBF)
        cursor = 3;
      first = false;
      if (cursor == held) return nextByte();
    }
    return block[cursor++];
  }

  void giveBack() {
    const unsigned char byte = block[--cursor];
    --total;
    if (byte != '\r' && byte != '\n') --lineBytes;
  }
};

// The values of one row, handed over one by one; rowLine is the line the row starts on.
struct RowState {
  int32_t rowLine = 0;
  int32_t index = 0;  // of the value in progress
  bool isHeader = true;
  int32_t columns[knownColumns] = {-1, -1, -1, -1, -1, -1, -1};  // the header's index of each
  int repeated = -1;  // the first known column the header names a second time
  // The data row in progress: its values of the known columns.
  Value values[knownColumns];
  bool seen[knownColumns] = {};
};

Reader reader;
RowState row;
Value value;

// The records of the measuring pass that do not fit the held layout: how many, and the line of the
// latest, so that a record with more than one field that does not fit counts once.
struct Misfits {
  int32_t count = 0;
  int32_t line = 0;
} misfits;

char message[4 * maxLayoutNameLength + 256];

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Appends text to the message being composed.
void append(const char* text, std::size_t length) {
  std::size_t used = std::strlen(message);
  if (length > sizeof message - used - 1) length = sizeof message - used - 1;
  std::memcpy(message + used, text, length);
  message[used + length] = '\0';
}
void append(const char* text) {
  append(text, std::strlen(text));
}
// Starts a new message with text.
void startMessage(const char* text) {
  message[0] = '\0';
  append(text);
}
// Appends bytes of a value as a message shows them: control bytes as \r, \n, \t or \xHH, so that
// a message stays on its line.
void appendVisible(const char* bytes, int32_t length) {
  const std::size_t used = std::strlen(message);
  visibleText(bytes, static_cast<std::size_t>(length), message + used, sizeof message - used - 1);
}
void appendNumber(int64_t number) {
  char digits[24];
  append(decimal(number, digits));
}
// A number's value as the file writes it, without the spaces around it: a number too large for
// any start or length is shown as it is, not as the value the reader capped it at.
void appendWritten(const Value& text) {
  int32_t i = 0;
  int32_t end = text.length;
  while (i < end && isSpace(text.bytes[i])) ++i;
  while (end > i && isSpace(text.bytes[end - 1])) --end;
  appendVisible(text.bytes + i, end - i);
}

// Prints the problem of the layout: the banner, the file, the line, what is wrong.
bool refuse(int32_t line) {
  printBanner();
  print("Layout %s line %d: %s\n\n", reader.path, line, message);  // message: already visible
  return false;
}
bool refuse(int32_t line, const char* what) {
  startMessage(what);
  return refuse(line);
}

// The number in a value: decimal digits with an optional sign, and spaces around them as the
// readers of schemas take them. False for anything else.
bool toNumber(const Value& text, int64_t* number) {
  if (text.overflow) return false;
  int32_t i = 0;
  int32_t end = text.length;
  while (i < end && isSpace(text.bytes[i])) ++i;
  while (end > i && isSpace(text.bytes[end - 1])) --end;
  const bool negative = i < end && text.bytes[i] == '-';
  if (i < end && (text.bytes[i] == '-' || text.bytes[i] == '+')) ++i;
  if (i == end) return false;
  int64_t result = 0;
  for (; i < end; ++i) {
    const char c = text.bytes[i];
    if (c < '0' || c > '9') return false;
    if (result < numberCap) result = result * 10 + (c - '0');
  }
  *number = negative ? -result : result;
  return true;
}

// The rules of the layout, row by row.
struct Check {
  bool oneBased = false;
  int64_t expectedStart = 0;
} check;

// A value of the row that is not what its column takes: "what: \"value\"", its bytes visible.
bool refuseValue(int32_t line, const char* what, const Value& text) {
  startMessage(what);
  append(": \"");
  appendVisible(text.bytes, text.length);
  if (text.overflow) append("...");
  append("\"");
  return refuse(line);
}

// Every required column has a value in the row, and the layout has room for another column.
bool checkRowComplete(int32_t line) {
  for (int k = 0; k < requiredColumns; ++k) {
    if (row.seen[k]) continue;
    startMessage("no ");
    append(columnNames[k]);
    append(" value");
    return refuse(line);
  }
  if (layout.columnCount < maxFieldCount) return true;
  startMessage("more than ");
  appendNumber(maxFieldCount);
  append(" rows");
  return refuse(line);
}

// The row's start and length, as numbers that Kolvo's record takes: the length within a field's,
// the first start 0 or 1 (which settles the counting), every later one where the columns before
// it end.
bool takeStartAndLength(int32_t line, int64_t* start, int64_t* length) {
  static const char* const notNumbers[2] = {"start is not a number", "length is not a number"};
  int64_t numbers[2] = {};
  for (int k = 0; k < 2; ++k) {
    if (!toNumber(row.values[k + 1], &numbers[k]))
      return refuseValue(line, notNumbers[k], row.values[k + 1]);
  }
  *start = numbers[0];
  *length = numbers[1];
  if (*length < 0 || *length > maxLayoutWidth) {
    startMessage("length ");
    appendWritten(row.values[2]);
    append(*length < 0 ? " is negative" : " exceeds ");
    if (*length >= 0) appendNumber(maxLayoutWidth);
    return refuse(line);
  }
  if (layout.columnCount == 0) {
    check.oneBased = *start == 1;
    check.expectedStart = check.oneBased ? 1 : 0;
  }
  if (*start == check.expectedStart) return true;
  startMessage("start ");
  appendWritten(row.values[1]);
  if (layout.columnCount == 0) {
    append(", expected 0 (or 1 in a 1-based layout)");
  } else {
    append(", expected ");
    appendNumber(check.expectedStart);
  }
  return refuse(line);
}

// The row's align and fill, each empty or one of the values it takes.
bool takeAlignAndFill(int32_t line, bool* right, unsigned char* fillByte) {
  const Value& align = row.values[alignColumn];
  *right = align.length == 5 && std::memcmp(align.bytes, "right", 5) == 0;
  if (align.overflow || !(align.length == 0 || *right ||
                          (align.length == 4 && std::memcmp(align.bytes, "left", 4) == 0)))
    return refuseValue(line, "align is not left or right", align);
  const Value& fill = row.values[fillColumn];
  *fillByte = fill.length == 1 ? static_cast<unsigned char>(fill.bytes[0]) : 0;
  if (fill.overflow || fill.length > 1 ||
      (fill.length == 1 && (*fillByte < 0x20 || *fillByte > 0x7E)))
    return refuseValue(line, "fill is not one printable ASCII character", fill);
  return true;
}

// The row's picture, held to its length; a number column takes no alignment but right, no fill
// but 0 and no cut.
bool takePicture(int32_t line, int32_t length, Picture* picture) {
  const Value& text = row.values[pictureColumn];
  const PictureVerdict verdict =
      text.overflow ? PictureVerdict::Unsupported
                    : readPicture(text.bytes, text.length, static_cast<int32_t>(length), picture);
  if (verdict != PictureVerdict::Read) {
    describePictureRefusal(verdict, *picture, text.bytes, text.length, static_cast<int32_t>(length),
                           message, sizeof message);
    if (text.overflow) append("...");
    return refuse(line);
  }
  if (picture->kind != PictureKind::Number) return true;
  const Value& align = row.values[alignColumn];
  const Value& fill = row.values[fillColumn];
  const Value& overflow = row.values[overflowColumn];
  const char* what = nullptr;
  const Value* given = nullptr;
  if (align.length > 0 && !(align.length == 5 && std::memcmp(align.bytes, "right", 5) == 0)) {
    what = ": align is right or empty in a number column";
    given = &align;
  } else if (fill.length > 0 && !(fill.length == 1 && fill.bytes[0] == '0')) {
    what = ": fill is 0 or empty in a number column";
    given = &fill;
  } else if (overflow.length == 8 && std::memcmp(overflow.bytes, "truncate", 8) == 0) {
    startMessage("overflow truncate on picture ");
    appendWritten(text);
    append(": numbers are never cut");
    return refuse(line);
  }
  if (what == nullptr) return true;
  startMessage("picture ");
  appendWritten(text);
  append(what);
  append(", not \"");
  appendVisible(given->bytes, given->length);
  append("\"");
  return refuse(line);
}

// The row's overflow: empty, refuse or truncate.
bool takeOverflow(int32_t line, Overflow* overflow) {
  const Value& text = row.values[overflowColumn];
  const bool truncate = text.length == 8 && std::memcmp(text.bytes, "truncate", 8) == 0;
  *overflow = truncate ? Overflow::Truncated : Overflow::Refused;
  if (text.overflow || !(text.length == 0 || truncate ||
                         (text.length == 6 && std::memcmp(text.bytes, "refuse", 6) == 0)))
    return refuseValue(line, "overflow is not refuse or truncate", text);
  return true;
}

// A complete data row: its values against Kolvo's record, then a column of the layout.
bool takeDataRow() {
  const int32_t line = row.rowLine;
  int64_t start = 0;
  int64_t length = 0;
  if (!checkRowComplete(line) || !takeStartAndLength(line, &start, &length)) return false;
  const Value& name = row.values[0];
  if (name.overflow) {
    startMessage("column name longer than ");
    appendNumber(maxLayoutNameLength);
    append(" bytes");
    return refuse(line);
  }
  bool right = false;
  unsigned char fillByte = 0;
  if (!takeAlignAndFill(line, &right, &fillByte)) return false;
  Overflow overflow = Overflow::Refused;
  if (!takeOverflow(line, &overflow)) return false;
  const int32_t at = layout.columnCount;
  if (!takePicture(line, static_cast<int32_t>(length), &layout.pictures[at])) return false;
  ++layout.columnCount;
  const Value& picture = row.values[pictureColumn];
  std::memcpy(layout.pictureTexts[at], picture.bytes, static_cast<std::size_t>(picture.length));
  layout.pictureTexts[at][picture.length] = '\0';
  layout.pictureLengths[at] = picture.length;
  layout.overflows[at] = overflow;
  layout.overflowGiven[at] = row.values[overflowColumn].length > 0;
  layout.widths[at] = static_cast<int32_t>(length);
  std::memcpy(layout.names[at], name.bytes, static_cast<std::size_t>(name.length));
  layout.names[at][name.length] = '\0';
  layout.nameLengths[at] = name.length;
  layout.rightAligned[at] = right;
  layout.alignGiven[at] = row.values[alignColumn].length > 0;
  layout.fills[at] = fillByte;
  check.expectedStart = start + length + separatorWidth();
  return true;
}

// The value just completed, in its place in the row.
void takeValue() {
  if (row.isHeader) {
    for (int k = 0; k < knownColumns; ++k) {
      if (value.overflow || value.length != static_cast<int32_t>(std::strlen(columnNames[k])) ||
          std::memcmp(value.bytes, columnNames[k], static_cast<std::size_t>(value.length)) != 0)
        continue;
      if (row.columns[k] < 0)
        row.columns[k] = row.index;
      else if (row.repeated < 0)
        row.repeated = k;
    }
  } else {
    for (int k = 0; k < knownColumns; ++k) {
      if (row.columns[k] != row.index) continue;
      row.seen[k] = true;
      row.values[k] = value;
    }
  }
  ++row.index;
  value.length = 0;
  value.overflow = false;
}

void addByte(int byte) {
  if (value.length < maxLayoutNameLength)
    value.bytes[value.length++] = static_cast<char>(byte);
  else
    value.overflow = true;
}

enum class RowEnd { Row, Empty, EndOfFile, Unclosed, Failed };

// Clears the values for a row that starts at the reader's line.
void startRow() {
  row.index = 0;
  row.rowLine = reader.line;
  for (int k = 0; k < knownColumns; ++k) {
    row.seen[k] = false;
    row.values[k].length = 0;
    row.values[k].overflow = false;
  }
  value.length = 0;
  value.overflow = false;
}

// At a line end: the row ends (CR LF counts as one), with its last value unless the line was
// empty.
RowEnd endLine(int byte, bool empty) {
  if (byte == '\r') {
    const int after = reader.next();
    if (after >= 0 && after != '\n') reader.giveBack();
    if (after < 0 && reader.failed) return RowEnd::Failed;
  }
  ++reader.line;
  if (empty) return RowEnd::Empty;
  takeValue();
  return RowEnd::Row;
}

// At the end of the file within a row: the row ends with its last value, unless a read failed.
RowEnd endAtEndOfFile() {
  if (reader.failed) return RowEnd::Failed;
  takeValue();
  return RowEnd::Row;
}

// A quoted stretch of a value, after its opening quote: its bytes up to the quote that is not
// doubled, line ends among them (counted as lines, CR LF as one). Returns the byte after the
// closing quote, negative at the end of the file; *closed is false when the file ended (or a read
// failed) inside the stretch.
int readQuotedStretch(bool* closed) {
  *closed = true;
  for (;;) {
    int byte = reader.next();
    if (byte < 0) {
      *closed = false;
      return byte;
    }
    if (byte == '"') {
      byte = reader.next();
      if (byte != '"') return byte;
    } else if (byte == '\n') {
      ++reader.line;
    } else if (byte == '\r') {
      const int after = reader.next();
      if (after >= 0) reader.giveBack();
      if (after != '\n') ++reader.line;
    }
    addByte(byte);
  }
}

// Reads one row, handing its values to takeValue. Empty: a line with nothing on it.
RowEnd readRow() {
  startRow();
  int byte = reader.next();
  if (byte < 0) return reader.failed ? RowEnd::Failed : RowEnd::EndOfFile;
  bool empty = true;
  for (;;) {
    if (byte == '\r' || byte == '\n') return endLine(byte, empty);
    empty = false;
    if (byte == '"' && value.length == 0 && !value.overflow) {
      bool closed = false;
      byte = readQuotedStretch(&closed);
      if (!closed) return reader.failed ? RowEnd::Failed : RowEnd::Unclosed;
      if (byte < 0) return endAtEndOfFile();
      continue;  // the byte after the closing quote
    }
    if (byte == ',')
      takeValue();
    else
      addByte(byte);
    byte = reader.next();
    if (byte < 0) return endAtEndOfFile();
  }
}

// A row that could not be read whole: beyond the layout's bounds, or a failed read.
bool refuseUnread() {
  if (reader.tooLarge) {
    const bool file = reader.total > maxLayoutFileSize;
    startMessage("the ");
    append(file ? "file" : "line");
    append(" is longer than ");
    appendNumber(file ? maxLayoutFileSize : maxLayoutLineLength);
    append(" bytes");
    return refuse(reader.line);
  }
  printBanner();
  print("Cannot read layout %s: Error %d\n\n", reader.path, lastError());
  return false;
}

// The header row names the columns: column, start and length, and align and fill if it has them,
// each once: which of two would count is a guess that no reader of the file need share.
bool takeHeaderRow() {
  if (row.repeated >= 0) {
    startMessage("column ");
    append(columnNames[row.repeated]);
    append(" given twice");
    return refuse(row.rowLine);
  }
  for (int k = 0; k < requiredColumns; ++k) {
    if (row.columns[k] >= 0) continue;
    startMessage("the header row names no ");
    append(columnNames[k]);
    append(" column (it must name column, start and length)");
    return refuse(row.rowLine);
  }
  layout.hasAlign = row.columns[alignColumn] >= 0;
  layout.hasFill = row.columns[fillColumn] >= 0;
  layout.hasPicture = row.columns[pictureColumn] >= 0;
  layout.hasOverflow = row.columns[overflowColumn] >= 0;
  // The optional columns named, in the header's order.
  layout.optionalCount = 0;
  for (int32_t index = 0; index < row.index; ++index) {
    for (int k = requiredColumns; k < knownColumns; ++k) {
      if (row.columns[k] == index)
        layout.optionalOrder[layout.optionalCount++] = static_cast<LayoutColumn>(k - alignColumn);
    }
  }
  row.isHeader = false;
  return true;
}

}  // namespace

namespace {

// The copybook of --layout, and the constant bytes of its FILLER items: joined where they stand
// together, with room past the last for the stores that copy whole blocks.
Copybook heldCopybook;
unsigned char constantPool[copybookPoolSize + outputBufferSlack];

// Reads the file's first bytes into the head, one more than a copybook may have. False when a
// read fails.
bool readHead(FileHandle file) {
  head.length = head.delivered = 0;
  while (head.length < static_cast<int32_t>(sizeof head.bytes)) {
    uint32_t delivered = 0;
    if (!readFile(file, reinterpret_cast<unsigned char*>(head.bytes) + head.length,
                  static_cast<uint32_t>(sizeof head.bytes) - static_cast<uint32_t>(head.length),
                  &delivered))
      return false;
    if (delivered == 0) break;
    head.length += static_cast<int32_t>(delivered);
  }
  return true;
}

bool refuseCopybook(const char* text) {
  printBanner();
  printText(text);
  printText("\n\n");
  return false;
}

// A column's refusal: "copybook P line N: NAME what".
bool refuseCopybookColumn(const char* path, const CopybookColumn& column, const char* what,
                          int64_t number) {
  startMessage("copybook ");
  appendVisible(path, static_cast<int32_t>(std::strlen(path)));
  append(" line ");
  appendNumber(column.line);
  append(": ");
  if (column.nameLength > 0)
    appendVisible(copybookText(heldCopybook, column.nameOffset), column.nameLength);
  else
    append("FILLER");
  append(what);
  appendNumber(number);
  return refuseCopybook(message);
}

// The copybook's columns as the layout's: its named items the columns, its FILLER items the
// constant bytes around them. False, with the message printed, when the run cannot hold to it.
bool takeCopybook(const char* path) {
  // The copybook places every byte of the record: a separator has no place in it.
  if (settings.separatorLength > 0) {
    printBanner();
    print("Option -s cannot be used with a copybook: --layout %s\n\n", path);
    print("Error in command line: type \"%s -h\" for help\n", "Kolvo");
    return false;
  }
  const NumberStyle style{settings.asciiSigns ? EmbeddedSign::Ascii : EmbeddedSign::Ibm,
                          settings.decimalComma};
  Copybook& book = heldCopybook;
  if (!readCopybook(head.bytes, head.length, path, style, &book))
    return refuseCopybook(book.message);
  int32_t poolUsed = 0;
  int32_t* constantLength = &layout.prefixLength;
  layout.prefix = constantPool;
  for (int32_t i = 0; i < book.columnCount; ++i) {
    const CopybookColumn& item = book.columns[i];
    if (item.isFiller) {
      if (*constantLength + item.length > maxLayoutWidth)
        return refuseCopybookColumn(path, item, " makes the bytes between two columns more than ",
                                    maxLayoutWidth);
      std::memcpy(constantPool + poolUsed, copybookText(book, item.constantOffset),
                  static_cast<std::size_t>(item.length));
      // A hexadecimal literal's bytes are the output's as they stand; the rest are characters.
      const bool number = item.picture.kind == PictureKind::Number;
      unsigned char* bytes = constantPool + poolUsed;
      const int32_t rawEnd = item.rawBegin + item.rawLength;
      int32_t offset = 0;
      bool converted = convertConstantBytes(bytes, item.rawBegin, number, &offset);
      if (converted &&
          !convertConstantBytes(bytes + rawEnd, item.length - rawEnd, number, &offset)) {
        offset += rawEnd;
        converted = false;
      }
      if (!converted)
        return refuseCopybookColumn(
            path, item,
            " VALUE holds a byte beyond ASCII, not written in another encoding, at byte ",
            offset + 1);
      poolUsed += item.length;
      *constantLength += item.length;
      continue;
    }
    // readPicture holds an item to a field's length, as the layout CSV's columns are.
    static_assert(maxTextPictureSize <= maxLayoutWidth, "a copybook's item fits a column");
    const int32_t at = layout.columnCount++;
    std::memcpy(layout.names[at], copybookText(book, item.nameOffset),
                static_cast<std::size_t>(item.nameLength));
    layout.names[at][item.nameLength] = '\0';
    layout.nameLengths[at] = item.nameLength;
    layout.widths[at] = item.length;
    layout.pictures[at] = item.picture;
    int32_t pictureLength = item.pictureLength;
    if (pictureLength > maxLayoutNameLength) pictureLength = maxLayoutNameLength;
    std::memcpy(layout.pictureTexts[at], copybookText(book, item.pictureOffset),
                static_cast<std::size_t>(pictureLength));
    layout.pictureTexts[at][pictureLength] = '\0';
    layout.pictureLengths[at] = pictureLength;
    layout.rightAligned[at] = item.rightAligned;
    layout.alignGiven[at] = item.rightAligned;
    layout.fills[at] = 0;
    layout.overflows[at] = Overflow::Refused;
    layout.overflowGiven[at] = false;
    layout.afters[at] = constantPool + poolUsed;
    layout.afterLengths[at] = 0;
    constantLength = &layout.afterLengths[at];
  }
  for (int32_t k = 0; k < book.noteCount && k < maxCopybookNotes; ++k)
    print("Note: %s\n", book.notes[k]);
  if (book.noteCount > maxCopybookNotes)
    print("Note: %d more items of copybook %s are left out\n", book.noteCount - maxCopybookNotes,
          path);
  layout.copybook = true;
  layout.hasAlign = layout.hasPicture = true;
  layout.optionalCount = 2;
  layout.optionalOrder[0] = LayoutColumn::Align;
  layout.optionalOrder[1] = LayoutColumn::Picture;
  layout.held = true;
  return true;
}

}  // namespace

bool readLayout(FileHandle file, const char* path) {
  layout.held = false;
  layout.copybook = false;
  layout.prefix = nullptr;
  layout.prefixLength = 0;
  for (int32_t i = 0; i < maxFieldCount; ++i) {
    layout.afters[i] = nullptr;
    layout.afterLengths[i] = 0;
  }
  layout.columnCount = 0;
  layout.hasAlign = layout.hasFill = layout.hasPicture = layout.hasOverflow = false;
  layout.optionalCount = 0;
  layout.oneBased = false;
  reader = Reader{};
  reader.file = file;
  reader.path = path;
  if (!readHead(file)) {
    reader.failed = true;
    return refuseUnread();
  }
  if (looksLikeCopybook(head.bytes, head.length)) return takeCopybook(path);

  row = RowState{};
  check = Check{};
  for (;;) {
    const RowEnd end = readRow();
    if (end == RowEnd::Failed) return refuseUnread();
    if (end == RowEnd::Unclosed) return refuse(row.rowLine, "a quoted value is not closed");
    if (end == RowEnd::EndOfFile) break;
    if (end == RowEnd::Empty) return refuse(row.rowLine, "empty line");
    if (!(row.isHeader ? takeHeaderRow() : takeDataRow())) return false;
  }
  if (row.isHeader) return refuse(row.rowLine, "the file is empty: no header row");
  if (layout.columnCount == 0) return refuse(row.rowLine, "no rows after the header row");
  layout.oneBased = check.oneBased;
  layout.held = true;
  return true;
}

void holdWidthsToLayout() {
  for (int32_t i = 0; i < maxFieldCount; ++i)
    widthTable.widths[i] = i < layout.columnCount ? layout.widths[i] : -1;
  for (int32_t i = 0; i < layout.columnCount; ++i) {
    setColumnFormat(i, layout.rightAligned[i], layout.fills[i] != 0 ? layout.fills[i] : ' ');
    setColumnConstants(i, i == 0 ? layout.prefix : nullptr, i == 0 ? layout.prefixLength : 0,
                       layout.afters[i], layout.afterLengths[i]);
  }
  refuseLongerFields();
  misfits = Misfits{};
  const NumberStyle style{settings.asciiSigns ? EmbeddedSign::Ascii : EmbeddedSign::Ibm,
                          settings.decimalComma};
  for (int32_t i = 0; i < layout.columnCount; ++i) {
    if (layout.pictures[i].kind == PictureKind::Number)
      setNumberColumn(i, &layout.pictures[i], style);
    else if (layout.overflows[i] == Overflow::Truncated)
      outputFormat.columns[i].overflow = Overflow::Truncated;
  }
  runState.referenceFieldCount = layout.columnCount;
}

namespace {

// The first header name that differs from the held layout's, or that cannot be written.
struct NameMismatch {
  int32_t position = -1;  // -1: none so far
  int32_t length = 0;     // of the name as read
  char bytes[maxLayoutNameLength + 1] = {};
} mismatch;

void noteMismatch(int32_t position, const unsigned char* bytes, int32_t length) {
  if (mismatch.position >= 0) return;
  mismatch.position = position;
  mismatch.length = length;
  const int32_t kept = length < maxLayoutNameLength ? length : maxLayoutNameLength;
  std::memcpy(mismatch.bytes, bytes, static_cast<std::size_t>(kept));
}

}  // namespace

bool layoutNameMatches(int32_t column, const unsigned char* bytes, int32_t length, bool asWritten,
                       bool inPlace) {
  if (layout.copybook)
    return headerNameMatches(layout.names[column], layout.nameLengths[column],
                             reinterpret_cast<const char*>(bytes), length, asWritten,
                             inPlace ? column : -1);
  return length == layout.nameLengths[column] &&
         std::memcmp(bytes, layout.names[column], static_cast<std::size_t>(length)) == 0;
}

void takeColumnName(int32_t position, const unsigned char* bytes, int32_t length) {
  // Taken by name, a held layout's columns come from wherever the header names them.
  if (settings.columnsByName) {
    mapColumnName(position, bytes, length);
    return;
  }
  // The layouts' names are UTF-8: a name of another input encoding is compared and kept decoded.
  decodeHeaderName(&bytes, &length);
  if (position == 0) {
    mismatch = NameMismatch{};
    layout.headerNameCount = 0;
  }
  if (layout.held) {
    if (position >= layout.columnCount || !layoutNameMatches(position, bytes, length, true, true))
      noteMismatch(position, bytes, length);
    return;
  }
  if (position >= maxFieldCount) {
    measureBeyondLimit();
    return;
  }
  // The names go into the layout and the copybook written and the report, and name the column of
  // a field that cannot be converted; only a layout refuses a longer one, which the others take
  // cut to that length.
  const bool writesLayout = settings.writeLayoutPath[0] != '\0';
  if (!writesLayout && settings.writeCopybookPath[0] == '\0' && settings.reportPath[0] == '\0' &&
      !convertsFields(settings))
    return;
  if (length > maxLayoutNameLength) {
    if (writesLayout) {
      noteMismatch(position, bytes, length);
      return;
    }
    length = maxLayoutNameLength;
  }
  std::memcpy(layout.names[position], bytes, static_cast<std::size_t>(length));
  layout.names[position][length] = '\0';
  layout.nameLengths[position] = length;
  layout.headerNameCount = position + 1;
}

bool checkHeaderNames(int32_t fieldCount) {
  if (settings.columnsByName) return checkMappedNames();
  RunState& run = runState;
  if (run.stopRequested) return false;
  if (mismatch.position < 0 && (!layout.held || fieldCount == layout.columnCount)) return true;
  run.stopRequested = true;
  const int32_t line = run.lineCount + 1;
  noteMisfit(line, mismatch.position >= 0 ? mismatch.position + 1 : 0, MisfitCause::HeaderNames);
  const int32_t shown =
      mismatch.length < maxLayoutNameLength ? mismatch.length : maxLayoutNameLength;
  if (!layout.held) {
    print(
        "\n*** Error: Line %d names column %d with %d bytes - a layout takes names of at most "
        "%d\n",
        line, mismatch.position + 1, mismatch.length, maxLayoutNameLength);
    return false;
  }
  if (mismatch.position < 0 || mismatch.position >= layout.columnCount) {
    print("\n*** Error: Line %d names %d columns - layout %s has %d\n", line, fieldCount,
          settings.layoutPath, layout.columnCount);
    return false;
  }
  message[0] = '\0';
  appendVisible(mismatch.bytes, shown);
  if (mismatch.length > shown) append("...");
  char theirs[4 * maxLayoutNameLength + 8];
  std::memcpy(theirs, message, std::strlen(message) + 1);
  message[0] = '\0';
  appendVisible(layout.names[mismatch.position], layout.nameLengths[mismatch.position]);
  print("\n*** Error: Line %d names column %d %s - layout %s names it %s\n", line,
        mismatch.position + 1, theirs, settings.layoutPath, message);
  return false;
}

void noteMisfit(int32_t line, int32_t field, MisfitCause cause) {
  RunState& run = runState;
  if (run.misfitCount < maxMisfits) run.misfits[run.misfitCount] = {line, field, cause};
  ++run.misfitCount;
}

bool countMisfit(int32_t position, MisfitCause cause) {
  const int32_t line = runState.lineCount + 1;
  if (misfits.count > 0 && misfits.line == line) return false;
  misfits.line = line;
  noteMisfit(line, position + 1, cause);
  return ++misfits.count <= maxMisfitMessages;
}

namespace {

// The column's name as messages show it, in message.
void nameColumn(int32_t position) {
  message[0] = '\0';
  appendVisible(layout.names[position], layout.nameLengths[position]);
}

}  // namespace

void refuseBeyondLayout(int32_t position, int32_t length) {
  if (!countMisfit(position, position >= layout.columnCount ? MisfitCause::BeyondColumns
                                                            : MisfitCause::LongerThanColumn))
    return;
  const RunState& run = runState;
  if (position >= layout.columnCount) {
    print("\n*** Error: Line %d has more fields than the %d columns of layout %s\n",
          run.lineCount + 1, layout.columnCount, settings.layoutPath);
    return;
  }
  printLongerThanColumn(position, position, length);
}

void printLongerThanColumn(int32_t position, int32_t column, int32_t length) {
  nameColumn(column);
  print("\n*** Error: Line %d field %d (%s) is %d %s long - layout %s gives it %d\n",
        runState.lineCount + 1, position + 1, message, length,
        settings.widthsInCharacters ? "characters" : "bytes", settings.layoutPath,
        layout.widths[column]);
}

void refuseNumber(int32_t position, const unsigned char* bytes, int32_t length,
                  const NumberFit& fit) {
  if (!countMisfit(position, MisfitCause::NotANumber)) return;
  nameColumn(position);
  // The picture as given, without the spaces around it.
  const char* picture = layout.pictureTexts[position];
  int32_t begin = 0;
  int32_t end = layout.pictureLengths[position];
  while (begin < end && isSpace(picture[begin])) ++begin;
  while (end > begin && isSpace(picture[end - 1])) --end;
  char pictureText[4 * maxLayoutNameLength + 8];
  visibleText(picture + begin, static_cast<std::size_t>(end - begin), pictureText,
              sizeof pictureText);
  const int32_t line = runState.lineCount + 1;
  const char* format = numberRefusalFormat(fit.verdict, fit.count);
  if (fit.verdict == NumberVerdict::TooManyIntegerDigits ||
      fit.verdict == NumberVerdict::TooManyDecimals) {
    const Picture& held = layout.pictures[position];
    const int32_t holds =
        fit.verdict == NumberVerdict::TooManyDecimals ? held.decimalDigits : held.integerDigits;
    print(format, line, position + 1, message, fit.count, pictureText, holds);
    return;
  }
  // The value as a quoted text shows it: its control bytes as escapes, a long one cut with "...".
  constexpr int32_t shownBytes = 200;
  char value[4 * shownBytes + 8];
  const std::size_t used = visibleText(
      reinterpret_cast<const char*>(bytes),
      static_cast<std::size_t>(length < shownBytes ? length : shownBytes), value, sizeof value - 4);
  if (length > shownBytes) std::memcpy(value + used, "...", 4);
  print(format, line, position + 1, message, pictureText, value);
}

bool recordMisfits() {
  return misfits.count > 0 && misfits.line == runState.lineCount + 1;
}

int32_t endMisfitList() {
  const int32_t count = misfits.count;
  misfits = Misfits{};
  if (count > maxMisfitMessages) {
    const int32_t rest = count - maxMisfitMessages;
    print(rest == 1 ? "\n*** %d more record does not fit layout %s\n"
                    : "\n*** %d more records do not fit layout %s\n",
          rest, settings.layoutPath);
  }
  return count;
}

namespace {

// The layout's text, gathered and written a block at a time.
struct Writer {
  FileHandle file = noFile;
  char block[4096];
  int32_t used = 0;
  bool failed = false;

  // After a failed write the rest is dropped: the layout is not written on.
  void flush() {
    if (!failed && used > 0 && !writeFile(file, block, static_cast<uint32_t>(used))) failed = true;
    used = 0;
  }
  void put(const char* bytes, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
      if (used == static_cast<int32_t>(sizeof block)) flush();
      block[used++] = bytes[i];
    }
  }
  void put(const char* text) { put(text, static_cast<int32_t>(std::strlen(text))); }
  void putNumber(int64_t number) {
    char digits[24];
    put(decimal(number, digits));
  }
  // A name as a CSV value: quoted, with its quotes doubled, when it holds a comma, a quote, CR
  // or LF.
  void putName(const char* name, int32_t length) {
    bool quoted = false;
    for (int32_t i = 0; i < length; ++i) {
      const char c = name[i];
      if (c == ',' || c == '"' || c == '\r' || c == '\n') quoted = true;
    }
    if (!quoted) {
      put(name, length);
      return;
    }
    put("\"");
    for (int32_t i = 0; i < length; ++i) {
      if (name[i] == '"') put("\"");
      put(name + i, 1);
    }
    put("\"");
  }
};

Writer writer;

}  // namespace

namespace {

void putFillValue(int32_t i) {
  const char fillText[2] = {static_cast<char>(layout.fills[i]), '\0'};
  writer.put(",");
  writer.putName(fillText, layout.fills[i] != 0 ? 1 : 0);
}

void putOptionalValue(LayoutColumn column, int32_t i) {
  switch (column) {
    case LayoutColumn::Align:
      writer.put(!layout.alignGiven[i] ? "," : layout.rightAligned[i] ? ",right" : ",left");
      break;
    case LayoutColumn::Fill:
      putFillValue(i);
      break;
    case LayoutColumn::Picture:
      writer.put(",");
      writer.putName(layout.pictureTexts[i], layout.pictureLengths[i]);
      break;
    case LayoutColumn::Overflow:
      writer.put(!layout.overflowGiven[i]                     ? ","
                 : layout.overflows[i] == Overflow::Truncated ? ",truncate"
                                                              : ",refuse");
      break;
  }
}

// The header's names of the held layout's optional columns (row -1) or column i's values, in the
// held layout's order.
void putOptionals(int32_t i) {
  if (!layout.held) return;
  for (int32_t k = 0; k < layout.optionalCount; ++k) {
    const LayoutColumn column = layout.optionalOrder[k];
    if (i >= 0) {
      putOptionalValue(column, i);
      continue;
    }
    writer.put(",");
    writer.put(columnNames[alignColumn + static_cast<int>(column)]);
  }
}

}  // namespace

bool writeLayout(FileHandle file) {
  writer = Writer{};
  writer.file = file;
  writer.put("column,start,length");
  putOptionals(-1);
  writer.put("\r\n");
  // A held layout goes back with the base it came with.
  int64_t start = layout.held && layout.oneBased ? 1 : 0;
  // Every position a written record holds: held to a layout, every record is completed to its
  // columns. A header record with no record after it names the columns of an output that has
  // none: each is 0 bytes long, so that the layout can be held to on the next day's data.
  const int32_t named = layout.held ? layout.columnCount : layout.headerNameCount;
  int32_t count = layout.held ? layout.columnCount : runState.greatestFieldCount;
  if (count == 0) count = named;
  for (int32_t i = 0; i < count && i < maxFieldCount; ++i) {
    if (i < named) {
      writer.putName(layout.names[i], layout.nameLengths[i]);
    } else {
      writer.put("field");
      writer.putNumber(i + 1);
    }
    // A copybook's FILLER bytes lie between the columns: the starts pass over them.
    const ColumnFormat& column = outputFormat.columns[i];
    start += column.beforeLength;
    writer.put(",");
    writer.putNumber(start);
    writer.put(",");
    writer.putNumber(widthTable.widths[i]);
    putOptionals(i);
    writer.put("\r\n");
    start += widthTable.widths[i] + column.afterLength + separatorWidth();
  }
  writer.flush();
  return !writer.failed;
}

namespace {

// The columns of the copybook to write, filled from the layout as it is written: a held
// copybook's FILLER bytes before the first column and after each column among them.
WrittenColumn copybookColumns[2 * maxFieldCount + 1];

// A held copybook's constant bytes as a FILLER column, when there are any.
void addFillerColumn(const unsigned char* bytes, int32_t length, int32_t* written) {
  if (length == 0) return;
  WrittenColumn& column = copybookColumns[(*written)++];
  column = WrittenColumn{};
  column.isFiller = true;
  column.fillerBytes = reinterpret_cast<const char*>(bytes);
  column.length = length;
}

}  // namespace

int64_t writeOutputCopybook(const char* recordName, int32_t recordNameLength,
                            const unsigned char* separator, int32_t separatorLength, char* out,
                            std::size_t capacity, int32_t* emptyColumn) {
  *emptyColumn = -1;
  const int32_t named = layout.held ? layout.columnCount : layout.headerNameCount;
  int32_t count = layout.held ? layout.columnCount : runState.greatestFieldCount;
  if (count == 0) count = named;
  if (count > maxFieldCount) count = maxFieldCount;
  int32_t written = 0;
  if (layout.copybook) addFillerColumn(layout.prefix, layout.prefixLength, &written);
  for (int32_t i = 0; i < count; ++i) {
    WrittenColumn& column = copybookColumns[written++];
    column = WrittenColumn{};
    if (i < named) {
      column.name = layout.names[i];
      column.nameLength = layout.nameLengths[i];
    }
    column.length = widthTable.widths[i];
    // Only a held layout's columns have pictures and alignments; a text picture is PIC X(n).
    if (layout.held && layout.pictures[i].kind == PictureKind::Number) {
      column.picture = layout.pictureTexts[i];
      column.pictureLength = layout.pictureLengths[i];
    }
    column.rightAligned = layout.held && layout.rightAligned[i];
    // A COBOL item holds one byte at least: a column empty in every record has no item.
    if (column.length == 0) {
      *emptyColumn = i;
      return -1;
    }
    if (layout.copybook) addFillerColumn(layout.afters[i], layout.afterLengths[i], &written);
  }
  // The FILLER bytes and the separator are the output's: a converting run's in its encoding.
  const Encoding encoding = fieldEncoding.active ? fieldEncoding.conversion.to : Encoding::Utf8;
  return writeCopybook(recordName, recordNameLength, copybookColumns, written,
                       reinterpret_cast<const char*>(separator), separatorLength, out, capacity,
                       encoding);
}

}  // namespace kolvo
