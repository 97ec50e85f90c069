// The writing pass's output buffer. A block write that fails is never reported from here: the run
// driver goes back to the last record whose bytes are all written and writes from there one piece
// at a time, so that a failure shows at the piece that failed, exactly as unbuffered writing does.
#include "output/output_buffer.h"

#include <cstring>

namespace kolvo {

OutputBufferState outputBufferState;
unsigned char outputBuffers[2][outputBufferSize + outputBufferSlack];
const unsigned char spaceBlock[outputBufferSlack] = {
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

namespace {

OutputBufferState& state = outputBufferState;

// The block being written on the platform's thread. Its error number is not kept: after a failed
// block the replay writes again and reports its own failure.
constexpr int writerSlot = 0;
struct BlockWrite {
  FileHandle file = noFile;
  const unsigned char* bytes = nullptr;
  uint32_t length = 0;
  bool succeeded = true;
} blockWrite;

void writeBlock(void* argument) {
  BlockWrite& block = *static_cast<BlockWrite*>(argument);
  block.succeeded = writeFile(block.file, block.bytes, block.length);
}

// Waits until the block being written in the background, if any, is written, and counts its bytes
// as in the file. False when its write failed: a replay is then needed, and its bytes still count
// in outputLength(), as the output the pass has made.
bool collectWrite() {
  // A failed block stays in inFlight until the replay resets the counts; nothing is handed over
  // meanwhile, so a block is still being written exactly when inFlight holds bytes and no replay
  // is needed.
  if (state.inFlight == 0 || state.replayNeeded) return !state.replayNeeded;
  finishBackgroundJob(writerSlot);
  if (!blockWrite.succeeded) {
    state.replayNeeded = true;
    return false;
  }
  state.written += state.inFlight;
  state.inFlight = 0;
  return true;
}

}  // namespace

void startBufferedOutput(FileHandle outputFile) {
  collectWrite();
  state = OutputBufferState{};
  state.file = outputFile;
  state.gather = outputBuffers[0];
}

void pauseBufferedOutput() {
  collectWrite();
  state.file = noFile;
}

void resumeBufferedOutput(FileHandle outputFile) {
  if (!state.unbufferedForGood) state.file = outputFile;
}

bool flushOutputBuffer() {
  if (state.replayNeeded) return false;
  if (state.used == 0) return true;
  if (!collectWrite()) return false;
  blockWrite = {state.file, state.gather, static_cast<uint32_t>(state.used), true};
  startBackgroundJob(writerSlot, writeBlock, &blockWrite);
  state.inFlight = static_cast<uint32_t>(state.used);
  ++state.handOvers;
  state.gather = state.gather == outputBuffers[0] ? outputBuffers[1] : outputBuffers[0];
  state.used = 0;
  return true;
}

bool finishOutputWrites() {
  return flushOutputBuffer() && collectWrite();
}

void bufferBytesSlowly(const void* bytes, int32_t length) {
  if (state.replayNeeded) return;
  if (length > outputBufferSize - state.used && !flushOutputBuffer()) return;
  // No piece is longer than the buffer: fields hold at most 65,538 bytes.
  std::memcpy(state.gather + state.used, bytes, static_cast<std::size_t>(length));
  state.used += length;
}

void bufferSpacesSlowly(int32_t count) {
  while (count > 0 && !state.replayNeeded) {
    if (state.used == outputBufferSize && !flushOutputBuffer()) return;
    const int32_t room = outputBufferSize - state.used;
    const int32_t piece = count < room ? count : room;
    std::memset(state.gather + state.used, ' ', static_cast<std::size_t>(piece));
    state.used += piece;
    count -= piece;
  }
}

bool flushBeforeReadFailure() {
  if (state.file == noFile) return true;
  return finishOutputWrites();
}

void outputAfterReadFailure() {
  state.unbufferedForGood = true;
  state.file = noFile;
}

bool outputReplayNeeded() {
  return state.replayNeeded;
}

uint64_t outputLength() {
  return state.written + state.inFlight + static_cast<uint64_t>(state.used);
}

uint64_t outputWrittenLength() {
  return state.written;
}

uint64_t outputHandOverCount() {
  return state.handOvers;
}

void resetOutputTo(uint64_t length) {
  collectWrite();
  state.used = 0;
  state.inFlight = 0;
  state.written = length;
  state.replayNeeded = false;
}

void countWrittenPiece(uint32_t length) {
  state.written += length;
}

}  // namespace kolvo
