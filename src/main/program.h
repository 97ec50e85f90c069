// The whole program between process start and exit, apart from the platform's own set-up.
#pragma once

namespace kolvo {

// Reads the command line, then shows the usage or the version, reports the error or runs the
// conversion. Returns the process exit status.
int kolvoMain(int argc, char** argv);

}  // namespace kolvo
