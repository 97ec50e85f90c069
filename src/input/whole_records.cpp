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

#include "input/record_parser.h"
#include "kolvo/records.h"
#include "output/field_sink.h"
#include "output/layout.h"
#include "output/output_buffer.h"

namespace kolvo {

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
  unsigned char delimiter = 0;
  unsigned char quote = 0;
  unsigned char lineEnd[3] = {};  // CR, LF, the eolChar (CR again when there is none)
  unsigned char other[2] = {};    // escape, 0x1A (each repeats the other when absent)
  unsigned char comment = 0;
#if defined(__SSE2__)
  __m128i delimiterLanes, quoteLanes, lineEndLanes[3], otherLanes[2], commentLanes;
#endif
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

#if defined(__SSE2__)
inline uint64_t laneBits(__m128i a, __m128i b, __m128i c, __m128i d) {
  return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(a))} |
         uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(b))} << 16 |
         uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(c))} << 32 |
         uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(d))} << 48;
}

inline __m128i equal(__m128i v, __m128i lanes) {
  return _mm_cmpeq_epi8(v, lanes);
}

inline WordMasks classify(const unsigned char* bytes) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32));
  const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48));
  WordMasks m;
  const __m128i d = sweep.delimiterLanes;
  m.delimiters = laneBits(equal(v0, d), equal(v1, d), equal(v2, d), equal(v3, d));
  auto lineEnds = [](__m128i v) {
    return _mm_or_si128(
        _mm_or_si128(equal(v, sweep.lineEndLanes[0]), equal(v, sweep.lineEndLanes[1])),
        equal(v, sweep.lineEndLanes[2]));
  };
  m.lineEnds = laneBits(lineEnds(v0), lineEnds(v1), lineEnds(v2), lineEnds(v3));
  m.quotes = 0;
  if (sweep.hasQuote) {
    const __m128i q = sweep.quoteLanes;
    m.quotes = laneBits(equal(v0, q), equal(v1, q), equal(v2, q), equal(v3, q));
  }
  m.others = 0;
  if (sweep.hasOthers) {
    auto others = [](__m128i v) {
      return _mm_or_si128(equal(v, sweep.otherLanes[0]), equal(v, sweep.otherLanes[1]));
    };
    m.others = laneBits(others(v0), others(v1), others(v2), others(v3));
  }
  m.comments = 0;
  if (sweep.hasComment) {
    const __m128i c = sweep.commentLanes;
    m.comments = laneBits(equal(v0, c), equal(v1, c), equal(v2, c), equal(v3, c));
  }
  return m;
}
#else
inline WordMasks classify(const unsigned char* bytes) {
  WordMasks m{};
  for (int i = 0; i < 64; ++i) {
    const unsigned char b = bytes[i];
    const uint64_t bit = uint64_t{1} << i;
    if (b == sweep.delimiter) m.delimiters |= bit;
    if (sweep.hasQuote && b == sweep.quote) m.quotes |= bit;
    if (sweep.isLineEnd[b]) m.lineEnds |= bit;
    if (sweep.hasOthers && (b == sweep.other[0] || b == sweep.other[1])) m.others |= bit;
    if (sweep.hasComment && b == sweep.comment) m.comments |= bit;
  }
  return m;
}
#endif

// Bit i of the result is the parity of the bits 0 to i of x.
inline uint64_t prefixParity(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

#if defined(__SSE2__)
// Row n keeps the bytes from the n-th on, of 16.
alignas(16) constexpr unsigned char keepFrom[17][16] = {
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255},
    {},
};

// Row 1 keeps the first byte of 16, row 0 none.
alignas(16) constexpr unsigned char firstLane[2][16] = {{}, {255}};

