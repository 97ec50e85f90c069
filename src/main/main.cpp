// The process entry of every build: the platform's set-up around the whole program.
#include "kolvo/platform.h"
#include "main/program.h"

int main(int argc, char** argv) {
  kolvo::startPlatform();
  const int status = kolvo::kolvoMain(argc, argv);
  kolvo::finishPlatform();
  return status;
}
