// The input reader over the input file and the record parser that splits its bytes into records
// and fields, with quoting, escaping, comment lines and the per-record checks.
//
// The byte loop works in the reader's block where it can: it finds the next byte that can mean
// something in the current state by comparing 16 bytes at a time, takes the run before it in one
// step, and hands a field that stands in one piece in the block to the sink from there, without a
// copy. Every other byte goes through the loop's tests and the field state machine one at a time,
// so the results are those of a parser that looks at every byte by itself; the tests hold the two
// against each other.
#include "input/record_parser.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/console.h"
#include "console/progress.h"
#include "output/column_map.h"
#include "output/field_sink.h"
#include "output/layout.h"
#include "output/output_buffer.h"

namespace kolvo {

InputReader inputReader;
unsigned char fieldBuffer[fieldBufferSize];
FastPathCounts fastPathCounts;

namespace {

constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char lineFeed = 0x0A;

uint64_t inputOffset = 0;  // bytes read from the input file since it was opened or rewound
// After the input was moved back or on: the bytes of the next read to pass over, since reads
// begin at the start of a read block (see repositionInput).
uint64_t skipOnRead = 0;
// The latest read of the input in this pass failed and was reported: when the next read fails
// too, the failure persists and is not reported again.
bool readFailureShown = false;

// The bytes that end a run of ordinary field bytes, outside quotes and inside them.
struct SpecialBytes {
  bool table[256];
  int count;  // distinct bytes in the set, 1 to 6
#if defined(__SSE2__)
  __m128i vectors[6];  // each byte of the set in all 16 lanes; repeats fill unused slots
#endif
};

// Classes of a byte for the in-block loop.
constexpr unsigned char lineEndClass = 1;  // CR, LF or the eolChar
constexpr unsigned char ctrlZClass = 2;    // 0x1A under the Ctrl-Z rule

// What the first byte of a field starts, for the fields the in-block loop takes whole.
constexpr unsigned char startsOther = 0;   // anything else: the general path
constexpr unsigned char startsPlain = 1;   // an ordinary byte: an unquoted field
constexpr unsigned char startsEmpty = 2;   // the delimiter: an empty field
constexpr unsigned char startsQuoted = 3;  // the quote byte: a quoted field

struct ByteSets {
  uint64_t key = ~0ull;   // the settings the sets were made for
  SpecialBytes plain;     // delimiter, escape, CR, LF, eolChar, 0x1A
  SpecialBytes quoted;    // quote, CR, LF, eolChar, 0x1A
  SpecialBytes lineEnds;  // CR, LF, eolChar, 0x1A: what ends the skipping of an over-long line
  unsigned char classes[256];
  unsigned char starts[256];
  bool delimiterEnds;       // the delimiter is no line end and no 0x1A under the Ctrl-Z rule
  bool delimiterSeparates;  // ... and not the escape byte, so it ends an unquoted field
} byteSets;

void fillSpecial(SpecialBytes* set, const unsigned char* bytes, int count) {
  std::memset(set->table, 0, sizeof set->table);
  unsigned char distinct[6];
  set->count = 0;
  for (int i = 0; i < count; ++i) {
    if (set->table[bytes[i]]) continue;
    set->table[bytes[i]] = true;
    distinct[set->count++] = bytes[i];
  }
#if defined(__SSE2__)
  for (int i = 0; i < 6; ++i)
    set->vectors[i] = _mm_set1_epi8(static_cast<char>(distinct[i < set->count ? i : 0]));
#endif
}

void prepareByteSets() {
  const Settings& s = settings;
  const uint64_t key = byteMeaningsKey();
  if (key == byteSets.key) return;
  byteSets.key = key;
  unsigned char plain[6];
  unsigned char quoted[6];
  int plainCount = 0;
  int quotedCount = 0;
  plain[plainCount++] = carriageReturn;
  plain[plainCount++] = lineFeed;
  plain[plainCount++] = s.delimiter;
  quoted[quotedCount++] = carriageReturn;
  quoted[quotedCount++] = lineFeed;
  if (s.quoteChar != 0) quoted[quotedCount++] = s.quoteChar;
  if (s.escapeChar != 0) plain[plainCount++] = s.escapeChar;
  if (s.eolChar != 0) {
    plain[plainCount++] = s.eolChar;
    quoted[quotedCount++] = s.eolChar;
  }
  if (!s.ctrlZAsData) {
    plain[plainCount++] = ctrlZ;
    quoted[quotedCount++] = ctrlZ;
  }
  fillSpecial(&byteSets.plain, plain, plainCount);
  fillSpecial(&byteSets.quoted, quoted, quotedCount);
  unsigned char lineEnds[4];
  int lineEndCount = 0;
  lineEnds[lineEndCount++] = carriageReturn;
  lineEnds[lineEndCount++] = lineFeed;
  if (s.eolChar != 0) lineEnds[lineEndCount++] = s.eolChar;
  if (!s.ctrlZAsData) lineEnds[lineEndCount++] = ctrlZ;
  fillSpecial(&byteSets.lineEnds, lineEnds, lineEndCount);
  std::memset(byteSets.classes, 0, sizeof byteSets.classes);
  byteSets.classes[carriageReturn] = lineEndClass;
  byteSets.classes[lineFeed] = lineEndClass;
  if (s.eolChar != 0) byteSets.classes[s.eolChar] = lineEndClass;
  if (!s.ctrlZAsData) byteSets.classes[ctrlZ] |= ctrlZClass;

  byteSets.delimiterEnds = byteSets.classes[s.delimiter] == 0;
  byteSets.delimiterSeparates = byteSets.delimiterEnds && s.delimiter != s.escapeChar;
  for (int b = 0; b < 256; ++b)
    byteSets.starts[b] = byteSets.plain.table[b] || b == s.quoteChar ? startsOther : startsPlain;
  if (byteSets.delimiterSeparates && s.delimiter != s.quoteChar)
    byteSets.starts[s.delimiter] = startsEmpty;
  if (s.quoteChar != 0 && s.quoteChar != s.escapeChar && byteSets.classes[s.quoteChar] == 0)
    byteSets.starts[s.quoteChar] = startsQuoted;
}

#if defined(__SSE2__)
// The first of 16 bytes that is in the set, as a bit mask; compares only as many bytes as the set
// holds.
template <int count>
inline int matchBlock(const unsigned char* bytes, const __m128i* vectors) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i hit = _mm_cmpeq_epi8(v, vectors[0]);
  if constexpr (count > 1) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, vectors[1]));
  if constexpr (count > 2) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, vectors[2]));
  if constexpr (count > 3) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, vectors[3]));
  if constexpr (count > 4) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, vectors[4]));
  if constexpr (count > 5) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, vectors[5]));
  return _mm_movemask_epi8(hit);
}

