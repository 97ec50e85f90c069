// The field sink: measures field widths in the first pass and writes padded fields in the second,
// each with its column's format (output/column_format.h).
#include "output/field_sink.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "kolvo/records.h"
#include "output/column_map.h"
#include "output/control_record.h"
#include "output/output_buffer.h"

namespace kolvo {

FieldWidthTable widthTable;

void resetWidthTable() {
  std::memset(widthTable.widths, 0, sizeof widthTable.widths);
  resetOutputFormat();
}

void measureBeyondLimit() {
  // A held layout has at most maxFieldCount columns: its own message says what is wrong.
  if (layout.held) {
    refuseBeyondLayout(maxFieldCount, 0);
    return;
  }
  print("\n*** Error: Maximum field count of %d has been exceeded\n", maxFieldCount);
  noteMisfit(runState.lineCount + 1, maxFieldCount + 1, MisfitCause::TooManyFields);
  runState.stopRequested = true;
}

void measureAgainstColumn(int32_t position, const unsigned char* bytes, int32_t length) {
  const ColumnFormat& column = outputFormat.columns[position];
  if (column.number != nullptr) {
    const NumberFit fit = fitNumber(column, bytes, length);
    if (fit.verdict != NumberVerdict::Fits)
      refuseNumber(position, bytes, length, fit);
    else if (runTotals.summed[position])
      addToRunTotals(position, *column.number, outputFormat.numberStyle, bytes, length);
    return;
  }
  switch (column.overflow) {
    case Overflow::WrittenWhole:
      widthTable.widths[position] = length;
      return;
    case Overflow::Truncated:
      ++runState.truncatedFields;
      return;
    case Overflow::Refused:
      // Held to a layout, a width never grows: the field does not fit.
      refuseBeyondLayout(position, length);
      return;
  }
}

namespace {

// Held to a layout, the writing pass met a field over its column (or beyond the layout's
// columns): the input changed after it was measured. What the pass has written up to the field
// goes out first; then the message, the stop, and nothing more is written, so that no record is
// longer than the layout. Where the output gathered in blocks, a block whose write failed makes
// the pass go back and write piece by piece, and it meets the field again there.
void refuseChangedField(FileHandle outputFile) {
  if (outputIsBuffered(outputFile) && !finishOutputWrites()) return;
  outputFormat.writtenPositions = 0;
  print("\n*** Error: Line %d does not fit layout %s - the input changed after it was measured\n",
        runState.lineCount + 1, settings.layoutPath);
  runState.stopRequested = true;
}

}  // namespace

void writeUnformattedField(int32_t position, const unsigned char* bytes, int32_t length,
                           FileHandle outputFile) {
  if (outputFormat.writtenPositions == 0) return;
  if (layout.held) {
    refuseChangedField(outputFile);
    return;
  }
  // Without a layout only a position beyond the table comes here (a longer field fits a measured
  // column, see fitsColumn): from an input that changed after it was measured. It is written
  // whole, without fill.
  if (outputIsBuffered(outputFile)) {
    GatheredOutput out;
    if (position > 0) writeSeparator(out);
    out.put(bytes, length);
    return;
  }
  PieceOutput out{outputFile};
  if (position > 0 && !writeSeparator(out)) return;
  out.put(bytes, length);
}

void writeFieldByPieces(int32_t position, const unsigned char* bytes, int32_t length,
                        FileHandle outputFile) {
  if (outputFile == headerNamesSink) {
    takeColumnName(position, bytes, length);
    return;
  }
  if (outputFile == headerSkippedSink) return;
  if (outputFile == reorderSink) {
    holdMappedField(position, bytes, length);
    return;
  }
  if (position >= outputFormat.writtenPositions) {
    writeUnformattedField(position, bytes, length, outputFile);
    return;
  }
  const ColumnFormat& column = outputFormat.columns[position];
  const int32_t width = widthTable.widths[position];
  if (!fitsColumn(column, width, bytes, length)) {
    writeUnformattedField(position, bytes, length, outputFile);
    return;
  }
  PieceOutput out{outputFile};
  if (position > 0 && !writeSeparator(out)) return;
  writeField(out, bytes, length, width, column);
}

namespace {

char encodingMessage[4 * maxLayoutNameLength + 256];

// " (name)" of the column at position where a held layout or a header record names it, else
// nothing.
void appendColumnName(int32_t position, std::size_t* used) {
  const int32_t named = layout.held ? layout.columnCount : layout.headerNameCount;
  if (position >= named) return;
  char* out = encodingMessage + *used;
  const std::size_t room = sizeof encodingMessage - *used;
  out[0] = ' ';
  out[1] = '(';
  std::size_t length =
      2 + visibleText(layout.names[position],
                      static_cast<std::size_t>(layout.nameLengths[position]), out + 2, room - 8);
  out[length++] = ')';
  out[length] = '\0';
  *used += length;
}

const char* faultText(Utf8Fault fault) {
  switch (fault) {
    case Utf8Fault::StrayContinuation:
      return "a continuation byte where a character starts";
    case Utf8Fault::InvalidByte:
      return "a byte that UTF-8 never holds";
    case Utf8Fault::MissingContinuation:
      return "a character without its continuation bytes";
    case Utf8Fault::Truncated:
      return "a character cut short at the end of the field";
    case Utf8Fault::Overlong:
      return "an overlong form";
    case Utf8Fault::Surrogate:
      return "a surrogate";
    case Utf8Fault::TooLarge:
      return "beyond U+10FFFF";
    case Utf8Fault::None:
      break;
  }
  return "";
}

// The field at position could not be converted. Held to a layout, the measuring pass takes it as
// a record that does not fit: counted, its message printed as the other misfits' are, and the
// pass goes on to list them all. Otherwise (and in the writing pass) the message of the first such
// field of the run, and the pass stops at its record.
void refuseUnconvertible(int32_t position, const unsigned char* bytes, int32_t length,
                         const ConversionResult& result, bool measuring) {
  RunState& run = runState;
  if (run.stopRequested) return;
  if (measuring && layout.held) {
    if (!countMisfit(position, MisfitCause::NotConvertible)) return;
  } else {
    run.stopRequested = true;
    run.acceptAllMismatches = true;
    if (measuring) noteMisfit(run.lineCount + 1, position + 1, MisfitCause::NotConvertible);
  }
  std::size_t used = static_cast<std::size_t>(std::snprintf(encodingMessage, sizeof encodingMessage,
                                                            "\n*** Error: Line %d field %d",
                                                            run.lineCount + 1, position + 1));
  appendColumnName(position, &used);
  const FieldEncoding& encoding = fieldEncoding;
  char* out = encodingMessage + used;
  const std::size_t room = sizeof encodingMessage - used;
  if (result.verdict == ConversionVerdict::Unmappable) {
    char character[32];
    describeCharacter(result.codePoint, character, sizeof character);
    std::snprintf(out, room, " holds %s, which %s lacks\n", character,
                  encodingName(encoding.conversion.to));
  } else {
    // The ill-formed bytes: one of a single-byte page, the part that decodeUtf8 tells of UTF-8.
    const Encoding from = encoding.conversion.from;
    const std::size_t at = result.offset;
    std::size_t count = 1;
    if (from == Encoding::Utf8)
      count = static_cast<std::size_t>(
          decodeUtf8(bytes + at, static_cast<std::size_t>(length) - at).length);
    if (count > 4) count = 4;
    char shown[32] = {};
    for (std::size_t k = 0; k < count; ++k)
      std::snprintf(shown + 5 * k - (k > 0 ? 1 : 0), sizeof shown - 5 * k, "%s0x%02X",
                    k > 0 ? " " : "", static_cast<unsigned>(bytes[at + k]));
    if (from == Encoding::Utf8)
      std::snprintf(out, room, " holds %s, which is not %s (%s)\n", shown, encodingName(from),
                    faultText(result.fault));
    else
      std::snprintf(out, room, " holds %s, which is no character of %s\n", shown,
                    encodingName(from));
  }
  printText(encodingMessage);
}

}  // namespace

void emitConvertedField(int32_t position, const unsigned char* bytes, int32_t length,
                        FileHandle outputFile) {
  const bool measuring = outputFile == noFile;
  // The column that takes the field: none beyond the width table, nor in the writing pass after a
  // field over its column stopped it (the field is then written as a text, unformatted).
  const bool formatted =
      measuring ? position < maxFieldCount : position < outputFormat.writtenPositions;
  const ColumnFormat* column = formatted ? &outputFormat.columns[position] : nullptr;
  const ConvertedField field = convertColumnField(column, bytes, length, fieldEncoding.buffer);
  if (field.result.verdict != ConversionVerdict::Converted) {
    // In the writing pass only an input changed since it was measured can hold such a field:
    // what came before it goes out, and nothing after it.
    if (!measuring) {
      if (outputIsBuffered(outputFile) && !finishOutputWrites()) return;
      outputFormat.writtenPositions = 0;
    }
    refuseUnconvertible(position, bytes, length, field.result, measuring);
    return;
  }
  runState.replacedCount += field.result.replaced;
  if (measuring) {
    if (!formatted) {
      measureBeyondLimit();
      return;
    }
    // A number's value, or a text by its size in the widths' units.
    if (field.units > widthTable.widths[position] || column->number != nullptr)
      measureAgainstColumn(position, field.bytes, field.units);
    return;
  }
  if (!formatted || !fitsColumn(*column, widthTable.widths[position], field)) {
    writeUnformattedField(position, field.bytes, field.length, outputFile);
    return;
  }
  const int32_t width = widthTable.widths[position];
  if (outputIsBuffered(outputFile)) {
    GatheredOutput out;
    if (position > 0) writeSeparator(out);
    writeConvertedField(out, field, width, *column);
    return;
  }
  PieceOutput out{outputFile};
  if (position > 0 && !writeSeparator(out)) return;
  writeConvertedField(out, field, width, *column);
}

void completeRecordToLayout(int32_t fieldCount, FileHandle outputFile) {
  for (int32_t position = fieldCount; position < layout.columnCount; ++position) {
    if (runState.stopRequested) return;
    emitField(position, fieldBuffer, 0, outputFile);
  }
}

}  // namespace kolvo
