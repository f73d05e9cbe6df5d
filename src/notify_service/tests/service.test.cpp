/*
 * Drives the notification service through its public commands, with a fake scheduler, fake toasts
 * and a hand-moved clock, and checks the answers, the files left in the data folder and the tasks
 * and toasts handed over. A fixture builds a fresh folder tree, a desktop entry and a service for
 * each test; some table tests rebuild it for each row. A second fixture adds consent and helpers
 * that fire a job and feed its link back. Sleeping only advances the clock, so age and lateness
 * limits are tested to the millisecond.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "notify_job/texts.h"
#include "notify_linux/desktop.h"
#include "notify_service/service.h"
#include "test_files.h"
#include "test_support/fake_clock.h"
#include "tests/platform_fakes.h"

namespace tq::notify {
namespace {

namespace fs = std::filesystem;
using notify::FakeScheduler;
using notify::FakeToasts;

constexpr std::int64_t kNow = 1'777'624'200'000;  // 2026-05-01T08:30:00Z
constexpr const char* kSid = "S-1-22-1-1000";

using tq::notify::testing::readText;
using tq::notify::testing::writeText;

// A job without `at`; its start is a local time with no zone. The identifier is the part tests
// vary.
std::string dailyJob(const char* id = "tq-reminder-daily") {
  return std::string(R"({"id":")") + id +
         R"(","title":"Practice","body":"Time to play","data":{"kind":"practice"},"trigger":{"kind":"daily","start":"2026-05-01T18:00:00"}})";
}
// `at` is the due time in epoch milliseconds. The start text stays the same whatever `at` is, so
// only `at` moves the job.
std::string dateJob(std::int64_t at, const char* id = "tq-plan-block") {
  return std::string(R"({"id":")") + id +
         R"(","title":"Block done","body":"Next up","silent":true,"data":{"block":2},"actions":[{"id":"tq-plan-extend","title":"+5"},{"id":"tq-plan-next","title":"Next"}],"trigger":{"kind":"date","start":"2026-05-01T08:30:00.000Z","at":)" +
         std::to_string(at) + "}}";
}

// The service reads its data root from the environment and the time from a process-wide clock, so
// both are set before each test and taken back after it.
class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs out of each other's folders.
    root_ = fs::temp_directory_path() / ("tq-notify-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    exe_ = root_ / "bin" / "tarvello";
    writeText(exe_, "#!/bin/true\n");
    writeText(root_ / "bin" / "other", "#!/bin/true\n");
    ::setenv("TQ_DATA_DIR", (root_ / "data").c_str(), 1);
    clock_.setNow(kNow);
    setProcessClock(&clock_);
    scheduler_ = std::make_shared<FakeScheduler>();
    toasts_ = std::make_shared<FakeToasts>();
    sid_ = kSid;
    inFront_ = false;
    slept_ = 0;
    duringSleep_ = nullptr;
    shortcutFolder_ = root_ / "applications";
    writeShortcut(shortcutFolder_ / "tarvello.desktop", exe_, true);
    // Comes last, because the platform copies the executable path and the two fake pointers as
    // they are now.
    makeService();
  }
  void TearDown() override {
    // The process must not keep a pointer to clock_, which dies with the fixture.
    setProcessClock(nullptr);
    ::unsetenv("TQ_DATA_DIR");
    fs::remove_all(root_);
  }

  // The class id is written in lower case, while the install mode writes it in upper case, so
  // tests that are granted permission also show that its case does not matter.
  static void writeShortcut(const fs::path& path, const fs::path& target, bool identity) {
    std::string text = "[Desktop Entry]\nType=Application\nName=Tarvello\nExec=\"" + target.string() + "\" %F\n";
    if (identity)
      text += "X-AppUserModel-ID=com.vantrelle.quorvia\nX-AppUserModel-ToastActivatorCLSID={c922423d-86b1-4d6f-a829-5760f9e6a87c}\n";
    writeText(path, text);
  }

  // The callbacks capture the fixture, so a test may change sid_, inFront_, the shortcut folder or
  // the sleep hook after the service is built. The fakes are shared pointers: change what they
  // hold, as replacing the pointer would not reach a service already made.
  void makeService() {
    Platform p;
    p.scheduler = scheduler_;
    p.toasts = toasts_;
    p.shortcuts = [this] {
      std::vector<fs::path> list;
      // Four folder levels below the root are searched; the desktop entry test checks both sides
      // of that limit.
      notify::findStartMenuShortcut(shortcutFolder_, 4, list);
      return list;
    };
    p.ownerSid = [this]() -> Result<std::string> { return sid_; };
    p.appInFront = [this] { return inFront_; };
    p.openSettings = [] { return Status(); };
    p.executable = exe_;
    // The clock moves before the hook runs, so a change made during the sleep happens at the end
    // of the wait.
    p.sleepMs = [this](std::int64_t ms) {
      slept_ += ms;
      clock_.advance(ms);
      if (duringSleep_) duringSleep_();
    };
    service_ = makeNotificationService(std::move(p));
  }

  fs::path dir() const { return root_ / "data" / "notifications"; }
  // For tq-reminder-3 this gives "Tarvello-Notification-S-1-22-1-1000-tq-reminder-3".
  std::string taskName(const std::string& id) const { return std::string("Tarvello-Notification-") + kSid + "-" + id; }

  // The ASSERTs only leave this helper: a test goes on after a failed grant.
  void grant() {
    auto a = service_->permission(true);
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_EQ(a.jsonText(), R"({"canAskAgain":true,"granted":true,"status":"granted"})");
  }
  commands::Answer schedule(const std::string& job) { return service_->schedule(Json::parse(job)); }
  // Puts the file there directly, so a run can be tested without consent and without a registered
  // task.
  void placeJob(const std::string& job) {
    auto parsed = notify::readJobText(job);
    ASSERT_TRUE(parsed.ok());
    writeText(dir() / (parsed->id + ".json"), notify::writeJob(*parsed));
  }

  fs::path root_, exe_, shortcutFolder_;
  test_support::FakeClock clock_{kNow};
  std::shared_ptr<FakeScheduler> scheduler_ = std::make_shared<FakeScheduler>();
  std::shared_ptr<FakeToasts> toasts_ = std::make_shared<FakeToasts>();
  std::string sid_ = kSid;
  bool inFront_ = false;
  std::int64_t slept_ = 0;
  std::function<void()> duringSleep_;
  std::unique_ptr<commands::NotificationService> service_;
};

constexpr const char* kNoNotificationService =
    R"({"canAskAgain":false,"granted":false,"missing":"notifications","status":"denied","why":"No notification service runs on the session bus"})";

// Consent needs both an enabled setting and a file holding exactly true.
TEST_F(NotificationsTest, PermissionFollowsTheSettingAndTheConsentFile) {
  auto first = service_->permission(false);
  EXPECT_EQ(first.jsonText(), R"({"canAskAgain":true,"granted":false,"status":"undetermined"})");
  EXPECT_FALSE(fs::exists(dir() / "consent.json"));

  toasts_->settings = {notify::NotifierSetting::disabled};
  // Asking while the setting is disabled must not record consent, or it would count as granted
  // once notifications are enabled.
  EXPECT_EQ(service_->permission(true).jsonText(), kNoNotificationService);
  EXPECT_FALSE(fs::exists(dir() / "consent.json"));

  toasts_->settings = {notify::NotifierSetting::enabled};
  // A JSON false, a number, a quoted "true" and a cut-off word all count as never asked, not as
  // refused or as an error.
  for (const char* content : {"false", "1", "\"true\"", "tru"}) {
    writeText(dir() / "consent.json", content);
    EXPECT_EQ(service_->permission(false).jsonText(), R"({"canAskAgain":true,"granted":false,"status":"undetermined"})")
        << content;
  }
  grant();
  EXPECT_EQ(readText(dir() / "consent.json"), "true");
  toasts_->settings = {notify::NotifierSetting::disabled};
  // The stored consent is still there, yet the disabled setting wins.
  EXPECT_EQ(service_->permission(false).jsonText(), kNoNotificationService);
}

// A desktop without what reminders need: the answer says which part is missing and why, and
// nothing is recorded, so a later look finds it once it is there.
TEST_F(NotificationsTest, PermissionSaysWhatTheDesktopLacks) {
  // Each part fails alone, in turn. A notifier that cannot be created gets a prefix before its
  // reason; the setting's and the scheduler's reasons are passed on unchanged.
  toasts_->failCreate = "no bus";
  EXPECT_EQ(service_->permission(true).jsonText(),
            R"({"canAskAgain":false,"granted":false,"missing":"notifications","status":"denied","why":"Windows could not create the notification service: no bus"})");
  toasts_->failCreate.clear();
  toasts_->failSetting = "The desktop's notification server did not start: timeout";
  EXPECT_EQ(service_->permission(true).jsonText(),
            R"({"canAskAgain":false,"granted":false,"missing":"notifications","status":"denied","why":"The desktop's notification server did not start: timeout"})");
  toasts_->failSetting.clear();
  scheduler_->notReady = "No systemd user manager: Failed to connect to bus: No medium found";
  EXPECT_EQ(service_->permission(true).jsonText(),
            R"({"canAskAgain":false,"granted":false,"missing":"scheduler","status":"denied","why":"No systemd user manager: Failed to connect to bus: No medium found"})");
  EXPECT_FALSE(fs::exists(dir() / "consent.json"));
  scheduler_->notReady.clear();
  // With nothing recorded by the three refusals, the same service grants as soon as the parts
  // work.
  grant();
}

// The expected column holds the part named as missing, or "ok" when the answer names none.
TEST_F(NotificationsTest, PermissionNeedsTheProgramsOwnDesktopEntry) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* expected;
  };
  // The lambdas capture the fixture by reference and run after each row's SetUp, so they see that
  // row's folders.
  const std::vector<Case> cases = {
      {"none", [&] { fs::remove_all(shortcutFolder_); }, "desktopEntry"},
      {"another installation", [&] { writeShortcut(shortcutFolder_ / "tarvello.desktop", root_ / "bin/other", true); },
       "desktopEntry"},
      {"identifier differs in case",
       [&] {
         // Only the capital Q sets this entry apart; program and class id match, so the refusal
         // shows that the identifier is compared with its case.
         writeText(shortcutFolder_ / "tarvello.desktop",
                   "[Desktop Entry]\nExec=" + exe_.string() +
                       "\nX-AppUserModel-ID=com.vantrelle.Quorvia\nX-AppUserModel-ToastActivatorCLSID={C922423D-86B1-4D6F-A829-5760F9E6A87C}\n");
       },
       "desktopEntry"},
      {"upper-case name, fourth level",
       [&] {
         fs::remove_all(shortcutFolder_);
         // Four folders deep is still found, and the file name may be in any case.
         writeShortcut(shortcutFolder_ / "a/b/c/d/TarVello.DESKTOP", exe_, true);
       },
       "ok"},
      {"fifth level", [&] {
         fs::remove_all(shortcutFolder_);
         // One folder deeper than the search goes.
         writeShortcut(shortcutFolder_ / "a/b/c/d/e/tarvello.desktop", exe_, true);
       },
       "desktopEntry"},
      {"through a link only",
       [&] {
         fs::remove_all(shortcutFolder_);
         writeShortcut(root_ / "elsewhere/tarvello.desktop", exe_, true);
         fs::create_directories(shortcutFolder_);
         // The entry is valid but reachable only through a linked folder, which the search does
         // not enter.
         fs::create_directory_symlink(root_ / "elsewhere", shortcutFolder_ / "linked");
       },
       "desktopEntry"},
  };
  for (const auto& c : cases) {
    // Each row gets its own fixture state. Use EXPECT in this loop: an ASSERT would leave before
    // the row's TearDown.
    SetUp();
    c.arrange();
    auto a = service_->permission(true);
    // Without the entry the answer names it as what is missing.
    EXPECT_EQ(!a.ok() ? a.error() : a.jsonValue().value("missing", std::string("ok")), c.expected) << c.name;
    TearDown();
  }
}

TEST_F(NotificationsTest, UnknownIdentityIsRegisteredWithAHistoryOnlyToast) {
  // The fake gives its answers in turn: the first look finds the identity unknown, the look after
  // the registration toast finds it enabled, and so the grant succeeds.
  toasts_->settings = {notify::NotifierSetting::identityUnknown, notify::NotifierSetting::enabled};
  grant();
  ASSERT_EQ(toasts_->shown.size(), 1u);
  const auto& r = toasts_->shown[0];
  EXPECT_EQ(r.xml,
            "<toast><visual><binding template=\"ToastGeneric\"><text>Tarvello</text></binding></visual><audio "
            "silent=\"true\"/></toast>");
  EXPECT_EQ(r.tag, "tq-registration");
  EXPECT_EQ(r.group, "identity");
  // The toast exists only to make the identity known, so it must not pop up. It expires after 15
  // seconds and is removed by its tag and group as well.
  EXPECT_TRUE(r.suppressPopup);
  EXPECT_EQ(r.expirationMs, kNow + 15'000);
  ASSERT_EQ(toasts_->removed.size(), 1u);
  EXPECT_EQ(toasts_->removed[0], std::make_pair(std::string("tq-registration"), std::string("identity")));
}

TEST_F(NotificationsTest, ScheduleWritesTheJobAndRegistersItsTask) {
  // Without consent the refusal comes before the job file or the task is written.
  auto refused = schedule(dailyJob());
  EXPECT_EQ(refused.error(), "Notifications are not enabled");
  EXPECT_FALSE(fs::exists(dir() / "tq-reminder-daily.json"));
  EXPECT_TRUE(scheduler_->tasks.empty());

  grant();
  auto a = schedule(dailyJob());
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a.jsonText(), "\"tq-reminder-daily\"");
  const auto job = notify::readJobText(dailyJob()).value();
  // The file holds the job as writeJob formats it, not the text that was passed in.
  EXPECT_EQ(readText(dir() / "tq-reminder-daily.json"), notify::writeJob(job));
  ASSERT_EQ(scheduler_->tasks.count(taskName("tq-reminder-daily")), 1u);
  EXPECT_EQ(scheduler_->tasks[taskName("tq-reminder-daily")].xml, notify::taskXml(job, exe_.string(), kSid).value());
  EXPECT_EQ(scheduler_->tasks[taskName("tq-reminder-daily")].owner, kSid);

  std::string second = dailyJob();
  // The search is case-sensitive, so it hits the title and not the lower-case "practice" in the
  // data.
  second.replace(second.find("Practice"), 8, "Again");
  ASSERT_TRUE(schedule(second).ok());
  // Scheduling the same identifier again replaces its task and file instead of adding a second
  // pair.
  EXPECT_EQ(scheduler_->tasks.size(), 1u);
  EXPECT_NE(readText(dir() / "tq-reminder-daily.json").find("Again"), std::string::npos);
  // Makes sure the folder is not empty, as the loop below would otherwise pass without checking
  // anything.
  EXPECT_EQ(fs::directory_iterator(dir()) != fs::directory_iterator(), true);
  for (const auto& e : fs::directory_iterator(dir())) EXPECT_NE(e.path().extension(), ".tmp");
}

TEST_F(NotificationsTest, FailedRegistrationPutsTheFolderBackByteForByte) {
  grant();
  scheduler_->failRegister = "No systemd user manager";
  // There was no file before, so putting things back means removing the new one.
  EXPECT_EQ(schedule(dailyJob()).error(), "No systemd user manager");
  EXPECT_FALSE(fs::exists(dir() / "tq-reminder-daily.json"));

  // The first text is a valid job with odd spacing, which a parse and rewrite would lose; the
  // second cannot be parsed at all. Both must return unchanged.
  for (const std::string& earlier : {std::string("{ \"id\" : \"tq-reminder-daily\", \"title\":\"x\",\"body\":\"\",\n"
                                                "\"trigger\":{\"kind\":\"daily\",\"start\":\"2026-05-01T07:00:00\"} }\n"),
                                    std::string("not a job at all")}) {
    writeText(dir() / "tq-reminder-daily.json", earlier);
    EXPECT_FALSE(schedule(dailyJob()).ok());
    EXPECT_EQ(readText(dir() / "tq-reminder-daily.json"), earlier);
  }
  // Registration works again here, so the malformed owner is what fails.
  sid_ = "S-1-5-X";
  scheduler_->failRegister.clear();
  EXPECT_EQ(schedule(dailyJob()).error(), "Invalid owner SID");
}

TEST_F(NotificationsTest, ListShowsOnlyJobsWithTheirOwnTaskAndStillAhead) {
  grant();
  EXPECT_EQ(service_->list().jsonText(), "[]");
  EXPECT_TRUE(fs::is_directory(dir()));
  ASSERT_TRUE(schedule(dateJob(kNow + 60'000)).ok());
  ASSERT_TRUE(schedule(dailyJob("tq-reminder-3")).ok());
  ASSERT_TRUE(schedule(dailyJob("tq-feedback-nudge")).ok());
  ASSERT_TRUE(schedule(dailyJob("tq-reminder-daily")).ok());
  auto ids = [&] {
    std::vector<std::string> out;
    const auto answer = service_->list();
    for (const auto& j : answer.jsonValue()) out.push_back(j["id"]);
    return out;
  };
  // Neither the order of scheduling nor the alphabet: the daily reminder leads, then the numbered
  // one, the block and the nudge.
  EXPECT_EQ(ids(), (std::vector<std::string>{"tq-reminder-daily", "tq-reminder-3", "tq-plan-block", "tq-feedback-nudge"}));
  // Four jobs drop out, each for its own reason: a task that is gone, a task that runs another
  // program, a file that cannot be read, and a date job whose time has come. After 60,000 ms `at`
  // equals now, which no longer counts as ahead.
  scheduler_->tasks.erase(taskName("tq-reminder-3"));
  scheduler_->tasks[taskName("tq-feedback-nudge")].definition.actions = {(root_ / "bin/other").string()};
  writeText(dir() / "tq-reminder-5.json", "{");
  clock_.advance(60'000);
  EXPECT_EQ(ids(), (std::vector<std::string>{"tq-reminder-daily"}));
  // Listing only filters; the expired job's file stays.
  EXPECT_TRUE(fs::exists(dir() / "tq-plan-block.json"));
}

TEST_F(NotificationsTest, CancelRemovesJobRecordsTaskAndToast) {
  grant();
  ASSERT_TRUE(schedule(dailyJob("tq-reminder-3")).ok());
  writeText(dir() / "tq-reminder-3-received.json", "{}");
  writeText(dir() / "tq-reminder-3-delivered.json", "{}");
  writeText(dir() / "tq-reminder-3-received.unreadable", "{garbage");
  // A neighbour's record, to show that the removal goes by the exact identifier.
  writeText(dir() / "tq-reminder-4-received.unreadable", "{garbage");
  ASSERT_TRUE(service_->cancel("tq-reminder-3").ok());
  EXPECT_FALSE(fs::exists(dir() / "tq-reminder-3.json"));
  EXPECT_FALSE(fs::exists(dir() / "tq-reminder-3-received.json"));
  EXPECT_FALSE(fs::exists(dir() / "tq-reminder-3-received.unreadable"));
  EXPECT_TRUE(fs::exists(dir() / "tq-reminder-4-received.unreadable"));
  EXPECT_FALSE(fs::exists(dir() / "tq-reminder-3-delivered.json"));
  EXPECT_TRUE(scheduler_->tasks.empty());
  ASSERT_EQ(toasts_->removed.size(), 1u);
  // The toast is found again by the tag and group it was shown with, here "3" and "practice".
  EXPECT_EQ(toasts_->removed[0], std::make_pair(std::string("3"), std::string("practice")));
  // A known identifier with nothing to remove succeeds, while one shaped like a path is refused
  // before it can name a file.
  EXPECT_TRUE(service_->cancel("tq-reminder-7").ok());
  EXPECT_EQ(service_->cancel("../consent").error(), "Unknown notification identifier");
}

TEST_F(NotificationsTest, CleanupDeletesOnlyOurTasksThatRunThisProgram) {
  // None of these owners is the fixture's own, so cleanup goes by the name prefix and the program,
  // not by the current user. The third task runs another program and the fourth lacks the prefix,
  // so both stay.
  scheduler_->tasks["Tarvello-Notification-S-1-22-1-1-tq-reminder-1"].definition.actions = {exe_.string()};
  scheduler_->tasks["Tarvello-Notification-S-1-22-1-2-tq-plan-block"].definition.actions = {exe_.string()};
  scheduler_->tasks["Tarvello-Notification-S-1-22-1-3-tq-plan-block"].definition.actions = {(root_ / "bin/other").string()};
  scheduler_->tasks["Other-task"].definition.actions = {exe_.string()};
  // Records set aside as unreadable go with the tasks; the jobs and the records stay.
  writeText(dir() / "tq-reminder-1-received.unreadable", "{garbage");
  writeText(dir() / "tq-plan-block-received.unreadable", "{garbage");
  writeText(dir() / "tq-reminder-1-received.json", "{}");
  placeJob(dailyJob("tq-reminder-1"));
  ASSERT_TRUE(service_->cleanupTasks().ok());
  EXPECT_FALSE(fs::exists(dir() / "tq-reminder-1-received.unreadable"));
  EXPECT_FALSE(fs::exists(dir() / "tq-plan-block-received.unreadable"));
  EXPECT_TRUE(fs::exists(dir() / "tq-reminder-1-received.json"));
  EXPECT_TRUE(fs::exists(dir() / "tq-reminder-1.json"));
  std::vector<std::string> left;
  for (const auto& [name, t] : scheduler_->tasks) left.push_back(name);
  EXPECT_EQ(left, (std::vector<std::string>{"Other-task", "Tarvello-Notification-S-1-22-1-3-tq-plan-block"}));
  EXPECT_EQ(toasts_->cleared, 1);
}

// One firing and what it should leave: the received record, the delivered record and the toast.
struct RunCase {
  const char* name;
  std::int64_t atOffsetMs;  // the job's `at` relative to the start of the run
  bool consent = true;
  bool inFront = false;
  // What happens to the job file while the run waits for its time: nothing, a changed job, or the
  // same bytes written again.
  enum { none, rewrite, rewriteSame } duringLead = none;
  bool received, delivered, toast;
};

// The limits are tested on both sides: 300,000 ms late still fires and 300,001 does not, while 800
// ms early is waited out and 1,500 is dropped. With the window in front the firing is recorded as
// received but shows no toast.
TEST_F(NotificationsTest, TaskRunDecidesWhatAFiringLeaves) {
  const RunCase cases[] = {
      {"on time", 0, true, false, RunCase::none, true, true, true},
      {"800 ms early waits", 800, true, false, RunCase::none, true, true, true},
      {"1500 ms early", 1500, true, false, RunCase::none, false, false, false},
      {"300000 ms late", -300'000, true, false, RunCase::none, true, true, true},
      {"300001 ms late", -300'001, true, false, RunCase::none, false, false, false},
      {"replaced during the lead", 500, true, false, RunCase::rewrite, false, false, false},
      {"rewritten identically during the lead", 500, true, false, RunCase::rewriteSame, true, true, true},
      {"without consent", 0, false, false, RunCase::none, false, false, false},
      {"window in front", 0, true, true, RunCase::none, true, false, false},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.consent) grant();
    inFront_ = c.inFront;
    const std::string text = dateJob(kNow + c.atOffsetMs);
    placeJob(text);
    const auto path = dir() / "tq-plan-block.json";
    // The hook holds references to this row's locals, which is fine as it runs inside runTask
    // below; the next SetUp clears it.
    if (c.duringLead != RunCase::none)
      duringSleep_ = [&, mode = c.duringLead] {
        auto bytes = readText(path);
        // One millisecond more in `at` is enough to make it another job, and the run must then
        // leave nothing. Identical bytes must not stop it.
        writeText(path, mode == RunCase::rewrite ? dateJob(kNow + c.atOffsetMs + 1) : bytes);
      };
    auto r = service_->runTask("tq-plan-block");
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.reason();
    EXPECT_EQ(fs::exists(dir() / "tq-plan-block-received.json"), c.received) << c.name;
    EXPECT_EQ(fs::exists(dir() / "tq-plan-block-delivered.json"), c.delivered) << c.name;
    ASSERT_EQ(toasts_->shown.size(), c.toast ? 1u : 0u) << c.name;
    if (c.toast) {
      // The stamp is the time after the wait: the row that starts 800 ms early gets kNow + 800.
      const auto stamp = static_cast<std::uint64_t>(clock_.nowMs());
      EXPECT_EQ(toasts_->shown[0].xml, notify::toastXml(notify::readJobText(text).value(), stamp).value()) << c.name;
      EXPECT_EQ(toasts_->shown[0].tag, "8");
      EXPECT_EQ(toasts_->shown[0].group, "practice");
      EXPECT_FALSE(toasts_->shown[0].suppressPopup);
      // The delivered record carries the whole job with the stamp, so a later click can be checked
      // against the job as it was shown.
      EXPECT_EQ(readText(dir() / "tq-plan-block-delivered.json"),
                R"({"job":{"actions":[{"id":"tq-plan-extend","title":"+5"},{"id":"tq-plan-next","title":"Next"}],"body":"Next up","data":{"block":2},"id":"tq-plan-block","silent":true,"title":"Block done","trigger":{"at":)" +
                    std::to_string(kNow + c.atOffsetMs) +
                    R"(,"kind":"date","start":"2026-05-01T08:30:00.000Z"}},"stamp":)" + std::to_string(stamp) + "}");
    }
    if (c.received) {
      // The received record keeps only title, body and data; the actions and the silent flag are
      // left out.
      EXPECT_EQ(readText(dir() / "tq-plan-block-received.json"),
                R"({"date":)" + std::to_string(clock_.nowMs()) +
                    R"(,"request":{"content":{"body":"Next up","data":{"block":2},"title":"Block done"},"identifier":"tq-plan-block","trigger":null}})")
          << c.name;
    }
    // Only a lead of up to a second is slept through: 800 gives 800, while 1,500 and the late rows
    // give 0.
    EXPECT_EQ(slept_, c.atOffsetMs > 0 && c.atOffsetMs <= 1000 ? c.atOffsetMs : 0) << c.name;
    TearDown();
  }
}

TEST_F(NotificationsTest, TaskRunErrorsAndQuietEnds) {
  // No job file is a quiet success: the task may outlive its job.
  EXPECT_TRUE(service_->runTask("tq-reminder-daily").ok());
  EXPECT_EQ(service_->runTask("").reason(), "Unknown notification identifier");
  writeText(dir() / "tq-reminder-daily.json", "{\"id\":1}");
  EXPECT_FALSE(service_->runTask("tq-reminder-daily").ok());
  placeJob(dailyJob());
  grant();
  // An hour is far beyond the 300,000 ms limit of date jobs, but a daily job has no `at` to be
  // late against, so it still shows.
  clock_.advance(3'600'000);
  ASSERT_TRUE(service_->runTask("tq-reminder-daily").ok());
  EXPECT_EQ(toasts_->shown.size(), 1u);
  EXPECT_EQ(toasts_->shown[0].tag, "0");
  fs::remove_all(shortcutFolder_);
  EXPECT_EQ(service_->runTask("tq-reminder-daily").reason(), "Reinstall Tarvello to enable Windows reminders");
  ::unsetenv("TQ_DATA_DIR");
  ::unsetenv("XDG_DATA_HOME");
  // HOME belongs to the whole process, so it is kept and set again for the tests that follow. With
  // the three variables unset no data folder can be found, and both commands must say so.
  const std::string home = ::getenv("HOME") ? ::getenv("HOME") : "";
  ::unsetenv("HOME");
  EXPECT_EQ(service_->runTask("tq-reminder-daily").reason(), "APPDATA unavailable");
  EXPECT_EQ(service_->list().error(), "APPDATA unavailable");
  ::setenv("HOME", home.c_str(), 1);
}

// A job file edited to name another identifier still fires as the identifier its task started.
TEST_F(NotificationsTest, ATaskRunSpeaksForTheIdentifierItWasStartedWith) {
  grant();
  // The file is named for the daily reminder, while its content claims tq-reminder-3. Records, tag
  // and link must all follow the file's name.
  writeText(dir() / "tq-reminder-daily.json", dailyJob("tq-reminder-3"));
  ASSERT_TRUE(service_->runTask("tq-reminder-daily").ok());
  const auto stamp = static_cast<std::uint64_t>(clock_.nowMs());
  EXPECT_FALSE(fs::exists(dir() / "tq-reminder-3-received.json"));
  EXPECT_EQ(Json::parse(readText(dir() / "tq-reminder-daily-received.json"))["request"]["identifier"], "tq-reminder-daily");
  ASSERT_EQ(toasts_->shown.size(), 1u);
  EXPECT_EQ(toasts_->shown[0].tag, "0");
  const std::string launch = notify::activationUri("tq-reminder-daily", stamp, "default");
  EXPECT_NE(toasts_->shown[0].xml.find("launch=\"" + launch + "\""), std::string::npos) << toasts_->shown[0].xml;
  // The link must also be accepted and answered under the identifier the task was started with.
  ASSERT_TRUE(service_->captureActivationArgs({exe_.string(), launch}));
  EXPECT_EQ(service_->lastResponse().jsonValue()["notification"]["request"]["identifier"], "tq-reminder-daily");
}

// Starts with consent given, because a run without it leaves no record and no toast to activate.
class ActivationTest : public NotificationsTest {
 protected:
  // Fires the job and answers the stamp of its toast.
  std::uint64_t fire(const std::string& job) {
    placeJob(job);
    auto r = service_->runTask(notify::readJobText(job).value().id);
    EXPECT_TRUE(r.ok()) << (r ? "" : r.reason());
    // Equals the toast's stamp, because the clock does not move after the toast is shown.
    return static_cast<std::uint64_t>(clock_.nowMs());
  }
  // The service skips the first argument, so the program path is put in front as a real start
  // would have it.
  bool capture(std::vector<std::string> args) {
    args.insert(args.begin(), exe_.string());
    return service_->captureActivationArgs(args);
  }
  void SetUp() override {
    NotificationsTest::SetUp();
    grant();
  }
};

TEST_F(ActivationTest, ALatestToastIsTakenOnce) {
  EXPECT_EQ(service_->lastResponse().jsonText(), "null");
  const auto stamp = fire(dateJob(kNow));
  const std::string launch = notify::activationUri("tq-plan-block", stamp, "default");
  // An argument that is no link, such as a file to open, is passed over.
  EXPECT_TRUE(capture({"/some/file.gp5", launch}));
  const std::string expected =
      R"({"actionIdentifier":"default","notification":{"date":)" + std::to_string(stamp) +
      R"(,"request":{"content":{"body":"Next up","data":{"block":2},"title":"Block done"},"identifier":"tq-plan-block","trigger":null}}})";
  EXPECT_EQ(service_->lastResponse().jsonText(), expected);
  // Reading the response does not use it up.
  EXPECT_EQ(service_->lastResponse().jsonText(), expected);
  // The first click used up the toast, so neither the same link nor another button of that toast
  // is accepted again, and the stored response stays as it was.
  EXPECT_FALSE(capture({launch}));
  EXPECT_FALSE(capture({notify::activationUri("tq-plan-block", stamp, "tq-plan-next")}));
  EXPECT_FALSE(capture({}));
  EXPECT_EQ(service_->lastResponse().jsonText(), expected);
}

TEST_F(ActivationTest, ButtonsAgeAndStamps) {
  auto stamp = fire(dateJob(kNow));
  EXPECT_TRUE(capture({notify::activationUri("tq-plan-block", stamp, "tq-plan-extend")}));
  EXPECT_EQ(service_->lastResponse().jsonValue()["actionIdentifier"], "tq-plan-extend");

  std::string onlyNext = dateJob(clock_.nowMs());
  // The 37 characters are the whole first action with its trailing comma, so the rest is still
  // valid JSON.
  onlyNext.replace(onlyNext.find(R"({"id":"tq-plan-extend","title":"+5"},)"), 37, "");
  stamp = fire(onlyNext);
  // A button the delivered job does not have is refused, and the refusal must leave the record for
  // a valid click.
  EXPECT_FALSE(capture({notify::activationUri("tq-plan-block", stamp, "tq-plan-extend")}));
  EXPECT_TRUE(fs::exists(dir() / "tq-plan-block-delivered.json"));

  // The limit is seven days: 7 x 86,400,000 = 604,800,000 ms is accepted, one millisecond more is
  // not.
  for (const auto& [ageMs, accepted] : {std::pair<std::int64_t, bool>{604'800'000, true}, {604'800'001, false}}) {
    placeJob(dailyJob("tq-reminder-2"));
    const auto s = fire(dailyJob("tq-reminder-2"));
    clock_.advance(ageMs);
    EXPECT_EQ(capture({notify::activationUri("tq-reminder-2", s, "default")}), accepted) << ageMs;
  }

  const auto older = fire(dailyJob("tq-reminder-4"));
  clock_.advance(10);
  const auto newer = fire(dailyJob("tq-reminder-4"));
  // The second firing replaced the delivered record, so the older stamp no longer matches. Being
  // refused must not use the record up, or the newer link would fail too.
  EXPECT_FALSE(capture({notify::activationUri("tq-reminder-4", older, "default")}));
  EXPECT_TRUE(capture({notify::activationUri("tq-reminder-4", newer, "default")}));
}

TEST_F(ActivationTest, TheFirstAcceptedArgumentWinsAndTheRestStayUntouched) {
  const auto a = fire(dailyJob("tq-reminder-1"));
  const auto b = fire(dailyJob("tq-reminder-2"));
  // The first link has a wrong stamp and is passed over, the second is accepted, and the third,
  // though valid, is never looked at, so its record stays.
  EXPECT_TRUE(capture({"tarvello-notification://open/tq-reminder-1/1/default", notify::activationUri("tq-reminder-1", a, "default"),
                       notify::activationUri("tq-reminder-2", b, "default")}));
  EXPECT_EQ(service_->lastResponse().jsonValue()["notification"]["request"]["identifier"], "tq-reminder-1");
  EXPECT_FALSE(fs::exists(dir() / "tq-reminder-1-delivered.json"));
  EXPECT_TRUE(fs::exists(dir() / "tq-reminder-2-delivered.json"));
  // No half-taken record may be left behind, neither by the refused link nor by the accepted one.
  for (const auto& e : fs::directory_iterator(dir())) EXPECT_NE(e.path().extension(), ".claim");
}

TEST_F(ActivationTest, ReceivedRecordsAreTakenByAgeInIdentifierOrder) {
  EXPECT_EQ(service_->takeReceived().jsonText(), "[]");
  fire(dailyJob("tq-reminder-daily"));
  // After the further hour below, the daily record is seven days and two hours old and too old to
  // hand over, while that of tq-reminder-3 is one hour old.
  clock_.advance(7 * 86'400'000 + 3'600'000);
  const auto recent = fire(dailyJob("tq-reminder-3"));
  clock_.advance(3'600'000);
  // A date that is not a number makes the record useless: it is removed without being handed over.
  writeText(dir() / "tq-reminder-5-received.json", R"({"date":"yesterday"})");
  // This record is still there afterwards despite its old date, so the removal is not a sweep of
  // the whole folder.
  writeText(dir() / "tq-reminder-9-received.json", R"({"date":1})");
  auto taken = service_->takeReceived();
  ASSERT_TRUE(taken.ok()) << taken.error();
  ASSERT_EQ(taken.jsonValue().size(), 1u);
  EXPECT_EQ(taken.jsonValue()[0]["date"], recent);
  for (const char* id : {"tq-reminder-daily", "tq-reminder-3", "tq-reminder-5"})
    EXPECT_FALSE(fs::exists(dir() / (std::string(id) + "-received.json"))) << id;
  EXPECT_TRUE(fs::exists(dir() / "tq-reminder-9-received.json"));
}

TEST_F(ActivationTest, ARecordThatIsNotJsonNeitherBlocksNorLosesTheOthers) {
  writeText(dir() / "tq-reminder-1-received.json", "{garbage");
  const auto stamp = fire(dailyJob("tq-reminder-6"));
  auto taken = service_->takeReceived();
  ASSERT_TRUE(taken.ok()) << taken.error();
  ASSERT_EQ(taken.jsonValue().size(), 1u);
  EXPECT_EQ(taken.jsonValue()[0]["date"], stamp);
  // The bytes are kept under another name, so the next take does not meet the same record again.
  EXPECT_EQ(readText(dir() / "tq-reminder-1-received.unreadable"), "{garbage");
  EXPECT_EQ(service_->takeReceived().jsonText(), "[]");
}

// About 100 KB of nesting in a job file or a record: refused or set aside like any unreadable file,
// and the records beside it are still handed over.
TEST_F(ActivationTest, DeeplyNestedFilesAreRefusedAndLoseNothing) {
  // Nested 50,000 deep, far beyond the 128 levels the reader allows.
  std::string deep;
  for (int i = 0; i < 50'000; ++i) deep += "[";
  for (int i = 0; i < 50'000; ++i) deep += "]";
  const auto daily = fire(dailyJob("tq-reminder-daily"));
  const auto sixth = fire(dailyJob("tq-reminder-6"));
  // The date is valid and recent, so only the nesting can be what sets this record aside.
  writeText(dir() / "tq-reminder-1-received.json", R"({"date":)" + std::to_string(daily) + R"(,"data":)" + deep + "}");
  auto taken = service_->takeReceived();
  ASSERT_TRUE(taken.ok()) << taken.error();
  ASSERT_EQ(taken.jsonValue().size(), 2u);
  // The daily reminder comes before the numbered one.
  EXPECT_EQ(taken.jsonValue()[0]["request"]["identifier"], "tq-reminder-daily");
  EXPECT_EQ(taken.jsonValue()[1]["date"], sixth);
  EXPECT_TRUE(fs::exists(dir() / "tq-reminder-1-received.unreadable"));
  for (const auto& e : fs::directory_iterator(dir())) EXPECT_NE(e.path().extension(), ".claim") << e.path();

  std::string job = dailyJob("tq-reminder-2");
  // The 19 characters are the whole data object, which the nested arrays replace; the rest of the
  // job stays valid.
  job.replace(job.find(R"({"kind":"practice"})"), 19, deep);
  writeText(dir() / "tq-reminder-2.json", job);
  // Gives the job a proper task, so that its absence from the list is due to the file alone.
  scheduler_->tasks[taskName("tq-reminder-2")].definition.actions = {exe_.string()};
  EXPECT_EQ(service_->list().jsonText(), "[]");
  EXPECT_EQ(service_->runTask("tq-reminder-2").reason(), "JSON nested deeper than 128 levels");
  EXPECT_FALSE(fs::exists(dir() / "tq-reminder-2-received.json"));

  const auto stamp = fire(dailyJob("tq-reminder-4"));
  job = dailyJob("tq-reminder-4");
  job.replace(job.find(R"({"kind":"practice"})"), 19, deep);
  // Replaces the good record from the firing with one of the same stamp, so the link matches and
  // only the nested job is refused. The record must survive that.
  writeText(dir() / "tq-reminder-4-delivered.json", R"({"job":)" + job + R"(,"stamp":)" + std::to_string(stamp) + "}");
  EXPECT_FALSE(capture({notify::activationUri("tq-reminder-4", stamp, "default")}));
  EXPECT_TRUE(fs::exists(dir() / "tq-reminder-4-delivered.json"));
}

TEST_F(NotificationsTest, ABrokenWorkerAnswersUnavailableButTheMainThreadCommandsWork) {
  // Throws from the task lookup, which cancel reaches while it holds the worker lock.
  struct Throwing final : notify::TaskScheduler {
    Status registerTask(const std::string&, const std::string&, const std::string&) override { return {}; }
    Result<std::optional<notify::TaskDefinition>> task(const std::string&) override { throw std::runtime_error("boom"); }
    Result<std::vector<std::string>> taskNames() override { return std::vector<std::string>{}; }
    Status deleteTask(const std::string&) override { return {}; }
  };
  Platform p;
  p.scheduler = std::make_shared<Throwing>();
  p.toasts = toasts_;
  p.shortcuts = [] { return std::vector<fs::path>{}; };
  p.ownerSid = []() -> Result<std::string> { return std::string(kSid); };
  p.openSettings = [] { return Status(); };
  p.executable = exe_;
  auto service = makeNotificationService(std::move(p));
  // The exception passes through to the caller, and leaving the locked section that way breaks the
  // lock for good.
  EXPECT_THROW(service->cancel("tq-reminder-1"), std::runtime_error);
  for (auto answer : {service->list(), service->takeReceived(), service->permission(false), service->cancel("tq-reminder-1"),
                      service->schedule(Json::parse(dailyJob()))})
    EXPECT_EQ(answer.error(), "Notification worker unavailable");
  // The response has its own lock and openSettings takes none, so the broken worker does not reach
  // them.
  EXPECT_EQ(service->lastResponse().jsonText(), "null");
  EXPECT_TRUE(service->openSettings().ok());
}

TEST_F(NotificationsTest, JobArgumentsAreReadBeforeAnyBody) {
  EXPECT_FALSE(service_->jobArgumentError(Json::parse(dailyJob())).has_value());
  // A null `silent` is refused as a wrong type, while the job above passes without the field.
  auto e = service_->jobArgumentError(Json::parse(R"({"id":"tq-reminder-daily","title":"t","body":"b","silent":null,"trigger":{"kind":"daily","start":"2026-05-01T08:00:00"}})"));
  ASSERT_TRUE(e.has_value());
  EXPECT_NE(e->find("invalid type"), std::string::npos);
  // Consent is given first, so the error that comes back is about the action, written here as an
  // array and not as an object.
  grant();
  EXPECT_EQ(schedule(R"({"id":"tq-reminder-daily","title":"t","body":"b","actions":[["tq-plan-next","x"]],"trigger":{"kind":"daily","start":"2026-05-01T08:00:00"}})").error(),
            "Invalid notification action");
}

TEST_F(NotificationsTest, InstallModeWritesTheIdentityIntoEveryEntryOfThisProgram) {
  const auto other = shortcutFolder_ / "sub/tarvello.desktop";
  // Takes the identity out of the entry SetUp wrote, so the lines found below come from the
  // install.
  writeShortcut(shortcutFolder_ / "tarvello.desktop", exe_, false);
  writeShortcut(other, root_ / "bin/other", false);
  const std::string otherBefore = readText(other);
  ASSERT_TRUE(service_->installShortcut().ok());
  const auto text = readText(shortcutFolder_ / "tarvello.desktop");
  EXPECT_NE(text.find("X-AppUserModel-ID=com.vantrelle.quorvia\n"), std::string::npos);
  EXPECT_NE(text.find("X-AppUserModel-ToastActivatorCLSID={C922423D-86B1-4D6F-A829-5760F9E6A87C}\n"), std::string::npos);
  // The entry in the subfolder starts another program and must stay as it was.
  EXPECT_EQ(readText(other), otherBefore);
  EXPECT_TRUE(service_->permission(false).ok());
  fs::remove_all(shortcutFolder_);
  EXPECT_EQ(service_->installShortcut().reason(), "Tarvello Start menu shortcut unavailable");
  // Installing only amends entries that exist; it creates neither an entry nor the folder.
  EXPECT_FALSE(fs::exists(shortcutFolder_));
}

}  // namespace
}  // namespace tq::notify
