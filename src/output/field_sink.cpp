// The field sink: measures field widths in the first pass and writes padded fields in the second.
#include "output/field_sink.h"

#include <cstring>

#include "console/console.h"
#include "kolvo/records.h"
#include "output/output_buffer.h"

namespace kolvo {

FieldWidthTable widthTable;
unsigned char padBlock[padBlockSize];

namespace {

// One piece of the output. Every piece is a write of its own, so a failure shows at the piece
// that failed; the rest of the field is then not attempted.
bool writePiece(FileHandle outputFile, const void* bytes, int32_t length) {
  if (writeOutputPiece(outputFile, bytes, static_cast<uint32_t>(length))) return true;
  print("\n*** Write Failed: Error %d\n", lastError());
  runState.stopRequested = true;
  return false;
}

}  // namespace

void resetWidthTable() {
  std::memset(widthTable.widths, 0, sizeof widthTable.widths);
  std::memset(padBlock, ' ', sizeof padBlock);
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

void writeFieldByPieces(int32_t position, const unsigned char* bytes, int32_t length,
                        FileHandle outputFile) {
  if (position > 0 && settings.separatorLength > 0 &&
      !writePiece(outputFile, settings.separator, settings.separatorLength))
    return;
  if (length > 0 && !writePiece(outputFile, bytes, length)) return;
  // As when gathering: beyond the table a field gets no fill.
  int32_t fill = position < maxFieldCount ? widthTable.widths[position] - length : 0;
  while (fill > 0) {
    const int32_t piece = fill < padBlockSize ? fill : padBlockSize;
    if (!writePiece(outputFile, padBlock, piece)) return;
    fill -= piece;
  }
}

}  // namespace kolvo
