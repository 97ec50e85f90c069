// Reads the command line into the settings and prints the usage text and command-line errors.
#include "cli/command_line.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "output/control_record.h"
#include "output/encoding.h"

namespace kolvo {

Settings settings;

namespace {

// The longest single argument the platforms pass (Linux caps one argument at 128 KiB, Windows a
// whole command line at 32 K characters), so a message can quote any argument whole, each of its
// control bytes shown as an escape of up to four bytes.
constexpr std::size_t maxArgumentLength = 131072;
char messageBuffer[4 * maxArgumentLength + 128];

// Composes prefix and the visible form of argument into the message buffer and reports them as
// one message.
int reportWithArgument(const char* prefix, const char* argument) {
  const std::size_t used = std::strlen(prefix);
  std::memcpy(messageBuffer, prefix, used);
  visibleText(argument, std::strlen(argument), messageBuffer + used,
              sizeof messageBuffer - used - 1);
  return reportCommandLineError(messageBuffer);
}

char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Copies a file name into a path field; a name that does not fit is refused, never cut.
bool copyPath(char* path, const char* name) {
  std::size_t length = std::strlen(name);
  if (length > static_cast<std::size_t>(maxPathLength)) return false;
  std::memcpy(path, name, length + 1);
  return true;
}

// The values --record-end takes, in the order of RecordEnd.
constexpr const char* recordEndNames[] = {"crlf", "lf", "none"};
// The values --field-breaks takes, in the order of FieldBreaks.
constexpr const char* fieldBreaksNames[] = {"refuse", "space", "keep"};
// The values --widths takes: bytes (the default) or characters of the output's encoding.
constexpr const char* widthsNames[] = {"bytes", "chars"};

// The values --embedded-sign takes: a negative digit as EBCDIC's zoned decimal, or as ASCII.
constexpr const char* embeddedSignNames[] = {"ibm", "ascii"};

// The long options: "--name VALUE" or "--name=VALUE" for the record layouts (a file name), the
// record end, the field breaks, the widths and the embedded sign (one of their names), the
// encodings (a name that findEncoding knows), the replacement (one character), and "--header",
// "--csv", "--strict", "--columns-by-name" and "--decimal-comma", flags without a value. Each may
// be given once. "--header-record TEXT" and "--trailer-record TEXT" take a control record's
// template, read here so that a bad one is a command-line error.
enum class Kind { Path, Choice, Flag, Encoding, Character, Text };
struct LongOption {
  const char* name;
  Kind kind;
  char* path;                 // Path: where the file name goes; empty until given
  const char* loneDash;       // Path: the stream a lone "-" would name, which it may not be;
                              // null where "-" is allowed
  const char* const* names;   // Choice: the values, in the order of their numbers
  int nameCount;              // Choice: how many
  bool* given;                // Choice, Flag, Encoding, Character: set once given
  void (*choose)(int index);  // Choice: takes the number of the value given; Encoding: the
                              // number of the encoding named
  char* text = nullptr;       // Text: where the template goes
  int32_t* textLength = nullptr;
};

const LongOption longOptions[] = {
    {"--layout", Kind::Path, settings.layoutPath, "standard input", nullptr, 0, nullptr, nullptr},
    {"--write-layout", Kind::Path, settings.writeLayoutPath, "standard output", nullptr, 0, nullptr,
     nullptr},
    {"--write-copybook", Kind::Path, settings.writeCopybookPath, "standard output", nullptr, 0,
     nullptr, nullptr},
    {"--record-end", Kind::Choice, nullptr, nullptr, recordEndNames, 3, &settings.recordEndGiven,
     [](int index) { settings.recordEnd = static_cast<RecordEnd>(index); }},
    {"--header", Kind::Flag, nullptr, nullptr, nullptr, 0, &settings.header, nullptr},
    {"--csv", Kind::Flag, nullptr, nullptr, nullptr, 0, &settings.csv, nullptr},
    {"--field-breaks", Kind::Choice, nullptr, nullptr, fieldBreaksNames, 3,
     &settings.fieldBreaksGiven,
     [](int index) { settings.fieldBreaks = static_cast<FieldBreaks>(index); }},
    {"--strict", Kind::Flag, nullptr, nullptr, nullptr, 0, &settings.strict, nullptr},
    {"--input-encoding", Kind::Encoding, nullptr, nullptr, nullptr, 0, &settings.inputEncodingGiven,
     [](int index) { settings.inputEncoding = static_cast<uint8_t>(index); }},
    {"--output-encoding", Kind::Encoding, nullptr, nullptr, nullptr, 0,
     &settings.outputEncodingGiven,
     [](int index) { settings.outputEncoding = static_cast<uint8_t>(index); }},
    {"--replace-unmappable", Kind::Character, nullptr, nullptr, nullptr, 0,
     &settings.replacementGiven, nullptr},
    {"--widths", Kind::Choice, nullptr, nullptr, widthsNames, 2, &settings.widthsGiven,
     [](int index) { settings.widthsInCharacters = index == 1; }},
    {"--atomic", Kind::Flag, nullptr, nullptr, nullptr, 0, &settings.atomic, nullptr},
    // "-": standard error, after the console text.
    {"--report", Kind::Path, settings.reportPath, nullptr, nullptr, 0, nullptr, nullptr},
    {"--columns-by-name", Kind::Flag, nullptr, nullptr, nullptr, 0, &settings.columnsByName,
     nullptr},
    {"--embedded-sign", Kind::Choice, nullptr, nullptr, embeddedSignNames, 2,
     &settings.embeddedSignGiven, [](int index) { settings.asciiSigns = index == 1; }},
    {"--decimal-comma", Kind::Flag, nullptr, nullptr, nullptr, 0, &settings.decimalComma, nullptr},
    {"--header-record", Kind::Text, nullptr, nullptr, nullptr, 0, &settings.headerRecordGiven,
     nullptr, settings.headerRecord, &settings.headerRecordLength},
    {"--trailer-record", Kind::Text, nullptr, nullptr, nullptr, 0, &settings.trailerRecordGiven,
     nullptr, settings.trailerRecord, &settings.trailerRecordLength},
};

// The template read to check it; the run reads its own from the settings.
ControlTemplate checkedTemplate;

// A template's value (null when none followed): one readControlTemplate takes, or the error. An
// empty template is a record of spaces.
int takeText(const LongOption& option, const char* value) {
  if (value == nullptr) return reportWithArgument("Missing value for ", option.name);
  const std::size_t length = std::strlen(value);
  // Longer than a template may be: refused by the reader, before anything is copied.
  const int32_t readLength = length > static_cast<std::size_t>(maxControlTemplateLength)
                                 ? maxControlTemplateLength + 1
                                 : static_cast<int32_t>(length);
  const TemplateRefusal refusal = readControlTemplate(value, readLength, &checkedTemplate);
  if (refusal.verdict != TemplateVerdict::Read) {
    describeTemplateRefusal(refusal, option.name, value, messageBuffer, sizeof messageBuffer);
    return reportCommandLineError(messageBuffer);
  }
  std::memcpy(option.text, value, length);
  option.text[length] = '\0';
  *option.textLength = readLength;
  *option.given = true;
  return parseGoOn;
}

// A choice's value (null when none followed): one of its names, or the error.
int takeChoice(const LongOption& option, const char* value) {
  for (int k = 0; value != nullptr && k < option.nameCount; ++k) {
    if (std::strcmp(value, option.names[k]) != 0) continue;
    option.choose(k);
    *option.given = true;
    return parseGoOn;
  }
  if (value == nullptr || value[0] == '\0')
    return reportWithArgument("Missing value for ", option.name);
  // The value as given, in its visible form, between the option and the names it may take.
  std::snprintf(messageBuffer, sizeof messageBuffer, "Unknown value for %s: ", option.name);
  std::size_t used = std::strlen(messageBuffer);
  visibleText(value, std::strlen(value), messageBuffer + used, sizeof messageBuffer - used - 64);
  used = std::strlen(messageBuffer);
  // "(use a, b or c)": the names apart by commas, the last after "or".
  for (int k = 0; k < option.nameCount; ++k) {
    const char* before = k == 0 ? " (use " : k + 1 == option.nameCount ? " or " : ", ";
    std::snprintf(messageBuffer + used, sizeof messageBuffer - used, "%s%s", before,
                  option.names[k]);
    used = std::strlen(messageBuffer);
  }
  std::snprintf(messageBuffer + used, sizeof messageBuffer - used, ")");
  return reportCommandLineError(messageBuffer);
}

// An encoding's name (null when none followed): one that findEncoding knows, or the error with
// the names it knows.
int takeEncoding(const LongOption& option, const char* value) {
  if (value == nullptr || value[0] == '\0')
    return reportWithArgument("Missing value for ", option.name);
  Encoding encoding = Encoding::Utf8;
  if (findEncoding(value, std::strlen(value), &encoding)) {
    option.choose(static_cast<int>(encoding));
    *option.given = true;
    return parseGoOn;
  }
  std::snprintf(messageBuffer, sizeof messageBuffer, "Unknown value for %s: ", option.name);
  std::size_t used = std::strlen(messageBuffer);
  visibleText(value, std::strlen(value), messageBuffer + used, sizeof messageBuffer - used - 256);
  used = std::strlen(messageBuffer);
  std::memcpy(messageBuffer + used, " (use ", 6);
  used += 6;
  used += listEncodingNames(messageBuffer + used, sizeof messageBuffer - used - 2);
  std::memcpy(messageBuffer + used, ")", 2);
  return reportCommandLineError(messageBuffer);
}

// The replacement (null when none followed): one character, as UTF-8; whether the output's
// encoding has it is checked once both are known (checkCompleteSettings).
int takeCharacter(const LongOption& option, const char* value) {
  if (value == nullptr || value[0] == '\0')
    return reportWithArgument("Missing value for ", option.name);
  const std::size_t length = std::strlen(value);
  const Utf8Character character = decodeUtf8(reinterpret_cast<const unsigned char*>(value), length);
  if (character.fault != Utf8Fault::None || static_cast<std::size_t>(character.length) != length) {
    std::snprintf(messageBuffer, sizeof messageBuffer, "Option takes one character: %s ",
                  option.name);
    const std::size_t used = std::strlen(messageBuffer);
    visibleText(value, length, messageBuffer + used, sizeof messageBuffer - used - 1);
    return reportCommandLineError(messageBuffer);
  }
  settings.replacementCharacter = static_cast<int32_t>(character.codePoint);
  *option.given = true;
  return parseGoOn;
}

// A path's value (null when none followed): a file name that fits, or the error.
int takePath(const LongOption& option, const char* value) {
  if (value == nullptr || value[0] == '\0')
    return reportWithArgument("Missing file name for ", option.name);
  // A layout is a file of its own: standard input, where it carries anything, carries the input,
  // and standard output the output.
  if (option.loneDash != nullptr && std::strcmp(value, "-") == 0) {
    std::snprintf(messageBuffer, sizeof messageBuffer, "A file name, not %s (-), is needed for %s",
                  option.loneDash, option.name);
    return reportCommandLineError(messageBuffer);
  }
  if (!copyPath(option.path, value))
    return reportWithArgument("File name must not exceed 259 characters: ", value);
  return parseGoOn;
}

// Takes the long option at argv[*i] (and its value, when that is the next argument) and returns
// parseGoOn, or reports the error.
int takeLongOption(int argc, char** argv, int* i) {
  const char* argument = argv[*i];
  const char* equals = std::strchr(argument, '=');
  const std::size_t nameLength =
      equals != nullptr ? static_cast<std::size_t>(equals - argument) : std::strlen(argument);
  for (const LongOption& option : longOptions) {
    if (nameLength != std::strlen(option.name) ||
        std::memcmp(argument, option.name, nameLength) != 0)
      continue;
    const bool given = option.kind == Kind::Path ? option.path[0] != '\0' : *option.given;
    if (given) return reportWithArgument("Option given twice: ", option.name);
    if (option.kind == Kind::Flag) {
      if (equals != nullptr) return reportWithArgument("Option takes no value: ", option.name);
      *option.given = true;
      return parseGoOn;
    }
    const char* value = nullptr;
    if (equals != nullptr)
      value = equals + 1;
    else if (*i + 1 < argc)
      value = argv[++*i];
    switch (option.kind) {
      case Kind::Choice:
        return takeChoice(option, value);
      case Kind::Encoding:
        return takeEncoding(option, value);
      case Kind::Character:
        return takeCharacter(option, value);
      case Kind::Text:
        return takeText(option, value);
      default:
        return takePath(option, value);
    }
  }
  return reportWithArgument("Unknown Option: ", argument);
}

}  // namespace

void appendSeparator(const char* text) {
  if (text[0] == '"' && text[1] != '\0') ++text;
  while (*text != '\0') {
    if (settings.separatorLength == maxSeparatorLength) {
      print("*** Warning: Separator length exceeds maximum\n");
      print("*** Only the first %d characters will be used\n", maxSeparatorLength);
      return;
    }
    settings.separator[settings.separatorLength++] = static_cast<unsigned char>(*text++);
  }
}

namespace {

// A file name: the first is the input, the second the output, a third is an error. A lone "-"
// names standard input or standard output; with the output there, the console moves to standard
// error at once, so that nothing printed from here on mixes with the output.
int takeFileName(const char* argument, int* fileNames) {
  if (*fileNames == 2) return reportWithArgument("Unknown Option: ", argument);
  char* path = *fileNames == 0 ? settings.inputPath : settings.outputPath;
  if (!copyPath(path, argument))
    return reportWithArgument("File name must not exceed 259 characters: ", argument);
  const bool standard = std::strcmp(argument, "-") == 0;
  if (*fileNames == 0) {
    settings.standardInput = standard;
  } else {
    settings.standardOutput = standard;
    if (standard) consoleToStandardError();
  }
  ++*fileNames;
  return parseGoOn;
}

// The value of an option that takes one: the next argument when the option is its prefix and
// letter alone (which consumes it), else what follows the letter. False when the separate form
// has no next argument.
bool takeValue(int argc, char** argv, int* i, const char** value) {
  const char* argument = argv[*i];
  if (argument[2] != '\0') {
    *value = argument + 2;
    return true;
  }
  if (*i + 1 >= argc) return false;
  *value = argv[++*i];
  return true;
}

// A byte value ("-d", "-e", "-l"): the first byte of the value; an empty separate value gives 0,
// none.
int setByteValue(int argc, char** argv, int* i, unsigned char* byte) {
  const char* value = nullptr;
  if (!takeValue(argc, argv, i, &value)) return parseShowUsage;
  *byte = static_cast<unsigned char>(value[0]);
  return parseGoOn;
}

// "-k", "-t" and "-d" set the one delimiter; a second one is an error.
int setDelimiter(unsigned char delimiter, const char* alreadySet) {
  if (settings.delimiter != 0) return reportCommandLineError(alreadySet);
  settings.delimiter = delimiter;
  return parseGoOn;
}

int setCommentPrefix(const char* value) {
  const std::size_t length = std::strlen(value);
  // The limit is maxCommentLength.
  if (length > static_cast<std::size_t>(maxCommentLength))
    return reportCommandLineError("Comment string must not exceed 3 characters\n");
  std::memcpy(settings.commentPrefix, value, length);
  settings.commentLength = static_cast<int>(length);
  return parseGoOn;
}

// An option of one letter after "-" (or the platform's other option prefix), with its value
// where it takes one. Returns parseGoOn, parseShowUsage or the reported error.
int takeLetterOption(int argc, char** argv, int* i) {
  const char* argument = argv[*i];
  const char* value = nullptr;
  switch (lowerAscii(argument[1])) {
    case '?':
    case 'h':
      return parseShowUsage;
    case 'k':
      return setDelimiter(',', "-k option invalid - delimiter already specified");
    case 't':
      return setDelimiter('\t', "-t option invalid - delimiter already specified");
    case 'f':
      settings.ctrlZAsData = true;
      return parseGoOn;
    case 'p':
      settings.parseOnly = true;
      return parseGoOn;
    case 'w':
      settings.confirmOverwrite = false;
      return parseGoOn;
    case 'c':
      if (!takeValue(argc, argv, i, &value)) return parseShowUsage;
      return setCommentPrefix(value);
    case 'd':
      // The delimiter already set is tested before the value is taken.
      if (settings.delimiter != 0)
        return reportCommandLineError("d option invalid - delimiter already specified");
      return setByteValue(argc, argv, i, &settings.delimiter);
    case 'e':
      return setByteValue(argc, argv, i, &settings.escapeChar);
    case 'q':
      // Attached only: "-q" alone switches quoting off, and the next argument stands by itself.
      settings.quoteChar = static_cast<unsigned char>(argument[2]);
      return parseGoOn;
    case 'l':
      return setByteValue(argc, argv, i, &settings.eolChar);
    case 's':
      if (!takeValue(argc, argv, i, &value)) return parseShowUsage;
      appendSeparator(value);
      return parseGoOn;
    default:
      return reportWithArgument("Unknown Option: ", argument);
  }
}

// "--help" and "--version", exactly so, answer where the examination reaches them, as "-h" does.
int takeHelpOrVersion(const char* argument) {
  if (std::strcmp(argument, "--help") == 0) return parseShowHelp;
  if (std::strcmp(argument, "--version") == 0) return parseShowVersion;
  return parseGoOn;
}

// After the last argument: the file names the run needs, a delimiter, and what the long options
// given need.
int checkCompleteSettings(int fileNames) {
  if (settings.parseOnly && fileNames == 0)
    return reportCommandLineError("Must specify an input file");
  if (!settings.parseOnly && fileNames < 2)
    return reportCommandLineError("Must specify an input AND output file");
  if (settings.delimiter == 0)
    return reportCommandLineError("Must specify a field delimiter: use -k -t or -d option");
  // The long options that need another.
  if (settings.csv && settings.quoteChar == 0)
    return reportCommandLineError("Option needs a quote byte, and -q alone leaves none: --csv");
  if (settings.fieldBreaksGiven && !settings.csv)
    return reportCommandLineError("Option needs --csv: --field-breaks");
  if (!settings.outputEncodingGiven) settings.outputEncoding = settings.inputEncoding;
  if (settings.replacementGiven) {
    if (!convertsFields(settings))
      return reportCommandLineError(
          "Option needs --output-encoding, --input-encoding or --widths chars: "
          "--replace-unmappable");
    // The replacement is one byte of the output's encoding.
    const Encoding output = static_cast<Encoding>(settings.outputEncoding);
    uint8_t byte = 0;
    if (!byteOfCharacter(output, static_cast<uint32_t>(settings.replacementCharacter), &byte)) {
      char character[32];
      describeCharacter(static_cast<uint32_t>(settings.replacementCharacter), character,
                        sizeof character);
      std::snprintf(messageBuffer, sizeof messageBuffer,
                    "Option takes a character of one byte in %s, which %s is not: "
                    "--replace-unmappable",
                    encodingName(output), character);
      return reportCommandLineError(messageBuffer);
    }
  }
  // Standard output cannot be put in place whole: what went down it stays.
  if (settings.atomic && settings.standardOutput)
    return reportCommandLineError(
        "A file name, not standard output (-), is needed as FileOut for --atomic");
  if (settings.columnsByName && !settings.header && settings.layoutPath[0] == '\0')
    return reportCommandLineError("Option needs --header and --layout: --columns-by-name");
  if (settings.columnsByName && !settings.header)
    return reportCommandLineError("Option needs --header: --columns-by-name");
  if (settings.columnsByName && settings.layoutPath[0] == '\0')
    return reportCommandLineError("Option needs --layout: --columns-by-name");
  // A copybook counts bytes, which the widths of characters are not.
  if (settings.writeCopybookPath[0] != '\0' && settings.widthsInCharacters)
    return reportCommandLineError("--write-copybook with --widths chars is not yet written");
  return parseGoOn;
}

}  // namespace

int parseCommandLine(int argc, char** argv) {
  if (argc < 2) return parseShowUsage;
  int fileNames = 0;
  // The first error or usage request ends the examination: no later argument is looked at.
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    int result = takeHelpOrVersion(argument);
    if (result != parseGoOn) return result;
    const bool loneDash = argument[0] == '-' && argument[1] == '\0';
    if (argument[0] == '-' && argument[1] == '-')
      result = takeLongOption(argc, argv, &i);
    else if (loneDash || !startsOption(argument[0]))
      result = takeFileName(argument, &fileNames);
    else
      result = takeLetterOption(argc, argv, &i);
    if (result != parseGoOn) return result;
  }
  return checkCompleteSettings(fileNames);
}

