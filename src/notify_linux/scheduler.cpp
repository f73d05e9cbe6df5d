/*
 * Turns the XML of a notification task into a systemd user timer and a oneshot service, keeps the
 * pair on disk and drives systemctl to activate it. parseTask is the one reader of the XML;
 * unitsFromTaskXml renders its result through the quoting helpers, and registerTask writes both
 * files, then reloads, enables and restarts. Tasks are recorded nowhere but in the unit folder, so
 * task and taskNames answer from the files, not from the manager. The systemctl call is passed in
 * as a callable; realSystemctl supplies the one that spawns the process.
 */
#include "notify_linux/scheduler.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "notify_job/job.h"
#include "notify_linux/files.h"

extern char** environ;

namespace tq::notify {
namespace {

namespace fs = std::filesystem;

struct ParsedTask {
  std::vector<std::string> calendars;  // OnCalendar lines; the timer elapses at the earliest of them
  std::string command;
  std::vector<std::string> arguments;
  // Keeps its default, because parseTask accepts no limit but PT1M, which is these 60 seconds.
  int limitSec = 60;
};

// "2026-05-01T08:30:00" → "2026-05-01 08:30:00"
std::string spaced(const std::string& boundary) {
  std::string out = boundary;
  // Index 10 is the place just after YYYY-MM-DD; a shorter text comes back unchanged.
  if (out.size() > 10 && out[10] == 'T') out[10] = ' ';
  return out;
}

// systemd's calendar knows no year after this one.
constexpr int kLastCalendarYear = 2199;

// Holds for 0 to 99 only: 6 gives "06" and 12 gives "12".
std::string twoDigits(int n) { return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; }

// Every day (or every `weekday`, a prefix such as "Mon ") at the time of `start`, from its date on.
// A calendar expression cannot begin at a date, so three together cover the rest of the start's
// month, the rest of its year, and every later year; a day that a month lacks simply never comes.
std::vector<std::string> repeatingFrom(const std::string& start, const std::string& weekday) {
  // Reads fixed columns, so `start` must already have passed isLocalStart; stoi would throw on
  // letters.
  const int year = std::stoi(start.substr(0, 4)), month = std::stoi(start.substr(5, 2));
  const std::string time = " " + start.substr(11);
  // For 2026-05-01T18:00:00 the three lines are "2026-05-01..31 18:00:00", "2026-06..12-*
  // 18:00:00" and "2027..2199-*-* 18:00:00".
  std::vector<std::string> lines = {weekday + start.substr(0, 10) + "..31" + time};
  // A December start has no later month in its year; without the check the range would begin at
  // month 13.
  if (month < 12) lines.push_back(weekday + start.substr(0, 5) + twoDigits(month + 1) + "..12-*" + time);
  // In the last year itself the range would run backwards, from 2200 to 2199, so the line is left
  // out.
  if (year < kLastCalendarYear)
    lines.push_back(weekday + std::to_string(year + 1) + ".." + std::to_string(kLastCalendarYear) + "-*-*" + time);
  return lines;
}

// `start` has passed its form's check.
bool beyondCalendar(const std::string& start) { return std::stoi(start.substr(0, 4)) > kLastCalendarYear; }

constexpr const char* kBeyondCalendar = "systemd cannot schedule a reminder after the year 2199";

// Fails at the first part that is absent or has another form, so a returned ParsedTask has at
// least one calendar line and an absolute program path. A TimeTrigger is a single moment in UTC; a
// CalendarTrigger repeats by day or by week in local time, which is why its lines carry no zone.
Result<ParsedTask> parseTask(const std::string& xml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata)) return fail("task text is not XML");
  const auto task = doc.child("Task");
  const auto triggers = task.child("Triggers");
  ParsedTask out;
  if (const auto t = triggers.child("TimeTrigger")) {
    std::string start = t.child_value("StartBoundary");
    if (!isUtcStart(start)) return fail("task trigger has no UTC start");
    if (beyondCalendar(start)) return fail(kBeyondCalendar);
    // Drops the final Z, as systemd wants the zone as a word: "2026-05-01T08:30:00.250Z" becomes
    // "2026-05-01 08:30:00.250 UTC".
    start.pop_back();
    out.calendars = {spaced(start) + " UTC"};
  } else if (const auto c = triggers.child("CalendarTrigger")) {
    const std::string start = c.child_value("StartBoundary");
    if (!isLocalStart(start)) return fail("task trigger has no local start");
    if (beyondCalendar(start)) return fail(kBeyondCalendar);
    if (c.child("ScheduleByDay")) {
      out.calendars = repeatingFrom(start, "");
    } else if (const auto w = c.child("ScheduleByWeek")) {
      static constexpr std::array<std::pair<const char*, const char*>, 7> kDays = {{{"Sunday", "Sun"},
                                                                                   {"Monday", "Mon"},
                                                                                   {"Tuesday", "Tue"},
                                                                                   {"Wednesday", "Wed"},
                                                                                   {"Thursday", "Thu"},
                                                                                   {"Friday", "Fri"},
                                                                                   {"Saturday", "Sat"}}};
      // The weekday is the name of the first child element. The parser keeps whitespace nodes, so
      // the element must follow the DaysOfWeek tag directly; a text node there has an empty name
      // and ends in the weekday failure below.
      const std::string day = w.child("DaysOfWeek").first_child().name();
      const char* abbreviation = nullptr;
      for (const auto& [name, shortName] : kDays)
        if (day == name) abbreviation = shortName;
      if (!abbreviation) return fail("task trigger has no weekday");
      out.calendars = repeatingFrom(start, std::string(abbreviation) + " ");
    } else {
      return fail("task trigger has no schedule");
    }
  } else {
    return fail("task text has no trigger");
  }
  const auto exec = task.child("Actions").child("Exec");
  out.command = exec.child_value("Command");
  if (out.command.empty() || out.command.front() != '/') return fail("task action has no program path");
  // Arguments are cut at whitespace with no regard for quotes, so a single argument cannot hold a
  // space.
  std::istringstream args(exec.child_value("Arguments"));
  for (std::string word; args >> word;) out.arguments.push_back(word);
  if (std::string(task.child("Settings").child_value("ExecutionTimeLimit")) != "PT1M")
    return fail("task text has an unknown time limit");
  return out;
}