template <int count>
inline int32_t findInBlocks(const unsigned char* bytes, int32_t length, const __m128i* vectors) {
  int32_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const int mask = matchBlock<count>(bytes + i, vectors);
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
  return i;
}
#endif

// The index of the first byte of bytes[0, length) that is in the set, or length.
inline int32_t findSpecial(const unsigned char* bytes, int32_t length, const SpecialBytes& set) {
  int32_t i = 0;
#if defined(__SSE2__)
  switch (set.count) {
    case 1:
    case 2:
    case 3:
      i = findInBlocks<3>(bytes, length, set.vectors);
      break;
    case 4:
      i = findInBlocks<4>(bytes, length, set.vectors);
      break;
    case 5:
      i = findInBlocks<5>(bytes, length, set.vectors);
      break;
    default:
      i = findInBlocks<6>(bytes, length, set.vectors);
      break;
  }
  if (i + 16 <= length) return i;
#endif
  while (i < length && !set.table[bytes[i]]) ++i;
  return i;
}

// What takeFields reads for every field, loaded once before its loop: emitField is out of the
// compiler's sight, so these would otherwise be loaded again after every field.
struct FieldShapes {
  unsigned char delimiter;
  unsigned char quoteChar;
  bool delimiterSeparates;
  bool delimiterEnds;
  FileHandle output;
};

// The state of the record being parsed; it lives for one call of readRecord.
struct RecordState {
  FileHandle outputFile;
  bool measuring = false;      // the measuring pass, which alone warns and refuses
  int32_t position = 0;        // position of the field in progress
  int32_t fieldLength = 0;     // bytes of the field in progress
  bool escapePending = false;  // the byte before was the escape byte, outside quotes
  bool inQuotes = false;       // the field in progress was opened by a quote byte
  bool quotePending = false;   // a quote inside quotes not yet known to close the field
  // Under --csv: the line breaks inside quoted fields of the record so far, how many of them came
  // before the quoted field in progress opened, whether the byte before was a CR inside quotes,
  // and whether the measuring pass met a line break that --field-breaks refuse stops at.
  int32_t breaks = 0;
  int32_t openedAt = 0;
  bool afterCr = false;
  bool refused = false;
  bool atInputEnd = false;  // the input ended the record
  bool cut = false;         // an over-long field was cut
  // While a field's bytes stand unchanged and in one piece in the reader's block, they are not
  // copied: inPlace points at them there. Everything that stores a single byte, and leaving the
  // block, first moves them to the fieldBuffer.
  const unsigned char* inPlace = nullptr;

  void moveToFieldBuffer() {
    if (inPlace == nullptr) return;
    std::memcpy(fieldBuffer, inPlace, static_cast<std::size_t>(fieldLength));
    inPlace = nullptr;
  }

  void store(unsigned char byte) {
    moveToFieldBuffer();
    fieldBuffer[fieldLength++] = byte;
  }

