// Benchmark inputs for Kolvo: writes a delimited file of a given shape and size from a fixed seed,
// and checks a converted file against the same record stream byte for byte.
//
//   gen write SHAPE BYTES SEED INPUT META   write INPUT (at least BYTES bytes) and its META
//   gen check SHAPE BYTES SEED META OUTPUT [END [ALIGN]]  compare OUTPUT with the padded records
//     END: crlf (default), lf or none, the record end; ALIGN: left (default), or right0 for every
//     column right-aligned and zero-filled, a leading sign kept first
//
// The META file holds key=value lines: records, field count, the width of every column (measured
// here, from the fields as a conversion sees them after quote removal) and the expected output
// size, records * (sum of widths + 2), for a conversion without separator. The record stream is a
// pure function of shape, size and seed, so check regenerates it instead of reading the input.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every platform and compiler.
struct Rng {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  uint32_t between(uint32_t low, uint32_t high) { return low + below(high - low + 1); }
};

enum class Shape { Orders, Wide, Text, Stray, Comments, CrlfEdge };

// One record: the raw line as the input holds it, and each field as the converter must see it.
struct Record {
  std::string raw;
  std::vector<std::string> fields;
};

const char* const firstNames[] = {"Anna",  "Boris",  "Chen",  "Dana",   "Emil",  "Farah",
                                  "Goran", "Hana",   "Ivo",   "Jelena", "Karim", "Lea",
                                  "Milan", "Nadia",  "Oskar", "Petra",  "Quinn", "Rosa",
                                  "Sven",  "Tamara", "Uwe",   "Vera",   "Wim",   "Zora"};
const char* const lastNames[] = {"Novak",     "Horvat", "Kovacs",    "Schmidt", "Dubois",
                                 "Rossi",     "Garcia", "Nielsen",   "Ivanova", "Popescu",
                                 "Jankowski", "Berg",   "Lindqvist", "Moreau",  "Petrovic",
                                 "Okafor",    "Tanaka", "Silva",     "Murphy",  "Van Dijk"};
const char* const products[] = {"widget", "bolt",   "bracket", "cable",  "panel", "gasket",
                                "hinge",  "sensor", "valve",   "spring", "lamp",  "filter"};
const char* const colours[] = {"red",   "blue",  "black", "white", "steel",
                               "green", "brass", "grey",  "matte", "clear"};
const char* const statuses[] = {"shipped", "pending", "cancelled", "returned", "on hold"};
const char* const words[] = {
    "the",     "of",        "and",     "to",       "in",      "a",         "is",      "that",
    "for",     "it",        "as",      "was",      "with",    "be",        "by",      "on",
    "not",     "this",      "are",     "or",       "from",    "at",        "which",   "an",
    "record",  "field",     "column",  "width",    "padding", "delimiter", "quote",   "escape",
    "measure", "converter", "output",  "input",    "pass",    "buffer",    "block",   "byte",
    "careful", "quickly",   "steady",  "report",   "summary", "warehouse", "ledger",  "invoice",
    "north",   "harbour",   "station", "mountain", "river",   "evening",   "morning", "market"};

template <std::size_t n>
const char* pick(Rng& rng, const char* const (&list)[n]) {
  return list[rng.below(static_cast<uint32_t>(n))];
}

void appendNumber(std::string& text, uint64_t value) {
  char digits[24];
  int length = std::snprintf(digits, sizeof digits, "%" PRIu64, value);
  text.append(digits, static_cast<std::size_t>(length));
}

void appendPadded(std::string& text, unsigned value, int width) {
  char digits[16];
  int length = std::snprintf(digits, sizeof digits, "%0*u", width, value);
  text.append(digits, static_cast<std::size_t>(length));
}

// Adds a field to the record: the raw bytes between delimiters, and the bytes a conversion keeps.
// A quoted field keeps what stands between its quotes; a doubled quote inside stays doubled.
void addField(Record& record, char delimiter, const std::string& value, bool quoted) {
  if (!record.fields.empty()) record.raw.push_back(delimiter);
  if (quoted) record.raw.push_back('"');
  record.raw += value;
  if (quoted) record.raw.push_back('"');
  record.fields.push_back(value);
}

