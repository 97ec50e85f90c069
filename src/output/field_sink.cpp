// The field sink: measures field widths in the first pass and writes padded fields in the second,
// each with its column's format (output/column_format.h).
#include "output/field_sink.h"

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

void completeRecordToLayout(int32_t fieldCount, FileHandle outputFile) {
  for (int32_t position = fieldCount; position < layout.columnCount; ++position) {
    if (runState.stopRequested) return;
    emitField(position, fieldBuffer, 0, outputFile);
  }
}

}  // namespace kolvo
