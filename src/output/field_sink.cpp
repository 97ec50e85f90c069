// The field sink: measures field widths in the first pass and writes padded fields in the second.
#include "output/field_sink.h"

#include <cstring>

#include "console/console.h"
#include "kolvo/records.h"
#include "output/output_buffer.h"

namespace kolvo {

FieldWidthTable widthTable;
OutputFormat outputFormat;

namespace {

// The fill bytes a column may take: the printable ASCII bytes. Each has its pad block, filled the
// first time a column takes it.
constexpr unsigned char firstFill = 0x20;
constexpr unsigned char lastFill = 0x7E;
constexpr int fillCount = lastFill - firstFill + 1;
unsigned char padBlocks[fillCount][padBlockSize];
bool padFilled[fillCount];

static_assert(padBlockSize >= outputBufferSlack, "a short fill is copied as one slack-sized block");

}  // namespace

void printWriteFailure() {
  print("\n*** Write Failed: Error %d\n", lastError());
}

namespace {

// One piece of the output. Every piece is a write of its own, so a failure shows at the piece
// that failed; the rest of the field is then not attempted.
bool writePiece(FileHandle outputFile, const void* bytes, int32_t length) {
  if (writeOutputPiece(outputFile, bytes, static_cast<uint32_t>(length))) return true;
  printWriteFailure();
  runState.stopRequested = true;
  return false;
}

// The fill of a field, at most a pad block a write.
bool writeFillPieces(FileHandle outputFile, int32_t fill, const unsigned char* pad) {
  while (fill > 0) {
    const int32_t piece = fill < padBlockSize ? fill : padBlockSize;
    if (!writePiece(outputFile, pad, piece)) return false;
    fill -= piece;
  }
  return true;
}

}  // namespace

const unsigned char* padBlockOf(unsigned char fill) {
  if (fill < firstFill || fill > lastFill) fill = ' ';
  const int at = fill - firstFill;
  if (!padFilled[at]) {
    std::memset(padBlocks[at], fill, padBlockSize);
    padFilled[at] = true;
  }
  return padBlocks[at];
}

void resetWidthTable() {
  std::memset(widthTable.widths, 0, sizeof widthTable.widths);
  const ColumnFormat plain{padBlockOf(' '), false, false};
  for (ColumnFormat& column : outputFormat.columns) column = plain;
  outputFormat.plain = true;
  switch (settings.recordEnd) {
    case RecordEnd::CrLf:
      outputFormat.recordEnd[0] = '\r';
      outputFormat.recordEnd[1] = '\n';
      outputFormat.recordEndLength = 2;
      break;
    case RecordEnd::Lf:
      outputFormat.recordEnd[0] = '\n';
      outputFormat.recordEnd[1] = '\n';
      outputFormat.recordEndLength = 1;
      break;
    case RecordEnd::None:
      outputFormat.recordEnd[0] = outputFormat.recordEnd[1] = 0;
      outputFormat.recordEndLength = 0;
      break;
  }
}

void setColumnFormat(int32_t position, bool rightAligned, unsigned char fill) {
  outputFormat.columns[position] = {padBlockOf(fill), rightAligned, rightAligned && fill == '0'};
  if (rightAligned || fill != ' ') outputFormat.plain = false;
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

void writeFieldByPieces(int32_t position, const unsigned char* bytes, int32_t length,
                        FileHandle outputFile) {
  if (outputFile == headerNamesSink) {
    takeColumnName(position, bytes, length);
    return;
  }
  if (outputFile == headerSkippedSink) return;
  if (position > 0 && settings.separatorLength > 0 &&
      !writePiece(outputFile, settings.separator, settings.separatorLength))
    return;
  // As when gathering: beyond the table a field gets no fill.
  if (position >= maxFieldCount) {
    if (length > 0) writePiece(outputFile, bytes, length);
    return;
  }
  const ColumnFormat& column = outputFormat.columns[position];
  const int32_t fill = widthTable.widths[position] - length;
  if (!column.rightAligned) {
    if (length > 0 && !writePiece(outputFile, bytes, length)) return;
    writeFillPieces(outputFile, fill, column.pad);
    return;
  }
  if (takesSignFirst(column, bytes, length, fill)) {
    if (!writePiece(outputFile, bytes, 1)) return;
    ++bytes;
    --length;
  }
  if (!writeFillPieces(outputFile, fill, column.pad)) return;
  if (length > 0) writePiece(outputFile, bytes, length);
}

void bufferRightAligned(const unsigned char* bytes, int32_t length, int32_t fill,
                        const ColumnFormat& column) {
  if (takesSignFirst(column, bytes, length, fill)) {
    bufferBytes(bytes, 1);
    ++bytes;
    --length;
  }
  if (fill > 0) bufferFill(fill, column.pad);
  bufferBytes(bytes, length);
}

void completeRecordToLayout(int32_t fieldCount, FileHandle outputFile) {
  for (int32_t position = fieldCount; position < layout.columnCount; ++position) {
    if (runState.stopRequested) return;
    emitField(position, fieldBuffer, 0, outputFile);
  }
}

}  // namespace kolvo