// 8 mixed columns, about 100 bytes: ids, dates, names and descriptions with embedded commas in
// quotes (some with doubled quotes inside), numbers, and a few empty fields. CR LF line ends.
void makeOrder(Rng& rng, uint64_t index, Record& record, bool strayQuote = false) {
  std::string value;
  value.clear();
  appendNumber(value, 100000 + index);
  addField(record, ',', value, false);

  value.clear();
  appendPadded(value, rng.between(2019, 2025), 4);
  value.push_back('-');
  appendPadded(value, rng.between(1, 12), 2);
  value.push_back('-');
  appendPadded(value, rng.between(1, 28), 2);
  addField(record, ',', value, false);

  value.clear();
  bool lastFirst = rng.below(2) == 0;
  if (lastFirst) {
    value = pick(rng, lastNames);
    value += ", ";
    value += pick(rng, firstNames);
  } else {
    value = pick(rng, firstNames);
    value.push_back(' ');
    value += pick(rng, lastNames);
  }
  addField(record, ',', value, lastFirst);

  value = strayQuote ? "SKU\"" : "SKU-";
  appendPadded(value, rng.below(100000), 5);
  addField(record, ',', value, false);

  value.clear();
  if (rng.below(100) != 0) appendNumber(value, rng.between(1, 999));
  addField(record, ',', value, false);

  value.clear();
  uint32_t cents = rng.between(50, 250000);
  appendNumber(value, cents / 100);
  value.push_back('.');
  appendPadded(value, cents % 100, 2);
  addField(record, ',', value, false);

  value = pick(rng, products);
  uint32_t kind = rng.below(10);
  if (kind < 5) {
    value += ", ";
    value += pick(rng, colours);
  } else if (kind < 7) {
    value.push_back(' ');
    appendNumber(value, rng.between(1, 48));
    value += "\"\" long, ";
    value += pick(rng, colours);
  } else if (kind < 9) {
    value.push_back(' ');
    value += pick(rng, colours);
  }
  value += " x";
  appendNumber(value, rng.between(1, 500));
  value += " for ";
  value += pick(rng, words);
  value.push_back(' ');
  value += pick(rng, words);
  addField(record, ',', value, kind < 7 || rng.below(4) == 0);

  value.clear();
  if (rng.below(20) != 0) value = pick(rng, statuses);
  addField(record, ',', value, false);

  record.raw += "\r\n";
}

// 200 short numeric columns: integers, negatives and decimals of 1 to 6 bytes. LF line ends.
void makeWide(Rng& rng, Record& record) {
  std::string value;
  for (int column = 0; column < 200; ++column) {
    value.clear();
    uint32_t kind = rng.below(10);
    if (kind < 6) {
      static const uint32_t limits[] = {10, 100, 1000, 100000};
      appendNumber(value, rng.below(limits[rng.below(4)]));
    } else if (kind < 8) {
      value.push_back('-');
      appendNumber(value, rng.between(1, 999));
    } else {
      appendNumber(value, rng.below(10));
      value.push_back('.');
      appendPadded(value, rng.below(100), 2);
    }
    addField(record, ',', value, false);
  }
  record.raw.push_back('\n');
}

// Prose of exactly length bytes: words, spaces, some punctuation and quotes, never a TAB, a line
// end or a quote as the first byte.
void appendProse(Rng& rng, std::string& value, std::size_t length) {
  std::size_t start = value.size();
  while (value.size() - start < length) {
    if (value.size() > start) value.push_back(' ');
    uint32_t decoration = rng.below(40);
    if (decoration == 0 && value.size() > start) value.push_back('"');
    value += pick(rng, words);
    if (decoration == 0 && value.size() > start + 1) value.push_back('"');
    if (decoration == 1) value.push_back(',');
    if (decoration == 2) value.push_back('.');
  }
  value.resize(start + length);
}

// TAB-delimited: an id, a category and three prose fields of 1 to 4 KB each. LF line ends.
void makeText(Rng& rng, uint64_t index, Record& record) {
  std::string value;
  appendNumber(value, index + 1);
  addField(record, '\t', value, false);
  value = pick(rng, words);
  value.push_back('-');
  value += pick(rng, colours);
  addField(record, '\t', value, false);
  for (int column = 0; column < 3; ++column) {
    value.clear();
    appendProse(rng, value, rng.between(1024, 4096));
    addField(record, '\t', value, false);
  }
  record.raw.push_back('\n');
}

