// A helper thread's reading of its part of the input: its own handle, its own window of bytes,
// and the steps both kinds of helpers take over it (the measuring pass's and the writing pass's).
#pragma once

#include <atomic>
#include <cstdint>

#include "kolvo/platform.h"
#include "kolvo/records.h"

namespace kolvo {

// The most helpers of either pass: every background slot after the output writer's.
constexpr int maxHelpers = backgroundSlots - 1;

// Where a helper reads. Its window holds up to two read blocks: a read always ends at a multiple
// of readBlockSize from the file's start, exactly as the pass's own reads do, so that a read that
// fails for the pass fails for the helper at the same block, and the other way round.
struct PartInput {
  FileHandle file = noFile;  // the helper's own handle on the input
  uint64_t begin = 0;        // the part's first byte
  uint64_t next = 0;         // the next part's begin, or UINT64_MAX for the last part
  std::atomic<bool> cancelled{false};
  unsigned char block[2 * readBlockSize + readBufferSlack];
};

// One PartInput per helper slot, shared by the two passes' helpers, which never run at once.
extern PartInput partInputs[maxHelpers];

// The helper's bytes: block[first, first + held) stand at the file offsets from `at` on.
struct Window {
  int32_t first = 0;
  int32_t held = 0;
  uint64_t at = 0;
};

inline const unsigned char* bytesOf(const PartInput& part, const Window& w) {
  return part.block + w.first;
}

inline void take(Window* w, int32_t count) {
  w->first += count;
  w->held -= count;
  w->at += static_cast<uint64_t>(count);
}

// How many of the window's bytes a sweep may look at: no more than one read block, so that, as in
// the pass's own block, no field the sweep takes can be over-long.
inline int32_t sweptLength(const Window& w) {
  return w.held < readBlockSize ? w.held : readBlockSize;
}

// Whether a line end stands among the bytes a sweep may look at: then the record the window
// begins with ends there, and a sweep that took nothing left it for what it holds, not for want of
// bytes, so that reading more would not help.
bool holdsLineEnd(const PartInput& part, const Window& w);

// Moves the bytes held to the block's start and reads after them until at least one read block's
// worth is held or the file ends. False on a failed read, which the pass will meet there itself.
bool refill(PartInput& part, Window* w);

// Seeks to the part's begin - 1 and moves on to the first record start at or after begin: the
// byte after the first line end there. False when there is none in the part. Under --csv that line
// end may stand inside a quoted field over lines, which nothing before it in the part can tell:
// the helper starts there all the same. The pass takes a segment only where it stands at a record
// start exactly at the segment's start, from where the helper's reading is its own, so such a
// start costs only the helper's records up to where its reading falls into step with the pass's.
bool findFirstRecordStart(PartInput& part, Window* w);

// Moves on to the byte after the next line end. False at the end of the file, after a failed
// read, or once the part is left or cancelled.
bool passLineEnd(PartInput& part, Window* w);

// A helper's step where its sweep took nothing at the window's start, the same in both passes: a
// comment line is passed over and counted in *commentLines (the helper goes on after it),
// otherwise the window is topped up once (fresh says whether it was since the sweep last took
// anything). What the helper does next:
enum class AfterSweep {
  GoOn,        // sweep again from the window's start
  SegmentEnd,  // the record here is the pass's: the segment ends before it
  PartEnd,     // the reading ended, or a comment line has no line end in the part
};
AfterSweep stepAfterSweep(PartInput& part, Window* w, bool* fresh, int32_t* commentLines);

// Moves past what one call of the record parser takes from the line start the window begins
// with: empty and comment lines, then the line of one record, or under --csv the lines of one
// record, its quotes read as the record parser reads them. False as passLineEnd is.
bool passRecord(PartInput& part, Window* w);

// The first byte of the read block that holds offset: where reads of the input begin.
inline uint64_t readBlockStart(uint64_t offset) {
  return offset - offset % static_cast<uint64_t>(readBlockSize);
}

}  // namespace kolvo
