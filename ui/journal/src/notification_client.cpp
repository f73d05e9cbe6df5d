/*
 * Turns notification requests into commands for a host and hands the host's replies back through
 * callbacks. Schedules and cancels go through a queue that sends one command at a time, while
 * permission, listing and response calls go straight to the host. Responses come by event: the
 * client subscribes once, then fetches the last response when the event fires. Received
 * notifications are polled on a timer that runs while such a listener is registered. Callbacks
 * handed to the host from queued or listener work hold a shared alive flag, which the destructor
 * clears, and test it before they touch the client again.
 */
#include "journal/notification_client.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <cmath>

#include "appframework/host_channel.h"
#include "foundation/platform_flags.h"

namespace tq::journal {
namespace {

// Adapts a HostChannel to the NotificationHost interface. It keeps a reference and does not own
// the channel, so the channel must outlive it.
class ChannelHost final : public NotificationHost {
 public:
  explicit ChannelHost(appframework::HostChannel& channel) : channel_(channel) {}
  void call(const std::string& command, tq::Json args, Done done) override {
    channel_.invoke(command, std::move(args), {}, [done = std::move(done)](appframework::Reply reply) {
      // A failed reply becomes a failed result carrying its error text, and the early return keeps
      // `done` from being called a second time.
      if (!reply.ok()) return done(tq::fail(reply.errorText()));
      done(reply.jsonValue());
    });
  }
  tq::Status listen(const std::string& event, std::function<void()> listener) override {
    // The event's payload is dropped, so a listener learns just that something happened. This is
    // why deliverLastResponse asks the host for the response itself.
    auto id = channel_.listen(event, [listener = std::move(listener)](const tq::Json&) { listener(); });
    if (!id) return tq::fail(id.reason());
    return {};
  }