// The stripes the two passes of a conversion hand to their helpers start at multiples of 64 KiB
// on the inputs the shapes below write: the measuring pass's are 1 MiB long, the writing pass's
// 448 KiB where the output is no larger than the input. The shapes put their case at every one.
constexpr uint64_t stripeGrain = 65536;

// The first multiple of stripeGrain after offset.
uint64_t nextBoundary(uint64_t offset) {
  return offset / stripeGrain * stripeGrain + stripeGrain;
}

// A comment line of exactly length bytes, at least 3: the prefix #, prose and CR LF.
void appendComment(Rng& rng, std::string& text, std::size_t length) {
  text.push_back('#');
  appendProse(rng, text, length - 3);
  text += "\r\n";
}

// Words of exactly length bytes with commas between some of them, never a quote or a line end.
void appendWords(Rng& rng, std::string& value, std::size_t length) {
  std::size_t start = value.size();
  while (value.size() - start < length) {
    if (value.size() > start) value += rng.below(6) == 0 ? ", " : " ";
    value += pick(rng, words);
  }
  value.resize(start + length);
}

// orders with comment lines: one of 600 to 1400 bytes before every 16th record or so, about a
// third of the bytes (so the output is smaller than the input), and one of a random length across
// every multiple of stripeGrain, which the first byte after it lands inside.
void makeCommented(Rng& rng, uint64_t index, uint64_t at, Record& record) {
  std::string comments;
  if (rng.below(16) == 0) appendComment(rng, comments, rng.between(600, 1400));
  makeOrder(rng, index, record);
  const uint64_t boundary = nextBoundary(at);
  const uint64_t reach = at + comments.size() + record.raw.size();
  // A comment line [at, end) straddles the boundary when it begins before it and its line end
  // stands at or after the byte before it, where a helper looks for its first record start.
  const bool straddled = !comments.empty() && reach - record.raw.size() - 1 >= boundary;
  if (reach >= boundary && !straddled) {
    const uint64_t gap = boundary - at;  // at least 1
    std::string across;
    const uint32_t least = gap >= 2 ? 1 : 2;
    appendComment(rng, across, static_cast<std::size_t>(gap + rng.between(least, 300)));
    comments.insert(0, across);
  }
  record.raw.insert(0, comments);
}

// Records of exactly 128 bytes with fields of fixed lengths (so the output is smaller than the
// input), CR LF line ends. The record that ends at a multiple of stripeGrain has a quote inside
// its unquoted SKU, which the sweep leaves to the record parser; at two of three such multiples
// its LF is the byte before the multiple, at the third its CR, the record 129 bytes long and the
// next 127.
void makeCrlfEdge(Rng& rng, uint64_t index, uint64_t at, Record& record) {
  const uint64_t boundary = nextBoundary(at);
  std::size_t length = 128;
  bool stray = false;
  if (at % stripeGrain == 1) {
    length = 127;  // after a record that ended one byte past a multiple
  } else if (boundary - at == 128) {
    stray = true;
    if (boundary / stripeGrain % 3 == 0) length = 129;
  }
  std::string id;
  appendPadded(id, static_cast<unsigned>(index % 1000000000u), 10);
  std::string date;
  appendPadded(date, rng.between(2019, 2025), 4);
  date.push_back('-');
  appendPadded(date, rng.between(1, 12), 2);
  date.push_back('-');
  appendPadded(date, rng.between(1, 28), 2);
  std::string sku = stray ? "SKU\"" : "SKU-";
  appendPadded(sku, rng.below(100000), 5);
  std::string quantity;
  appendPadded(quantity, rng.between(1, 999), 3);
  std::string price;
  const uint32_t cents = rng.between(50, 9999999);
  appendPadded(price, cents / 100, 5);
  price.push_back('.');
  appendPadded(price, cents % 100, 2);
  static const char* const endings[] = {"returned", "invoiced", "packaged", "canceled", "received"};
  const std::string status = pick(rng, endings);
  // Seven fields: six commas, the description's two quotes and CR LF besides the values.
  const std::size_t fixed = id.size() + date.size() + sku.size() + quantity.size() + price.size() +
                            status.size() + 6 + 2 + 2;
  std::string description;
  appendWords(rng, description, length - fixed);
  addField(record, ',', id, false);
  addField(record, ',', date, false);
  addField(record, ',', sku, false);
  addField(record, ',', quantity, false);
  addField(record, ',', price, false);
  addField(record, ',', description, true);
  addField(record, ',', status, false);
  record.raw += "\r\n";
}

