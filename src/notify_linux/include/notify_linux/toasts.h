#pragma once
// Toasts in place of the Windows toast notifier: freedesktop notifications over the session bus.
// The short task process hands the toast text to the toast agent (a mode of this same program that
// the bus starts on demand); the agent shows it with the desktop's notification server, keeps the
// live toasts, and when a toast or one of its buttons is used starts the program beside it with
// the activation text as its one argument, so the activation arrives exactly as a new start.
//
// Threads: a ToastCenter is used by one thread at a time; the agent runs its own event loop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tq::notify {

inline constexpr const char* kAgentService = "com.vantrelle.quorvia.ToastAgent";
inline constexpr const char* kAgentPath = "/com/vantrelle/quorvia/ToastAgent";
inline constexpr const char* kAgentInterface = "com.vantrelle.quorvia.ToastAgent";

enum class NotifierSetting { enabled, disabled, identityUnknown };

struct ToastRequest {
  std::string xml;
  std::string tag;
  std::string group;
  bool suppressPopup = false;
  std::optional<std::int64_t> expirationMs;  // epoch milliseconds
};

class ToastCenter {
 public:
  virtual ~ToastCenter() = default;
  // Makes the notifier for the program's identifier; the system's text when it cannot.
  virtual Status createNotifier() = 0;
  virtual Result<NotifierSetting> setting() = 0;
  virtual Status show(const ToastRequest& toast) = 0;
  virtual Status openHistory() = 0;
  virtual Status removeGroupedTag(const std::string& tag, const std::string& group) = 0;
  virtual Status clearAll() = 0;
};

std::unique_ptr<ToastCenter> makeDbusToastCenter();

// What a toast text shows, as the agent hands it to the notification server.
struct ToastContent {
  std::string launch;
  std::string title;
  std::string body;
  std::vector<std::pair<std::string, std::string>> buttons;  // activation text, caption
  bool silent = false;
};
// Refuses a text that is not a toast, and one whose activations are not activation texts.
Result<ToastContent> parseToastXml(const std::string& xml);

// The agent mode ("--notification-agent"): serves the bus until no toast is live for a while.
int runToastAgent(int argc, char** argv);

}  // namespace tq::notify
