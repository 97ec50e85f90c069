// The record parser in its plainest form: every byte is taken through readInputByte and the
// loop's tests one at a time. The tests compare the program's parser, which copies runs of
// ordinary bytes in one step, with this one.
#include "reference_parser.h"

#include "console/console.h"
#include "input/record_parser.h"
#include "output/field_sink.h"

namespace reference {

using namespace kolvo;

namespace {

constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char lineFeed = 0x0A;

bool isLineEnd(unsigned char byte) {
  return byte == carriageReturn || byte == lineFeed ||
         (settings.eolChar != 0 && byte == settings.eolChar);
}

// The state of the record being parsed; it lives for one call of readRecord.
struct RecordState {
  FileHandle outputFile;
  int32_t position = 0;        // position of the field in progress
  int32_t fieldLength = 0;     // bytes of the field in progress in fieldBuffer
  bool escapePending = false;  // the byte before was the escape byte, outside quotes
  bool inQuotes = false;       // the field in progress was opened by a quote byte
  bool quotePending = false;   // a quote inside quotes not yet known to close the field

  void store(unsigned char byte) { fieldBuffer[fieldLength++] = byte; }

  void handOver() {
    fieldBuffer[fieldLength] = 0;
    emitField(position, fieldBuffer, fieldLength, outputFile);
    ++position;
    fieldLength = 0;
  }

  // One byte through the rows of the field state machine, first match acting.
  void feed(unsigned char byte) {
    const Settings& s = settings;
    if (quotePending) {
      if (byte == s.delimiter) {
        quotePending = false;
        inQuotes = false;
        handOver();
      } else if (byte == s.quoteChar) {
        store(s.quoteChar);
      } else {
        quotePending = false;
        store(s.quoteChar);
        store(byte);
      }
    } else if (inQuotes) {
      if (byte == s.quoteChar)
        quotePending = true;
      else
        store(byte);
    } else if (escapePending) {
      escapePending = false;
      store(byte);
    } else if (s.escapeChar != 0 && byte == s.escapeChar) {
      escapePending = true;
    } else if (fieldLength == 0 && s.quoteChar != 0 && byte == s.quoteChar) {
      inQuotes = true;
    } else if (byte == s.delimiter) {
      handOver();
    } else {
      store(byte);
    }
  }
};

// How the record's first bytes arrived from the search for the first byte.
enum class RecordStart {
  FirstByte,       // an ordinary first byte, for the state machine
  PrefixThenByte,  // part of the comment prefix matched; the byte that differed follows
  PrefixThenEnd,   // part of the comment prefix matched, then the input ended
};

}  // namespace

RecordOutcome referenceReadRecord(FileHandle inputFile, FileHandle outputFile) {
  const Settings& s = settings;
  RunState& run = runState;
  RecordState record;
  record.outputFile = outputFile;

  // Skip empty lines and comment lines up to the record's first byte.
  unsigned char byte = 0;
  bool skippingComment = false;
  RecordStart start = RecordStart::FirstByte;
  if (!readInputByte(inputFile, &byte)) return RecordOutcome::EndOfInput;
  for (;;) {
    if (isLineEnd(byte)) {
      if (skippingComment) {
        ++run.lineCount;
        skippingComment = false;
      }
    } else if (skippingComment) {
      // Within a comment line only an end-of-line byte means anything.
    } else if (s.commentLength > 0 && byte == s.commentPrefix[0]) {
      record.store(byte);
      bool matched = true;
      for (int k = 1; k < s.commentLength; ++k) {
        if (!readInputByte(inputFile, &byte)) {
          start = RecordStart::PrefixThenEnd;
          matched = false;
          break;
        }
        if (byte != s.commentPrefix[k]) {
          start = RecordStart::PrefixThenByte;
          matched = false;
          break;
        }
        record.store(byte);
      }
      if (!matched) break;
      record.fieldLength = 0;
      skippingComment = true;
    } else {
      break;
    }
    if (!readInputByte(inputFile, &byte)) {
      if (skippingComment) ++run.lineCount;
      return RecordOutcome::EndOfInput;
    }
  }

  // Start the record, then run the byte loop until its line or the input ends.
  bool haveByte = false;  // byte still has to go through the loop's tests
  bool ended = start == RecordStart::PrefixThenEnd || run.stopRequested;
  if (!ended) {
    if (start == RecordStart::FirstByte)
      record.feed(byte);
    else
      haveByte = true;
  }
  while (!ended) {
    if (!haveByte && !readInputByte(inputFile, &byte)) break;
    haveByte = false;
    if (isLineEnd(byte)) break;
    if (record.fieldLength > maxFieldLength) {
      // An over-long field: keep what it holds and drop the rest of its line.
      if (outputFile == noFile)
        print("\n*** Warning: Line %d exceeds maximum line length - truncating\n",
              run.lineCount + 1);
      while (readInputByte(inputFile, &byte) && !isLineEnd(byte)) {
      }
      break;
    }
    if (run.stopRequested) break;
    record.feed(byte);
  }

  // The end of the record.
  record.handOver();
  const int32_t fieldCount = record.position;
  if (record.inQuotes && !record.quotePending && outputFile == noFile)
    print("\n*** Warning: Quote has not been terminated on Line %d\n", run.lineCount + 1);
  if (run.recordCount == 0) {
    run.referenceFieldCount = fieldCount;
    run.referenceLine = run.lineCount;
  } else if (fieldCount != run.referenceFieldCount && outputFile == noFile &&
             !run.acceptAllMismatches) {
    print("\n*** Warning: Line %d has %d fields - Line %d has %d fields\n", run.lineCount + 1,
          fieldCount, run.referenceLine + 1, run.referenceFieldCount);
    print("Do you want to continue (y/n/a)? ");
    const PromptAnswer answer = askKey(true);
    if (answer == PromptAnswer::No) return RecordOutcome::Stopped;
    if (answer == PromptAnswer::All) run.acceptAllMismatches = true;
  }
  ++run.lineCount;
  ++run.recordCount;
  return run.stopRequested ? RecordOutcome::Stopped : RecordOutcome::Record;
}

}  // namespace reference
