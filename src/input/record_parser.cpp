// The input reader over the input file and the record parser that splits its bytes into records
// and fields, with quoting, escaping, comment lines and the per-record checks.
//
// The byte loop takes runs of ordinary field bytes straight from the reader's block: it searches
// the block for the next byte that can mean something in the current state and copies the run in
// one step. Every other byte goes through the loop's tests and the field state machine one at a
// time, so the results are those of a parser that looks at every byte by itself.
#include "input/record_parser.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/console.h"
#include "output/field_sink.h"
#include "output/output_buffer.h"

namespace kolvo {

InputReader inputReader;
unsigned char fieldBuffer[fieldBufferSize];

namespace {

constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char lineFeed = 0x0A;

uint64_t inputOffset = 0; // bytes read from the input file since it was opened or rewound

bool isLineEnd(unsigned char byte) {
  return byte == carriageReturn || byte == lineFeed ||
         (settings.eolChar != 0 && byte == settings.eolChar);
}

// The bytes that end a run of ordinary field bytes, outside quotes and inside them.
struct ByteSets {
  uint64_t key = ~0ull;    // the settings the sets were made for
  unsigned char plain[6];  // delimiter, escape, CR, LF, eolChar, 0x1A (repeats fill unused slots)
  unsigned char quoted[6]; // quote, CR, LF, eolChar, 0x1A
  bool plainTable[256];
  bool quotedTable[256];
} byteSets;

void prepareByteSets() {
  const Settings& s = settings;
  const uint64_t key = uint64_t{s.delimiter} | uint64_t{s.quoteChar} << 8 |
                       uint64_t{s.escapeChar} << 16 | uint64_t{s.eolChar} << 24 |
                       uint64_t{s.ctrlZAsData} << 32;
  if (key == byteSets.key) return;
  byteSets.key = key;
  std::memset(byteSets.plainTable, 0, sizeof byteSets.plainTable);
  std::memset(byteSets.quotedTable, 0, sizeof byteSets.quotedTable);
  int plainCount = 0;
  int quotedCount = 0;
  auto addPlain = [&](unsigned char b) {
    byteSets.plain[plainCount++] = b;
    byteSets.plainTable[b] = true;
  };
  auto addQuoted = [&](unsigned char b) {
    byteSets.quoted[quotedCount++] = b;
    byteSets.quotedTable[b] = true;
  };
  addPlain(carriageReturn);
  addPlain(lineFeed);
  addPlain(s.delimiter);
  addQuoted(carriageReturn);
  addQuoted(lineFeed);
  if (s.quoteChar != 0) addQuoted(s.quoteChar);
  if (s.escapeChar != 0) addPlain(s.escapeChar);
  if (s.eolChar != 0) {
    addPlain(s.eolChar);
    addQuoted(s.eolChar);
  }
  if (!s.ctrlZAsData) {
    addPlain(ctrlZ);
    addQuoted(ctrlZ);
  }
  while (plainCount < 6) byteSets.plain[plainCount++] = carriageReturn;
  while (quotedCount < 6) byteSets.quoted[quotedCount++] = carriageReturn;
}

// The index of the first byte of bytes[0, length) that is in the set, or length.
int32_t findSpecial(const unsigned char* bytes, int32_t length, const unsigned char* set,
                    const bool* table) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i b0 = _mm_set1_epi8(static_cast<char>(set[0]));
  const __m128i b1 = _mm_set1_epi8(static_cast<char>(set[1]));
  const __m128i b2 = _mm_set1_epi8(static_cast<char>(set[2]));
  const __m128i b3 = _mm_set1_epi8(static_cast<char>(set[3]));
  const __m128i b4 = _mm_set1_epi8(static_cast<char>(set[4]));
  const __m128i b5 = _mm_set1_epi8(static_cast<char>(set[5]));
  for (; i + 16 <= length; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, b0), _mm_cmpeq_epi8(v, b1));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, b2), _mm_cmpeq_epi8(v, b3)));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, b4), _mm_cmpeq_epi8(v, b5)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#else
  (void)set;
#endif
  while (i < length && !table[bytes[i]]) ++i;
  return i;
}

