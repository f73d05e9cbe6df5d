/*
 * Runs CalendarSync against a calendar held in memory and a test database whose clock stands at
 * Tuesday 20 October 2026, 09:00 in Berlin. The tests change the profile, students or lessons
 * through TeachingData, run the sync, then read back its counts, the stored events and the
 * teacher_prefs row. Syncs within one test build on what the earlier ones left in the calendar, so
 * their order matters. The first test uses the build's own permission check, while the others use
 * the fixture's sync, which is granted permission.
 */
#include "teaching/calendar_sync.h"

#include <gtest/gtest.h>

#include "berlin.h"
#include "db_testing/test_database.h"
#include "teaching/teaching_data.h"

using namespace tq::teaching;
using tq::teaching::testing::dayText;
using tq::teaching::testing::localMs;

namespace {

// A device calendar in memory, for the rules that hold once a build grants the permission.
class MemoryCalendar final : public DeviceCalendar {
 public:
  std::vector<Calendar> calendars;
  // Sorted by id as text, which makes begin() the first event created, "ev-1", in the adoption
  // test.
  std::map<QString, std::pair<QString, Event>> stored;  // id -> (calendar, event)
  std::vector<Source> sourceList = {{"s-cal", "Work", "caldav"}, {"s-local", "Phone", "local"}};
  // One counter numbers calendars and events alike, so ids depend on creation order: a calendar
  // made first is "cal-1" and the event after it "ev-2".
  int nextId = 0, writes = 0;
  tq::Result<Calendar> defaultCalendar() override { return tq::fail("no default"); }
  tq::Result<std::vector<Source>> sources() override { return sourceList; }
  tq::Result<std::vector<Calendar>> eventCalendars() override { return calendars; }
  tq::Result<QString> createCalendar(const NewCalendar& c) override {
    created = c;
    calendars.push_back({"cal-" + QString::number(++nextId), c.title, c.source, true});
    return calendars.back().id;
  }
  tq::Status retitleCalendar(const QString& id, const QString& title) override {
    for (auto& c : calendars)
      if (c.id == id) c.title = title;
    return {};
  }
  tq::Status deleteCalendar(const QString& id) override {
    std::erase_if(calendars, [&](const Calendar& c) { return c.id == id; });
    return {};
  }
  tq::Result<std::vector<Event>> events_(const QString& calendarId) {
    std::vector<Event> out;
    for (const auto& [id, e] : stored)
      if (e.first == calendarId) out.push_back(e.second);
    return out;
  }
  // The time window is ignored, so a sync is handed events of any date. The duplicate stored below
  // at 1 to 2 ms after the epoch is found because of this.
  tq::Result<std::vector<Event>> events(const QString& calendarId, std::int64_t, std::int64_t) override { return events_(calendarId); }
  tq::Result<QString> createEvent(const QString& calendarId, const EventFields& f) override {
    const QString id = "ev-" + QString::number(++nextId);
    stored[id] = {calendarId, {id, f}};
    ++writes;
    return id;
  }
  tq::Status updateEvent(const QString& id, const EventFields& f) override {
    stored[id].second.fields = f;
    ++writes;
    return {};
  }
  tq::Status deleteEvent(const QString& id) override {
    stored.erase(id);
    return {};
  }
  std::optional<NewCalendar> created;
};

struct SyncFixture {
  SyncFixture() : data(*db.repo) {}
  // Members initialise in declaration order: the Berlin zone must be set before localMs computes
  // the database clock, and db must exist before data takes its repo. The comma expression gives
  // the void-like setup call a value to store.
  bool inBerlin = (tq::teaching::testing::useBerlinTime(), true);
  tq::db::testing::TestDatabase db{"teaching-sync", localMs(2026, 10, 20, 9), "id"};
  TeachingData data;
  MemoryCalendar calendar;
  std::vector<QString> warnings;
  // The warning callback captures this, so a fixture must stay where it was built and not be
  // copied or moved.
  CalendarSync sync{data, &calendar, [] { return true; }, db.clock, [this](const QString& w) { warnings.push_back(w); }};
};

}  // namespace

TEST(CalendarSyncRules, ThisBuildNeverTouchesACalendar) {
  SyncFixture f;
  CalendarSync offHere(f.data, &f.calendar, ensureCalendarPermission, f.db.clock);
  // With sync on and a calendar chosen, the zero counts below come from the refused permission and
  // not from the setting.
  f.data.setTeacherProfile({{"calendarSync", true}, {"calendarId", "cal-9"}});
  EXPECT_FALSE(ensureCalendarPermission());
  EXPECT_EQ(offHere.ensureLessonsCalendar(), std::nullopt);
  const auto counts = offHere.syncOccurrencesToCalendar();
  EXPECT_EQ(counts.written + counts.removed, 0);
  // A calendar with the saved id now exists, so disabling would have something to delete if
  // permission were granted.
  f.calendar.calendars.push_back({"cal-9", LESSONS_CALENDAR_TITLE, {}, true});
  offHere.disableCalendarSync();
  EXPECT_EQ(f.calendar.calendars.size(), 1u);  // only the setting is cleared
  EXPECT_EQ(f.db.row("SELECT calendar_sync, calendar_id FROM teacher_prefs")["calendar_sync"], 0);
  EXPECT_TRUE(f.db.row("SELECT calendar_id FROM teacher_prefs")["calendar_id"].is_null());
  EXPECT_EQ(CalendarSync(f.data, nullptr).syncOccurrencesToCalendar().written, 0);
}

