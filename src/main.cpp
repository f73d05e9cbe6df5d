// The process entry. A notification mode, or the toast agent, runs and ends before anything else
// exists; any other command line loads the desktop application and hands over to it. The desktop
// application lives in a library of its own so that a reminder's short task run maps no Qt GUI,
// QML or audio library.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "notify_service/service.h"
#include "shell/cli.h"
#include "shell/session_bus.h"

namespace {

std::filesystem::path executableFolder() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

int runDesktop(int argc, char** argv) {
  const auto library = executableFolder() / TQ_DESKTOP_LIBRARY;
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "Tarvello: cannot load the desktop application: %s\n", dlerror());
    return 101;
  }
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "tq_desktop_main"));
  if (!entry) {
    std::fprintf(stderr, "Tarvello: the desktop application has no entry: %s\n", dlerror());
    return 101;
  }
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  tq::shell::pinSessionBus();
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() >= 2 && args[1] == "--notification-agent") return tq::notify::runToastAgent(argc, argv);
  if (args.size() >= 2 && tq::shell::isModeName(args[1])) {
    auto notifications = tq::notify::makeNotificationService();
    const auto outcome = tq::shell::handleCommandLine(args, *notifications, std::cerr);
    if (outcome.handled) {
      std::fflush(stdout);
      std::_Exit(outcome.exitCode);
    }
  }
  return runDesktop(argc, argv);
}
