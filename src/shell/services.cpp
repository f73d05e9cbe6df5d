#include "shell/services.h"

namespace tq::shell {

// Until the services land these answer "stems service unavailable" / "notification service
// unavailable"; swap in tq::stems::makeStemsService(events) and tq::notifications::makeNotificationService().
std::unique_ptr<host::StemsService> makeStemsService(host::EventSink& events) {
  (void)events;
  return host::makeUnavailableStemsService();
}

std::unique_ptr<host::NotificationService> makeNotificationService() { return host::makeUnavailableNotificationService(); }

}  // namespace tq::shell
