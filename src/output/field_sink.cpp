// The field sink: measures field widths in the first pass and writes padded fields in the second,
// each with its column's format (output/column_format.h).
#include "output/field_sink.h"

#include <cstring>

#include "console/console.h"
#include "kolvo/records.h"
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
  runState.stopRequested = true;
}

void writeUnformattedField(int32_t position, const unsigned char* bytes, int32_t length,
                           FileHandle outputFile) {
  // A position beyond the table, or a field longer than its held width, can only come from an
  // input that changed after it was measured; it is written whole, without fill.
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
  if (position >= outputFormat.writtenPositions) {
    writeUnformattedField(position, bytes, length, outputFile);
    return;
  }
  const ColumnFormat& column = outputFormat.columns[position];
  const int32_t width = widthTable.widths[position];
  if (!fitsColumn(column, width, length)) {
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
