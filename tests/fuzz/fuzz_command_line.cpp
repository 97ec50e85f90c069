// Fuzzes the command line. The input is an argument vector: arguments separated by zero bytes,
// where an argument that starts with 0x01 stands for the rest of it repeated to 300 bytes or more
// (long file names). Whatever the arguments:
// - parseCommandLine returns 0, 2, 255 or the answers to --help and --version; for 0 and 2 it
//   prints nothing but separator warnings; for 255 the message after the banner quotes a whole
//   argument (or a long option's value after its '='), byte for byte in its visible form
//   (control bytes as escapes), or is one of the
//   program's own texts;
// - a whole run (over a small input file and a directory that the arguments may name) ends with
//   one of the program's exit statuses; after --help or --version with status 0, having printed
//   the usage text or the banner's first line after the warnings;
// - no text taken from an argument is ever read as a format: every '%' that the console shows
//   lies inside a verbatim copy of an argument, since the program prints no '%' of its own;
// - no control byte of an argument reaches the console as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "console/console.h"
#include "fake_platform.h"
#include "kolvo/records.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "kolvo_fuzz_command_line: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

std::vector<std::string> argumentsOf(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments;
  std::string current;
  auto finish = [&]() {
    if (current.size() >= 2 && current[0] == '\x01') {
      const std::string unit = current.substr(1);
      current.clear();
      while (current.size() < 300) current += unit;
    }
    arguments.push_back(current);
    current.clear();
  };
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      finish();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size != 0) finish();
  if (arguments.size() > 64) arguments.resize(64);
  return arguments;
}

// An argument as messages quote it: its control bytes as escapes.
std::string visible(const std::string& argument) {
  static char shown[4 * 140000 + 1];
  const std::size_t length =
      kolvo::visibleText(argument.data(), argument.size(), shown, sizeof shown - 1);
  return std::string(shown, length);
}

// Every '%' of the console lies inside a verbatim copy of one of the arguments (or of the name
// part of one), in its visible form.
void checkPercentSigns(const std::string& console, const std::vector<std::string>& arguments) {
  std::vector<bool> covered(console.size(), false);
  auto cover = [&](const std::string& quoted) {
    const std::string text = visible(quoted);
    if (text.find('%') == std::string::npos) return;
    for (size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + 1))
      for (size_t i = 0; i < text.size(); ++i) covered[at + i] = true;
  };
  for (const std::string& argument : arguments) {
    cover(argument);
    // A directory target is completed with the input's name after its last separator.
    const size_t slash = argument.rfind('/');
    if (slash != std::string::npos) cover(argument.substr(slash + 1));
    // A long option's value may follow its name and '='.
    const size_t equals = argument.find('=');
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos)
      cover(argument.substr(equals + 1));
  }
  for (size_t i = 0; i < console.size(); ++i)
    if (console[i] == '%' && !covered[i]) fail("a '%' in the console comes from no argument");
}

std::string removeAll(std::string text, const std::string& what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
    text.erase(at, what.size());
  return text;
}

const char separatorWarning[] =
    "*** Warning: Separator length exceeds maximum\n"
    "*** Only the first 32 characters will be used\n";

std::string bannerText() {
  fake::reset();
  kolvo::printBanner();
  return fake::console();
}

std::string usageText() {
  fake::reset();
  kolvo::printUsage();
  return fake::console();
}