// Row n keeps the first n bytes of 16.
alignas(16) constexpr unsigned char keepFirst[17][16] = {
    {},
    {255},
    {255, 255},
    {255, 255, 255},
    {255, 255, 255, 255},
    {255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
};
#endif

// Stores count fill bytes from the pad block. What lands beyond them is overwritten later or never
// written: the output buffer has room past its end.
inline void storeFill(unsigned char* out, int32_t count, const unsigned char* pad) {
  if (count <= 16)
    std::memcpy(out, pad, 16);
  else if (count <= 64)
    std::memcpy(out, pad, 64);
  else
    std::memset(out, pad[0], static_cast<std::size_t>(count));
}

// Stores a field's bytes; what lands beyond them is overwritten later or never written.
inline void storeField(unsigned char* out, const unsigned char* bytes, int32_t length) {
  if (length <= 16)
    std::memcpy(out, bytes, 16);
  else if (length <= 64)
    std::memcpy(out, bytes, 64);
  else
    std::memcpy(out, bytes, static_cast<std::size_t>(length));
}

// Stores a field and the fill from pad after it, up to width: a field of a column at most 16 bytes
// wide is one store of its bytes blended with its fill; others take a copy and a fill.
inline void writeLeftAligned(unsigned char* out, const unsigned char* bytes, int32_t length,
                             int32_t width, const unsigned char* pad) {
#if defined(__SSE2__)
  if (width <= 16 && length <= 16) {
    const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(keepFirst[length]));
    const __m128i field = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i fill = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pad));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_and_si128(keep, field), _mm_andnot_si128(keep, fill)));
    return;
  }
#endif
  if (width <= 64 && length <= 64) {
    // The field's 64 bytes, then 64 of fill from its end: no branch on how long either is.
    std::memcpy(out, bytes, 64);
    std::memcpy(out + length, pad, 64);
    return;
  }
  storeField(out, bytes, length);
  storeFill(out + length, width - length, pad);
}

// Stores a field and the fill that pads it to width, after it (left-aligned) or before it
// (right-aligned, with the sign rule of ColumnFormat). The read block and the output buffer both
// have room past their ends, so short fields and fills are stored in whole blocks, and what lands
// beyond the padded field is overwritten later or never written: a field of a column at most 16
// bytes wide is one store of its bytes blended with its fill (right-aligned, the 16 bytes that end
// with the field's are loaded, where the block holds them: from 16 bytes after its start on);
// others take a copy and a fill.
inline void writePadded(unsigned char* out, const unsigned char* bytes, int32_t length,
                        int32_t width, const ColumnFormat& column,
                        const unsigned char* blockStart) {
  const int32_t fill = width - length;
  if (column.rightAligned) {
    // No branch on whether there is a fill, nor on the sign rule: both follow the data. A field
    // as wide as its column (or wider) overwrites the fill stored before it.
    const int32_t before = fill > 0 ? fill : 0;
    const uint32_t first = bytes[0];  // readable even for an empty field: the block's slack
    const int32_t sign = takesSignFirst(column, bytes, length, fill) ? 1 : 0;
#if defined(__SSE2__)
    if (width <= 16 && length <= 16 && bytes - blockStart >= 16) {
      // The 16 bytes that end where the field's do, kept from the field's first byte on (with a
      // sign, from its second: the first is the sign, which goes to the front), fill before.
      const __m128i keep =
          _mm_load_si128(reinterpret_cast<const __m128i*>(keepFrom[before + sign]));
      const __m128i field = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes - before));
      const __m128i pad = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column.pad));
      const __m128i front = _mm_load_si128(reinterpret_cast<const __m128i*>(firstLane[sign]));
      const __m128i padded = _mm_or_si128(_mm_and_si128(keep, field), _mm_andnot_si128(keep, pad));
      const __m128i signByte = _mm_cvtsi32_si128(static_cast<int>(first));
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(out),
          _mm_or_si128(_mm_andnot_si128(front, padded), _mm_and_si128(front, signByte)));
      return;
    }
