// The writing pass gathers its pieces and writes them in blocks, and its helpers format stripes
// of the input that it writes in order. Whatever the disk's capacity, the file must hold exactly
// the output up to where the disk filled, the report must count the records wholly in it and give
// its size, and "Write Failed" must be printed once, with status 13; and the run must end exactly
// as a run that writes every piece by itself (the same console text, output and status).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "input/writing_helpers.h"
#include "output/output_buffer.h"
#include "run/run.h"
#include "run_flows.h"

namespace {

struct Input {
  const char* name;
  std::string bytes;
  std::vector<std::string> options;
  std::vector<int> keys;
};

struct Outcome {
  runs::Outcome run;
  std::string output;
};

// How the writing pass is helped: the processors the fake reports (1: no helper), the stripes'
// length, and the length from which a helper's stretch is written from its buffer rather than
// copied into the output block (1: every stretch; UINT32_MAX: none).
struct Helping {
  int processors = 1;
  uint64_t stripeLength = 0;
  uint32_t inPlaceLength = 1;
};

Outcome runWith(const Input& input, uint32_t chunk, bool blocks, uint64_t capacity,
                uint64_t badByte = UINT64_MAX, Helping helping = {}, bool wholeRequest = false) {
  runs::Flow flow = {.name = input.name,
                     .arguments = {"in.csv", "out.dat"},
                     .files = {{"in.csv", input.bytes}},
                     .keys = input.keys,
                     .inject = [&] {
                       if (badByte != UINT64_MAX && wholeRequest)
                         fake::failRequestsAt(badByte, true);
                       if (badByte != UINT64_MAX && !wholeRequest) fake::failReadsAt(badByte, true);
                       // After the harness's reset, which sets every piece a write of its own.
                       kolvo::writeInBlocks = blocks;
                       fake::setProcessors(helping.processors);
                       kolvo::writingStripeLength = helping.stripeLength;
                       kolvo::inPlaceStretchLength = helping.inPlaceLength;
                       if (chunk != 0) fake::setReadChunk(chunk);
                       if (capacity != UINT64_MAX)
                         fake::setDiskCapacity(input.bytes.size() + capacity);
                     }};
  flow.arguments.insert(flow.arguments.end(), input.options.begin(), input.options.end());
  Outcome outcome = {runs::runFlow(flow), fake::contents("out.dat")};
  kolvo::writeInBlocks = true;
  return outcome;
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The number the final report gives on the line that starts with label, commas left out.
std::string reported(const std::string& console, const std::string& label) {
  const std::size_t at = console.find(label);
  if (at == std::string::npos) return "(no " + label + ")";
  std::string digits;
  for (std::size_t i = at + label.size();
       i < console.size() && console[i] != ' ' && console[i] != '\n'; ++i)
    if (console[i] != ',') digits += console[i];
  return digits;
}

// The prefix rule, against the complete output of the same input (every record of these inputs
// ends with CR LF, which no field holds): the file is the complete output's first bytes, as many as
// the disk took (capacity; UINT64_MAX: as the run found them); the report counts the records whole
// in it and gives its size; a run that did not write it all printed "Write Failed" once and ended
// with 13, one that did ended as the complete run.
void expectPrefix(const Outcome& got, const std::string& complete, int completeStatus,
                  uint64_t capacity) {
  const std::string& output = got.output;
  ASSERT_LE(output.size(), complete.size());
  EXPECT_TRUE(output == complete.substr(0, output.size())) << "not a prefix of the output";
  if (capacity != UINT64_MAX) {
    EXPECT_EQ(output.size(), std::min<uint64_t>(capacity, complete.size()));
  }
  EXPECT_EQ(reported(got.run.console, "Records Created   : "),
            std::to_string(countOf(output, "\r\n")));
  EXPECT_EQ(reported(got.run.console, "File Size         : "), std::to_string(output.size()));
  const bool whole = output.size() == complete.size();
  EXPECT_EQ(countOf(got.run.console, "*** Write Failed: Error 112\n"), whole ? 0u : 1u);
  EXPECT_EQ(got.run.status, whole ? completeStatus : 13);
}

// Writing piece by piece, block writing alone, and with writing helpers whose stripes are as long
// as helping says (the fake runs a helper's job when the pass waits for it), each held to the
// prefix rule against the complete output, and the block writing to the piece-by-piece run.
void expectPrefixAtCapacity(const Input& input, uint32_t chunk, uint64_t capacity,
                            const Outcome& complete, uint64_t badByte = UINT64_MAX,
                            std::vector<Helping> helpings = {{4, 7}}) {
  const Outcome piecewise = runWith(input, chunk, false, capacity, badByte);
  SCOPED_TRACE(std::string(input.name) + ", reads of " + std::to_string(chunk) +
               " bytes, capacity " + std::to_string(capacity) + ", bad byte " +
               std::to_string(badByte));
  expectPrefix(piecewise, complete.output, complete.run.status, capacity);
  helpings.insert(helpings.begin(), Helping{});
  for (const Helping& help : helpings) {
    SCOPED_TRACE("processors " + std::to_string(help.processors) + ", stripes of " +
                 std::to_string(help.stripeLength) + ", written in place from " +
                 std::to_string(help.inPlaceLength));
    const Outcome blocks = runWith(input, chunk, true, capacity, badByte, help);
    expectPrefix(blocks, complete.output, complete.run.status, capacity);
    EXPECT_EQ(blocks.run.status, piecewise.run.status);
    EXPECT_EQ(blocks.run.console, piecewise.run.console);
    EXPECT_EQ(blocks.output, piecewise.output);
    EXPECT_EQ(blocks.run.openHandles, 0);
    EXPECT_EQ(blocks.run.badHandleCalls, 0);
  }
}

const Input inputs[] = {
    {"widths and a separator", "a,bb,ccc\r\ndddd,e,f\r\n", {"-k", "-w", "-s|"}, {}},
    {"widths without a separator", "a,bb,ccc\r\ndddd,e,f\r\n", {"-k", "-w"}, {}},
    {"empty fields", ",,\r\na,,b\r\n,\r\n\r\n,x,\r\n", {"-k", "-w", "-s<>"}, {'a'}},
    {"fills wider than the pad block",
     "short,y\r\n" + std::string(2500, 'w') + ",z\r\n,\r\n",
     {"-k", "-w", "-s|"},
     {}},
    {"field counts accepted with All",
     "a,b,c\r\nd\r\ne,f,g,h\r\n\"q,r\",s\r\n",
     {"-k", "-w", "-s;"},
     {'a'}},
    {"a 0x1A held back at the start of a record",
     "ab,c\x1A\x1A"
     "de,f\x1A\x1A\x1Ag,h\x1A",
     {"-k", "-w", "-s|", "-l\x1A"},
     {'y', 'y', 'y'}},
    {"comments, quotes and a separator of 32 bytes",
     "#head\r\n\"x,y\",z\r\n#mid\r\nlonger,\"\"\r\nlast,x",
     {"-k", "-w", "-c#", "-s0123456789abcdef0123456789ABCDEF"},
     {}},
};

// Every capacity from an empty disk to one that holds the whole output.
TEST(BlockWriter, EveryCapacityLeavesTheOutputUpToWhereTheDiskFilled) {
  for (const Input& input : inputs) {
    for (uint32_t chunk : {0u, 1u, 5u}) {
      if (chunk == 1 && input.bytes.size() > 200) continue;  // keeps the run short
      const Outcome full = runWith(input, chunk, false, UINT64_MAX);
      ASSERT_EQ(full.run.status, 0) << input.name << "\n" << full.run.console;
      for (uint64_t capacity = 0; capacity <= full.output.size() + 1; ++capacity) {
        // Stripes that begin every few bytes of the small inputs (fewer on the long one: every
        // stripe's helper passes over the line its start falls in); their stretches written from
        // the helpers' buffers, copied, or the longer ones from the buffers. On two processors
        // the block writer formats every eighth stripe between its writes.
        const bool small = input.bytes.size() <= 200;
        expectPrefixAtCapacity(input, chunk, capacity, full, UINT64_MAX,
                               small ? std::vector<Helping>{{4, 3},
                                                            {5, 7, UINT32_MAX},
                                                            {3, 11, 12},
                                                            {2, 1},
                                                            {2, 2, UINT32_MAX}}
                                     : std::vector<Helping>{{4, 401}, {4, 401, 600}, {2, 101}});
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// An output larger than the block buffer, so that blocks are also written because the buffer is
// full and a failure can fall inside a record that began in an earlier block.
TEST(BlockWriter, OutputLargerThanTheBuffer) {
  std::string bytes;
  for (int i = 0; i < 9000; ++i)
    bytes += std::to_string(i) + "," + std::string(static_cast<size_t>(40 + i % 97), 'v') + "," +
             (i % 7 == 0 ? std::string(1300, 'L') : std::string("s")) + "\r\n";
  const Input input = {"large", bytes, {"-k", "-w", "-s|"}, {}};
  const Outcome full = runWith(input, 0, true, UINT64_MAX);
  ASSERT_EQ(full.run.status, 0);
  ASSERT_EQ(countOf(full.output, "\r\n"), 9000u);
  EXPECT_EQ(full.output, runWith(input, 0, false, UINT64_MAX).output);
  const uint64_t size = full.output.size();
  // Each block is written while the next is gathered, so that a failure shows a block later: the
  // ends of the first blocks, in the middle and at the end.
  const uint64_t buffer = kolvo::outputBufferSize;
  for (uint64_t capacity :
       {uint64_t{0}, uint64_t{1}, uint64_t{65535}, buffer - 1, buffer, buffer + 1, buffer + 2,
        2 * buffer - 1, 2 * buffer, 2 * buffer + 1, 3 * buffer + 5, size / 2, size / 2 + 1,
        size - 3, size - 2, size - 1, size}) {
    // Stripes whose output fits their buffers, and stripes whose output fills them; the
    // stretches written from the helpers' buffers, and copied into the blocks.
    expectPrefixAtCapacity(input, 0, capacity, full, UINT64_MAX,
                           {{4, 40000}, {4, 40000, UINT32_MAX}, {2, 20000}});
    expectPrefixAtCapacity(input, 4096, capacity, full, UINT64_MAX, {{16, 200000}});
  }
}

// A read that fails in the writing pass, after blocks of output have been gathered: what was
// gathered before it must be in the file before "Read Error" is shown, and when it cannot be
// written, the run must end as piece-by-piece writing ends, at the failed write, with the output
// up to there, and with the read failure only where that write came after it. Every capacity
// around the output made before the failure, for bad bytes in the first, a middle and the last
// read.
TEST(BlockWriter, ReadFailureInTheWritingPassAtEveryCapacity) {
  std::string bytes;
  for (int i = 0; i < 300; ++i)
    bytes += std::to_string(i) + ",\"n " + std::to_string(i * 7) + "\"," +
             std::string(static_cast<size_t>(i % 11), 'x') + "\r\n";
  const Input input = {"records read in blocks of 1000 bytes", bytes, {"-k", "-w", "-s|"}, {}};
  for (uint64_t badByte : {uint64_t{10}, uint64_t{4321}, uint64_t{bytes.size() - 3}}) {
    const Outcome room = runWith(input, 1000, false, UINT64_MAX, badByte);
    ASSERT_NE(room.run.console.find("Read Error"), std::string::npos) << room.run.console;
    const Outcome blocksWithRoom = runWith(input, 1000, true, UINT64_MAX, badByte);
    EXPECT_EQ(blocksWithRoom.run.console, room.run.console);
    EXPECT_EQ(blocksWithRoom.output, room.output);
    EXPECT_EQ(blocksWithRoom.run.status, room.run.status);
    for (uint64_t capacity = 0; capacity <= room.output.size() + 1; capacity += 7) {
      expectPrefixAtCapacity(input, 1000, capacity, room, badByte, {{3, 1500}, {2, 500}});
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A bad place that fails every read asked to cover it, in the writing pass of an input of several
// read blocks: with writing helpers, whose stripes read it too, the "Read Error" lands at the same
// record and the output ends at the same byte as when the pass writes every piece by itself.
TEST(BlockWriter, ReadOfABadPlaceFailsAtTheSameRecordWithHelpers) {
  std::string bytes;
  for (int i = 0; bytes.size() < 300000; ++i)
    bytes += std::to_string(i) + ",\"n " + std::to_string(i * 7) + "\"," +
             std::string(static_cast<size_t>(i % 11), 'x') + "\r\n";
  const Input input = {"records over several read blocks", bytes, {"-k", "-w", "-s|"}, {}};
  for (uint64_t badByte : {uint64_t{100}, uint64_t{65536 + 777}, uint64_t{200000}}) {
    for (uint32_t chunk : {0u, 1000u}) {
      SCOPED_TRACE("bad byte " + std::to_string(badByte) + ", reads of " + std::to_string(chunk));
      const Outcome alone = runWith(input, chunk, false, UINT64_MAX, badByte, {}, true);
      ASSERT_NE(alone.run.console.find("Read Error"), std::string::npos);
      for (const Helping& helping : {Helping{4, 20000}, Helping{16, 3001}, Helping{2, 3001}}) {
        const Outcome helped = runWith(input, chunk, true, UINT64_MAX, badByte, helping, true);
        EXPECT_EQ(helped.run.status, alone.run.status);
        EXPECT_EQ(helped.run.console, alone.run.console);
        EXPECT_TRUE(helped.output == alone.output);
        EXPECT_EQ(helped.run.openHandles, 0);
      }
    }
  }
}

}  // namespace