void makeRecord(Shape shape, Rng& rng, uint64_t index, uint64_t at, Record& record) {
  record.raw.clear();
  record.fields.clear();
  switch (shape) {
    case Shape::Orders:
      makeOrder(rng, index, record);
      break;
    case Shape::Wide:
      makeWide(rng, record);
      break;
    case Shape::Text:
      makeText(rng, index, record);
      break;
    case Shape::Stray:
      // Every 40th record on average has a quote inside an unquoted field, which the sweep
      // leaves to the record parser: thousands of such records in every part of the input.
      makeOrder(rng, index, record, rng.below(40) == 0);
      break;
    case Shape::Comments:
      makeCommented(rng, index, at, record);
      break;
    case Shape::CrlfEdge:
      makeCrlfEdge(rng, index, at, record);
      break;
  }
}

bool parseShape(const char* name, Shape* shape) {
  if (std::strcmp(name, "orders") == 0)
    *shape = Shape::Orders;
  else if (std::strcmp(name, "wide") == 0)
    *shape = Shape::Wide;
  else if (std::strcmp(name, "text") == 0)
    *shape = Shape::Text;
  else if (std::strcmp(name, "stray") == 0)
    *shape = Shape::Stray;
  else if (std::strcmp(name, "comments") == 0)
    *shape = Shape::Comments;
  else if (std::strcmp(name, "crlfedge") == 0)
    *shape = Shape::CrlfEdge;
  else
    return false;
  return true;
}

// Walks the record stream of one input: records are made until the input reaches target bytes.
struct Stream {
  Shape shape;
  uint64_t target;
  Rng rng;
  uint64_t written = 0;
  uint64_t index = 0;
  Record record;
  bool next() {
    if (written >= target) return false;
    makeRecord(shape, rng, index, written, record);
    written += record.raw.size();
    ++index;
    return true;
  }
};

int writeInput(Stream& stream, const char* inputPath, const char* metaPath) {
  std::FILE* input = std::fopen(inputPath, "wb");
  if (input == nullptr) {
    std::perror(inputPath);
    return 1;
  }
  std::setvbuf(input, nullptr, _IOFBF, 1 << 20);
  std::vector<int64_t> widths;
  while (stream.next()) {
    const Record& record = stream.record;
    if (widths.size() < record.fields.size()) widths.resize(record.fields.size(), 0);
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      int64_t length = static_cast<int64_t>(record.fields[i].size());
      if (length > widths[i]) widths[i] = length;
    }
    std::fwrite(record.raw.data(), 1, record.raw.size(), input);
  }
  if (std::fclose(input) != 0) {
    std::perror(inputPath);
    return 1;
  }
  int64_t recordLength = 2;
  for (int64_t width : widths) recordLength += width;
  std::FILE* meta = std::fopen(metaPath, "w");
  if (meta == nullptr) {
    std::perror(metaPath);
    return 1;
  }
  std::fprintf(meta, "bytes=%" PRIu64 "\nrecords=%" PRIu64 "\nfields=%zu\nwidths=", stream.written,
               stream.index, widths.size());
  for (std::size_t i = 0; i < widths.size(); ++i)
    std::fprintf(meta, "%s%" PRId64, i == 0 ? "" : ",", widths[i]);
  std::fprintf(meta, "\nrecord_length=%" PRId64 "\noutput_size=%" PRIu64 "\n", recordLength,
               static_cast<uint64_t>(recordLength) * stream.index);
  return std::fclose(meta) == 0 ? 0 : 1;
}

// Reads the widths from a META file written by writeInput.
bool readWidths(const char* metaPath, std::vector<int64_t>* widths) {
  std::FILE* meta = std::fopen(metaPath, "r");
  if (meta == nullptr) {
    std::perror(metaPath);
    return false;
  }
  char line[65536];
  bool found = false;
  while (std::fgets(line, sizeof line, meta) != nullptr) {
    if (std::strncmp(line, "widths=", 7) != 0) continue;
    found = true;
    char* cursor = line + 7;
    while (*cursor != '\0' && *cursor != '\n') {
      widths->push_back(std::strtoll(cursor, &cursor, 10));
      if (*cursor == ',') ++cursor;
    }
  }
  std::fclose(meta);
  return found;
}

