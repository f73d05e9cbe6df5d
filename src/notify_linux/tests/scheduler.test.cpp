/*
 * Checks the path from job text through task XML to unit files, and the order and failure handling
 * of the systemctl calls. A fixture replaces systemctl with a recorder that can fail on a chosen
 * verb, so no user manager is needed. Where systemd-analyze is installed, it judges the generated
 * units and computes their firing times; those tests are skipped elsewhere.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "notify_job/texts.h"
#include "notify_linux/files.h"
#include "notify_linux/scheduler.h"

namespace tq::notify {
namespace {

namespace fs = std::filesystem;

// The order must match kCalendars, which is read by the same index, and the tests name entries 0,
// 1 and 3 directly. Weekdays count from Sunday as 1, so 2 is Monday. In the dated jobs `at` is the
// start again in milliseconds since 1970.
const std::pair<const char*, const char*> kJobs[] = {
    {"daily", R"({"id":"tq-reminder-daily","title":"t","body":"b","trigger":{"kind":"daily","start":"2026-05-01T18:00:00"}})"},
    {"weekly", R"({"id":"tq-reminder-1","title":"t","body":"b","trigger":{"kind":"weekly","start":"2026-05-04T07:30:00","weekday":2}})"},
    {"dated", R"({"id":"tq-feedback-nudge","title":"t","body":"b","trigger":{"kind":"date","start":"2026-05-01T08:30:00.250Z","at":1777624200250}})"},
    {"plan-block", R"({"id":"tq-plan-block","title":"t","body":"b","actions":[{"id":"tq-plan-next","title":"N"}],"trigger":{"kind":"date","start":"2026-05-01T08:31:00Z","at":1777624260000}})"},
};
// The OnCalendar lines and the first elapse after 2026-05-01 08:00:00 UTC (times read in UTC).
const std::array<std::pair<std::vector<std::string>, const char*>, 4> kCalendars = {{
    {{"2026-05-01..31 18:00:00", "2026-06..12-* 18:00:00", "2027..2199-*-* 18:00:00"}, "2026-05-01 18:00:00"},
    {{"Mon 2026-05-04..31 07:30:00", "Mon 2026-06..12-* 07:30:00", "Mon 2027..2199-*-* 07:30:00"}, "2026-05-04 07:30:00"},
    {{"2026-05-01 08:30:00.250 UTC"}, "2026-05-01 08:30:00"},
    {{"2026-05-01 08:31:00 UTC"}, "2026-05-01 08:31:00"},
}};

// Makes the XML with taskXml itself, so the parser is tested against the text the generator really
// writes.
std::string taskOf(const char* job, const std::string& exe) {
  return taskXml(readJobText(job).value(), exe, "S-1-22-1-1000").value();
}

// Runs the command through the shell, so callers must quote their values. `status` gets the raw
// wait status from pclose, where 0 means a normal exit with code 0.
std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  status = ::pclose(p);
  return out;
}

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so the string is closed, given an
  // escaped quote and opened again: a'b becomes 'a'\''b'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool haveSystemdAnalyze() {
  int status = 0;
  run("command -v systemd-analyze >/dev/null 2>&1", status);
  return status == 0;
}

// The earliest "Next elapse" of a timer's OnCalendar lines after `base`, as systemd computes it in
// UTC: "YYYY-MM-DD HH:MM:SS", or the tool's output when a line does not parse or never elapses.
std::string firstElapse(const std::vector<std::string>& calendars, const std::string& base) {
  std::string command = "TZ=UTC systemd-analyze calendar --base-time=" + shellQuote(base + " UTC");
  for (const auto& c : calendars) command += " " + shellQuote(c);
  int status = 0;
  const std::string out = run(command + " 2>&1", status);
  std::string first;
  std::size_t found = 0;
  for (std::size_t at = out.find("Next elapse: "); at != std::string::npos; at = out.find("Next elapse: ", at + 1)) {
    // The label takes 13 characters and a weekday such as "Fri " 4 more, hence 17; the date and
    // time fill the next 19.
    const std::string when = out.substr(at + 17, 19);  // past the weekday
    // Fixed-width dates with the year first sort as text in order of time.
    if (first.empty() || when < first) first = when;
    ++found;
  }
  // One match is required for each calendar line. Otherwise the whole output is returned, so the
  // failed comparison shows what the tool said.
  return status == 0 && found == calendars.size() ? first : out;
}

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tq-units-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // A program path that needs every kind of escaping a unit file has.
    exe_ = dir_ / "opt/Tar vello %h $HOME (1)" / "tarvello";
    fs::create_directories(exe_.parent_path());
    // A real executable must stand at this path, because systemd-analyze verify complains about a
    // command it cannot find.
    fs::copy_file("/bin/true", exe_);
    units_ = dir_ / "units";
    // Records each call before choosing its answer, so failed calls are in calls_ too. Only the
    // verb is compared with failOn_, and an empty failOn_ lets everything succeed.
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

TEST(UnitQuoting, WordsReadBackExactly) {
  // Covers the characters that unitQuote treats specially, beside a plain path, a space and single
  // quotes.
  for (const std::string word : {"/usr/bin/tarvello", "/a b/c", "/a\"b\\c", "100%", "$HOME", "line\nfeed\ttab", "'single'"}) {
    const std::string line = unitQuote(word) + " " + unitQuote("--notification-task") + " " + unitQuote("tq-plan-block");
    auto words = unitSplit(line);
    ASSERT_TRUE(words.has_value()) << line;
    EXPECT_EQ(*words, (std::vector<std::string>{word, "--notification-task", "tq-plan-block"})) << line;
    // A raw newline would split the unit line in two.
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  EXPECT_FALSE(unitSplit("\"open").has_value());
}

TEST_F(SchedulerTest, RegisterWritesUnitsThatRunThisProgramAndReloads) {
  const std::string name = "Tarvello-Notification-S-1-22-1-1000-tq-plan-block";
  ASSERT_TRUE(scheduler_->registerTask(name, taskOf(kJobs[3].second, exe_.string()), "S-1-22-1-1000"));
  // Compared before deleteTask, which adds calls of its own to the record.
  EXPECT_EQ(calls_, (std::vector<std::vector<std::string>>{
                        {"daemon-reload"}, {"enable", name + ".timer"}, {"restart", name + ".timer"}}));
  auto def = scheduler_->task(name).value();
  ASSERT_TRUE(def.has_value());
  ASSERT_EQ(def->actions.size(), 1u);
  // The path holds a percent and a dollar sign, so this also proves that unitSplit undoes what
  // unitQuoteProgram wrote.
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
  // The first systemctl call fails when both files are already written. Nothing was registered
  // before, so putting back means removing them; the reload inside the rollback fails as well and
  // is ignored.
  failOn_ = "daemon-reload";
  auto s = scheduler_->registerTask(name, taskOf(kJobs[0].second, exe_.string()), "S-1-22-1-1000");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.reason(),
            "No systemd user manager to schedule the reminder (systemctl --user daemon-reload): Failed to connect to bus: "
            "No medium found");
  EXPECT_FALSE(fs::exists(units_ / (name + ".timer")));
  EXPECT_FALSE(fs::exists(units_ / (name + ".service")));

  failOn_.clear();
  ASSERT_TRUE(scheduler_->registerTask(name, taskOf(kJobs[0].second, exe_.string()), "S-1-22-1-1000"));
  const auto before = readWhole(units_ / (name + ".timer")).value().value();
  // Now the reload succeeds and the second step fails, with the weekly units already over the
  // daily ones; the daily timer must return byte for byte.
  failOn_ = "enable";
  EXPECT_FALSE(scheduler_->registerTask(name, taskOf(kJobs[1].second, exe_.string()), "S-1-22-1-1000"));
  EXPECT_EQ(readWhole(units_ / (name + ".timer")).value().value(), before);
  EXPECT_FALSE(unitsFromTaskXml("<Task/>", "").ok());
  std::string badStart = taskOf(kJobs[0].second, exe_.string());
  // Letters in the year must be stopped by the form check, before the year is read as a number.
  badStart.replace(badStart.find("2026-05-01T18:00:00"), 19, "abcd-05-01T18:00:00");
  EXPECT_EQ(unitsFromTaskXml(badStart, "").reason(), "task trigger has no local start");
  auto quoted = unitsFromTaskXml(taskOf(kJobs[0].second, "/opt/a\"b/tarvello"), "");
  ASSERT_FALSE(quoted.ok());
  // The reason must name the path, so the user can see which program cannot be started.
  EXPECT_NE(quoted.reason().find("/opt/a\"b/tarvello"), std::string::npos);
  EXPECT_NE(unitsFromTaskXml(taskOf(kJobs[0].second, "/x"), "/data/50% \"x\"").value().service.find(
                "Environment=\"TQ_DATA_DIR=/data/50%% \\\"x\\\"\"\n"),
            std::string::npos);
}

// Ready when the user manager answers; not when systemctl finds no bus, fails without a word or
// cannot be started, and then with what it said.
TEST_F(SchedulerTest, ReadyOnlyWhereAUserManagerAnswers) {
  EXPECT_TRUE(scheduler_->ready());
  EXPECT_EQ(calls_, (std::vector<std::vector<std::string>>{{"show-environment"}}));
  failOn_ = "show-environment";
  auto absent = scheduler_->ready();
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.reason(), "No systemd user manager: Failed to connect to bus: No medium found");

  // Fails with no text at all, so the fixed phrase has to fill the message.
  auto silent = makeSystemdScheduler(units_, [](const std::vector<std::string>&) -> Result<SystemctlOutcome> {
    return SystemctlOutcome{1, ""};
  });
  EXPECT_EQ(silent->ready().reason(), "No systemd user manager: systemctl failed");
  auto missing = makeSystemdScheduler(units_, [](const std::vector<std::string>&) -> Result<SystemctlOutcome> {
    return fail("cannot start systemctl: No such file or directory");
  });
  EXPECT_EQ(missing->ready().reason(), "No systemd user manager: cannot start systemctl: No such file or directory");
}

TEST_F(SchedulerTest, GeneratedUnitsPassSystemdAnalyzeWithTheExpectedNextTime) {
  int status = 0;
  if (!haveSystemdAnalyze()) GTEST_SKIP() << "systemd-analyze is missing; unit files not verified";
  ::setenv("TQ_DATA_DIR", "/tmp/tq data 50% \"x\"", 1);
  // TQ_DATA_DIR is set before this loop, with a space, a percent and quotes, so each service also
  // carries an escaped Environment line for the tool to judge.
  for (std::size_t i = 0; i < std::size(kJobs); ++i) {
    const std::string xml = taskOf(kJobs[i].second, exe_.string());
    EXPECT_EQ(calendarOfTaskXml(xml).value(), kCalendars[i].first) << kJobs[i].first;
    const std::string name = std::string("Tarvello-Notification-S-1-22-1-1000-") + kJobs[i].first;
    ASSERT_TRUE(scheduler_->registerTask(name, xml, "S-1-22-1-1000"));
    const std::string verify =
        run("cd " + shellQuote(units_.string()) + " && systemd-analyze verify --man=no " + shellQuote("./" + name + ".timer") + " 2>&1", status);
    EXPECT_EQ(status, 0) << kJobs[i].first << ": " << verify;
    // Output is checked as well as the status, since a warning about a unit need not make the tool
    // fail.
    EXPECT_EQ(verify, "") << kJobs[i].first;
    const auto timer = readWhole(units_ / (name + ".timer")).value().value();
    // The newlines on both sides make sure that a whole line matches, not part of a longer one.
    for (const auto& line : kCalendars[i].first) EXPECT_NE(timer.find("\nOnCalendar=" + line + "\n"), std::string::npos) << line;
    EXPECT_EQ(firstElapse(kCalendars[i].first, "2026-05-01 08:00:00"), kCalendars[i].second) << kJobs[i].first;
  }
  ::unsetenv("TQ_DATA_DIR");
}

// A repeating reminder fires from its start date on, never in the weeks before it.
TEST(RepeatingCalendar, FirstFiringIsOnOrAfterTheStartDate) {
  if (!haveSystemdAnalyze()) GTEST_SKIP() << "systemd-analyze is missing";
  struct Case {
    const char* start;
    // 1 is Sunday and 7 is Saturday.
    int weekday;  // 0: daily
    const char* base;
    const char* first;
  };
  // In the fifth case 2026-12-31 is a Thursday, so "Fri 2026-12-31..31" never comes, December adds
  // no line for later months, and "Fri 2027..2199-*-*" gives 2027-01-01. In the case whose base
  // equals its start the next day is expected, because an elapse must lie after the base.
  const Case cases[] = {
      {"2027-01-04T08:30:00", 2, "2026-12-15 10:00:00", "2027-01-04 08:30:00"},  // a Monday, not 2026-12-21
      {"2027-01-04T08:30:00", 1, "2026-12-15 10:00:00", "2027-01-10 08:30:00"},  // the first Sunday after
      {"2027-01-04T08:30:00", 0, "2026-12-15 10:00:00", "2027-01-04 08:30:00"},
      {"2026-12-31T23:59:00", 0, "2026-12-15 10:00:00", "2026-12-31 23:59:00"},
      {"2026-12-31T08:00:00", 6, "2026-12-15 10:00:00", "2027-01-01 08:00:00"},  // into the next year
      {"2027-02-28T07:00:00", 0, "2027-03-10 12:00:00", "2027-03-11 07:00:00"},  // started long ago
      {"2027-02-28T07:00:00", 4, "2027-03-10 12:00:00", "2027-03-17 07:00:00"},  // a Wednesday, past noon
      {"2027-01-04T08:30:00", 0, "2027-01-04 08:30:00", "2027-01-05 08:30:00"},
      {"2199-06-01T06:00:00", 0, "2026-12-15 10:00:00", "2199-06-01 06:00:00"},  // systemd's last year
  };
  // Builds the job text for each case; the weekday is written only for weekly triggers.
  for (const auto& c : cases) {
    const std::string trigger = c.weekday == 0 ? std::string(R"({"kind":"daily","start":")") + c.start + "\"}"
                                               : std::string(R"({"kind":"weekly","start":")") + c.start +
                                                     R"(","weekday":)" + std::to_string(c.weekday) + "}";
    const std::string job = R"({"id":"tq-reminder-1","title":"t","body":"b","trigger":)" + trigger + "}";
    auto calendars = calendarOfTaskXml(taskOf(job.c_str(), "/usr/bin/tarvello"));
    ASSERT_TRUE(calendars.ok()) << calendars.reason();
    EXPECT_EQ(firstElapse(*calendars, c.base), c.first) << c.start << " weekday " << c.weekday << " from " << c.base;
  }
  // One year past the last that systemd takes: the task must be refused with a reason and not
  // yield a calendar that never fires.
  auto late = calendarOfTaskXml(
      taskOf(R"({"id":"tq-reminder-1","title":"t","body":"b","trigger":{"kind":"daily","start":"2200-01-01T08:00:00"}})",
             "/usr/bin/tarvello"));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.reason(), "systemd cannot schedule a reminder after the year 2199");
}

}  // namespace
}  // namespace tq::notify
