// The writing pass's output buffer: pieces are gathered and written in large blocks, with the
// bookkeeping the run driver needs after a failed write: how much of the output reached the file.
// There is a ring of blocks: while a thread of its own writes the ones handed over, the pass
// gathers into the next. Stretches that a writing helper formatted are written from the helper's
// buffer where they are large (writeInPlace), in their place between the gathered bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "kolvo/platform.h"

namespace kolvo {

constexpr int32_t outputBufferSize = 1 << 19;
// Blocks of the ring where the writer has a processor of its own. With two, the pass waits for each
// block it needs back and the writer, once it has caught up, for the next hand-over, each wait a
// thread's wake-up; with four the writer finds the next block ready while the pass catches up (on
// two processors the writing pass of 100 MB took 0.12 s instead of 0.13). On one processor, where
// the writer runs between the pass's steps, two are as fast and keep 1 MB less resident.
constexpr int outputBlockCount = 4;

// The buffer's bookkeeping, process-wide like the other records so that the sink's gathering can
// be inlined; only output_buffer.cpp changes it, apart from the inline gathering below.
struct OutputBufferState {
  FileHandle file = noFile;         // the file being gathered for; noFile when not gathering
  unsigned char* gather = nullptr;  // the buffer being gathered into
  int32_t used = 0;                 // bytes gathered there
  int32_t handed = 0;               // of those, bytes at its start already handed to the writer
  uint64_t inFlight = 0;            // bytes handed to the writer and not confirmed written
  uint64_t written = 0;             // bytes of output known to be in the file
  uint64_t handOvers = 0;           // writes handed to the writer
  bool replayNeeded = false;        // a block write failed; pieces are turned away
  // A write has failed in this pass: nothing more is written. The file holds the first inFile
  // bytes of the output (those written before the failure, and the start of the failed write
  // that stayed), and failureError is the error of the failed write.
  bool failed = false;
  uint64_t inFile = 0;
  int failureError = 0;
  bool failureShown = false;  // its message is printed
};
extern OutputBufferState outputBufferState;

// Room past the end of the buffer for the short copies and fills, which store whole 64-byte blocks;
// what lands beyond the gathered bytes is overwritten or never written out.
constexpr int32_t outputBufferSlack = 64;
extern unsigned char outputBuffers[outputBlockCount][outputBufferSize + outputBufferSlack];

// Copies a short run without a library call: fields are mostly a few bytes long.
inline void copyBytes(unsigned char* to, const unsigned char* from, int32_t length) {
  if (length >= 8 && length <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + length - 8, from + length - 8, 8);
  } else if (length >= 4 && length < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + length - 4, from + length - 4, 4);
  } else if (length > 0 && length < 4) {
    to[0] = from[0];
    to[length / 2] = from[length / 2];
    to[length - 1] = from[length - 1];
  } else if (length > 16) {
    std::memcpy(to, from, static_cast<std::size_t>(length));
  }
}

// From now on pieces for outputFile are gathered in the buffer. The file is empty.
void startBufferedOutput(FileHandle outputFile);

// Gathering pauses, once the writer is done: pieces go to the file one write each. The buffer must
// be empty.
void pauseBufferedOutput();

// True when pieces for this file are gathered rather than written one by one.
inline bool outputIsBuffered(FileHandle outputFile) {
  return outputFile != noFile && outputFile == outputBufferState.file;
}

// Gather bytes, or count fill bytes from pad (a pad block of at least outputBufferSlack bytes of
// one byte). When the buffer is full it is written first; a failed block write leaves the
// buffer's bytes unwritten, turns further pieces away and marks a replay as needed.
void bufferBytesSlowly(const void* bytes, int32_t length);
void bufferFillSlowly(int32_t count, const unsigned char* pad);

inline void bufferBytes(const void* bytes, int32_t length) {
  OutputBufferState& state = outputBufferState;
  if (length <= outputBufferSize - state.used && !state.replayNeeded) {
    copyBytes(state.gather + state.used, static_cast<const unsigned char*>(bytes), length);
    state.used += length;
    return;
  }
  bufferBytesSlowly(bytes, length);
}

inline void bufferFill(int32_t count, const unsigned char* pad) {
  OutputBufferState& state = outputBufferState;
  if (count <= outputBufferSize - state.used && !state.replayNeeded) {
    if (count <= outputBufferSlack)
      std::memcpy(state.gather + state.used, pad, outputBufferSlack);
    else
      std::memset(state.gather + state.used, pad[0], static_cast<std::size_t>(count));
    state.used += count;
    return;
  }
  bufferFillSlowly(count, pad);
}

// Hands what is gathered to the writer and goes on in the next block of the ring, once the writer
// is done with it. False when a write has failed (the pass then goes back to count what reached
// the file); the failure of what is handed over now shows at a later call or at
// finishOutputWrites().
bool flushOutputBuffer();

// Hands the gathered bytes to the writer and then length bytes at bytes, which must stay as they
// are until the writer is done with them: until awaitOutputTicket with a ticket taken after this
// call (outputWriteTicket) has returned, or the output is reset (resetOutputTo,
// startBufferedOutput). Nothing is handed over once a replay is needed.
void writeInPlace(const unsigned char* bytes, uint32_t length);

// The ticket of everything handed to the writer so far, and a wait until the writer is done with
// the bytes of a ticket (written, or passed over after a failed write).
uint32_t outputWriteTicket();
void awaitOutputTicket(uint32_t ticket);

// Gives the block writer work for the time it finds no write to do: work(argument) runs on the
// writer's thread, after the writes handed over before it and between later ones, once the work
// given before it is done (this waits for that first). On two processors the writer formats a
// share of the stripes this way. awaitWriterWork waits until the work given last has run; what it
// wrote is visible afterwards.
void giveWriterWork(BackgroundJob work, void* argument);
void awaitWriterWork();

// Output bytes written from where they were made (writeInPlace) since the program started: the
// tests see from it that large stretches are not copied.
extern uint64_t bytesWrittenInPlace;

// Hands over what is gathered and waits until every block is written. False when a block write
// failed.
bool finishOutputWrites();

// A read of the input failed: what is gathered is written before the failure is reported. False
// when that block write failed (the read failure is then not reported).
bool flushBeforeReadFailure();

// A read of the input failed: every piece from now on is written by itself, so that the pass never
// has to go back across the failure. The buffer is empty at this point.
void outputAfterReadFailure();

// A block write failed and the pass has not yet gone back to count what reached the file.
bool outputReplayNeeded();

// A write has failed in this pass (outputBufferState.failed).
bool outputWriteFailed();

// Output bytes the writing pass has produced so far: written, being written, and gathered.
uint64_t outputLength();

// Output bytes known to be in the file (after a failed write: all that reached it), and how many
// blocks have been handed to the writer.
uint64_t outputWrittenLength();
uint64_t outputHandOverCount();

// After a failed block write the pass is back at an earlier record, whose output starts at length
// bytes, within what reached the file: the buffer is emptied and the counts are set there.
void resetOutputTo(uint64_t length);

// Writes one piece by itself and counts it as written, so that outputLength() stays true. After a
// failed write nothing is written: a piece that lies wholly within what reached the file is passed
// over (true), any other is refused (false), so that the pass finds the first record that is not
// wholly in the file.
bool writeOutputPiece(FileHandle file, const void* bytes, uint32_t length);

}  // namespace kolvo
