#include "shell/services.h"

#include "config/context.h"
#include "notifications/service.h"
#include "stems/service.h"

namespace tq::shell {

std::unique_ptr<host::StemsService> makeStemsService(host::EventSink& events) {
  stems::StemsSettings settings;
  settings.modelServerBase = config::kModelServerBase;
  return stems::makeStemsService(events, std::move(settings));
}

std::unique_ptr<host::NotificationService> makeNotificationService() {
  return notifications::makeNotificationService();
}

}  // namespace tq::shell
