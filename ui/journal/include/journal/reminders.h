#pragma once
// Practice reminders: the settings' reminder switch, time and weekdays turned into reminder jobs
// through the notification client ("tq-reminder-daily", or "tq-reminder-1" (Monday) to
// "tq-reminder-7" (Sunday)), rebuilt from scratch on every run; the permission questions of the
// settings screen and the prompts; and the opened reminder that brings the user to the home screen.
// Main thread only.

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "journal/activity.h"
#include "journal/notification_client.h"

namespace tq::db {
class Repository;
}

namespace tq::journal {

inline constexpr const char* REMINDER_PREFIX = "tq-reminder-";

// The request of one practice reminder: the fixed English texts, sound on.
tq::Json reminderRequest(const std::string& identifier, const tq::Json& trigger);

struct PracticeRemindersDeps {
  NotificationClient* client = nullptr;  // required
  db::Repository* repository = nullptr;  // the settings row; none: reminders count as off
  TrackFn track;                         // none: the process analytics
  std::function<bool()> tourOwnsPresentation;
  // Opens the home screen once the navigation is ready (it may wait for it).
  std::function<void()> openHome;
};

class PracticeReminders {
 public:
  explicit PracticeReminders(PracticeRemindersDeps deps);
  ~PracticeReminders();
  PracticeReminders(const PracticeReminders&) = delete;
  PracticeReminders& operator=(const PracticeReminders&) = delete;

  bool notificationsSupported() const { return deps_.client->notificationsSupported(); }
  // Runs after the runs asked for before it; `done` when it has ended, whatever happened.
  void rescheduleReminders(std::function<void()> done = {});
  void cancelReminders(std::function<void()> done = {});
  // "granted", "undetermined" or "denied", or "unavailable:<part>" when this desktop lacks a part
  // reminders need ("notifications", "scheduler" or "desktopEntry"; see `reminderUnavailableText`).
  void getReminderPermission(std::function<void(std::string)> answer);
  void requestReminderPermission(std::function<void(bool)> answer);
  void openNotificationSettings() {
    deps_.client->openNotificationSettings([](tq::Result<tq::Json>) {});
  }
  // Opened practice reminders go to the home screen until the returned function is called.
  std::function<void()> initReminderOpens();
  void handleResponse(const tq::Json& response);

 private:
  void runNext();
  void runOnce(std::function<void()> finished);
  void scheduleFromSettings(std::function<void()> finished);

  PracticeRemindersDeps deps_;
  std::deque<std::function<void()>> runs_;  // done callbacks of the runs waiting
  bool running_ = false;
  std::set<std::string> handled_;  // responses acted on, by their key
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

inline constexpr const char* REMINDER_UNAVAILABLE = "unavailable:";
// For a permission answer "unavailable:<part>", what the user is told: what this desktop lacks and
// what to do about it; empty for any other answer.
QString reminderUnavailableText(const std::string& permission);

// The process's reminders, made by the interface; null before. The settings store's reminder
// actions reach them through here.
PracticeReminders* practiceReminders();
// Not owned: the interface installs nullptr before it destroys them.
void setPracticeReminders(PracticeReminders* reminders);

}  // namespace tq::journal
