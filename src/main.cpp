// The process entry: a notification mode runs and ends before anything else exists; any other
// command line starts the desktop application.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "shell/cli.h"
#include "shell/run.h"
#include "shell/services.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() >= 2 && tq::shell::isModeName(args[1])) {
    auto notifications = tq::shell::makeNotificationService();
    const auto outcome = tq::shell::handleCommandLine(args, *notifications, std::cerr);
    if (outcome.handled) {
      std::fflush(stdout);
      std::_Exit(outcome.exitCode);
    }
  }
  return tq::shell::runDesktop(argc, argv);
}