#endif
    storeFill(out, before, column.pad);
    storeField(out + before, bytes, length);
    // out[0] and out[before] are stored again, with the sign and a zero when the rule applies, else
    // with what they hold; out[before] of an empty field lies past it, where the next piece goes.
    const uint32_t lead = before > 0 ? column.pad[0] : first;
    const uint32_t mask = 0u - static_cast<uint32_t>(sign);
    out[before] = static_cast<unsigned char>(first ^ ((first ^ '0') & mask));
    out[0] = static_cast<unsigned char>(lead ^ ((lead ^ first) & mask));
    return;
  }
  writeLeftAligned(out, bytes, length, width, column.pad);
}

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
};

// The masks of the word at base, with the bits of the bytes at and after length cleared.
inline WordMasks classifyWord(const unsigned char* block, int32_t base, int32_t length) {
  WordMasks m = classify(block + base);
  const int32_t left = length - base;
  if (left < 64) {
    const uint64_t valid = (uint64_t{1} << left) - 1;
    m.delimiters &= valid;
    m.quotes &= valid;
    m.lineEnds &= valid;
    m.others &= valid;
    m.comments &= valid;
  }
  return m;
}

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

// The quote bytes, taken in pairs, open and close quoted stretches. That is the record parser's
// reading as long as every quote is one of: the opening quote at a field's start; a closing quote
// that the delimiter, a line end or another quote follows; a quote that follows a closing one (a
// doubled quote, which stays data) and is followed by neither the delimiter nor a line end. What
// the masks cannot settle is marked: the first such byte stops the sweep at its record's start.
inline QuoteReading readQuotes(const WordMasks& m, const WordCarry& carry) {
  QuoteReading r;
  r.inside = prefixParity(m.quotes) ^ carry.inQuotes;
  r.ends = (m.delimiters & ~r.inside) | m.lineEnds;
  const uint64_t fieldStarts = r.ends << 1 | carry.endBefore;
  const uint64_t afterQuote = m.quotes << 1 | carry.quoteBefore;
  const uint64_t opening = m.quotes & r.inside;
  r.closing = m.quotes & ~r.inside;
  r.reopening = opening & ~fieldStarts;
  const uint64_t recordStarts = ~m.lineEnds & (m.lineEnds << 1 | carry.lineBefore);
  r.unsettled = m.others | (r.reopening & ~afterQuote) |
                ((r.reopening << 1 | carry.reopenBefore) & (m.delimiters | m.lineEnds)) |
                ((r.closing << 1 | carry.closeBefore) & ~(r.ends | m.quotes)) |
                (m.lineEnds & r.inside) | (m.comments & recordStarts);
  return r;
}

// Whether the word's quotes are all data: the record parser opens a quoted stretch only with a
// quote at a field's start, so where the word begins outside quotes, right after no quote, and
// none of its quotes starts a field, each stands inside an unquoted field (prose with a quoted
// word in it). Its delimiters then all end fields, since no quoted stretch begins in the word.
inline bool quotesAreData(const WordMasks& m, const WordCarry& carry) {
  const uint64_t fieldStarts = (m.delimiters | m.lineEnds) << 1 | carry.endBefore;
  return carry.inQuotes == 0 && carry.quoteBefore == 0 && (m.quotes & fieldStarts) == 0;
}

inline WordCarry carryOver(const WordMasks& m, const QuoteReading& r) {
  WordCarry carry;
  carry.inQuotes = r.inside >> 63 != 0 ? ~uint64_t{0} : 0;
  carry.endBefore = r.ends >> 63;
  carry.lineBefore = m.lineEnds >> 63;
  carry.closeBefore = r.closing >> 63;
  carry.quoteBefore = m.quotes >> 63;
  carry.reopenBefore = r.reopening >> 63;
  return carry;
}

