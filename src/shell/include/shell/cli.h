#pragma once
// The three command-line modes of the notification service, checked on the raw argument list before
// anything else of the program exists (no Qt application object, no window, no guard).

#include <ostream>
#include <string>
#include <vector>

#include "commands/notification_service.h"

namespace tq::shell {

struct ModeOutcome {
  bool handled = false;
  int exitCode = 0;  // meaningful only when handled
};

// Performs at most one mode; a failure writes "Tarvello notification: {}" and a line feed to `err`.
ModeOutcome handleCommandLine(const std::vector<std::string>& args, commands::NotificationService& notifications,
                              std::ostream& err);

bool isModeName(const std::string& arg);

}  // namespace tq::shell
