#pragma once
// What the shell keeps for the whole run: the service objects the command table routes to, the
// pending slots the setup step and second starts fill, and the relay of service events to the app.

#include <atomic>
#include <memory>

#include "appframework/app.h"
#include "commands/notification_service.h"
#include "commands/stems_service.h"
#include "shell/opened_files.h"
#include "shell/session_plan.h"

namespace tq::shell {

// Service events reach the interface through the application once it exists; earlier ones are dropped.
class AppEventSink final : public commands::EventSink {
 public:
  // Not owned: the shell attaches the application once it exists and nullptr before it is destroyed.
  void attach(appframework::App* app) { app_.store(app); }
  void publish(std::string_view event, Json payload) override {
    if (auto* app = app_.load()) (void)app->emitEvent(std::string(event), std::move(payload));
  }

 private:
  // Services emit from their own threads; sequentially consistent, so an emit after attach sees the
  // application whole.
  std::atomic<appframework::App*> app_{nullptr};
};

struct ShellState {
  AppEventSink events;
  std::unique_ptr<commands::StemsService> stems;
  std::unique_ptr<commands::NotificationService> notifications;
  PendingFiles files;
  PendingPlanSlot plan;
};

}  // namespace tq::shell