// Gives exactly two lower-case digits, 0x0a becoming "0a", since unitSplit reads two after \x. The
// unsigned parameter keeps both table indexes within 0 to 15.
std::string hex2(unsigned char c) {
  static const char* d = "0123456789abcdef";
  return {d[c >> 4], d[c & 15]};
}

class SystemdScheduler final : public TaskScheduler {
 public:
  SystemdScheduler(fs::path folder, Systemctl systemctl) : folder_(std::move(folder)), systemctl_(std::move(systemctl)) {}

  Status registerTask(const std::string& name, const std::string& taskXml, const std::string&) override {
    // The user manager starts the service later with its own environment, so the data folder in
    // force now is written into the unit.
    const char* dataDir = std::getenv("TQ_DATA_DIR");
    // Both texts are built before the disk is touched, so a task that cannot be converted leaves
    // any earlier registration as it was.
    auto units = unitsFromTaskXml(taskXml, dataDir ? dataDir : "");
    if (!units) return fail(units.reason());
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return fail(ec.message());
    const fs::path timer = folder_ / (name + ".timer"), service = folder_ / (name + ".service");
    // Taken before the first write, for rollback. An empty optional means that the file was
    // absent, and restore then removes the new one instead of writing old bytes.
    auto oldTimer = readWhole(timer), oldService = readWhole(service);
    if (!oldTimer || !oldService) return fail(!oldTimer ? oldTimer.reason() : oldService.reason());
    auto rollback = [&] {
      restore(service, *oldService);
      restore(timer, *oldTimer);
      (void)systemctl_({"daemon-reload"});
    };
    // No rollback is needed here, because the timer has not been written yet and writeAtomic
    // leaves the old service in place when it fails.
    if (auto s = writeAtomic(service, units->service); !s) return s;
    if (auto s = writeAtomic(timer, units->timer); !s) {
      rollback();
      return s;
    }
    // The order matters: the manager must reload before it knows the new files, and enable links
    // the timer under timers.target for later sessions. The last step is restart and not start,
    // because start does nothing to a timer that is already active, which would then keep its old
    // times.
    for (const auto& step : std::vector<std::vector<std::string>>{
             {"daemon-reload"}, {"enable", name + ".timer"}, {"restart", name + ".timer"}}) {
      auto outcome = systemctl_(step);
      if (!outcome || outcome->exitCode != 0) {
        // Copied before rollback, which makes a systemctl call of its own; the message reports the
        // step that failed first.
        const std::string why = !outcome ? outcome.reason() : outcome->error;
        rollback();
        return fail("No systemd user manager to schedule the reminder (systemctl --user " + step.front() +
                    "): " + trimmed(why));
      }
    }
    return {};
  }

