// The reminders over the real notification service: turning the daily reminder on writes the
// systemd user timer and its service, and switching to weekdays replaces them. The unit folder is a
// temporary one and systemctl is recorded, not run.
// The host's headers come before Qt's, whose "emit" keyword would swallow a member of that name.
#include "notify_service/service.h"
#include "notify_linux/scheduler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "db/repository.h"
#include "fixture.h"
#include "journal/plan_run.h"
#include "journal/reminders.h"
#include "test_support/temp_dir.h"

namespace tq::journal::test {
namespace {

namespace fs = std::filesystem;

using test_support::readText;

// Shows nothing and succeeds at everything. Only server can be changed, and the service sees that
// change because it shares this object with the fixture.
struct QuietToasts final : notify::ToastCenter {
  // `disabled`: no notification server on the session bus.
  notify::NotifierSetting server = notify::NotifierSetting::enabled;
  Status createNotifier() override { return {}; }
  Result<notify::NotifierSetting> setting() override { return server; }
  Status show(const notify::ToastRequest&) override { return {}; }
  Status openHistory() override { return {}; }
  Status removeGroupedTag(const std::string&, const std::string&) override { return {}; }
  Status clearAll() override { return {}; }
};

// The service's commands as the host channel answers them: later, on the caller's thread.
struct ServiceHost final : NotificationHost {
  explicit ServiceHost(commands::NotificationService& s) : service(s) {}
  void call(const std::string& command, tq::Json args, Done done) override {
    // Picks the service method by command name; a name that matches none becomes a failure like
    // any other, so it ends up in errors too.
    commands::Answer a = command == "notification_list"          ? service.list()
                     : command == "notification_cancel"      ? service.cancel(args["id"].get<std::string>())
                     : command == "notification_schedule"    ? service.schedule(args["job"])
                     : command == "notification_permission"  ? service.permission(args["request"].get<bool>())
                     : command == "notification_last_response" ? service.lastResponse()
                                                                : commands::Answer::failure("unknown command");
    // Recorded as well as passed on, since a caller such as PlanBlockNotices::schedule gives the
    // test no result to look at.
    if (!a.ok()) {
      errors.push_back(command + ": " + a.error());
      return done(tq::fail(a.error()));
    }
    // The callback runs before call() returns, which lets the tests read a result on the next line
    // without an event loop.
    done(a.jsonValue());
  }
  std::vector<std::string> errors;
  // Accepts every listener and drops it, so no host event reaches the client in these tests.
  tq::Status listen(const std::string&, std::function<void()>) override { return {}; }
  commands::NotificationService& service;
};

struct HostServiceTest : JournalFixture {
  // Runs as a member initialiser, after the base fixture has made tdb. The data folder is set in
  // the environment before the service is built, so consent and job files land under tdb.dir /
  // data, where the tests read them.
  std::unique_ptr<commands::NotificationService> makeService() {
    ::setenv("TQ_DATA_DIR", (tdb.dir / "data").c_str(), 1);
    notify::Platform p;
    // The scheduler writes real unit files into units, while its systemctl calls only reach this
    // recorder. The lambda holds this, so systemctl and noManager must live as long as the
    // service.
    p.scheduler = notify::makeSystemdScheduler(units, [this](const std::vector<std::string>& args) {
      std::string line;
      for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
      systemctl.push_back(line);
      // Without a user manager systemctl fails every command, saying so on standard error.
      if (!noManager.empty()) return Result<notify::SystemctlOutcome>(notify::SystemctlOutcome{1, noManager});
      return Result<notify::SystemctlOutcome>(notify::SystemctlOutcome{});
    });
    p.toasts = toasts;
    // The desktop entry the installer writes, naming this program and its toast identity.
    fs::create_directories(tdb.dir);
    // An empty file is enough: it makes the path named by the desktop entry and by p.executable
    // exist.
    std::ofstream(exe) << "";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Tarvello\nExec=\"" << exe.string()
                         << "\" %F\nX-AppUserModel-ID=com.vantrelle.quorvia\n"
                            "X-AppUserModel-ToastActivatorCLSID={C922423D-86B1-4D6F-A829-5760F9E6A87C}\n";
    p.shortcuts = [this] { return std::vector<fs::path>{entry}; };
    // A fixed owner gives the unit files predictable names: this id is part of the names the tests
    // compare.
    p.ownerSid = []() -> Result<std::string> { return std::string("S-1-22-1-1000"); };
    p.appInFront = [] { return false; };
    p.openSettings = [] { return Status(); };
    p.executable = exe;
    // Waiting is skipped, so a pause the service asks for costs no test time.
    p.sleepMs = [](std::int64_t) {};
    return notify::makeNotificationService(std::move(p));
  }
  // Environment variables belong to the whole process; without this the folder of a finished test
  // would stay set for the next one.
  ~HostServiceTest() override { ::unsetenv("TQ_DATA_DIR"); }
  std::vector<std::string> unitTimers() {
    std::vector<std::string> out;
    if (fs::exists(units))
      for (const auto& e : fs::directory_iterator(units))
        if (e.path().extension() == ".timer") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  void reschedule() {
    bool done = false;
    reminders.rescheduleReminders([&] { done = true; });
    // Holds because the host answers at once; an answer still outstanding would fail here. ASSERT
    // leaves only this helper, not the test that called it.
    ASSERT_TRUE(done);
  }
  // The order from here to reminders matters: makeService() uses the three paths and toasts, and
  // service, host, client and reminders each need the one before. Destruction runs the other way,
  // so none outlives what it points to.
  fs::path units = tdb.dir / "systemd-user";
  fs::path exe = tdb.dir / "tarvello";
  fs::path entry = tdb.dir / "tarvello.desktop";
  std::vector<std::string> systemctl;
  std::string noManager;
  std::shared_ptr<QuietToasts> toasts = std::make_shared<QuietToasts>();
  std::unique_ptr<commands::NotificationService> service = makeService();
  std::unique_ptr<ServiceHost> host = std::make_unique<ServiceHost>(*service);
  NotificationClient client{{host.get(), nullptr, timers.factory()}};
  PracticeReminders reminders{{&client, tdb.repo.get(), events.fn(), {}, {}}};
};

TEST_F(HostServiceTest, TurningTheDailyReminderOnSchedulesItsUserTimer) {
  tdb.repo->updateSettings({{"reminderEnabled", 1}, {"reminderHour", 7}, {"reminderMinute", 45}});
  reschedule();
  EXPECT_TRUE(unitTimers().empty());  // the user has not consented yet
  bool granted = false;
  reminders.requestReminderPermission([&](bool g) { granted = g; });
  ASSERT_TRUE(granted);
  reschedule();
  ASSERT_EQ(unitTimers(), std::vector<std::string>{"Tarvello-Notification-S-1-22-1-1000-tq-reminder-daily.timer"});
  const std::string timer = readText(units / "Tarvello-Notification-S-1-22-1-1000-tq-reminder-daily.timer");
  EXPECT_NE(timer.find("OnCalendar="), std::string::npos) << timer;
  // The leading space and zero-padded time match the end of a calendar expression, whatever date
  // pattern stands before it.
  EXPECT_NE(timer.find(" 07:45:00\n"), std::string::npos) << timer;
  EXPECT_EQ(timer.find("OnCalendar=Mon"), std::string::npos) << timer;
  const std::string unit = readText(units / "Tarvello-Notification-S-1-22-1-1000-tq-reminder-daily.service");
  EXPECT_NE(unit.find("ExecStart="), std::string::npos) << unit;
  EXPECT_NE(unit.find("--notification-task"), std::string::npos) << unit;
  EXPECT_NE(unit.find("tq-reminder-daily"), std::string::npos) << unit;
  // Writing the files is not enough; the timer must also have been enabled through systemctl.
  EXPECT_NE(std::find(systemctl.begin(), systemctl.end(), "enable Tarvello-Notification-S-1-22-1-1000-tq-reminder-daily.timer"),
            systemctl.end());
  // One event in all: the reschedule before consent sent none.
  EXPECT_EQ(events.count("reminder_notification_scheduled"), 1);

  tdb.repo->updateSettings({{"reminderWeekdays", "[1,5]"}});
  reschedule();
  // Days 1 and 5 get a timer each, day 1 being Monday, and the daily one is gone.
  EXPECT_EQ(unitTimers(), (std::vector<std::string>{"Tarvello-Notification-S-1-22-1-1000-tq-reminder-1.timer",
                                                "Tarvello-Notification-S-1-22-1-1000-tq-reminder-5.timer"}));
  const std::string monday = readText(units / "Tarvello-Notification-S-1-22-1-1000-tq-reminder-1.timer");
  EXPECT_NE(monday.find("OnCalendar=Mon "), std::string::npos) << monday;
  EXPECT_NE(monday.find(" 07:45:00\n"), std::string::npos) << monday;

  tdb.repo->updateSettings({{"reminderEnabled", 0}});
  reschedule();
  EXPECT_TRUE(unitTimers().empty());
}

// A desktop without a notification server or without a systemd user manager: asking is refused
// with the part that is missing, nothing is consented or scheduled, and once the part is there the
// same switch works.
TEST_F(HostServiceTest, ADesktopLackingWhatRemindersNeedSchedulesNothingAndNamesTheMissingPart) {
  tdb.repo->updateSettings({{"reminderEnabled", 1}});
  const fs::path consent = tdb.dir / "data/notifications/consent.json";
  struct Case {
    const char* what;
    std::function<void()> lack, restore;
    const char* answer;
  } cases[] = {
      {"no notification server", [&] { toasts->server = notify::NotifierSetting::disabled; },
       [&] { toasts->server = notify::NotifierSetting::enabled; }, "unavailable:notifications"},
      {"no user manager", [&] { noManager = "Failed to connect to bus: No medium found\n"; }, [&] { noManager.clear(); },
       "unavailable:scheduler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case ends with consent granted, so the file is removed to start the next from
    // nothing.
    fs::remove(consent);
    c.lack();
    // Starts as true so that the check proves the refusal was delivered.
    bool granted = true;
    reminders.requestReminderPermission([&](bool g) { granted = g; });
    EXPECT_FALSE(granted);
    std::string state;
    reminders.getReminderPermission([&](std::string s) { state = s; });
    EXPECT_EQ(state, c.answer);
    EXPECT_FALSE(reminderUnavailableText(state).isEmpty());
    EXPECT_FALSE(fs::exists(consent)) << "nothing is recorded as allowed";
    reschedule();
    EXPECT_TRUE(unitTimers().empty());

    c.restore();
    reminders.requestReminderPermission([&](bool g) { granted = g; });
    EXPECT_TRUE(granted);
    reschedule();
    EXPECT_EQ(unitTimers(), std::vector<std::string>{"Tarvello-Notification-S-1-22-1-1000-tq-reminder-daily.timer"});
    // Clears the timer left by this round, then turns the setting back on for the next without
    // scheduling.
    tdb.repo->updateSettings({{"reminderEnabled", 0}});
    reschedule();
    tdb.repo->updateSettings({{"reminderEnabled", 1}});
  }
}

TEST_F(HostServiceTest, APlanBlockNoticeBecomesAOneTimeTimerWithItsTwoButtons) {
  bool granted = false;
  reminders.requestReminderPermission([&](bool g) { granted = g; });
  ASSERT_TRUE(granted);
  PlanBlockNotices notices(&client);
  PlanBlockNotice notice;
  // Ten minutes ahead by the process clock, not by the fixture's fake one.
  notice.at = processClock().nowMs() + 10 * 60'000;
  notice.minutes = 10;
  notice.songTitle = QStringLiteral("Song \u00b7 Nardis");
  notices.schedule(notice);
  // rfind with position 0 returns 0 only when the text starts with the command, so errors of other
  // commands are let through.
  for (const auto& e : host->errors) EXPECT_NE(e.rfind("notification_schedule", 0), 0u) << e;
  const std::string name = "Tarvello-Notification-S-1-22-1-1000-tq-plan-block";
  ASSERT_EQ(unitTimers(), std::vector<std::string>{name + ".timer"});
  EXPECT_NE(readText(units / (name + ".timer")).find("OnCalendar="), std::string::npos);
  EXPECT_NE(readText(units / (name + ".service")).find("tq-plan-block"), std::string::npos);
  // The saved job carries the toast's content: the title is built from minutes and songTitle, and
  // the two actions keep this order.
  const auto job = tq::Json::parse(readText(tdb.dir / "data/notifications/tq-plan-block.json"));
  EXPECT_EQ(job["title"], "Block done \u2014 10 min on Song \u00b7 Nardis");
  EXPECT_EQ(job["actions"], tq::Json::parse(R"([{"id":"tq-plan-extend","title":"+5 min"},{"id":"tq-plan-next","title":"Start"}])"));
  EXPECT_NE(std::find(systemctl.begin(), systemctl.end(), "enable " + name + ".timer"), systemctl.end());
  notices.cancel();
  EXPECT_TRUE(unitTimers().empty());
}

}  // namespace
}  // namespace tq::journal::test
