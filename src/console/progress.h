// The progress indicator of a long pass: after the pass's progress text, on a terminal only, how
// much of the input has been read and how fast, redrawn a few times a second in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kolvo {

// Starts the indicator for one pass, right after the pass's progress text was printed. totalBytes
// is the input's size, 0 when it is not known (then the bytes read so far stand in place of the
// share). Nothing is ever shown
// when standard output is not a terminal, nor before the pass has run for half a second.
void startProgress(uint64_t totalBytes);

// Tells the indicator that the input has delivered bytesSoFar bytes in this pass; called after
// every block read. Costs one tick count between redraws, and nothing at all off a terminal;
// draws nothing while the process is in its terminal's background.
void progressBlockRead(uint64_t bytesSoFar);

// Erases the indicator, if it is shown, and stops it until the next startProgress.
void stopProgress();

// Erases the indicator, if it is shown, and leaves the cursor where the indicator began; the
// indicator is drawn again at the next redraw. print() calls it before it writes anything.
void eraseProgress();

// Follows the column of the console's cursor through text written to standard output; print()
// hands it every piece it writes. The indicator is only drawn where it fits in the line.
void noteConsoleText(const char* bytes, std::size_t length);

}  // namespace kolvo
