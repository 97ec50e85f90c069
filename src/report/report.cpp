// The measurement report after the first pass and the final report of the run.
#include "report/report.h"

#include <cstdint>

#include "console/console.h"
#include "kolvo/platform.h"
#include "kolvo/records.h"

namespace kolvo {

// Formats the run's figures from the shared runState, settings and widthTable for the console.
// Both reports take their record count from this function, so the header is subtracted in one
// place, and an input with no records stays at 0 instead of -1.
int32_t dataRecords() {
  const int32_t records = runState.recordCount;
  return settings.header && records > 0 ? records - 1 : records;
}

void printMeasurementReport() {
  print("\nNumber of Records : %d\n", dataRecords());
  print("Number of Fields  : %d  ", runState.referenceFieldCount);
  print("(");
  // The second bound keeps the index inside the width table; the field count printed above is not
  // capped.
  for (int32_t i = 0; i < runState.referenceFieldCount && i < maxFieldCount; ++i) {
    if (i > 0) print(", ");
    print("%d", widthTable.widths[i]);
  }
  print(")\n");
}

void printFinalReport() {
  // Unsigned arithmetic: one wrap of the tick counter still gives the true difference.
  const uint32_t elapsed = tickCount() - runState.startTicks;
  if (!settings.parseOnly) {
    print("\nRecords Created   : %d\n", dataRecords());
    print("File Size         : ");
    if (runState.outputSizeKnown)
      printByteCount(runState.outputSize);
    else
      print("*** ERROR ***\n");
  }
  // Text fields that a layout's column cut to its width, counted in the first pass.
  if (runState.truncatedFields > 0) print("Fields Truncated  : %d\n", runState.truncatedFields);
  if (runState.replacedCount > 0) {
    // The count is 64-bit but %d takes an int, so anything larger prints as 2147483647.
    const uint64_t replaced = runState.replacedCount;
    print("Replaced          : %d\n",
          replaced > uint64_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(replaced));
  }
  print("Time Taken        : ");
  if (elapsed < 1000) {
    print("%d ms\n", static_cast<int>(elapsed));
  } else if (elapsed < 60000) {
    const int seconds = static_cast<int>(elapsed / 1000);
    // Cut, not rounded: 12345 ms prints 12.34s, and 5007 ms has 0 hundredths and prints 5s.
    const int hundredths = static_cast<int>(elapsed % 1000 / 10);
    if (hundredths != 0) {
      print("%d.%02ds", seconds, hundredths);
      print("\n");
    } else {
      print("%ds\n", seconds);
      print("\n");
    }
  } else {
    print("%dm %ds\n", static_cast<int>(elapsed / 60000), static_cast<int>(elapsed % 60000 / 1000));
  }
}

void printByteCount(uint64_t count) {
  // The digit loop below would produce no digit for 0.
  if (count == 0) {
    print("0 bytes\n");
    return;
  }
  char text[64];
  // Digits come out lowest first, so the text is built backwards from the end.
  int at = sizeof text - 1;
  text[at] = '\0';
  int digits = 0;
  while (count != 0) {
    text[--at] = static_cast<char>('0' + count % 10);
    count /= 10;
    // Testing the remaining count avoids a leading comma: 123456 gives 123,456.
    if (++digits % 3 == 0 && count != 0) text[--at] = ',';
  }
  print("%s bytes\n", text + at);
}

bool queryFileSize(FileHandle file, uint64_t* size) {
  // A local takes the result, so a failed call cannot touch *size.
  uint64_t bytes = 0;
  if (!fileSize(file, &bytes)) return false;
  *size = bytes;
  return true;
}

}  // namespace kolvo
