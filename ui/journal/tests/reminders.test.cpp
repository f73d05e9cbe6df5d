/*
 * Checks how practice reminders are scheduled, permitted and opened, against a host that keeps its
 * jobs in memory. Commands go from PracticeReminders through NotificationClient to FakeHost, which
 * passes them to Jobs and, unless a test says otherwise, answers inside the same call. Settings
 * are written to the database first, and a reschedule then brings the host's jobs in line with
 * them. Opened reminders come the other way, as a host event after which the last response is
 * looked up.
 */
#include "journal/reminders.h"

#include "db/repository.h"
#include "fake_host.h"
#include "fixture.h"

namespace tq::journal::test {
namespace {

// A host that keeps the jobs it is given and answers at once.
struct Jobs {
  // Sorted by id, so ids() gives a fixed order, and scheduling an id again replaces its job.
  std::map<std::string, tq::Json> scheduled;
  std::string permission = "granted";
  std::string missing;  // what the desktop lacks: answered as a refusal that names it
  std::vector<std::string> cancelled;
  bool refuseSchedules = false;
  // Answers the notification commands the tests depend on; other commands succeed with a null
  // result.
  tq::Result<tq::Json> operator()(const std::string& command, const tq::Json& args) {
    if (command == "notification_list") {
      tq::Json out = tq::Json::array();
      for (const auto& [id, job] : scheduled) out.push_back(job);
      return out;
    }
    if (command == "notification_cancel") {
      cancelled.push_back(args["id"]);
      scheduled.erase(args["id"].get<std::string>());
      return tq::Json();
    }
    if (command == "notification_schedule") {
      // The command fails as a whole and stores no job.
      if (refuseSchedules) return tq::fail("Notifications are not enabled");
      scheduled[args["job"]["id"].get<std::string>()] = args["job"];
      return tq::Json();
    }
    // Must come before the plain permission answer below, which matches the same command and would
    // hide the missing part.
    if (command == "notification_permission" && !missing.empty())
      return tq::Json{{"granted", false}, {"canAskAgain", false}, {"missing", missing}, {"status", "denied"}};
    if (command == "notification_permission")
      return tq::Json{{"granted", permission == "granted"}, {"canAskAgain", permission == "undetermined"}, {"status", permission}};
    if (command == "notification_last_response") return lastResponse;
    return tq::Json();
  }
  // Null until a test sets it, which means that no notification has been opened.
  tq::Json lastResponse;
};

// The members are declared in the order they depend on one another: the client points to the host,
// and the reminders point to the client.
struct RemindersTest : JournalFixture {
  RemindersTest() {
    host.autoAnswer = true;
    host.answer = [this](const std::string& c, const tq::Json& a) { return jobs(c, a); };
  }
  void settings(tq::Json patch) { tdb.repo->updateSettings(patch); }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& [id, job] : jobs.scheduled) out.push_back(id);
    return out;
  }
  // Relies on the host answering at once, so that the callback has run before the call returns.
  // The callback is expected after a refusal as well.
  void reschedule() {
    bool done = false;
    reminders.rescheduleReminders([&] { done = true; });
    ASSERT_TRUE(done);
  }
  FakeHost host;
  Jobs jobs;
  NotificationClient client{{&host, &tdb.clock, timers.factory()}};
  int homeOpened = 0;
  bool tourRunning = false;
  PracticeReminders reminders{{&client, tdb.repo.get(), events.fn(), [this] { return tourRunning; },
                               [this] { ++homeOpened; }}};
};