  // Only a running user manager answers with its environment; without one systemctl fails, saying
  // on standard error that it found no bus ("is-system-running" would answer "offline" instead).
  Status ready() override {
    auto outcome = systemctl_({"show-environment"});
    if (!outcome) return fail("No systemd user manager: " + outcome.reason());
    if (outcome->exitCode != 0) return fail("No systemd user manager: " + trimmed(outcome->error));
    return {};
  }

  // The timer file decides whether a task exists; without it the result is a success holding an
  // empty optional. A timer whose service file is absent yields a definition with no actions.
  Result<std::optional<TaskDefinition>> task(const std::string& name) override {
    std::error_code ec;
    if (!fs::exists(folder_ / (name + ".timer"), ec)) return std::optional<TaskDefinition>();
    auto service = readWhole(folder_ / (name + ".service"));
    if (!service) return fail(service.reason());
    TaskDefinition def;
    std::istringstream lines(service->value_or(""));
    for (std::string line; std::getline(lines, line);) {
      // rfind with position 0 tests only the start of the line; the prefix is 10 characters long,
      // hence substr(10) below. A command that unitSplit cannot read still counts as an action,
      // but one with an empty program.
      if (line.rfind("ExecStart=", 0) != 0) continue;
      auto words = unitSplit(line.substr(10));
      if (words && !words->empty())
        def.actions.emplace_back((*words)[0]);
      else
        def.actions.emplace_back(std::nullopt);
    }
    return std::optional<TaskDefinition>(std::move(def));
  }

  Result<std::vector<std::string>> taskNames() override {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that does not exist yet means no tasks, not an error.
    if (!fs::exists(folder_, ec)) return names;
    fs::directory_iterator it(folder_, ec), end;
    if (ec) return fail(ec.message());
    for (; it != end; it.increment(ec)) {
      if (ec) return fail(ec.message());
      const auto file = it->path().filename().string();
      // ".timer" has 6 characters, so a file called just that, with no task name before it, is
      // passed over.
      if (file.size() > 6 && file.ends_with(".timer")) names.push_back(file.substr(0, file.size() - 6));
    }
    // Directory order is unspecified; sorting makes the answer repeatable.
    std::sort(names.begin(), names.end());
    return names;
  }

  Status deleteTask(const std::string& name) override {
    // Without a running manager there is nothing to stop; the files still go.
    (void)systemctl_({"disable", "--now", name + ".timer"});
    std::error_code ec;
    for (const char* ext : {".timer", ".service"}) {
      // Removing a file that is not there sets no error, so deleting an unknown task or deleting
      // twice succeeds.
      fs::remove(folder_ / (name + ext), ec);
      if (ec) return fail(ec.message());
    }
    (void)systemctl_({"daemon-reload"});
    return {};
  }