 private:
  appframework::HostChannel& channel_;
};

// An integer-valued JSON number within [lo, hi].
bool intIn(const tq::Json& j, const char* key, int lo, int hi, int& out) {
  // A missing key or a value that is not a number returns false, and `out` keeps its old value on
  // any failure.
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return false;
  const double v = it->get<double>();
  // The checks run on the double before the cast, so 7.0 passes as 7 while 7.5, infinity and
  // numbers outside the range are refused.
  if (!std::isfinite(v) || std::floor(v) != v || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// Reads a trigger's date as epoch milliseconds. A number is taken as milliseconds already, with
// its fraction dropped; a string is parsed as an ISO date, where one without a zone offset counts
// as local time. Anything else gives nullopt.
std::optional<std::int64_t> timeOf(const tq::Json& date) {
  if (date.is_number()) {
    const double v = date.get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (date.is_string()) {
    const QString text = QString::fromStdString(date.get<std::string>());
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t.toMSecsSinceEpoch();
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<NotificationHost> channelNotificationHost(appframework::HostChannel& channel) {
  return std::make_unique<ChannelHost>(channel);
}

// The later members read deps_ and not the parameter, which has been moved from, so deps_ must
// stay declared before them in the class. supported_ being true implies that there is a host.
NotificationClient::NotificationClient(NotificationClientDeps deps)
    : deps_(std::move(deps)), supported_(deps_.host != nullptr && foundation::IS_WINDOWS), visible_(deps_.pageVisible) {
  if (!deps_.makeTimer) deps_.makeTimer = foundation::makeQtTimer;
}

// Clearing the flag makes late host answers return without touching this object. The timer has to
// be cancelled as well, because its callback captures `this` without the flag.
NotificationClient::~NotificationClient() {
  *alive_ = false;
  if (pollTimer_) pollTimer_->cancel();
}

// On an unsupported platform or without a host, the failure is delivered before this method
// returns, so callers must be ready for an answer that comes synchronously.
void NotificationClient::direct(const std::string& command, tq::Json args, Answer answer) {
  if (!deps_.host || !supported_) return answer(tq::fail(kNotificationsUnavailable));
  deps_.host->call(command, std::move(args), std::move(answer));
}

void NotificationClient::enqueue(const std::string& command, tq::Json args, Answer answer) {
  queue_.push_back({command, std::move(args), std::move(answer)});
  runQueue();
}

// Sends the front command unless one is still waiting for its answer. A cancel queued after a
// schedule is therefore sent once that schedule has been answered.
void NotificationClient::runQueue() {
  if (queueBusy_ || queue_.empty()) return;
  queueBusy_ = true;
  // The entry leaves the queue before it is sent, since the answer may arrive inside direct() and
  // start the next entry from there.
  Queued next = std::move(queue_.front());
  queue_.pop_front();
  auto alive = alive_;
  direct(next.command, std::move(next.args), [this, alive, answer = std::move(next.answer)](tq::Result<tq::Json> r) {
    // The answer runs while queueBusy_ is still true, so a command it enqueues is just appended
    // and then picked up by the runQueue call below. The answer may also destroy the client, hence
    // the alive test after it and not before.
    answer(std::move(r));
    if (!*alive) return;
    queueBusy_ = false;
    runQueue();
  });
}

// Looks up the permission without prompting for it. An unsupported client gets a successful
// "denied" result here, whereas requestPermissionsAsync gets a failure from direct().
void NotificationClient::getPermissionsAsync(Answer answer) {
  if (!supported_)
    return answer(tq::Json{{"granted", false}, {"canAskAgain", false}, {"status", "denied"}, {"expires", "never"}});
  direct("notification_permission", {{"request", false}}, [answer = std::move(answer)](tq::Result<tq::Json> r) {
    if (r && r->is_object()) (*r)["expires"] = "never";
    answer(std::move(r));
  });
}

void NotificationClient::requestPermissionsAsync(Answer answer) {
  direct("notification_permission", {{"request", true}}, [answer = std::move(answer)](tq::Result<tq::Json> r) {
    if (r && r->is_object()) (*r)["expires"] = "never";
    answer(std::move(r));
  });
}

void NotificationClient::openNotificationSettings(Answer answer) {
  direct("notification_open_settings", tq::Json::object(), std::move(answer));
}

// Validates a request and translates it to the job the host expects, without sending anything.
// `now` is a parameter, so the same request and time give the same trigger.
tq::Result<tq::Json> NotificationClient::notificationJob(const tq::Json& request, std::int64_t now) const {
  const tq::Json empty = tq::Json::object();
  // `empty` merely supplies an iterator for a request that is not an object. The is_object test
  // below comes first, so that iterator is never compared with one from `request`.
  const auto id = request.is_object() ? request.find("identifier") : empty.end();
  if (!request.is_object() || id == request.end() || !id->is_string() || id->get<std::string>().empty())
    return tq::fail("A stable notification identifier is required");
  const tq::Json trigger = request.value("trigger", tq::Json());
  if (!trigger.is_object() || !trigger.contains("type") || !trigger["type"].is_string())
    return tq::fail("Unsupported Windows notification trigger");
  const std::string type = trigger["type"].get<std::string>();
  tq::Json jobTrigger;
  if (type == "date") {
    const auto at = timeOf(trigger.value("date", tq::Json()));
    // A time equal to `now` is refused too.
    if (!at || *at <= now) return tq::fail("Notification date must be in the future");
    // The service reads UTC stamps ending in "Z"; Qt writes "+00:00" for a time in the UTC zone.
    const QString iso =
        QDateTime::fromMSecsSinceEpoch(*at, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
        QLatin1Char('Z');
    jobTrigger = {{"kind", "date"}, {"start", iso.toStdString()}, {"at", *at}};
  } else if (type == "daily" || type == "weekly") {
    int hour = 0, minute = 0;
    if (!intIn(trigger, "hour", 0, 23, hour) || !intIn(trigger, "minute", 0, 59, minute))
      return tq::fail("Invalid practice time");
    // Daily and weekly times are wall-clock times in the local zone, unlike the UTC stamp of a
    // date trigger.
    const QDateTime nowLocal = QDateTime::fromMSecsSinceEpoch(now);
    QDateTime first(nowLocal.date(), QTime(hour, minute));
    // Today's slot is used if it is still ahead. At 18:30 a request for 18:00 moves to tomorrow;
    // adding a calendar day, not 24 hours, keeps the hour when the clocks change.
    if (first.toMSecsSinceEpoch() <= now) first = QDateTime(nowLocal.date().addDays(1), QTime(hour, minute));
    int weekday = 0;
    if (type == "weekly") {
      if (!intIn(trigger, "weekday", 1, 7, weekday)) return tq::fail("Invalid practice weekday");
      // Qt counts Monday as 1 and Sunday as 7, while the request counts Sunday as 1, so both are
      // brought to 0 for Sunday. If `first` is a Wednesday (3) and weekday is 2 (Monday), (1 - 3 +
      // 7) % 7 = 5 days are added; a matching day adds 0.
      const int dayOfWeek = first.date().dayOfWeek() % 7;  // 0 = Sunday
      first = QDateTime(first.date().addDays(((weekday - 1) - dayOfWeek + 7) % 7), QTime(hour, minute));
    }
    // This stamp has no zone suffix because it means local time. The weekday stored below keeps
    // the request's numbering, with 1 for Sunday.
    const std::string start = first.toString(QStringLiteral("yyyy-MM-ddTHH:mm:00")).toStdString();
    jobTrigger = {{"kind", type}, {"start", start}};
    if (type == "weekly") jobTrigger["weekday"] = weekday;
  } else {
    return tq::fail("Unsupported Windows notification trigger");
  }
  const tq::Json content = request.value("content", tq::Json::object());
  auto textOf = [&](const char* key) {
    return content.is_object() && content.contains(key) && content[key].is_string() ? content[key].get<std::string>()
                                                                                    : std::string();
  };
  // Silence needs an explicit false; a missing or null sound leaves the notification audible.
  const bool silent = content.is_object() && content.contains("sound") && content["sound"] == tq::Json(false);
  tq::Json data = content.is_object() && content.contains("data") && content["data"].is_object() ? content["data"]
                                                                                                 : tq::Json::object();
  tq::Json actions = tq::Json::array();
  // Buttons are copied from the category as it stands now, so the category must be set before
  // scheduling. An unknown one yields no buttons.
  if (auto category = textOf("categoryIdentifier"); !category.empty()) {
    if (auto it = categories_.find(category); it != categories_.end())
      for (const auto& a : it->second)
        actions.push_back({{"id", a.value("identifier", "")}, {"title", a.value("buttonTitle", "")}});
  }
  return tq::Json{{"id", id->get<std::string>()}, {"title", textOf("title")}, {"body", textOf("body")},
                  {"silent", silent},           {"data", data},               {"trigger", jobTrigger},
                  {"actions", actions}};
}

void NotificationClient::scheduleNotificationAsync(const tq::Json& request, Answer answer) {
  // The job is built before it is queued, so an invalid request is answered at once and takes no
  // place in the queue.
  auto job = notificationJob(request, (deps_.clock ? *deps_.clock : processClock()).nowMs());
  if (!job) return answer(tq::fail(job.reason()));
  enqueue("notification_schedule", {{"job", std::move(*job)}}, std::move(answer));
}

void NotificationClient::cancelScheduledNotificationAsync(const std::string& identifier, Answer answer) {
  enqueue("notification_cancel", {{"id", identifier}}, std::move(answer));
}

// Bypasses the queue, so a schedule still waiting there is not in the list yet. It needs a host
// but does not consult supported_.
void NotificationClient::getAllScheduledNotificationsAsync(Answer answer) {
  if (!deps_.host) return answer(tq::fail(kNotificationsUnavailable));
  deps_.host->call("notification_list", tq::Json::object(), [answer = std::move(answer)](tq::Result<tq::Json> r) {
    if (!r) return answer(std::move(r));
    tq::Json out = tq::Json::array();
    if (r->is_array())
      for (const auto& job : *r) {
        // value() throws on anything but an object, so other entries are skipped. In the mapping
        // below, a silent job gets a null sound and others get "default".
        if (!job.is_object()) continue;
        out.push_back({{"identifier", job.value("id", "")},
                       {"content",
                        {{"title", job.value("title", "")},
                         {"body", job.value("body", "")},
                         {"data", job.value("data", tq::Json::object())},
                         {"sound", job.value("silent", false) ? tq::Json() : tq::Json("default")}}},
                       {"trigger", job.value("trigger", tq::Json())}});
      }
    answer(std::move(out));
  });
}

// Callers check supported_ first, which guarantees the host used here. A failed listen leaves
// subscribed_ false, so the next call tries again.
tq::Status NotificationClient::subscribeResponses() {
  if (subscribed_) return {};
  auto alive = alive_;
  tq::Status status = deps_.host->listen("notification-response", [this, alive] {
    if (*alive) deliverLastResponse();
  });
  if (status) subscribed_ = true;
  return status;
}

void NotificationClient::deliverLastResponse() {
  auto alive = alive_;
  deps_.host->call("notification_last_response", tq::Json::object(), [this, alive](tq::Result<tq::Json> r) {
    // Null means there is no response to deliver.
    if (!*alive || !r || r->is_null()) return;
    auto listeners = responseListeners_;  // a listener may remove itself
    for (auto& [id, listener] : listeners) listener(*r);
  });
}

// Subscribes before it reads, so a response that arrives after the read is still announced by the
// event. Unsupported clients get a successful null.
void NotificationClient::getLastNotificationResponseAsync(Answer answer) {
  if (!supported_) return answer(tq::Json());
  if (auto status = subscribeResponses(); !status) return answer(tq::fail(status.reason()));
  direct("notification_last_response", tq::Json::object(), std::move(answer));
}

// Replaces any earlier category of the same name and stores a non-array as an empty list. Jobs
// already built keep the buttons they were given.
tq::Json NotificationClient::setNotificationCategoryAsync(const std::string& identifier, const tq::Json& actions) {
  categories_[identifier] = actions.is_array() ? actions : tq::Json::array();
  return {{"identifier", identifier}, {"actions", categories_[identifier]}};
}

NotificationClient::ListenerId NotificationClient::addNotificationResponseReceivedListener(Listener listener) {
  // An id is handed out even when the client is unsupported and nothing is stored; removing such
  // an id does nothing.
  const ListenerId id = nextId_++;
  if (!supported_) return id;
  (void)subscribeResponses();
  responseListeners_[id] = std::move(listener);
  return id;
}

void NotificationClient::removeNotificationResponseReceivedListener(ListenerId id) { responseListeners_.erase(id); }

NotificationClient::ListenerId NotificationClient::addNotificationReceivedListener(Listener listener) {
  const ListenerId id = nextId_++;
  if (!supported_) return id;
  const bool first = receivedListeners_.empty();
  receivedListeners_[id] = std::move(listener);
  // The first listener starts polling. It must already be in the map, since poll() returns when
  // there are no listeners, and the timer must exist before armPoll().
  if (first) {
    pollTimer_ = deps_.makeTimer();
    poll();
    armPoll();
  }
  return id;
}

void NotificationClient::removeNotificationReceivedListener(ListenerId id) {
  receivedListeners_.erase(id);
  if (receivedListeners_.empty() && pollTimer_) {
    pollTimer_->cancel();
    pollTimer_.reset();
  }
}

void NotificationClient::armPoll() {
  // If the host answers a poll at once, a listener may remove itself there and so reset the timer;
  // this check then ends the cycle.
  if (!pollTimer_) return;
  pollTimer_->start(RECEIVED_POLL_MS, [this] {
    poll();
    armPoll();
  });
}

// Becoming visible polls right away instead of waiting for the timer. While hidden, the timer
// keeps running but poll() sends nothing.
void NotificationClient::pageVisibilityChanged(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (!receivedListeners_.empty()) poll();
}

void NotificationClient::poll() {
  if (pollInFlight_ || !visible_ || receivedListeners_.empty() || !supported_) return;
  pollInFlight_ = true;
  auto alive = alive_;
  deps_.host->call("notification_take_received", tq::Json::object(), [this, alive](tq::Result<tq::Json> r) {
    if (!*alive) return;
    // Cleared before the result is examined, so a failed poll does not block later ones.
    pollInFlight_ = false;
    if (!r || !r->is_array()) return;
    for (const auto& delivered : *r) {
      // The copy is renewed for each notification, so a listener added or removed while handling
      // one takes effect from the next.
      auto listeners = receivedListeners_;
      for (auto& [id, listener] : listeners) listener(delivered);
    }
  });
}

// A missing or non-object value at any level gives an empty object, so callers can look up keys
// without checking the type.
tq::Json requestData(const tq::Json& request) {
  const tq::Json content = request.is_object() ? request.value("content", tq::Json::object()) : tq::Json();
  const tq::Json data = content.is_object() ? content.value("data", tq::Json::object()) : tq::Json();
  return data.is_object() ? data : tq::Json::object();
}

// Fields that are missing or of the wrong type keep their defaults, so a malformed response still
// gives a usable result.
ResponseFields responseFields(const tq::Json& response) {
  ResponseFields out;
  if (!response.is_object()) return out;
  const tq::Json notification = response.value("notification", tq::Json::object());
  const tq::Json request = notification.is_object() ? notification.value("request", tq::Json::object()) : tq::Json();
  out.data = requestData(request);
  if (request.is_object() && request.contains("identifier") && request["identifier"].is_string())
    out.identifier = request["identifier"].get<std::string>();
  if (notification.is_object()) out.date = notification.value("date", tq::Json());
  const tq::Json action = response.value("actionIdentifier", tq::Json());
  if (action.is_string()) out.action = action.get<std::string>();
  return out;
}

// Passes on the last known response first and then later ones. `alive` belongs to the caller:
// while it is true the client must exist, because the returned unsubscribe function holds a plain
// reference to it. The listener must accept null, which is what a successful read yields when
// there is no response.
std::function<void()> onNotificationResponses(NotificationClient& client, std::shared_ptr<bool> alive,
                                              NotificationClient::Listener listener) {
  client.getLastNotificationResponseAsync([alive, listener](tq::Result<tq::Json> r) {
    if (*alive && r) listener(*r);
  });
  const auto id = client.addNotificationResponseReceivedListener(std::move(listener));
  return [&client, alive, id] {
    if (*alive) client.removeNotificationResponseReceivedListener(id);
  };
}

}  // namespace tq::journal
