/*
 * Keeps the scheduled practice reminders in step with the settings and reacts when one is opened.
 * A reschedule first cancels the existing reminders, then reads the settings, checks the
 * permission and schedules anew, with each stage starting the next through a callback. Requests to
 * reschedule queue up and run one at a time, as two interleaved runs could cancel or double each
 * other's work. A separate path receives notification responses, filters out repeats and leads the
 * user to the home view.
 */
#include "journal/reminders.h"

#include <cmath>

#include "db/repository.h"
#include "foundation/strings.h"
#include "settings/settings_store.h"

namespace tq::journal {
namespace {

// Not owned: whoever creates the object also destroys it, and the destructor clears this pointer
// if it still refers to that object.
PracticeReminders* gReminders = nullptr;

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
bool isReminderId(const std::string& id) { return id.rfind(REMINDER_PREFIX, 0) == 0; }

// A settings column as an integer; nothing when absent or not a number (0 is a value).
std::optional<int> intSetting(const tq::Json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number() || !std::isfinite(it->get<double>())) return std::nullopt;
  return static_cast<int>(it->get<double>());
}

}  // namespace

tq::Json reminderRequest(const std::string& identifier, const tq::Json& trigger) {
  return {{"identifier", identifier},
          {"content",
           {{"title", "Time to practice \U0001F3B8"},
            {"body", "A few minutes on the instrument beat zero. Ready?"},
            {"sound", true},
            {"data", {{"type", "practice_reminder"}}}}},
          {"trigger", trigger}};
}

PracticeReminders::PracticeReminders(PracticeRemindersDeps deps) : deps_(std::move(deps)) {
  if (!deps_.track) deps_.track = processTrack();
}

// The flag is shared with callbacks that may outlive this object. The one in runNext holds its own
// copy and checks it before touching any member.
PracticeReminders::~PracticeReminders() {
  *alive_ = false;
  if (gReminders == this) gReminders = nullptr;
}

void PracticeReminders::rescheduleReminders(std::function<void()> done) {
  // An empty callback is replaced by one that does nothing, because runNext calls it without a
  // check.
  runs_.push_back(done ? std::move(done) : [] {});
  runNext();
}

// Starts the oldest queued run unless one is under way. running_ stays true until that run reports
// back, so a run that never calls its callback holds up those behind it.
void PracticeReminders::runNext() {
  if (running_ || runs_.empty()) return;
  running_ = true;
  auto alive = alive_;
  runOnce([this, alive] {
    if (!*alive) return;
    // The entry is taken off the queue and running_ cleared before done is called, so done may
    // itself ask for another reschedule. That call starts the next run, and the runNext below then
    // returns at once.
    auto done = std::move(runs_.front());
    runs_.pop_front();
    running_ = false;
    done();
    runNext();
  });
}

// Cancelling has to finish before scheduling starts, otherwise the new reminders could be found
// and removed as old ones.
void PracticeReminders::runOnce(std::function<void()> finished) {
  if (!notificationsSupported()) return finished();
  cancelReminders([this, finished = std::move(finished)]() mutable { scheduleFromSettings(std::move(finished)); });
}

// Notifications without the reminder prefix are left alone. If the list cannot be read, nothing is
// cancelled but done still runs, so rescheduling goes on.
void PracticeReminders::cancelReminders(std::function<void()> done) {
  if (!done) done = [] {};
  deps_.client->getAllScheduledNotificationsAsync([this, done](tq::Result<tq::Json> listed) {
    if (!listed || !listed->is_array()) return done();
    auto left = std::make_shared<int>(0);
    std::vector<std::string> ids;
    for (const auto& job : *listed)
      if (job.is_object() && job.value("identifier", "") != "" && isReminderId(job.value("identifier", "")))
        ids.push_back(job.value("identifier", ""));
    // With nothing to cancel, no callback would ever count down to done, so it is called here.
    if (ids.empty()) return done();
    *left = static_cast<int>(ids.size());
    // The counter already holds the full number, so replies that arrive during this loop cannot
    // reach zero early. A failed cancel counts as finished too.
    for (const auto& id : ids)
      deps_.client->cancelScheduledNotificationAsync(id, [left, done](tq::Result<tq::Json>) {
        if (--*left == 0) done();
      });
  });
}

