// Helpers of the measuring pass: each sweeps its stripe into segments (helper_stripes.h) and keeps
// the greatest lengths of each segment's fields in its stripe's width pool. The pass takes a
// segment only where it arrives at the segment's start in the state the helper began from, and
// only where the segment's field count is the pass's reference (or All was answered) and, held to
// a layout, no width would grow; otherwise it drops the segment and measures those records itself.
// With sums, each segment keeps the totals of its records' summed columns, which the pass merges
// into the run's when it takes the segment, and drops with it otherwise.
#include "input/measuring_helpers.h"

#include <cstring>

#include "input/helper_stripes.h"
#include "input/part_input.h"
#include "input/record_parser.h"
#include "kolvo/records.h"
#include "output/control_record.h"
#include "output/layout.h"

namespace kolvo {

uint64_t helperPartMinimum = defaultHelperPartMinimum;

namespace {

struct MeasuringPolicy;
using MeasuringStripe = HelperStripe<MeasuringPolicy>;

// A segment's greatest lengths are kept from widthsAt on in its stripe's width pool. Every member
// starts as 0, so that the stripes' segments need no initializing at start-up; beginSegment sets
// each segment's field count to -1.
struct MeasuredSegment : SegmentSpan {
  int32_t fieldCount = 0;  // the field count its records all have; -1 when none was taken
  int32_t widthsAt = 0;
  // With sums: the totals of its records, laid out as the first runTotals.count of
  // runTotals.totals (at most maxSegmentTotals, or the helpers are not started).
  ExactTotal totals[maxSegmentTotals];
};

// Every total empty at its column's scale, which each segment starts from; set before the
// helpers start and only read while they run.
ExactTotal emptyTotals[maxSegmentTotals];

// Room for many segments of a few columns each; a helper stops once it has no more.
constexpr int32_t widthPoolSize = 8 * maxFieldCount;

struct MeasuredWidths {
  int32_t next = 0;  // the start of the next segment's widths
  int32_t pool[widthPoolSize];
};

// The input is measured in stripes of equal length, in cycles of one stripe for the pass itself
// and one for each helper: stripe k is the pass's own when k mod (H + 1) is 0, else helper
// (k mod (H + 1)) - 1's, which takes the stripe of the next cycle once the pass is done with it.
// A stripe is at most this long, so that its segments seldom run out.
constexpr uint64_t longestMeasuringStripe = uint64_t{1} << 20;

// What the measuring helpers do with their segments: measure them.
struct MeasuringPolicy {
  using Segment = MeasuredSegment;
  using Results = MeasuredWidths;

  static void beginStripe(MeasuringStripe& part) { part.results.next = 0; }

  // A segment from here, with a clean stretch of the pool for its widths; false when there is
  // none left.
  static bool beginSegment(MeasuringStripe& part, Segment* segment, uint64_t at) {
    const int32_t widthsAt = part.results.next;
    if (widthsAt > widthPoolSize - maxFieldCount) return false;
    *segment = Segment{};
    segment->start = at;
    segment->resume = at;
    segment->fieldCount = -1;
    segment->widthsAt = widthsAt;
    for (int32_t k = 0; k < runTotals.count; ++k) segment->totals[k] = emptyTotals[k];
    std::memset(part.results.pool + widthsAt, 0, sizeof(int32_t) * maxFieldCount);
    return true;
  }

  static SweptRecords sweep(MeasuringStripe& part, Segment* segment, const unsigned char* bytes,
                            int32_t length, int32_t stopAt) {
    const WholeRecordsMeasured measured =
        measureWholeRecords(bytes, length, stopAt, part.results.pool + segment->widthsAt,
                            segment->fieldCount, runTotals.count > 0 ? segment->totals : nullptr);
    if (measured.taken > 0) segment->fieldCount = measured.referenceCount;
    return {measured.taken, measured.records, false};
  }

  static void keepSegment(MeasuringStripe& part, const Segment* segment) {
    part.results.next += segment->fieldCount > 0 ? segment->fieldCount : 0;
  }

