// Helpers of the writing pass: each formats its stripe into a stripe buffer of its own, in
// segments (helper_stripes.h), with the pass's own sweep (writeWholeRecords), so that the
// formatting is written once for the pass and its helpers.
//
// The input is divided into stripes of equal length; the pass itself writes the records of the
// first, and stripe k after it goes to helper (k - 1) mod H, each helper holding one stripe at a
// time. One or two helpers format more slowly than the block writer writes: then the pass formats
// the first stripe of every cycle of H + 1 itself, and stripe k goes to helper k mod (H + 1) - 1.
// On two processors there is no helper thread: the block writer is the one helper, and formats the
// last stripe of every cycle of writerCycleLength between its writes (giveWriterWork), while the
// pass formats the others. A full stripe buffer ends the stripe, and the pass formats the rest.
//
// The pass takes a segment only where it stands exactly at its start, at a record start, with
// nothing held back by the reader: from there its own sweep would have made the very bytes the
// helper made. It hands the segment to the block writer after everything before it, a large one
// to be written from the stripe buffer where it stands, so the file is always the output's
// beginning. Once the pass is done with a stripe, its helper takes its next one (H, or H + 1,
// stripes further on), in the next of a ring of stripe buffers a few longer than the helpers, once
// the writer is done with what that buffer held. Everything that prints, asks, or writes a
// process-wide record stays with the pass: a helper writes only its stripe and its stripe buffer.
#include "input/writing_helpers.h"

#include <cstring>

#include "input/helper_stripes.h"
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

struct WritingPolicy;
using WritingStripe = HelperStripe<WritingPolicy>;

// A segment's output stands from outputAt on in its stripe buffer.
struct WrittenSegment : SegmentSpan {
  int32_t outputAt = 0;
  int32_t outputLength = 0;
};

struct StripeOutput {
  unsigned char* buffer = nullptr;  // the stripe buffer
  int32_t used = 0;                 // bytes of it formatted
};

// A stripe's output is never more than this bigger than the estimate it was cut for; the stripes
// are kept between these lengths of input.
constexpr uint64_t shortestStripe = uint64_t{1} << 14;
constexpr uint64_t longestStripe = uint64_t{8} << 20;

// The stripe buffers, used in turn: stripe k formats into buffer k mod (helpers + spares). The
// spares let a helper begin its next stripe while the writer still writes the last few the pass
// took from their buffers; only as many buffers as are used are ever touched.
constexpr int spareStripeBuffers = 3;
constexpr int maxStripeBuffers = maxHelpers + spareStripeBuffers;
unsigned char stripeBuffers[maxStripeBuffers][stripeOutputSize + outputBufferSlack];
// Per buffer, the output ticket after which the writer no longer reads it.
uint32_t stripeBufferTickets[maxStripeBuffers];
int stripeBufferCount = 0;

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

// The stripe buffer that stripe k, a helper's, formats into. The block writer's stripes, one of
// every cycle, take its two buffers in turn.
int bufferOf(uint64_t k) {
  const uint64_t turn = writerFormats ? k / writerCycleLength : k;
  return static_cast<int>(turn % static_cast<uint64_t>(stripeBufferCount));
}

// What the writing helpers do with their segments: format them into the stripe buffer.
struct WritingPolicy {
  using Segment = WrittenSegment;
  using Results = StripeOutput;

  static void beginStripe(WritingStripe& part) {
    if (writingHelperProbe != nullptr) writingHelperProbe();
    part.results.used = 0;
  }

  static bool beginSegment(WritingStripe& part, Segment* segment, uint64_t at) {
    *segment = Segment{};
    segment->start = at;
    segment->resume = at;
    segment->outputAt = part.results.used;
    return true;
  }

  static SweptRecords sweep(WritingStripe& part, Segment*, const unsigned char* bytes,
                            int32_t length, int32_t stopAt) {
    StripeOutput& output = part.results;
    const WholeRecordsWritten written = writeWholeRecords(
        bytes, length, stopAt, output.buffer + output.used, stripeOutputSize - output.used);
    output.used += written.written;
    return {written.taken, written.records, written.outOfRoom};
  }

  static void keepSegment(WritingStripe& part, Segment* segment) {
    segment->outputLength = part.results.used - segment->outputAt;
  }

  // Once the writer is done with the buffer the stripe takes.
  static void startJob(WritingStripe& part, uint64_t k, int helper) {
    const int buffer = bufferOf(k);
    awaitOutputTicket(stripeBufferTickets[buffer]);
    part.results.buffer = stripeBuffers[buffer];
    ++writingHelperCounts.stripesStarted;
    if (writerFormats)
      giveWriterWork(sweepStripe<WritingPolicy>, &part);
    else
      startBackgroundJob(slotOf(helper), sweepStripe<WritingPolicy>, &part);
  }

