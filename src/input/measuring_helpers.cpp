// Helpers of the measuring pass.
//
// Part j of the input begins at byte begin_j. Its helper finds the first record start at or after
// it, the byte after the first line end at or after begin_j - 1 (part_input.cpp), and sweeps whole
// records from there until the first record that starts at or after begin_j+1, the next part's
// begin. The part's first record is a segment of its own: where the pass meets that record inside
// one of its own (a comment line before it that straddles begin_j, or the LF of a CR LF whose CR
// ended the record before), it stands at the second segment's start and takes the rest. A comment
// line the helper passes over itself, as the record parser does, counting it as a line of the
// segment: the pass would otherwise parse every comment line of the input byte by byte. Any other
// record the sweep leaves to the record parser ends a segment: since no record goes on past its
// line end, the helper skips what one call of the record parser takes from there (comment and empty
// lines, then one line) and starts the next segment after it. The pass itself sweeps no record
// that starts at or after the next segment's start, so where the records around a segment's start
// are of the usual shapes, the pass arrives exactly there, at a record start, with nothing held
// back by the reader: from there the sequential pass would have swept the very records the helper
// swept, with the same results. Anywhere else (the record parser skipped over the start, a
// lookahead byte is held, a field count differs from the pass's reference) the pass does not
// arrive there in that state, or the counts differ, and the segment is dropped.
#include "input/measuring_helpers.h"

#include <atomic>
#include <cstring>

#include "input/part_input.h"
#include "input/record_parser.h"
#include "kolvo/records.h"
#include "output/layout.h"

