// The writing pass's output buffer. A block write that fails is never reported from here: the run
// driver goes back to the last record whose bytes are all written and writes from there one piece
// at a time, so that a failure shows at the piece that failed, exactly as unbuffered writing does.
#include "output/output_buffer.h"

#include <cstring>

namespace kolvo {

OutputBufferState outputBufferState;
unsigned char outputBuffer[outputBufferSize + outputBufferSlack];
const unsigned char spaceBlock[outputBufferSlack] = {
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

namespace {

OutputBufferState& state = outputBufferState;

}  // namespace

void startBufferedOutput(FileHandle outputFile) {
  state = OutputBufferState{};
  state.file = outputFile;
}

void pauseBufferedOutput() {
  state.file = noFile;
}

void resumeBufferedOutput(FileHandle outputFile) {
  if (!state.unbufferedForGood) state.file = outputFile;
}

bool flushOutputBuffer() {
  if (state.replayNeeded) return false;
  if (state.used == 0) return true;
  if (!writeFile(state.file, outputBuffer, static_cast<uint32_t>(state.used))) {
    state.replayNeeded = true;
    return false;
  }
  state.written += static_cast<uint64_t>(state.used);
  state.used = 0;
  ++state.flushes;
  return true;
}

void bufferBytesSlowly(const void* bytes, int32_t length) {
  if (state.replayNeeded) return;
  if (length > outputBufferSize - state.used && !flushOutputBuffer()) return;
  // No piece is longer than the buffer: fields hold at most 65,538 bytes.
  std::memcpy(outputBuffer + state.used, bytes, static_cast<std::size_t>(length));
  state.used += length;
}

void bufferSpacesSlowly(int32_t count) {
  while (count > 0 && !state.replayNeeded) {
    if (state.used == outputBufferSize && !flushOutputBuffer()) return;
    const int32_t room = outputBufferSize - state.used;
    const int32_t piece = count < room ? count : room;
    std::memset(outputBuffer + state.used, ' ', static_cast<std::size_t>(piece));
    state.used += piece;
    count -= piece;
  }
}

bool flushBeforeReadFailure() {
  if (state.file == noFile) return true;
  return flushOutputBuffer();
}

void outputAfterReadFailure() {
  state.unbufferedForGood = true;
  state.file = noFile;
}

bool outputReplayNeeded() {
  return state.replayNeeded;
}

uint64_t outputLength() {
  return state.written + static_cast<uint64_t>(state.used);
}

uint64_t outputWrittenLength() {
  return state.written;
}

uint64_t outputFlushCount() {
  return state.flushes;
}

void resetOutputTo(uint64_t length) {
  state.used = 0;
  state.written = length;
  state.replayNeeded = false;
}

void countWrittenPiece(uint32_t length) {
  state.written += length;
}

}  // namespace kolvo