  // Adds count bytes of the block, starting at run, to the field.
  void storeRun(const unsigned char* run, int32_t count) {
    if (fieldLength == 0 && inPlace == nullptr) {
      inPlace = run;
    } else if (inPlace == nullptr || inPlace + fieldLength != run) {
      moveToFieldBuffer();
      std::memcpy(fieldBuffer + fieldLength, run, static_cast<std::size_t>(count));
    }
    fieldLength += count;
  }

  void handOver() {
    const unsigned char* bytes = inPlace;
    if (bytes == nullptr) {
      fieldBuffer[fieldLength] = 0;
      bytes = fieldBuffer;
    }
    emitField(position, bytes, fieldLength, outputFile);
    inPlace = nullptr;
    ++position;
    fieldLength = 0;
  }

  // Under --csv, whether a CR or LF is a line break inside the quoted field in progress rather
  // than the end of the record.
  [[gnu::always_inline]] inline bool breaksInQuotes(unsigned char byte) const {
    return settings.csv && inQuotes && !quotePending &&
           (byte == carriageReturn || byte == lineFeed);
  }

  // A CR or LF inside quotes under --csv: CR LF, LF and CR are one line break each, written as
  // --field-breaks says; the measuring pass stops at the first with refuse.
  void takeBreak(unsigned char byte, bool crBefore) {
    const Settings& s = settings;
    if (byte == lineFeed && crBefore) {
      if (s.fieldBreaks != FieldBreaks::Space) store(byte);
      return;
    }
    ++breaks;
    afterCr = byte == carriageReturn;
    if (s.fieldBreaks == FieldBreaks::Refuse && measuring) {
      refused = true;
      return;
    }
    store(s.fieldBreaks == FieldBreaks::Space ? ' ' : byte);
  }

  // One byte through the rows of the field state machine, first match acting.
  void feed(unsigned char byte) {
    const Settings& s = settings;
    const bool crBefore = afterCr;
    afterCr = false;
    if (quotePending) {
      if (byte == s.delimiter) {
        quotePending = false;
        inQuotes = false;
        handOver();
      } else if (byte == s.quoteChar) {
        // Under --csv a doubled quote is one quote of data; otherwise both stay.
        if (s.csv) quotePending = false;
        store(s.quoteChar);
      } else {
        quotePending = false;
        store(s.quoteChar);
        store(byte);
      }
    } else if (inQuotes) {
      if (byte == s.quoteChar)
        quotePending = true;
      else if (breaksInQuotes(byte))
        takeBreak(byte, crBefore);
      else
        store(byte);
    } else if (escapePending) {
      escapePending = false;
      store(byte);
    } else if (s.escapeChar != 0 && byte == s.escapeChar) {
      escapePending = true;
    } else if (fieldLength == 0 && s.quoteChar != 0 && byte == s.quoteChar) {
      inQuotes = true;
      openedAt = breaks;
    } else if (byte == s.delimiter) {
      handOver();
    } else {
      store(byte);
    }
  }

  // Whether the byte loop stands at the start of a field, where takeFields can take over.
  [[gnu::always_inline]] inline bool atFieldStart() const {
    return fieldLength == 0 && !inQuotes && !escapePending;
  }

  // Whether the field in progress is in a run of ordinary bytes: inside quotes with no quote
  // pending, or unquoted past its first byte with no escape pending.
  [[gnu::always_inline]] inline bool inRun() const {
    return inQuotes ? !quotePending : (!escapePending && fieldLength > 0);
  }

  // takeFields's steps below each take one field that starts at p. A field that ends at a
  // delimiter in the block is handed over at position next (which moves on), p moves past the
  // delimiter and the step returns true. Any other field is left in progress to the byte loop with
  // the state it would have there: p moves to where the byte loop goes on, *lineEnded is set when a
  // line end in the block completed the record, and the step returns false. (A flag says which,
  // not a null pointer: the compiler takes a null pointer for the rare case and builds that path,
  // the handing over, for size.)

  // An unquoted field, whose first byte is ordinary.
  [[gnu::always_inline]] inline bool takePlainField(const unsigned char*& p,
                                                    const unsigned char* end,
                                                    const FieldShapes& shapes, int32_t& next,
                                                    bool* lineEnded) {
    const unsigned char* const run = p + 1;
    // After its first byte the field may take maxFieldLength more before the over-long test.
    int32_t limit = maxFieldLength;
    if (limit > end - run) limit = static_cast<int32_t>(end - run);
    const int32_t count = findSpecial(run, limit, byteSets.plain);
    if (count < limit) {
      const unsigned char after = run[count];
      if (after == shapes.delimiter && shapes.delimiterSeparates) {
        emitField(next++, p, count + 1, shapes.output);
        p = run + count + 1;
        return true;
      }
      if (byteSets.classes[after] == lineEndClass) {
        // The record's last field: the end of the record hands it over.
        position = next;
        storeRun(p, count + 1);
        *lineEnded = true;
        p = run + count + 1;
        return false;
      }
    }
    position = next;
    storeRun(p, count + 1);
    p = run + count;
    return false;
  }