 private:
  // Strips trailing newlines and spaces so the text fits at the end of a message, and puts a fixed
  // phrase where systemctl said nothing.
  static std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s.empty() ? "systemctl failed" : s;
  }
  static void restore(const fs::path& path, const std::optional<std::string>& bytes) {
    std::error_code ec;
    if (bytes)
      (void)writeAtomic(path, *bytes);
    else
      fs::remove(path, ec);
  }

  fs::path folder_;
  Systemctl systemctl_;
};

}  // namespace

// Quotes one argument of ExecStart= so that unitSplit gives back the same bytes. Percent and
// dollar are doubled because systemd would otherwise expand specifiers and variables; control
// characters become \x escapes, so a newline, written \x0a, cannot end the unit line.
std::string unitQuote(const std::string& word) {
  std::string out = "\"";
  for (unsigned char c : word) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '%': out += "%%"; break;
      case '$': out += "$$"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += "\\x" + hex2(c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The program word has stricter rules than the arguments: quotes, apostrophes, backslashes and
// control characters give nullopt instead of an escape, and the caller turns that into a message
// with the path. Percent is doubled, while a dollar stays single.
std::optional<std::string> unitQuoteProgram(const std::string& path) {
  std::string out = "\"";
  for (unsigned char c : path) {
    if (c == '"' || c == '\\' || c == '\'' || c < 0x20 || c == 0x7F) return std::nullopt;
    out += c == '%' ? std::string("%%") : std::string(1, static_cast<char>(c));
  }
  return out + "\"";
}

// Quotes a whole NAME=value pair for Environment=, where a dollar has no special meaning and so
// stays single. For example /data/50% "x" is written as /data/50%% \"x\". Control characters give
// nullopt.
std::optional<std::string> unitQuoteEnvironment(const std::string& assignment) {
  std::string out = "\"";
  for (unsigned char c : assignment) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    if (c == '"' || c == '\\') out += '\\';
    out += c == '%' ? std::string("%%") : std::string(1, static_cast<char>(c));
  }
  return out + "\"";
}

// Undoes unitQuote for a line of words parted by spaces. An unclosed quote or an unknown escape
// gives nullopt for the whole line, never a partial list; an empty line gives an empty list.
std::optional<std::vector<std::string>> unitSplit(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (true) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string word;
    const bool quoted = line[i] == '"';
    if (quoted) ++i;
    // A bare word may end with the line, so it counts as closed from the start; a quoted one must
    // meet its closing quote.
    bool closed = !quoted;
    while (i < line.size()) {
      const char c = line[i];
      if (quoted && c == '"') {
        closed = true;
        ++i;
        break;
      }
      if (!quoted && c == ' ') break;
      // A doubled %% or $$ stands for one character; a single one is kept as it is.
      if ((c == '%' || c == '$') && i + 1 < line.size() && line[i + 1] == c) {
        word += c;
        i += 2;
        continue;
      }
      if (c == '\\' && i + 1 < line.size()) {
        const char e = line[i + 1];
        // Both digits must lie within the line. \x1f gives 1 * 16 + 15 = 31, and the 4 characters
        // of the escape are skipped.
        if (e == 'x' && i + 3 < line.size() && hexValue(line[i + 2]) >= 0 && hexValue(line[i + 3]) >= 0) {
          word += static_cast<char>(hexValue(line[i + 2]) * 16 + hexValue(line[i + 3]));
          i += 4;
          continue;
        }
        // Read in pairs, the character after the backslash and then the one it stands for, so k
        // moves by 2.
        const char* simple = "\\\\\"\"n\nt\tr\r";
        bool known = false;
        for (int k = 0; simple[k]; k += 2)
          if (e == simple[k]) {
            word += simple[k + 1];
            known = true;
          }
        if (!known) return std::nullopt;
        i += 2;
        continue;
      }
      word += c;
      ++i;
    }
    if (!closed) return std::nullopt;
    words.push_back(std::move(word));
  }
  return words;
}