// The state of the record being parsed; it lives for one call of readRecord.
struct RecordState {
  FileHandle outputFile;
  int32_t position = 0;       // position of the field in progress
  int32_t fieldLength = 0;    // bytes of the field in progress in fieldBuffer
  bool escapePending = false; // the byte before was the escape byte, outside quotes
  bool inQuotes = false;      // the field in progress was opened by a quote byte
  bool quotePending = false;  // a quote inside quotes not yet known to close the field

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

  // Copies the run of bytes at the reader's cursor that the state machine would store one by one
  // without any other effect, stopping where the over-long test would trip.
  void takeRun() {
    InputReader& reader = inputReader;
    const unsigned char* set;
    const bool* table;
    if (inQuotes && !quotePending) {
      set = byteSets.quoted;
      table = byteSets.quotedTable;
    } else if (!inQuotes && !escapePending && fieldLength > 0) {
      set = byteSets.plain;
      table = byteSets.plainTable;
    } else {
      return;
    }
    // The byte loop stores a byte only while the field holds at most maxFieldLength bytes.
    int32_t limit = maxFieldLength + 1 - fieldLength;
    if (limit <= 0) return;
    if (limit > reader.available) limit = reader.available;
    const unsigned char* run = reader.readBuffer + reader.cursor;
    const int32_t count = findSpecial(run, limit, set, table);
    std::memcpy(fieldBuffer + fieldLength, run, static_cast<std::size_t>(count));
    fieldLength += count;
    reader.cursor += count;
    reader.available -= count;
  }
};

// How the record's first bytes arrived from the search for the first byte.
enum class RecordStart {
  FirstByte,       // an ordinary first byte, for the state machine
  PrefixThenByte,  // part of the comment prefix matched; the byte that differed follows
  PrefixThenEnd,   // part of the comment prefix matched, then the input ended
};

}  // namespace

bool readRawByte(FileHandle inputFile, unsigned char* byte) {
  InputReader& reader = inputReader;
  if (reader.available == 0) {
    reader.cursor = 0;
    // Whatever the writing pass has gathered goes out before the input moves on.
    if (!flushBeforeInputRead()) return false;
    uint32_t delivered = 0;
    if (!readFile(inputFile, reader.readBuffer, readBlockSize, &delivered)) {
      print("Read Error: %d\n", lastError());
      outputAfterReadFailure();
      return false;
    }
    if (delivered == 0) return false;
    reader.available = static_cast<int32_t>(delivered);
    inputOffset += delivered;
  }
  *byte = reader.readBuffer[reader.cursor++];
  --reader.available;
  return true;
}

bool readInputByte(FileHandle inputFile, unsigned char* byte) {
  InputReader& reader = inputReader;
  if (reader.hasLookahead) {
    *byte = reader.lookahead;
    reader.hasLookahead = false;
    return true;
  }
  if (!readRawByte(inputFile, byte)) return false;
  if (*byte != ctrlZ || settings.ctrlZAsData) return true;
  // A 0x1A is data unless it is the file's last byte; the byte after it is held, untested.
  if (!readRawByte(inputFile, &reader.lookahead)) return false;
  reader.hasLookahead = true;
  return true;
}

uint64_t inputPosition() { return inputOffset - static_cast<uint64_t>(inputReader.available); }

void noteInputRewound() { inputOffset = 0; }

bool repositionInput(FileHandle inputFile, uint64_t position, bool hasLookahead,
                     unsigned char lookahead) {
  if (!seekFile(inputFile, position)) return false;
  inputOffset = position;
  inputReader.available = 0;
  inputReader.cursor = 0;
  inputReader.hasLookahead = hasLookahead;
  inputReader.lookahead = lookahead;
  return true;
}

RecordOutcome readRecord(FileHandle inputFile, FileHandle outputFile) {
  const Settings& s = settings;
  RunState& run = runState;
  InputReader& reader = inputReader;
  prepareByteSets();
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
    if (!haveByte) {
      if (reader.available > 0 && !reader.hasLookahead) {
        record.takeRun();
        if (reader.available == 0) continue;
        byte = reader.readBuffer[reader.cursor];
        if (byte == ctrlZ && !s.ctrlZAsData) {
          // The Ctrl-Z rule needs the byte after it.
          if (!readInputByte(inputFile, &byte)) break;
        } else {
          ++reader.cursor;
          --reader.available;
        }
      } else if (!readInputByte(inputFile, &byte)) {
        break;
      }
    }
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

}  // namespace kolvo
