#pragma once
// Scheduled tasks in place of the Windows task scheduler: a task is a systemd user timer with its
// service, made from our own task text. Registering writes "<name>.timer" and "<name>.service" into
// the user's unit folder, reloads the manager and enables the timer; listing and deleting read and
// remove those units. The service starts the program with an argument list, never through a shell.
//
// Threads: any one thread at a time per object (the service's worker lock, or a short process).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tq::notify {

// The actions of a task: one entry per action, the program path of a program action, nothing for
// an action of another kind.
struct TaskDefinition {
  std::vector<std::optional<std::string>> actions;
};

class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;
  // Creates or replaces the task `name` from the task text, running as `owner`.
  virtual Status registerTask(const std::string& name, const std::string& taskXml, const std::string& owner) = 0;
  // The task's definition, or nothing when there is no such task.
  virtual Result<std::optional<TaskDefinition>> task(const std::string& name) = 0;
  // Every task of the root folder, hidden ones included.
  virtual Result<std::vector<std::string>> taskNames() = 0;
  virtual Status deleteTask(const std::string& name) = 0;
  // Whether a task can be made to run at its time here; fails with why not.
  virtual Status ready() { return {}; }
};

struct SystemdUnits {
  std::string timer;
  std::string service;
};

// The two unit files for a task text; fails on a text that is not ours. `dataDir` (may be empty)
// is handed to the program as TQ_DATA_DIR.
Result<SystemdUnits> unitsFromTaskXml(const std::string& taskXml, const std::string& dataDir);
// The OnCalendar expressions of a task text's trigger: one for a date, and for a daily or weekly
// trigger those that together elapse at its time from its start date on.
Result<std::vector<std::string>> calendarOfTaskXml(const std::string& taskXml);

// One word of a unit file's command line: quoted, with C escapes, "%" as "%%" and "$" as "$$".
std::string unitQuote(const std::string& word);
// The program word of ExecStart: quoted with "%" as "%%"; systemd takes "$" there as it stands and
// refuses quotes, apostrophes, backslashes and control characters in it, so those give nothing.
std::optional<std::string> unitQuoteProgram(const std::string& path);
// An Environment= assignment, quoted.
std::optional<std::string> unitQuoteEnvironment(const std::string& assignment);
// The words of a command line as systemd reads them back; nothing when they do not parse.
std::optional<std::vector<std::string>> unitSplit(const std::string& line);

// Runs `systemctl --user <args>`: the exit code and what it wrote to standard error.
struct SystemctlOutcome {
  int exitCode = 0;
  std::string error;
};
using Systemctl = std::function<Result<SystemctlOutcome>(const std::vector<std::string>& args)>;
Systemctl realSystemctl();

// $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user.
Result<std::filesystem::path> userUnitFolder();

std::unique_ptr<TaskScheduler> makeSystemdScheduler(std::filesystem::path unitFolder, Systemctl systemctl);

}  // namespace tq::notify
