// The desktop application's entry, loaded by the program when no command-line mode applies.
#include "shell/run.h"

extern "C" __attribute__((visibility("default"))) int tq_desktop_main(int argc, char** argv) {
  return tq::shell::runDesktop(argc, argv);
}
