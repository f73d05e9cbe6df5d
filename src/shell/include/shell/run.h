#pragma once
// Builds and runs the desktop application: the four services (single-instance guard, opener, dialog,
// file system) in that order, the command table, the setup step; the context built on a thread of its
// own with an 8 MiB stack; then the event loop. Returns the exit code; fatal paths end the process
// with 101.

#include <functional>
#include <memory>

#include "appframework/app.h"
#include "commands/notification_service.h"
#include "shell/app_menu.h"

namespace tq::shell {

inline constexpr std::size_t kContextThreadStackBytes = 8'388'608;

// Faults and hooks a test harness injects; the shipped program passes none.
struct RunOptions {
  bool failContextThreadCreation = false;
  bool failContext = false;
  bool failBuild = false;
  bool failWindow = false;
  MenuItemFactory makeMenuItem = appframework::MenuItem::create;
  std::function<std::unique_ptr<commands::NotificationService>()> makeNotifications;
  std::function<void(appframework::App&)> afterSetup;
};

int runDesktop(int argc, char** argv, RunOptions options = {});

// Runs `body` on a thread with an 8 MiB stack and waits for it; fails when the thread cannot be made.
Status runOnContextThread(const std::function<void()>& body, bool failCreation = false);

}  // namespace tq::shell
