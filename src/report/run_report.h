// The report of a run for scripts (--report): one JSON object with the status and its cause, the
// files, the counts, the columns and the misfits. docs/report.md describes its keys.
#pragma once

#include <cstdint>

#include "kolvo/platform.h"

namespace kolvo {

// What the run driver notes as the run goes, beyond runState, whose counters the writing pass
// sets back.
struct RunFacts {
  bool firstPassStarted = false;  // runState.startTicks was taken
  bool firstPassEnded = false;    // the first pass ran to its end or its stop
  int32_t recordsRead = 0;        // data records of the first pass (a header record left out)
  int32_t linesRead = 0;          // records and comment lines of the first pass
  bool writingPassRan = false;
  int32_t recordsWritten = 0;  // data records of the writing pass
};
extern RunFacts runFacts;

// Clears the facts, at the start of a run.
void startRunFacts();
// Notes the first pass's counts from runState, at its end or stop; and the writing pass's.
void noteFirstPassEnd();
void noteWritingPassEnd();

// Writes the report of the run that ends with status to the open file, through a fixed buffer.
// False when a write failed; the error is left for lastError().
bool writeRunReport(FileHandle file, int status);

}  // namespace kolvo