TEST(CalendarSyncRules, AdoptsTheOlderCalendarAndKeepsEventsInPlace) {
  SyncFixture f;
  f.calendar.calendars = {{"other", "Birthdays", {}, true}, {"old", OLD_LESSONS_CALENDAR_TITLE, {}, true}};
  EXPECT_EQ(f.sync.syncOccurrencesToCalendar().written, 0);  // sync off: nothing read
  EXPECT_TRUE(f.calendar.stored.empty());
  f.data.setTeacherProfile({{"calendarSync", true}});
  // No calendar id is saved yet, so the match is made by the old title; the calendar is then
  // renamed and its id saved.
  EXPECT_EQ(f.sync.ensureLessonsCalendar(), "old");
  EXPECT_EQ(f.calendar.calendars[1].title, LESSONS_CALENDAR_TITLE);
  EXPECT_EQ(f.db.row("SELECT calendar_id FROM teacher_prefs")["calendar_id"], "old");

  const Id ana = f.data.createStudent({.firstName = "Ana"});
  // Weekdays count from Monday as 0, so 6 is Sunday. Minute 990 is 16:30, and 45 minutes later is
  // 17:15.
  const Id lesson = f.data.createLessonTemplate(ana, 6, 990, 45, QString("Studio"), 1, localMs(2026, 10, 1));
  // Sundays 25 Oct (the autumn change) and 1 Nov within a sync of 2 weeks from Tue 20 Oct.
  auto counts = f.sync.syncOccurrencesToCalendar(2);
  EXPECT_EQ(counts.written, 2);
  ASSERT_EQ(f.calendar.stored.size(), 2u);
  const auto first = f.calendar.stored.begin()->second.second;
  EXPECT_EQ(first.fields.title, "Ana");
  EXPECT_EQ(dayText(first.fields.startMs), "2026-10-25 16:30");
  EXPECT_EQ(dayText(first.fields.endMs), "2026-10-25 17:15");
  // The key joins template, student and the local midnight of the day. It holds no start time, so
  // a lesson moved within its day still finds its event.
  const QString key = lesson.c_str() + QString("|") + ana.c_str() + "|" + QString::number(localMs(2026, 10, 25));
  EXPECT_EQ(first.fields.notes, QString::fromUtf8("Lesson · Tarvello\n[tarvello:") + key + "]");

  // Again: nothing to write. Notes alone differing are left; a duplicate and a typed-in event stay apart.
  f.calendar.stored[first.id].second.fields.notes = "edited by hand [tarvello:" + key + "]";
  f.calendar.createEvent("old", {"Dentist", localMs(2026, 10, 22, 9), localMs(2026, 10, 22, 10), {}, QString("mine")});
  // The other marker with the same key also counts as this lesson's event, so it is the duplicate
  // that goes. Two lessons and the dentist remain.
  f.calendar.createEvent("old", {"Ana", 1, 2, {}, "[quorvia:" + key + "]"});
  f.calendar.writes = 0;
  counts = f.sync.syncOccurrencesToCalendar(2);
  EXPECT_EQ(counts.written, 0);
  EXPECT_EQ(counts.removed, 1);
  EXPECT_EQ(f.calendar.stored.size(), 3u);
  EXPECT_TRUE(f.calendar.stored.count(first.id));

  // Stored as an event the lesson keeps its key; a new time updates in place; called off, it goes.
  const auto occurrences = f.data.getOccurrences(localMs(2026, 10, 25), localMs(2026, 10, 26));
  const Id event = f.data.materializeOccurrence(occurrences.at(0));
  f.data.updateLessonEvent(event, {{"startMinutes", 1020}});
  counts = f.sync.syncOccurrencesToCalendar(2);
  EXPECT_EQ(counts.written, 1);
  EXPECT_EQ(counts.removed, 0);
  EXPECT_EQ(dayText(f.calendar.stored[first.id].second.fields.startMs), "2026-10-25 17:00");
  f.data.setLessonEventStatus(event, status::cancelledTeacher);
  // Both ends name the same day, which closes all of 1 November. With the cancelled lesson of 25
  // October that makes two removals.
  f.data.createClosure(localMs(2026, 11, 1), localMs(2026, 11, 1));
  counts = f.sync.syncOccurrencesToCalendar(2);
  EXPECT_EQ(counts.removed, 2);
  EXPECT_EQ(f.calendar.stored.size(), 1u);  // the dentist
  EXPECT_TRUE(f.warnings.empty());

  // With permission granted, the adopted calendar itself is deleted and "Birthdays" stays.
  f.sync.disableCalendarSync();
  EXPECT_EQ(f.calendar.calendars.size(), 1u);
}

TEST(CalendarSyncRules, MakesACalendarOnALocalSourceAndCoversAtLeastAWeek) {
  SyncFixture f;
  f.data.setTeacherProfile({{"calendarSync", true}});
  const Id ana = f.data.createStudent({.firstName = "Ana"});
  f.data.createLessonTemplate(ana, 3, 600, 60, {}, 1, localMs(2026, 10, 1));
  // Zero weeks is raised to one: 20 to 27 October holds Thursday the 22nd but not the 29th.
  const auto counts = f.sync.syncOccurrencesToCalendar(0);
  EXPECT_EQ(counts.written, 1);  // Thursday 22 Oct only
  ASSERT_TRUE(f.calendar.created);
  EXPECT_EQ(f.calendar.created->source.id, "s-local");
  EXPECT_EQ(f.calendar.created->name, "tarvello-lessons");
  EXPECT_EQ(f.calendar.created->color, "#E2A33C");
  EXPECT_EQ(f.db.row("SELECT calendar_id FROM teacher_prefs")["calendar_id"], "cal-1");
  // The saved "cal-1" no longer matches a calendar and there is no source to create one on, so the
  // result is empty.
  f.calendar.sourceList.clear();
  f.calendar.calendars.clear();
  EXPECT_EQ(f.sync.ensureLessonsCalendar(), std::nullopt);
}