namespace kolvo {

uint64_t helperPartMinimum = defaultHelperPartMinimum;

namespace {

// A stretch of whole records that a helper swept without a stop. A part has several when the
// helper meets a record it must leave to the pass: a record never goes on past its line end, so
// the helper goes on from where the record parser will stand after that record (past the comment
// and empty lines before it, and its own line).
struct Segment {
  uint64_t start = 0;        // the first record start
  uint64_t resume = 0;       // the start of the first record not taken
  int32_t records = 0;       // whole records taken from start to resume
  int32_t commentLines = 0;  // comment lines passed over among them
  int32_t fieldCount = -1;   // the field count they all have; -1 when none was taken
  int32_t widthsAt = 0;      // their greatest lengths, from here in the part's width pool
};

// Room for many segments of a few columns each; a helper stops once it has no more.
constexpr int maxSegments = 1024;
constexpr int32_t widthPoolSize = 8 * maxFieldCount;

struct HelperPart {
  PartInput* input = nullptr;  // the part's bytes, in the helper slot's PartInput
  // What the helper found, valid once its job has been waited for.
  int segmentCount = 0;
  Segment segments[maxSegments];
  int32_t widthPool[widthPoolSize];
  // The pass's side.
  bool waited = false;  // the job has been waited for
  int nextSegment = 0;  // the first segment neither taken nor dropped
};

// The input is measured in stripes of equal length, in cycles of one stripe for the pass itself
// and one for each helper: stripe k is the pass's own when k mod (H + 1) is 0, else helper
// (k mod (H + 1)) - 1's, which takes the stripe of the next cycle once the pass is done with it.
// A stripe is at most this long, so that its segments seldom run out.
constexpr uint64_t longestMeasuringStripe = uint64_t{1} << 20;

HelperPart parts[maxMeasuringHelpers];
int helperCount = 0;         // helpers of this pass; 0: the pass measures alone
uint64_t stripeLength = 0;   // input bytes of a stripe
uint64_t stripeCount = 0;    // stripes of the input, the pass's own included
uint64_t currentStripe = 0;  // the stripe the pass takes segments from next

int slotOf(int part) {
  return part + 1;  // slot 0 is the output writer's
}

// Measures whole records and comment lines from the window on into the segment, up to a record
// the sweep does not take even from a full window, or the part's end; with lead, up to the part's
// first record. True when the helper can go no further: a refill failed, or a comment line has no
// line end in the part.
bool measureSegment(HelperPart& part, Window* w, bool lead, Segment* segment) {
  PartInput& input = *part.input;
  bool fresh = false;  // the window was topped up since the sweep last took anything
  while (w->at < input.next && !input.cancelled.load(std::memory_order_relaxed)) {
    const uint64_t left = lead ? 1 : input.next - w->at;
    const int32_t stopAt = left < uint64_t{INT32_MAX} ? static_cast<int32_t>(left) : INT32_MAX;
    const WholeRecordsMeasured measured =
        w->held == 0 ? WholeRecordsMeasured{0, 0, segment->fieldCount}
                     : measureWholeRecords(bytesOf(input, *w), sweptLength(*w), stopAt,
                                           part.widthPool + segment->widthsAt, segment->fieldCount);
    if (measured.taken > 0) {
      segment->records += measured.records;
      segment->fieldCount = measured.referenceCount;
      take(w, measured.taken);
      segment->resume = w->at;
      fresh = false;
      if (lead && measured.records > 0) return false;
      continue;
    }
    const AfterSweep next = stepAfterSweep(input, w, &fresh, &segment->commentLines);
    if (next != AfterSweep::GoOn) return next == AfterSweep::PartEnd;
    segment->resume = w->at;
  }
  return false;
}

void measurePart(void* argument) {
  HelperPart& part = *static_cast<HelperPart*>(argument);
  PartInput& input = *part.input;
  Window w;
  if (!findFirstRecordStart(input, &w)) return;
  int32_t widthsAt = 0;
  // The part's first record is a segment of its own: where the pass passes the part's start
  // inside a record of its own (a comment line or a CR before it), it stands at the second.
  bool lead = true;
  for (;;) {
    // A segment from here, with a clean stretch of the pool for its widths.
    if (part.segmentCount == maxSegments || widthsAt > widthPoolSize - maxFieldCount) return;
    Segment& segment = part.segments[part.segmentCount];
    segment = Segment{w.at, w.at, 0, 0, -1, widthsAt};
    std::memset(part.widthPool + widthsAt, 0, sizeof(int32_t) * maxFieldCount);
    const bool failed = measureSegment(part, &w, lead, &segment);
    // A segment that took nothing is not kept: the next one starts in its place.
    const bool tookLead = lead && segment.records > 0;
    lead = false;
    if (segment.resume != segment.start) {
      ++part.segmentCount;
      widthsAt += segment.fieldCount > 0 ? segment.fieldCount : 0;
    }
    if (failed || w.at >= input.next || input.cancelled.load(std::memory_order_relaxed)) return;
    if (tookLead) continue;
    // The record here is left to the pass: the helper goes on where the record parser will stand
    // after it, unless the file or the reading ended here.
    if (w.held == 0 || !passRecord(input, &w)) return;
  }
}

// Whether a segment's greatest lengths fit the widths of a held layout (always, when none is).
bool fitsHeldWidths(const int32_t* widths, int32_t fieldCount) {
  if (!layout.held) return true;
  for (int32_t i = 0; i < fieldCount; ++i) {
    if (widths[i] > widthTable.widths[i]) return false;
  }
  return true;
}

}  // namespace

namespace {

int helperOf(uint64_t stripe) {
  return static_cast<int>(stripe % static_cast<uint64_t>(helperCount + 1)) - 1;
}

// Hands stripe k, not the pass's own, to its helper.
void startStripe(uint64_t k) {
  const int helper = helperOf(k);
  HelperPart& part = parts[helper];
  part.input->begin = k * stripeLength;
  part.input->next = k + 1 == stripeCount ? UINT64_MAX : (k + 1) * stripeLength;
  part.segmentCount = 0;
  part.waited = false;
  part.nextSegment = 0;
  startBackgroundJob(slotOf(helper), measurePart, &part);
}

}  // namespace

void startMeasuringHelpers(FileHandle inputFile) {
  helperCount = 0;
  stripeCount = 0;
  currentStripe = 1;
  uint64_t bytes = 0;
  if (helperPartMinimum == 0 || !sweepCanMeasure() || !fileSize(inputFile, &bytes)) return;
  // The pass and its helpers each take one stripe of a cycle.
  uint64_t count = static_cast<uint64_t>(processorCount());
  if (count > maxMeasuringHelpers + 1) count = maxMeasuringHelpers + 1;
  if (count > bytes / helperPartMinimum) count = bytes / helperPartMinimum;
  if (count < 2) return;
  for (uint64_t j = 1; j < count; ++j) {
    HelperPart& part = parts[helperCount];
    part.input = &partInputs[helperCount];
    if (!openFileAgain(inputFile, &part.input->file)) break;
    part.input->cancelled.store(false, std::memory_order_relaxed);
    ++helperCount;
  }
  if (helperCount == 0) return;
  stripeLength = bytes / static_cast<uint64_t>(helperCount + 1);
  if (stripeLength > longestMeasuringStripe) stripeLength = longestMeasuringStripe;
  stripeCount = (bytes + stripeLength - 1) / stripeLength;
  for (uint64_t k = 1; k < stripeCount && k <= static_cast<uint64_t>(helperCount); ++k)
    startStripe(k);
}

namespace {

// Takes the segment where the pass stands at here, if it may: exactly at its start, with nothing
// held, at least one record read and the same field count (or All answered), and, held to a
// layout, no width grown. Then the reader moves past it and its widths and counts are merged.
bool takeSegment(FileHandle inputFile, const HelperPart& part, const Segment& segment,
                 uint64_t here) {
  const RunState& run = runState;
  const bool sameState = segment.start == here && !inputReader.hasLookahead && !run.stopRequested &&
                         run.recordCount > 0;
  const bool countsAgree = segment.records == 0 || run.acceptAllMismatches ||
                           segment.fieldCount == run.referenceFieldCount;
  const int32_t* widths = part.widthPool + segment.widthsAt;
  // Held to a layout, the pass takes no segment that would grow a width: it parses those records
  // itself and stops at the first that does not fit.
  if (!sameState || !countsAgree || !fitsHeldWidths(widths, segment.fieldCount)) return false;
  if (!skipInputTo(inputFile, segment.resume)) return false;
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

uint64_t takeHelpedParts(FileHandle inputFile) {
  while (helperCount > 0 && currentStripe < stripeCount) {
    const int helper = helperOf(currentStripe);
    if (helper < 0) {  // the pass's own stripe
      ++currentStripe;
      continue;
    }
    HelperPart& part = parts[helper];
    uint64_t here = inputPosition();
    if (here < part.input->begin) return part.input->begin;
    if (!part.waited) {
      finishBackgroundJob(slotOf(helper));
      part.waited = true;
    }
    while (part.nextSegment < part.segmentCount) {
      const Segment& segment = part.segments[part.nextSegment];
      if (here < segment.start) return segment.start;
      ++part.nextSegment;
      if (takeSegment(inputFile, part, segment, here)) here = segment.resume;
    }
    // Done with this stripe: its helper takes the one of the next cycle.
    const uint64_t next = currentStripe + static_cast<uint64_t>(helperCount + 1);
    if (next < stripeCount) startStripe(next);
    ++currentStripe;
  }
  return UINT64_MAX;
}

void finishMeasuringHelpers() {
  for (int j = 0; j < helperCount; ++j) parts[j].input->cancelled.store(true);
  for (int j = 0; j < helperCount; ++j) {
    finishBackgroundJob(slotOf(j));
    parts[j].waited = true;
    closeFile(parts[j].input->file);
    parts[j].input->file = noFile;
  }
  helperCount = 0;
  stripeCount = 0;
}

}  // namespace kolvo
