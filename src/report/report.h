// The reports that close the measuring pass and the run.
#pragma once

#include <cstdint>

namespace kolvo {

// Record count, first record's field count and the widths of its positions.
void printMeasurementReport();

// Records created and output size (unless parse-only), and the time taken.
void printFinalReport();

// Prints the count with commas between groups of three digits, " bytes" and a line end.
void printByteCount(uint64_t count);

// The size of the file at path; on failure false, and *size is left alone.
bool queryFileSize(const char* path, uint64_t* size);

}  // namespace kolvo
