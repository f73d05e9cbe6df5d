/*
 * Runs the notification mode named by the first argument after the program name and turns its
 * Status into exit code 0, or 1 with the reason on err; other command lines get a default
 * ModeOutcome.
 */
#include "shell/cli.h"

namespace tq::shell {

bool isModeName(const std::string& arg) {
  return arg == "--notification-install" || arg == "--notification-cleanup" || arg == "--notification-task";
}

ModeOutcome handleCommandLine(const std::vector<std::string>& args, commands::NotificationService& notifications,
                              std::ostream& err) {
  if (args.size() < 2) return {};
  const std::string& mode = args[1];
  Status result;
  if (mode == "--notification-install") {
    result = notifications.installShortcut();
  } else if (mode == "--notification-cleanup") {
    result = notifications.cleanupTasks();
  } else if (mode == "--notification-task") {
    // Only an absent id is caught here; an empty one still goes to runTask.
    result = args.size() == 2 ? Status(fail("Missing notification id")) : notifications.runTask(args[2]);
  } else {
    return {};
  }
  if (result.ok()) return {true, 0};
  err << "Tarvello notification: " << result.reason() << '\n';
  err.flush();
  return {true, 1};
}

}  // namespace tq::shell
