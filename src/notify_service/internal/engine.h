#pragma once
// The service's operations on the folder, the scheduler and the toasts; no locking here.

#include <optional>
#include <string>
#include <vector>

#include "base/js_json.h"
#include "base/result.h"
#include "notify_job/job.h"
#include "notify_service/service.h"

namespace tq::notify {

inline constexpr const char* kDefaultActionIdentifier = "default";
inline constexpr std::uint64_t kActivationAgeMs = 604'800'000;

class Engine {
 public:
  explicit Engine(Platform platform) : p_(std::move(platform)) {}

  // `firing`: asked by a reminder that is ringing, which needs no scheduler but a missing
  // notification service is its failure.
  Result<Json> permission(bool request, bool firing = false);
  Result<std::string> schedule(const notify::NotificationJob& job);
  Result<Json> list();
  Status cancel(const std::string& id);
  Status cleanup();
  Status runTask(const std::string& id);
  Status installShortcut();
  Result<Json> takeReceived();
  std::optional<Json> parseActivation(const std::string& argument);
  Status openSettings() { return p_.openSettings(); }

 private:
  Result<std::string> ownerSid();
  Result<std::string> taskName(std::string_view id);
  bool runsThisExecutable(const notify::TaskDefinition& def) const;
  Status registerTask(const notify::NotificationJob& job);

  Platform p_;
};

}  // namespace tq::notify
