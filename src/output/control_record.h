// Control records: a header record before the data and a trailer after it, made from a template
// text with fields for the record count, exact totals of number columns and the run's date and
// time. Plain functions over fixed records, no allocation, nothing printed: the caller prints the
// refusals with the texts given here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kolvo/records.h"
#include "output/encoding.h"
#include "output/picture.h"

namespace kolvo {

// ---- Exact totals of a number column ------------------------------------------------------------

// A total is kept in limbs of 18 decimal digits, lowest first: 72 digits, where the sum of 2^63
// values of 38 digits takes at most 57.
constexpr int32_t totalLimbDigits = 18;
constexpr int32_t totalLimbCount = 4;
constexpr int32_t maxTotalDigits = totalLimbDigits * totalLimbCount;
// The most bytes writeTotalText writes: a sign, the digits and a decimal point.
constexpr int32_t maxTotalTextLength = maxTotalDigits + 2;

// The exact sum of the values of one number column, as decimal digits at a fixed scale (the
// column's decimals). The values added with a - and the others are summed apart, so that adding
// and merging only ever carry; their difference is taken when the total is written.
struct ExactTotal {
  uint64_t positive[totalLimbCount] = {};  // each limb below 10^18
  uint64_t negative[totalLimbCount] = {};
  int32_t scale = 0;      // the decimals of every value added: 12.5 at scale 2 is 1250
  bool overflow = false;  // a sum went past maxTotalDigits digits; kept once set
};

// An empty total whose values have scale decimals (0 to maxPictureDigits).
void startTotal(ExactTotal* total, int32_t scale);

// Adds a value as readNumberDigits read it. False, and nothing added, for a value that does not
// fit its picture, or that has more decimals than the total's scale, or more than
// maxPictureDigits digits at that scale (no picture holds such a value).
bool addToTotal(ExactTotal* total, const NumberDigits& value);

// Adds the total from into into: the totals of two parts of a column are the total of the whole
// column, in whatever order the parts are merged. False, and nothing merged, when their scales
// differ.
bool mergeTotal(ExactTotal* into, const ExactTotal& from);

// The total as a number's text: a - when it is below zero, its integer digits (at least one, no
// leading zeros) and, where its decimals are not all zero, a '.' and its decimals up to the last
// that is not zero. Writes at most maxTotalTextLength bytes into out and returns how many; 0 for
// an overflowed total.
int32_t writeTotalText(const ExactTotal& total, char* out);

struct TotalFit {
  NumberFit fit;          // the number rule's verdict on the total's text (see writeNumber)
  bool overflow = false;  // the total overflowed: nothing written, fit not set
};

// Writes the total into exactly the number picture's size of bytes at out, through writeNumber
// with the style's embedded sign: its text from writeTotalText, so that a total's zero decimals
// beyond the picture's are no part of its value and nothing else is ever cut or rounded.
TotalFit writeTotal(const ExactTotal& total, const Picture& picture, const NumberStyle& style,
                    char* out);

// ---- Templates ----------------------------------------------------------------------------------

// A template's text: its literal bytes, {count:N}, {sum:NAME:PICTURE}, {date:FORMAT},
// {time:FORMAT}, and {{ and }} for one brace each. A field runs from its { to the next }, with no
// { between: a { that no } follows before the next { opens no field, and a } that closes no field
// and is not doubled is refused too (so a stray brace never passes as text). Field names are
// lower case as written here. NAME runs to the field's last ':', so it may hold a ':' itself, but
// no brace; PICTURE is a number picture as a layout column's (9, S and V, with the SIGN words).
// FORMAT is any bytes but braces, its YYYY, YY, MM, DD, hh, mm and ss read from the left as the
// year, its last two digits, month, day, hour, minute and second, and each other byte as it is:
// every field of a FORMAT writes as many bytes as its letters, so FORMAT's length is its size.
constexpr int32_t maxControlTextLength = maxControlTemplateLength;  // bytes of a template's text
constexpr int32_t maxControlFields = 32;
// A literal part between every two fields, and before the first and after the last.
constexpr int32_t maxControlParts = 2 * maxControlFields + 1;
constexpr int32_t maxCountDigits = maxPictureDigits;  // the N of {count:N}

enum class ControlPartKind : uint8_t { Literal, Count, Sum, Date, Time };

struct ControlPart {
  ControlPartKind kind = ControlPartKind::Literal;
  // Literal: its bytes; Sum: NAME; Date and Time: FORMAT; in the template's bytes.
  int32_t begin = 0;
  int32_t length = 0;
  // Sum: the picture's text in the template's bytes, and the picture read.
  int32_t pictureBegin = 0;
  int32_t pictureLength = 0;
  Picture picture;
  int32_t digits = 0;  // Count: N
  int32_t size = 0;    // the bytes it writes
};

struct ControlTemplate {
  ControlPart parts[maxControlParts];
  int32_t partCount = 0;
  int32_t sumCount = 0;  // the Sum parts: the totals a fill takes, in their order
  int32_t size = 0;      // the bytes of the record before it is padded to the records' length
  char bytes[maxControlTextLength];  // the literal bytes, names, pictures and formats
};

enum class TemplateVerdict : uint8_t {
  Read,
  TooLong,         // a text of more than maxControlTextLength bytes
  TooManyFields,   // more than maxControlFields fields
  OpensNoField,    // a { with no } after it before the next {
  ClosesNoField,   // a } outside a field that is not doubled
  UnknownField,    // a field that is not count, sum, date or time
  BadCount,        // {count} without N, or N not 1 to maxCountDigits
  BadSum,          // {sum} without a NAME and a PICTURE
  BadSumPicture,   // a PICTURE that readPicture refuses
  TextSumPicture,  // a PICTURE of text (X), not of a number
  BadFormat,       // {date} or {time} without a FORMAT
};

struct TemplateRefusal {
  TemplateVerdict verdict = TemplateVerdict::Read;
  int32_t at = 0;      // where the refused brace or field begins in the text
  int32_t length = 0;  // the refused field's bytes, from its { to its }
  PictureVerdict pictureVerdict = PictureVerdict::Read;  // BadSumPicture
  Picture picture;                                       // BadSumPicture: as far as it was read
  int32_t pictureAt = 0;                                 // BadSumPicture: the picture's text
  int32_t pictureLength = 0;
};

// Reads a template's text into *result; on a refusal *result holds no meaning.
TemplateRefusal readControlTemplate(const char* text, int32_t length, ControlTemplate* result);

// The command-line error of a refused template, for the caller to report as command-line errors
// are reported, e.g. "Unknown field in --trailer-record: {total:9} (use count, sum, date or
// time)". option names the option that gave the text; the text's bytes in the message show their
// control bytes as escapes. Writes at most capacity - 1 bytes and a zero byte into out; returns the
// length written (0 for Read).
std::size_t describeTemplateRefusal(const TemplateRefusal& refusal, const char* option,
                                    const char* text, char* out, std::size_t capacity);

// ---- Filling a template -------------------------------------------------------------------------

// The run's local date and time at its start, broken down as the caller's clock gives it. Each
// field is written as its last digits (the year's last four for YYYY), a value below 0 as 0.
struct LocalTime {
  int32_t year = 0;
  int32_t month = 0;  // 1 to 12
  int32_t day = 0;    // 1 to 31
  int32_t hour = 0;   // 0 to 23
  int32_t minute = 0;
  int32_t second = 0;
};

struct ControlValues {
  uint64_t count = 0;                         // the data records written
  const ExactTotal* const* totals = nullptr;  // the k-th Sum part's total, k below sumCount
  LocalTime time;
  NumberStyle style;  // the sums' embedded sign; a total's text has no decimal comma
};

enum class ControlRecordKind : uint8_t { Header, Trailer };

enum class FillVerdict : uint8_t {
  Filled,
  LongerThanRecords,  // the template's size is more than the records' length
  NoRoom,             // the caller's buffer holds less than the record
  NotConvertible,     // the template's text holds a character the output lacks, or is not UTF-8
  CountDoesNotFit,    // the count has more digits than its N
  SumDoesNotFit,      // the number rule refuses a total in its picture (fit)
  SumOverflow,        // a total overflowed
};

struct ControlFill {
  FillVerdict verdict = FillVerdict::Filled;
  int32_t length = 0;                   // Filled: the bytes written, the records' length
  int32_t size = 0;                     // the template's size
  int32_t recordLength = 0;             // the records' length asked for
  int32_t capacity = 0;                 // the buffer's
  int32_t part = 0;                     // CountDoesNotFit, SumDoesNotFit, SumOverflow: the part
  uint64_t count = 0;                   // CountDoesNotFit: the count
  NumberFit fit;                        // SumDoesNotFit
  char total[maxTotalTextLength] = {};  // SumDoesNotFit: the total's text (writeTotalText)
  int32_t totalLength = 0;
  // Under a conversion: size and recordLength count characters (--widths chars), the
  // replacement bytes written, and NotConvertible's result.
  bool characters = false;
  std::size_t replaced = 0;
  ConversionResult conversion;
  Encoding encoding = Encoding::Utf8;  // the output's
};

// Fills the template into out: its parts in order (the count zero-filled to its N digits, each
// sum written in its picture by writeTotal, the date and time by their formats), then spaces up to
// recordLength, the length of the data records; the record end is the caller's. A template longer
// than the records, a count or a total that does not fit, or a capacity below the record's length
// is refused, and out then holds no meaning: nothing is ever cut.
ControlFill fillControlRecord(const ControlTemplate& filled, const ControlValues& values,
                              int32_t recordLength, char* out, int32_t capacity);

// A control record under a conversion of the fields: the template's text is UTF-8 (or ASCII),
// converted from UTF-8 into the output's encoding; the counts, the totals and the date and time
// are written in the output's digits and signs (an overpunched digit as formatBytesOf's zoned
// byte) and the record padded with the output's space. conversion goes from UTF-8 into the
// output's encoding, with the replacement byte of the run or none. recordLength and the
// template's size count the widths' units: the output's characters when countsCharacters, else
// its bytes; a recordLength below 0 makes the record as long as its template. fill.length is the
// record's bytes. A character the output lacks, or bytes that are not UTF-8, without a
// replacement, is NotConvertible.
constexpr int32_t templateRecordLength = -1;
ControlFill fillConvertedControlRecord(const ControlTemplate& filled, const ControlValues& values,
                                       int32_t recordLength, const Conversion& conversion,
                                       bool countsCharacters, char* out, int32_t capacity);

// The first of the template's texts (its literal parts, its date and time formats) that
// conversion cannot write: its result, Converted when every text converts. A run checks this
// before it writes anything.
// On a refusal *refusedPart is the part whose text it is, and the result's offset is in that text.
ConversionResult checkControlText(const ControlTemplate& filled, const Conversion& conversion,
                                  int32_t* refusedPart);

// The command-line error of a text that checkControlText refused, for the caller to print as the
// run's refusals before anything is opened: "The text of --trailer-record holds U+0141 (Ł), which
// cp037 lacks", or "... holds 0xC3 0x28, which is not utf-8" for bytes that are not UTF-8.
// Writes at most capacity - 1 bytes and a zero byte into out; returns the length written.
std::size_t describeControlTextRefusal(const ConversionResult& refusal,
                                       const ControlTemplate& filled, int32_t refusedPart,
                                       const char* option, Encoding output, char* out,
                                       std::size_t capacity);

// The message of a refused fill, for the caller to print as a message of the passes (printText:
// its names and pictures already show their control bytes as escapes), e.g.
// "\n*** Error: the trailer record is 96 bytes - the records are 94\n" (characters, under
// --widths chars). Writes at most
// capacity - 1 bytes and a zero byte into out; returns the length written (0 for Filled).
std::size_t describeFillRefusal(const ControlFill& fill, const ControlTemplate& filled,
                                ControlRecordKind kind, char* out, std::size_t capacity);

// ---- The totals of a run ------------------------------------------------------------------------

// The totals the run's control records take: one for each Sum part of the header's and the
// trailer's template, of the layout column it names, made in the first pass from each record's
// field of that column: by the field sink for the records the record parser reads, by the sweep
// for the records it takes (into these, or a measuring helper's segment's own totals, which the
// pass merges when it takes the segment).
constexpr int32_t maxRunTotals = 2 * maxControlFields;
// The most totals a measuring helper's segment keeps: with more, the helpers are not started.
constexpr int32_t maxSegmentTotals = 4;
struct RunTotals {
  int32_t count = 0;
  int32_t positions[maxRunTotals] = {};  // the layout column of each
  ExactTotal totals[maxRunTotals];
  bool summed[maxFieldCount] = {};  // the column at the position has a total
};
extern RunTotals runTotals;

// Adds a field of the number column at position, one its picture takes, to each of its totals.
void addToRunTotals(int32_t position, const Picture& picture, const NumberStyle& style,
                    const unsigned char* bytes, int32_t length);

// The same into totals, an array laid out as runTotals.totals (its first runTotals.count), which
// a sweep on another thread keeps as its own: it reads runTotals, which does not change while a
// pass runs, and writes only totals.
void addToTotals(ExactTotal* totals, int32_t position, const Picture& picture,
                 const NumberStyle& style, const unsigned char* bytes, int32_t length);

}  // namespace kolvo
