// Fuzzes the reader of record layouts (--layout). The input's first byte chooses the separator's
// length (0 to 3) and the read size of the in-memory disk; the rest is the layout file. Whatever
// the layout:
// - a parse-only run held to it over a small input ends with 0, 1 or 11, and leaves no handle
//   open; on 1 the console is the banner and one message about the layout, ending in an empty
//   line;
// - when the layout is taken, the layout the run writes (--write-layout) is taken as well and
//   gives the same widths: a second run held to it prints the same measurement report.
// A layout that looksLikeCopybook takes for a copybook is held to the first rule only (its
// message, its notes and its written layout's gaps are the copybook's: fuzz_copybook.cpp).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "fake_platform.h"
#include "output/copybook.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "kolvo_fuzz_layout: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string bannerText() {
  fake::reset();
  kolvo::printBanner();
  return fake::console();
}

// The measurement report's field line.
std::string fieldsLine(const std::string& console) {
  const size_t at = console.find("Number of Fields  : ");
  if (at == std::string::npos) return "";
  return console.substr(at, console.find('\n', at) - at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string banner = bannerText();
  const std::string separators[] = {"", "|", "--", " | "};
  const std::string separator = separators[data[0] & 3];
  const uint32_t chunk = (data[0] >> 2) & 7;
  const std::string layout(reinterpret_cast<const char*>(data + 1), size - 1);

  auto run = [&](const std::string& layoutText) {
    fake::reset();
    if (chunk != 0) fake::setReadChunk(chunk);
    fake::addFile("in.csv", "a,bb,\r\nccc,d,e\r\n\r\nf\r\n");
    fake::addFile("lay.csv", layoutText);
    fake::scriptKeys({'a'});
    std::vector<std::string> arguments = {"in.csv",         "-k",     "-p", "--layout", "lay.csv",
                                          "--write-layout", "new.csv"};
    if (!separator.empty()) arguments.push_back("-s" + separator);
    const int status = fake::runMain(arguments);
    check(fake::openHandles() == 0, "a handle is left open");
    return status;
  };

  const int status = run(layout);
  const std::string console = fake::console();
  check(status == 0 || status == 1 || status == 11, "another status");
  if (kolvo::looksLikeCopybook(layout.data(), static_cast<int32_t>(layout.size()))) return 0;
  if (status == 1) {
    check(startsWith(console, banner), "a refused layout without the banner");
    const std::string message = console.substr(banner.size());
    check(startsWith(message, "Layout lay.csv line ") ||
              startsWith(message, "Cannot read layout lay.csv: "),
          "a refused layout without its message");
    check(message.size() >= 2 && message.compare(message.size() - 2, 2, "\n\n") == 0 &&
              message.find('\n') == message.size() - 2,
          "a layout message of more than one line");
    check(!fake::exists("new.csv"), "a layout written after a refused one");
    return 0;
  }
  if (status != 0) return 0;
  const std::string written = fake::contents("new.csv");
  const std::string report = fieldsLine(console);
  check(!report.empty(), "no measurement report");
  if (report == "Number of Fields  : 0  ()") return 0;  // a header row only: not a layout
  check(run(written) == 0, "the written layout is not taken back");
  check(fieldsLine(fake::console()) == report, "the written layout gives other widths");
  check(fake::contents("new.csv") == written, "the written layout changes when written again");
  return 0;
}
