// The report of a run for scripts: a JSON object written through a fixed buffer.
#include "report/run_report.h"

#include <cstring>

#include "kolvo/records.h"
#include "output/column_format.h"
#include "output/layout.h"
#include "report/report.h"

namespace kolvo {

RunFacts runFacts;

namespace {

// The report's text, gathered and written a block at a time.
struct JsonWriter {
  static constexpr std::size_t capacity = 65536;
  char block[capacity];
  std::size_t used = 0;
  FileHandle file = noFile;
  bool failed = false;

  void flush() {
    if (!failed && used > 0 && !writeFile(file, block, static_cast<uint32_t>(used))) failed = true;
    used = 0;
  }
  void byte(char c) {
    if (used == capacity) flush();
    block[used++] = c;
  }
  void put(const char* text) {
    while (*text != '\0') byte(*text++);
  }
  void number(uint64_t value) {
    char digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) byte(digits[--count]);
  }
  void number(int64_t value) {
    if (value < 0) {
      byte('-');
      number(static_cast<uint64_t>(-(value + 1)) + 1);
      return;
    }
    number(static_cast<uint64_t>(value));
  }
  void escapedByte(unsigned char c) {
    static const char hex[] = "0123456789abcdef";
    put("\\u00");
    byte(hex[c >> 4]);
    byte(hex[c & 15]);
  }
  // A JSON string of the bytes: valid UTF-8 as it is, the quote, the backslash and the control
  // bytes escaped, and every byte that is not part of valid UTF-8 as \u00XX, the character of
  // that number (so that a name in Latin-1, or mostly Windows-1252, reads as it was meant).
  void string(const char* text, std::size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    byte('"');
    std::size_t i = 0;
    while (i < length) {
      const unsigned char c = bytes[i];
      if (c >= 0x80) {
        const std::size_t sequence = validSequence(bytes + i, length - i);
        if (sequence == 0) {
          escapedByte(c);
          ++i;
        } else {
          for (std::size_t k = 0; k < sequence; ++k) byte(static_cast<char>(bytes[i + k]));
          i += sequence;
        }
        continue;
      }
      switch (c) {
        case '"':
          put("\\\"");
          break;
        case '\\':
          put("\\\\");
          break;
        case '\n':
          put("\\n");
          break;
        case '\r':
          put("\\r");
          break;
        case '\t':
          put("\\t");
          break;
        case '\b':
          put("\\b");
          break;
        case '\f':
          put("\\f");
          break;
        default:
          if (c < 0x20 || c == 0x7F)
            escapedByte(c);
          else
            byte(static_cast<char>(c));
      }
      ++i;
    }
    byte('"');
  }
  void string(const char* text) { string(text, std::strlen(text)); }