  static void startJob(MeasuringStripe& part, uint64_t, int helper) {
    startBackgroundJob(slotOf(helper), sweepStripe<MeasuringPolicy>, &part);
  }

  static void awaitJob(int helper) { finishBackgroundJob(slotOf(helper)); }

  static void stripeDone(uint64_t) {}
};

HelperStripes<MeasuringPolicy> stripes;

// Whether a segment's greatest lengths fit the widths of a held layout (always, when none is).
bool fitsHeldWidths(const int32_t* widths, int32_t fieldCount) {
  if (!layout.held) return true;
  for (int32_t i = 0; i < fieldCount; ++i) {
    if (widths[i] > widthTable.widths[i]) return false;
  }
  return true;
}

// Takes a segment offered where the pass stands, if its field count is the pass's (or All was
// answered) and, held to a layout, no width would grow. Then the reader moves past it and its
// widths and counts are merged.
bool takeSegment(FileHandle inputFile, const MeasuringStripe& part,
                 const MeasuredSegment& segment) {
  const RunState& run = runState;
  const bool countsAgree = segment.records == 0 || run.acceptAllMismatches ||
                           segment.fieldCount == run.referenceFieldCount;
  const int32_t* widths = part.results.pool + segment.widthsAt;
  // Held to a layout, the pass takes no segment that would grow a width: it parses those records
  // itself and stops at the first that does not fit.
  if (!countsAgree || !fitsHeldWidths(widths, segment.fieldCount)) return false;
  if (!skipInputTo(inputFile, segment.resume)) return false;
  for (int32_t k = 0; k < runTotals.count; ++k) mergeTotal(&runTotals.totals[k], segment.totals[k]);
  for (int32_t i = 0; i < segment.fieldCount; ++i) {
    if (widths[i] > widthTable.widths[i]) widthTable.widths[i] = widths[i];
  }
  runState.lineCount += segment.records + segment.commentLines;
  runState.recordCount += segment.records;
  if (segment.fieldCount > runState.greatestFieldCount)
    runState.greatestFieldCount = segment.fieldCount;
  ++fastPathCounts.helpedSegments;
  return true;
}

}  // namespace

void startMeasuringHelpers(FileHandle inputFile) {
  StripePlan& plan = stripes.plan;
  plan = StripePlan{};
  uint64_t bytes = 0;
  if (helperPartMinimum == 0 || !sweepCanMeasure() || !fileSize(inputFile, &bytes)) return;
  // A segment keeps a few totals: with more sums, the pass's sweep and parser make them all.
  if (runTotals.count > maxSegmentTotals) return;
  for (int32_t k = 0; k < runTotals.count; ++k) emptyTotals[k] = runTotals.totals[k];
  // The pass and its helpers each take one stripe of a cycle.
  uint64_t count = static_cast<uint64_t>(processorCount());
  if (count > maxMeasuringHelpers + 1) count = maxMeasuringHelpers + 1;
  if (count > bytes / helperPartMinimum) count = bytes / helperPartMinimum;
  if (count < 2) return;
  openHelpers(stripes, inputFile, static_cast<int>(count - 1));
  if (plan.helperCount == 0) return;
  plan.stripeLength = bytes / static_cast<uint64_t>(plan.helperCount + 1);
  if (plan.stripeLength > longestMeasuringStripe) plan.stripeLength = longestMeasuringStripe;
  plan.stripeCount = (bytes + plan.stripeLength - 1) / plan.stripeLength;
  plan.currentStripe = 1;
  plan.cycle = static_cast<uint64_t>(plan.helperCount) + 1;
  plan.passShare = 1;
  startFirstCycle(stripes);
}

uint64_t takeHelpedParts(FileHandle inputFile) {
  for (;;) {
    uint64_t stopOffset = UINT64_MAX;
    const OfferedSegment<MeasuringPolicy> offered = offerSegment(stripes, &stopOffset);
    if (offered.segment == nullptr) return stopOffset;
    takeSegment(inputFile, *offered.part, *offered.segment);
  }
}

void finishMeasuringHelpers() {
  finishStripes(stripes);
}

}  // namespace kolvo
