#pragma once
// A one-way copy of the coming weeks of lessons into a calendar of the device's calendar facility,
// titled "Tarvello · Lessons". The program owns that one calendar, keeps its id in the teacher
// preferences and touches only its events that carry the tag "[tarvello:<key>]".
//
// This build has no device calendar and its permission check answers no, so no calendar is ever
// created, written or deleted: a sync ends before it reads the calendar and switching the sync off
// only clears the setting. The rules below hold once a build grants the permission. Main thread
// only; a sync runs to its end before the next call starts, so two syncs never write at once.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/result.h"
#include "teaching/calendar.h"

namespace tq::teaching {

class TeachingData;

inline constexpr const char* LESSONS_CALENDAR_TITLE = "Tarvello \u00B7 Lessons";
inline constexpr const char* OLD_LESSONS_CALENDAR_TITLE = "Quorvia \u00B7 Lessons";

// The device-calendar facility as the sync needs it.
class DeviceCalendar {
 public:
  struct Source {
    QString id, name, type;  // type: "local", "caldav", ...
  };
  struct Calendar {
    QString id, title;
    std::optional<Source> source;
    bool allowsModifications = true;
  };
  struct NewCalendar {
    QString title, color, entityType, name, ownerAccount, accessLevel;
    Source source;
  };
  struct EventFields {
    QString title;
    std::int64_t startMs = 0, endMs = 0;
    std::optional<QString> location, notes;
  };
  struct Event {
    QString id;
    EventFields fields;
  };
  virtual ~DeviceCalendar() = default;
  virtual tq::Result<Calendar> defaultCalendar() = 0;
  virtual tq::Result<std::vector<Source>> sources() = 0;
  virtual tq::Result<std::vector<Calendar>> eventCalendars() = 0;
  virtual tq::Result<QString> createCalendar(const NewCalendar& calendar) = 0;
  virtual tq::Status retitleCalendar(const QString& id, const QString& title) = 0;
  virtual tq::Status deleteCalendar(const QString& id) = 0;
  virtual tq::Result<std::vector<Event>> events(const QString& calendarId, std::int64_t fromMs, std::int64_t toMs) = 0;
  virtual tq::Result<QString> createEvent(const QString& calendarId, const EventFields& event) = 0;
  virtual tq::Status updateEvent(const QString& eventId, const EventFields& event) = 0;
  virtual tq::Status deleteEvent(const QString& eventId) = 0;
};

// This build's permission check: no, without asking anybody.
bool ensureCalendarPermission();

struct LessonCalendarEntry {
  QString key, title, notes;
  std::optional<QString> location;
  std::int64_t startMs = 0, endMs = 0;
};
// lessonId (else eventId, else "x") | student | day.
QString calendarSyncKey(const LessonOccurrence& occurrence);
LessonCalendarEntry calendarEntryOf(const LessonOccurrence& occurrence, const QString& studentName);
// The key of the first tag in an event's notes ("[tarvello:…]" or the older "[quorvia:…]").
std::optional<QString> calendarTagKey(const std::optional<QString>& notes);

struct CalendarSyncCounts {
  int written = 0, removed = 0;
};

class CalendarSync {
 public:
  using Warn = std::function<void(const QString& line)>;
  // `calendar` null: no facility (this build). Warnings go to `warn`, else to the console, as
  // "[calendarSync] <message>: <error>".
  CalendarSync(TeachingData& data, DeviceCalendar* calendar, std::function<bool()> permission = ensureCalendarPermission,
               const Clock& clock = processClock(), Warn warn = {});
  // The lessons calendar's id, found or made; nothing without permission or on failure.
  std::optional<QString> ensureLessonsCalendar();
  CalendarSyncCounts syncOccurrencesToCalendar(double weeks = 8);
  void disableCalendarSync();

 private:
  void warn(const QString& message, const QString& error);
  std::optional<QString> openLessonsCalendar();

  TeachingData& data_;
  DeviceCalendar* calendar_;
  std::function<bool()> permission_;
  const Clock& clock_;
  Warn warn_;
  bool running_ = false;
  CalendarSyncCounts current_;
};

}  // namespace tq::teaching
