/*
 * Tests how a reminder job becomes a systemd service and timer pair. Job text is read, turned into
 * task XML, and given to the scheduler, which writes unit files and then calls systemctl through a
 * function the fixture supplies. That function records its arguments and can fail on a chosen
 * verb, so no test touches the real user manager. The last test passes the generated files to the
 * installed systemd-analyze and compares calendar expressions and next run times.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "notification_job/texts.h"
#include "notifications_platform/files.h"
#include "notifications_platform/scheduler.h"

namespace tq::notify {
namespace {

namespace fs = std::filesystem;

// Entries line up by index with kCalendars, and tests also pick them by number, so both tables
// must change together. In the dated jobs "at" is "start" in epoch milliseconds: 08:30:00.250Z is
// 1777624200250. Weekday 2 is Monday, which becomes "Mon" in the calendar.
const std::pair<const char*, const char*> kJobs[] = {
    {"daily", R"({"id":"tq-reminder-daily","title":"t","body":"b","trigger":{"kind":"daily","start":"2026-05-01T18:00:00"}})"},
    {"weekly", R"({"id":"tq-reminder-1","title":"t","body":"b","trigger":{"kind":"weekly","start":"2026-05-04T07:30:00","weekday":2}})"},
    {"dated", R"({"id":"tq-feedback-nudge","title":"t","body":"b","trigger":{"kind":"date","start":"2026-05-01T08:30:00.250Z","at":1777624200250}})"},
    {"plan-block", R"({"id":"tq-plan-block","title":"t","body":"b","actions":[{"id":"tq-plan-next","title":"N"}],"trigger":{"kind":"date","start":"2026-05-01T08:31:00Z","at":1777624260000}})"},
};
// OnCalendar and the next elapse after 2026-05-01 08:00:00 UTC (times read in UTC).
const std::array<std::pair<const char*, const char*>, 4> kCalendars = {{
    {"*-*-* 18:00:00", "Fri 2026-05-01 18:00:00 UTC"},
    {"Mon *-*-* 07:30:00", "Mon 2026-05-04 07:30:00 UTC"},
    {"2026-05-01 08:30:00.250 UTC", "Fri 2026-05-01 08:30:00 UTC"},
    {"2026-05-01 08:31:00 UTC", "Fri 2026-05-01 08:31:00 UTC"},
}};

std::string taskOf(const char* job, const std::string& exe) {
  return taskXml(readJobText(job).value(), exe, "S-1-22-1-1000").value();
}

// Collects standard output only, so callers append 2>&1 when they need error text. The pipe is
// read to its end before pclose, which waits for the command and gives its wait status, zero when
// it exited with 0.
std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  status = ::pclose(p);
  return out;
}

// Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
// quote and reopens it: a'b becomes 'a'\''b'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tq-units-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // A program path that needs every kind of escaping a unit file has.
    exe_ = dir_ / "opt/Tar vello %h $HOME (1)" / "tarvello";
    fs::create_directories(exe_.parent_path());
    // The program must exist and be executable for systemd-analyze verify to accept the service;
    // the copy is never run here.
    fs::copy_file("/bin/true", exe_);
    units_ = dir_ / "units";
    // Stands for systemctl: each argument list is recorded, and one whose first word equals
    // failOn_ gets exit code 1. An empty failOn_ lets every call succeed.
    scheduler_ = makeSystemdScheduler(units_, [this](const std::vector<std::string>& args) -> Result<SystemctlOutcome> {
      calls_.push_back(args);
      if (!failOn_.empty() && args.front() == failOn_) return SystemctlOutcome{1, "Failed to connect to bus: No medium found\n"};
      return SystemctlOutcome{0, ""};
    });
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_, exe_, units_;
  std::vector<std::vector<std::string>> calls_;
  std::string failOn_;
  std::unique_ptr<TaskScheduler> scheduler_;
};

// Quoting and splitting must be inverses for characters special to unit files, such as % for
// specifiers and $ for variables. A raw line feed would end the setting early, so the quoted line
// must hold none.
TEST(UnitQuoting, WordsReadBackExactly) {
  for (const std::string word : {"/usr/bin/tarvello", "/a b/c", "/a\"b\\c", "100%", "$HOME", "line\nfeed\ttab", "'single'"}) {
    const std::string line = unitQuote(word) + " " + unitQuote("--notification-task") + " " + unitQuote("tq-plan-block");
    auto words = unitSplit(line);
    ASSERT_TRUE(words.has_value()) << line;
    EXPECT_EQ(*words, (std::vector<std::string>{word, "--notification-task", "tq-plan-block"})) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  EXPECT_FALSE(unitSplit("\"open").has_value());
}

TEST_F(SchedulerTest, RegisterWritesUnitsThatRunThisProgramAndReloads) {
  const std::string name = "Tarvello-Notification-S-1-22-1-1000-tq-plan-block";
  ASSERT_TRUE(scheduler_->registerTask(name, taskOf(kJobs[3].second, exe_.string()), "S-1-22-1-1000"));
  // The order matters: the manager has to reload before it can see the new files, and the timer is
  // enabled before it is restarted.
  EXPECT_EQ(calls_, (std::vector<std::vector<std::string>>{
                        {"daemon-reload"}, {"enable", name + ".timer"}, {"restart", name + ".timer"}}));
  auto def = scheduler_->task(name).value();
  ASSERT_TRUE(def.has_value());
  ASSERT_EQ(def->actions.size(), 1u);
  // The path comes back without its escaping, although it contains spaces, %h, $HOME and
  // parentheses.
  EXPECT_EQ(def->actions[0].value(), exe_.string());
  EXPECT_EQ(scheduler_->taskNames().value(), std::vector<std::string>{name});
  const auto service = readWhole(units_ / (name + ".service")).value().value();
  EXPECT_NE(service.find(" \"--notification-task\" \"tq-plan-block\"\n"), std::string::npos);
  EXPECT_NE(service.find("TimeoutStartSec=60\n"), std::string::npos);
  ASSERT_TRUE(scheduler_->deleteTask(name));
  EXPECT_FALSE(scheduler_->task(name).value().has_value());
  EXPECT_TRUE(scheduler_->taskNames().value().empty());
}

TEST_F(SchedulerTest, WithoutAUserManagerRegisteringFailsAndPutsTheUnitsBack) {
  const std::string name = "Tarvello-Notification-S-1-22-1-1000-tq-reminder-daily";
  failOn_ = "daemon-reload";
  auto s = scheduler_->registerTask(name, taskOf(kJobs[0].second, exe_.string()), "S-1-22-1-1000");
  ASSERT_FALSE(s);
  // The reason names the failed call and ends with the command's output, without its trailing line
  // feed.
  EXPECT_EQ(s.reason(),
            "No systemd user manager to schedule the reminder (systemctl --user daemon-reload): Failed to connect to bus: "
            "No medium found");
  EXPECT_FALSE(fs::exists(units_ / (name + ".timer")));
  EXPECT_FALSE(fs::exists(units_ / (name + ".service")));

  failOn_.clear();
  ASSERT_TRUE(scheduler_->registerTask(name, taskOf(kJobs[0].second, exe_.string()), "S-1-22-1-1000"));
  const auto before = readWhole(units_ / (name + ".timer")).value().value();
  // Now the failure comes after the reload, with an earlier registration in place. The weekly job
  // would give a different timer text, so equality with the saved text shows that the old unit was
  // restored rather than left overwritten or deleted.
  failOn_ = "enable";
  EXPECT_FALSE(scheduler_->registerTask(name, taskOf(kJobs[1].second, exe_.string()), "S-1-22-1-1000"));
  EXPECT_EQ(readWhole(units_ / (name + ".timer")).value().value(), before);
  EXPECT_FALSE(unitsFromTaskXml("<Task/>", "").ok());
  // A double quote in the program path is refused with a reason naming the path, while the data
  // folder below may contain one: there % is doubled and each quote gets a backslash.
  auto quoted = unitsFromTaskXml(taskOf(kJobs[0].second, "/opt/a\"b/tarvello"), "");
  ASSERT_FALSE(quoted.ok());
  EXPECT_NE(quoted.reason().find("/opt/a\"b/tarvello"), std::string::npos);
  EXPECT_NE(unitsFromTaskXml(taskOf(kJobs[0].second, "/x"), "/data/50% \"x\"").value().service.find(
                "Environment=\"TQ_DATA_DIR=/data/50%% \\\"x\\\"\"\n"),
            std::string::npos);
}

TEST_F(SchedulerTest, GeneratedUnitsPassSystemdAnalyzeWithTheExpectedNextTime) {
  int status = 0;
  run("command -v systemd-analyze >/dev/null 2>&1", status);
  if (status != 0) GTEST_SKIP() << "systemd-analyze is missing; unit files not verified";
  ::setenv("TQ_DATA_DIR", "/tmp/tq data 50% \"x\"", 1);
  for (std::size_t i = 0; i < std::size(kJobs); ++i) {
    const std::string xml = taskOf(kJobs[i].second, exe_.string());
    EXPECT_EQ(calendarOfTaskXml(xml).value(), kCalendars[i].first) << kJobs[i].first;
    const std::string name = std::string("Tarvello-Notification-S-1-22-1-1000-") + kJobs[i].first;
    ASSERT_TRUE(scheduler_->registerTask(name, xml, "S-1-22-1-1000"));
    const std::string verify =
        run("cd " + shellQuote(units_.string()) + " && systemd-analyze verify --man=no " + shellQuote("./" + name + ".timer") + " 2>&1", status);
    // Both a zero status and empty output are required, so a mere warning also fails the test.
    EXPECT_EQ(status, 0) << kJobs[i].first << ": " << verify;
    EXPECT_EQ(verify, "") << kJobs[i].first;
    // The fixed base time and zone make the result independent of the day and machine. From Friday
    // 08:00 the weekly entry next elapses on Monday 4 May at 07:30; the 250 milliseconds of the
    // dated entry do not show in the printed time.
    const std::string calendar = run("TZ=UTC systemd-analyze calendar --base-time='2026-05-01 08:00:00 UTC' " +
                                         shellQuote(kCalendars[i].first) + " 2>&1",
                                     status);
    EXPECT_NE(calendar.find(std::string("Next elapse: ") + kCalendars[i].second), std::string::npos)
        << kJobs[i].first << ": " << calendar;
  }
  ::unsetenv("TQ_DATA_DIR");
}

}  // namespace
}  // namespace tq::notify
