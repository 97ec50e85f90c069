// The helpers of both passes, in one place: the split of the input into stripes between the pass
// and its helpers, the loop a helper runs over its stripe segment by segment, and the pass's walk
// over the segments the helpers found. What a helper does with a segment's records (measure them,
// or format them into a stripe buffer) and how its job is started and waited for is a pass's own:
// a policy, a type of a few static functions that these templates call.
//
// Stripe j begins at byte begin_j. Its helper finds the first record start at or after it, the
// byte after the first line end at or after begin_j - 1 (part_input.cpp), and sweeps whole
// records from there until the first record that starts at or after begin_j+1, the next stripe's
// begin. The stripe's first record is a segment of its own: where the pass meets that record
// inside one of its own (a comment line before it that straddles begin_j, or the LF of a CR LF
// whose CR ended the record before), it stands at the second segment's start and takes the rest.
// A comment line the helper passes over itself, as the record parser does, counting it as a line
// of the segment: the pass would otherwise parse every comment line of the input byte by byte. Any
// other record the sweep leaves to the record parser ends a segment: since no record goes on past
// its line end, the helper skips what one call of the record parser takes from there (comment and
// empty lines, then one line) and starts the next segment after it.
//
// The pass itself sweeps no record that starts at or after the next segment's start, so where the
// records around a segment's start are of the usual shapes, the pass arrives exactly there, at a
// record start, with nothing held back by the reader: from there the sequential pass would have
// swept the very records the helper swept, with the same results. Anywhere else (the record parser
// skipped over the start, a lookahead byte is held, a stop was asked for) the pass does not arrive
// there in that state, and the segment is dropped.
#pragma once

#include <atomic>
#include <cstdint>

#include "input/part_input.h"
#include "input/record_parser.h"
#include "kolvo/platform.h"
#include "kolvo/records.h"

