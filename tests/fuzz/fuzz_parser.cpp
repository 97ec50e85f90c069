// Fuzzes the parser and the sink over the in-memory platform. The input chooses the settings, the
// answers to the field-count question, the read size, a disk capacity and the input bytes; every
// run must then hold to these rules, and a break of any of them aborts:
// - the program's parser and the byte-at-a-time reference parser hand over the same fields, print
//   the same messages and leave the same counters and widths;
// - the writing pass meets as many records as the measuring pass counted;
// - a whole run with room on the disk writes exactly the padded records: each field padded to its
//   position's width, the separator between fields, the chosen record end (CR LF, LF or none)
//   after each record, and nothing for a header record (--header);
// - where every record has the same field count, a run held to a layout of the measured widths with
//   the alignments and fills the input chooses writes what the model of the record format says;
// - on a disk that fills up, writing piece by piece leaves an exact prefix (the output is the
//   complete output's first bytes, as many as the disk holds; the records wholly in them are
//   counted; the failure is printed once; the status is 13), and writing in blocks ends exactly as
//   writing piece by piece.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "input/measuring_helpers.h"
#include "input/record_parser.h"
#include "input/writing_helpers.h"
#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "output/field_sink.h"
#include "parser_passes.h"
#include "reference_parser.h"
#include "run/run.h"