  // An empty field: the delimiter right at the field's start. Always handed over.
  [[gnu::always_inline]] inline void takeEmptyField(const unsigned char*& p,
                                                    const FieldShapes& shapes, int32_t& next) {
    fieldBuffer[0] = 0;
    emitField(next++, fieldBuffer, 0, shapes.output);
    ++p;
  }

  // A quoted field, which p's quote byte opens.
  [[gnu::always_inline]] inline bool takeQuotedField(const unsigned char*& p,
                                                     const unsigned char* end,
                                                     const FieldShapes& shapes, int32_t& next,
                                                     bool* lineEnded) {
    const unsigned char* const run = p + 1;
    // The closing quote and the byte after it come while the field holds at most
    // maxFieldLength bytes, or the over-long test trips first.
    int32_t limit = maxFieldLength + 1;
    if (limit > end - run) limit = static_cast<int32_t>(end - run);
    const int32_t count = findSpecial(run, limit, byteSets.quoted);
    if (count < limit - 1 && run[count] == shapes.quoteChar) {
      const unsigned char after = run[count + 1];
      if (after == shapes.delimiter && shapes.delimiterEnds) {
        emitField(next++, run, count, shapes.output);
        p = run + count + 2;
        return true;
      }
      if (byteSets.classes[after] == lineEndClass) {
        // A closed quoted field ends the record; the quote is dropped with the line end.
        position = next;
        if (count > 0) storeRun(run, count);
        inQuotes = true;
        openedAt = breaks;
        quotePending = true;
        *lineEnded = true;
        p = run + count + 2;
        return false;
      }
    }
    position = next;
    inQuotes = true;
    openedAt = breaks;
    p = run;
    return false;
  }

  // At the start of a field: hands over, straight from the block, the fields of the usual shapes
  // (a plain field, an empty one, a quoted one) that end at a delimiter, one after the other, with
  // the hot state in locals. Stops at anything else, leaving the state as the byte loop would have
  // it, and returns where the byte loop goes on; *lineEnded when a line end completed the record.
  const unsigned char* takeFields(const unsigned char* p, const unsigned char* const end,
                                  bool* lineEnded) {
    const FieldShapes shapes{settings.delimiter, settings.quoteChar, byteSets.delimiterSeparates,
                             byteSets.delimiterEnds, outputFile};
    int32_t next = position;
    while (p < end) {
      const unsigned char start = byteSets.starts[*p];
      bool handedOver = true;
      if (start == startsPlain)
        handedOver = takePlainField(p, end, shapes, next, lineEnded);
      else if (start == startsEmpty)
        takeEmptyField(p, shapes, next);
      else if (start == startsQuoted)
        handedOver = takeQuotedField(p, end, shapes, next, lineEnded);
      else
        break;
      if (!handedOver) return p;  // a field left in progress: the step has set position
      if (runState.stopRequested) break;
    }
    position = next;
    return p;
  }

  // In a run of ordinary bytes: stores the bytes up to the next one that can mean something in
  // the field's state, and returns where that one stands (end when the block has none).
  [[gnu::always_inline]] inline const unsigned char* storeOrdinaryBytes(const unsigned char* p,
                                                                        const unsigned char* end) {
    // The byte loop stores a byte only while the field holds at most maxFieldLength bytes.
    int32_t limit = maxFieldLength + 1 - fieldLength;
    if (limit > end - p) limit = static_cast<int32_t>(end - p);
    if (limit <= 0) return p;
    const int32_t count = findSpecial(p, limit, inQuotes ? byteSets.quoted : byteSets.plain);
    if (count > 0) {
      storeRun(p, count);
      afterCr = false;
    }
    return p + count;
  }

  // One byte of the block through the state machine: the frequent rows in place, the rest
  // through feed(). at is where the byte stands in the block.
  [[gnu::always_inline]] inline void stepByte(const unsigned char* at) {
    const Settings& s = settings;
    const unsigned char byte = *at;
    if (quotePending) {
      if (byte == s.delimiter) {
        quotePending = false;
        inQuotes = false;
        handOver();
        return;
      }
    } else if (inQuotes) {
      if (byte == s.quoteChar) {
        quotePending = true;
        afterCr = false;
        return;
      }
    } else if (!escapePending && byte != s.escapeChar) {
      if (fieldLength == 0 && s.quoteChar != 0 && byte == s.quoteChar) {
        inQuotes = true;
        openedAt = breaks;
        return;
      }
      if (byte == s.delimiter) {
        handOver();
        return;
      }
      if (fieldLength == 0) {
        storeRun(at, 1);
        return;
      }
    }
    feed(byte);
  }

