// The command line: what each argument list leaves in the settings, what the parser returns and
// what the whole program prints for it.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "console/console.h"
#include "fake_platform.h"
#include "kolvo/records.h"
#include "main/program.h"
#include "output/encoding.h"

namespace {

// The usage text as described, then the paragraph of the long options.
const std::string describedUsage =
    "Usage: Kolvo FileIn FileOut|Directory [-k -t -p -w] [-cComment] [-dDelimiter]\n"
    "                                      [-eEscape]  [-qQuote] [-lEOL] [-sSeparator]\n"
    "where\n\n"
    "FileIn    : the delimited file to be converted\n"
    "FileOut   : the fixed record length file to be created\n"
    "Directory : the directory to store the file created\n"
    "              (FileOut should not be specified - will be the same as FileIn\n"
    "Comment   : Comment character - all lines that start with this character\n"
    "              will be ignored\n"
    "Delimiter : the character used to separate fields in the input file\n"
    "Escape    : the escape character used to prefix special characters\n"
    "Quote     : the character used for quoting strings (if other than \")\n"
    "              (Use -q on its own to disable \" as quote character\n"
    "EOL       : End of Line Character (other than CR or LF)\n"
    "Separator : A character or string to separate each field in the output file\n"
    "-k        : file is comma delimited (do not use -d option)\n"
    "-t        : file is TAB delimited   (do not use -d option)\n"
    "-p        : Parse Only flag - no ouput file is created\n"
    "-w        : suppress warning message if file to be created already exists\n\n"
    "Examples\n\n"
    "            Kolvo File.comma File.dat -c; -t\"\n"
    "            Kolvo File.comma File.dat -k, -s,\n"
    "            Kolvo File.comma File.dat -t, -s\" \" -w\n\n";

// Kept apart from the described text so that UsageTextAlignment can check where it begins and hold
// its lines to one layout. A line that opens with "--", "-f " or "- " must have " : " at index 25.
// "--record-end crlf|lf|none" is exactly 25 characters long, so a longer option name would have to
// move the whole column and the number in that test.
const std::string longOptions =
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

// The strings in this namespace are built in the order they are written, so the two parts must
// stand above their sum. In the same way the table of cases must follow forty and fullWarning,
// from which it takes its texts.
const std::string usageText = describedUsage + longOptions;

// The parser alone does not print this hint. The whole program adds it after the error message and
// its two line ends, so it is expected from fake::runMain but not from parse.
const std::string helpHint = "Error in command line: type \"Kolvo -h\" for help\n";

// Expected once for each -s whose text does not fit. Forty characters, then "X", then an empty
// string give it twice, because the empty text has nothing to lose.
const std::string fullWarning =
    "*** Warning: Separator length exceeds maximum\n"
    "*** Only the first 32 characters will be used\n";

// Eight characters more than the separator's limit of 32. The kept part ends in "01", the start of
// the second run of digits, so a cut one place too early or too late changes the result.
const std::string forty = "0123456789abcdefghijABCDEFGHIJ0123456789";

// The banner as the program prints it; its layout has tests of its own.
std::string banner() {
  // Clearing before and after leaves just the banner in the result and an empty console for the
  // caller. Whatever was on the console is lost, so a test takes the banner before it runs what it
  // wants to examine.
  fake::clearConsole();
  kolvo::printBanner();
  std::string text = fake::console();
  fake::clearConsole();
  return text;
}

// Runs the parser alone, without the rest of the program. The argument vector ends with this call
// while the callers read kolvo::settings afterwards, so the settings must not depend on that
// vector staying alive.
int parse(const std::vector<std::string>& arguments) {
  fake::ArgumentVector vector(arguments);
  return kolvo::parseCommandLine(vector.argc(), vector.argv());
}

// The brackets keep empty arguments and blanks visible in a failure's trace. The arguments "-s"
// and " | " become "[-s][ | ]", an empty argument becomes "[]", and an empty list gives no text at
// all.
std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "]";
  return text;
}

// The banner's first line, which is all that --version prints.
std::string versionLine() {
  // The line end is kept, since --version prints it too. Were there no line end, find would return
  // npos, npos + 1 would wrap to 0 and the result would be empty, which the check of the title in
  // VersionIsTheBannersFirstLine would catch.
  const std::string text = banner();
  return text.substr(0, text.find('\n') + 1);
}

// Usage and Version are what the whole program prints after the parser's own output; Help is the
// usage text asked for by "--help", which ends with status 0.
enum class Shows { Nothing, Usage, Help, Version, Error };

