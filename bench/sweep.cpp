// Times the two sweeps of whole records, the measuring pass's and the writing pass's, over an input
// held in memory: no file I/O, no helper threads, no block writer. A whole run's time moves by up
// to 30% from one minute to the next on a shared machine; this one moves much less, which is what
// work on the per-word and per-field loops needs. Each 64 KiB block is first copied into a read
// buffer, as a read leaves it, and swept from there; a record that goes on past the block is swept
// again from its start with the next block, as the pass does. A record the sweep leaves to the
// record parser is stepped over to its line end and counted (a quoted line end would end it
// early: the count is a guide, not the parser's).
//
//   kolvo_sweep_bench INPUT [ROUNDS] [SEPARATOR] [WORD_BYTES]
//
// The input is comma-delimited with the " quote; SEPARATOR, when given, goes between the output's
// fields; WORD_BYTES (64, 32 or 16) forces the widest build of the sweep's loop to run, of those
// the processor has. Prints the best time of each sweep over ROUNDS rounds (25 by default) and the
// build that ran.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/record_parser.h"
#include "kolvo/records.h"
#include "output/field_sink.h"

namespace {

constexpr int32_t blockSize = kolvo::readBlockSize;
constexpr int32_t outputSize = 1 << 20;

struct Totals {
  long records = 0;
  long left = 0;  // records left to the record parser, stepped over
  long long output = 0;
};

// One sweep over the whole input.
void sweepAll(const std::vector<unsigned char>& input, bool writing, unsigned char* block,
              unsigned char* output, Totals* totals) {
  std::size_t at = 0;
  int32_t referenceCount = -1;
  while (at < input.size()) {
    const std::size_t rest = input.size() - at;
    const int32_t length = rest > blockSize ? blockSize : static_cast<int32_t>(rest);
    std::memcpy(block, input.data() + at, static_cast<std::size_t>(length));
    int32_t taken = 0;
    if (writing) {
      const kolvo::WholeRecordsWritten r =
          kolvo::writeWholeRecords(block, length, length, output, outputSize);
      taken = r.taken;
      totals->records += r.records;
      totals->output += r.written;
    } else {
      const kolvo::WholeRecordsMeasured r = kolvo::measureWholeRecords(
          block, length, length, kolvo::widthTable.widths, referenceCount);
      taken = r.taken;
      referenceCount = r.referenceCount;
      totals->records += r.records;
    }
    if (taken == 0) {
      // The input's last record may have no line end: it is left like the others.
      const void* end = std::memchr(input.data() + at, '\n', rest);
      ++totals->left;
      if (end == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - input.data()) + 1;
    }
    at += static_cast<std::size_t>(taken);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: kolvo_sweep_bench INPUT [ROUNDS] [SEPARATOR] [WORD_BYTES]\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> input;
  unsigned char chunk[1 << 16];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
    input.insert(input.end(), chunk, chunk + got);
  std::fclose(file);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 25;

  kolvo::settings.delimiter = ',';
  if (argc > 3) {
    const std::size_t length = std::strlen(argv[3]);
    if (length > sizeof kolvo::settings.separator) return 2;
    std::memcpy(kolvo::settings.separator, argv[3], length);
    kolvo::settings.separatorLength = static_cast<int>(length);
  }
  if (argc > 4) kolvo::sweepWordBytes = std::atoi(argv[4]);
  int32_t words = kolvo::sweepWordBytes >= 64 ? 64 : kolvo::sweepWordBytes >= 32 ? 32 : 16;
  while (!kolvo::processorHasSweepWords(words)) words /= 2;
  kolvo::resetWidthTable();
  if (!kolvo::sweepCanMeasure()) return 1;
  // Both buffers have the slack the sweep reads and writes past their ends.
  std::vector<unsigned char> block(blockSize + kolvo::readBufferSlack);
  std::vector<unsigned char> output(outputSize + kolvo::outputBufferSlack);

  double best[2] = {1e9, 1e9};
  Totals totals[2];
  for (int round = 0; round < rounds; ++round) {
    for (int pass = 0; pass < 2; ++pass) {
      Totals t;
      const auto start = std::chrono::steady_clock::now();
      sweepAll(input, pass == 1, block.data(), output.data(), &t);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds < best[pass]) best[pass] = seconds;
      totals[pass] = t;
    }
  }
  std::printf(
      "measure %.4f s  write %.4f s  (%ld records swept, %ld left to the record parser, "
      "%lld output bytes a round; %d-byte words)\n",
      best[0], best[1], totals[1].records, totals[1].left, totals[1].output, words);
  return 0;
}
