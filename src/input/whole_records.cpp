// Whole records of the reader's block in one sweep, for the common case of plain and quoted fields.
//
// The sweep classifies the block 64 bytes at a time into bit masks (delimiters, quotes, line ends
// and the bytes it leaves to the record parser) and finds every field end of a word at once: a
// delimiter outside quotes, or a line end. Inside a record it takes only the shapes whose meaning
// the masks settle: unquoted fields without escapes, with quotes inside them as data where no
// quote of the same 64 bytes starts a field, and quoted fields whose opening quote starts the
// field and whose closing quote stands right before the field's end, with doubled quotes inside.
// Everything else (an escape, a 0x1A under the Ctrl-Z rule, a comment line, a stray quote beside
// a quoted field, a quote left open at the line end, the field limit, a field count that would
// warn, a record that goes on past the block) stops the sweep at the start of that record, and
// the record parser takes it byte by byte. The results are those of the record parser: the tests
// hold the two against each other and against the reference parser.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// On x86-64 the sweep's loop is built twice more, for processors with AVX2 and the carry-less
// multiply and for those with AVX-512 BW and it (see sweep_words.inc); which one runs is settled
// at run time, so that the program still runs on processors without them.
#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define KOLVO_HAS_WIDE_WORDS 1
#include <immintrin.h>
#else
#define KOLVO_HAS_WIDE_WORDS 0
#endif

// The widest build the program runs unless a test forces another (CMakeLists.txt says why the
// 64-byte build is not yet the default).
#if !defined(KOLVO_SWEEP_WORD_BYTES)
#define KOLVO_SWEEP_WORD_BYTES 32
#endif

#include "input/record_parser.h"
#include "kolvo/records.h"
#include "output/column_format.h"
#include "output/column_map.h"
#include "output/control_record.h"
#include "output/field_sink.h"
#include "output/layout.h"
#include "output/output_buffer.h"