// The long options, after the examples of the usage text, and the two short ones that its lines
// above do not name: -f and the lone "-". Every line within 100 columns.
const char longOptionsText[] =
    "Long options (a value may also follow \"=\", as in --layout=FILE):\n"
    "--layout FILE             : take the widths from the layout in FILE, not from the data\n"
    "--write-layout FILE       : write the layout of the output to FILE (column,start,length)\n"
    "--write-copybook FILE     : write a COBOL copybook of the output's record to FILE\n"
    "--record-end crlf|lf|none : the end written after each record: CR LF, LF or nothing "
    "(default crlf)\n"
    "--header                  : the first record names the columns and is not written\n"
    "--csv                     : quoted fields as RFC 4180 has them: \"\" is one quote, and a\n"
    "                            quoted field may span lines\n"
    "--field-breaks HOW        : what a line break in a quoted field (--csv) becomes: refuse\n"
    "                            (stop, the default), space or keep\n"
    "--strict                  : every warning ends the run (status 11) instead of going on\n"
    "--input-encoding NAME     : the encoding of the input (default utf-8)\n"
    "--output-encoding NAME    : the encoding written, such as cp037 or cp1252 (default: the\n"
    "                            input's); an unknown NAME lists the known ones\n"
    "--replace-unmappable X    : write X for a character the output's encoding lacks\n"
    "--widths bytes|chars      : count widths in bytes (the default) or in characters\n"
    "--report FILE             : write what the run did to FILE as JSON (- for standard error)\n"
    "--atomic                  : the output (and layout) take their names only when the run ends "
    "with 0\n"
    "--columns-by-name         : fill each layout column from the header's field of its name\n"
    "--embedded-sign ibm|ascii : the sign in the digit of a layout's number: as EBCDIC's zoned\n"
    "                            digits have it ({A-I }J-R, the default) or as ASCII (0-9 p-y)\n"
    "--decimal-comma           : the values of a layout's number columns have a decimal comma\n"
    "--header-record TEXT      : a record written before the data, from TEXT with {count:N},\n"
    "                            {sum:COLUMN:PICTURE}, {date:YYYYMMDD} and {time:hhmmss} filled "
    "in\n"
    "--trailer-record TEXT     : the same, a record written after the data\n"
    "--help                    : show this text\n"
    "--version                 : show the name and version\n"
    "Also:\n"
    "-f                        : a Ctrl-Z byte (0x1A) at the end of the file is data, not its end\n"
    "-                         : as FileIn, read standard input; as FileOut, write standard "
    "output\n"
    "More: man kolvo (docs/kolvo.1), and docs/layouts.md for the layout files\n\n";

