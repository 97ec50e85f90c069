// The reports that close the measuring pass and the run.
#pragma once

#include <cstdint>

#include "kolvo/platform.h"

namespace kolvo {

// The records of the pass so far without the header record (--header), which is read but neither
// measured nor written.
int32_t dataRecords();

// Record count, first record's field count and the widths of its positions.
void printMeasurementReport();

// Records created and output size (unless parse-only), and the time taken.
void printFinalReport();

// Prints the count with commas between groups of three digits, " bytes" and a line end.
void printByteCount(uint64_t count);

// The size of the open file; on failure false, and *size is left alone. The run driver asks it of
// the output just before closing it, for the final report.
bool queryFileSize(FileHandle file, uint64_t* size);

}  // namespace kolvo
