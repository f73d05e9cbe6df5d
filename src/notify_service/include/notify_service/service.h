#pragma once
// The local notifications service: reminder jobs kept as files in "notifications/" under the data
// root, scheduled as systemd user timers that start this program with "--notification-task <id>",
// shown as desktop toasts, and handed back when a toast is used. It implements the host's
// NotificationService (commands, command-line modes, activation capture).
//
// Threads: the five worker commands run one at a time under the service's worker lock on whatever
// thread calls them; the modes run on the main thread of a short process; lastResponse,
// openSettings and captureActivationArgs on the main thread. Processes share only the folder,
// whose files are replaced atomically. Links no Qt GUI.
//
// The program's entry dispatches the toast agent before anything else:
//   if (argc >= 2 && std::string_view(argv[1]) == "--notification-agent")
//     return tq::notify::runToastAgent(argc, argv);
// The agent starts this same executable with one argument, the activation text, which then takes the
// ordinary start and its single-instance hand-over.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/notification_service.h"
#include "notify_linux/scheduler.h"
#include "notify_linux/toasts.h"

namespace tq::notify {

// What the service needs of this machine; tests hand in fakes.
struct Platform {
  std::shared_ptr<notify::TaskScheduler> scheduler;
  std::shared_ptr<notify::ToastCenter> toasts;
  std::function<std::vector<std::filesystem::path>()> shortcuts;  // the desktop entries to check
  std::function<Result<std::string>()> ownerSid;
  std::function<bool()> appInFront;  // the running program's window is in front
  std::function<Status()> openSettings;
  std::filesystem::path executable;  // this program
  std::function<void(std::int64_t)> sleepMs;
};

// The machine's own: systemd user timers, the toast agent on the session bus, desktop entries, the
// running instance's answer for "in front".
Platform systemPlatform();

std::unique_ptr<commands::NotificationService> makeNotificationService();
std::unique_ptr<commands::NotificationService> makeNotificationService(Platform platform);

// The toast agent mode ("--notification-agent"), dispatched by main before anything else; it lives in
// the Linux layer.
int runToastAgent(int argc, char** argv);

}  // namespace tq::notify