namespace kolvo {

int32_t sweepWordBytes = KOLVO_SWEEP_WORD_BYTES;

namespace {

constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char lineFeed = 0x0A;

// The masks of 64 bytes of the block: bit i stands for byte i.
struct WordMasks {
  uint64_t delimiters;
  uint64_t quotes;
  uint64_t lineEnds;  // CR, LF and the eolChar
  uint64_t others;    // the escape byte and 0x1A under the Ctrl-Z rule: left to the record parser
  uint64_t comments;  // the comment prefix's first byte
};

struct SweepBytes {
  uint64_t key = ~0ull;  // the settings the bytes were prepared for
  bool usable = false;   // the settings give every byte one meaning that the masks can follow
  bool hasQuote = false;
  bool hasOthers = false;
  bool hasComment = false;
  int32_t processorWords = 16;  // the widest build of the loop that the processor runs
  // All ones under --csv, where a doubled quote inside a quoted field is one quote of data: the
  // sweep, which takes a field's bytes as they stand, leaves such a record to the record parser.
  uint64_t doubledQuotes = 0;
  unsigned char delimiter = 0;
  unsigned char quote = 0;
  unsigned char lineEnd[3] = {};  // CR, LF, the eolChar (CR again when there is none)
  unsigned char other[2] = {};    // escape, 0x1A (each repeats the other when absent)
  unsigned char comment = 0;
#if defined(__SSE2__)
  __m128i delimiterLanes, quoteLanes, lineEndLanes[3], otherLanes[2], commentLanes;
#endif
  // The same bytes 64 times each, which the 64-byte build compares a word with straight from
  // memory: delimiter, quote, the three line ends, the two others, the comment's first byte.
  alignas(64) unsigned char wordLanes[8][64] = {};
  bool isLineEnd[256] = {};
} sweep;

void prepareSweep() {
  const Settings& s = settings;
  const uint64_t key = byteMeaningsKey();
  if (key == sweep.key) return;
  sweep = SweepBytes{};
  sweep.key = key;
  sweep.delimiter = s.delimiter;
  sweep.quote = s.quoteChar;
  sweep.hasQuote = s.quoteChar != 0;
  sweep.lineEnd[0] = carriageReturn;
  sweep.lineEnd[1] = lineFeed;
  sweep.lineEnd[2] = s.eolChar != 0 ? s.eolChar : carriageReturn;
  for (unsigned char b : sweep.lineEnd) sweep.isLineEnd[b] = true;
  int others = 0;
  if (s.escapeChar != 0) sweep.other[others++] = s.escapeChar;
  if (!s.ctrlZAsData) sweep.other[others++] = ctrlZ;
  sweep.hasOthers = others > 0;
  if (others == 1) sweep.other[1] = sweep.other[0];
  sweep.doubledQuotes = s.csv ? ~uint64_t{0} : 0;
  sweep.hasComment = s.commentLength > 0;
  sweep.comment = s.commentPrefix[0];

  // The delimiter and the quote must mean only themselves; any other overlap is left to the
  // record parser, whose rows settle which meaning wins.
  const bool delimiterAlone = !sweep.isLineEnd[s.delimiter] && s.delimiter != s.escapeChar &&
                              (s.ctrlZAsData || s.delimiter != ctrlZ) && s.delimiter != s.quoteChar;
  const bool quoteAlone =
      !sweep.hasQuote || (!sweep.isLineEnd[s.quoteChar] && s.quoteChar != s.escapeChar &&
                          (s.ctrlZAsData || s.quoteChar != ctrlZ));
  sweep.usable = delimiterAlone && quoteAlone;
  sweep.processorWords = processorHasSweepWords(64) ? 64 : processorHasSweepWords(32) ? 32 : 16;
  const unsigned char laneBytes[8] = {sweep.delimiter,  sweep.quote,      sweep.lineEnd[0],
                                      sweep.lineEnd[1], sweep.lineEnd[2], sweep.other[0],
                                      sweep.other[1],   sweep.comment};
  for (int i = 0; i < 8; ++i) std::memset(sweep.wordLanes[i], laneBytes[i], 64);
#if defined(__SSE2__)
  sweep.delimiterLanes = _mm_set1_epi8(static_cast<char>(sweep.delimiter));
  sweep.quoteLanes = _mm_set1_epi8(static_cast<char>(sweep.quote));
  for (int i = 0; i < 3; ++i)
    sweep.lineEndLanes[i] = _mm_set1_epi8(static_cast<char>(sweep.lineEnd[i]));
  for (int i = 0; i < 2; ++i)
    sweep.otherLanes[i] = _mm_set1_epi8(static_cast<char>(sweep.other[i]));
  sweep.commentLanes = _mm_set1_epi8(static_cast<char>(sweep.comment));
#endif
}

// The longest field of a converting run that the sweep converts (a longer one is left to the
// record parser with its record), and the room its conversion takes: its output at most, and the
// stores' 64 bytes past it.
constexpr int32_t sweptConversionLimit = 1024;
constexpr int32_t sweptConversionRoom =
    static_cast<int32_t>(maxOutputBytesPerInputByte) * sweptConversionLimit + 64;

// One sweep's bytes and what it reports.
struct SweepScope {
  const unsigned char* block;  // starts at a record start; has readBufferSlack bytes after length
  int32_t length;
  const unsigned char* blockStart;  // the bytes from here up to block are readable too
  int32_t stopAt;                   // no record that starts at or after this offset is taken
  int32_t* widths;                  // the measuring pass's greatest lengths
  bool checkCounts;                 // the measuring pass stops before a record that would warn
  int32_t referenceCount;  // the field count every record must have; -1: the first record's
  bool held = false;       // the widths are a layout's: the sweep stops before one would grow
  int32_t completeTo = 0;  // writing: a record of fewer fields is left to the record parser
  int32_t greatest = 0;    // in and out: the most fields of a record measured
  // The writing pass's output: the records are written from output[outputUsed] on, and no
  // further than output[outputCapacity] (with outputBufferSlack bytes of room after it).
  unsigned char* output = nullptr;
  int32_t outputUsed = 0;  // in and out
  int32_t outputCapacity = 0;
  int32_t records = 0;     // out: records taken
  int32_t taken = 0;       // out: bytes taken, up to the start of the record not taken
  bool outOfRoom = false;  // out: the sweep stopped because the output had no room for a field
  int32_t wordBytes = 0;   // out: the bytes of the words of the build of the loop that ran
  // Measuring: the totals the summed columns' values of the records taken are added to, laid out
  // as runTotals.totals; null when nothing is summed.
  ExactTotal* totals = nullptr;
};

// What a word tells the next one: bit 0 of each mask stands for the word's last byte.
struct WordCarry {
  uint64_t inQuotes = 0;      // all ones when the word ended inside a quoted stretch
  uint64_t endBefore = 1;     // the byte ended a field, or the sweep starts here
  uint64_t lineBefore = 1;    // the byte was a line end, or the sweep starts here
  uint64_t closeBefore = 0;   // the byte was a closing quote
  uint64_t quoteBefore = 0;   // the byte was a quote
  uint64_t reopenBefore = 0;  // the byte was a doubled quote's second one
};

// A word's quotes, read as the record parser reads them, and what that settles.
struct QuoteReading {
  uint64_t inside;     // each opening quote and the bytes after it up to the next quote
  uint64_t ends;       // the field ends: delimiters outside quoted stretches, and line ends
  uint64_t closing;    // the quotes that close a quoted stretch
  uint64_t reopening;  // the opening quotes that stand inside a field: a doubled quote's second
  uint64_t unsettled;  // the bytes whose meaning the masks cannot settle
};

// The loop for every processor, and on x86-64 the loops for processors with AVX2 and with AVX-512
// BW (each with the carry-less multiply), chosen at run time.
namespace narrow {
#define KOLVO_WORD_BYTES 16
#include "input/sweep_words.inc"
#undef KOLVO_WORD_BYTES
}  // namespace narrow

#if KOLVO_HAS_WIDE_WORDS
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,pclmul"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,pclmul")
#endif
namespace wide {
#define KOLVO_WORD_BYTES 32
#include "input/sweep_words.inc"
#undef KOLVO_WORD_BYTES
}  // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,pclmul"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,pclmul")
#endif
namespace widest {
#define KOLVO_WORD_BYTES 64
#include "input/sweep_words.inc"
#undef KOLVO_WORD_BYTES
}  // namespace widest
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// The build of the loop that the sweeps run: the widest that the processor has and the switch
// allows.
int32_t wordsRun() {
  const int32_t allowed = sweepWordBytes >= 64 ? 64 : sweepWordBytes >= 32 ? 32 : 16;
  return sweep.processorWords < allowed ? sweep.processorWords : allowed;
}

template <bool writing, bool formatted = false, bool converting = false>
void sweepOnce(SweepScope& scope) {
#if KOLVO_HAS_WIDE_WORDS
  switch (wordsRun()) {
    case 64:
      widest::sweepRecords<writing, formatted, converting>(scope);
      return;
    case 32:
      wide::sweepRecords<writing, formatted, converting>(scope);
      return;
    default:
      break;
  }
#endif
  narrow::sweepRecords<writing, formatted, converting>(scope);
}

// The sweep of one pass: a converting run's fields are converted as they are taken (the formatted
// stores, which take any column format, write them; the measuring pass holds the number columns'
// values to their pictures where formatted says there are some).
template <bool writing, bool formatted = false>
void sweepRecords(SweepScope& scope) {
  if (fieldEncoding.active) {
    sweepOnce<writing, writing || formatted, true>(scope);
    return;
  }
  sweepOnce<writing, formatted>(scope);
}

static_assert(maxSeparatorLength <= outputBufferSlack && outputBufferSlack >= 64,
              "separators and short fields are stored as whole blocks");
static_assert(readBufferSlack >= 64, "words and short fields are read past the block's end");
static_assert(readBlockSize <= maxFieldLength, "no field inside one block can be over-long");

}  // namespace