// Where a sweep stands in its bytes and, in the writing pass, in the output buffer, for one pass:
// the measuring pass keeps each position's greatest length, the writing pass writes each field
// padded, with the separator after it or the record end, straight into the output buffer. The
// sweep keeps it in a local, so that its members stay in registers. Its steps are plain inline
// functions: forced inlining made GCC build writePadded's 64-byte copies for size (rep movs).
// formatted: the columns have formats of their own (outputFormat.plain is false); otherwise every
// field is left-aligned with spaces.
template <bool writing, bool formatted = false>
struct Sweeper {
  const unsigned char* block;
  const unsigned char* blockStart;  // where the bytes readable before block begin
  int32_t stopAt;
  int32_t* widths;
  bool checkCounts;
  int32_t referenceCount;
  bool held;
  unsigned char quote = sweep.quote;
  int32_t hasQuote = sweep.hasQuote ? 1 : 0;
  // The writing pass's side: a field is written only where the buffer has room for it, its fill,
  // a separator and a record end, so that the buffer is never flushed from here. The measuring
  // pass has no buffer to point into.
  unsigned char* gather;
  unsigned char* out;
  unsigned char* outEnd;
  unsigned char* recordOut = out;  // where the record in progress starts in the buffer
  const unsigned char* separator;  // the sweep's own copy of the separator
  int32_t separatorLength = settings.separatorLength;
  const unsigned char* spaces = outputFormat.columns[0].pad;  // the plain format's fill
  const ColumnFormat* columns = outputFormat.columns;
  unsigned char recordEnd[maxRecordEndLength] = {outputFormat.recordEnd[0],
                                                 outputFormat.recordEnd[1]};
  int32_t recordEndLength = outputFormat.recordEndLength;
  int32_t completeTo;
  int32_t greatest;

  int32_t records = 0;
  int32_t recordStart = 0;  // offset of the record in progress; everything before it is taken
  int32_t fieldStart = 0;   // offset of the field in progress
  int32_t position = 0;     // its position in the record
  bool outOfRoom = false;

  Sweeper(const SweepScope& scope, const unsigned char* separatorCopy)
      : block(scope.block),
        blockStart(scope.blockStart),
        stopAt(scope.stopAt),
        widths(scope.widths),
        checkCounts(scope.checkCounts),
        referenceCount(scope.referenceCount),
        held(scope.held),
        gather(scope.output),
        out(writing ? scope.output + scope.outputUsed : nullptr),
        outEnd(writing ? scope.output + scope.outputCapacity : nullptr),
        separator(separatorCopy),
        completeTo(scope.completeTo),
        greatest(scope.greatest) {}

  // Hands over the field that ends at end; false when the sweep must stop before its record.
  bool takeField(int32_t end) {
    if (position >= maxFieldCount) return false;
    const int32_t quoted = hasQuote & (block[fieldStart] == quote);
    const unsigned char* const bytes = block + fieldStart + quoted;
    const int32_t fieldLength = end - fieldStart - 2 * quoted;
    const int32_t width = widths[position];
    if constexpr (writing) {
      if (outEnd - out < int64_t{fieldLength} + width + maxSeparatorLength + maxRecordEndLength) {
        outOfRoom = true;
        return false;
      }
      if constexpr (formatted)
        writePadded(out, bytes, fieldLength, width, columns[position], blockStart);
      else
        writeLeftAligned(out, bytes, fieldLength, width, spaces);
      out += fieldLength > width ? fieldLength : width;
    } else if (fieldLength > width) {
      if (held) return false;
      widths[position] = fieldLength;
    }
    ++position;
    fieldStart = end + 1;
    return true;
  }

  // The writing pass's separator after a field that a delimiter ended.
  void writeSeparator() {
    if constexpr (writing) {
      if (separatorLength > 16) {
        std::memcpy(out, separator, maxSeparatorLength);
      } else if (separatorLength > 0) {
        std::memcpy(out, separator, 16);
      }
      out += separatorLength;
    }
  }

