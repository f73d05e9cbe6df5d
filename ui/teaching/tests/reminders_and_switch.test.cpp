/*
 * Covers the stored teaching switch, the start-up run and the reminders. The store reads and
 * writes its key-value file in the background, so those tests pump the event loop until a result
 * shows up. The planner is given its inputs and the current time directly and returns reminders,
 * which are compared by id, local due time and text. Rescheduling and start-up run against a test
 * database and a notification facility that records what it is told, so the order of clearing old
 * reminders and adding new ones can be checked.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "berlin.h"
#include "db_testing/test_database.h"
#include "teaching/teaching_data.h"
#include "teaching/teaching_reminders.h"
#include "teaching/teaching_switch.h"
#include "test_support/qt_app.h"
#include "webview/key_value_store.h"

using namespace tq::teaching;
using tq::Json;
using tq::teaching::testing::dayText;
using tq::teaching::testing::localMs;

namespace {

void ensureApp() { tq::test_support::qtApp(); }

// Gives up after 400 rounds of 5 ms, about two seconds, and does not report it, so callers check
// the condition again afterwards.
void waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 400 && !done(); ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
}

// Stands in for the system's notifications. Cancelling is recorded but does not shorten the listed
// entries, so a later run sees the same ones again.
class RecordingNotifications final : public LocalNotifications {
 public:
  std::vector<Scheduled> listed;
  std::vector<QString> cancelled;
  std::vector<TeachingReminder> scheduled;
  // Negative means scheduling does not fail; otherwise it is the number of reminders accepted
  // before the facility reports that it is full.
  int failAfter = -1;
  tq::Result<std::vector<Scheduled>> list() override { return listed; }
  tq::Status cancel(const std::vector<QString>& ids) override {
    cancelled.insert(cancelled.end(), ids.begin(), ids.end());
    return {};
  }
  tq::Status schedule(const TeachingReminder& r) override {
    if (failAfter >= 0 && int(scheduled.size()) >= failAfter) return tq::fail("full");
    scheduled.push_back(r);
    return {};
  }
};

// Builds an occurrence whose key joins day and student, as in "t@<day>#a". That key comes back in
// the ids of the attendance reminders, so the expected ids below are built the same way.
LessonOccurrence at(const QString& student, std::int64_t day, int start, int duration,
                    const QString& status = status::scheduled) {
  LessonOccurrence o;
  o.key = "t@" + QString::number(day) + "#" + student;
  o.studentId = student;
  o.date = day;
  o.startMinutes = start;
  o.durationMinutes = duration;
  o.status = status;
  return o;
}

Student named(const QString& id, const QString& name) {
  Student s;
  s.id = id;
  s.name = name;
  return s;
}

// Keyed by id, so the planner's order does not matter. Two reminders with the same id would fold
// into one entry here.
std::map<std::string, std::string> byId(const std::vector<TeachingReminder>& list) {
  std::map<std::string, std::string> out;
  for (const auto& r : list) out[r.id.toStdString()] = dayText(r.dueMs) + " " + r.body.toStdString();
  return out;
}

}  // namespace

TEST(TeachingSwitch, TheStoreHydratesAndTheSwitchStaysOff) {
  ensureApp();
  // The process id keeps test processes that run at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("tq-teaching-store-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto storage = tq::webview::KeyValueStore::open(dir / "store.json");
  ASSERT_TRUE(storage.ok());
  // Teaching mode survives loading only beside a real true. A stored 1 still counts as enabled but
  // falls back to practice, as do a disabled entry, broken text and a missing key.
  const struct {
    std::optional<const char*> stored;
    bool enabled;
    const char* mode;
  } cases[] = {{R"({"enabled":false,"mode":"teaching"})", false, "practice"},
               {R"({"enabled":true,"mode":"teaching"})", true, "teaching"},
               {R"({"enabled":1,"mode":"teaching"})", true, "practice"},
               {"not json", false, "practice"},
               {std::nullopt, false, "practice"}};
  for (const auto& c : cases) {
    if (c.stored) ASSERT_TRUE((*storage)->set(TEACHING_STORE_KEY, *c.stored).ok());
    else ASSERT_TRUE((*storage)->remove(TEACHING_STORE_KEY).ok());
    // A fresh store for each case, because a store that has hydrated would no longer show how the
    // text is read.
    TeachingStore store(**storage);
    EXPECT_FALSE(store.enabledForScreen());  // starts the read
    waitFor([&] { return store.hydrated(); });
    EXPECT_TRUE(store.hydrated());
    EXPECT_EQ(store.enabled(), c.enabled) << c.stored.value_or("(none)");
    EXPECT_EQ(store.modeText(), c.mode) << c.stored.value_or("(none)");
    // Holds even for the case that loads as enabled and in teaching mode: the view also depends on
    // teachingEnabled(), which is false.
    EXPECT_EQ(store.journalView(), JournalMode::practice);
    EXPECT_FALSE(teachingEnabled());
  }

  TeachingStore store(**storage);
  store.setMode(JournalMode::teaching);
  // Switching off also puts the mode back to practice, and that is what gets written.
  store.setEnabled(false);
  waitFor([&] { return (*storage)->get(TEACHING_STORE_KEY) == R"({"enabled":false,"mode":"practice"})"; });
  EXPECT_EQ((*storage)->get(TEACHING_STORE_KEY), R"({"enabled":false,"mode":"practice"})");
  store.setEnabled(true);
  // Switching on again does not restore the teaching mode chosen earlier; it has to be set anew.
  EXPECT_EQ(store.mode(), JournalMode::practice);
  store.setMode(JournalMode::teaching);
  EXPECT_EQ(store.journalView(), JournalMode::practice);  // the switch answers no
  // Writes land later, so the test waits for the text. The exact string also fixes the key order
  // and the form of the stored JSON.
  waitFor([&] { return (*storage)->get(TEACHING_STORE_KEY) == R"({"enabled":true,"mode":"teaching"})"; });
  EXPECT_EQ((*storage)->get(TEACHING_STORE_KEY), R"({"enabled":true,"mode":"teaching"})");
  // The journal's control names the view; an unknown name leaves it.
  store.setModeText("practice");
  EXPECT_EQ(store.mode(), JournalMode::practice);
  store.setModeText("lessons");
  EXPECT_EQ(store.mode(), JournalMode::practice);
  store.setModeText("teaching");
  EXPECT_EQ(store.mode(), JournalMode::teaching);
  storage->reset();
  std::filesystem::remove_all(dir);
}

TEST(TeachingSwitch, StartUpReportsAFailedMigrationAndGoesOn) {
  ensureApp();
  tq::db::testing::TestDatabase fixture{"teaching-boot"};
  TeachingData data(*fixture.repo);
  data.createStudent({.firstName = "Ana"});
  // Leaves the migration with old field values to move, while the next statement removes the table
  // they belong in, so that step fails.
  fixture.database->runSync("UPDATE students SET custom_fields = '{\"a\":\"b\"}'");
  fixture.database->execSync("DROP TABLE custom_fields");
  const auto dir = std::filesystem::temp_directory_path() / ("tq-teaching-boot-" + std::to_string(::getpid()));
  auto storage = tq::webview::KeyValueStore::open(dir / "store.json");
  ASSERT_TRUE(storage.ok());
  TeachingStore store(**storage);
  RecordingNotifications facility;
  // One entry of each tag, to show that clearing picks out the teaching ones and leaves the
  // practice reminder alone.
  facility.listed = {{"teaching.quiet.x", {{"tag", "teaching"}}}, {"tq-practice", {{"tag", "practice"}}}};
  TeachingReminders reminders(data, facility);
  std::vector<std::string> reported;
  // The callback keeps the tag alone. One entry means that the other start-up steps reported
  // nothing and the failure did not escape to the caller.
  runTeachingStartup(store, data, reminders, [&](const std::exception&, const char* tag) { reported.push_back(tag); });
  EXPECT_EQ(reported, std::vector<std::string>{"teaching-migration"});
  waitFor([&] { return store.hydrated() && !facility.cancelled.empty(); });
  EXPECT_TRUE(store.hydrated());
  // With the switch off the run only clears teaching reminders left from before.
  EXPECT_EQ(facility.cancelled, std::vector<QString>{"teaching.quiet.x"});
  EXPECT_TRUE(facility.scheduled.empty());
  storage->reset();
  std::filesystem::remove_all(dir);
}

TEST(TeachingReminderPlan, QuietHoursMoveDueTimesByTheClock) {
  tq::teaching::testing::useBerlinTime();
  const ReminderPrefs defaults;
  // 1320 to 480 is 22:00 to 08:00, across midnight. A due time inside moves to the end of the
  // window by the wall clock: adding 8.5 elapsed hours to 23:30 on 28 March would give 09:00, not
  // 08:00. 600 to 720 is a window within one day, and equal ends mean no quiet hours at all.
  const struct {
    std::int64_t due;
    int from, to;
    const char* moved;
  } cases[] = {{localMs(2026, 3, 28, 23, 30), 1320, 480, "2026-03-29 08:00"},  // onto the 23-hour day
               {localMs(2026, 10, 25, 3, 0), 1320, 480, "2026-10-25 08:00"},
               {localMs(2026, 6, 1, 21, 59), 1320, 480, "2026-06-01 21:59"},
               {localMs(2026, 6, 1, 11, 0), 600, 720, "2026-06-01 12:00"},
               {localMs(2026, 6, 1, 23, 0), 600, 600, "2026-06-01 23:00"},
               {localMs(2026, 6, 1, 0, 0), 1320, 480, "2026-06-01 08:00"}};
  for (const auto& c : cases) {
    ReminderPrefs p = defaults;
    p.quietFrom = c.from;
    p.quietTo = c.to;
    EXPECT_EQ(dayText(outOfQuietHours(c.due, p)), c.moved) << dayText(c.due);
  }
  EXPECT_TRUE(inQuietHours(1439, 1320, 480));
  // The start belongs to the window and the end does not, so a reminder moved to 08:00 is not
  // moved again.
  EXPECT_FALSE(inQuietHours(480, 1320, 480));
  // Unreadable text gives the same preferences as none at all.
  EXPECT_EQ(readReminderPrefs(QString("{")), readReminderPrefs(std::nullopt));
  // Values that are given replace the defaults one by one, and unknown keys are kept.
  const Json only = readReminderPrefs(QString(R"({"tomorrowAt":1200,"extra":1})"));
  EXPECT_EQ(only["tomorrowAt"], 1200);
  EXPECT_EQ(only["extra"], 1);
  EXPECT_EQ(reminderPrefsOf(only).tomorrowAt, 1200);
  EXPECT_EQ(reminderPrefsOf(only).quietTo, 480);
}

TEST(TeachingReminderPlan, PlansEachKindWithItsTextAndTime) {
  tq::teaching::testing::useBerlinTime();
  const std::int64_t now = localMs(2026, 10, 24, 23, 0);  // the evening before the autumn change
  const Day today = localMs(2026, 10, 24);
  ReminderInputs in;
  // Turns on the two kinds this plan needs besides attendance and the evening notice.
  in.prefs.unpaid = in.prefs.quiet = true;
  Student ana = named("a", "Ana");
  ana.rateCents = 5000;
  Student bo = named("b", "Bo");
  // Ten lessons in the package, one payment and nine held lessons below leave one, which triggers
  // the notice.
  bo.packageSize = 10;
  Student cy = named("c", "Cy");
  in.students = {ana, bo, cy};
  // Tonight's 20:30, tomorrow's 17:00 and 21:00, a called-off lesson in three days, and 9:00 and
  // 10:00 in four. Attendance falls due two hours after the end: 17:00 + 60 min gives 20:00, while
  // 21:00 + 60 min gives midnight, which moves to 08:00.
  in.occurrences = {at("a", today, 1230, 30), at("b", addDays(today, 1), 1020, 60), at("a", addDays(today, 1), 1260, 60),
                    at("a", addDays(today, 3), 600, 45, status::cancelledTeacher), at("b", addDays(today, 4), 540, 45),
                    at("a", addDays(today, 4), 600, 45)};
  auto lesson = [](const QString& id, const QString& student, Day day, const QString& status) {
    LessonEvent e;
    e.id = id;
    e.studentId = student;
    e.date = day;
    e.status = status;
    e.durationMinutes = 60;
    return e;
  };
  // Two held lessons at 5000 cents and no payment make the €100 Ana owes.
  in.events = {lesson("a1", "a", addDays(today, -1), status::done), lesson("a2", "a", addDays(today, -2), status::done)};
  for (int i = 0; i < 9; ++i) in.events.push_back(lesson("b" + QString::number(i), "b", addDays(today, -1), status::done));
  // Cy's last lesson lies 22 days back and nothing is booked, one day past the limit.
  in.events.push_back(lesson("c1", "c", addDays(today, -22), status::done));
  Payment paid;
  paid.studentId = "b";
  in.payments = {paid};

  const auto plan = byId(planTeachingReminders(in, now));
  const std::string key25 = "t@" + std::to_string(addDays(today, 1)) + "#";
  const std::map<std::string, std::string> expected = {
      // 20:30 + 30 min ended at 21:00: due 23:00, not after now; quiet hours move it to the morning.
      {"teaching.attend.t@" + std::to_string(today) + "#a", "2026-10-25 08:00 Ana's lesson ended and is still unmarked. Mark it →"},
      {"teaching.attend." + key25 + "b", "2026-10-25 20:00 Bo's lesson ended and is still unmarked. Mark it →"},
      {"teaching.attend." + key25 + "a", "2026-10-26 08:00 Ana's lesson ended and is still unmarked. Mark it →"},
      {"teaching.tomorrow." + std::to_string(addDays(today, 3)), "2026-10-27 21:00 Tomorrow: 2 lessons, first at 9:00."},
      {"teaching.package.b", "2026-10-25 09:00 Bo's package is running out — 1 left."},
      {"teaching.owes.a", "2026-10-25 09:00 Ana owes €100."},
      {"teaching.quiet.c", "2026-10-25 09:00 You haven't seen Cy in a while."}};
  // Comparing whole maps also proves that nothing else is planned, such as attendance for the
  // lessons four days ahead.
  EXPECT_EQ(plan, expected);
  // This evening's notice for the 25th was due at 21:00, outside the quiet hours, so it is past and
  // dropped; the evening before the day whose lesson is called off gets none.

  // Exactly 21 days is not long enough; 9,999 cents owed are not enough; a booked lesson prevents quiet.
  in.events.back().date = addDays(today, -21);
  // Removes a2, leaving Ana one held lesson. At the new rate of 9999 cents she owes one cent less
  // than 10,000.
  in.events.erase(in.events.begin() + 1);
  ana.rateCents = 9999;
  // The list holds copies, so the changed rate has to be put back into it.
  in.students[0] = ana;
  in.prefs.markAttendance = in.prefs.tomorrow = false;
  const auto fewer = byId(planTeachingReminders(in, now));
  EXPECT_FALSE(fewer.count("teaching.quiet.c"));
  EXPECT_FALSE(fewer.count("teaching.owes.a"));
  // What remains is Bo's package notice, whose inputs were not touched.
  EXPECT_EQ(fewer.size(), 1u);
  EXPECT_TRUE(planTeachingReminders({}, now).empty());
}

TEST(TeachingReminderPlan, ReschedulingCancelsFirstAndStopsAtAFailure) {
  ensureApp();
  tq::teaching::testing::useBerlinTime();
  tq::db::testing::TestDatabase fixture{"teaching-reminders", localMs(2026, 3, 25, 10)};
  TeachingData data(*fixture.repo);
  const Id ana = data.createStudent({.firstName = "Ana"});
  for (int d = 0; d < 4; ++d) data.createOneOffLesson(ana, localMs(2026, 3, 26 + d), 900, 60);
  RecordingNotifications facility;
  // The tag decides what is cleared, not the id: "teaching.other" starts like a teaching reminder
  // but carries another tag and stays.
  facility.listed = {{"teaching.tomorrow.1", {{"tag", "teaching"}}}, {"teaching.other", {{"tag", "x"}}}};
  bool on = true;
  TeachingReminders reminders(data, facility, [&] { return on; }, fixture.clock);
  ASSERT_TRUE(reminders.reschedule().ok());
  EXPECT_EQ(facility.cancelled, std::vector<QString>{"teaching.tomorrow.1"});
  EXPECT_EQ(facility.scheduled.size(), 5u);  // tomorrow's lesson unmarked, and four evening notices
  facility.scheduled.clear();
  // Two reminders are accepted and the third fails. The run stops there and returns the failure,
  // and the two already scheduled are kept.
  facility.failAfter = 2;
  EXPECT_FALSE(reminders.reschedule().ok());
  EXPECT_EQ(facility.scheduled.size(), 2u);
  // The switch is asked on each run, so the same object now succeeds without scheduling anything.
  on = false;
  facility.scheduled.clear();
  EXPECT_TRUE(reminders.reschedule().ok());
  EXPECT_TRUE(facility.scheduled.empty());
  // With the switch on, a platform without notifications is reported as a failure, not passed
  // over.
  EXPECT_FALSE(TeachingReminders(data, unavailableNotifications(), [] { return true; }, fixture.clock).reschedule().ok());

  std::vector<LessonEvent> missed(3);
  missed[0].id = "m0";
  missed[0].status = status::noShow;
  missed[1].id = "m1";
  missed[1].status = status::excused;
  missed[2].id = "up";
  missed[2].status = status::makeup;
  missed[2].makeupForId = "m0";
  // m0 is made up for by "up", which leaves m1. Once the make-up lesson is deleted below, m0 is
  // pending again and the count is 2.
  EXPECT_EQ(pendingMakeups(missed), 1);
  missed[2].deletedAt = 1;
  EXPECT_EQ(pendingMakeups(missed), 2);

  EXPECT_EQ(writeReminderPrefs(data, {{"quiet", true}})["quiet"], true);
  // A write merges with what is stored, so "quiet" from the previous call is still there.
  EXPECT_EQ(writeReminderPrefs(data, {{"tomorrowAt", 1200}})["quiet"], true);
}