  static void awaitJob(int helper) {
    if (writerFormats)
      awaitWriterWork();
    else
      finishBackgroundJob(slotOf(helper));
  }

  // The writer has all of the stripe that it reads from the buffer.
  static void stripeDone(uint64_t k) { stripeBufferTickets[bufferOf(k)] = outputWriteTicket(); }
};

HelperStripes<WritingPolicy> stripes;

// The input bytes of a stripe whose output fills about seven eighths of its buffer, by the
// measured widths.
uint64_t stripeLengthFor(uint64_t bytes, uint64_t expectedOutput) {
  const uint64_t output = expectedOutput > bytes ? expectedOutput : bytes;
  const uint64_t length = static_cast<uint64_t>(
      static_cast<double>(bytes) / static_cast<double>(output) * (stripeOutputSize / 8 * 7));
  if (length < shortestStripe) return shortestStripe;
  return length > longestStripe ? longestStripe : length;
}

// Which stripes the pass formats: with one or two helpers the first of every cycle of H + 1; with
// more only the input's first; with the block writer as the helper all but the last of every
// cycle of writerCycleLength.
void planCycles(StripePlan* plan) {
  const uint64_t helpers = static_cast<uint64_t>(plan->helperCount);
  if (writerFormats) {
    plan->cycle = writerCycleLength;
    plan->passShare = writerCycleLength - 1;
    plan->shift = 0;
  } else if (plan->helperCount <= mostHelpersWithPassShare) {
    plan->cycle = helpers + 1;
    plan->passShare = 1;
    plan->shift = 0;
  } else {
    // Stripe k (k >= 1) is helper (k - 1) mod H's.
    plan->cycle = helpers;
    plan->passShare = 0;
    plan->shift = helpers - 1;
  }
}

}  // namespace

void startWritingHelpers(FileHandle inputFile, uint64_t expectedOutput) {
  StripePlan& plan = stripes.plan;
  plan = StripePlan{};
  writerFormats = false;
  writingHelperCounts = WritingHelperCounts{};
  uint64_t bytes = 0;
  if (!writeWithHelpers || !sweepCanMeasure() || !fileSize(inputFile, &bytes) || bytes < 2) return;
  // One processor for the pass, one for the block writer, the rest for helpers; on two
  // processors the block writer is the one helper.
  const bool writerShare = processorCount() == 2;
  int helpers = writerShare ? 1 : processorCount() - 2;
  if (helpers > maxHelpers) helpers = maxHelpers;
  if (helpers < 1) return;
  const uint64_t stripeLength =
      writingStripeLength != 0 ? writingStripeLength : stripeLengthFor(bytes, expectedOutput);
  const uint64_t stripeCount = (bytes + stripeLength - 1) / stripeLength;
  if (stripeCount < 2) return;
  if (static_cast<uint64_t>(helpers) > stripeCount - 1) helpers = static_cast<int>(stripeCount - 1);
  openHelpers(stripes, inputFile, helpers);
  if (plan.helperCount == 0) return;
  plan.stripeLength = stripeLength;
  plan.stripeCount = stripeCount;
  plan.currentStripe = 1;
  writerFormats = writerShare;
  planCycles(&plan);
  // The block writer's next stripe is given it as the pass hands over the stretches of its last
  // one, which wait in their buffer to be written: two buffers, taken in turn, are enough.
  stripeBufferCount = writerFormats ? 2 : plan.helperCount + spareStripeBuffers;
  for (int b = 0; b < stripeBufferCount; ++b) stripeBufferTickets[b] = outputWriteTicket();
  startFirstCycle(stripes);
}

bool takeHelpedStretch(HelpedStretch* stretch, uint64_t* stopOffset) {
  const OfferedSegment<WritingPolicy> offered = offerSegment(stripes, stopOffset);
  if (offered.segment == nullptr) return false;
  const WrittenSegment& segment = *offered.segment;
  stretch->bytes = offered.part->results.buffer + segment.outputAt;
  stretch->length = static_cast<uint32_t>(segment.outputLength);
  stretch->resume = segment.resume;
  stretch->records = segment.records;
  stretch->commentLines = segment.commentLines;
  ++writingHelperCounts.stretchesTaken;
  return true;
}

void finishWritingHelpers() {
  finishStripes(stripes);
  writerFormats = false;
}

}  // namespace kolvo