Result<std::vector<std::string>> calendarOfTaskXml(const std::string& taskXml) {
  auto t = parseTask(taskXml);
  if (!t) return fail(t.reason());
  return t->calendars;
}

// Renders the two unit texts without touching the disk. The timer names no service, so systemd
// starts the one with the same base name; both files must therefore be stored under one name.
Result<SystemdUnits> unitsFromTaskXml(const std::string& taskXml, const std::string& dataDir) {
  auto t = parseTask(taskXml);
  if (!t) return fail(t.reason());
  SystemdUnits u;
  u.timer = "[Unit]\nDescription=Tarvello local notification\n\n[Timer]\n";
  for (const auto& calendar : t->calendars) u.timer += "OnCalendar=" + calendar + "\n";
  // systemd may delay a timer by up to a minute unless AccuracySec is lower. Persistent=false
  // means that a time missed while the timer was inactive is not made up later.
  u.timer += "AccuracySec=1s\nPersistent=false\nWakeSystem=false\n\n[Install]\nWantedBy=timers.target\n";
  auto program = unitQuoteProgram(t->command);
  if (!program) return fail("systemd cannot start a program whose path holds a quote, an apostrophe, a backslash or a control character: " + t->command);
  std::string exec = *program;
  for (const auto& a : t->arguments) exec += " " + unitQuote(a);
  u.service = "[Unit]\nDescription=Tarvello local notification\n\n[Service]\nType=oneshot\n";
  if (!dataDir.empty()) {
    auto assignment = unitQuoteEnvironment("TQ_DATA_DIR=" + dataDir);
    if (!assignment) return fail("systemd cannot pass the data folder " + dataDir);
    u.service += "Environment=" + *assignment + "\n";
  }
  u.service += "ExecStart=" + exec + "\nTimeoutStartSec=" + std::to_string(t->limitSec) + "\n";
  return u;
}

Result<std::filesystem::path> userUnitFolder() {
  // A relative XDG_CONFIG_HOME is ignored, as if unset, and HOME is tried next: /home/a gives
  // /home/a/.config/systemd/user.
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/') return fs::path(c) / "systemd" / "user";
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return fs::path(h) / ".config" / "systemd" / "user";
  return fail("No folder for systemd user units (HOME unset)");
}

// The returned callable blocks until systemctl has ended. It fails only if the pipe or the process
// cannot be made; a systemctl that ran and failed is a success with a nonzero exitCode and its
// standard error.
Systemctl realSystemctl() {
  return [](const std::vector<std::string>& args) -> Result<SystemctlOutcome> {
    int pipeFd[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the child; the copy that dup2 makes on
    // descriptor 2 stays open there.
    if (pipe2(pipeFd, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 2);
    std::vector<std::string> words = {"systemctl", "--user"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, which must not change until the spawn is done.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading, or read would never report the end of the
    // stream.
    close(pipeFd[1]);
    // posix_spawnp returns the error number itself and does not promise to set errno.
    if (rc != 0) {
      close(pipeFd[0]);
      return fail(std::string("cannot start systemctl: ") + std::strerror(rc));
    }
    SystemctlOutcome out;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFd[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Reading goes on once enough text is kept, so that the child cannot block on a full pipe.
      // The check comes before the append, so at most 4095 + 512 = 4607 bytes are stored.
      if (out.error.size() < 4096) out.error.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code; 128 makes it count as a failure.
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return out;
  };
}

std::unique_ptr<TaskScheduler> makeSystemdScheduler(std::filesystem::path unitFolder, Systemctl systemctl) {
  return std::make_unique<SystemdScheduler>(std::move(unitFolder), std::move(systemctl));
}

}  // namespace tq::notify
