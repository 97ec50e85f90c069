// The fixed-width output: the width table, the pad block and the field sink.
#pragma once

#include <cstdint>

#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "output/column_format.h"
#include "output/column_map.h"
#include "output/encoding.h"
#include "output/layout.h"
#include "output/output_buffer.h"

namespace kolvo {

// Zeroes every width and sets the output format of a run without a layout (resetOutputFormat).
// First step of every run.
void resetWidthTable();

// A field of the converting run: converted, then measured or written as emitField does with
// bytes, its width counted in the widths' units. A field that cannot be converted is a misfit
// of its record: its message, and the pass stops.
void emitConvertedField(int32_t position, const unsigned char* bytes, int32_t length,
                        FileHandle outputFile);

// The sink's less frequent work: the field limit, writing piece by piece, and the fields the
// column formats do not write as they stand: a position beyond the width table, a field over its
// column, any field after a field over its column stopped the writing pass.
void measureBeyondLimit();
// A field the measuring pass holds to its column by more than its length: a number, or a text
// longer than its column's width (length: its size in the widths' units).
void measureAgainstColumn(int32_t position, const unsigned char* bytes, int32_t length);
void writeFieldByPieces(int32_t position, const unsigned char* bytes, int32_t length,
                        FileHandle outputFile);
void writeUnformattedField(int32_t position, const unsigned char* bytes, int32_t length,
                           FileHandle outputFile);

// Stand-ins for the output file while the parser reads the header record (--header): in the
// measuring pass its fields name the columns (takeColumnName), in the writing pass they go nowhere.
// (A third, reorderSink, takes the fields of the other records under --columns-by-name:
// output/column_map.h.)
constexpr FileHandle headerNamesSink = -2;
constexpr FileHandle headerSkippedSink = -3;

// Measures the field against its column (outputFile is noFile) or writes it padded to its
// position's width with its column's format. A failure prints its message and sets
// runState.stopRequested. Inline: it runs once per field.
inline void emitField(int32_t position, const unsigned char* bytes, int32_t length,
                      FileHandle outputFile) {
  // A header record's names are compared and kept as they are read, never converted; the reorder
  // stage holds a record's fields as they are read and hands them back here by their columns.
  if (fieldEncoding.active && outputFile != headerNamesSink && outputFile != headerSkippedSink &&
      outputFile != reorderSink) {
    emitConvertedField(position, bytes, length, outputFile);
    return;
  }
  if (outputFile == noFile) {
    if (position >= maxFieldCount) {
      measureBeyondLimit();
      return;
    }
    if (length > widthTable.widths[position] || outputFormat.columns[position].number != nullptr)
      measureAgainstColumn(position, bytes, length);
    return;
  }
  if (!outputIsBuffered(outputFile)) {
    writeFieldByPieces(position, bytes, length, outputFile);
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
  GatheredOutput out;
  if (position > 0) writeSeparator(out);
  writeField(out, bytes, length, width, column);
}

// Held to a layout, the writing pass completes a record of fewer fields than the layout has
// columns: each missing field is written empty, filled by its column. Nothing after a stop.
void completeRecordToLayout(int32_t fieldCount, FileHandle outputFile);

}  // namespace kolvo
