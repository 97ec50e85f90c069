// The command line: reads the arguments into the settings, prints the usage text and reports
// command-line errors.
#pragma once

namespace kolvo {

// Results of parseCommandLine.
constexpr int parseGoOn = 0;
constexpr int parseShowUsage = 2;
constexpr int parseError = 255;
// "--help" and "--version": the usage text or the version, as an answer rather than a failure.
constexpr int parseShowHelp = 3;
constexpr int parseShowVersion = 4;

// Fills `settings` from the arguments 1 to argc - 1. Returns parseGoOn, parseShowUsage,
// parseShowHelp, parseShowVersion or parseError (the error has been printed). Prints nothing else
// but the separator warnings.
int parseCommandLine(int argc, char** argv);

// Appends the bytes of one -s value to the separator, warning when it is full.
void appendSeparator(const char* text);

// Prints the banner and the usage text; returns 1.
int printUsage();

// Prints the name and version, the banner's first line; returns 0.
int printVersion();

// Prints the banner, the message as plain text and an empty line; returns parseError. The message
// is the program's own text, with any quoted argument already in its visible form.
int reportCommandLineError(const char* message);

// Prints the hint to ask for help; returns 1.
int printHelpHint();

}  // namespace kolvo
