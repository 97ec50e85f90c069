// The progress indicator. It stands on the line of the pass's progress text, right after it, and
// is redrawn in place with backspaces: a carriage return would go back to the start of the line
// and take the progress text with it. Before any other text is printed the indicator is blanked
// out and the cursor put back where it began, so the screen ends as if it had never been there.
#include "console/progress.h"

#include "kolvo/platform.h"

namespace kolvo {

namespace {

constexpr uint32_t firstDrawMs = 500;  // a pass shorter than this shows nothing
constexpr uint32_t redrawMs = 250;     // time between two redraws
// The indicator is drawn only where it ends before this column. Backspaces cannot go back over
// a line that wrapped, so the indicator keeps within the narrowest common screen width.
constexpr int lineWidth = 80;
constexpr int maxTextLength = 40;  // " 100%  18446744073709 MB/s" and the like

struct Progress {
  bool running = false;     // between startProgress and stopProgress, on a terminal
  uint64_t totalBytes = 0;  // size of the input; 0: unknown
  uint32_t startTicks = 0;  // tick count at startProgress
  uint32_t nextDraw = 0;    // no redraw before this tick count
  int shownLength = 0;      // bytes of the indicator on the screen; 0: nothing shown
  int column = 0;           // the cursor's column after the printed text, indicator aside
};

Progress progress;

int appendDecimal(char* text, int length, uint64_t value) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) text[length++] = digits[--count];
  return length;
}

int appendText(char* text, int length, const char* literal) {
  while (*literal != '\0') text[length++] = *literal++;
  return length;
}

// " 42%  310 MB/s", or " 1240 MB  310 MB/s" (what was read so far) when the size of the input
// is unknown, as for a pipe.
int formatIndicator(char* text, uint64_t bytes, uint32_t elapsedMs) {
  int length = appendText(text, 0, " ");
  const uint64_t total = progress.totalBytes;
  if (total != 0) {
    uint64_t percent = 100;
    if (bytes < total) {
      percent = total > UINT64_MAX / 100 ? bytes / (total / 100) : bytes * 100 / total;
    }
    length = appendDecimal(text, length, percent);
    length = appendText(text, length, "%  ");
  } else if (bytes >= 1000000) {
    length = appendDecimal(text, length, bytes / 1000000);
    length = appendText(text, length, " MB  ");
  } else {
    length = appendDecimal(text, length, bytes / 1000);
    length = appendText(text, length, " KB  ");
  }
  const uint64_t ms = elapsedMs == 0 ? 1 : elapsedMs;
  const uint64_t perSecond = bytes > UINT64_MAX / 1000 ? bytes / ms * 1000 : bytes * 1000 / ms;
  if (perSecond >= 1000000) {
    length = appendDecimal(text, length, perSecond / 1000000);
    return appendText(text, length, " MB/s");
  }
  length = appendDecimal(text, length, perSecond / 1000);
  return appendText(text, length, " KB/s");
}

void writeRepeated(char byte, int count) {
  char run[maxTextLength];
  for (int i = 0; i < count; ++i) run[i] = byte;
  if (count > 0) consoleWrite(run, static_cast<std::size_t>(count));
}

void draw(uint64_t bytes, uint32_t elapsedMs) {
  char text[maxTextLength];
  const int length = formatIndicator(text, bytes, elapsedMs);
  if (progress.column + length >= lineWidth) {
    eraseProgress();
    consoleEndPrint();
    return;
  }
  // Back to where the indicator begins, the new text over the old, and blanks over whatever of
  // the old text stands beyond the new one.
  const int leftOver = progress.shownLength > length ? progress.shownLength - length : 0;
  writeRepeated('\b', progress.shownLength);
  consoleWrite(text, static_cast<std::size_t>(length));
  writeRepeated(' ', leftOver);
  writeRepeated('\b', leftOver);
  consoleEndPrint();
  progress.shownLength = length;
}

}  // namespace

void startProgress(uint64_t totalBytes) {
  stopProgress();
  progress.totalBytes = totalBytes;
  progress.running = consoleIsTerminal();
  // Off a terminal the clock is not even read: the indicator leaves no trace there.
  if (!progress.running) return;
  progress.startTicks = tickCount();
  progress.nextDraw = progress.startTicks + firstDrawMs;
}

void progressBlockRead(uint64_t bytesSoFar) {
  if (!progress.running) return;
  const uint32_t now = tickCount();
  // Signed difference, so that a wrap of the tick counter changes nothing.
  if (static_cast<int32_t>(now - progress.nextDraw) < 0) return;
  progress.nextDraw = now + redrawMs;
  // In the background of its terminal the process draws nothing among the foreground job's text.
  if (!consoleInForeground()) return;
  draw(bytesSoFar, now - progress.startTicks);
}

void stopProgress() {
  const bool shown = progress.shownLength != 0;
  eraseProgress();
  if (shown) consoleEndPrint();
  progress.running = false;
}

void eraseProgress() {
  const int length = progress.shownLength;
  if (length == 0) return;
  writeRepeated('\b', length);
  writeRepeated(' ', length);
  writeRepeated('\b', length);
  progress.shownLength = 0;
}

void noteConsoleText(const char* bytes, std::size_t length) {
  int column = progress.column;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\n' || byte == '\r') {
      column = 0;
    } else if (byte == '\b') {
      if (column > 0) --column;
    } else if (byte == '\t') {
      if (column < lineWidth) column = (column / 8 + 1) * 8;
    } else if (column < lineWidth) {
      // Every other byte takes a column, also each byte of a multi-byte character: the count
      // may come out too high, which only keeps the indicator off a line that might wrap.
      ++column;
    }
  }
  progress.column = column;
}

}  // namespace kolvo
