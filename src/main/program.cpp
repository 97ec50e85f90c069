// The program between start-up and exit: command line, then usage, error hint or the run.
#include "main/program.h"

#include "cli/command_line.h"
#include "run/run.h"

namespace kolvo {

int kolvoMain(int argc, char** argv) {
  const int result = parseCommandLine(argc, argv);
  if (result == parseShowUsage) return printUsage();
  if (result == parseError) return printHelpHint();
  return runConversion();
}

}  // namespace kolvo