int32_t takeWholeRecords(FileHandle outputFile, uint64_t stopOffset) {
  InputReader& reader = inputReader;
  RunState& run = runState;
  if (reader.available <= 0 || reader.hasLookahead || run.stopRequested || run.recordCount == 0)
    return 0;
  const bool writing = outputFile != noFile;
  if (writing && (!outputIsBuffered(outputFile) || outputReplayNeeded())) return 0;
  prepareSweep();
  // Columns taken by name in another order go to their columns through the record parser's reorder
  // stage, which the sweep's stores in input order cannot stand in for.
  if (!sweep.usable || reordersColumns()) return 0;
  const uint64_t here = inputPosition();
  if (stopOffset <= here) return 0;
  SweepScope scope{
      reader.readBuffer + reader.cursor,
      reader.available,
      reader.readBuffer,
      stopOffset - here < uint64_t{INT32_MAX} ? static_cast<int32_t>(stopOffset - here) : INT32_MAX,
      widthTable.widths,
      !writing && !run.acceptAllMismatches,
      run.referenceFieldCount,
      !writing && layout.held,
      writing && layout.held ? layout.columnCount : 0,
      run.greatestFieldCount};
  if (writing) {
    scope.output = outputBufferState.gather;
    scope.outputUsed = outputBufferState.used;
    scope.outputCapacity = outputBufferSize;
    if (outputFormat.plain)
      sweepRecords<true>(scope);
    else
      sweepRecords<true, true>(scope);
    outputBufferState.used = scope.outputUsed;
  } else if (outputFormat.numbers) {
    scope.totals = runTotals.count > 0 ? runTotals.totals : nullptr;
    sweepRecords<false, true>(scope);
  } else {
    sweepRecords<false>(scope);
  }
  reader.cursor += scope.taken;
  reader.available -= scope.taken;
  run.lineCount += scope.records;
  run.recordCount += scope.records;
  if (!writing) run.greatestFieldCount = scope.greatest;
  // Counted here, on the pass's thread only: the helpers' sweeps run on theirs.
  fastPathCounts.sweptRecords += static_cast<uint64_t>(scope.records);
  // By the build that ran, as it reports itself: a selection that picks another is seen.
  ++fastPathCounts.sweepsOfWords[scope.wordBytes == 64 ? 2 : scope.wordBytes == 32 ? 1 : 0];
  return scope.records;
}