// One row of the table. An empty optional means that the field is not checked, which differs from
// expecting 0, false or "". So a row names just what it is about, and a new setting can be added
// without touching the old rows. Designated initializers must follow the order of the members
// here, so moving a member breaks the rows that use it.
struct Case {
  std::vector<std::string> arguments;
  // Zero means that a conversion would start, and the row ends after the check of the settings.
  // Any other value also sends the same arguments through the whole program.
  int result;                    // of parseCommandLine
  // A row whose result is not 0 has to name this. Left at Nothing, it would reach the default
  // branch of the switch in the test and be held to an error with an empty message.
  Shows shows = Shows::Nothing;  // what follows the banner
  // Given without the two line ends, which the test adds. The message about the comment string has
  // a line end of its own, so three follow it on the console.
  std::string message = {};      // the error message, for Shows::Error
  // These stand before the banner, because the parser prints them while it still reads the options
  // and the banner comes with the later error, usage or help. They are expected twice, from the
  // parser alone and again from the whole program.
  std::string warnings = {};     // printed before anything else
  // An option that needs a value takes the next argument whatever it looks like: "-d" "-k" gives
  // '-' and leaves no -k behind. An empty value sets nothing, so "-d" "" "-t" ends with the tab
  // and no complaint about a second delimiter.
  std::optional<int> delimiter = {};
  // Zero stands for no quote byte, which is what -q on its own leaves. Unlike -d or -e, -q does
  // not take the next argument: in "a" "-q" "'" "-k" the apostrophe becomes the output file.
  std::optional<int> quote = {};
  // Zero is the value without -e and also after -e with an empty value. In "-escape" the letter e
  // is the option and 's', the first byte after it, is the value; the rest is ignored.
  std::optional<int> escape = {};
  // Zero when no -l is given. A repeated -l replaces the one before, so "-l|" "-L;" leaves ';',
  // whereas a second delimiter is an error.
  std::optional<int> eol = {};
  // At most three characters, and a later -c replaces an earlier one, even with an empty value.
  // With "-c" "-k" the text "-k" becomes the prefix, which is why that row then fails for want of
  // a delimiter.
  std::optional<std::string> comment = {};
  // Repeated -s options add up, "ABC" and "DEF" to "ABCDEF", until 32 characters are held. A
  // leading quote is dropped when more text follows it, so "-s" with "|" between quotes keeps the
  // bar and the closing quote, while a lone quote stays as it is.
  std::optional<std::string> separator = {};
  // The first argument that is neither an option nor an option's value. An empty string counts as
  // a name given: "" "b" "-k" is accepted with "b" as the output.
  std::optional<std::string> input = {};
  // Empty when -p is given with an input file alone. Without -p a second name is required, and
  // with or without it a third is refused as an unknown option.
  std::optional<std::string> output = {};
  std::optional<bool> parseOnly = {};
  std::optional<bool> confirmOverwrite = {};
  std::optional<bool> ctrlZAsData = {};
  // The value starts after the first "=", so "--layout=x=y.csv" names the file "x=y.csv". An empty
  // value counts as missing in either form.
  std::optional<std::string> layout = {};
  std::optional<std::string> writeLayout = {};
  std::optional<std::string> writeCopybook = {};
  std::optional<kolvo::RecordEnd> recordEnd = {};
  std::optional<bool> header = {};
  // That a quote byte exists is checked after the last option has been read. So "-q" "--csv" "-q'"
  // passes, since the later -q' brings a quote back, while "--csv" "-q" is refused.
  std::optional<bool> csv = {};
  // Naming this option without --csv is an error wherever it stands, but it is found after the
  // check of the file names: "a" "-k" "--field-breaks" "space" complains of the missing output
  // file first.
  std::optional<kolvo::FieldBreaks> fieldBreaks = {};
  std::optional<bool> strict = {};
  // The number lets the row without any encoding option expect plain 0, and a failure then shows
  // two numbers.
  std::optional<int> inputEncoding = {};   // an Encoding's number
  // Follows the input's encoding unless it is named itself. "--input-encoding=windows-1252" alone
  // must therefore set both fields to Cp1252.
  std::optional<int> outputEncoding = {};  // an Encoding's number
  // The argument is UTF-8 and the setting holds its code point: the bytes C2 BF are U+00BF, so
  // 0xBF is expected. The character must also fit one byte of the output's encoding, which U+0141
  // does not in cp037.
  std::optional<int> replacement = {};     // the code point, or -1
  std::optional<bool> widthsInCharacters = {};
  std::optional<bool> atomic = {};
  // Needs --header and --layout, which may come after it. The row that gives it ahead of both is
  // accepted, so what is missing can be judged only when the options have been read to the end.
  std::optional<bool> columnsByName = {};
  std::optional<bool> asciiSigns = {};
  std::optional<bool> decimalComma = {};
  std::optional<std::string> headerRecord = {};  // the template as kept, and given when not empty
  // An empty template is allowed here: "--trailer-record=" gives "", where "--record-end=" is an
  // error for a missing value.
  std::optional<std::string> trailerRecord = {};
  // True when "-" stands as FileIn. As the value of another option, as in "-d" "-", it is that
  // option's value and leaves this false.
  std::optional<bool> standardInput = {};
  std::optional<bool> standardOutput = {};  // and the console moved to standard error
};