int printUsage() {
  static const char* const texts[] = {
      ("Usage: Kolvo FileIn FileOut|Directory [-k -t -p -w] [-cComment] [-dDelimiter]\n"
       "                                      [-eEscape]  [-qQuote] [-lEOL] [-sSeparator]\n"),
      "where\n\n",
      "FileIn    : the delimited file to be converted\n",
      "FileOut   : the fixed record length file to be created\n",
      "Directory : the directory to store the file created\n",
      "              (FileOut should not be specified - will be the same as FileIn\n",
      "Comment   : Comment character - all lines that start with this character\n",
      "              will be ignored\n",
      "Delimiter : the character used to separate fields in the input file\n",
      "Escape    : the escape character used to prefix special characters\n",
      "Quote     : the character used for quoting strings (if other than \")\n",
      "              (Use -q on its own to disable \" as quote character\n",
      "EOL       : End of Line Character (other than CR or LF)\n",
      "Separator : A character or string to separate each field in the output file\n",
      "-k        : file is comma delimited (do not use -d option)\n",
      "-t        : file is TAB delimited   (do not use -d option)\n",
      "-p        : Parse Only flag - no ouput file is created\n",
      "-w        : suppress warning message if file to be created already exists\n\n",
      "Examples\n\n",
      "            Kolvo File.comma File.dat -c; -t\"\n",
      "            Kolvo File.comma File.dat -k, -s,\n",
      "            Kolvo File.comma File.dat -t, -s\" \" -w\n\n",
  };
  printBanner();
  for (const char* text : texts) printText(text);
  printText(longOptionsText);
  return 1;
}

int printVersion() {
  printBannerTitleLine();
  return 0;
}

int reportCommandLineError(const char* message) {
  printBanner();
  printText(message);
  print("\n\n");
  return parseError;
}

int printHelpHint() {
  print("Error in command line: type \"%s -h\" for help\n", "Kolvo");
  return 1;
}

}  // namespace kolvo
