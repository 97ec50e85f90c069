// The record parser in its plainest form: every byte is taken through readInputByte and the
// loop's tests one at a time. The tests compare the program's parser, which copies runs of
// ordinary bytes in one step, with this one.
#include "reference_parser.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "input/record_parser.h"
#include "output/encoding.h"
#include "output/field_sink.h"
#include "output/layout.h"

namespace reference {

using namespace kolvo;

namespace {

constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char lineFeed = 0x0A;

bool isLineEnd(unsigned char byte) {
  return byte == carriageReturn || byte == lineFeed ||
         (settings.eolChar != 0 && byte == settings.eolChar);
}

// Bytes taken from the input ahead of the parser and given back (a byte-order mark that was not
// one), delivered before the reader's next byte.
std::string givenBack;

bool nextByte(FileHandle inputFile, unsigned char* byte) {
  if (!givenBack.empty()) {
    *byte = static_cast<unsigned char>(givenBack[0]);
    givenBack.erase(0, 1);
    return true;
  }
  return readInputByte(inputFile, byte);
}

// The column's alignment and fill: a held layout's, else left-aligned with spaces.
bool rightAlignedAt(int32_t position) {
  return layout.held && position < layout.columnCount && layout.rightAligned[position];
}
char fillAt(int32_t position) {
  if (!layout.held || position >= layout.columnCount || layout.fills[position] == 0) return ' ';
  return static_cast<char>(layout.fills[position]);
}

// A converting run's text in the output's encoding, one character at a time, and how many
// characters it holds (the widths' units under --widths chars).
Encoding outputEncoding() {
  return convertsFields(settings) ? static_cast<Encoding>(settings.outputEncoding) : Encoding::Utf8;
}
std::string encoded(const std::string& text, std::size_t* characters) {
  *characters = text.size();
  if (!convertsFields(settings)) return text;
  const Encoding from = static_cast<Encoding>(settings.inputEncoding);
  const Encoding to = outputEncoding();
  std::string out;
  *characters = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size(); ++(*characters)) {
    uint32_t character = noCodePoint;
    if (from == Encoding::Utf8) {
      const Utf8Character decoded = decodeUtf8(bytes + at, text.size() - at);
      character = decoded.codePoint;
      at += static_cast<std::size_t>(decoded.length);
    } else {
      character = characterOfByte(from, bytes[at++]);
    }
    unsigned char utf8[4];
    uint8_t byte = 0;
    if (character == noCodePoint ||
        (to != Encoding::Utf8 && !byteOfCharacter(to, character, &byte)))
      byteOfCharacter(to, static_cast<uint32_t>(settings.replacementCharacter), &byte);
    else if (to == Encoding::Utf8)
      out.append(reinterpret_cast<const char*>(utf8),
                 static_cast<std::size_t>(encodeUtf8(character, utf8)));
    if (to != Encoding::Utf8 || character == noCodePoint) out += static_cast<char>(byte);
  }
  return out;
}
char encodedCharacter(char c) {
  uint8_t byte = static_cast<uint8_t>(c);
  byteOfCharacter(outputEncoding(), static_cast<uint8_t>(c), &byte);
  return static_cast<char>(byte);
}

// A held layout's number picture at position, or nullptr.
const Picture* numberAt(int32_t position) {
  if (!layout.held || position >= layout.columnCount) return nullptr;
  const Picture& picture = layout.pictures[position];
  return picture.kind == PictureKind::Number ? &picture : nullptr;
}

// A text longer than a cutting column's width, cut there: its characters one by one from the
// first, as UTF-8 reads them (a byte that starts none, one), up to the one the width ends in,
// which is left out whole.
int32_t referenceCut(const unsigned char* bytes, int32_t length, int32_t width) {
  int32_t at = 0;
  while (at < width) {
    const Utf8Character c = decodeUtf8(bytes + at, static_cast<std::size_t>(length - at));
    const int32_t size = c.fault == Utf8Fault::None ? c.length : 1;
    if (at + size > width) break;
    at += size;
  }
  return at;
}

// A field of the writing pass as the record format says: the separator in a write of its own,
// from the settings as the sink writes it (so that a dump of the writes can tell the fields
// apart), then in one write the field padded to its width with its column's fill, after it or
// (right-aligned) before it, a leading sign before a fill of zeros. A converting run's field,
// separator and fill are in the output's encoding, and its width may count characters.
void writeField(int32_t position, const unsigned char* bytes, int32_t length,
                FileHandle outputFile) {
  std::size_t characters = 0;
  const std::string separator =
      encoded(std::string(reinterpret_cast<const char*>(settings.separator),
                          static_cast<std::size_t>(settings.separatorLength)),
              &characters);
  // Unconverted, from settings.separator itself, which tells the tests' dump of the writes where
  // a field begins.
  if (position > 0 && !separator.empty())
    writeFile(outputFile,
              convertsFields(settings) ? static_cast<const void*>(separator.data())
                                       : static_cast<const void*>(settings.separator),
              static_cast<uint32_t>(separator.size()));
  std::string text;
  // A held layout's constant bytes: the record's prefix before the first column, and after each
  // column those that follow it.
  const bool inLayout = layout.held && position < layout.columnCount;
  if (inLayout && position == 0)
    text.assign(reinterpret_cast<const char*>(layout.prefix),
                static_cast<std::size_t>(layout.prefixLength));
  const std::string after =
      inLayout ? std::string(reinterpret_cast<const char*>(layout.afters[position]),
                             static_cast<std::size_t>(layout.afterLengths[position]))
               : std::string();
  const int32_t width = position < maxFieldCount ? widthTable.widths[position] : 0;
  if (const Picture* picture = numberAt(position)) {
    // The program's one writer of numbers, in the style the settings give.
    const NumberStyle style{settings.asciiSigns ? EmbeddedSign::Ascii : EmbeddedSign::Ibm,
                            settings.decimalComma};
    char digits[maxNumberSize];
    writeNumber(*picture, style, reinterpret_cast<const char*>(bytes), length, digits);
    text += std::string(digits, static_cast<std::size_t>(picture->size)) + after;
    writeFile(outputFile, text.data(), static_cast<uint32_t>(text.size()));
    return;
  }
  if (layout.held && position < layout.columnCount && length > width &&
      layout.overflows[position] == Overflow::Truncated)
    length = referenceCut(bytes, length, width);
  std::string field =
      encoded(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)),
              &characters);
  const int32_t units = settings.widthsInCharacters ? static_cast<int32_t>(characters)
                                                    : static_cast<int32_t>(field.size());
  const std::string fill(width > units ? static_cast<std::size_t>(width - units) : 0,
                         encodedCharacter(fillAt(position)));
  if (!rightAlignedAt(position)) {
    text += field + fill;
  } else if (fillAt(position) == '0' && !fill.empty() && !field.empty() &&
             (field[0] == encodedCharacter('+') || field[0] == encodedCharacter('-'))) {
    text += field.substr(0, 1) + fill + field.substr(1);
  } else {
    text += fill + field;
  }
  text += after;
  writeFile(outputFile, text.data(), static_cast<uint32_t>(text.size()));
}

