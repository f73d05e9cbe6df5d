#pragma once
// The one module that talks to the host's notification commands: schedule, cancel and list reminder
// jobs, ask for permission, remember action categories, and turn the host's "notification-response"
// event and the received records into listener calls. Scheduling and cancelling run one at a time in
// the order they were called. Requests, responses and records are JSON objects shaped as the host
// writes them. Main thread only; every answer arrives later, never inside the call.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/js_json.h"
#include "base/result.h"
#include "foundation/timers.h"

namespace tq::appframework {
class HostChannel;
}

namespace tq::journal {

inline constexpr const char* kNotificationsUnavailable = "Windows notifications unavailable";
inline constexpr int RECEIVED_POLL_MS = 5000;

// The host as the client needs it: a named command with its arguments, and an event subscription.
class NotificationHost {
 public:
  using Done = std::function<void(tq::Result<tq::Json>)>;
  virtual ~NotificationHost() = default;
  virtual void call(const std::string& command, tq::Json args, Done done) = 0;
  virtual tq::Status listen(const std::string& event, std::function<void()> listener) = 0;
};

// Over the page's host channel.
std::unique_ptr<NotificationHost> channelNotificationHost(appframework::HostChannel& channel);

struct NotificationClientDeps {
  NotificationHost* host = nullptr;  // none: notifications unsupported
  const Clock* clock = nullptr;      // none: the process clock
  std::function<std::unique_ptr<foundation::OneShotTimer>()> makeTimer;  // none: Qt timers
  bool pageVisible = true;
};

class NotificationClient {
 public:
  using Answer = std::function<void(tq::Result<tq::Json>)>;
  using Listener = std::function<void(const tq::Json&)>;
  using ListenerId = std::uint64_t;

  explicit NotificationClient(NotificationClientDeps deps);
  ~NotificationClient();
  NotificationClient(const NotificationClient&) = delete;
  NotificationClient& operator=(const NotificationClient&) = delete;

  bool notificationsSupported() const { return supported_; }

  void getPermissionsAsync(Answer answer);
  void requestPermissionsAsync(Answer answer);
  void openNotificationSettings(Answer answer);
  void scheduleNotificationAsync(const tq::Json& request, Answer answer);
  void cancelScheduledNotificationAsync(const std::string& identifier, Answer answer);
  void getAllScheduledNotificationsAsync(Answer answer);
  void getLastNotificationResponseAsync(Answer answer);
  tq::Json setNotificationCategoryAsync(const std::string& identifier, const tq::Json& actions);
  // The job the host is handed for `request`, or the builder's error text.
  tq::Result<tq::Json> notificationJob(const tq::Json& request, std::int64_t now) const;

  ListenerId addNotificationResponseReceivedListener(Listener listener);
  void removeNotificationResponseReceivedListener(ListenerId id);
  ListenerId addNotificationReceivedListener(Listener listener);
  void removeNotificationReceivedListener(ListenerId id);

  // The page was shown or hidden: polls at once when it becomes visible.
  void pageVisibilityChanged(bool visible);

 private:
  void direct(const std::string& command, tq::Json args, Answer answer);
  void enqueue(const std::string& command, tq::Json args, Answer answer);
  void runQueue();
  tq::Status subscribeResponses();
  void deliverLastResponse();
  void poll();
  void armPoll();

  NotificationClientDeps deps_;
  bool supported_ = false;
  std::map<std::string, tq::Json> categories_;
  struct Queued {
    std::string command;
    tq::Json args;
    Answer answer;
  };
  std::deque<Queued> queue_;
  bool queueBusy_ = false;
  bool subscribed_ = false;
  ListenerId nextId_ = 1;
  std::map<ListenerId, Listener> responseListeners_;
  std::map<ListenerId, Listener> receivedListeners_;
  bool pollInFlight_ = false;
  bool visible_ = true;
  std::unique_ptr<foundation::OneShotTimer> pollTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What a response names: its content data (an object, empty when missing), the request's identifier,
// the notification's date and the action chosen.
struct ResponseFields {
  tq::Json data = tq::Json::object();
  std::string identifier;
  tq::Json date;
  std::string action;
  // Which firing it answers: a response seen again under this key is the same one.
  std::string key() const { return identifier + ":" + date.dump(); }
};
ResponseFields responseFields(const tq::Json& response);
// The content data of a notification request, as responses and received records both carry it (an
// object, empty when missing).
tq::Json requestData(const tq::Json& request);
// Hands `listener` the response the host kept, then every later one, while `alive` holds; the
// returned function stops the later ones.
std::function<void()> onNotificationResponses(NotificationClient& client, std::shared_ptr<bool> alive,
                                              NotificationClient::Listener listener);

}  // namespace tq::journal
