// Both passes of a parser over the in-memory platform, with everything they leave behind, so that
// two parsers can be compared: the program's and the byte-at-a-time reference.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kolvo/platform.h"
#include "kolvo/records.h"

namespace parser_passes {

using Parser = kolvo::RecordOutcome (*)(kolvo::FileHandle, kolvo::FileHandle);

// What one parser did.
struct Passes {
  bool completed = false;     // the files opened and both passes ended within the call limit
  std::string console;        // the measuring pass's text (its length and ':' in front),
                              // "|writing|", the writing pass's text
  std::string fields;         // the writing pass's fields (see runPasses)
  std::vector<int> outcomes;  // each call's outcome; 10 added in the writing pass
  int32_t lineCount = 0, recordCount = 0, referenceFieldCount = 0, referenceLine = 0;
  bool acceptAll = false, stopRequested = false;
  std::vector<int32_t> widths;  // the width table after the measuring pass
  int32_t writtenRecords = 0;   // recordCount after the writing pass
};

// prepare(measuring) lays out a pass: it resets the fake, sets the settings (with a separator of
// at least one byte; any bytes do), adds the input file "in", and scripts keys for the measuring
// pass. The writing pass runs over a fresh reader with every width 0, each piece a write of its
// own, so that its writes show each field exactly as it was handed over. fields holds them with
// each field's length in front, so that no byte of a field can be taken for a boundary: per
// field its length in decimal, ':' and its bytes; '\n' after each record. Fields handed over in
// the call that ended the pass follow the last record without a '\n'.
Passes runPasses(Parser parse, const std::function<void(bool measuring)>& prepare, int maxCalls);

// Both passes as the run driver makes them, with what a user would see: the measuring pass to its
// end or stop, then, when it reached the end, the writing pass with the measured widths.
struct DriverPasses {
  bool completed = false;  // the files opened and the passes ended within the call limit
  bool measured = false;   // the measuring pass reached the end of the input
  int status = -1;         // the writing pass's status; -1 when it did not run
  std::string console;     // as in Passes
  std::string output;      // the output file
  int32_t lineCount = 0, recordCount = 0, referenceFieldCount = 0, referenceLine = 0;
  int32_t writtenRecords = 0;   // recordCount after the writing pass
  std::vector<int32_t> widths;  // the width table after the measuring pass
};

// parse == nullptr runs the driver's own passes (the whole-record sweep, block writing when blocks
// is set); a parser runs in the driver's loops, one piece a write, each record ended by CR LF.
DriverPasses runDriverPasses(Parser parse, const std::function<void(bool measuring)>& prepare,
                             bool blocks, int maxCalls);

}  // namespace parser_passes
