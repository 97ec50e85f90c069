// The fixed-width output: the width table, the pad block and the field sink.
#pragma once

#include <cstdint>

#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "output/layout.h"
#include "output/output_buffer.h"

namespace kolvo {

// How the fields of one column are written: the pad block of its fill byte, and whether the fill
// goes before the field (right-aligned) or after it. Right-aligned with the fill 0, a leading + or
// - of the field is written first, before the zeros, as a numeric printf writes it.
struct ColumnFormat {
  const unsigned char* pad;  // padBlockSize bytes of the fill byte, from padBlockOf
  bool rightAligned;
  bool signFirst;
};

constexpr int maxRecordEndLength = 2;

// The record format of the output: one format per field position, and the record end. Every
// writer of fields and record ends (the sink, the sweep, the run driver) takes them from here.
struct OutputFormat {
  ColumnFormat columns[maxFieldCount];
  unsigned char recordEnd[maxRecordEndLength];  // CR LF, LF or none, as settings.recordEnd says
  int32_t recordEndLength;
  bool plain;  // every column left-aligned with spaces, as without a layout
};
extern OutputFormat outputFormat;

// The one source of fill bytes: a block of padBlockSize bytes of the given printable byte.
const unsigned char* padBlockOf(unsigned char fill);

// Zeroes every width and sets the output format of a run without a layout: every column
// left-aligned with spaces, the record end that settings.recordEnd names. First step of every run.
void resetWidthTable();

// Gives the column at position its alignment and fill byte (a held layout's).
void setColumnFormat(int32_t position, bool rightAligned, unsigned char fill);

// Whether a field takes the sign rule: right-aligned with the fill 0, a fill to write, and a
// leading + or -.
inline bool takesSignFirst(const ColumnFormat& column, const unsigned char* bytes, int32_t length,
                           int32_t fill) {
  return column.signFirst & (fill > 0) & (length > 0) & ((bytes[0] == '+') | (bytes[0] == '-'));
}

// The message of the writing pass's failed write, with its error number: printed the first time
// it is called after the failure (by the sink at the piece refused, or by the pass as it ends).
void printWriteFailure();

// The sink's less frequent work: the field limit, writing piece by piece, and gathering a
// right-aligned field.
void measureBeyondLimit();
void writeFieldByPieces(int32_t position, const unsigned char* bytes, int32_t length,
                        FileHandle outputFile);
void bufferRightAligned(const unsigned char* bytes, int32_t length, int32_t fill,
                        const ColumnFormat& column);

// Stand-ins for the output file while the parser reads the header record (--header): in the
// measuring pass its fields name the columns (takeColumnName), in the writing pass they go nowhere.
constexpr FileHandle headerNamesSink = -2;
constexpr FileHandle headerSkippedSink = -3;

// Measures the field (outputFile is noFile) or writes it padded to its position's width. A
// failure prints its message and sets runState.stopRequested. Inline: it runs once per field.
inline void emitField(int32_t position, const unsigned char* bytes, int32_t length,
                      FileHandle outputFile) {
  if (outputFile == noFile) {
    if (position >= maxFieldCount) {
      measureBeyondLimit();
      return;
    }
    if (length > widthTable.widths[position]) {
      // Held to a layout, a width never grows: the field does not fit.
      if (layout.held) {
        refuseBeyondLayout(position, length);
        return;
      }
      widthTable.widths[position] = length;
    }
    return;
  }
  if (!outputIsBuffered(outputFile)) {
    writeFieldByPieces(position, bytes, length, outputFile);
    return;
  }
  // A position beyond the table can only come from an input that changed after it was measured;
  // such a field is written whole, without fill.
  if (position >= maxFieldCount) {
    bufferBytes(settings.separator, settings.separatorLength);
    bufferBytes(bytes, length);
    return;
  }
  const int32_t fill = widthTable.widths[position] - length;
  const ColumnFormat& column = outputFormat.columns[position];
  if (position > 0 && settings.separatorLength > 0)
    bufferBytes(settings.separator, settings.separatorLength);
  if (column.rightAligned) {
    bufferRightAligned(bytes, length, fill, column);
    return;
  }
  bufferBytes(bytes, length);
  if (fill > 0) bufferFill(fill, column.pad);
}

// Gathers the record end into the output buffer.
inline void bufferRecordEnd() {
  OutputBufferState& state = outputBufferState;
  const int32_t length = outputFormat.recordEndLength;
  if (length <= outputBufferSize - state.used && !state.replayNeeded) {
    state.gather[state.used] = outputFormat.recordEnd[0];
    state.gather[state.used + 1] = outputFormat.recordEnd[1];
    state.used += length;
    return;
  }
  bufferBytesSlowly(outputFormat.recordEnd, length);
}

// Held to a layout, the writing pass completes a record of fewer fields than the layout has
// columns: each missing field is written empty, filled by its column. Nothing after a stop.
void completeRecordToLayout(int32_t fieldCount, FileHandle outputFile);

}  // namespace kolvo