namespace kolvo {

// A stretch of whole records that a helper swept without a stop; a policy's segment adds its
// results (widths, output) to it.
struct SegmentSpan {
  uint64_t start = 0;        // the first record start
  uint64_t resume = 0;       // the start of the first record not taken
  int32_t records = 0;       // whole records taken from start to resume
  int32_t commentLines = 0;  // comment lines passed over among them
};

// What a policy's sweep took from the window.
struct SweptRecords {
  int32_t taken = 0;       // bytes of whole records
  int32_t records = 0;     // how many
  bool outOfRoom = false;  // it stopped before a record whose results had no room: the stripe ends
};

// A helper keeps at most this many segments of a stripe; once it has them all, the pass takes the
// rest of the stripe itself.
constexpr int maxSegments = 1024;

// A helper's stripe: where it reads, what it found, and the pass's side.
template <class Policy>
struct HelperStripe {
  PartInput* input = nullptr;  // the stripe's bytes, in the helper slot's PartInput
  // What the helper found, valid once its job has been waited for.
  int segmentCount = 0;
  typename Policy::Segment segments[maxSegments];
  typename Policy::Results results;
  // The pass's side.
  bool started = false;  // a job was started and is not yet waited for
  int nextSegment = 0;   // the first segment neither taken nor dropped
};

// Which stripes the pass takes itself and which helper takes each other one. In cycles of
// `cycle` stripes, stripe k stands at place (k + shift) mod cycle of its cycle: the first
// passShare places are the pass's, place passShare + j is helper j's, which takes the stripe a
// cycle further on once the pass is done with this one. Stripe 0 is always the pass's. Every
// member starts as 0, so that the helpers' records need no initializing at start-up; a pass with
// helpers sets them all.
struct StripePlan {
  int helperCount = 0;         // helpers of this pass; 0: the pass works alone
  uint64_t stripeLength = 0;   // input bytes of a stripe
  uint64_t stripeCount = 0;    // stripes of the input, the pass's own included
  uint64_t currentStripe = 0;  // the stripe the pass takes segments from next
  uint64_t cycle = 0;
  uint64_t passShare = 0;
  uint64_t shift = 0;
};

inline bool passTakes(const StripePlan& plan, uint64_t k) {
  return k == 0 || (k + plan.shift) % plan.cycle < plan.passShare;
}

inline int helperOf(const StripePlan& plan, uint64_t k) {
  return static_cast<int>((k + plan.shift) % plan.cycle - plan.passShare);
}

inline int slotOf(int helper) {
  return helper + 1;  // slot 0 is the output writer's
}

template <class Policy>
struct HelperStripes {
  StripePlan plan;
  HelperStripe<Policy> parts[maxHelpers];
};

// Sweeps records and comment lines from the window on into the segment, up to a record the sweep
// does not take even from a full window, the stripe's end or a sweep out of room; with lead, up to
// the stripe's first record. True when the stripe must end here: out of room, the reading ended,
// or a comment line has no line end in the stripe.
template <class Policy>
bool sweepSegment(HelperStripe<Policy>& part, Window* w, bool lead,
                  typename Policy::Segment* segment) {
  PartInput& input = *part.input;
  bool fresh = false;  // the window was topped up since the sweep last took anything
  while (w->at < input.next && !input.cancelled.load(std::memory_order_relaxed)) {
    const uint64_t left = lead ? 1 : input.next - w->at;
    const int32_t stopAt = left < uint64_t{INT32_MAX} ? static_cast<int32_t>(left) : INT32_MAX;
    const SweptRecords swept =
        w->held == 0 ? SweptRecords{}
                     : Policy::sweep(part, segment, bytesOf(input, *w), sweptLength(*w), stopAt);
    if (swept.taken > 0) {
      segment->records += swept.records;
      take(w, swept.taken);
      segment->resume = w->at;
      fresh = false;
      if (lead && swept.records > 0) return false;
      continue;
    }
    if (swept.outOfRoom) return true;
    const AfterSweep next = stepAfterSweep(input, w, &fresh, &segment->commentLines);
    if (next != AfterSweep::GoOn) return next == AfterSweep::PartEnd;
    segment->resume = w->at;
  }
  return false;
}

// A helper's job: its stripe, segment by segment, until the stripe ends, the reading ends, or it
// has no room for another segment.
template <class Policy>
void sweepStripe(void* argument) {
  HelperStripe<Policy>& part = *static_cast<HelperStripe<Policy>*>(argument);
  PartInput& input = *part.input;
  Policy::beginStripe(part);
  Window w;
  if (!findFirstRecordStart(input, &w)) return;
  bool lead = true;  // the stripe's first record, a segment of its own
  for (;;) {
    if (part.segmentCount == maxSegments) return;
    typename Policy::Segment& segment = part.segments[part.segmentCount];
    if (!Policy::beginSegment(part, &segment, w.at)) return;
    const bool stopped = sweepSegment(part, &w, lead, &segment);
    const bool tookLead = lead && segment.records > 0;
    lead = false;
    // A segment that took nothing is not kept: the next one starts in its place.
    if (segment.resume != segment.start) {
      Policy::keepSegment(part, &segment);
      ++part.segmentCount;
    }
    if (stopped || w.at >= input.next || input.cancelled.load(std::memory_order_relaxed)) return;
    if (tookLead) continue;
    // The record here is left to the pass: the helper goes on where the record parser will stand
    // after it, unless the file or the reading ended here.
    if (w.held == 0 || !passRecord(input, &w)) return;
  }
}

// Opens a second handle of the input for each of up to `helpers` helpers; the plan's helperCount
// is how many got one.
template <class Policy>
void openHelpers(HelperStripes<Policy>& stripes, FileHandle inputFile, int helpers) {
  StripePlan& plan = stripes.plan;
  plan.helperCount = 0;
  for (int j = 0; j < helpers; ++j) {
    HelperStripe<Policy>& part = stripes.parts[plan.helperCount];
    part.input = &partInputs[plan.helperCount];
    if (!openFileAgain(inputFile, &part.input->file)) break;
    part.input->cancelled.store(false, std::memory_order_relaxed);
    part.started = false;
    ++plan.helperCount;
  }
}

// Hands stripe k, not the pass's own, to its helper.
template <class Policy>
void startStripe(HelperStripes<Policy>& stripes, uint64_t k) {
  const StripePlan& plan = stripes.plan;
  const int helper = helperOf(plan, k);
  HelperStripe<Policy>& part = stripes.parts[helper];
  part.input->begin = k * plan.stripeLength;
  part.input->next = k + 1 == plan.stripeCount ? UINT64_MAX : (k + 1) * plan.stripeLength;
  part.segmentCount = 0;
  part.nextSegment = 0;
  part.started = true;
  Policy::startJob(part, k, helper);
}

// Hands the helpers' stripes of the first cycle to them.
template <class Policy>
void startFirstCycle(HelperStripes<Policy>& stripes) {
  const StripePlan& plan = stripes.plan;
  for (uint64_t k = 1; k < plan.stripeCount && k <= plan.cycle; ++k)
    if (!passTakes(plan, k)) startStripe(stripes, k);
}

// A segment offered to the pass, and the stripe that holds it.
template <class Policy>
struct OfferedSegment {
  const HelperStripe<Policy>* part = nullptr;
  const typename Policy::Segment* segment = nullptr;
};

// At a record start of the pass: the next segment that begins exactly where the pass stands, in
// the state its helper began from (no lookahead byte, no stop, at least one record read). A segment
// whose start the pass has passed is dropped; a stripe the pass is done with goes to the stripe
// its helper takes next. Without one, *stopOffset is the input offset from which the pass's own
// sweep must leave records to the next segment or stripe (UINT64_MAX: none).
template <class Policy>
OfferedSegment<Policy> offerSegment(HelperStripes<Policy>& stripes, uint64_t* stopOffset) {
  const RunState& run = runState;
  StripePlan& plan = stripes.plan;
  while (plan.helperCount > 0 && plan.currentStripe < plan.stripeCount) {
    // A stripe of the pass's own: its sweep goes on up to the next stripe's start.
    if (passTakes(plan, plan.currentStripe)) {
      ++plan.currentStripe;
      continue;
    }
    const int helper = helperOf(plan, plan.currentStripe);
    HelperStripe<Policy>& part = stripes.parts[helper];
    const uint64_t here = inputPosition();
    if (here < part.input->begin) {
      *stopOffset = part.input->begin;
      return {};
    }
    if (part.started) {
      Policy::awaitJob(helper);
      part.started = false;
    }
    while (part.nextSegment < part.segmentCount) {
      const typename Policy::Segment& segment = part.segments[part.nextSegment];
      if (here < segment.start) {
        *stopOffset = segment.start;
        return {};
      }
      ++part.nextSegment;
      if (segment.start == here && !inputReader.hasLookahead && !run.stopRequested &&
          run.recordCount > 0)
        return {&part, &segment};
    }
    // Done with this stripe: its helper takes its next one.
    Policy::stripeDone(plan.currentStripe);
    const uint64_t next = plan.currentStripe + plan.cycle;
    if (next < plan.stripeCount) startStripe(stripes, next);
    ++plan.currentStripe;
  }
  *stopOffset = UINT64_MAX;
  return {};
}

// Cancels and waits for every helper, and closes their handles.
template <class Policy>
void finishStripes(HelperStripes<Policy>& stripes) {
  const int helpers = stripes.plan.helperCount;
  for (int j = 0; j < helpers; ++j) stripes.parts[j].input->cancelled.store(true);
  for (int j = 0; j < helpers; ++j) {
    HelperStripe<Policy>& part = stripes.parts[j];
    Policy::awaitJob(j);
    part.started = false;
    closeFile(part.input->file);
    part.input->file = noFile;
  }
  stripes.plan = StripePlan{};
}

}  // namespace kolvo