namespace {

using kolvo::RecordOutcome;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "kolvo_fuzz_parser: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

// What the fuzz input asks for.
struct Job {
  kolvo::Settings settings;  // the parser's settings and the output separator
  std::vector<std::string> arguments;
  std::vector<int> keys;
  uint32_t chunk = 0;  // bytes per read; 0 for whole blocks
  bool diskLimited = false;
  uint32_t capacityPick = 0;
  int helpers = 0;                 // the whole run with room: processors the fake reports, minus 1
  uint64_t helperPartMinimum = 1;  // ... and the smallest part a helper of its measuring pass takes
  uint32_t inPlaceLength = 1;      // ... and the shortest stretch written from a helper's buffer
  int formatSeed = 0;              // not 0: also a run held to a layout of these formats
  std::string input;
};

// Bytes that mean something to the parser, so that a setting often meets them in the input.
const unsigned char pool[] = {',', ';', '\t', '"', '\'', '!', '#', '\r', '\n', 0x1A, 'a', ' '};

unsigned char settingByte(unsigned char raw) {
  return (raw & 0x80) != 0 ? pool[raw % sizeof pool] : raw;
}

// Layout: 18 header bytes, then the separator's bytes, then the input. A short input is read as
// if zeros followed it.
//   0 delimiter, 1 quote (0: none), 2 escape (0: none), 3 extra end-of-line byte (0: none)
//   4 bits 0-1 comment length, bit 2 Ctrl-Z as data, bits 3-5 read size, bit 6 no disk limit,
//     bit 7 a long run of one byte is inserted into the input
//   5-7 comment bytes, 8 separator length, 9 answers (2 bits each), 10-11 disk capacity pick
//     (and, for the run with room, the measuring pass's helpers: 10 bits 0-2 how many, 11 the
//     smallest part), 12-15 the long run (12: kind and length, 13: byte, 14-15: where)
//   16 bits 0-1 the record end (0 and 3 CR LF, 1 LF, 2 none), bit 2 a header record, bits 3-7
//     the alignments and fills of a layout to hold a run to (0: none)
//   17 bit 0 quoted fields as RFC 4180 has them (where there is a quote byte), bits 1-2 their line
//     breaks (0 refuse, not given; 1 space, 2 keep, 3 refuse, given), bit 3 no warning lets the run
//     through
Job decode(const uint8_t* data, size_t size) {
  constexpr size_t headerSize = 18;
  uint8_t h[headerSize] = {};
  std::memcpy(h, data, size < headerSize ? size : headerSize);
  size_t used = size < headerSize ? size : headerSize;
  Job job;
  kolvo::Settings& s = job.settings;
  s.delimiter = settingByte(h[0]);
  if (s.delimiter == 0) s.delimiter = ',';
  s.quoteChar = settingByte(h[1]);
  s.escapeChar = settingByte(h[2]);
  s.eolChar = settingByte(h[3]);
  s.commentLength = h[4] & 3;
  for (int i = 0; i < s.commentLength; ++i) {
    s.commentPrefix[i] = settingByte(h[5 + i]);
    if (s.commentPrefix[i] == 0) s.commentPrefix[i] = '#';
  }
  s.ctrlZAsData = (h[4] & 4) != 0;
  const kolvo::RecordEnd ends[] = {kolvo::RecordEnd::CrLf, kolvo::RecordEnd::Lf,
                                   kolvo::RecordEnd::None, kolvo::RecordEnd::CrLf};
  s.recordEnd = ends[h[16] & 3];
  s.header = (h[16] & 4) != 0;
  job.formatSeed = h[16] >> 3;
  s.csv = (h[17] & 1) != 0 && s.quoteChar != 0;
  const kolvo::FieldBreaks breaks[] = {kolvo::FieldBreaks::Refuse, kolvo::FieldBreaks::Space,
                                       kolvo::FieldBreaks::Keep, kolvo::FieldBreaks::Refuse};
  s.fieldBreaks = s.csv ? breaks[(h[17] >> 1) & 3] : kolvo::FieldBreaks::Refuse;
  s.fieldBreaksGiven = s.csv && ((h[17] >> 1) & 3) != 0;
  s.strict = (h[17] & 8) != 0;
  const uint32_t chunks[] = {0, 1, 2, 3, 7, 64, 1000, 4093};
  job.chunk = chunks[(h[4] >> 3) & 7];
  job.diskLimited = (h[4] & 0x40) == 0;
  s.separatorLength = (h[8] & 0x80) != 0 ? h[8] % 33 : h[8] % 4;
  for (int i = 0; i < s.separatorLength; ++i) {
    unsigned char b = used < size ? data[used++] : ' ';
    s.separator[i] = b == 0 ? ' ' : b;
  }
  const int answers[] = {'y', 'n', 'a', 'Y'};
  for (int i = 0; i < 4; ++i) job.keys.push_back(answers[(h[9] >> (2 * i)) & 3]);
  job.capacityPick = static_cast<uint32_t>(h[10]) << 8 | h[11];
  job.helpers = h[10] & 7;
  job.helperPartMinimum = 1 + uint64_t{h[11]} * 4;
  job.inPlaceLength = (h[13] & 0x40) != 0 ? UINT32_MAX : 1 + (h[13] & 0x3Fu) * 2;
  job.input.assign(reinterpret_cast<const char*>(data + used), size - used);
  if ((h[4] & 0x80) != 0) {
    // Many delimiters (near the field limit), fills of several pad blocks, or fields over the
    // length limit. Long inputs make a run slow, so they are only made when asked for.
    size_t length = 1024 + static_cast<size_t>(h[12] & 0x3F) * 40;
    if ((h[12] & 0x80) != 0) {
      length = 1000 + (h[12] & 0x3F);
    } else if ((h[12] & 0x40) != 0) {
      length = 65530 + (h[12] & 0x0F);
    }
    const size_t where = (static_cast<size_t>(h[14]) << 8 | h[15]) % (job.input.size() + 1);
    job.input.insert(where, length, static_cast<char>(h[13]));
  }

  // The same settings as the program's arguments. Every value is joined to its letter; a zero
  // byte cannot be passed, which is why no setting above holds one where it means data.
  job.arguments = {"in.csv", "out.dat", "-w"};
  job.arguments.push_back(std::string("-d") + static_cast<char>(s.delimiter));
  job.arguments.push_back(s.quoteChar == 0 ? std::string("-q")
                                           : std::string("-q") + static_cast<char>(s.quoteChar));
  if (s.escapeChar != 0)
    job.arguments.push_back(std::string("-e") + static_cast<char>(s.escapeChar));
  if (s.eolChar != 0) job.arguments.push_back(std::string("-l") + static_cast<char>(s.eolChar));
  if (s.commentLength != 0)
    job.arguments.push_back("-c" + std::string(reinterpret_cast<const char*>(s.commentPrefix),
                                               static_cast<size_t>(s.commentLength)));
  if (s.ctrlZAsData) job.arguments.push_back("-f");
  if (s.recordEnd == kolvo::RecordEnd::Lf) job.arguments.push_back("--record-end=lf");
  if (s.recordEnd == kolvo::RecordEnd::None)
    job.arguments.insert(job.arguments.begin(), {"--record-end", "none"});
  if (s.header) job.arguments.push_back("--header");
  if (s.csv) job.arguments.push_back("--csv");
  const char* const breakNames[] = {"refuse", "space", "keep"};
  if (s.fieldBreaksGiven)
    job.arguments.push_back(std::string("--field-breaks=") +
                            breakNames[static_cast<int>(s.fieldBreaks)]);
  if (s.strict) job.arguments.push_back("--strict");
  // A leading double quote of a separator value is dropped, so one is always put first.
  if (s.separatorLength != 0)
    job.arguments.push_back("-s\"" + std::string(reinterpret_cast<const char*>(s.separator),
                                                 static_cast<size_t>(s.separatorLength)));
  return job;
}

// The separator of the passes that dump the fields. The dump tells fields apart by the sink's
// writes, not by their bytes, so a field may hold these bytes too.
const std::string dumpSeparator = "|";

using ParseResult = parser_passes::Passes;

// Both passes of one parser over the input, the file delivering reads of chunk bytes.
ParseResult parseWith(const Job& job, parser_passes::Parser parse, uint32_t chunk) {
  ParseResult result = parser_passes::runPasses(
      parse,
      [&](bool measuring) {
        fake::reset();
        kolvo::settings = job.settings;
        kolvo::settings.separatorLength = static_cast<int>(dumpSeparator.size());
        std::memcpy(kolvo::settings.separator, dumpSeparator.data(), dumpSeparator.size());
        fake::addFile("in", job.input);
        if (chunk != 0) fake::setReadChunk(chunk);
        if (measuring) fake::scriptKeys(job.keys);
      },
      1000000);
  check(result.completed, "a pass does not end");
  return result;
}

void checkSameParse(const ParseResult& fast, const ParseResult& plain) {
  check(fast.fields == plain.fields, "parsers differ: fields");
  check(fast.console == plain.console, "parsers differ: console");
  check(fast.outcomes == plain.outcomes, "parsers differ: outcomes");
  check(fast.lineCount == plain.lineCount, "parsers differ: lineCount");
  check(fast.recordCount == plain.recordCount, "parsers differ: recordCount");
  check(fast.referenceFieldCount == plain.referenceFieldCount,
        "parsers differ: referenceFieldCount");
  check(fast.referenceLine == plain.referenceLine, "parsers differ: referenceLine");
  check(fast.acceptAll == plain.acceptAll, "parsers differ: acceptAllMismatches");
  check(fast.stopRequested == plain.stopRequested, "parsers differ: stopRequested");
  check(fast.widths == plain.widths, "parsers differ: widths");
  check(fast.writtenRecords == plain.writtenRecords, "parsers differ: writing pass records");
}

using Record = std::vector<std::string>;

// The records of the writing pass, from the field dump: per field its length in decimal, ':' and
// its bytes; '\n' after each record.
std::vector<Record> recordsOf(const std::string& dump) {
  std::vector<Record> records;
  Record record;
  size_t at = 0;
  while (at < dump.size()) {
    if (dump[at] == '\n') {
      records.push_back(record);
      record.clear();
      ++at;
      continue;
    }
    const size_t colon = dump.find(':', at);
    check(colon != std::string::npos && colon > at, "the field dump cannot be read");
    size_t length = 0;
    for (size_t i = at; i < colon; ++i) {
      check(dump[i] >= '0' && dump[i] <= '9', "the field dump cannot be read");
      length = length * 10 + static_cast<size_t>(dump[i] - '0');
    }
    check(length <= dump.size() - colon - 1, "the field dump cannot be read");
    record.push_back(dump.substr(colon + 1, length));
    at = colon + 1 + length;
  }
  check(record.empty(), "the dump ends inside a record");
  return records;
}

// A column's alignment and fill byte.
struct Format {
  bool right = false;
  char fill = ' ';
};

// The column formats a seed chooses, for count columns: every alignment and several fills,
// zeros (with the sign rule) among them.
std::vector<Format> formatsOf(int seed, size_t count) {
  const char fills[] = "0* _#.";
  std::vector<Format> formats;
  for (size_t i = 0; i < count; ++i)
    formats.push_back({(seed + i) % 3 != 0, fills[(static_cast<size_t>(seed) * 7 + i) % 6]});
  return formats;
}

// The pieces of one field as the sink writes them, one write each: the separator, then the field
// and its fill in pieces of at most a pad block, the fill first when right-aligned, where a
// leading sign before zeros is a piece of its own.
std::vector<std::string> piecesOf(int position, const std::string& field, int32_t width,
                                  const std::string& separator, Format format = {}) {
  std::vector<std::string> pieces;
  if (position > 0 && !separator.empty()) pieces.push_back(separator);
  std::vector<std::string> fill;
  for (int64_t left = static_cast<int64_t>(width) - static_cast<int64_t>(field.size()); left > 0;
       left -= kolvo::padBlockSize)
    fill.push_back(
        std::string(left < kolvo::padBlockSize ? left : kolvo::padBlockSize, format.fill));
  std::string rest = field;
  if (!format.right) {
    if (!rest.empty()) pieces.push_back(rest);
    pieces.insert(pieces.end(), fill.begin(), fill.end());
    return pieces;
  }
  if (format.fill == '0' && !fill.empty() && !rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
    pieces.push_back(rest.substr(0, 1));
    rest.erase(0, 1);
  }
  pieces.insert(pieces.end(), fill.begin(), fill.end());
  if (!rest.empty()) pieces.push_back(rest);
  return pieces;
}

// The writing pass on a disk with room for `room` output bytes: the complete output up to there
// and nothing after it, the records (a header record too) that end within it counted, one failure
// message and the status 13 when it does not all fit. A header record writes nothing; an empty
// record end adds nothing.
struct Model {
  std::string output;
  int status = 0;
  int failures = 0;
  int32_t records = 0;
};

Model modelWriting(const std::vector<Record>& records, const std::vector<int32_t>& widths,
                   const std::string& separator, const std::string& recordEnd, bool header,
                   uint64_t room, const std::vector<Format>& formats = {}) {
  Model model;
  std::vector<uint64_t> ends;
  for (const Record& record : records) {
    if (!(header && ends.empty())) {
      const int count = static_cast<int>(record.size());
      for (int i = 0; i < count; ++i) {
        const Format format = static_cast<size_t>(i) < formats.size() ? formats[i] : Format{};
        for (const std::string& piece : piecesOf(i, record[i], widths[i], separator, format))
          model.output += piece;
      }
      model.output += recordEnd;
    }
    ends.push_back(model.output.size());
  }
  if (room < model.output.size()) {
    model.output.resize(room);
    model.status = 13;
    model.failures = 1;
  }
  for (uint64_t end : ends)
    if (end <= model.output.size()) ++model.records;
  return model;
}

struct RunResult {
  int status = 0;
  std::string console;
  std::string output;
  bool outputExists = false;
  int32_t recordCount = 0;
  int openHandles = 0;
  kolvo::Settings settings;
};

RunResult runWhole(const Job& job, bool blocks, bool limited, uint64_t room, int helpers = 0,
                   const std::string& layout = "") {
  fake::reset();
  fake::setProcessors(1 + helpers);
  kolvo::helperPartMinimum = job.helperPartMinimum;
  // The writing helpers' stripes as short as a measuring part, but no more than 64 of them: each
  // stripe is read from the start of the read block it begins in, so that thousands of one-byte
  // stripes over a long input make a run take minutes without reaching anything new.
  const uint64_t fewestBytes = job.input.size() / 64 + 1;
  kolvo::writingStripeLength =
      job.helperPartMinimum > fewestBytes ? job.helperPartMinimum : fewestBytes;
  kolvo::inPlaceStretchLength = job.inPlaceLength;
  fake::addFile("in.csv", job.input);
  std::vector<std::string> arguments = job.arguments;
  if (!layout.empty()) {
    fake::addFile("lay.csv", layout);
    arguments.insert(arguments.end(), {"--layout", "lay.csv"});
  }
  if (job.chunk != 0) fake::setReadChunk(job.chunk);
  if (limited) fake::setDiskCapacity(job.input.size() + layout.size() + room);
  fake::scriptKeys(job.keys);
  kolvo::writeInBlocks = blocks;
  RunResult result;
  result.status = fake::runMain(arguments);
  result.console = fake::console();
  result.outputExists = fake::exists("out.dat");
  result.output = fake::contents("out.dat");
  result.recordCount = kolvo::runState.recordCount;
  result.openHandles = fake::openHandles();
  result.settings = kolvo::settings;
  kolvo::writeInBlocks = false;
  return result;
}

int countOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

void checkSettingsArrived(const kolvo::Settings& want, const kolvo::Settings& got) {
  check(got.delimiter == want.delimiter && got.quoteChar == want.quoteChar &&
            got.escapeChar == want.escapeChar && got.eolChar == want.eolChar &&
            got.ctrlZAsData == want.ctrlZAsData && got.commentLength == want.commentLength &&
            std::memcmp(got.commentPrefix, want.commentPrefix, sizeof want.commentPrefix) == 0 &&
            got.separatorLength == want.separatorLength && got.recordEnd == want.recordEnd &&
            got.header == want.header && got.csv == want.csv &&
            got.fieldBreaks == want.fieldBreaks && got.strict == want.strict &&
            std::memcmp(got.separator, want.separator, static_cast<size_t>(want.separatorLength)) ==
                0,
        "the command line did not give the settings that its arguments name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Job job = decode(data, size);

  // The program's parser with the chosen read size against the reference reading whole blocks.
  const ParseResult plain = parseWith(job, reference::referenceReadRecord, 0);
  const ParseResult fast = parseWith(job, kolvo::readRecord, job.chunk);
  checkSameParse(fast, plain);

  // A whole run with room on the disk.
  const RunResult full = runWhole(job, false, false, 0, job.helpers);
  checkSettingsArrived(job.settings, full.settings);
  check(full.openHandles == 0, "a handle is left open");
  if (job.helpers > 0) {
    const RunResult alone = runWhole(job, false, false, 0);
    check(full.status == alone.status && full.console == alone.console &&
              full.output == alone.output && full.recordCount == alone.recordCount,
          "the measuring pass with helpers ends otherwise than without them");
  }
  int measuringEnd = -1;
  for (int outcome : plain.outcomes)
    if (outcome < 10) measuringEnd = outcome;
  const bool measured = measuringEnd == static_cast<int>(RecordOutcome::EndOfInput);
  if (!measured) {
    // The measuring pass stopped: no output is created.
    check(full.status == 11, "a stopped measuring pass does not end with 11");
    check(!full.outputExists, "a stopped measuring pass created the output");
    return 0;
  }
  check(full.status == 0, "a complete run does not end with 0");
  const std::vector<Record> records = recordsOf(plain.fields);
  check(static_cast<int32_t>(records.size()) == plain.recordCount,
        "the writing pass met another number of records than the measuring pass counted");
  check(full.recordCount == plain.recordCount, "the run counted another number of records");
  const std::string separator(reinterpret_cast<const char*>(job.settings.separator),
                              static_cast<size_t>(job.settings.separatorLength));
  const std::string recordEnd = job.settings.recordEnd == kolvo::RecordEnd::CrLf ? "\r\n"
                                : job.settings.recordEnd == kolvo::RecordEnd::Lf ? "\n"
                                                                                 : "";
  const bool header = job.settings.header;
  const Model room = modelWriting(records, plain.widths, separator, recordEnd, header, UINT64_MAX);
  check(full.output == room.output, "the output is not the padded records");
  // Each record's length, for the records of every field count; a header record has none.
  uint64_t expectedSize = 0;
  for (std::size_t r = header ? 1 : 0; r < records.size(); ++r) {
    const Record& record = records[r];
    expectedSize += recordEnd.size() + separator.size() * (record.size() - 1);
    for (size_t i = 0; i < record.size(); ++i) {
      check(record[i].size() <= static_cast<size_t>(plain.widths[i]), "a field exceeds its width");
      expectedSize += static_cast<uint64_t>(plain.widths[i]);
    }
  }
  check(full.output.size() == expectedSize, "the output size is not the sum of the records");

  // Held to a layout of the measured widths, with alignments and fills, where every record has
  // the layout's columns (and no header record has to name them).
  const size_t columns = records.empty() ? 0 : records[0].size();
  bool sameCounts = job.formatSeed != 0 && !header && columns > 0;
  for (const Record& record : records) sameCounts = sameCounts && record.size() == columns;
  std::string layout;
  std::vector<Format> formats;
  if (sameCounts) {
    formats = formatsOf(job.formatSeed, columns);
    layout = "column,start,length,align,fill\r\n";
    int64_t start = 0;
    for (size_t i = 0; i < columns; ++i) {
      layout += "f" + std::to_string(i + 1) + "," + std::to_string(start) + "," +
                std::to_string(plain.widths[i]) + "," + (formats[i].right ? "right" : "left") +
                "," + std::string(1, formats[i].fill) + "\r\n";
      start += plain.widths[i] + static_cast<int64_t>(separator.size());
    }
    const Model formatted =
        modelWriting(records, plain.widths, separator, recordEnd, false, UINT64_MAX, formats);
    const RunResult held = runWhole(job, true, false, 0, job.helpers, layout);
    check(held.status == 0, "a run held to the layout of its widths does not end with 0");
    check(held.output == formatted.output,
          "the output held to a layout is not the formatted records");
  }

  // A disk that fills up somewhere in the output.
  if (!job.diskLimited) return 0;
  const uint64_t capacity = job.capacityPick % (full.output.size() + 2);
  const Model model = modelWriting(records, plain.widths, separator, recordEnd, header, capacity);
  const RunResult pieces = runWhole(job, false, true, capacity);
  check(pieces.status == model.status, "piece-by-piece writing: another status than the model");
  check(pieces.output == model.output, "piece-by-piece writing: another output than the model");
  check(pieces.recordCount == model.records,
        "piece-by-piece writing: another record count than the model");
  check(countOf(pieces.console, "\n*** Write Failed: Error 112\n") == model.failures,
        "piece-by-piece writing: another number of failure messages than the model");
  const RunResult blocks = runWhole(job, true, true, capacity);
  check(blocks.status == pieces.status, "block writing: another status");
  check(blocks.console == pieces.console, "block writing: another console text");
  check(blocks.output == pieces.output, "block writing: another output");
  check(blocks.openHandles == 0, "block writing: a handle is left open");
  if (job.helpers > 0) {
    const RunResult helped = runWhole(job, true, true, capacity, job.helpers);
    check(helped.status == pieces.status, "writing helpers: another status");
    check(helped.console == pieces.console, "writing helpers: another console text");
    check(helped.output == pieces.output, "writing helpers: another output");
    check(helped.openHandles == 0, "writing helpers: a handle is left open");
  }
  if (!sameCounts) return 0;
  // The same held to the layout: the formatted pieces, one write each, and in blocks alike.
  const Model heldModel =
      modelWriting(records, plain.widths, separator, recordEnd, false, capacity, formats);
  const RunResult heldPieces = runWhole(job, false, true, capacity, 0, layout);
  check(heldPieces.status == heldModel.status && heldPieces.output == heldModel.output &&
            countOf(heldPieces.console, "\n*** Write Failed: Error 112\n") == heldModel.failures,
        "held to a layout, piece-by-piece writing ends otherwise than the model");
  const RunResult heldBlocks = runWhole(job, true, true, capacity, 0, layout);
  check(heldBlocks.status == heldPieces.status && heldBlocks.output == heldPieces.output &&
            heldBlocks.console == heldPieces.console,
        "held to a layout, block writing ends otherwise than piece by piece");
  return 0;
}
