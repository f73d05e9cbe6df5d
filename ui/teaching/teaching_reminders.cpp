/*
 * Turns the teacher's students, lessons and payments into local notifications. reschedule() reads
 * the stored preferences, cancels the notifications tagged "teaching" and, if the switch is on,
 * loads the tables and hands them to planTeachingReminders(), which works on those inputs alone.
 * Planned times pass through outOfQuietHours() before they are kept. refresh() is the deferred way
 * in and queues one reschedule() on the event loop. The plan is rebuilt whole on each run rather
 * than amended.
 */
#include "teaching/teaching_reminders.h"

#include <QDateTime>
#include <QMetaObject>
#include <set>

#include "teaching/rows.h"
#include "teaching/teaching_data.h"
#include "teaching/teaching_switch.h"

namespace tq::teaching {
namespace {

constexpr std::int64_t HOUR_MS = 3'600'000;
constexpr std::int64_t QUIET_STUDENT_MS = 1'814'400'000;  // 21 days
// Counted in hundredths, so a balance of 100.00 in the teacher's currency is the first to be
// mentioned.
constexpr std::int64_t OWES_REMINDER_CENTS = 10'000;

// Takes the values from a default-built ReminderPrefs, so the JSON and the struct cannot disagree
// about defaults.
tq::Json defaultReminders() {
  const ReminderPrefs d;
  return {{"markAttendance", d.markAttendance}, {"tomorrow", d.tomorrow}, {"unpaid", d.unpaid},
          {"quiet", d.quiet}, {"packageEnding", d.packageEnding}, {"tomorrowAt", d.tomorrowAt},
          {"quietFrom", d.quietFrom}, {"quietTo", d.quietTo}};
}

int minuteOfDay(std::int64_t ms) {
  const QTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).time();
  return t.hour() * 60 + t.minute();
}

}  // namespace

// Lays the stored object over the defaults: keys missing from it keep their default and unknown
// keys are carried along. Parsing runs without exceptions, so broken text, like any JSON that is
// not an object, yields the plain defaults.
tq::Json readReminderPrefs(const std::optional<QString>& text) {
  tq::Json prefs = defaultReminders();
  if (!text) return prefs;
  const tq::Json stored = tq::Json::parse(text->toStdString(), nullptr, false);
  if (!stored.is_object()) return prefs;
  for (auto it = stored.begin(); it != stored.end(); ++it) prefs[it.key()] = it.value();
  return prefs;
}

// A key that is missing or of the wrong type leaves the struct's default in place. Minutes are
// read as double and cut to whole ones, so 1080.7 becomes 1080.
ReminderPrefs reminderPrefsOf(const tq::Json& j) {
  ReminderPrefs p;
  auto flag = [&](const char* key, bool& out) {
    if (j.contains(key) && j[key].is_boolean()) out = j[key].get<bool>();
  };
  auto minutes = [&](const char* key, int& out) {
    if (j.contains(key) && j[key].is_number()) out = static_cast<int>(j[key].get<double>());
  };
  flag("markAttendance", p.markAttendance);
  flag("tomorrow", p.tomorrow);
  flag("unpaid", p.unpaid);
  flag("quiet", p.quiet);
  flag("packageEnding", p.packageEnding);
  minutes("tomorrowAt", p.tomorrowAt);
  minutes("quietFrom", p.quietFrom);
  minutes("quietTo", p.quietTo);
  return p;
}

// Merges at the top level: keys absent from the patch keep their stored value, and a null in it is
// stored as null, which reminderPrefsOf() later reads as the default.
tq::Json writeReminderPrefs(TeachingData& data, const tq::Json& patch) {
  const Rows row = selectRows(data.database(), "teacher_prefs", "id = 'default'");
  tq::Json prefs = readReminderPrefs(row.empty() ? std::nullopt : optText(row.front(), "reminders"));
  if (patch.is_object())
    for (auto it = patch.begin(); it != patch.end(); ++it) prefs[it.key()] = it.value();
  data.patchTeacherPrefs({{"reminders", tq::toJsJson(prefs)}});
  return prefs;
}

// The span includes its start and excludes its end; equal ends mean no quiet hours. With 1320 to
// 420 (22:00 to 07:00) the span wraps past midnight: 1380 and 300 are quiet, 420 is not.
bool inQuietHours(int minute, int from, int to) {
  if (from == to) return false;
  if (from < to) return minute >= from && minute < to;
  return minute >= from || minute < to;
}

std::int64_t outOfQuietHours(std::int64_t dueMs, const ReminderPrefs& p) {
  const int n = minuteOfDay(dueMs);
  if (!inQuietHours(n, p.quietFrom, p.quietTo)) return dueMs;
  Day day = localDayStart(dueMs);
  // In a span that wraps past midnight, the evening part ends on the next day. With 22:00 to
  // 07:00, a reminder due at 23:00 moves to 07:00 tomorrow, one due at 05:00 to 07:00 the same
  // day.
  if (p.quietFrom > p.quietTo && n >= p.quietFrom) day = addDays(day, 1);
  return clockTimeOn(day, p.quietTo);
}

