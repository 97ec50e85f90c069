// The fixed-width output: the width table, the pad block and the field sink.
#pragma once

#include <cstdint>

#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "output/layout.h"
#include "output/output_buffer.h"

namespace kolvo {

// Zeroes every width and fills the pad block with spaces. First step of every run.
void resetWidthTable();

// The sink's less frequent work: the field limit, and writing piece by piece.
void measureBeyondLimit();
void writeFieldByPieces(int32_t position, const unsigned char* bytes, int32_t length,
                        FileHandle outputFile);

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
  const int32_t fill = position < maxFieldCount ? widthTable.widths[position] - length : 0;
  if (position > 0 && settings.separatorLength > 0)
    bufferBytes(settings.separator, settings.separatorLength);
  bufferBytes(bytes, length);
  if (fill > 0) bufferSpaces(fill);
}

}  // namespace kolvo
