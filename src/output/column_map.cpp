// The columns of a held layout taken by the header record's names, and the reorder stage that
// writes a record's fields in the layout's order (output/column_map.h).
#include "output/column_map.h"

#include <cstring>

#include "console/console.h"
#include "output/column_format.h"
#include "output/field_sink.h"
#include "output/layout.h"

namespace kolvo {

ColumnMap columnMap;

namespace {

// A name as messages show it: at most maxLayoutNameLength bytes of it, its control bytes as
// escapes, and "..." after a longer one.
struct VisibleName {
  char text[4 * maxLayoutNameLength + 8];
  VisibleName(const char* bytes, int32_t length) {
    const int32_t shown = length < maxLayoutNameLength ? length : maxLayoutNameLength;
    std::size_t used = visibleText(bytes, static_cast<std::size_t>(shown), text, sizeof text - 4);
    if (length > shown) {
      std::memcpy(text + used, "...", 3);
      used += 3;
    }
    text[used] = '\0';
  }
};

// The header's names that the layout does not hold, in the input's order, for the report; each
// kept up to maxLayoutNameLength bytes, with its length as read.
struct LeftOutNames {
  int32_t lengths[maxFieldCount];
  char bytes[maxFieldCount][maxLayoutNameLength];
} leftOut;

// The first layout name the header holds twice: its column and the two input fields.
struct Repeat {
  int32_t column = -1;  // -1: none
  int32_t first = 0;
  int32_t second = 0;
} repeat;

// The record in progress under the reorder stage. In the writing pass the fields taken are copied
// into recordBytes, each column's where its stamp is the record's.
struct HeldRecord {
  FileHandle output = noFile;
  int32_t used = 0;  // bytes of the record's fields taken so far
  uint32_t stamp = 0;
  uint32_t stamps[maxFieldCount] = {};
  int32_t starts[maxFieldCount] = {};
  int32_t lengths[maxFieldCount] = {};
} held;
unsigned char recordBytes[mappedRecordSize];

// The header's names are compared with the layout's, which are UTF-8, before any conversion of
// the fields: a name in another input encoding is decoded into UTF-8 first (decodeHeaderName).
struct NameDecoding {
  bool active = false;  // the input's encoding is not UTF-8
  Conversion conversion;
  unsigned char name[maxOutputBytesPerInputByte * maxLayoutNameLength];
} nameDecoding;

// The layout's column of the name, as layoutNameMatches compares them (a copybook's ignoring case
// and - against _), else the copybook's column named as the copybook writer names it (id is
// ID-FIELD, unless a column is ID), or -1.
int32_t columnNamed(const unsigned char* bytes, int32_t length) {
  for (int32_t c = 0; c < layout.columnCount; ++c)
    if (layoutNameMatches(c, bytes, length, false)) return c;
  for (int32_t c = 0; c < layout.columnCount; ++c)
    if (layoutNameMatches(c, bytes, length)) return c;
  return -1;
}

// Under a conversion, whether a field fits its column as the sink will convert and measure it:
// in the measuring pass its size in the widths' units into *size; a field that cannot be
// converted is left to the sink, which names it. The writing pass leaves every field to the sink.
bool fitsConverted(int32_t column, const unsigned char* bytes, int32_t length, int32_t* size) {
  if (held.output != noFile) return true;
  const ColumnFormat& format = outputFormat.columns[column];
  const ConvertedField field = convertColumnField(&format, bytes, length, fieldEncoding.buffer);
  if (field.result.verdict != ConversionVerdict::Converted) return true;
  *size = field.units;
  return fitsColumn(format, widthTable.widths[column], field);
}

// The measuring pass met a field that does not fit its column, or a record that gives the columns
// more bytes than the writing pass holds: the message for the first such field of the run, and
// the pass stops at its record, asking nothing more.
bool stopAtRecord() {
  RunState& run = runState;
  if (run.stopRequested) return false;
  run.stopRequested = true;
  run.acceptAllMismatches = true;
  return true;
}

}  // namespace

void mapColumnName(int32_t position, const unsigned char* bytes, int32_t length) {
  ColumnMap& map = columnMap;
  if (position == 0) {
    map.identity = false;
    std::memset(map.fieldOfColumn, 0xFF, sizeof map.fieldOfColumn);
    map.leftOutCount = 0;
    map.headerFieldCount = 0;
    repeat = Repeat{};
  }
  if (position >= maxFieldCount) {
    if (!runState.stopRequested)
      print("\n*** Error: Maximum field count of %d has been exceeded\n", maxFieldCount);
    runState.stopRequested = true;
    return;
  }
  map.headerFieldCount = position + 1;
  decodeHeaderName(&bytes, &length);
  const int32_t column = columnNamed(bytes, length);
  map.columnOfField[position] = -1;
  if (column >= 0 && map.fieldOfColumn[column] < 0) {
    map.fieldOfColumn[column] = static_cast<int16_t>(position);
    map.columnOfField[position] = static_cast<int16_t>(column);
    return;
  }
  if (column >= 0) {
    if (repeat.column < 0) repeat = Repeat{column, map.fieldOfColumn[column], position};
    return;
  }
  const int32_t i = map.leftOutCount++;
  leftOut.lengths[i] = length;
  const int32_t kept = length < maxLayoutNameLength ? length : maxLayoutNameLength;
  std::memcpy(leftOut.bytes[i], bytes, static_cast<std::size_t>(kept));
}

bool checkMappedNames() {
  RunState& run = runState;
  if (run.stopRequested) return false;
  const int32_t line = run.lineCount + 1;
  int32_t missing = -1;
  for (int32_t c = 0; c < layout.columnCount && missing < 0; ++c)
    if (columnMap.fieldOfColumn[c] < 0) missing = c;
  if (repeat.column < 0 && missing < 0) {
    // Records are held to the header's field count; its line is the one the warning names.
    run.referenceLine = run.lineCount;
    bool identity = columnMap.headerFieldCount == layout.columnCount;
    for (int32_t c = 0; c < layout.columnCount && identity; ++c)
      identity = columnMap.fieldOfColumn[c] == c;
    columnMap.identity = identity;
    return true;
  }
  run.stopRequested = true;
  if (repeat.column >= 0) {
    const VisibleName name(layout.names[repeat.column], layout.nameLengths[repeat.column]);
    print("\n*** Error: Line %d names columns %d and %d %s - layout %s needs one\n", line,
          repeat.first + 1, repeat.second + 1, name.text, settings.layoutPath);
    return false;
  }
  const VisibleName name(layout.names[missing], layout.nameLengths[missing]);
  print("\n*** Error: Line %d names no column %s - layout %s has it as column %d\n", line,
        name.text, settings.layoutPath, missing + 1);
  return false;
}

// A name too long for any layout name is left as read: it matches none.
bool decodeHeaderName(const unsigned char** bytes, int32_t* length) {
  NameDecoding& decoding = nameDecoding;
  if (!decoding.active || *length > maxLayoutNameLength) return false;
  const ConversionResult result =
      convertField(decoding.conversion, *bytes, static_cast<std::size_t>(*length), decoding.name,
                   sizeof decoding.name);
  if (result.verdict != ConversionVerdict::Converted) return false;
  *bytes = decoding.name;
  *length = static_cast<int32_t>(result.written);
  return true;
}

void forgetColumnMap() {
  columnMap.identity = false;
  const Encoding input = static_cast<Encoding>(settings.inputEncoding);
  nameDecoding.active = convertsFields(settings) && input != Encoding::Utf8;
  if (nameDecoding.active)
    prepareConversion(input, Encoding::Utf8, noReplacement, &nameDecoding.conversion);
}

void startMappedRecord(FileHandle outputFile) {
  held.output = outputFile;
  held.used = 0;
  if (++held.stamp == 0) {
    // After 2^32 records the stamps begin again: none of an earlier record may count.
    std::memset(held.stamps, 0, sizeof held.stamps);
    held.stamp = 1;
  }
}

void holdMappedField(int32_t position, const unsigned char* bytes, int32_t length) {
  const ColumnMap& map = columnMap;
  // A field beyond the header's has no name: left out, and the record's field count is asked
  // about at its end.
  if (position >= map.headerFieldCount) return;
  const int32_t column = map.columnOfField[position];
  if (column < 0) return;
  const ColumnFormat& format = outputFormat.columns[column];
  int32_t size = length;
  const bool fits = fieldEncoding.active
                        ? fitsConverted(column, bytes, length, &size)
                        : fitsColumn(format, widthTable.widths[column], bytes, length);
  const bool room = length <= mappedRecordSize - held.used;
  if (held.output == noFile) {
    // A value its number picture does not take is listed by the sink's measuring, as without the
    // map.
    if (!fits && format.number == nullptr) {
      if (stopAtRecord()) printLongerThanColumn(position, column, size);
      return;
    }
    if (!room) {
      if (!stopAtRecord()) return;
      print(
          "\n*** Error: Line %d gives the columns of layout %s more than %d bytes - the most a "
          "record taken by name holds\n",
          runState.lineCount + 1, settings.layoutPath, mappedRecordSize);
      return;
    }
    held.used += length;
    emitField(column, bytes, length, noFile);
    return;
  }
  // The writing pass: a field that does not fit, or finds no room, comes from an input changed
  // since it was measured; the sink stops the pass at it.
  if (!fits || !room) {
    writeUnformattedField(column, bytes, length, held.output);
    return;
  }
  std::memcpy(recordBytes + held.used, bytes, static_cast<std::size_t>(length));
  held.stamps[column] = held.stamp;
  held.starts[column] = held.used;
  held.lengths[column] = length;
  held.used += length;
}

void writeMappedRecord(FileHandle outputFile) {
  for (int32_t c = 0; c < layout.columnCount; ++c) {
    if (runState.stopRequested) return;
    if (held.stamps[c] == held.stamp)
      emitField(c, recordBytes + held.starts[c], held.lengths[c], outputFile);
    else
      emitField(c, fieldBuffer, 0, outputFile);
  }
}

void printColumnsLeftOut() {
  if (!settings.columnsByName || columnMap.leftOutCount == 0) return;
  print("Columns Left Out  : ");
  for (int32_t i = 0; i < columnMap.leftOutCount; ++i) {
    const VisibleName name(leftOut.bytes[i], leftOut.lengths[i]);
    print(i > 0 ? ", %s" : "%s", name.text);
  }
  print("\n");
}

}  // namespace kolvo