  // The length of the UTF-8 sequence that starts at bytes (its first byte 0x80 or above), or 0
  // when it is not one: a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF
  // or cut short.
  static std::size_t validSequence(const unsigned char* bytes, std::size_t available) {
    const unsigned char c = bytes[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    if (available < length) return 0;
    if (bytes[1] < low || bytes[1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
      if (bytes[k] < 0x80 || bytes[k] > 0xBF) return 0;
    }
    return length;
  }
};

JsonWriter writer;

// The cause of each status, in a few words; docs/report.md lists them.
const char* causeOf(int status) {
  switch (status) {
    case statusSuccess:
      return settings.parseOnly ? "checked" : "converted";
    case statusUsage:
      return "the input or the layout cannot be used";
    case statusDeclined:
      return "an existing file was kept: answered No, or no console to ask";
    case statusCannotDelete:
      return "an existing file cannot be deleted";
    case statusCannotCreate:
      return "a file cannot be created";
    case statusMeasureStopped:
      return "the first pass stopped";
    case statusRewindFailed:
      return "the input cannot be read a second time";
    case statusWriteFailed:
      return "a write to the output failed";
    default:
      return "unknown";
  }
}

const char* textOf(MisfitCause cause) {
  switch (cause) {
    case MisfitCause::LongerThanColumn:
      return "longer than its column";
    case MisfitCause::BeyondColumns:
      return "beyond the layout's columns";
    case MisfitCause::TooManyFields:
      return "more than 1024 fields";
    case MisfitCause::FieldCountDeclined:
      return "another field count, answered No";
    case MisfitCause::HeaderNames:
      return "a header name the layout does not take";
    case MisfitCause::NotANumber:
      return "a value its number picture does not take";
    case MisfitCause::NotConvertible:
      return "a character the encodings cannot convert";
  }
  return "unknown";
}

void pathOrNull(const char* key, const char* path, bool given) {
  writer.put(key);
  if (given)
    writer.string(path);
  else
    writer.put("null");
  writer.put(",\n");
}

// Every column of the output as the layout written would list it: the name, its 0-based start
// in the record (the separators counted), its length and the widest value the first pass saw,
// which held to a layout is not known (the widths are the layout's): null then.
void putColumns() {
  writer.put("  \"columns\": [");
  const int32_t named = layout.held ? layout.columnCount : layout.headerNameCount;
  int32_t count = layout.held ? layout.columnCount : runState.greatestFieldCount;
  if (count == 0) count = named;
  if (!runFacts.firstPassStarted) count = 0;
  int64_t start = 0;
  for (int32_t i = 0; i < count && i < maxFieldCount; ++i) {
    writer.put(i == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ");
    if (i < named) {
      writer.string(layout.names[i], static_cast<std::size_t>(layout.nameLengths[i]));
    } else {
      writer.put("\"field");
      writer.number(static_cast<int64_t>(i) + 1);
      writer.byte('"');
    }
    const int32_t width = widthTable.widths[i] > 0 ? widthTable.widths[i] : 0;
    // A copybook's FILLER bytes lie between the columns: the starts pass over them.
    start += outputFormat.columns[i].beforeLength;
    writer.put(", \"start\": ");
    writer.number(start);
    writer.put(", \"length\": ");
    writer.number(static_cast<int64_t>(width));
    writer.put(", \"widest\": ");
    if (layout.held)
      writer.put("null");
    else
      writer.number(static_cast<int64_t>(width));
    writer.byte('}');
    start += width + outputFormat.columns[i].afterLength + separatorWidth();
  }
  writer.put(count > 0 ? "\n  ],\n" : "],\n");
}

void putMisfits() {
  const int32_t listed = runState.misfitCount < maxMisfits ? runState.misfitCount : maxMisfits;
  writer.put("  \"misfits\": [");
  for (int32_t i = 0; i < listed; ++i) {
    const Misfit& misfit = runState.misfits[i];
    writer.put(i == 0 ? "\n    {\"line\": " : ",\n    {\"line\": ");
    writer.number(static_cast<int64_t>(misfit.line));
    writer.put(", \"field\": ");
    writer.number(static_cast<int64_t>(misfit.field));
    writer.put(", \"cause\": ");
    writer.string(textOf(misfit.cause));
    writer.byte('}');
  }
  writer.put(listed > 0 ? "\n  ],\n" : "],\n");
  writer.put("  \"misfitsNotListed\": ");
  writer.number(static_cast<int64_t>(runState.misfitCount - listed));
  writer.put(",\n");
}

}  // namespace

void startRunFacts() {
  runFacts = RunFacts{};
}

void noteFirstPassEnd() {
  runFacts.firstPassEnded = true;
  runFacts.recordsRead = dataRecords();
  runFacts.linesRead = runState.lineCount;
}

void noteWritingPassEnd() {
  runFacts.writingPassRan = true;
  runFacts.recordsWritten = dataRecords();
}

bool writeRunReport(FileHandle file, int status) {
  writer.file = file;
  writer.used = 0;
  writer.failed = false;
  writer.put("{\n  \"status\": ");
  writer.number(static_cast<int64_t>(status));
  writer.put(",\n  \"cause\": ");
  writer.string(causeOf(status));
  writer.put(",\n");
  pathOrNull("  \"input\": ", settings.inputPath, true);
  const bool namesOutput = !settings.parseOnly;
  pathOrNull("  \"output\": ", settings.outputPath, namesOutput);
  pathOrNull("  \"layout\": ", settings.layoutPath, settings.layoutPath[0] != '\0');
  pathOrNull("  \"layoutWritten\": ", settings.writeLayoutPath,
             settings.writeLayoutPath[0] != '\0');
  pathOrNull("  \"copybookWritten\": ", settings.writeCopybookPath,
             settings.writeCopybookPath[0] != '\0');
  writer.put("  \"recordsRead\": ");
  writer.number(static_cast<int64_t>(runFacts.recordsRead));
  writer.put(",\n  \"recordsWritten\": ");
  writer.number(static_cast<int64_t>(runFacts.recordsWritten));
  writer.put(",\n  \"lines\": ");
  writer.number(static_cast<int64_t>(runFacts.linesRead));
  writer.put(",\n  \"outputSize\": ");
  if (runFacts.writingPassRan && runState.outputSizeKnown)
    writer.number(runState.outputSize);
  else
    writer.put("null");
  writer.put(",\n");
  putColumns();
  // The text fields that a layout's overflow truncate cut to their columns in the first pass.
  writer.put("  \"fieldsCut\": ");
  writer.number(static_cast<int64_t>(runState.truncatedFields));
  writer.put(",\n");
  putMisfits();
  writer.put("  \"milliseconds\": ");
  const uint32_t elapsed = runFacts.firstPassStarted ? tickCount() - runState.startTicks : 0;
  writer.number(static_cast<uint64_t>(elapsed));
  writer.put("\n}\n");
  writer.flush();
  return !writer.failed;
}

}  // namespace kolvo
