/*
 * Builds the stems and notification services behind their command interfaces; only the stems one
 * takes settings, with its model server base read from config.
 */
#include "shell/services.h"

#include "config/context.h"
#include "notify_service/service.h"
#include "stems/service.h"

namespace tq::shell {

std::unique_ptr<commands::StemsService> makeStemsService(commands::EventSink& events) {
  stems::StemsSettings settings;
  settings.modelServerBase = config::kModelServerBase;
  return stems::makeStemsService(events, std::move(settings));
}

std::unique_ptr<commands::NotificationService> makeNotificationService() {
  return notify::makeNotificationService();
}

}  // namespace tq::shell