// Under --columns-by-name: the header record's names, and which input field fills each column of
// the layout (-1: none), from the measuring pass's header record; the writing pass's fields of the
// record in progress by column, and the bytes the measuring pass's record gives the columns.
std::vector<std::string> headerNames;
std::vector<int32_t> fieldOfColumn;
std::vector<std::string> columnFields;
int64_t columnBytes = 0;

// The layout column a header position fills, or -1.
int32_t columnOfField(int32_t position) {
  for (std::size_t c = 0; c < fieldOfColumn.size(); ++c)
    if (fieldOfColumn[c] == position) return static_cast<int32_t>(c);
  return -1;
}

std::string layoutName(int32_t column) {
  return std::string(layout.names[column], static_cast<std::size_t>(layout.nameLengths[column]));
}

// The header's names against the layout's, after the header record: the first layout name the
// header names a second time, else the first it lacks, stops the pass with its message.
bool mapHeaderNames() {
  RunState& run = runState;
  fieldOfColumn.assign(static_cast<std::size_t>(layout.columnCount), -1);
  run.stopRequested = true;
  if (headerNames.size() > static_cast<std::size_t>(maxFieldCount)) {
    print("\n*** Error: Maximum field count of %d has been exceeded\n", maxFieldCount);
    return false;
  }
  for (std::size_t p = 0; p < headerNames.size(); ++p) {
    for (int32_t c = 0; c < layout.columnCount; ++c) {
      if (headerNames[p] != layoutName(c)) continue;
      if (fieldOfColumn[c] >= 0) {
        print("\n*** Error: Line %d names columns %d and %d %s - layout %s needs one\n",
              run.lineCount + 1, fieldOfColumn[c] + 1, static_cast<int>(p) + 1,
              layoutName(c).c_str(), settings.layoutPath);
        return false;
      }
      fieldOfColumn[c] = static_cast<int32_t>(p);
    }
  }
  for (int32_t c = 0; c < layout.columnCount; ++c) {
    if (fieldOfColumn[c] >= 0) continue;
    print("\n*** Error: Line %d names no column %s - layout %s has it as column %d\n",
          run.lineCount + 1, layoutName(c).c_str(), settings.layoutPath, c + 1);
    return false;
  }
  run.stopRequested = false;
  run.referenceLine = run.lineCount;

  return true;
}