  // Runs the byte loop over the bytes left in the reader's block for as long as no byte needs the
  // general path (a 0x1A under the Ctrl-Z rule, an over-long field, a stop), taking runs of
  // ordinary bytes in one step. True when a line end in the block ended the record.
  bool scanBlock() {
    InputReader& reader = inputReader;
    const unsigned char* const begin = reader.readBuffer + reader.cursor;
    const unsigned char* const end = begin + reader.available;
    const unsigned char* p = begin;
    bool lineEnded = false;
    // One loop on purpose: its tests run for every byte left to it, in the byte loop's order.
    while (p < end) {
      if (atFieldStart()) {
        p = takeFields(p, end, &lineEnded);
        if (lineEnded || runState.stopRequested || p == end) break;
        // A field in progress goes on at the top; a byte the lanes do not take, below.
        if (inQuotes || fieldLength > 0) continue;
      }
      if (inRun()) {
        p = storeOrdinaryBytes(p, end);
        if (p == end) break;
      }
      const unsigned char byteClass = byteSets.classes[*p];
      if (byteClass & ctrlZClass) break;
      if ((byteClass & lineEndClass) && !breaksInQuotes(*p)) {
        ++p;
        lineEnded = true;
        break;
      }
      if (fieldLength > maxFieldLength) break;
      stepByte(p++);
      if (refused) break;
      if (runState.stopRequested) break;
    }
    // Unless the record is complete, the block may be read again before the field ends: its bytes
    // move to the field buffer.
    if (!lineEnded) moveToFieldBuffer();
    reader.cursor += static_cast<int32_t>(p - begin);
    reader.available -= static_cast<int32_t>(p - begin);
    return lineEnded || refused;
  }
};

}  // namespace

const char* inputName() {
  return settings.standardInput ? "standard input" : settings.inputPath;
}

namespace {

// What was just read goes to the copy before any of it is delivered, so that the copy holds every
// byte the measuring pass has seen. When the write fails the input ends here and the pass stops.
bool copyBlock(const unsigned char* bytes, uint32_t length) {
  InputReader& reader = inputReader;
  if (writeFile(reader.copyFile, bytes, length)) return true;
  const int error = lastError();
  print("\n*** Cannot write the copy of %s in %s: Error %d\n", inputName(), temporaryDirectory(),
        error);
  reader.copyFailed = true;
  reader.copyFile = noFile;
  runState.stopRequested = true;
  return false;
}

// Bytes just read into the block: to the copy (where the input has one), then counted and shown
// as progress. False when the copy failed; the bytes are then not to be delivered.
bool takeDelivered(const unsigned char* bytes, uint32_t delivered) {
  if (inputReader.copyFile != noFile && !copyBlock(bytes, delivered)) return false;
  inputOffset += delivered;
  progressBlockRead(inputOffset);
  return true;
}

}  // namespace

