#include "client/program.h"
#include "platform/StdFds.h"

int main(int argc, char** argv) {
  // Before anything opens a socket or file that could land on a closed 0, 1 or 2.
  platform::ReopenStdFdsOnDevNull();
  return program::ProgramMain(argc, argv);
}