// A field of a record under --columns-by-name: the measuring pass holds it to its column's width
// and the record's to what the writing pass holds; the writing pass keeps it for its column.
void takeFieldByName(int32_t position, const std::string& field, bool measuring) {
  RunState& run = runState;
  const int32_t column =
      position < static_cast<int32_t>(headerNames.size()) ? columnOfField(position) : -1;
  if (column < 0) return;
  if (!measuring) {
    columnFields[column] = field;
    return;
  }
  const int32_t length = static_cast<int32_t>(field.size());
  const bool fits = length <= layout.widths[column];
  columnBytes += length;
  if ((fits && columnBytes <= (int64_t{1} << 20)) || run.stopRequested) return;
  run.stopRequested = true;
  run.acceptAllMismatches = true;
  if (!fits)
    print("\n*** Error: Line %d field %d (%s) is %d bytes long - layout %s gives it %d\n",
          run.lineCount + 1, position + 1, layoutName(column).c_str(), length, settings.layoutPath,
          layout.widths[column]);
  else
    print(
        "\n*** Error: Line %d gives the columns of layout %s more than %d bytes - the most a "
        "record taken by name holds\n",
        run.lineCount + 1, settings.layoutPath, 1 << 20);
}

// The state of the record being parsed; it lives for one call of readRecord.
struct RecordState {
  FileHandle outputFile;
  bool header = false;         // the header record: its fields name the columns
  int32_t position = 0;        // position of the field in progress
  int32_t fieldLength = 0;     // bytes of the field in progress in fieldBuffer
  bool escapePending = false;  // the byte before was the escape byte, outside quotes
  bool inQuotes = false;       // the field in progress was opened by a quote byte
  bool quotePending = false;   // a quote inside quotes not yet known to close the field
  // Under --csv: the line breaks inside quoted fields of the record so far, how many of them came
  // before the quoted field in progress opened, whether the byte before was a CR inside quotes,
  // and whether the measuring pass met a line break that --field-breaks refuse stops at.
  int32_t breaks = 0;
  int32_t openedAt = 0;
  bool afterCr = false;
  bool refused = false;

  void store(unsigned char byte) { fieldBuffer[fieldLength++] = byte; }

  void handOver() {
    fieldBuffer[fieldLength] = 0;
    const std::string field(reinterpret_cast<const char*>(fieldBuffer),
                            static_cast<std::size_t>(fieldLength));
    if (header && settings.columnsByName) {
      if (outputFile == noFile) headerNames.push_back(field);
    } else if (header) {
      if (outputFile == noFile) takeColumnName(position, fieldBuffer, fieldLength);
    } else if (settings.columnsByName) {
      takeFieldByName(position, field, outputFile == noFile);
    } else if (outputFile == noFile) {
      emitField(position, fieldBuffer, fieldLength, outputFile);
    } else {
      writeField(position, fieldBuffer, fieldLength, outputFile);
    }
    ++position;
    fieldLength = 0;
  }

  // Under --csv, whether a CR or LF is a line break inside the quoted field in progress rather
  // than the end of the record.
  bool breaksInQuotes(unsigned char byte) const {
    return settings.csv && inQuotes && !quotePending &&
           (byte == carriageReturn || byte == lineFeed);
  }

  // A CR or LF inside quotes under --csv: CR LF, LF and CR are one line break each, written as
  // --field-breaks says.
  void takeBreak(unsigned char byte, bool crBefore) {
    const Settings& s = settings;
    if (byte == lineFeed && crBefore) {
      if (s.fieldBreaks != FieldBreaks::Space) store(byte);
      return;
    }
    ++breaks;
    afterCr = byte == carriageReturn;
    if (s.fieldBreaks == FieldBreaks::Refuse && outputFile == noFile) {
      refused = true;
      return;
    }
    store(s.fieldBreaks == FieldBreaks::Space ? ' ' : byte);
  }

