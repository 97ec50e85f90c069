// Helpers of the measuring pass.
//
// Part j of the input begins at byte begin_j. Its helper finds the first record start at or after
// it, the byte after the first line end at or after begin_j - 1, and sweeps whole records from
// there until the first record that starts at or after begin_j+1, the next part's begin, or until
// a record the sweep leaves to the record parser. The pass itself sweeps no record that starts at
// or after begin_j+1 either, so where every record around a begin is of the usual shapes, the pass
// arrives exactly where the next helper started, at a record start, with nothing held back by the
// reader: from there the sequential pass would have swept the very records the helper swept, with
// the same results. Anywhere else (a quoted line end across the begin, a comment or empty line the
// record parser skipped over it, a field count that differs from the pass's reference) the pass
// does not arrive there in that state, or the counts differ, and the helper's work is dropped.
#include "input/measuring_helpers.h"

#include <atomic>
#include <cstring>

#include "input/record_parser.h"
#include "kolvo/records.h"

namespace kolvo {

uint64_t helperPartMinimum = defaultHelperPartMinimum;

namespace {

constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char lineFeed = 0x0A;

struct HelperPart {
  FileHandle file = noFile;  // the helper's own handle on the input
  uint64_t begin = 0;        // the part's first byte
  uint64_t next = 0;         // the next part's begin, or UINT64_MAX for the last part
  std::atomic<bool> cancelled{false};
  // What the helper found, valid once its job has been waited for.
  bool started = false;     // a record start was found in the part
  uint64_t start = 0;       // there
  uint64_t resume = 0;      // the start of the first record it did not take
  int32_t records = 0;      // whole records taken from start to resume
  int32_t fieldCount = -1;  // the field count they all have; -1 when none was taken
  int32_t widths[maxFieldCount];
  unsigned char block[readBlockSize + readBufferSlack];
};

HelperPart parts[maxMeasuringHelpers];
int partCount = 0;  // parts handed to helpers in this pass
int nextPart = 0;   // the first of them neither taken nor dropped yet

int slotOf(int part) {
  return part + 1;  // slot 0 is the output writer's
}

// Fills the part's block from its handle up to a whole block or the end of the file; false on a
// failed read, which the pass will meet there itself and report.
bool fill(HelperPart& part, int32_t* held) {
  while (*held < readBlockSize) {
    uint32_t delivered = 0;
    if (!readFile(part.file, part.block + *held, static_cast<uint32_t>(readBlockSize - *held),
                  &delivered))
      return false;
    if (delivered == 0) return true;
    *held += static_cast<int32_t>(delivered);
  }
  return true;
}

void drop(HelperPart& part, int32_t* held, int32_t count) {
  std::memmove(part.block, part.block + count, static_cast<std::size_t>(*held - count));
  *held -= count;
}

void measurePart(void* argument) {
  HelperPart& part = *static_cast<HelperPart*>(argument);
  const unsigned char eol = settings.eolChar;
  auto isLineEnd = [eol](unsigned char b) {
    return b == carriageReturn || b == lineFeed || (eol != 0 && b == eol);
  };
  // The first record start: after the first line end at or after begin - 1.
  uint64_t at = part.begin - 1;  // the file offset of block[0]
  if (!seekFile(part.file, at)) return;
  int32_t held = 0;
  for (;;) {
    if (part.cancelled.load(std::memory_order_relaxed) || !fill(part, &held) || held == 0) return;
    int32_t i = 0;
    while (i < held && !isLineEnd(part.block[i])) ++i;
    if (i < held) {
      drop(part, &held, i + 1);
      at += static_cast<uint64_t>(i) + 1;
      break;
    }
    at += static_cast<uint64_t>(held);
    held = 0;
    if (at >= part.next) return;
  }
  if (at >= part.next) return;
  part.started = true;
  part.start = part.resume = at;
  // Whole records, block by block; a record the sweep does not take ends the part's work.
  while (at < part.next && !part.cancelled.load(std::memory_order_relaxed) && fill(part, &held) &&
         held > 0) {
    const uint64_t left = part.next - at;
    const int32_t stopAt = left < uint64_t{INT32_MAX} ? static_cast<int32_t>(left) : INT32_MAX;
    const WholeRecordsMeasured measured =
        measureWholeRecords(part.block, held, stopAt, part.widths, part.fieldCount);
    if (measured.taken == 0) break;
    part.records += measured.records;
    part.fieldCount = measured.referenceCount;
    at += static_cast<uint64_t>(measured.taken);
    part.resume = at;
    drop(part, &held, measured.taken);
  }
}

}  // namespace

void startMeasuringHelpers(FileHandle inputFile) {
  partCount = 0;
  nextPart = 0;
  uint64_t bytes = 0;
  if (helperPartMinimum == 0 || !sweepCanMeasure() || !fileSize(inputFile, &bytes)) return;
  // The pass and its helpers each take one part.
  uint64_t count = static_cast<uint64_t>(processorCount());
  if (count > maxMeasuringHelpers + 1) count = maxMeasuringHelpers + 1;
  if (count > bytes / helperPartMinimum) count = bytes / helperPartMinimum;
  if (count < 2) return;
  const uint64_t helpers = count - 1;
  const uint64_t share = bytes / (helpers + 1);
  for (uint64_t j = 1; j <= helpers; ++j) {
    HelperPart& part = parts[partCount];
    if (!openFileAgain(inputFile, &part.file)) break;
    part.begin = j * share;
    part.next = j == helpers ? UINT64_MAX : (j + 1) * share;
    part.cancelled.store(false, std::memory_order_relaxed);
    part.started = false;
    part.start = part.resume = 0;
    part.records = 0;
    part.fieldCount = -1;
    std::memset(part.widths, 0, sizeof part.widths);
    startBackgroundJob(slotOf(partCount), measurePart, &part);
    ++partCount;
  }
}

uint64_t takeHelpedParts(FileHandle inputFile) {
  const RunState& run = runState;
  while (nextPart < partCount) {
    HelperPart& part = parts[nextPart];
    const uint64_t here = inputPosition();
    if (here < part.begin) return part.begin;
    finishBackgroundJob(slotOf(nextPart));
    ++nextPart;
    const bool sameState = part.started && part.start == here && !inputReader.hasLookahead &&
                           !run.stopRequested && run.recordCount > 0;
    const bool countsAgree =
        part.records == 0 || run.acceptAllMismatches || part.fieldCount == run.referenceFieldCount;
    if (!sameState || !countsAgree) continue;
    if (part.resume != here && !repositionInput(inputFile, part.resume, false, 0)) continue;
    for (int32_t i = 0; i < part.fieldCount; ++i) {
      if (part.widths[i] > widthTable.widths[i]) widthTable.widths[i] = part.widths[i];
    }
    runState.lineCount += part.records;
    runState.recordCount += part.records;
  }
  return UINT64_MAX;
}

void finishMeasuringHelpers() {
  for (int j = nextPart; j < partCount; ++j) parts[j].cancelled.store(true);
  for (int j = 0; j < partCount; ++j) {
    finishBackgroundJob(slotOf(j));
    closeFile(parts[j].file);
    parts[j].file = noFile;
  }
  partCount = 0;
  nextPart = 0;
}

}  // namespace kolvo