  // The line end at end: an empty line is passed over; any other ends the record's last field and
  // the record, which the measuring pass takes only with the reference field count. False when the
  // sweep must stop.
  bool takeLineEnd(int32_t end) {
    if (end == recordStart) {  // an empty line
      recordStart = fieldStart = end + 1;
      return recordStart < stopAt;
    }
    if (!takeField(end)) return false;
    if (checkCounts && position != referenceCount) {
      if (referenceCount >= 0) return false;
      referenceCount = position;
    }
    if constexpr (writing) {
      if (position < completeTo) return false;
      out[0] = recordEnd[0];
      out[1] = recordEnd[1];
      out += recordEndLength;
      recordOut = out;
    } else if (position > greatest) {
      greatest = position;
    }
    ++records;
    position = 0;
    recordStart = end + 1;
    return recordStart < stopAt;
  }

  // The field ends of the word at base whose delimiters and line ends to take are given, in one
  // loop in their order: a delimiter ends a field, which the separator follows; a line end ends
  // the record's last field and the record. One loop over both mispredicts less than a loop over
  // the delimiters before each line end. False when the sweep must stop.
  bool takeWord(int32_t base, uint64_t lines, uint64_t delimiters) {
    for (uint64_t ends = lines | delimiters; ends != 0; ends &= ends - 1) {
      const int32_t end = base + __builtin_ctzll(ends);
      if ((ends & -ends & lines) != 0) {
        if (!takeLineEnd(end)) return false;
      } else {
        if (!takeField(end)) return false;
        writeSeparator();
      }
    }
    return true;
  }

  // The record in progress is left whole to the record parser: its output is taken back.
  void report(SweepScope& scope) const {
    if constexpr (writing) scope.outputUsed = static_cast<int32_t>(recordOut - gather);
    scope.outOfRoom = outOfRoom;
    scope.records = records;
    scope.taken = recordStart;
    scope.referenceCount = referenceCount;
    scope.greatest = greatest;
  }
};

// The sweep over the bytes, word by word, for one pass (see Sweeper).
template <bool writing, bool formatted = false>
void sweepRecords(SweepScope& scope) {
  const unsigned char* const block = scope.block;
  const int32_t length = scope.length;
  unsigned char separator[maxSeparatorLength];
  std::memcpy(separator, settings.separator, maxSeparatorLength);
  Sweeper<writing, formatted> sweeper(scope, separator);
  WordCarry carry;
  bool stopped = scope.stopAt <= 0;
  for (int32_t base = 0; base < length && !stopped; base += 64) {
    WordMasks m = classifyWord(block, base, length);
    if (m.quotes != 0 && quotesAreData(m, carry)) m.quotes = 0;
    const QuoteReading quotes = readQuotes(m, carry);
    // Only the field ends before the first unsettled byte are taken.
    uint64_t lines = m.lineEnds;
    uint64_t delimiters = quotes.ends & ~m.lineEnds;
    if (quotes.unsettled != 0) {
      const uint64_t before = (quotes.unsettled & -quotes.unsettled) - 1;
      lines &= before;
      delimiters &= before;
      stopped = true;
    }
    if (!sweeper.takeWord(base, lines, delimiters)) stopped = true;
    carry = carryOver(m, quotes);
  }
  sweeper.report(scope);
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
  if (!sweep.usable) return 0;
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
  } else {
    sweepRecords<false>(scope);
  }
  reader.cursor += scope.taken;
  reader.available -= scope.taken;
  run.lineCount += scope.records;
  run.recordCount += scope.records;
  if (!writing) run.greatestFieldCount = scope.greatest;
  fastPathCounts.sweptRecords += static_cast<uint64_t>(scope.records);
  return scope.records;
}

bool sweepCanMeasure() {
  prepareSweep();
  return sweep.usable;
}

WholeRecordsMeasured measureWholeRecords(const unsigned char* bytes, int32_t length, int32_t stopAt,
                                         int32_t* widths, int32_t referenceCount) {
  SweepScope scope{bytes, length, bytes, stopAt, widths, true, referenceCount};
  if (sweep.usable) sweepRecords<false>(scope);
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