  // One byte through the rows of the field state machine, first match acting.
  void feed(unsigned char byte) {
    const Settings& s = settings;
    const bool crBefore = afterCr;
    afterCr = false;
    if (quotePending) {
      if (byte == s.delimiter) {
        quotePending = false;
        inQuotes = false;
        handOver();
      } else if (byte == s.quoteChar) {
        // Under --csv a doubled quote is one quote of data; otherwise both stay.
        if (s.csv) quotePending = false;
        store(s.quoteChar);
      } else {
        quotePending = false;
        store(s.quoteChar);
        store(byte);
      }
    } else if (inQuotes) {
      if (byte == s.quoteChar)
        quotePending = true;
      else if (breaksInQuotes(byte))
        takeBreak(byte, crBefore);
      else
        store(byte);
    } else if (escapePending) {
      escapePending = false;
      store(byte);
    } else if (s.escapeChar != 0 && byte == s.escapeChar) {
      escapePending = true;
    } else if (fieldLength == 0 && s.quoteChar != 0 && byte == s.quoteChar) {
      inQuotes = true;
      openedAt = breaks;
    } else if (byte == s.delimiter) {
      handOver();
    } else {
      store(byte);
    }
  }
};

// How the record's first bytes arrived from the search for the first byte.
enum class RecordStart {
  FirstByte,       // an ordinary first byte, for the state machine
  PrefixThenByte,  // part of the comment prefix matched; the byte that differed follows
  PrefixThenEnd,   // part of the comment prefix matched, then the input ended
};

}  // namespace

