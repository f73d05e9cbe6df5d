#pragma once
// Teaching reminders: local notifications for the teacher (a lesson still unmarked, the evening
// notice of tomorrow's lessons, money owed, a package running out, a student not seen for a while),
// planned all at once from the database. Every planning run first cancels all teaching reminders
// still scheduled; with the switch off (this build) it stops there.
//
// They go through the interface platform's own local-notification facility, which offers nothing on
// this desktop build: scheduling reports it is not available (ending the run quietly) and listing
// fails (ignored). The host's reminder jobs take only their own fixed identifiers and are not used.
// Main thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/js_json.h"
#include "base/result.h"
#include "teaching/calendar.h"
#include "teaching/figures.h"
#include "teaching/pricing.h"

namespace tq::teaching {

class TeachingData;

// DEFAULT_REMINDERS.
struct ReminderPrefs {
  bool markAttendance = true, tomorrow = true, unpaid = false, quiet = false, packageEnding = true;
  int tomorrowAt = 1260, quietFrom = 1320, quietTo = 480;
};
// The defaults with the stored object laid over them, fields outside the list carried along.
tq::Json readReminderPrefs(const std::optional<QString>& text);
ReminderPrefs reminderPrefsOf(const tq::Json& prefs);
// Lays the patch over the stored preferences, stores them and answers them.
tq::Json writeReminderPrefs(TeachingData& data, const tq::Json& patch);
bool inQuietHours(int minuteOfDay, int from, int to);
// The due time moved out of the quiet hours, to `quietTo` by the clock.
std::int64_t outOfQuietHours(std::int64_t dueMs, const ReminderPrefs& prefs);

struct TeachingReminder {
  QString id;  // "teaching.attend.<key>", ".tomorrow.<day>", ".owes.<id>", ".package.<id>", ".quiet.<id>"
  QString title = QStringLiteral("Tarvello");
  QString body;
  std::int64_t dueMs = 0;
  tq::Json data = {{"tag", "teaching"}};
};

struct ReminderInputs {
  ReminderPrefs prefs;
  std::vector<Student> students;               // neither deleted nor archived
  std::vector<LessonOccurrence> occurrences;   // from today up to eight days ahead, sorted
  std::vector<LessonEvent> events;             // all live events
  std::vector<Payment> payments;               // live payments
  std::vector<Rate> rates;
  std::vector<Place> places;
  QString currency = QStringLiteral("EUR");
};
// The reminders to schedule, in order, already out of the quiet hours and after `nowMs`.
std::vector<TeachingReminder> planTeachingReminders(const ReminderInputs& inputs, std::int64_t nowMs);
// Missed lessons that no live event makes up.
int pendingMakeups(const std::vector<LessonEvent>& events);

// The local-notification facility as the planner needs it.
class LocalNotifications {
 public:
  struct Scheduled {
    QString id;
    tq::Json data;
  };
  virtual ~LocalNotifications() = default;
  virtual tq::Result<std::vector<Scheduled>> list() = 0;
  virtual tq::Status cancel(const std::vector<QString>& ids) = 0;
  virtual tq::Status schedule(const TeachingReminder& reminder) = 0;
};
// This build's facility: nothing to list, nothing can be scheduled.
LocalNotifications& unavailableNotifications();

class TeachingReminders : public QObject {
  Q_OBJECT
 public:
  TeachingReminders(TeachingData& data, LocalNotifications& facility, std::function<bool()> enabled = {},
                    const Clock& clock = processClock(), QObject* parent = nullptr);
  // Cancels every scheduled teaching reminder and, with the switch on, plans them again.
  tq::Status reschedule();
  // Starts a rescheduling on the next event-loop turn (one for any number of calls) and ignores its
  // failure.
  void refresh();

 private:
  TeachingData& data_;
  LocalNotifications& facility_;
  std::function<bool()> enabled_;
  const Clock& clock_;
  bool queued_ = false;
};

}  // namespace tq::teaching