// The settings count weekdays from Monday = 1 to Sunday = 7, the triggers from Sunday = 1 to
// Saturday = 7. So 1, 3 and 5 become 2, 4 and 6, and 7 wraps round to 1.
TEST_F(RemindersTest, ChosenWeekdaysBecomeWeeklyJobsAndTheDailyOneGoes) {
  settings({{"reminderEnabled", 1}, {"reminderHour", 19}, {"reminderMinute", 0}});
  reschedule();
  EXPECT_EQ(ids(), std::vector<std::string>{"tq-reminder-daily"});
  settings({{"reminderWeekdays", "[1,3,5]"}});
  reschedule();
  EXPECT_EQ(ids(), (std::vector<std::string>{"tq-reminder-1", "tq-reminder-3", "tq-reminder-5"}));
  EXPECT_EQ(jobs.scheduled["tq-reminder-1"]["trigger"]["weekday"], 2);
  EXPECT_EQ(jobs.scheduled["tq-reminder-3"]["trigger"]["weekday"], 4);
  EXPECT_EQ(jobs.scheduled["tq-reminder-5"]["trigger"]["weekday"], 6);
  // Only the job that was really there is cancelled; the list from the host decides, not a fixed
  // set of ids.
  EXPECT_EQ(jobs.cancelled, std::vector<std::string>{"tq-reminder-daily"});
  const tq::Json& job = jobs.scheduled["tq-reminder-1"];
  EXPECT_EQ(job["title"], "Time to practice \U0001F3B8");
  EXPECT_EQ(job["body"], "A few minutes on the instrument beat zero. Ready?");
  EXPECT_EQ(job["silent"], false);
  EXPECT_EQ(job["data"], (tq::Json{{"type", "practice_reminder"}}));
  EXPECT_EQ((*events.last("reminder_notification_scheduled")), (tq::Json{{"hour", 19}, {"minute", 0}, {"days", 3}}));
  settings({{"reminderWeekdays", "[7]"}});
  reschedule();
  EXPECT_EQ(jobs.scheduled["tq-reminder-7"]["trigger"]["weekday"], 1);  // Sunday
}

TEST_F(RemindersTest, UnusableWeekdaysMeanEveryDay) {
  settings({{"reminderEnabled", 1}});
  // An empty list, days outside 1 to 7, text that is not JSON, and all seven days with one
  // repeated. The last needs one daily job rather than seven weekly ones.
  for (const char* stored : {"[]", "[0,9]", "oops", "[1,2,3,4,5,6,7,7]"}) {
    settings({{"reminderWeekdays", stored}});
    reschedule();
    EXPECT_EQ(ids(), std::vector<std::string>{"tq-reminder-daily"}) << stored;
  }
}

TEST_F(RemindersTest, MidnightIsAValidReminderTime) {
  settings({{"reminderEnabled", 1}, {"reminderHour", 0}, {"reminderMinute", 0}});
  reschedule();
  // The first 11 characters are the date and its separator, so the rest is the time. Hour 0 must
  // not be taken for a time that was not set.
  EXPECT_EQ(jobs.scheduled["tq-reminder-daily"]["trigger"]["start"].get<std::string>().substr(11), "00:00:00");
  EXPECT_EQ((*events.last("reminder_notification_scheduled"))["hour"], 0);
}

TEST_F(RemindersTest, OffOrWithoutPermissionEverythingIsCancelledAndNoOneIsAsked) {
  settings({{"reminderEnabled", 1}});
  reschedule();
  // Not yet asked counts like no permission here: the job scheduled before is removed, and the run
  // only checks the permission without prompting for it.
  jobs.permission = "undetermined";
  reschedule();
  EXPECT_TRUE(ids().empty());
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "notification_permission"), 2);
  for (const auto& c : host.log) EXPECT_NE(c, "notification_open_settings");
  jobs.permission = "granted";
  reschedule();
  settings({{"reminderEnabled", 0}});
  reschedule();
  EXPECT_TRUE(ids().empty());
}

TEST_F(RemindersTest, ARefusedScheduleEndsQuietlyWithoutTheEvent) {
  settings({{"reminderEnabled", 1}});
  // reschedule() still expects its callback, so a refusal must end the run and not leave it
  // hanging.
  jobs.refuseSchedules = true;
  reschedule();
  EXPECT_EQ(events.count("reminder_notification_scheduled"), 0);
}

TEST_F(RemindersTest, RunsFollowOneAnother) {
  host.autoAnswer = false;
  settings({{"reminderEnabled", 1}});
  std::vector<int> finished;
  reminders.rescheduleReminders([&] { finished.push_back(1); });
  reminders.rescheduleReminders([&] { finished.push_back(2); });
  ASSERT_EQ(host.pending.size(), 1u);  // the second run waits for the first
  // Switched on before the held call is answered, so the commands that follow from it are answered
  // directly and both runs can finish.
  host.autoAnswer = true;
  host.answerAll();
  EXPECT_EQ(finished, (std::vector<int>{1, 2}));
  // The second run is not merged into the first: it asks for the list again, and so sees the jobs
  // as the first one left them.
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "notification_list"), 2);
}

