// The floor of the benchmark: only the I/O that any two-pass converter must do, so that Kolvo's
// time can be set against it. It reads the input twice in 64 KiB blocks and writes an output of
// the given size in 1 MiB writes; with -p it reads the input once and writes nothing, the floor
// of a parse-only run; with -w it only writes the output, once, which is what a conversion whose
// formatting is spread over the cores still has to do in line. It looks at no byte it reads.
//
//   floor INPUT OUTPUT OUTPUT_BYTES
//   floor -p INPUT
//   floor -w OUTPUT OUTPUT_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t readBlock = 64 * 1024;
constexpr std::size_t writeBlock = 1024 * 1024;

unsigned char readBuffer[readBlock];
unsigned char writeBuffer[writeBlock];

int fail(const char* what, const char* path) {
  std::fprintf(stderr, "floor: %s %s: %s\n", what, path, std::strerror(errno));
  return 1;
}

// Reads the whole file from its start; false on a failed read.
bool readThrough(int file) {
  if (lseek(file, 0, SEEK_SET) != 0) return false;
  for (;;) {
    ssize_t got = read(file, readBuffer, readBlock);
    if (got == 0) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

bool writeAll(int file, const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t put = write(file, bytes, length);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += put;
    length -= static_cast<std::size_t>(put);
  }
  return true;
}

// Writes outputBytes spaces to a new file at path in 1 MiB writes.
int writeOutput(const char* path, uint64_t outputBytes) {
  std::memset(writeBuffer, ' ', writeBlock);
  int output = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (output < 0) return fail("cannot create", path);
  while (outputBytes > 0) {
    std::size_t piece =
        outputBytes < writeBlock ? static_cast<std::size_t>(outputBytes) : writeBlock;
    if (!writeAll(output, writeBuffer, piece)) return fail("cannot write", path);
    outputBytes -= piece;
  }
  if (close(output) != 0) return fail("cannot close", path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "-w") == 0)
    return writeOutput(argv[2], std::strtoull(argv[3], nullptr, 10));
  bool parseOnly = argc == 3 && std::strcmp(argv[1], "-p") == 0;
  if (!parseOnly && argc != 4) {
    std::fprintf(stderr,
                 "usage: floor INPUT OUTPUT OUTPUT_BYTES\n       floor -p INPUT\n"
                 "       floor -w OUTPUT OUTPUT_BYTES\n");
    return 2;
  }
  const char* inputPath = parseOnly ? argv[2] : argv[1];
  int input = open(inputPath, O_RDONLY);
  if (input < 0) return fail("cannot open", inputPath);
  if (!readThrough(input)) return fail("cannot read", inputPath);
  if (parseOnly) {
    close(input);
    return 0;
  }
  uint64_t outputBytes = std::strtoull(argv[3], nullptr, 10);
  std::memset(writeBuffer, ' ', writeBlock);
  int output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (output < 0) return fail("cannot create", argv[2]);
  if (!readThrough(input)) return fail("cannot read", inputPath);
  while (outputBytes > 0) {
    std::size_t piece =
        outputBytes < writeBlock ? static_cast<std::size_t>(outputBytes) : writeBlock;
    if (!writeAll(output, writeBuffer, piece)) return fail("cannot write", argv[2]);
    outputBytes -= piece;
  }
  if (close(output) != 0) return fail("cannot close", argv[2]);
  close(input);
  return 0;
}
