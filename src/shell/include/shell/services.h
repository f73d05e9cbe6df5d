#pragma once
// The one place that makes the service objects of the stems and notification commands.

#include <memory>

#include "commands/notification_service.h"
#include "commands/stems_service.h"

namespace tq::shell {

std::unique_ptr<commands::StemsService> makeStemsService(commands::EventSink& events);
// Also what the command-line modes use; makes no Qt application object.
std::unique_ptr<commands::NotificationService> makeNotificationService();

}  // namespace tq::shell
