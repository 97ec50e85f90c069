// Record layouts: reading and checking the CSV schema of --layout, holding the measuring pass to
// its widths, and writing the schema of --write-layout.
//
// The schema is read as fixed-width readers read it: a header row that names at least column,
// start and length, in any order (other columns are ignored; the first of a repeated name
// counts), then one row per field. Values may be quoted, with a doubled quote inside; a quote
// after the start of a value is data, and a closing quote may be followed by more data. Rows end
// at CR LF, LF or CR; a UTF-8 byte-order mark before the header is skipped, and numbers may
// have spaces around them. A start of 1 in the first row makes the starts 1-based. Kolvo's records
// leave no gap and no overlap: each start is the one before plus its length plus the separator.
#include "output/layout.h"

#include <cstring>

#include "console/console.h"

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

constexpr const char* requiredNames[3] = {"column", "start", "length"};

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

  int nextByte() {
    if (cursor == held) {
      uint32_t delivered = 0;
      if (!readFile(file, block, sizeof block, &delivered)) {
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
  int32_t columns[3] = {-1, -1, -1};  // the header's index of column, start and length
  // The data row in progress.
  Value name;
  Value numbers[2];  // start and length
  bool seen[3] = {};
};

Reader reader;
RowState row;
Value value;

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

// A complete data row: its values against Kolvo's record.
bool takeDataRow() {
  const int32_t line = row.rowLine;
  for (int k = 0; k < 3; ++k) {
    if (!row.seen[k]) {
      startMessage("no ");
      append(requiredNames[k]);
      append(" value");
      return refuse(line);
    }
  }
  if (layout.columnCount == maxFieldCount) {
    startMessage("more than ");
    appendNumber(maxFieldCount);
    append(" rows");
    return refuse(line);
  }
  int64_t numbers[2] = {};
  for (int k = 0; k < 2; ++k) {
    if (!toNumber(row.numbers[k], &numbers[k])) {
      startMessage(requiredNames[k + 1]);
      append(" is not a number: \"");
      appendVisible(row.numbers[k].bytes, row.numbers[k].length);
      if (row.numbers[k].overflow) append("...");
      append("\"");
      return refuse(line);
    }
  }
  const int64_t start = numbers[0];
  const int64_t length = numbers[1];
  if (length < 0 || length > maxLayoutWidth) {
    startMessage("length ");
    appendWritten(row.numbers[1]);
    append(length < 0 ? " is negative" : " exceeds ");
    if (length >= 0) appendNumber(maxLayoutWidth);
    return refuse(line);
  }
  if (layout.columnCount == 0) {
    check.oneBased = start == 1;
    check.expectedStart = check.oneBased ? 1 : 0;
    if (start != 0 && start != 1) {
      startMessage("start ");
      appendWritten(row.numbers[0]);
      append(", expected 0 (or 1 in a 1-based layout)");
      return refuse(line);
    }
  } else if (start != check.expectedStart) {
    startMessage("start ");
    appendWritten(row.numbers[0]);
    append(", expected ");
    appendNumber(check.expectedStart);
    return refuse(line);
  }
  if (row.name.overflow) {
    startMessage("column name longer than ");
    appendNumber(maxLayoutNameLength);
    append(" bytes");
    return refuse(line);
  }
  const int32_t at = layout.columnCount++;
  layout.widths[at] = static_cast<int32_t>(length);
  std::memcpy(layout.names[at], row.name.bytes, static_cast<std::size_t>(row.name.length));
  layout.names[at][row.name.length] = '\0';
  layout.nameLengths[at] = row.name.length;
  check.expectedStart = start + length + settings.separatorLength;
  return true;
}

// The value just completed, in its place in the row.
void takeValue() {
  if (row.isHeader) {
    for (int k = 0; k < 3; ++k) {
      if (row.columns[k] < 0 && !value.overflow &&
          value.length == static_cast<int32_t>(std::strlen(requiredNames[k])) &&
          std::memcmp(value.bytes, requiredNames[k], static_cast<std::size_t>(value.length)) == 0)
        row.columns[k] = row.index;
    }
  } else {
    for (int k = 0; k < 3; ++k) {
      if (row.columns[k] != row.index) continue;
      row.seen[k] = true;
      if (k == 0)
        row.name = value;
      else
        row.numbers[k - 1] = value;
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

// Reads one row, handing its values to takeValue. Empty: a line with nothing on it.
RowEnd readRow() {
  row.index = 0;
  row.rowLine = reader.line;
  row.seen[0] = row.seen[1] = row.seen[2] = false;
  row.name.length = row.numbers[0].length = row.numbers[1].length = 0;
  value.length = 0;
  value.overflow = false;
  int byte = reader.next();
  if (byte < 0) return reader.failed ? RowEnd::Failed : RowEnd::EndOfFile;
  bool empty = true;
  for (;;) {
    if (byte == '\r' || byte == '\n') {
      // The row's end: CR LF counts as one.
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
    empty = false;
    if (byte == ',') {
      takeValue();
    } else if (byte == '"' && value.length == 0 && !value.overflow) {
      // A quoted stretch: up to the quote that is not doubled; line ends inside it are data.
      for (;;) {
        byte = reader.next();
        if (byte < 0) return reader.failed ? RowEnd::Failed : RowEnd::Unclosed;
        if (byte == '"') {
          byte = reader.next();
          if (byte != '"') break;
        } else if (byte == '\n') {
          ++reader.line;
        } else if (byte == '\r') {
          const int after = reader.next();
          if (after >= 0) reader.giveBack();
          if (after != '\n') ++reader.line;
        }
        addByte(byte);
      }
      if (byte < 0) {
        if (reader.failed) return RowEnd::Failed;
        takeValue();
        return RowEnd::Row;
      }
      continue;  // the byte after the closing quote
    } else {
      addByte(byte);
    }
    byte = reader.next();
    if (byte < 0) {
      if (reader.failed) return RowEnd::Failed;
      takeValue();
      return RowEnd::Row;
    }
  }
}

}  // namespace

bool readLayout(FileHandle file, const char* path) {
  layout.held = false;
  layout.columnCount = 0;
  reader = Reader{};
  reader.file = file;
  reader.path = path;

  row = RowState{};
  check = Check{};
  for (;;) {
    const RowEnd end = readRow();
    if (end == RowEnd::Failed && reader.tooLarge) {
      startMessage("the ");
      append(reader.total > maxLayoutFileSize ? "file" : "line");
      append(" is longer than ");
      appendNumber(reader.total > maxLayoutFileSize ? maxLayoutFileSize : maxLayoutLineLength);
      append(" bytes");
      return refuse(reader.line);
    }
    if (end == RowEnd::Failed) {
      printBanner();
      print("Cannot read layout %s: Error %d\n\n", path, lastError());
      return false;
    }
    if (end == RowEnd::Unclosed) return refuse(row.rowLine, "a quoted value is not closed");
    if (end == RowEnd::EndOfFile) break;
    if (end == RowEnd::Empty) return refuse(row.rowLine, "empty line");
    if (row.isHeader) {
      for (int k = 0; k < 3; ++k) {
        if (row.columns[k] >= 0) continue;
        startMessage("the header row names no ");
        append(requiredNames[k]);
        append(" column (it must name column, start and length)");
        return refuse(row.rowLine);
      }
      row.isHeader = false;
      continue;
    }
    if (!takeDataRow()) return false;
  }
  if (row.isHeader) return refuse(row.rowLine, "the file is empty: no header row");
  if (layout.columnCount == 0) return refuse(row.rowLine, "no rows after the header row");
  layout.held = true;
  return true;
}

void holdWidthsToLayout() {
  for (int32_t i = 0; i < maxFieldCount; ++i)
    widthTable.widths[i] = i < layout.columnCount ? layout.widths[i] : -1;
}

void releaseWidthsBeyondLayout() {
  for (int32_t i = layout.columnCount; i < maxFieldCount; ++i) widthTable.widths[i] = 0;
}

void refuseBeyondLayout(int32_t position, int32_t length) {
  RunState& run = runState;
  // One message for the run: the parser hands over the field in progress once more when it ends
  // the record after the stop.
  if (run.stopRequested) return;
  run.stopRequested = true;
  // The pass ends at this record, so its field count is not asked about any more.
  run.acceptAllMismatches = true;
  if (position >= layout.columnCount) {
    print("\n*** Error: Line %d has more fields than the %d columns of layout %s\n",
          run.lineCount + 1, layout.columnCount, settings.layoutPath);
    return;
  }
  message[0] = '\0';
  appendVisible(layout.names[position], layout.nameLengths[position]);
  print("\n*** Error: Line %d field %d (%s) is %d bytes long - layout %s gives it %d\n",
        run.lineCount + 1, position + 1, message, length, settings.layoutPath,
        layout.widths[position]);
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

bool writeLayout(FileHandle file) {
  writer = Writer{};
  writer.file = file;
  writer.put("column,start,length\r\n");
  int64_t start = 0;
  const int32_t count = runState.referenceFieldCount;
  for (int32_t i = 0; i < count && i < maxFieldCount; ++i) {
    if (layout.held && i < layout.columnCount) {
      writer.putName(layout.names[i], layout.nameLengths[i]);
    } else {
      writer.put("field");
      writer.putNumber(i + 1);
    }
    writer.put(",");
    writer.putNumber(start);
    writer.put(",");
    writer.putNumber(widthTable.widths[i]);
    writer.put("\r\n");
    start += widthTable.widths[i] + settings.separatorLength;
  }
  writer.flush();
  return !writer.failed;
}

}  // namespace kolvo