// Arguments are read from left to right and the first error or request ends the reading: "-z"
// "--version" is an error, "--version" "--help" shows the version. The checks that need the whole
// line follow, file names before the delimiter, so "-w" alone complains of the files. The rows
// expect the rule by which '/' starts an option, so "/tmp/a.csv" is read as -t with the rest
// ignored, just as "-kxyz" is -k.
const Case cases[] = {
    // Usage requests.
    {.arguments = {}, .result = 2, .shows = Shows::Usage},
    {.arguments = {"/H"}, .result = 2, .shows = Shows::Usage},
    {.arguments = {"-help"}, .result = 2, .shows = Shows::Usage},
    {.arguments = {"-?x"}, .result = 2, .shows = Shows::Usage},
    {.arguments = {"a", "b", "-k", "-h", "-z"}, .result = 2, .shows = Shows::Usage},
    {.arguments = {"a", "b", "-d"}, .result = 2, .shows = Shows::Usage},
    {.arguments = {"a", "b", "-k", "-c"}, .result = 2, .shows = Shows::Usage},
    {.arguments = {"a", "b", "-k", "-e"}, .result = 2, .shows = Shows::Usage},
    {.arguments = {"a", "b", "-k", "-l"}, .result = 2, .shows = Shows::Usage},
    {.arguments = {"a", "b", "-k", "-s"}, .result = 2, .shows = Shows::Usage},

    // "--help" and "--version": exact, anywhere, acting at once as "-h" does.
    {.arguments = {"--help"}, .result = kolvo::parseShowHelp, .shows = Shows::Help},
    {.arguments = {"--version"}, .result = kolvo::parseShowVersion, .shows = Shows::Version},
    {.arguments = {"a", "b", "-k", "--help", "-z", "c"},
     .result = kolvo::parseShowHelp,
     .shows = Shows::Help},
    {.arguments = {"in.csv", "--version", "--layout"},
     .result = kolvo::parseShowVersion,
     .shows = Shows::Version},
    {.arguments = {"--version", "--help"},
     .result = kolvo::parseShowVersion,
     .shows = Shows::Version},
    {.arguments = {"--help", "-h"}, .result = kolvo::parseShowHelp, .shows = Shows::Help},
    {.arguments = {"-?", "--help"}, .result = 2, .shows = Shows::Usage},
    {.arguments = {"-s" + forty, "--help"},
     .result = kolvo::parseShowHelp,
     .shows = Shows::Help,
     .warnings = fullWarning},
    {.arguments = {"-z", "--version"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: -z"},
    {.arguments = {"a", "b", "-k", "--layout=l", "--layout=l", "--help"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --layout"},
    // A value taken as the next argument is never an option, not even these.
    {.arguments = {"--layout", "--help", "-s", "--version", "a", "b", "-k"},
     .result = 0,
     .separator = "--version",
     .layout = "--help"},
    {.arguments = {"a", "b", "-k", "--Help"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: --Help"},
    {.arguments = {"a", "b", "-k", "--help=yes"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: --help=yes"},
    {.arguments = {"a", "b", "-k", "--vers"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: --vers"},
    {.arguments = {"a", "b", "-k", "-version"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: -version"},

    // Delimiters.
    {.arguments = {"a", "b", "-k", "-d"},
     .result = 255,
     .shows = Shows::Error,
     .message = "d option invalid - delimiter already specified"},
    {.arguments = {"a", "b", "-k", "-t"},
     .result = 255,
     .shows = Shows::Error,
     .message = "-t option invalid - delimiter already specified"},
    {.arguments = {"a", "b", "-t", "-k"},
     .result = 255,
     .shows = Shows::Error,
     .message = "-k option invalid - delimiter already specified"},
    {.arguments = {"a", "b", "-t", "-d;"},
     .result = 255,
     .shows = Shows::Error,
     .message = "d option invalid - delimiter already specified"},
    {.arguments = {"a", "b", "-K"}, .result = 0, .delimiter = ','},
    {.arguments = {"a", "b", "-kxyz"}, .result = 0, .delimiter = ','},
    {.arguments = {"a", "b", "/T"}, .result = 0, .delimiter = '\t'},
    {.arguments = {"a", "b", "-d", "-k"}, .result = 0, .delimiter = '-'},
    {.arguments = {"a", "b", "-d", "", "-t"}, .result = 0, .delimiter = '\t'},
    {.arguments = {"a", "b", "-d|x"}, .result = 0, .delimiter = '|'},
    {.arguments = {"-d", "a", "b", "c"},
     .result = 0,
     .delimiter = 'a',
     .input = "b",
     .output = "c"},
    {.arguments = {"/tmp/a.csv", "a", "b"},
     .result = 0,
     .delimiter = '\t',
     .input = "a",
     .output = "b"},
    {.arguments = {"-k", "/tmp/a.csv", "a", "b"},
     .result = 255,
     .shows = Shows::Error,
     .message = "-t option invalid - delimiter already specified"},

    // Escape, end of line and quote.
    {.arguments = {"a", "b", "-k", "-escape"}, .result = 0, .escape = 's'},
    {.arguments = {"a", "b", "-k", "-e", "\\x"}, .result = 0, .escape = '\\'},
    {.arguments = {"a", "b", "-k", "-e", ""}, .result = 0, .escape = 0},
    {.arguments = {"a", "b", "-k", "-l|", "-L;"}, .result = 0, .eol = ';'},
    {.arguments = {"a", "b", "-k"}, .result = 0, .quote = '"', .escape = 0, .eol = 0},
    {.arguments = {"a", "b", "-k", "-q"}, .result = 0, .quote = 0},
    {.arguments = {"a", "-q", "'", "-k"}, .result = 0, .quote = 0, .input = "a", .output = "'"},
    {.arguments = {"a", "b", "-k", "-q''"}, .result = 0, .quote = '\''},
    {.arguments = {"a", "b", "-k", "-q|", "-Q~"}, .result = 0, .quote = '~'},

    // Comment prefix.
    {.arguments = {"a", "b", "-k", "-c;"}, .result = 0, .comment = ";"},
    {.arguments = {"a", "b", "-k", "-c;", "-c", ""}, .result = 0, .comment = ""},
    {.arguments = {"a", "b", "-k", "-c", "#//"}, .result = 0, .comment = "#//"},
    {.arguments = {"a", "b", "-k", "-cREM:"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Comment string must not exceed 3 characters\n"},
    {.arguments = {"-c", "-k", "a", "b"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Must specify a field delimiter: use -k -t or -d option"},

    // Separator.
    {.arguments = {"a", "b", "-k", "-sABC", "-sDEF"}, .result = 0, .separator = "ABCDEF"},
    {.arguments = {"a", "b", "-k", "-s", " | "}, .result = 0, .separator = " | "},
    {.arguments = {"a", "b", "-k", "-s\""}, .result = 0, .separator = "\""},
    {.arguments = {"a", "b", "-k", "-s\"|\""}, .result = 0, .separator = "|\""},
    {.arguments = {"a", "b", "-k", "-s\"\"\""}, .result = 0, .separator = "\"\""},
    {.arguments = {"a", "b", "-k", "-s", ""}, .result = 0, .separator = ""},
    {.arguments = {"a", "b", "-k", "-s" + forty},
     .result = 0,
     .warnings = fullWarning,
     .separator = forty.substr(0, 32)},
    {.arguments = {"a", "b", "-k", "-s" + forty, "-sX", "-s", ""},
     .result = 0,
     .warnings = fullWarning + fullWarning,
     .separator = forty.substr(0, 32)},
    {.arguments = {"a", "b", "-k", "-s" + forty.substr(0, 30), "-sXYZ"},
     .result = 0,
     .warnings = fullWarning,
     .separator = forty.substr(0, 30) + "XY"},
    {.arguments = {"a", "b", "-k", "-s" + forty.substr(0, 32)},
     .result = 0,
     .separator = forty.substr(0, 32)},
    {.arguments = {"-s" + forty, "-z"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: -z",
     .warnings = fullWarning},

    // File names and flags.
    {.arguments = {"a", "b", "c", "-k"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: c"},
    // A quoted argument's control bytes show as escapes: no argument drives the terminal.
    {.arguments = {"a", "b", "\x1b]0;owned\x07\x1b[2J\r\n\xe9", "-k"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: \\x1B]0;owned\\x07\\x1B[2J\\r\\n\xe9"},
    {.arguments = {"--layout=" + std::string(260, '\x1b')},
     .result = 255,
     .shows = Shows::Error,
     .message = "File name must not exceed 259 characters: " +
                [] {
                  std::string shown;
                  // The limit counts the bytes of the name, not those of the message. The 260
                  // escape bytes are one too many for 259, and as each is shown in four characters
                  // the message carries 1040 of them, none cut off.
                  for (int i = 0; i < 260; ++i) shown += "\\x1B";
                  return shown;
                }()},
    {.arguments = {"-p", "in.csv", "-k"},
     .result = 0,
     .input = "in.csv",
     .output = "",
     .parseOnly = true},
    {.arguments = {"-p", "in.csv", "out.fix", "-k"},
     .result = 0,
     .input = "in.csv",
     .output = "out.fix",
     .parseOnly = true},
    {.arguments = {"-p", "-k"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Must specify an input file"},
    {.arguments = {"in.csv", "-k"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Must specify an input AND output file"},
    {.arguments = {"-w"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Must specify an input AND output file"},
    {.arguments = {"a", "b"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Must specify a field delimiter: use -k -t or -d option"},
    {.arguments = {"", "b", "-k"}, .result = 0, .input = "", .output = "b"},
    {.arguments = {"a", "b", "-k"},
     .result = 0,
     .parseOnly = false,
     .confirmOverwrite = true,
     .ctrlZAsData = false},
    {.arguments = {"a", "b", "-k", "-W", "/f"},
     .result = 0,
     .confirmOverwrite = false,
     .ctrlZAsData = true},

    // Unknown options, quoted whole and literally.
    {.arguments = {"-k", "-z", "-t"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: -z"},
    {.arguments = {"a", "b", "-k", "-"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: -"},
    {.arguments = {"/"}, .result = 255, .shows = Shows::Error, .message = "Unknown Option: /"},
    {.arguments = {"a", "b", "-k", "-%d%s%c%%"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: -%d%s%c%%"},

    // The record layouts: long options in either form, anywhere, each once.
    {.arguments = {"--layout", "l.csv", "a", "--write-layout=w.csv", "b", "-k"},
     .result = 0,
     .input = "a",
     .output = "b",
     .layout = "l.csv",
     .writeLayout = "w.csv"},
    {.arguments = {"a", "-k", "-p", "--layout=x=y.csv", "--write-layout", "-k"},
     .result = 0,
     .delimiter = ',',
     .parseOnly = true,
     .layout = "x=y.csv",
     .writeLayout = "-k"},
    {.arguments = {"a", "b", "-k"},
     .result = 0,
     .layout = "",
     .writeLayout = "",
     .writeCopybook = ""},
    {.arguments = {"a", "--write-copybook=c.cpy", "b", "-k", "--write-layout", "w.csv"},
     .result = 0,
     .writeLayout = "w.csv",
     .writeCopybook = "c.cpy"},
    {.arguments = {"a", "b", "-k", "--write-copybook"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Missing file name for --write-copybook"},
    // A copybook counts bytes.
    {.arguments = {"a", "b", "-k", "--widths", "chars", "--write-copybook", "c"},
     .result = 255,
     .shows = Shows::Error,
     .message = "--write-copybook with --widths chars is not yet written"},
    {.arguments = {"--write-copybook", "c", "a", "b", "-k", "--write-copybook=c"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --write-copybook"},
    {.arguments = {"a", "b", "-k", "--layout"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Missing file name for --layout"},
    {.arguments = {"a", "b", "-k", "--write-layout="},
     .result = 255,
     .shows = Shows::Error,
     .message = "Missing file name for --write-layout"},
    {.arguments = {"a", "b", "-k", "--layout", ""},
     .result = 255,
     .shows = Shows::Error,
     .message = "Missing file name for --layout"},
    {.arguments = {"a", "b", "--layout=l", "-k", "--layout=l"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --layout"},
    {.arguments = {"--write-layout", "w", "--write-layout", "w", "a", "b", "-k"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --write-layout"},
    {.arguments = {"a", "b", "-k", "--Layout", "l"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: --Layout"},
    {.arguments = {"a", "b", "-k", "--layouts=l"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: --layouts=l"},
    {.arguments = {"a", "b", "-k", "--"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: --"},
    {.arguments = {"a", "b", "-k", "--layout", std::string(260, 'l')},
     .result = 255,
     .shows = Shows::Error,
     .message = "File name must not exceed 259 characters: " + std::string(260, 'l')},
    // The record end, one of three names, in either form; --header, a flag.
    {.arguments = {"a", "b", "-k"},
     .result = 0,
     .recordEnd = kolvo::RecordEnd::CrLf,
     .header = false},
    {.arguments = {"a", "--record-end", "lf", "b", "-k", "--header"},
     .result = 0,
     .output = "b",
     .recordEnd = kolvo::RecordEnd::Lf,
     .header = true},
    {.arguments = {"a", "b", "-k"}, .result = 0, .atomic = false},
    {.arguments = {"a", "--atomic", "b", "-k"}, .result = 0, .output = "b", .atomic = true},
    {.arguments = {"a", "b", "-k", "--record-end=none"},
     .result = 0,
     .recordEnd = kolvo::RecordEnd::None},
    {.arguments = {"a", "b", "-k", "--record-end=crlf"},
     .result = 0,
     .recordEnd = kolvo::RecordEnd::CrLf},
    {.arguments = {"a", "b", "-k", "--record-end", "LF"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown value for --record-end: LF (use crlf, lf or none)"},
    {.arguments = {"a", "b", "-k", "--record-end=cr"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown value for --record-end: cr (use crlf, lf or none)"},
    {.arguments = {"a", "b", "-k", "--record-end"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Missing value for --record-end"},
    {.arguments = {"a", "b", "-k", "--record-end="},
     .result = 255,
     .shows = Shows::Error,
     .message = "Missing value for --record-end"},
    {.arguments = {"a", "b", "--record-end", "lf", "--record-end=lf", "-k"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --record-end"},
    {.arguments = {"a", "b", "-k", "--header", "--header"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --header"},
    {.arguments = {"a", "b", "-k", "--header=yes"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option takes no value: --header"},
    // --csv and --strict, flags; --field-breaks, a choice that needs --csv, which needs a quote.
    {.arguments = {"a", "b", "-k"},
     .result = 0,
     .csv = false,
     .fieldBreaks = kolvo::FieldBreaks::Refuse,
     .strict = false},
    {.arguments = {"a", "b", "-k", "--csv", "--strict"},
     .result = 0,
     .csv = true,
     .fieldBreaks = kolvo::FieldBreaks::Refuse,
     .strict = true},
    {.arguments = {"a", "b", "--field-breaks", "space", "-k", "--csv"},
     .result = 0,
     .csv = true,
     .fieldBreaks = kolvo::FieldBreaks::Space},
    {.arguments = {"a", "b", "-k", "--csv", "--field-breaks=keep", "-q'"},
     .result = 0,
     .quote = '\'',
     .csv = true,
     .fieldBreaks = kolvo::FieldBreaks::Keep},
    {.arguments = {"a", "b", "-k", "--csv", "--field-breaks=refuse"},
     .result = 0,
     .fieldBreaks = kolvo::FieldBreaks::Refuse},
    {.arguments = {"a", "b", "-k", "--csv", "-q"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option needs a quote byte, and -q alone leaves none: --csv"},
    {.arguments = {"a", "b", "-k", "-q", "--csv", "-q'"}, .result = 0, .quote = '\'', .csv = true},
    {.arguments = {"a", "b", "-k", "--field-breaks", "space"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option needs --csv: --field-breaks"},
    {.arguments = {"a", "-k", "--field-breaks", "space"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Must specify an input AND output file"},
    {.arguments = {"a", "b", "-k", "--csv", "--field-breaks", "spaces"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown value for --field-breaks: spaces (use refuse, space or keep)"},
    {.arguments = {"a", "b", "-k", "--csv", "--field-breaks"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Missing value for --field-breaks"},
    {.arguments = {"a", "b", "-k", "--csv", "--field-breaks=keep", "--field-breaks=keep"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --field-breaks"},
    {.arguments = {"a", "b", "-k", "--csv", "--csv"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --csv"},
    // --columns-by-name, a flag that needs --header and --layout: the error names what is missing.
    {.arguments = {"a", "b", "-k"}, .result = 0, .columnsByName = false},
    {.arguments = {"a", "b", "--columns-by-name", "-k", "--layout=l", "--header"},
     .result = 0,
     .layout = "l",
     .header = true,
     .columnsByName = true},
    {.arguments = {"a", "b", "-k", "--columns-by-name"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option needs --header and --layout: --columns-by-name"},
    {.arguments = {"a", "b", "-k", "--columns-by-name", "--layout", "l"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option needs --header: --columns-by-name"},
    {.arguments = {"a", "b", "-k", "--header", "--columns-by-name"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option needs --layout: --columns-by-name"},
    {.arguments = {"a", "b", "-k", "--columns-by-name=yes"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option takes no value: --columns-by-name"},
    // Control records: the template is read on the command line, a bad one refused there.
    {.arguments = {"a", "b", "-k", "--header-record", "H{date:YYYYMMDD}{{x}}",
                   "--trailer-record={count:6}{sum:amount:S9(13)V99}"},
     .result = 0,
     .headerRecord = "H{date:YYYYMMDD}{{x}}",
     .trailerRecord = "{count:6}{sum:amount:S9(13)V99}"},
    {.arguments = {"a", "b", "-k", "--trailer-record="}, .result = 0, .trailerRecord = ""},
    {.arguments = {"a", "b", "-k"}, .result = 0, .headerRecord = "", .trailerRecord = ""},
    {.arguments = {"a", "b", "-k", "--trailer-record", "T{total:9}"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown field in --trailer-record: {total:9} (use count, sum, date or time)"},
    {.arguments = {"a", "b", "-k", "--header-record", "H{count:6"},
     .result = 255,
     .shows = Shows::Error,
     .message = "A { that opens no field in --header-record at byte 2 (write {{ for a brace)"},
    {.arguments = {"a", "b", "-k", "--header-record", std::string(4097, 'H')},
     .result = 255,
     .shows = Shows::Error,
     .message = "Text of --header-record must not exceed 4096 bytes"},
    {.arguments = {"a", "b", "-k", "--header-record", std::string(4096, 'H')},
     .result = 0,
     .headerRecord = std::string(4096, 'H')},
    {.arguments = {"a", "b", "-k", "--trailer-record"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Missing value for --trailer-record"},
    {.arguments = {"a", "b", "-k", "--header-record=H", "--header-record=H"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --header-record"},
    // How a layout's numbers are written and read: ibm's embedded signs by default.
    {.arguments = {"a", "b", "-k"}, .result = 0, .asciiSigns = false, .decimalComma = false},
    {.arguments = {"a", "b", "-k", "--embedded-sign", "ascii", "--decimal-comma"},
     .result = 0,
     .asciiSigns = true,
     .decimalComma = true},
    {.arguments = {"a", "b", "-k", "--embedded-sign=ibm"}, .result = 0, .asciiSigns = false},
    {.arguments = {"a", "b", "-k", "--embedded-sign=ebcdic"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown value for --embedded-sign: ebcdic (use ibm or ascii)"},
    {.arguments = {"a", "b", "-k", "--embedded-sign=ascii", "--embedded-sign=ascii"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --embedded-sign"},
    {.arguments = {"a", "b", "-k", "--decimal-comma=yes"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option takes no value: --decimal-comma"},
    {.arguments = {"a", "b", "-k", "--strict=yes"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option takes no value: --strict"},
    // --atomic needs a file to put in place: standard output is refused, as FileOut or with -p.
    {.arguments = {"a", "-", "-k", "--atomic"},
     .result = 255,
     .shows = Shows::Error,
     .message = "A file name, not standard output (-), is needed as FileOut for --atomic"},
    {.arguments = {"-p", "a", "-", "-k", "--atomic"},
     .result = 255,
     .shows = Shows::Error,
     .message = "A file name, not standard output (-), is needed as FileOut for --atomic"},
    {.arguments = {"a", "b", "-k", "--atomic", "--atomic"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --atomic"},
    {.arguments = {"a", "b", "-k", "--report", "-"}, .result = 0, .output = "b"},
    {.arguments = {"a", "b", "-k", "--report="},
     .result = 255,
     .shows = Shows::Error,
     .message = "Missing file name for --report"},
    {.arguments = {"a", "b", "-k", "--report", "r", "--report=s"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --report"},
    {.arguments = {"a", "b", "-k", "--atomic=yes"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option takes no value: --atomic"},
    {.arguments = {"a", "b", "-k", "--record-end=l\x1B[2Jf\n"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown value for --record-end: l\\x1B[2Jf\\n (use crlf, lf or none)"},
    {.arguments = {"a", "b", "-k", "--record-end", "%s%n"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown value for --record-end: %s%n (use crlf, lf or none)"},
    // The encodings: names in any case and their aliases, the output's defaulting to the
    // input's; a replacement of one byte in the output's encoding; the widths' units.
    {.arguments = {"a", "b", "-k"},
     .result = 0,
     .inputEncoding = 0,
     .outputEncoding = 0,
     .replacement = -1,
     .widthsInCharacters = false},
    {.arguments = {"a", "b", "-k", "--output-encoding", "IBM037"},
     .result = 0,
     .inputEncoding = 0,
     .outputEncoding = static_cast<int>(kolvo::Encoding::Cp037)},
    {.arguments = {"a", "b", "-k", "--input-encoding=windows-1252"},
     .result = 0,
     .inputEncoding = static_cast<int>(kolvo::Encoding::Cp1252),
     .outputEncoding = static_cast<int>(kolvo::Encoding::Cp1252)},
    {.arguments = {"a", "b", "-k", "--input-encoding=latin1", "--output-encoding=cp273",
                   "--replace-unmappable", "?", "--widths", "chars"},
     .result = 0,
     .inputEncoding = static_cast<int>(kolvo::Encoding::Iso8859_1),
     .outputEncoding = static_cast<int>(kolvo::Encoding::Cp273),
     .replacement = '?',
     .widthsInCharacters = true},
    {.arguments = {"a", "b", "-k", "--widths=bytes"}, .result = 0, .widthsInCharacters = false},
    {.arguments = {"a", "b", "-k", "--output-encoding", "cp1252", "--replace-unmappable",
                   "\xC2\xBF"},
     .result = 0,
     .replacement = 0xBF},
    {.arguments = {"a", "b", "-k", "--output-encoding", "ebcdic"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown value for --output-encoding: ebcdic (use utf-8, cp1252, iso-8859-1, "
                "iso-8859-15, cp437, cp850, cp037, cp500, cp1047, cp1140 or cp273)"},
    {.arguments = {"a", "b", "-k", "--input-encoding="},
     .result = 255,
     .shows = Shows::Error,
     .message = "Missing value for --input-encoding"},
    {.arguments = {"a", "b", "-k", "--output-encoding=cp037", "--output-encoding=cp500"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option given twice: --output-encoding"},
    {.arguments = {"a", "b", "-k", "--widths", "characters"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown value for --widths: characters (use bytes or chars)"},
    {.arguments = {"a", "b", "-k", "--output-encoding=cp037", "--replace-unmappable", "ab"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option takes one character: --replace-unmappable ab"},
    {.arguments = {"a", "b", "-k", "--output-encoding=cp037", "--replace-unmappable=\xC5\x81"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option takes a character of one byte in cp037, which U+0141 (\xC5\x81) is not: "
                "--replace-unmappable"},
    {.arguments = {"a", "b", "-k", "--replace-unmappable=?"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Option needs --output-encoding, --input-encoding or --widths chars: "
                "--replace-unmappable"},
    // A lone "-" names standard input or standard output, wherever a file name stands.
    {.arguments = {"-", "out", "-k"},
     .result = 0,
     .input = "-",
     .output = "out",
     .standardInput = true,
     .standardOutput = false},
    {.arguments = {"-k", "in", "-"},
     .result = 0,
     .input = "in",
     .output = "-",
     .standardInput = false,
     .standardOutput = true},
    {.arguments = {"-", "-", "-k"}, .result = 0, .standardInput = true, .standardOutput = true},
    {.arguments = {"-p", "-", "-k"}, .result = 0, .standardInput = true, .standardOutput = false},
    {.arguments = {"-", "-", "-", "-k"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: -"},
    // As an option's value "-" is that value; "--" and "-x" stay options.
    {.arguments = {"-d", "-", "a", "b"},
     .result = 0,
     .delimiter = '-',
     .standardInput = false,
     .standardOutput = false},
    {.arguments = {"a", "b", "-k", "--"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: --"},
    // On Windows a lone "/" is an option without a letter, as it always was.
    {.arguments = {"/", "a", "b", "-k"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Unknown Option: /"},
    // The layout is a file of its own: standard output carries the output.
    {.arguments = {"a", "b", "-k", "--write-layout", "-"},
     .result = 255,
     .shows = Shows::Error,
     .message = "A file name, not standard output (-), is needed for --write-layout"},
    {.arguments = {"a", "b", "-k", "--write-layout=-"},
     .result = 255,
     .shows = Shows::Error,
     .message = "A file name, not standard output (-), is needed for --write-layout"},
    {.arguments = {"a", "b", "-k", "--write-copybook", "-"},
     .result = 255,
     .shows = Shows::Error,
     .message = "A file name, not standard output (-), is needed for --write-copybook"},
    // The layout read is a file of its own too: standard input carries the input.
    {.arguments = {"a", "b", "-k", "--layout", "-"},
     .result = 255,
     .shows = Shows::Error,
     .message = "A file name, not standard input (-), is needed for --layout"},
    {.arguments = {"-", "b", "-k", "--layout=-"},
     .result = 255,
     .shows = Shows::Error,
     .message = "A file name, not standard input (-), is needed for --layout"},
    // The after-loop checks still come after the options.
    {.arguments = {"--layout", "l", "-k"},
     .result = 255,
     .shows = Shows::Error,
     .message = "Must specify an input AND output file"},
};

// Checks a settings field where the case names a value for it.
template <typename Expected, typename Actual>
void expectField(const char* field, const std::optional<Expected>& expected, const Actual& actual) {
  if (expected) {
    // The fields of a row that go through this helper fail at this same line, so the name is what
    // tells them apart in the report. EXPECT_EQ does not stop the test, and the fields after a
    // wrong one are still compared.
    EXPECT_EQ(actual, *expected) << field;
  }
}

// Takes the length from the caller and does not look for a terminating zero, so bytes beyond the
// length cannot reach the comparison and a length of 0 gives "". The length must not be negative,
// as the cast would turn it into a huge size.
std::string bytes(const unsigned char* data, int length) {
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// The settings and the fake platform are global and shared by the tests, so each test starts with
// a reset. Tests that loop over rows reset again for each row, because SetUp runs once per test
// and not once per row.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

// Takes each row through two stages. The parser runs alone first, which shows its return value,
// its own output and the settings it leaves. Rows that do not lead to a conversion then run
// through the whole program, which shows what is added to that output and the exit status.
TEST_F(CommandLine, ResultSettingsAndConsole) {
  // Taken before the loop, since banner() clears the console and would wipe out the output of a
  // row already run.
  const std::string bannerText = banner();
  const std::string version = versionLine();
  for (const Case& c : cases) {
    // The rows share the same EXPECT lines, so the arguments in the trace are what identifies the
    // row that failed.
    SCOPED_TRACE("arguments " + joined(c.arguments));
    // The row before may have left the text of a whole run on the console, and the comparison
    // below expects this row's output alone.
    fake::reset();
    const int result = parse(c.arguments);
    EXPECT_EQ(result, c.result);

    // parseCommandLine itself prints the warnings and an error, never the usage or the hint.
    std::string parsed = c.warnings;
    // The banner comes between the warnings and the message. For forty characters after -s and
    // then "-z" the console holds the warning, the banner, and "Unknown Option: -z" with two line
    // ends.
    if (c.shows == Shows::Error) parsed += bannerText + c.message + "\n\n";
    // For the usage, help and version rows this expects nothing beyond the warnings: the parser
    // reports such a request by its return value and leaves the printing to its caller.
    EXPECT_EQ(fake::console(), parsed);

    // A reference to the global settings and not a copy. The checks through it have to stand
    // before the second reset and the whole run, which work on the same object.
    const kolvo::Settings& s = kolvo::settings;
    expectField("delimiter", c.delimiter, s.delimiter);
    expectField("quoteChar", c.quote, s.quoteChar);
    expectField("escapeChar", c.escape, s.escapeChar);
    expectField("eolChar", c.eol, s.eolChar);
    // The prefix and the separator are kept as bytes with a length, so they are compared over that
    // length.
    expectField("commentPrefix", c.comment, bytes(s.commentPrefix, s.commentLength));
    expectField("separator", c.separator, bytes(s.separator, s.separatorLength));
    expectField("inputPath", c.input, std::string(s.inputPath));
    expectField("outputPath", c.output, std::string(s.outputPath));
    expectField("parseOnly", c.parseOnly, s.parseOnly);
    expectField("confirmOverwrite", c.confirmOverwrite, s.confirmOverwrite);
    expectField("ctrlZAsData", c.ctrlZAsData, s.ctrlZAsData);
    expectField("layoutPath", c.layout, std::string(s.layoutPath));
    expectField("writeLayoutPath", c.writeLayout, std::string(s.writeLayoutPath));
    expectField("writeCopybookPath", c.writeCopybook, std::string(s.writeCopybookPath));
    expectField("recordEnd", c.recordEnd, s.recordEnd);
    expectField("header", c.header, s.header);
    // The template is expected just as it was typed, with {count:6} unfilled and {{ still doubled.
    // It is compared by its stored length: 4096 bytes are accepted in full and 4097 are refused.
    if (c.headerRecord) {
      EXPECT_EQ(std::string(s.headerRecord, static_cast<std::size_t>(s.headerRecordLength)),
                *c.headerRecord);
      // The flag must agree with the text: set when a template was kept, clear in the row that
      // gives no --header-record.
      EXPECT_EQ(s.headerRecordGiven, !c.headerRecord->empty());
    }
    if (c.trailerRecord) {
      EXPECT_EQ(std::string(s.trailerRecord, static_cast<std::size_t>(s.trailerRecordLength)),
                *c.trailerRecord);
    }
    expectField("csv", c.csv, s.csv);
    expectField("fieldBreaks", c.fieldBreaks, s.fieldBreaks);
    expectField("strict", c.strict, s.strict);
    expectField("inputEncoding", c.inputEncoding, static_cast<int>(s.inputEncoding));
    expectField("outputEncoding", c.outputEncoding, static_cast<int>(s.outputEncoding));
    expectField("replacementCharacter", c.replacement, s.replacementCharacter);
    expectField("widthsInCharacters", c.widthsInCharacters, s.widthsInCharacters);
    expectField("atomic", c.atomic, s.atomic);
    expectField("columnsByName", c.columnsByName, s.columnsByName);
    expectField("asciiSigns", c.asciiSigns, s.asciiSigns);
    expectField("decimalComma", c.decimalComma, s.decimalComma);
    expectField("standardInput", c.standardInput, s.standardInput);
    expectField("standardOutput", c.standardOutput, s.standardOutput);
    // Uses the same expectation as the line before. When "-" makes standard output carry the
    // records, console text has to go to standard error, or it would end up among the data.
    expectField("console on standard error", c.standardOutput, fake::consoleOnStandardError());

    // With result 0 the whole program would go on to convert files that this test never creates,
    // so such a row is finished here.
    if (c.result == 0) continue;
    // The whole program: usage, version or hint after the parser's own output. Only what was
    // asked for by name ends with status 0.
    fake::reset();
    // Parses the same arguments a second time, this time as the program does it. The reset before
    // it keeps the first parse's console text out of what is compared.
    const int status = fake::runMain(c.arguments);
    std::string shown = c.warnings;
    switch (c.shows) {
      // Both requests print the same banner and text. What sets them apart is the exit status
      // checked below: 1 for "-h", 0 for "--help".
      case Shows::Usage:
      case Shows::Help:
        shown += bannerText + usageText;
        break;
      case Shows::Version:
        // Stands without the banner, because the version line is already the banner's first line.
        shown += version;
        break;
      // Meant for the error rows: the parser's own output again, now with the hint behind it.
      default:
        shown += bannerText + c.message + "\n\n" + helpHint;
    }
    // The parser's results do not pass through as exit statuses. Both 2 and 255 become 1, and the
    // two requests by name become 0.
    const bool asked = c.shows == Shows::Help || c.shows == Shows::Version;
    EXPECT_EQ(status, asked ? 0 : 1);
    EXPECT_EQ(fake::console(), shown);
    // A run that ends at the command line must not leave a file open either.
    EXPECT_EQ(fake::openHandles(), 0);
  }
}

// Where standard output takes no text (a full device), the usage text and the version asked for
// by name have failed at all they had to do; a conversion has not, and ends as it would.
TEST_F(CommandLine, AnswersThatCannotBeWrittenEndWithStatus1) {
  struct Row {
    std::vector<std::string> arguments;
    int status;
  };
  // In the table of cases --help and --version end with status 0, so a 1 here can come only from
  // the lost console. The rows for "-h" and "-z" make sure that their status stays 1 and is not
  // changed by the second failure.
  const Row rows[] = {
      // Asked for by name: the answer is all they do.
      {{"--help"}, 1},
      {{"--version"}, 1},
      {{"in.csv", "out.txt", "-k", "--version"}, 1},
      // Status 1 already.
      {{"-h"}, 1},
      {{"-z"}, 1},
      // A conversion's console text is no answer: the run ends as it would.
      {{"in.csv", "out.txt", "-k"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("arguments " + joined(row.arguments));
    fake::reset();
    // The last row needs this file for its conversion. The others end at the command line, so for
    // them it makes no difference.
    fake::addFile("in.csv", "a,b\r\n");
    // Set after the reset and before the run, so that it holds for this row. The console's text is
    // not compared in this test; the status is all that is left to see.
    fake::loseConsole(true);
    EXPECT_EQ(fake::runMain(row.arguments), row.status);
    // Here this covers a conversion as well, whose input and output must be closed although its
    // console text was lost.
    EXPECT_EQ(fake::openHandles(), 0);
  }
}

// Arguments that begin with '/'. On POSIX '/' begins every absolute path, so such an argument is
// a file name like any other; on Windows it starts an option. The fake follows the platform of its
// path separator, so both rules run in every build.
TEST_F(CommandLine, SlashStartsAnOptionOnlyOnWindows) {
  const std::string bannerText = banner();
  // The slash counts towards the length: 1 + 258 is the longest name accepted, 259, and the string
  // after it is one more.
  const std::string longest = "/" + std::string(258, 'n');
  const std::string tooLong = "/" + std::string(259, 'n');
  // The rows fill this by position, so the order of the members matters: {0, "", "/a", "/b", '/'}
  // is an accepted line with its settings, {255, text} an error and {2} a request for the usage.
  // Members left out keep values that are not looked at for that result.
  struct Outcome {
    int result;
    std::string message = {};  // the error message when result is 255
    std::string input = {};    // the settings when result is 0
    std::string output = {};
    int delimiter = 0;
  };
  // The same arguments under both rules, POSIX first. The columns are told apart by position
  // alone, so swapping the two members would silently swap the expectations.
  struct Row {
    std::vector<std::string> arguments;
    Outcome posix;
    Outcome windows;
  };
  // What "/tmp/a.csv" leads to after -k where '/' starts an option: it is read as -t, and a
  // delimiter is already set.
  const std::string tabTwice = "-t option invalid - delimiter already specified";
  // The reverse order: "/tmp/a.csv" has set the tab, and the -k after it is the one refused.
  const std::string commaTwice = "-k option invalid - delimiter already specified";
  // Some rows agree for different reasons. After "a" "b", a lone "/" is a third name on POSIX and
  // an option without a letter on Windows, and both are reported alike. The value after -d is
  // taken under either rule, so '/' is the delimiter in both and only "/a" differs. The name that
  // is too long is reported for its length on POSIX, but on Windows it fails as an unknown option
  // first.
  const Row rows[] = {
      {{"/k", "b", "-t"}, {0, "", "/k", "b", '\t'}, {255, tabTwice}},
      {{"a", "/H", "-k"}, {0, "", "a", "/H", ','}, {2}},
      {{"/H", "--version"}, {kolvo::parseShowVersion}, {2}},
      {{"/", "out", "-k"}, {0, "", "/", "out", ','}, {255, "Unknown Option: /"}},
      {{"-k", "/tmp/a.csv", "/tmp/out/"}, {0, "", "/tmp/a.csv", "/tmp/out/", ','}, {255, tabTwice}},
      {{"/tmp/a.csv", "out.dat", "-k"}, {0, "", "/tmp/a.csv", "out.dat", ','}, {255, commaTwice}},
      {{"a", "b", "/tmp/a.csv", "-k"}, {255, "Unknown Option: /tmp/a.csv"}, {255, commaTwice}},
      {{"a", "b", "/", "-k"}, {255, "Unknown Option: /"}, {255, "Unknown Option: /"}},
      {{"-p", "/tmp/a.csv", "-k"}, {0, "", "/tmp/a.csv", "", ','}, {255, commaTwice}},
      {{"-d", "/", "/a", "/b"}, {0, "", "/a", "/b", '/'}, {255, "Unknown Option: /a"}},
      {{longest, "b", "-k"}, {0, "", longest, "b", ','}, {255, "Unknown Option: " + longest}},
      {{tooLong, "b", "-k"},
       {255, "File name must not exceed 259 characters: " + tooLong},
       {255, "Unknown Option: " + tooLong}},
  };
  for (const char separator : {'/', '\\'}) {
    for (const Row& row : rows) {
      const bool posix = separator == '/';
      const Outcome& want = posix ? row.posix : row.windows;
      SCOPED_TRACE(std::string(posix ? "POSIX" : "Windows") + ", arguments " +
                   joined(row.arguments));
      fake::reset();
      // Has to come before the parse, which decides by this separator whether '/' starts an
      // option.
      fake::setPathSeparator(separator);
      EXPECT_EQ(parse(row.arguments), want.result);
      // Only 255 comes with text from the parser. Results 0, 2 and the version request must leave
      // the console empty here.
      if (want.result == 255) {
        EXPECT_EQ(fake::console(), bannerText + want.message + "\n\n");
      } else {
        EXPECT_EQ(fake::console(), "");
      }
      // The paths and the delimiter are given in the rows for accepted lines alone; for the others
      // want holds nothing but defaults.
      if (want.result != 0) continue;
      EXPECT_EQ(std::string(kolvo::settings.inputPath), want.input);
      EXPECT_EQ(std::string(kolvo::settings.outputPath), want.output);
      EXPECT_EQ(kolvo::settings.delimiter, want.delimiter);
    }
  }
}

// Calls the printing function directly, so the text is checked without the parser. The 1 it
// returns is the status with which a run with "-h" ends.
TEST_F(CommandLine, UsageTextIsPrintedByteForByte) {
  const std::string bannerText = banner();
  EXPECT_EQ(kolvo::printUsage(), 1);
  EXPECT_EQ(fake::console(), bannerText + usageText);
}

// Guards the expected text above against a slip in its own alignment.
TEST_F(CommandLine, UsageTextAlignment) {
  const std::size_t secondLine = usageText.find('\n') + 1;
  // "Usage: Kolvo FileIn FileOut|Directory " is 38 characters long, so the first bracket stands at
  // index 38. The second line must begin with as many blanks to put its own bracket under it.
  EXPECT_EQ(usageText.find("[-k"), 38u);
  EXPECT_EQ(usageText.substr(secondLine, 38), std::string(38, ' '));
  EXPECT_EQ(usageText.substr(secondLine + 38, 12), "[-eEscape]  ");
  // Each of these texts opens a continuation line, which is indented by 14 blanks. The 15
  // characters before it are therefore a line end and those blanks. If a text were missing, at
  // would be npos and substr would throw, which fails the test as well.
  for (const char* continued : {"(FileOut", "will be ignored", "(Use -q"}) {
    const std::size_t at = usageText.find(continued);
    SCOPED_TRACE(continued);
    EXPECT_EQ(usageText.substr(at - 15, 15), "\n" + std::string(14, ' '));
  }
  std::size_t examples = 0;
  // Each search starts one character after the last find, so the loop moves on and ends at npos.
  // "Usage: Kolvo FileIn" is not counted, because the name there is not "File.comma".
  for (std::size_t at = usageText.find("Kolvo File.comma"); at != std::string::npos;
       at = usageText.find("Kolvo File.comma", at + 1)) {
    EXPECT_EQ(usageText.substr(at - 13, 13), "\n" + std::string(12, ' '));
    ++examples;
  }
  // Without this count the loop would pass even if no example were found.
  EXPECT_EQ(examples, 3u);
  EXPECT_EQ(usageText.substr(usageText.size() - 2), "\n\n");
  // The long options follow the examples; every line fits 100 columns, their colons in one
  // column.
  EXPECT_EQ(usageText.find(longOptions), describedUsage.size());
  std::size_t start = 0;
  // Cuts the text at its line ends: start moves to just behind the end found before, and then the
  // next end is looked for. The text ends with a line end, as checked above, so no last line
  // escapes the loop.
  for (std::size_t end = usageText.find('\n'); end != std::string::npos;
       start = end + 1, end = usageText.find('\n', start)) {
    const std::string line = usageText.substr(start, end - start);
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 100u);
    // rfind with position 0 can match only at the start of the line, so this asks whether the line
    // begins with the prefix. The short options "-k", "-t", "-p" and "-w" keep a narrower column
    // and are passed over, as are the indented continuation lines.
    if (line.rfind("--", 0) == 0 || line.rfind("-f ", 0) == 0 || line.rfind("- ", 0) == 0) {
      // The match begins at the blank before the colon, so the colon itself is at index 26. The
      // first match counts; a later " : " in the description does no harm.
      EXPECT_EQ(line.find(" : "), 25u);
    }
  }
}

// --version prints the banner's first line, whose title holds the build's version.
TEST_F(CommandLine, VersionIsTheBannersFirstLine) {
  const std::string line = versionLine();
  // The title must open the line, and the notice must not be in it: it belongs to the part of the
  // banner that --version leaves out.
  EXPECT_EQ(line.rfind(kolvo::bannerTitle, 0), 0u);
  EXPECT_EQ(line.find(kolvo::bannerNotice), std::string::npos);
  fake::reset();
  // Returns 0 where printUsage returns 1, in line with the exit status of a run asked for its
  // version.
  EXPECT_EQ(kolvo::printVersion(), 0);
  EXPECT_EQ(fake::console(), line);
}

// Tries both sides of the limit of 259 characters, for the input and for the output. Accepted
// names go through the parser alone, so no conversion starts; refused ones go through the whole
// program, so that its status and closing hint are seen too.
TEST_F(CommandLine, FileNameLengthLimit) {
  const std::string bannerText = banner();
  const std::string longest(259, 'n');
  // Made of the same letter as the longest name, so that cutting it to 259 characters would give
  // exactly that name. The checks at the end of the loop rely on this to notice a shortened name
  // in the settings.
  const std::string tooLong(260, 'n');

  struct Row {
    std::vector<std::string> arguments;
    bool accepted;
  };
  const Row rows[] = {
      {{longest, "b", "-k"}, true},  {{"a", longest, "-k"}, true},   {{tooLong, "b", "-k"}, false},
      {{"a", tooLong, "-k"}, false}, {{"-p", tooLong, "-k"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("arguments " + joined(row.arguments));
    fake::reset();
    if (row.accepted) {
      EXPECT_EQ(parse(row.arguments), 0);
      EXPECT_EQ(fake::console(), "");
      // The long name stands either first, as the input, or second, as the output; this picks the
      // setting in which it has to arrive whole.
      const bool first = row.arguments[0] == longest;
      EXPECT_EQ(std::string(first ? kolvo::settings.inputPath : kolvo::settings.outputPath),
                longest);
      continue;
    }
    EXPECT_EQ(fake::runMain(row.arguments), 1);
    const std::string shown = fake::console();
    const std::string tail = "\n\n" + helpHint;
    // Fatal, unlike the checks around it. The substr calls below subtract these sizes from the
    // size of the text, and with a shorter text the unsigned difference would wrap around.
    ASSERT_GT(shown.size(), bannerText.size() + tail.size());
    EXPECT_EQ(shown.substr(0, bannerText.size()), bannerText);
    EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail);
    // What is left between the banner and the hint. Here it only has to be one line that is not
    // empty; its exact wording is fixed by rows of the table of cases.
    const std::string message =
        shown.substr(bannerText.size(), shown.size() - bannerText.size() - tail.size());
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    // The refused name is not kept in a shortened form either.
    EXPECT_NE(std::string(kolvo::settings.inputPath), longest);
    EXPECT_NE(std::string(kolvo::settings.outputPath), longest);
  }
}

}  // namespace
