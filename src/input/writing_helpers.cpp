// Helpers of the writing pass.
//
// The input is divided into stripes of equal length; the pass itself writes the records of the
// first, and stripe k after it goes to helper (k - 1) mod H, each helper holding one stripe at a
// time. One or two helpers format more slowly than the block writer writes: then the pass formats
// the first stripe of every cycle of H + 1 itself, and stripe k goes to helper k mod (H + 1) - 1.
// On two processors there is no helper thread: the block writer is the one helper, and formats the
// last stripe of every cycle of writerCycleLength between its writes (giveWriterWork), while the
// pass formats the others. A helper finds its stripe's first record start as a measuring helper
// finds its part's (part_input.cpp), and formats whole records from there with the pass's own sweep
// (writeWholeRecords) into its stripe buffer, in segments: a record the sweep leaves to the
// record parser ends a segment, the helper passes over what one call of the record parser takes
// from there, and the next segment begins after it. The stripe's first record is a segment of its
// own, so that a pass that meets the stripe's start inside a record of its own (after a comment
// line, or at the LF of a CR LF) stands at the next segment's start.
//
// The pass takes a segment only where it stands exactly at its start, at a record start, with
// nothing held back by the reader: from there its own sweep would have made the very bytes the
// helper made. It hands the segment to the block writer after everything before it, a large one
// to be written from the stripe buffer where it stands, so the file is always the output's
// beginning. Once the pass is done with a stripe, its helper takes its next one (H, or H + 1,
// stripes further on), in the next of a ring of stripe buffers a few longer than the helpers, once
// the writer is done with what that buffer held. Everything that prints, asks, or writes a
// process-wide record stays with the pass: a helper writes only its WritingPart and its stripe
// buffer.
#include "input/writing_helpers.h"

#include <cstring>

#include "input/part_input.h"
#include "input/record_parser.h"
#include "kolvo/records.h"
#include "output/output_buffer.h"

