// Helpers of the writing pass: threads that format later stretches of the input into buffers of
// their own while the pass writes, so that the pass does little more than write what they made.
#pragma once

#include <cstdint>

#include "kolvo/platform.h"

namespace kolvo {

// Whether the writing pass takes helpers where it can (the default). Off, the pass formats every
// record itself; the output, the console and the status are the same either way, which the tests
// compare.
extern bool writeWithHelpers;

// The input is divided into stripes of this many bytes, each formatted by one helper; 0 (the
// default) takes a length whose output fills about one stripe buffer. The tests set small ones.
extern uint64_t writingStripeLength;

// A stretch of at least this many output bytes is written from the helper's buffer; a shorter one
// is copied into the output block, which costs less than a write of its own. The tests set 1
// (every stretch from its buffer) and UINT32_MAX (every stretch copied).
extern uint32_t inPlaceStretchLength;

// Output bytes of one stripe: a helper stops its stripe where the buffer is full.
constexpr int32_t stripeOutputSize = 1 << 19;

// Counters of the latest writing pass, for the tests: stripes handed to helpers, and stretches
// of records a helper formatted that the pass took.
struct WritingHelperCounts {
  uint64_t stripesStarted = 0;
  uint64_t stretchesTaken = 0;
  uint64_t stretchesInPlace = 0;  // of those, written from the helper's buffer
};
extern WritingHelperCounts writingHelperCounts;

// Called by every helper at the start of its stripe, on the helper's thread, when set: the tests
// use it to see that the helpers format at once rather than one after another.
extern void (*writingHelperProbe)();

// After the rewind of the writing pass: divides the input into stripes and hands the first ones
// to helpers, one for each processor beyond the pass's and the block writer's. expectedOutput is
// the output size the measured widths give, which sets the stripes' length. Nothing happens when
// the settings leave the sweep nothing to take, the input is small or no second handle can be had.
void startWritingHelpers(FileHandle inputFile, uint64_t expectedOutput);

// Whole records a helper formatted: length bytes of output, for the records (and the comment
// lines among them, which have none) from the record start where the pass stands up to resume.
struct HelpedStretch {
  const unsigned char* bytes = nullptr;
  uint32_t length = 0;
  uint64_t resume = 0;
  int32_t records = 0;
  int32_t commentLines = 0;
};

// At a record start of the writing pass, while it gathers its output: when a helper's stretch
// begins exactly here, in the state the helper began from (no lookahead byte, no stop, at least
// one record read), true with the stretch; its bytes stay valid until the next call, and when
// handed to writeInPlace until the writer is done with them. Otherwise
// false, with *stopOffset the input offset from which the pass's own sweep must leave records to
// the next stretch (UINT64_MAX: none). A stretch whose start the pass passed is dropped.
bool takeHelpedStretch(HelpedStretch* stretch, uint64_t* stopOffset);

// Stops and waits for every helper and closes their handles. The writing pass ends with it.
void finishWritingHelpers();

}  // namespace kolvo