bool readRawByte(FileHandle inputFile, unsigned char* byte) {
  InputReader& reader = inputReader;
  if (reader.available == 0) {
    reader.cursor = 0;
    // After a failed block write the record in progress is only to be ended, quickly; after a
    // failed piece the pass stops, and nothing more is read.
    if (outputReplayNeeded() || (outputWriteFailed() && runState.stopRequested) ||
        reader.copyFailed)
      return false;
    // Every read ends at the next multiple of readBlockSize from the file's start, so that the
    // same reads are asked for whatever the reader was moved to: a read that fails, fails at the
    // same block with the helpers and the replays as without them.
    uint32_t delivered = 0;
    for (;;) {
      const uint32_t room = static_cast<uint32_t>(readBlockSize - inputOffset % readBlockSize);
      if (!readFile(inputFile, reader.readBuffer, room, &delivered)) {
        const int error = lastError();
        skipOnRead = 0;
        // What the writing pass has gathered was made before this read, and written piece by
        // piece it would be in the file by now: it goes out first. If that fails, the pass goes
        // back and shows the failed write instead, never reading this far again.
        if (!flushBeforeReadFailure()) return false;
        if (!readFailureShown) print("Read Error: %d\n", error);
        readFailureShown = true;
        outputAfterReadFailure();
        return false;
      }
      readFailureShown = false;
      if (delivered == 0) {
        skipOnRead = 0;
        return false;
      }
      if (!takeDelivered(reader.readBuffer, delivered)) {
        skipOnRead = 0;
        return false;
      }
      if (delivered > skipOnRead) break;
      skipOnRead -= delivered;
    }
    reader.cursor = static_cast<int32_t>(skipOnRead);
    reader.available = static_cast<int32_t>(delivered - skipOnRead);
    skipOnRead = 0;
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

namespace {

// readInputByte with its most frequent case inline: a byte of the block that is no 0x1A.
inline bool takeByte(FileHandle inputFile, unsigned char* byte) {
  InputReader& reader = inputReader;
  if (reader.available > 0 && !reader.hasLookahead) {
    const unsigned char next = reader.readBuffer[reader.cursor];
    if (next != ctrlZ || settings.ctrlZAsData) {
      ++reader.cursor;
      --reader.available;
      *byte = next;
      return true;
    }
  }
  return readInputByte(inputFile, byte);
}

}  // namespace

// Aligned: the measuring helpers call it for each byte of a line they pass over, and there its
// speed hung on where the code before it left it.
[[gnu::aligned(64)]] uint64_t byteMeaningsKey() {
  const Settings& s = settings;
  return uint64_t{s.delimiter} | uint64_t{s.quoteChar} << 8 | uint64_t{s.escapeChar} << 16 |
         uint64_t{s.eolChar} << 24 | uint64_t{s.ctrlZAsData} << 32 |
         uint64_t(s.commentLength) << 33 | uint64_t{s.commentPrefix[0]} << 40 |
         uint64_t{s.csv} << 48 | uint64_t{convertsFields(s)} << 49;
}

bool isLineEnd(unsigned char byte) {
  return byte == carriageReturn || byte == lineFeed ||
         (settings.eolChar != 0 && byte == settings.eolChar);
}

uint64_t inputPosition() {
  return inputOffset + skipOnRead - static_cast<uint64_t>(inputReader.available);
}

void noteInputRewound() {
  inputOffset = 0;
  skipOnRead = 0;
  readFailureShown = false;
}

bool skipInputTo(FileHandle inputFile, uint64_t position) {
  const uint64_t skipped = position - inputPosition();
  if (skipped > static_cast<uint64_t>(inputReader.available))
    return repositionInput(inputFile, position, false, 0);
  inputReader.cursor += static_cast<int32_t>(skipped);
  inputReader.available -= static_cast<int32_t>(skipped);
  return true;
}

bool repositionInput(FileHandle inputFile, uint64_t position, bool hasLookahead,
                     unsigned char lookahead) {
  // Reading goes on from the start of the read block that holds position, as it would have
  // without the move.
  const uint64_t blockStart = position - position % static_cast<uint64_t>(readBlockSize);
  if (!seekFile(inputFile, blockStart)) return false;
  inputOffset = blockStart;
  skipOnRead = position - blockStart;
  inputReader.available = 0;
  inputReader.cursor = 0;
  inputReader.hasLookahead = hasLookahead;
  inputReader.lookahead = lookahead;
  return true;
}

namespace {

// How the record's first bytes arrived from the search for the first byte.
enum class RecordStart {
  FirstByte,       // an ordinary first byte, for the state machine
  PrefixThenByte,  // part of the comment prefix matched; the byte that differed follows
  PrefixThenEnd,   // part of the comment prefix matched, then the input ended
};

// What the search for the record's first byte found.
struct FirstByteFound {
  RecordStart start = RecordStart::FirstByte;
  unsigned char byte = 0;  // the first byte, or the byte that differed from the comment prefix
  bool fromBlock = false;  // the byte came straight from the block, and can be given back to it
};

// Takes the next byte as the candidate first byte, noting whether it came straight from the block.
[[gnu::always_inline]] inline bool takeCandidate(FileHandle inputFile, FirstByteFound* found) {
  const InputReader& reader = inputReader;
  found->fromBlock = reader.available > 0 && !reader.hasLookahead &&
                     (reader.readBuffer[reader.cursor] != ctrlZ || settings.ctrlZAsData);
  return takeByte(inputFile, &found->byte);
}

// After the comment prefix's first byte, which the record holds: reads the rest of the prefix.
// True when all of it matched. Otherwise the record holds the part that matched and found says
// what came instead: the byte that differed, or the end of the input.
inline bool matchCommentPrefix(FileHandle inputFile, RecordState& record, FirstByteFound* found) {
  const Settings& s = settings;
  for (int k = 1; k < s.commentLength; ++k) {
    if (!readInputByte(inputFile, &found->byte)) {
      found->start = RecordStart::PrefixThenEnd;
      return false;
    }
    if (found->byte != s.commentPrefix[k]) {
      found->start = RecordStart::PrefixThenByte;
      return false;
    }
    record.store(found->byte);
  }
  return true;
}

// Skips empty lines and comment lines, counting the comment lines, up to the record's first
// byte. False when the input ends first.
[[gnu::always_inline]] inline bool skipEmptyAndCommentLines(FileHandle inputFile,
                                                            RecordState& record,
                                                            FirstByteFound* found) {
  const Settings& s = settings;
  RunState& run = runState;
  bool skippingComment = false;
  if (!takeCandidate(inputFile, found)) return false;
  for (;;) {
    const unsigned char byte = found->byte;
    if (isLineEnd(byte)) {
      if (skippingComment) {
        ++run.lineCount;
        skippingComment = false;
      }
    } else if (skippingComment) {
      // Within a comment line only an end-of-line byte means anything.
    } else if (s.commentLength > 0 && byte == s.commentPrefix[0]) {
      record.store(byte);
      if (!matchCommentPrefix(inputFile, record, found)) return true;
      record.fieldLength = 0;
      skippingComment = true;
    } else {
      return true;
    }
    if (!takeCandidate(inputFile, found)) {
      if (skippingComment) ++run.lineCount;
      return false;
    }
  }
}

// Starts the record at the byte found. True when that byte has still to go through the byte
// loop's tests: it differed from the comment prefix, whose matched part the record holds.
// Otherwise it goes back to the block, whose loop then starts the first field like any other, or
// through the state machine.
[[gnu::always_inline]] inline bool startRecord(RecordState& record, const FirstByteFound& found) {
  if (found.start != RecordStart::FirstByte) return true;
  if (found.fromBlock) {
    --inputReader.cursor;
    ++inputReader.available;
  } else {
    record.feed(found.byte);
  }
  return false;
}

// An over-long field keeps what it holds; the rest of its line is dropped. The measuring pass
// warns.
void dropRestOfLine(FileHandle inputFile, FileHandle outputFile) {
  InputReader& reader = inputReader;
  if (outputFile == noFile)
    print("\n*** Warning: Line %d exceeds maximum line length - truncating\n",
          runState.lineCount + 1);
  unsigned char byte = 0;
  for (;;) {
    // Whole stretches of the block that hold no line end are dropped at once.
    if (reader.available > 0 && !reader.hasLookahead) {
      const int32_t count =
          findSpecial(reader.readBuffer + reader.cursor, reader.available, byteSets.lineEnds);
      reader.cursor += count;
      reader.available -= count;
    }
    if (!takeByte(inputFile, &byte) || isLineEnd(byte)) break;
  }
}

// The byte loop: the record's bytes through the state machine, in the block's loop where it can,
// until the record's line or the input ends, a field grows over-long, or a stop.
[[gnu::always_inline]] inline void runByteLoop(FileHandle inputFile, FileHandle outputFile,
                                               RecordState& record, const FirstByteFound& found) {
  const RunState& run = runState;
  const InputReader& reader = inputReader;
  if (found.start == RecordStart::PrefixThenEnd || run.stopRequested) return;
  unsigned char byte = found.byte;
  bool haveByte = startRecord(record, found);  // byte has still to go through the loop's tests
  for (;;) {
    if (!haveByte) {
      if (reader.available > 0 && !reader.hasLookahead && !run.stopRequested && record.scanBlock())
        return;
      // The block is used up, or its next byte needs the general path.
      if (!takeByte(inputFile, &byte)) {
        record.atInputEnd = true;
        return;
      }
    }
    haveByte = false;
    if (isLineEnd(byte) && !record.breaksInQuotes(byte)) return;
    if (record.fieldLength > maxFieldLength) {
      record.cut = true;
      dropRestOfLine(inputFile, outputFile);
      return;
    }
    if (run.stopRequested) return;
    record.feed(byte);
    if (record.refused) return;
  }
}

// A record whose field count differs from the reference (the first record's of the pass, or the
// held layout's columns): the measuring pass warns and asks whether to go on, until the user
// answers All. False when the answer is No.
bool askAboutFieldCount(int32_t fieldCount, FileHandle outputFile) {
  RunState& run = runState;
  if (outputFile != noFile || run.acceptAllMismatches) return true;
  // Taken by name, a record is held to the header record's field count.
  if (settings.columnsByName)
    print("\n*** Warning: Line %d has %d fields - Line %d has %d fields\n", run.lineCount + 1,
          fieldCount, run.referenceLine + 1, columnMap.headerFieldCount);
  else if (layout.held)
    print("\n*** Warning: Line %d has %d fields - layout %s has %d columns\n", run.lineCount + 1,
          fieldCount, settings.layoutPath, layout.columnCount);
  else
    print("\n*** Warning: Line %d has %d fields - Line %d has %d fields\n", run.lineCount + 1,
          fieldCount, run.referenceLine + 1, run.referenceFieldCount);
  // With --strict the question is not asked: the warning ends the pass.
  if (settings.strict) return false;
  print("Do you want to continue (y/n/a)? ");
  const PromptAnswer answer = askKey(true);
  if (answer == PromptAnswer::No) {
    // A record that already stopped the pass is noted where it stopped it.
    if (!run.stopRequested) noteMisfit(run.lineCount + 1, 0, MisfitCause::FieldCountDeclined);
    return false;
  }
  if (answer == PromptAnswer::All) run.acceptAllMismatches = true;
  return true;
}

// The end of the record: hands over its last field, warns of a quote left open, holds its field
// count against the reference (the first record of the pass sets it, unless a layout is held,
// whose columns are the reference, or the header's fields under --columns-by-name) and counts it.
// A header record's names are checked instead; held to a layout, the writing pass completes a
// record of fewer fields, and under --columns-by-name writes the record's columns in order.
[[gnu::always_inline]] inline RecordOutcome endRecord(RecordState& record, FileHandle outputFile,
                                                      bool header) {
  RunState& run = runState;
  // The copy of an input read once could not be written: the record was cut where the copy
  // stopped, and the run ends with that failure. Nothing of the cut record is measured, warned
  // of or asked about.
  if (inputReader.copyFailed) return RecordOutcome::Stopped;
  const Settings& s = settings;
  const bool measuring = outputFile == noFile;
  // A line break that --field-breaks refuse stops at: the measuring pass ends there.
  if (record.refused) {
    print("\n*** Error: Line %d column %d holds a line break inside its quotes\n",
          run.lineCount + 1 + record.openedAt, record.position + 1);
    return RecordOutcome::Stopped;
  }
  record.handOver();
  const int32_t fieldCount = record.position;
  // With --strict every warning ends the measuring pass, the over-long field's first.
  if (record.cut && s.strict && measuring) return RecordOutcome::Stopped;
  const bool quoteOpen = record.inQuotes && !record.quotePending;
  if (quoteOpen && s.csv && record.atInputEnd && measuring) {
    print("\n*** Error: Line %d opens a quoted field that never closes\n",
          run.lineCount + 1 + record.openedAt);
    return RecordOutcome::Stopped;
  }
  if (quoteOpen && measuring) {
    print("\n*** Warning: Quote has not been terminated on Line %d\n", run.lineCount + 1);
    if (s.strict) return RecordOutcome::Stopped;
  }
  if (header && outputFile == noFile && !checkHeaderNames(fieldCount))
    return RecordOutcome::Stopped;
  if (layout.held) {
    const int32_t expected = s.columnsByName ? columnMap.headerFieldCount : layout.columnCount;
    if (!header && fieldCount != expected && !recordMisfits() &&
        !askAboutFieldCount(fieldCount, outputFile))
      return RecordOutcome::Stopped;
  } else if (run.recordCount == 0) {
    run.referenceFieldCount = fieldCount;
    run.referenceLine = run.lineCount;
  } else if (fieldCount != run.referenceFieldCount && !askAboutFieldCount(fieldCount, outputFile)) {
    return RecordOutcome::Stopped;
  }
  if (!header) {
    if (outputFile == noFile && fieldCount > run.greatestFieldCount)
      run.greatestFieldCount = fieldCount;
    if (s.columnsByName) {
      if (outputFile != noFile) writeMappedRecord(outputFile);
    } else if (layout.held && outputFile != noFile && fieldCount < layout.columnCount) {
      completeRecordToLayout(fieldCount, outputFile);
    }
  }
  // A record that spans lines counts each of them; the next is named by the line it starts on.
  run.lineCount += 1 + record.breaks;
  ++run.recordCount;
  return run.stopRequested ? RecordOutcome::Stopped : RecordOutcome::Record;
}

// A UTF-8 byte-order mark at the very start of the input, before a header record: dropped. The
// reader's block is topped up until it holds three bytes or the input ends; a failed read leaves
// what it holds as data, and the reader meets the failure again.
void skipByteOrderMark(FileHandle inputFile) {
  InputReader& reader = inputReader;
  if (inputPosition() != 0 || reader.hasLookahead) return;
  if (reader.available == 0) reader.cursor = 0;
  while (reader.available < 3) {
    uint32_t delivered = 0;
    const int32_t end = reader.cursor + reader.available;
    if (!readFile(inputFile, reader.readBuffer + end, static_cast<uint32_t>(readBlockSize - end),
                  &delivered) ||
        delivered == 0 || !takeDelivered(reader.readBuffer + end, delivered))
      break;
    reader.available += static_cast<int32_t>(delivered);
  }
  const unsigned char* bytes = reader.readBuffer + reader.cursor;
  if (reader.available >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    reader.cursor += 3;
    reader.available -= 3;
  }
}

}  // namespace

bool readsHeader() {
  return settings.header && runState.recordCount == 0;
}

RecordOutcome readRecord(FileHandle inputFile, FileHandle outputFile) {
  prepareByteSets();
  RecordState record;
  record.outputFile = outputFile;
  record.measuring = outputFile == noFile;
  // The header record's fields go to the column names, not to the output.
  const bool header = readsHeader();
  if (header) {
    skipByteOrderMark(inputFile);
    record.outputFile = outputFile == noFile ? headerNamesSink : headerSkippedSink;
  } else if (settings.columnsByName) {
    // The fields go to the reorder stage, which measures or writes them by their columns (also
    // where the map is the identity: fields past the header's are left out, not refused).
    startMappedRecord(outputFile);
    record.outputFile = reorderSink;
  }
  FirstByteFound found;
  if (!skipEmptyAndCommentLines(inputFile, record, &found)) {
    // With --strict, an input without the record that --header announces stops the measuring
    // pass.
    if (!header || !settings.strict || outputFile != noFile) return RecordOutcome::EndOfInput;
    print("\n*** Error: %s has no header record\n", inputName());
    return RecordOutcome::Stopped;
  }
  runByteLoop(inputFile, outputFile, record, found);
  return endRecord(record, outputFile, header);
}

}  // namespace kolvo
