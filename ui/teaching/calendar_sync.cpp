/*
 * Mirrors upcoming lessons into a calendar on the device. A sync goes ahead only when the stored
 * preference is on; it finds or creates the lessons calendar, builds the wanted entries, compares
 * them with the events already there, writes the differences and removes leftovers. Entries and
 * events are paired by a key carried in a tag in the event's notes, and events without such a tag
 * are left alone. Failures reported by the device calendar end as warnings.
 */
#include "teaching/calendar_sync.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "teaching/rows.h"
#include "teaching/teaching_data.h"

namespace tq::teaching {

bool ensureCalendarPermission() { return false; }

QString calendarSyncKey(const LessonOccurrence& o) {
  // The lesson id comes before the event id so that a template occurrence and the recorded event
  // that replaces it on the same day share one key; the device event is then kept or updated, not
  // doubled. Since the day is part of the key, the same lesson on another day is a separate entry.
  const QString lesson = o.lessonId ? *o.lessonId : o.eventId ? *o.eventId : QStringLiteral("x");
  return lesson + QLatin1Char('|') + o.studentId + QLatin1Char('|') + QString::number(o.date);
}

LessonCalendarEntry calendarEntryOf(const LessonOccurrence& o, const QString& studentName) {
  LessonCalendarEntry e;
  e.key = calendarSyncKey(o);
  e.title = studentName;
  e.notes = QStringLiteral("Lesson \u00B7 Tarvello\n[tarvello:") + e.key + QLatin1Char(']');
  e.location = o.location;
  e.startMs = clockTimeOn(o.date, o.startMinutes);
  // clockTimeOn rolls minutes past 1440 into the next day: a start at 1410 (23:30) plus 60 minutes
  // ends at 00:30.
  e.endMs = clockTimeOn(o.date, o.startMinutes + o.durationMinutes);
  return e;
}

std::optional<QString> calendarTagKey(const std::optional<QString>& notes) {
  if (!notes) return std::nullopt;
  // Either prefix is recognised, and the key runs up to the first closing bracket:
  // [tarvello:a|b|5] gives a|b|5.
  static const QRegularExpression tag(QStringLiteral("\\[(?:tarvello|quorvia):([^\\]]+)\\]"));
  const auto m = tag.match(*notes);
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1);
}

CalendarSync::CalendarSync(TeachingData& data, DeviceCalendar* calendar, std::function<bool()> permission,
                           const Clock& clock, Warn warn)
    : data_(data), calendar_(calendar), permission_(std::move(permission)), clock_(clock), warn_(std::move(warn)) {}

