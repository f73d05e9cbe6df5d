/*
 * Runs whole command lines through handleCommandLine with a recording service and compares whether
 * the line was handled, the exit code, the service calls and the error text. A mode counts only as
 * the first argument after the program name and only when spelled exactly; otherwise the line
 * stays unhandled, with no call and no output.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "fakes.h"
#include "shell/cli.h"

namespace tq::shell {
namespace {

TEST(CommandLineModes, EachLineDoesWhatItsModeSays) {
  // Arguments after the ones a mode needs are ignored. A missing task id is refused before the
  // service is called, while an empty one reaches the service and is refused there, so the two
  // rows differ in calls and text but both exit with 1.
  struct Case {
    std::vector<std::string> args;
    bool modeFails;
    bool handled;
    int exitCode;
    std::vector<std::string> calls;
    std::string stderrText;
  } cases[] = {
      {{"tarvello"}, false, false, 0, {}, ""},
      {{"tarvello", "--notification-install", "x", "y"}, false, true, 0, {"install"}, ""},
      {{"tarvello", "--notification-cleanup", "--notification-install"}, false, true, 0, {"cleanup"}, ""},
      {{"tarvello", "--notification-task", "tq-reminder-daily", "more"}, false, true, 0, {"task [tq-reminder-daily]"}, ""},
      {{"tarvello", "--notification-task"}, false, true, 1, {}, "Tarvello notification: Missing notification id\n"},
      {{"tarvello", "--notification-task", ""}, false, true, 1, {"task []"}, "Tarvello notification: Unknown notification identifier\n"},
      {{"tarvello", "--notification-install"}, true, true, 1, {"install"}, "Tarvello notification: Tarvello Start menu shortcut unavailable\n"},
      {{"tarvello", "--Notification-install"}, false, false, 0, {}, ""},
      {{"tarvello", "--notification-install=1"}, false, false, 0, {}, ""},
      {{"tarvello", "--notification-cleanupx"}, false, false, 0, {}, ""},
      {{"tarvello", " --notification-task", "x"}, false, false, 0, {}, ""},
      {{"tarvello", "/home/u/song.pdf", "--notification-cleanup"}, false, false, 0, {}, ""},
  };
  for (const auto& c : cases) {
    // Each row gets its own log and service, so a failure set for one cannot leak into the next.
    testing::Calls calls;
    testing::FakeNotifications service(calls);
    if (c.modeFails) service.modeResult = fail("Tarvello Start menu shortcut unavailable");
    std::ostringstream err;
    auto outcome = handleCommandLine(c.args, service, err);
    const std::string line = c.args.size() > 1 ? c.args[1] : "(none)";
    EXPECT_EQ(outcome.handled, c.handled) << line;
    // The exit code has meaning only for a handled line; the 0 in the other rows is a filler.
    if (c.handled) {
      EXPECT_EQ(outcome.exitCode, c.exitCode) << line;
    }
    EXPECT_EQ(calls.log, c.calls) << line;
    EXPECT_EQ(err.str(), c.stderrText) << line;
  }
}

}  // namespace
}  // namespace tq::shell
