#pragma once
// The local notifications service as the command-line modes, the command table, the setup step and
// the second-start hand-over call it.
//
// Threads: the command-line modes run on the main thread of a short process without Qt GUI. The
// five worker commands (list, cancel, schedule, permission, takeReceived) are blocking calls that the
// command table runs off the main thread; the service serialises them with its worker lock.
// lastResponse, openSettings and captureActivationArgs run on the main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/host_call.h"

namespace tq::commands {

class NotificationService {
 public:
  virtual ~NotificationService() = default;

  // Command-line modes; a failure's reason is printed as "Tarvello notification: {reason}".
  virtual Status installShortcut() = 0;
  virtual Status cleanupTasks() = 0;
  virtual Status runTask(const std::string& id) = 0;

  // The reader of a `NotificationJob` argument: the reason when `value` is not such a record, for the
  // table's "invalid args `job` ..." text; nothing when it reads.
  virtual std::optional<std::string> jobArgumentError(const Json& value) = 0;

  virtual Answer list() = 0;
  virtual Answer cancel(const std::string& id) = 0;
  virtual Answer schedule(const Json& job) = 0;
  virtual Answer permission(bool request) = 0;
  virtual Answer takeReceived() = 0;
  virtual Answer lastResponse() = 0;
  virtual Answer openSettings() = 0;

  // Keeps the response of the first valid toast activation among args[1..]; true when one was kept.
  virtual bool captureActivationArgs(const std::vector<std::string>& args) = 0;
};

// Answers every command with "notification service unavailable" and every mode with that failure.
std::unique_ptr<NotificationService> makeUnavailableNotificationService();

}  // namespace tq::commands