TEST_F(RemindersTest, PermissionAnswers) {
  struct Case {
    std::string host, answer;
  } cases[] = {{"granted", "granted"}, {"undetermined", "undetermined"}, {"denied", "denied"}};
  for (const auto& c : cases) {
    jobs.permission = c.host;
    std::string got;
    reminders.getReminderPermission([&](std::string p) { got = p; });
    EXPECT_EQ(got, c.answer);
  }
  // A desktop without a notification service or a systemd user manager: which one is missing.
  for (const char* part : {"notifications", "scheduler", "desktopEntry"}) {
    // The host's status is "denied" here too; the named part is what turns the answer into
    // "unavailable:" plus its name.
    jobs.missing = part;
    std::string got;
    reminders.getReminderPermission([&](std::string p) { got = p; });
    EXPECT_EQ(got, std::string("unavailable:") + part);
    EXPECT_FALSE(reminderUnavailableText(got).isEmpty());
  }
  jobs.missing.clear();
  // Only a missing part has a text of its own; a plain refusal gives an empty one.
  EXPECT_TRUE(reminderUnavailableText("denied").isEmpty());
  EXPECT_NE(reminderUnavailableText("unavailable:scheduler"), reminderUnavailableText("unavailable:notifications"));
  jobs.permission = "denied";
  bool granted = true;
  reminders.requestReminderPermission([&](bool g) { granted = g; });
  EXPECT_FALSE(granted);
  // The counts cover the whole test, so they also show that the earlier permission checks sent
  // neither event.
  EXPECT_EQ(events.count("reminder_permission_prompted"), 1);
  EXPECT_EQ(events.count("reminder_permission_denied"), 1);
}

// The identifier is the same in each response, so only the date tells two openings apart.
tq::Json reminderResponse(std::int64_t date, const char* type = "practice_reminder") {
  return {{"actionIdentifier", "default"},
          {"notification",
           {{"date", date},
            {"request", {{"identifier", "tq-reminder-daily"}, {"content", {{"data", {{"type", type}}}}}, {"trigger", nullptr}}}}}};
}

TEST_F(RemindersTest, AnOpenedReminderGoesHomeOncePerIdentifierAndDate) {
  jobs.lastResponse = reminderResponse(1000);
  // Looks at the last response straight away, since the reminder may have been opened before
  // anyone was listening.
  auto undo = reminders.initReminderOpens();
  EXPECT_EQ(homeOpened, 1);
  host.raise("notification-response");  // the same activation through the event
  EXPECT_EQ(homeOpened, 1);
  EXPECT_EQ(events.count("reminder_notification_opened"), 1);
  // Another kind of notification arrives through the same event and is passed over because of its
  // type.
  jobs.lastResponse = reminderResponse(2000, "plan_block");
  host.raise("notification-response");
  EXPECT_EQ(homeOpened, 1);
  jobs.lastResponse = reminderResponse(3000);
  host.raise("notification-response");
  EXPECT_EQ(homeOpened, 2);
  // Ends the listening, so the response dated 4000 no longer opens Home.
  undo();
  jobs.lastResponse = reminderResponse(4000);
  host.raise("notification-response");
  EXPECT_EQ(homeOpened, 2);
}

TEST_F(RemindersTest, WhileTheTourRunsTheEventIsSentAndTheScreenStays) {
  tourRunning = true;
  reminders.handleResponse(reminderResponse(1000));
  EXPECT_EQ(homeOpened, 0);
  EXPECT_EQ(events.count("reminder_notification_opened"), 1);
  tourRunning = false;
  // The response was already used up during the tour, so handing it in again afterwards does not
  // open Home late.
  reminders.handleResponse(reminderResponse(1000));
  EXPECT_EQ(homeOpened, 0);
}

// The client has no host, and the repository and callbacks are empty. The calls still answer, so a
// caller that waits for its callback is not left waiting.
TEST(RemindersUnsupported, EverythingIsInert) {
  NotificationClient client{{}};
  Events events;
  PracticeReminders reminders{{&client, nullptr, events.fn(), {}, {}}};
  bool done = false;
  reminders.rescheduleReminders([&] { done = true; });
  EXPECT_TRUE(done);
  std::string permission;
  reminders.getReminderPermission([&](std::string p) { permission = p; });
  EXPECT_EQ(permission, "denied");
  bool granted = true;
  reminders.requestReminderPermission([&](bool g) { granted = g; });
  EXPECT_FALSE(granted);
  EXPECT_EQ(events.count("reminder_permission_denied"), 1);
  // The second pair of brackets calls the returned undo function, which has to be callable even
  // when nothing was registered.
  reminders.initReminderOpens()();
}

}  // namespace
}  // namespace tq::journal::test
