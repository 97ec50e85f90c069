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

}  // namespace parser_passes