void CalendarSync::warn(const QString& message, const QString& error) {
  const QString line = QStringLiteral("[calendarSync] ") + message + QStringLiteral(": ") + error;
  if (warn_) warn_(line);
  else std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

namespace {
QString reasonOf(const std::string& reason) { return QString::fromStdString(reason); }

tq::Json prefsRow(TeachingData& data) {
  const Rows rows = selectRows(data.database(), "teacher_prefs", "id = 'default'");
  // Without a stored row callers get an empty object, so they need no separate case for it.
  return rows.empty() ? tq::Json::object() : rows.front();
}
}  // namespace

std::optional<QString> CalendarSync::ensureLessonsCalendar() {
  if (!calendar_ || !permission_()) return std::nullopt;
  try {
    return openLessonsCalendar();
  } catch (const std::exception& e) {
    warn(QStringLiteral("could not open the lessons calendar"), QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

std::optional<QString> CalendarSync::openLessonsCalendar() {
  auto calendars = calendar_->eventCalendars();
  if (!calendars) {
    warn(QStringLiteral("could not open the lessons calendar"), reasonOf(calendars.reason()));
    return std::nullopt;
  }
  const std::optional<QString> storedId = optText(prefsRow(data_), "calendarId");
  const DeviceCalendar::Calendar* found = nullptr;
  // Each pass covers the whole list, so a match by stored id beats a match by title even when the
  // titled calendar is listed first.
  for (const char* pass : {"id", "title", "old"}) {
    for (const auto& c : *calendars) {
      const bool match = QLatin1String(pass) == QLatin1String("id") ? storedId && c.id == *storedId
                         : QLatin1String(pass) == QLatin1String("title") ? c.title == QString::fromUtf8(LESSONS_CALENDAR_TITLE)
                                                                          : c.title == QString::fromUtf8(OLD_LESSONS_CALENDAR_TITLE);
      if (match) {
        found = &c;
        break;
      }
    }
    if (found) break;
  }
  if (found) {
    // A calendar found by title gets its id saved, so the next run finds it in the first pass.
    if (found->id != storedId) data_.setTeacherProfile({{"calendarId", found->id.toStdString()}});
    // A failed retitle only warns; the calendar is still used under its old title.
    if (found->title == QString::fromUtf8(OLD_LESSONS_CALENDAR_TITLE))
      if (auto retitled = calendar_->retitleCalendar(found->id, QString::fromUtf8(LESSONS_CALENDAR_TITLE)); !retitled)
        warn(QStringLiteral("could not retitle the lessons calendar"), reasonOf(retitled.reason()));
    return found->id;
  }

  std::optional<DeviceCalendar::Source> source;
  // The default calendar's source is taken only if that calendar can be modified. After it come a
  // local source, a caldav one, and then whichever is listed first.
  if (auto fallback = calendar_->defaultCalendar(); fallback && fallback->source && fallback->allowsModifications)
    source = fallback->source;
  if (!source) {
    auto sources = calendar_->sources();
    if (!sources) {
      warn(QStringLiteral("no calendar source"), reasonOf(sources.reason()));
    } else {
      for (const char* type : {"local", "caldav"}) {
        for (const auto& s : *sources)
          if (s.type == QLatin1String(type)) {
            source = s;
            break;
          }
        if (source) break;
      }
      if (!source && !sources->empty()) source = sources->front();
    }
  }
  if (!source) return std::nullopt;
  const DeviceCalendar::NewCalendar made{QString::fromUtf8(LESSONS_CALENDAR_TITLE), QStringLiteral("#E2A33C"),
                                         QStringLiteral("event"), QStringLiteral("tarvello-lessons"),
                                         QStringLiteral("personal"), QStringLiteral("owner"), *source};
  auto created = calendar_->createCalendar(made);
  if (!created) {
    warn(QStringLiteral("could not open the lessons calendar"), reasonOf(created.reason()));
    return std::nullopt;
  }
  // disableCalendarSync finds the calendar to delete by this stored id.
  data_.setTeacherProfile({{"calendarId", created->toStdString()}});
  return *created;
}

CalendarSyncCounts CalendarSync::syncOccurrencesToCalendar(double weeks) {
  if (running_) return current_;  // a call from inside the running sync shares its counts
  running_ = true;
  current_ = {};
  try {
    if (optInt(prefsRow(data_), "calendarSync").value_or(0) == 1) {
      if (const auto calendarId = ensureLessonsCalendar()) {
        const Day from = localDayStart(clock_.nowMs());
        // Rounds to the nearest whole week, with one week as the least: 1.5 becomes 14 days and
        // 0.2 still gives 7.
        const int days = 7 * std::max(1, int(std::floor(weeks + 0.5)));
        const Day to = addDays(from, days);
        std::map<QString, QString> names;
        std::set<QString> deleted;
        db::Database& db = data_.database();
        // Deleted students are read too, since their ids are needed to leave out their
        // occurrences.
        for (const Row& s : selectRows(db, "students", "1")) {
          names[textOf(s, "id")] = textOf(s, "name");
          if (optInt(s, "deletedAt")) deleted.insert(textOf(s, "id"));
        }
        const auto closures = mapRows<Closure>(selectRows(db, "closures", "deleted_at IS NULL"), closureFrom);
        std::vector<LessonCalendarEntry> wanted;
        for (const LessonOccurrence& o : data_.getOccurrences(from, to)) {
          // What is skipped here is missing from wantedKeys, so an event already written for it is
          // removed further down.
          if (o.status == status::cancelledTeacher || isClosedDay(o.date, closures) || deleted.count(o.studentId)) continue;
          wanted.push_back(calendarEntryOf(o, names[o.studentId]));
        }
        // Uses the same window as the wanted lessons; with a wider one, lessons outside it would
        // look unwanted and be deleted.
        auto events = calendar_->events(*calendarId, from, to);
        if (!events) throw std::runtime_error(events.reason());
        std::map<QString, DeviceCalendar::Event> byKey;
        std::vector<DeviceCalendar::Event> duplicates;
        for (const auto& e : *events) {
          const auto key = calendarTagKey(e.fields.notes);
          if (!key) continue;  // typed in by the teacher: never touched
          // The first event of a key is kept and compared; further ones are set aside for removal.
          if (byKey.count(*key)) duplicates.push_back(e);
          else byKey.emplace(*key, e);
        }
        std::set<QString> wantedKeys;
        for (const LessonCalendarEntry& w : wanted) {
          wantedKeys.insert(w.key);
          const DeviceCalendar::EventFields fields{w.title, w.startMs, w.endMs, w.location, w.notes};
          const auto existing = byKey.find(w.key);
          // Starts out as a success, so the create branch has to set it only on failure.
          tq::Status written;
          if (existing != byKey.end()) {
            const auto& have = existing->second.fields;
            // Notes are not compared: notes that alone differ are left as they are.
            if (have.title == w.title && have.startMs == w.startMs && have.endMs == w.endMs && have.location == w.location)
              continue;
            written = calendar_->updateEvent(existing->second.id, fields);
          } else {
            auto created = calendar_->createEvent(*calendarId, fields);
            if (!created) written = tq::fail(created.reason());
          }
          if (written) ++current_.written;
          else warn(QStringLiteral("could not write ") + w.key, reasonOf(written.reason()));
        }
        std::vector<DeviceCalendar::Event> removals = duplicates;
        for (const auto& [key, e] : byKey)
          if (!wantedKeys.count(key)) removals.push_back(e);
        for (const auto& e : removals) {
          if (auto removed = calendar_->deleteEvent(e.id)) ++current_.removed;
          else warn(QStringLiteral("could not remove ") + e.id, reasonOf(removed.reason()));
        }
      }
    }
  } catch (const std::exception& e) {
    warn(QStringLiteral("sync failed"), QString::fromUtf8(e.what()));
  }
  // Also reached after a caught exception, so a failed sync does not block the next one; the
  // counts then cover what was done before the failure.
  running_ = false;
  return current_;
}

void CalendarSync::disableCalendarSync() {
  const std::optional<QString> storedId = optText(prefsRow(data_), "calendarId");
  if (storedId && calendar_ && permission_()) {
    auto calendars = calendar_->eventCalendars();
    // Stays a success when the stored id is no longer among the calendars, so a calendar already
    // gone gives no warning.
    tq::Status deleted;
    if (!calendars) deleted = tq::fail(calendars.reason());
    else
      for (const auto& c : *calendars)
        if (c.id == *storedId) deleted = calendar_->deleteCalendar(c.id);
    if (!deleted) warn(QStringLiteral("could not delete the lessons calendar"), reasonOf(deleted.reason()));
  }
  // Runs even if the deletion failed, so the sync is switched off and the id forgotten either way.
  data_.setTeacherProfile({{"calendarSync", false}, {"calendarId", nullptr}});
}

}  // namespace tq::teaching