bool processorHasSweepWords(int32_t bytes) {
  if (bytes == 16) return true;
#if KOLVO_HAS_WIDE_WORDS
  if (!__builtin_cpu_supports("pclmul")) return false;
  if (bytes == 32) return __builtin_cpu_supports("avx2");
  if (bytes == 64) return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
  return false;
}

bool sweepCanMeasure() {
  prepareSweep();
  return sweep.usable && !reordersColumns();
}

WholeRecordsMeasured measureWholeRecords(const unsigned char* bytes, int32_t length, int32_t stopAt,
                                         int32_t* widths, int32_t referenceCount,
                                         ExactTotal* totals) {
  SweepScope scope{bytes, length, bytes, stopAt, widths, true, referenceCount};
  scope.totals = totals;
  if (!sweep.usable) {
  } else if (outputFormat.numbers) {
    sweepRecords<false, true>(scope);
  } else {
    sweepRecords<false>(scope);
  }
  return {scope.taken, scope.records, scope.referenceCount};
}

WholeRecordsWritten writeWholeRecords(const unsigned char* bytes, int32_t length, int32_t stopAt,
                                      unsigned char* output, int32_t capacity) {
  // Nothing before bytes is known to be readable; held to a layout, a record of fewer fields is
  // left to the pass, which completes it.
  SweepScope scope{bytes,
                   length,
                   bytes,
                   stopAt,
                   widthTable.widths,
                   false,
                   -1,
                   false,
                   layout.held ? layout.columnCount : 0};
  scope.output = output;
  scope.outputCapacity = capacity;
  if (!sweep.usable) {
  } else if (outputFormat.plain) {
    sweepRecords<true>(scope);
  } else {
    sweepRecords<true, true>(scope);
  }
  return {scope.taken, scope.records, scope.outputUsed, scope.outOfRoom};
}

}  // namespace kolvo
