// The program between start-up and exit: command line, then usage, version, error hint or the
// run.
#include "main/program.h"

#include "cli/command_line.h"
#include "kolvo/platform.h"
#include "kolvo/records.h"
#include "run/run.h"

namespace kolvo {

namespace {

// Asked for by name, the usage text and the version are answers, not failures; unless the answer
// could not be written out (a full device, a pipe whose reader went away), which is all it had to
// do.
int answered() {
  return consoleFlush() ? statusSuccess : statusUsage;
}

}  // namespace

int kolvoMain(int argc, char** argv) {
  const int result = parseCommandLine(argc, argv);
  if (result == parseShowUsage) return printUsage();
  if (result == parseShowHelp) {
    printUsage();
    return answered();
  }
  if (result == parseShowVersion) {
    printVersion();
    return answered();
  }
  if (result == parseError) return printHelpHint();
  return runConversion();
}

}  // namespace kolvo