// Collects the ids of lessons that have a makeup first, so the order of events does not matter.
// Two makeups for one missed lesson settle it once, and a deleted makeup leaves it pending.
int pendingMakeups(const std::vector<LessonEvent>& events) {
  std::set<QString> madeUp;
  for (const LessonEvent& e : events)
    if (!e.deletedAt && e.makeupForId) madeUp.insert(*e.makeupForId);
  int pending = 0;
  for (const LessonEvent& e : events)
    if (!e.deletedAt && isMissed(e) && !madeUp.count(e.id)) ++pending;
  return pending;
}

std::vector<TeachingReminder> planTeachingReminders(const ReminderInputs& in, std::int64_t nowMs) {
  std::vector<TeachingReminder> out;
  if (in.students.empty()) return out;
  const ReminderPrefs& p = in.prefs;
  const Day today = localDayStart(nowMs);
  const Day tomorrow = addDays(today, 1);
  auto add = [&](QString id, QString body, std::int64_t dueMs) {
    // Quiet hours are applied before the check against now. A reminder due at 23:00 and planned at
    // 23:30 is therefore kept if quiet hours move it to 07:00, while one still due now or earlier
    // is dropped.
    const std::int64_t due = outOfQuietHours(dueMs, p);
    if (due <= nowMs) return;
    TeachingReminder r;
    r.id = QStringLiteral("teaching.") + id;
    r.body = std::move(body);
    r.dueMs = due;
    out.push_back(std::move(r));
  };
  auto nameOf = [&](const QString& id) -> QString {
    for (const Student& s : in.students)
      if (s.id == id) return s.name;
    return QStringLiteral("A");
  };

  if (p.markAttendance) {
    for (const LessonOccurrence& o : in.occurrences) {
      // Covers today and tomorrow. Any status other than scheduled means the lesson needs no
      // marking.
      if (o.date < today || o.date >= addDays(today, 2) || o.status != status::scheduled) continue;
      // Start and length add up to a clock time: 990 + 45 = 1035 is 17:15, so the reminder is due
      // at 19:15. A sum past 1440 runs into the next day.
      const std::int64_t end = clockTimeOn(o.date, o.startMinutes + o.durationMinutes);
      add(QStringLiteral("attend.") + o.key,
          nameOf(o.studentId) + QStringLiteral("'s lesson ended and is still unmarked. Mark it \u2192"), end + 2 * HOUR_MS);
    }
  }
  if (p.tomorrow) {
    // One reminder for each of the next seven evenings, so they still arrive if nothing is planned
    // again for days. The last evening looks at the lessons of today + 7, which the caller must
    // have loaded.
    for (int d = 0; d <= 6; ++d) {
      const Day evening = addDays(today, d);
      const Day next = addDays(evening, 1);
      std::vector<const LessonOccurrence*> lessons;
      for (const LessonOccurrence& o : in.occurrences)
        if (o.date == next && o.status != status::cancelledTeacher) lessons.push_back(&o);
      if (lessons.empty()) continue;
      // The front lesson is taken as the earliest, so in.occurrences must be in order of start
      // time within a day.
      const QString first = fmtTime(lessons.front()->startMinutes);
      const QString body = lessons.size() == 1
                               ? QStringLiteral("Tomorrow: 1 lesson, %1.").arg(first)
                               : QStringLiteral("Tomorrow: %1 lessons, first at %2.").arg(lessons.size()).arg(first);
      add(QStringLiteral("tomorrow.") + QString::number(evening), body, clockTimeOn(evening, p.tomorrowAt));
    }
  }
  // The remaining kinds need a pass over each student's events; skip it and the price lookup when
  // all three are off.
  if (!p.unpaid && !p.quiet && !p.packageEnding) return out;
  // The reminders about a student share this time, 09:00 tomorrow, unless quiet hours push it
  // later.
  const std::int64_t morning = clockTimeOn(tomorrow, 9 * 60);
  const PriceOf priceOf = makePriceOf(in.rates, in.places);
  for (const Student& s : in.students) {
    std::vector<const LessonEvent*> held;
    std::optional<Day> lastHeld;
    bool bookedAhead = false;
    for (const LessonEvent& e : in.events) {
      if (e.deletedAt || e.studentId != s.id) continue;
      if (isHeld(e)) {
        held.push_back(&e);
        if (!lastHeld || e.date > *lastHeld) lastHeld = e.date;
      }
      if (isUpcoming(e) && e.date >= today) bookedAhead = true;
    }
    if (p.unpaid) {
      const StudentBalance b = studentBalance(s.id, in.events, in.students, in.payments, priceOf);
      // Lessons without a price turn the sum into "at least". The texts go in through a single
      // arg() call, so a name containing "%2" is not taken for a placeholder.
      if (b.balanceCents >= OWES_REMINDER_CENTS)
        add(QStringLiteral("owes.") + s.id,
            QStringLiteral("%1 owes %2%3.")
                .arg(s.name, b.unpricedLessons > 0 ? QStringLiteral("at least ") : QString(), fmtMoney(double(b.balanceCents), in.currency)),
            morning);
    }
    // Fires from one lesson left: with a package of 10, 8 held lessons give nothing, 9 give "1
    // left", and 11 give "0 left" because the count is held at zero.
    if (p.packageEnding && s.packageSize && *s.packageSize > 0 && *s.packageSize - std::int64_t(held.size()) <= 1)
      add(QStringLiteral("package.") + s.id,
          QStringLiteral("%1's package is running out \u2014 %2 left.")
              .arg(s.name)
              .arg(std::max<std::int64_t>(0, *s.packageSize - std::int64_t(held.size()))),
          morning);
    // A student with no held lesson is never called quiet, nor is one with a lesson booked from
    // today on.
    if (p.quiet && lastHeld && !bookedAhead && today - *lastHeld > QUIET_STUDENT_MS)
      add(QStringLiteral("quiet.") + s.id, QStringLiteral("You haven't seen %1 in a while.").arg(s.name), morning);
  }
  return out;
}

