// Helpers of the measuring pass: threads that measure later parts of the input while the pass
// works through the first, so that on a large input the pass takes a fraction of its time.
#pragma once

#include <cstdint>

#include "kolvo/platform.h"

namespace kolvo {

// At most this many helpers, each on a background slot of its own after the writer's.
constexpr int maxMeasuringHelpers = backgroundSlots - 1;

// A helper for every this many bytes of input at most (so none below twice this): below it,
// starting one costs more than it saves. The threads started here are the writing helpers' too,
// which would start them a pass later on the way to their first stripes. The tests lower it to
// reach the helpers with small inputs, whose stripes are then the input's share of each processor.
constexpr uint64_t defaultHelperPartMinimum = uint64_t{1} << 20;
extern uint64_t helperPartMinimum;

// Before the measuring pass: takes a helper for each processor to spare, divides the input into
// stripes of at most 1 MiB, in cycles of one stripe for the pass and one for each helper, and
// hands the helpers their stripes of the first cycle; each measures the whole records of the
// usual shapes in its stripe as the pass's sweep would, and takes its stripe of the next cycle
// once the pass is done with this one. Nothing changes when the settings leave the sweep nothing
// to take, the input is small, or no second handle can be had.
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
