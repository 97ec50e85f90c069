// The byte-at-a-time record parser the tests hold the program's parser against.
#pragma once

#include <string>

#include "kolvo/platform.h"
#include "kolvo/records.h"

namespace reference {

// Parses the next record exactly as kolvo::readRecord must: same fields to emitField, same
// messages, same counters, same outcome.
kolvo::RecordOutcome referenceReadRecord(kolvo::FileHandle inputFile, kolvo::FileHandle outputFile);

// The record end that settings.recordEnd names, as the reference writes it after each record.
std::string referenceRecordEnd();

}  // namespace reference