namespace {

class Unavailable final : public LocalNotifications {
 public:
  tq::Result<std::vector<Scheduled>> list() override { return tq::fail("local notifications are not available"); }
  tq::Status cancel(const std::vector<QString>&) override { return tq::fail("local notifications are not available"); }
  tq::Status schedule(const TeachingReminder&) override { return tq::fail("local notifications are not available"); }
};

}  // namespace

// The one instance is built on first use and lives until the program ends, so the reference may be
// kept.
LocalNotifications& unavailableNotifications() {
  static Unavailable facility;
  return facility;
}

// An empty function for enabled falls back to teachingEnabled(), so enabled_ can be called without
// a check.
TeachingReminders::TeachingReminders(TeachingData& data, LocalNotifications& facility, std::function<bool()> enabled,
                                     const Clock& clock, QObject* parent)
    : QObject(parent), data_(data), facility_(facility), enabled_(enabled ? std::move(enabled) : &teachingEnabled),
      clock_(clock) {}

tq::Status TeachingReminders::reschedule() {
  db::Database& db = data_.database();
  const Rows prefsRow = selectRows(db, "teacher_prefs", "id = 'default'");
  const ReminderPrefs prefs =
      reminderPrefsOf(readReminderPrefs(prefsRow.empty() ? std::nullopt : optText(prefsRow.front(), "reminders")));
  // Failures of listing and cancelling are ignored: the next run tries again.
  if (auto scheduled = facility_.list()) {
    std::vector<QString> ids;
    // Leaves the notifications of other features alone. A facility has to list ours with this tag
    // in their data, or old reminders would stay beside the new ones.
    for (const auto& n : *scheduled)
      if (n.data.is_object() && n.data.value("tag", tq::Json()) == "teaching") ids.push_back(n.id);
    if (!ids.empty()) (void)facility_.cancel(ids);
  }
  // Asked after the cancelling, so that switching teaching off also clears what was scheduled
  // before.
  if (!enabled_()) return {};

  ReminderInputs in;
  in.prefs = prefs;
  in.students = mapRows<Student>(selectRows(db, "students", "deleted_at IS NULL AND archived_at IS NULL", {}, "rowid"), studentFrom);
  if (in.students.empty()) return {};
  const Day today = localDayStart(clock_.nowMs());
  // Reaches one week past today because the last "tomorrow" reminder describes the lessons of
  // today + 7.
  in.occurrences = data_.getOccurrences(today, addDays(today, 8));
  in.events = mapRows<LessonEvent>(selectRows(db, "lesson_events", "deleted_at IS NULL", {}, "rowid"), lessonEventFrom);
  in.payments = mapRows<Payment>(selectRows(db, "payments", "deleted_at IS NULL", {}, "rowid"), paymentFrom);
  in.rates = mapRows<Rate>(selectRows(db, "teaching_rates", "deleted_at IS NULL", {}, "sort_order"), rateFrom);
  in.places = mapRows<Place>(selectRows(db, "teaching_places", "deleted_at IS NULL", {}, "sort_order"), placeFrom);
  if (!prefsRow.empty()) in.currency = optText(prefsRow.front(), "currency").value_or(QStringLiteral("EUR"));
  // Stops at the first failure and returns it; reminders scheduled before it stay in place until
  // the next run cancels them.
  for (const TeachingReminder& r : planTeachingReminders(in, clock_.nowMs()))
    if (auto scheduled = facility_.schedule(r); !scheduled) return scheduled;
  return {};
}

// Many calls in a row lead to one run, since queued_ stays set until the event loop gets to it.
void TeachingReminders::refresh() {
  if (queued_) return;
  queued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the work, so a refresh() made during reschedule() queues another run
        // instead of being lost.
        queued_ = false;
        try {
          (void)reschedule();
        } catch (const std::exception&) {
          // The next refresh plans again from the start.
        }
      },
      Qt::QueuedConnection);
}

}  // namespace tq::teaching
