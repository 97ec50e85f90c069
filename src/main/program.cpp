// The program between start-up and exit: command line, then usage, version, error hint or the
// run.
#include "main/program.h"

#include "cli/command_line.h"
#include "kolvo/records.h"
#include "run/run.h"

namespace kolvo {

int kolvoMain(int argc, char** argv) {
  const int result = parseCommandLine(argc, argv);
  if (result == parseShowUsage) return printUsage();
  // Asked for by name, the usage text and the version are answers, not failures.
  if (result == parseShowHelp) {
    printUsage();
    return statusSuccess;
  }
  if (result == parseShowVersion) return printVersion();
  if (result == parseError) return printHelpHint();
  return runConversion();
}

}  // namespace kolvo