void PracticeReminders::scheduleFromSettings(std::function<void()> finished) {
  std::optional<tq::Json> row;
  try {
    if (deps_.repository) row = deps_.repository->getSettings();
  } catch (const std::exception&) {
    return finished();
  }
  // A missing row or a switched-off setting ends the run here, after the old reminders were
  // cancelled, which is how switching off takes effect.
  if (!row || intSetting(*row, "reminderEnabled").value_or(0) == 0) return finished();
  // The row is copied into the callback, since the answer may arrive after this function has
  // returned.
  getReminderPermission([this, row = *row, finished = std::move(finished)](const std::string& permission) {
    if (permission != "granted") return finished();
    // Midnight is a time like any other: only a missing hour falls back to 19.
    const int hour = intSetting(row, "reminderHour").value_or(19);
    const int minute = intSetting(row, "reminderMinute").value_or(0);
    std::optional<QString> stored;
    if (row.contains("reminderWeekdays") && row["reminderWeekdays"].is_string())
      stored = QString::fromStdString(row["reminderWeekdays"].get<std::string>());
    const QList<int> days = settings::parseWeekdays(stored);
    std::vector<tq::Json> requests;
    // Seven chosen days become one daily notification in place of seven weekly ones. Its
    // identifier must also begin with the reminder prefix, or cancelReminders would not find it
    // later.
    if (days.size() == 7) {
      requests.push_back(reminderRequest("tq-reminder-daily", {{"type", "daily"}, {"hour", hour}, {"minute", minute}}));
    } else {
      // The weekday number moves up by one and wraps round: 1 becomes 2, 6 becomes 7 and 7 becomes
      // 1.
      for (int d : days)
        requests.push_back(reminderRequest(REMINDER_PREFIX + std::to_string(d),
                                           {{"type", "weekly"}, {"weekday", d % 7 + 1}, {"hour", hour}, {"minute", minute}}));
    }
    struct Tally {
      int left = 0;
      bool failed = false;
    };
    // Shared by the replies of this run. The last reply reports the schedule to tracking only if
    // none failed, and calls finished in both cases.
    auto tally = std::make_shared<Tally>();
    tally->left = static_cast<int>(requests.size());
    const long long dayCount = days.size();
    for (const auto& request : requests)
      deps_.client->scheduleNotificationAsync(request, [this, tally, hour, minute, dayCount, finished](tq::Result<tq::Json> r) {
        if (!r) tally->failed = true;
        if (--tally->left > 0) return;
        if (!tally->failed)
          deps_.track("reminder_notification_scheduled", {{"hour", hour}, {"minute", minute}, {"days", dayCount}});
        finished();
      });
  });
}

// The checks run in order of weight: a grant wins, then a missing system part is named, and only
// then does canAskAgain choose between undetermined and denied. A failed call counts as
// undetermined.
void PracticeReminders::getReminderPermission(std::function<void(std::string)> answer) {
  deps_.client->getPermissionsAsync([answer = std::move(answer)](tq::Result<tq::Json> r) {
    if (!r || !r->is_object()) return answer("undetermined");
    if (r->value("granted", false)) return answer("granted");
    // The part's name is appended to a fixed prefix, which reminderUnavailableText recognises and
    // turns into a message.
    if (const auto part = r->value("missing", std::string()); !part.empty()) return answer(REMINDER_UNAVAILABLE + part);
    answer(r->value("canAskAgain", false) ? "undetermined" : "denied");
  });
}

void PracticeReminders::requestReminderPermission(std::function<void(bool)> answer) {
  deps_.track("reminder_permission_prompted", tq::Json::object());
  deps_.client->requestPermissionsAsync([this, answer = std::move(answer)](tq::Result<tq::Json> r) {
    // A failed request counts as not granted, both in tracking and in the answer.
    const bool granted = r && r->is_object() && r->value("granted", false);
    deps_.track(granted ? "reminder_permission_granted" : "reminder_permission_denied", tq::Json::object());
    answer(granted);
  });
}

std::function<void()> PracticeReminders::initReminderOpens() {
  // The caller gets a callable function here too and need not check for an empty one.
  if (!notificationsSupported()) return [] {};
  return onNotificationResponses(*deps_.client, alive_, [this](const tq::Json& r) { handleResponse(r); });
}

void PracticeReminders::handleResponse(const tq::Json& response) {
  const ResponseFields fields = responseFields(response);
  if (fields.data.value("type", tq::Json()) != tq::Json("practice_reminder")) return;
  // A response delivered twice has the same key, so the second insert fails and home is not opened
  // again. The open is tracked even when a running tour then keeps the view.
  if (!handled_.insert(fields.key()).second) return;
  deps_.track("reminder_notification_opened", tq::Json::object());
  if (deps_.tourOwnsPresentation && deps_.tourOwnsPresentation()) return;
  if (deps_.openHome) deps_.openHome();
}

// Returns an empty string for permissions without the unavailable prefix. A part it does not know
// gets the notification service message at the end.
QString reminderUnavailableText(const std::string& permission) {
  if (permission.rfind(REMINDER_UNAVAILABLE, 0) != 0) return {};
  if (permission == std::string(REMINDER_UNAVAILABLE) + "desktopEntry")
    return foundation::t("reminder.noDesktopEntry",
                         "Reminders start Tarvello through its desktop entry, which is not installed for this user. "
                         "Run scripts/install-desktop from Tarvello's folder (scripts/run does it too), then switch "
                         "reminders on again.");
  if (permission == std::string(REMINDER_UNAVAILABLE) + "scheduler")
    return foundation::t("reminder.noScheduler",
                         "Reminders ring at their time through your session's systemd user manager, and none runs in "
                         "this session. Log in to a desktop session that starts one, then switch reminders on again.");
  return foundation::t("reminder.noNotificationService",
                       "Reminders need a notification service, and none runs on this desktop. Start your desktop's own, "
                       "or install one such as dunst or xfce4-notifyd, then switch reminders on again.");
}

PracticeReminders* practiceReminders() { return gReminders; }
void setPracticeReminders(PracticeReminders* reminders) { gReminders = reminders; }

}  // namespace tq::journal