void printExcerpt(const char* label, std::string_view bytes) {
  std::printf("  %s: \"", label);
  for (char c : bytes.substr(0, 60)) {
    if (c == '\r')
      std::printf("\\r");
    else if (c == '\n')
      std::printf("\\n");
    else
      std::putchar(c);
  }
  std::printf("\"\n");
}

int checkOutput(Stream& stream, const char* metaPath, const char* outputPath,
                const std::string& recordEnd, bool rightZeros) {
  std::vector<int64_t> widths;
  if (!readWidths(metaPath, &widths)) {
    std::printf("check: no widths in %s\n", metaPath);
    return 2;
  }
  std::FILE* output = std::fopen(outputPath, "rb");
  if (output == nullptr) {
    std::perror(outputPath);
    return 2;
  }
  std::setvbuf(output, nullptr, _IOFBF, 1 << 20);
  std::string expected;
  std::string actual;
  uint64_t offset = 0;
  while (stream.next()) {
    const Record& record = stream.record;
    expected.clear();
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      const std::string& field = record.fields[i];
      int64_t fill = widths[i] - static_cast<int64_t>(field.size());
      if (fill < 0) fill = 0;
      if (!rightZeros) {
        expected += field;
        expected.append(static_cast<std::size_t>(fill), ' ');
      } else if (fill > 0 && !field.empty() && (field[0] == '-' || field[0] == '+')) {
        expected += field[0];
        expected.append(static_cast<std::size_t>(fill), '0');
        expected.append(field, 1);
      } else {
        expected.append(static_cast<std::size_t>(fill), '0');
        expected += field;
      }
    }
    expected += recordEnd;
    actual.resize(expected.size());
    std::size_t got = std::fread(actual.data(), 1, actual.size(), output);
    actual.resize(got);
    if (actual != expected) {
      std::size_t at = 0;
      while (at < actual.size() && actual[at] == expected[at]) ++at;
      std::printf("check: output differs in record %" PRIu64
                  " (1-based), byte %zu of the record, "
                  "file offset %" PRIu64 "%s\n",
                  stream.index, at, offset + at,
                  got < expected.size() ? " (output too short)" : "");
      std::size_t from = at > 20 ? at - 20 : 0;
      printExcerpt("expected", std::string_view(expected).substr(from));
      printExcerpt("actual  ", std::string_view(actual).substr(from));
      std::fclose(output);
      return 1;
    }
    offset += got;
  }
  uint64_t extra = 0;
  char spill[65536];
  std::size_t got;
  while ((got = std::fread(spill, 1, sizeof spill, output)) > 0) extra += got;
  std::fclose(output);
  if (extra != 0) {
    std::printf("check: %" PRIu64 " bytes after the last expected record at offset %" PRIu64 "\n",
                extra, offset);
    return 1;
  }
  std::printf("check: ok, %" PRIu64 " records, %" PRIu64 " bytes\n", stream.index, offset);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Shape shape;
  if (argc < 7 || argc > 9 || !parseShape(argv[2], &shape) ||
      (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "check") != 0)) {
    std::fprintf(stderr,
                 "usage: gen write orders|wide|text|stray|comments|crlfedge BYTES SEED INPUT META\n"
                 "       gen check orders|wide|text|stray|comments|crlfedge BYTES SEED META OUTPUT "
                 "[crlf|lf|none "
                 "[left|right0]]\n");
    return 2;
  }
  Stream stream{
      shape, std::strtoull(argv[3], nullptr, 10), Rng{std::strtoull(argv[4], nullptr, 10)}, 0, 0,
      {}};
  if (std::strcmp(argv[1], "write") == 0) return writeInput(stream, argv[5], argv[6]);
  const std::string end = argc > 7 ? argv[7] : "crlf";
  const std::string recordEnd = end == "lf" ? "\n" : end == "none" ? "" : "\r\n";
  const bool rightZeros = argc > 8 && std::strcmp(argv[8], "right0") == 0;
  return checkOutput(stream, argv[5], argv[6], recordEnd, rightZeros);
}
