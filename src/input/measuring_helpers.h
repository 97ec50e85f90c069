// Helpers of the measuring pass: threads that measure later parts of the input while the pass
// works through the first, so that on a large input the pass takes a fraction of its time.
#pragma once

#include <cstdint>

#include "kolvo/platform.h"

namespace kolvo {

// At most this many helpers, each on a background slot of its own after the writer's.
constexpr int maxMeasuringHelpers = backgroundSlots - 1;

// No part smaller than this goes to a helper: below it, starting one costs more than it saves.
// The tests lower it to reach the helpers with small inputs.
constexpr uint64_t defaultHelperPartMinimum = uint64_t{4} << 20;
extern uint64_t helperPartMinimum;

// Before the measuring pass: divides the input into as many parts as there are processors to
// spare (and helpers to have) and hands every part after the first to a helper, which measures
// its whole records of the usual shapes as the pass's sweep would. Nothing changes when the
// settings leave the sweep nothing to take, the input is small, or no second handle can be had.
void startMeasuringHelpers(FileHandle inputFile);

// At a record start of the measuring pass. Where the reader stands exactly at the start of a
// helper's segment (a stretch of whole records it swept), in the state the helper started from,
// the pass takes its results (the records, their greatest lengths and their count) and the
// reader moves past them to where the helper stopped; the pass then goes on from there as usual,
// with the record the helper left to it. A segment whose start the pass has passed some other way
// is dropped. Returns the input offset from which the pass's own sweep must leave records to the
// next segment, or UINT64_MAX.
uint64_t takeHelpedParts(FileHandle inputFile);

// Stops and waits for every helper and closes their handles. The measuring pass ends with it.
void finishMeasuringHelpers();

}  // namespace kolvo