RecordOutcome referenceReadRecord(FileHandle inputFile, FileHandle outputFile) {
  const Settings& s = settings;
  RunState& run = runState;
  RecordState record;
  record.outputFile = outputFile;
  record.header = s.header && run.recordCount == 0;
  givenBack.clear();
  if (record.header && outputFile == noFile) headerNames.clear();
  columnFields.assign(static_cast<std::size_t>(layout.columnCount), std::string());
  columnBytes = 0;
  // Before a header record, a byte-order mark at the input's first byte is dropped.
  if (record.header && inputPosition() == 0 && !inputReader.hasLookahead) {
    const std::string mark = "\xEF\xBB\xBF";
    unsigned char b = 0;
    while (givenBack.size() < 3 && givenBack == mark.substr(0, givenBack.size()) &&
           readInputByte(inputFile, &b))
      givenBack += static_cast<char>(b);
    if (givenBack == mark) givenBack.clear();
  }

  // Skip empty lines and comment lines up to the record's first byte.
  unsigned char byte = 0;
  bool skippingComment = false;
  RecordStart start = RecordStart::FirstByte;
  // With --strict, an input without the record that --header announces stops the measuring pass.
  auto noRecord = [&]() {
    if (!record.header || !s.strict || outputFile != noFile) return RecordOutcome::EndOfInput;
    print("\n*** Error: %s has no header record\n", inputName());
    return RecordOutcome::Stopped;
  };
  if (!nextByte(inputFile, &byte)) return noRecord();
  for (;;) {
    if (isLineEnd(byte)) {
      if (skippingComment) {
        ++run.lineCount;
        skippingComment = false;
      }
    } else if (skippingComment) {
      // Within a comment line only an end-of-line byte means anything.
    } else if (s.commentLength > 0 && byte == s.commentPrefix[0]) {
      record.store(byte);
      bool matched = true;
      for (int k = 1; k < s.commentLength; ++k) {
        if (!nextByte(inputFile, &byte)) {
          start = RecordStart::PrefixThenEnd;
          matched = false;
          break;
        }
        if (byte != s.commentPrefix[k]) {
          start = RecordStart::PrefixThenByte;
          matched = false;
          break;
        }
        record.store(byte);
      }
      if (!matched) break;
      record.fieldLength = 0;
      skippingComment = true;
    } else {
      break;
    }
    if (!nextByte(inputFile, &byte)) {
      if (skippingComment) ++run.lineCount;
      return noRecord();
    }
  }

  // Start the record, then run the byte loop until its line or the input ends.
  bool haveByte = false;  // byte still has to go through the loop's tests
  bool ended = start == RecordStart::PrefixThenEnd || run.stopRequested;
  if (!ended) {
    if (start == RecordStart::FirstByte)
      record.feed(byte);
    else
      haveByte = true;
  }
  bool atInputEnd = false;  // the input ended the record
  bool cut = false;         // an over-long field was cut
  while (!ended) {
    if (!haveByte && !nextByte(inputFile, &byte)) {
      atInputEnd = true;
      break;
    }
    haveByte = false;
    if (isLineEnd(byte) && !record.breaksInQuotes(byte)) break;
    if (record.fieldLength > maxFieldLength) {
      cut = true;
      // An over-long field: keep what it holds and drop the rest of its line.
      if (outputFile == noFile)
        print("\n*** Warning: Line %d exceeds maximum line length - truncating\n",
              run.lineCount + 1);
      while (nextByte(inputFile, &byte) && !isLineEnd(byte)) {
      }
      break;
    }
    if (run.stopRequested) break;
    record.feed(byte);
    if (record.refused) break;
  }

  // The end of the record. A line break that --field-breaks refuse stops at: the measuring pass
  // ends there.
  const bool measuring = outputFile == noFile;
  if (record.refused) {
    print("\n*** Error: Line %d column %d holds a line break inside its quotes\n",
          run.lineCount + 1 + record.openedAt, record.position + 1);
    return RecordOutcome::Stopped;
  }
  record.handOver();
  const int32_t fieldCount = record.position;
  // With --strict every warning ends the measuring pass, the over-long field's first.
  if (cut && s.strict && measuring) return RecordOutcome::Stopped;
  const bool quoteOpen = record.inQuotes && !record.quotePending;
  if (quoteOpen && s.csv && atInputEnd && measuring) {
    print("\n*** Error: Line %d opens a quoted field that never closes\n",
          run.lineCount + 1 + record.openedAt);
    return RecordOutcome::Stopped;
  }
  if (quoteOpen && measuring) {
    print("\n*** Warning: Quote has not been terminated on Line %d\n", run.lineCount + 1);
    if (s.strict) return RecordOutcome::Stopped;
  }
  // A header record's names are checked; held to a layout, its columns are the reference.
  if (record.header && outputFile == noFile &&
      (s.columnsByName ? run.stopRequested || !mapHeaderNames() : !checkHeaderNames(fieldCount)))
    return RecordOutcome::Stopped;
  const bool held = layout.held;
  bool differs = false;
  if (s.columnsByName) {
    // Taken by name, every record is held to the header's field count; a record that does not
    // fit the layout is listed, and its field count not asked about.
    differs = !record.header && fieldCount != static_cast<int32_t>(headerNames.size()) &&
              !recordMisfits();
  } else if (held) {
    // A record that does not fit the layout is listed, and its field count not asked about.
    differs = !record.header && fieldCount != layout.columnCount && !recordMisfits();
  } else if (run.recordCount == 0) {
    run.referenceFieldCount = fieldCount;
    run.referenceLine = run.lineCount;
  } else {
    differs = fieldCount != run.referenceFieldCount;
  }
  if (differs && outputFile == noFile && !run.acceptAllMismatches) {
    if (s.columnsByName)
      print("\n*** Warning: Line %d has %d fields - Line %d has %d fields\n", run.lineCount + 1,
            fieldCount, run.referenceLine + 1, static_cast<int>(headerNames.size()));
    else if (held)
      print("\n*** Warning: Line %d has %d fields - layout %s has %d columns\n", run.lineCount + 1,
            fieldCount, s.layoutPath, layout.columnCount);
    else
      print("\n*** Warning: Line %d has %d fields - Line %d has %d fields\n", run.lineCount + 1,
            fieldCount, run.referenceLine + 1, run.referenceFieldCount);
    // With --strict the question is not asked: the warning ends the pass.
    if (s.strict) return RecordOutcome::Stopped;
    print("Do you want to continue (y/n/a)? ");
    const PromptAnswer answer = askKey(true);
    if (answer == PromptAnswer::No) return RecordOutcome::Stopped;
    if (answer == PromptAnswer::All) run.acceptAllMismatches = true;
  }
  if (!record.header) {
    if (outputFile == noFile && fieldCount > run.greatestFieldCount)
      run.greatestFieldCount = fieldCount;
    // Taken by name, the columns are written in the layout's order, a column the record lacks
    // empty and filled.
    for (int32_t c = 0; s.columnsByName && outputFile != noFile && c < layout.columnCount; ++c)
      writeField(c, reinterpret_cast<const unsigned char*>(columnFields[c].data()),
                 static_cast<int32_t>(columnFields[c].size()), outputFile);
    // Held to a layout, a record of fewer fields is written with the rest empty and filled.
    for (int32_t p = fieldCount;
         !s.columnsByName && held && outputFile != noFile && p < layout.columnCount; ++p)
      writeField(p, fieldBuffer, 0, outputFile);
  }
  // A record that spans lines counts each of them; the next is named by the line it starts on.
  run.lineCount += 1 + record.breaks;
  ++run.recordCount;
  return run.stopRequested ? RecordOutcome::Stopped : RecordOutcome::Record;
}

std::string referenceRecordEnd() {
  switch (settings.recordEnd) {
    case RecordEnd::CrLf:
      return std::string{encodedCharacter('\r'), encodedCharacter('\n')};
    case RecordEnd::Lf:
      return std::string(1, encodedCharacter('\n'));
    case RecordEnd::None:
      break;
  }
  return "";
}

}  // namespace reference