namespace kolvo {

bool writeWithHelpers = true;
uint64_t writingStripeLength = 0;
uint32_t inPlaceStretchLength = 32 << 10;
WritingHelperCounts writingHelperCounts;
void (*writingHelperProbe)() = nullptr;

namespace {

// Whole records a helper formatted without a stop.
struct WrittenSegment {
  uint64_t start = 0;   // the first record start
  uint64_t resume = 0;  // the start of the first record not taken
  int32_t records = 0;
  int32_t commentLines = 0;  // comment lines passed over among them
  int32_t outputAt = 0;      // where its output begins in the stripe buffer
  int32_t outputLength = 0;
};

constexpr int maxWrittenSegments = 1024;

// A stripe's output is never more than this bigger than the estimate it was cut for; the stripes
// are kept between these lengths of input.
constexpr uint64_t shortestStripe = uint64_t{1} << 14;
constexpr uint64_t longestStripe = uint64_t{8} << 20;

struct WritingPart {
  PartInput* input = nullptr;
  // What the helper made, valid once its job has been waited for.
  int segmentCount = 0;
  WrittenSegment segments[maxWrittenSegments];
  unsigned char* output = nullptr;  // the stripe buffer
  // The pass's side.
  bool started = false;  // a job was started and is not yet waited for
  int nextSegment = 0;   // the first segment neither taken nor dropped
};

WritingPart writingParts[maxHelpers];

// The stripe buffers, used in turn: stripe k formats into buffer k mod (helpers + spares). The
// spares let a helper begin its next stripe while the writer still writes the last few the pass
// took from their buffers; only as many buffers as are used are ever touched.
constexpr int spareStripeBuffers = 3;
constexpr int maxStripeBuffers = maxHelpers + spareStripeBuffers;
unsigned char stripeBuffers[maxStripeBuffers][stripeOutputSize + outputBufferSlack];
// Per buffer, the output ticket after which the writer no longer reads it.
uint32_t stripeBufferTickets[maxStripeBuffers];
int stripeBufferCount = 0;
int helperCount = 0;         // helpers of this pass; 0: the pass writes alone
uint64_t stripeLength = 0;   // input bytes of a stripe
uint64_t stripeCount = 0;    // stripes of the input, the pass's own first one included
uint64_t currentStripe = 0;  // the stripe the pass takes segments from next
// Stripes of a cycle whose first the pass formats itself, and each helper one of the others; 0:
// the pass formats only the input's first stripe, and the helpers all others.
uint64_t cycleLength = 0;

// Up to this many helpers, the pass formats a stripe of every cycle too. Measured on 100 MB of
// bench's orders (bench/RESULTS.md): 3 processors 0.175 s without and 0.124 s with, 4 processors
// 0.115 and 0.110 s; from 6 processors on the helpers outpace the writer, and the pass's own
// stripes only hold up the writes behind them (6: 0.115 and 0.120 s; 15: 0.79 and 1.0 s on 1 GB).
constexpr int mostHelpersWithPassShare = 2;

// On two processors the block writer formats the last stripe of every cycle of this many between
// its writes, and the pass all the others: there the pass reads and formats while the writer is
// idle part of the time. Measured on 100 MB of bench's orders (bench/RESULTS.md), in interleaved
// rounds, as times the floor: 1.29 with the pass formatting every stripe, 1.20 with cycles of 8,
// 1.21 of 16, 1.22 of 12 and 1.20 to 1.25 of 5 and 6, and slower than without with 3 and 4.
constexpr uint64_t writerCycleLength = 8;
bool writerFormats = false;  // the one helper is the block writer

// Whether the pass formats stripe k itself.
bool passFormats(uint64_t k) {
  if (writerFormats) return k % cycleLength != cycleLength - 1;
  return k == 0 || (cycleLength > 0 && k % cycleLength == 0);
}

int helperOf(uint64_t k) {
  if (writerFormats) return 0;
  if (cycleLength > 0) return static_cast<int>(k % cycleLength) - 1;
  return static_cast<int>((k - 1) % static_cast<uint64_t>(helperCount));
}

// How many stripes further on the same helper's next one is.
uint64_t helperStride() {
  return cycleLength > 0 ? cycleLength : static_cast<uint64_t>(helperCount);
}

// The stripe buffer that stripe k, a helper's, formats into. The block writer's stripes, one of
// every cycle, take its two buffers in turn.
int bufferOf(uint64_t k) {
  const uint64_t turn = writerFormats ? k / cycleLength : k;
  return static_cast<int>(turn % static_cast<uint64_t>(stripeBufferCount));
}

int slotOf(int helper) {
  return helper + 1;  // slot 0 is the output writer's
}

// Formats whole records from the window on into the segment, passing over comment lines as the
// record parser does (they have no output), until the sweep leaves a record to the record parser,
// the stripe ends or the buffer is full; with lead, up to the stripe's first record. True when the
// stripe must end here: the buffer is full, the reading ended, or a comment line has no line end
// in the stripe.
bool formatSegment(WritingPart& part, Window* w, int32_t* used, bool lead,
                   WrittenSegment* segment) {
  PartInput& input = *part.input;
  bool fresh = false;  // the window was topped up since the sweep last took anything
  while (w->at < input.next && !input.cancelled.load(std::memory_order_relaxed)) {
    const uint64_t left = lead ? 1 : input.next - w->at;
    const int32_t stopAt = left < uint64_t{INT32_MAX} ? static_cast<int32_t>(left) : INT32_MAX;
    const WholeRecordsWritten written =
        w->held == 0 ? WholeRecordsWritten{0, 0, 0, false}
                     : writeWholeRecords(bytesOf(input, *w), sweptLength(*w), stopAt,
                                         part.output + *used, stripeOutputSize - *used);
    if (written.taken > 0) {
      segment->records += written.records;
      *used += written.written;
      take(w, written.taken);
      segment->resume = w->at;
      fresh = false;
      if (lead && written.records > 0) return false;
      continue;
    }
    // A full buffer ends the stripe: the pass writes the rest itself.
    if (written.outOfRoom) return true;
    const AfterSweep next = stepAfterSweep(input, w, &fresh, &segment->commentLines);
    if (next != AfterSweep::GoOn) return next == AfterSweep::PartEnd;
    segment->resume = w->at;
  }
  return false;
}

void formatStripe(void* argument) {
  WritingPart& part = *static_cast<WritingPart*>(argument);
  PartInput& input = *part.input;
  if (writingHelperProbe != nullptr) writingHelperProbe();
  Window w;
  if (!findFirstRecordStart(input, &w)) return;
  int32_t used = 0;
  bool lead = true;  // the stripe's first record, a segment of its own
  for (;;) {
    if (part.segmentCount == maxWrittenSegments) return;
    WrittenSegment& segment = part.segments[part.segmentCount];
    segment = WrittenSegment{w.at, w.at, 0, 0, used, 0};
    const bool stopped = formatSegment(part, &w, &used, lead, &segment);
    segment.outputLength = used - segment.outputAt;
    const bool tookLead = lead && segment.records > 0;
    lead = false;
    if (segment.resume != segment.start) ++part.segmentCount;
    if (stopped || w.at >= input.next || input.cancelled.load(std::memory_order_relaxed)) return;
    if (tookLead) continue;
    // The record here is left to the pass: the helper goes on where the record parser will stand
    // after it, unless the file or the reading ended here.
    if (w.held == 0 || !passRecord(input, &w)) return;
  }
}

// Hands stripe k to its helper, once the writer is done with the buffer it takes.
void startStripe(uint64_t k) {
  const int helper = helperOf(k);
  WritingPart& part = writingParts[helper];
  const int buffer = bufferOf(k);
  awaitOutputTicket(stripeBufferTickets[buffer]);
  part.output = stripeBuffers[buffer];
  part.input->begin = k * stripeLength;
  part.input->next = k + 1 == stripeCount ? UINT64_MAX : (k + 1) * stripeLength;
  part.segmentCount = 0;
  part.nextSegment = 0;
  part.started = true;
  ++writingHelperCounts.stripesStarted;
  if (writerFormats)
    giveWriterWork(formatStripe, &part);
  else
    startBackgroundJob(slotOf(helper), formatStripe, &part);
}

// Waits until helper j is done with its stripe.
void awaitHelper(int j) {
  if (writerFormats)
    awaitWriterWork();
  else
    finishBackgroundJob(slotOf(j));
}

// The input bytes of a stripe whose output fills about seven eighths of its buffer, by the
// measured widths.
uint64_t stripeLengthFor(uint64_t bytes, uint64_t expectedOutput) {
  const uint64_t output = expectedOutput > bytes ? expectedOutput : bytes;
  const uint64_t length = static_cast<uint64_t>(
      static_cast<double>(bytes) / static_cast<double>(output) * (stripeOutputSize / 8 * 7));
  if (length < shortestStripe) return shortestStripe;
  return length > longestStripe ? longestStripe : length;
}

}  // namespace

void startWritingHelpers(FileHandle inputFile, uint64_t expectedOutput) {
  helperCount = 0;
  stripeCount = 0;
  cycleLength = 0;
  writerFormats = false;
  currentStripe = 1;
  writingHelperCounts = WritingHelperCounts{};
  uint64_t bytes = 0;
  if (!writeWithHelpers || !sweepCanMeasure() || !fileSize(inputFile, &bytes) || bytes < 2) return;
  // One processor for the pass, one for the block writer, the rest for helpers; on two
  // processors the block writer is the one helper.
  const bool writerShare = processorCount() == 2;
  int helpers = writerShare ? 1 : processorCount() - 2;
  if (helpers > maxHelpers) helpers = maxHelpers;
  if (helpers < 1) return;
  stripeLength =
      writingStripeLength != 0 ? writingStripeLength : stripeLengthFor(bytes, expectedOutput);
  stripeCount = (bytes + stripeLength - 1) / stripeLength;
  if (stripeCount < 2) return;
  if (static_cast<uint64_t>(helpers) > stripeCount - 1) helpers = static_cast<int>(stripeCount - 1);
  for (int j = 0; j < helpers; ++j) {
    WritingPart& part = writingParts[helperCount];
    part.input = &partInputs[helperCount];
    if (!openFileAgain(inputFile, &part.input->file)) break;
    part.input->cancelled.store(false, std::memory_order_relaxed);
    part.started = false;
    ++helperCount;
  }
  if (helperCount == 0) return;
  cycleLength =
      helperCount <= mostHelpersWithPassShare ? static_cast<uint64_t>(helperCount) + 1 : 0;
  writerFormats = writerShare;
  if (writerFormats) cycleLength = writerCycleLength;
  // The block writer's next stripe is given it as the pass hands over the stretches of its last
  // one, which wait in their buffer to be written: two buffers, taken in turn, are enough.
  stripeBufferCount = writerFormats ? 2 : helperCount + spareStripeBuffers;
  for (int b = 0; b < stripeBufferCount; ++b) stripeBufferTickets[b] = outputWriteTicket();
  for (uint64_t k = 1; k < stripeCount && k <= helperStride(); ++k)
    if (!passFormats(k)) startStripe(k);
}

bool takeHelpedStretch(HelpedStretch* stretch, uint64_t* stopOffset) {
  const RunState& run = runState;
  while (helperCount > 0 && currentStripe < stripeCount) {
    // A stripe of the pass's own: its sweep goes on up to the next stripe's start.
    if (passFormats(currentStripe)) {
      ++currentStripe;
      continue;
    }
    const int helper = helperOf(currentStripe);
    WritingPart& part = writingParts[helper];
    const uint64_t here = inputPosition();
    if (here < part.input->begin) {
      *stopOffset = part.input->begin;
      return false;
    }
    if (part.started) {
      awaitHelper(helper);
      part.started = false;
    }
    while (part.nextSegment < part.segmentCount) {
      const WrittenSegment& segment = part.segments[part.nextSegment];
      if (here < segment.start) {
        *stopOffset = segment.start;
        return false;
      }
      ++part.nextSegment;
      if (segment.start != here || inputReader.hasLookahead || run.stopRequested ||
          run.recordCount == 0)
        continue;
      stretch->bytes = part.output + segment.outputAt;
      stretch->length = static_cast<uint32_t>(segment.outputLength);
      stretch->resume = segment.resume;
      stretch->records = segment.records;
      stretch->commentLines = segment.commentLines;
      ++writingHelperCounts.stretchesTaken;
      return true;
    }
    // Done with this stripe: the writer has all of it that it reads from the buffer, and its helper
    // takes its next stripe.
    stripeBufferTickets[bufferOf(currentStripe)] = outputWriteTicket();
    if (currentStripe + helperStride() < stripeCount) startStripe(currentStripe + helperStride());
    ++currentStripe;
  }
  *stopOffset = UINT64_MAX;
  return false;
}

void finishWritingHelpers() {
  for (int j = 0; j < helperCount; ++j) partInputs[j].cancelled.store(true);
  for (int j = 0; j < helperCount; ++j) {
    awaitHelper(j);
    writingParts[j].started = false;
    closeFile(partInputs[j].file);
    partInputs[j].file = noFile;
  }
  helperCount = 0;
  stripeCount = 0;
  cycleLength = 0;
  writerFormats = false;
}

}  // namespace kolvo