std::string versionText() {
  fake::reset();
  kolvo::printVersion();
  return fake::console();
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> arguments = argumentsOf(data, size);
  static const std::string banner = bannerText();
  static const std::string usage = usageText();
  static const std::string version = versionText();

  fake::ArgumentVector vector(arguments);
  fake::reset();
  const int result = kolvo::parseCommandLine(vector.argc(), vector.argv());
  const std::string console = fake::console();
  const bool asked = result == kolvo::parseShowHelp || result == kolvo::parseShowVersion;
  check(result == 0 || result == 2 || result == 255 || asked, "parseCommandLine: another result");
  checkPercentSigns(console, arguments);
  if (result != 255) {
    check(removeAll(console, separatorWarning).empty(),
          "parseCommandLine printed more than separator warnings without an error");
  } else {
    // The separator warnings of earlier -s values, the banner, the message, an empty line.
    std::string message = console;
    while (startsWith(message, separatorWarning)) message.erase(0, sizeof separatorWarning - 1);
    check(startsWith(message, banner), "an error without the banner");
    message.erase(0, banner.size());
    check(message.size() >= 2 && message.compare(message.size() - 2, 2, "\n\n") == 0,
          "an error message without its empty line");
    message.resize(message.size() - 2);
    bool quoted = false;
    for (const char* prefix : {"Unknown Option: ", "File name must not exceed 259 characters: ",
                               "Option takes one character: --replace-unmappable "}) {
      if (!startsWith(message, prefix)) continue;
      const std::string rest = message.substr(std::string(prefix).size());
      for (const std::string& argument : arguments) {
        // A long option's value after '=' is quoted by itself.
        const size_t equals = argument.find('=');
        quoted = quoted || rest == visible(argument) ||
                 (argument.rfind("--", 0) == 0 && equals != std::string::npos &&
                  visible(argument.substr(equals + 1)) == rest);
      }
      check(quoted, "an error message quotes no argument whole");
    }
    // An unknown value of a choice (the record end, the field breaks) quotes the value it was
    // given, whole and in its visible form, before the names it takes.
    struct Choice {
      std::string option;
      std::string names;
    };
    const std::string encodings =
        " (use utf-8, cp1252, iso-8859-1, iso-8859-15, cp437, cp850, cp037, cp500, cp1047, "
        "cp1140 or cp273)";
    const Choice choices[] = {{"--record-end", " (use crlf, lf or none)"},
                              {"--field-breaks", " (use refuse, space or keep)"},
                              {"--embedded-sign", " (use ibm or ascii)"},
                              {"--widths", " (use bytes or chars)"},
                              {"--input-encoding", encodings},
                              {"--output-encoding", encodings}};
    for (const Choice& choice : choices) {
      const std::string unknown = "Unknown value for " + choice.option + ": ";
      const std::string& names = choice.names;
      if (!startsWith(message, unknown)) continue;
      check(message.size() >= unknown.size() + names.size() &&
                message.compare(message.size() - names.size(), names.size(), names) == 0,
            "an unknown value without the names it takes");
      const std::string value =
          message.substr(unknown.size(), message.size() - unknown.size() - names.size());
      const std::string attached = choice.option + "=";
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        quoted = quoted ||
                 (argument.rfind(attached, 0) == 0 &&
                  visible(argument.substr(attached.size())) == value) ||
                 (argument == choice.option && i + 1 < arguments.size() &&
                  visible(arguments[i + 1]) == value);
      }
      check(quoted, "an unknown value quotes no value whole");
    }
    if (!quoted) {
      // One of the program's own texts: short, plain, with no '%'.
      check(message.size() < 100, "a long error message that quotes no argument");
      for (char c : message)
        check((c >= 0x20 && c < 0x7F && c != '%') || c == '\n', "an error message of odd bytes");
    }
  }

  // The whole program, over an input file and a directory that the arguments may name, with '/'
  // beginning a path: what the parser answers under that rule.
  fake::reset();
  fake::setPathSeparator('/');
  const int runResult = kolvo::parseCommandLine(vector.argc(), vector.argv());
  fake::reset();
  fake::setPathSeparator('/');
  fake::addFile("in.csv", "a,b\r\nc,d\r\n");
  fake::addDirectory("d");
  const int status = fake::runMain(arguments);
  const int statuses[] = {0, 1, 2, 3, 7, 11, 12, 13};
  bool known = false;
  for (int s : statuses) known = known || s == status;
  check(known, "the program ended with another status");
  if (runResult == kolvo::parseShowHelp || runResult == kolvo::parseShowVersion) {
    check(status == 0, "--help or --version without status 0");
    const std::string shown = removeAll(fake::console(), separatorWarning);
    check(shown == (runResult == kolvo::parseShowHelp ? usage : version),
          "--help or --version printed another text");
  }
  checkPercentSigns(fake::console(), arguments);
  // The console's own control bytes are line ends and the banner's; none comes from an argument.
  for (char c : fake::console())
    check(static_cast<unsigned char>(c) >= 0x20 || c == '\n', "a control byte on the console");
  check(fake::openHandles() == 0, "a handle is left open");
  return 0;
}
