// The fixed-width output: the width table, the pad block and the field sink.
#pragma once

#include <cstdint>

#include "kolvo/platform.h"

namespace kolvo {

// Zeroes every width and fills the pad block with spaces. First step of every run.
void resetWidthTable();

// Measures the field (outputFile is noFile) or writes it padded to its position's width. A
// failure prints its message and sets runState.stopRequested.
void emitField(int32_t position, const unsigned char* bytes, int32_t length, FileHandle outputFile);

}  // namespace kolvo
