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
  std::string console;        // the measuring pass's text, "|writing|", the writing pass's
  std::string fields;         // the writing pass's fields, the separator between, recordMark after
  std::vector<int> outcomes;  // each call's outcome; 10 added in the writing pass
  int32_t lineCount = 0, recordCount = 0, referenceFieldCount = 0, referenceLine = 0;
  bool acceptAll = false, stopRequested = false;
  std::vector<int32_t> widths;  // the width table after the measuring pass
  int32_t writtenRecords = 0;   // recordCount after the writing pass
};

// prepare(measuring) lays out a pass: it resets the fake, sets the settings (with a separator the
// input never holds), adds the input file "in", and scripts keys for the measuring pass. The
// writing pass runs over a fresh reader with every width 0, so that its output shows each field
// exactly as it was handed over.
Passes runPasses(Parser parse, const std::function<void(bool measuring)>& prepare,
                 const std::string& recordMark, int maxCalls);

// Both passes as the run driver makes them, with what a user would see: the measuring pass to its
// end or stop, then, when it reached the end, the writing pass with the measured widths.
struct DriverPasses {
  bool completed = false;  // the files opened and the passes ended within the call limit
  bool measured = false;   // the measuring pass reached the end of the input
  int status = -1;         // the writing pass's status; -1 when it did not run
  std::string console;     // the measuring pass's text, "|writing|", the writing pass's
  std::string output;      // the output file
  int32_t lineCount = 0, recordCount = 0, referenceFieldCount = 0, referenceLine = 0;
  int32_t writtenRecords = 0;      // recordCount after the writing pass
  std::vector<int32_t> widths;     // the width table after the measuring pass
  int32_t greatestFieldCount = 0;  // the most fields of a record measured
};

// parse == nullptr runs the driver's own passes (the whole-record sweep, block writing when blocks
// is set); a parser runs in the driver's loops, one piece a write, each record ended by the record
// end of the settings.
DriverPasses runDriverPasses(Parser parse, const std::function<void(bool measuring)>& prepare,
                             bool blocks, int maxCalls);

}  // namespace parser_passes
