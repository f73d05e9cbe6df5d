// A practice reminder from end to end, over a private session bus with a fake notification server:
// the running program turns the daily reminder on, which writes the systemd user timer and its
// service; the service's command, run as the timer would, shows the toast; clicking it starts the
// program, which hands the click to the running one, and that one opens its home screen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <filesystem>
#include <regex>

#include "private_bus.h"
#include "process_wait.h"
#include "test_support/qt_app.h"

namespace {

namespace fs = std::filesystem;
using tq::notify::testing::PrivateSessionBus;
using tq::notify::testing::readText;
using tq::notify::testing::writeText;
using tq::shell::testing::kHangLimitMs;
using tq::shell::testing::readUntil;

QString buildDir() {
  const QString fromEnv = qEnvironmentVariable("TQ_BUILD_DIR");
  return fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() + "/.." : fromEnv;
}

int runTo(const QProcessEnvironment& env, const QString& exe, const QStringList& args, QString* err = nullptr) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(exe, args);
  if (!p.waitForFinished(kHangLimitMs)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (err) *err = QString::fromUtf8(p.readAllStandardError());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST(ReminderEndToEnd, TheDailyReminderSchedulesItsTimerShowsItsToastAndItsClickOpensHome) {
  tq::test_support::qtApp();
  if (!PrivateSessionBus::available()) GTEST_SKIP() << "dbus-daemon is missing";
  // The harness is the installed program here: the desktop entry, the timer and the toast start it.
  const QString harness = buildDir() + "/tests/tarvello_harness";
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.start(fs::temp_directory_path() / ("tq-reminder-" + std::to_string(::getpid())),
                        TQ_NOTIFICATIONS_DRIVER, harness.toStdString(), harness.toStdString()));
  const fs::path root = bus.root();
  writeText(root / "data/notifications/consent.json", "true");
  // systemctl is recorded, not run: there is no user manager here.
  writeText(root / "bin/systemctl", "#!/bin/sh\necho \"$*\" >> \"" + (root / "systemctl.log").string() + "\"\n");
  ::chmod((root / "bin/systemctl").c_str(), 0755);
  QProcessEnvironment env = bus.env;
  env.insert("PATH", QString::fromStdString((root / "bin").string()) + ":" + env.value("PATH"));
  env.insert("HOME", QString::fromStdString((root / "home").string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");

  QProcess running;
  running.setProcessEnvironment(env);
  running.start(harness, {"reminder"});
  ASSERT_TRUE(running.waitForStarted());
  QByteArray out;
  ASSERT_TRUE(readUntil(running, out, "scheduled\n")) << out.toStdString() << running.readAllStandardError().toStdString();
  ASSERT_TRUE(out.contains("route Tuner\n")) << out.toStdString();

  // One timer at the default hour, enabled, and a service that runs the reminder's task.
  const fs::path units = root / "config/systemd/user";
  fs::path timer, service;
  for (const auto& e : fs::directory_iterator(units)) {
    const std::string name = e.path().filename().string();
    if (name.find("tq-reminder-daily") == std::string::npos) continue;
    if (e.path().extension() == ".timer") timer = e.path();
    if (e.path().extension() == ".service") service = e.path();
  }
  ASSERT_FALSE(timer.empty());
  ASSERT_FALSE(service.empty());
  // Every calendar line elapses at the default hour, from today on.
  const std::string timerText = readText(timer);
  const std::regex calendar("OnCalendar=([^\n]*)");
  int calendars = 0;
  for (auto it = std::sregex_iterator(timerText.begin(), timerText.end(), calendar); it != std::sregex_iterator(); ++it, ++calendars)
    EXPECT_TRUE((*it)[1].str().ends_with(" 19:00:00")) << timerText;
  EXPECT_GT(calendars, 0) << timerText;
  EXPECT_NE(readText(root / "systemctl.log").find("enable " + timer.filename().string()), std::string::npos)
      << readText(root / "systemctl.log");
  std::smatch exec;
  const std::string serviceText = readText(service);
  ASSERT_TRUE(std::regex_search(serviceText, exec, std::regex("ExecStart=([^\n]*)"))) << serviceText;
  QStringList command = QProcess::splitCommand(QString::fromStdString(exec[1].str()));
  ASSERT_GE(command.size(), 2);
  const QString exe = command.takeFirst();
  EXPECT_TRUE(command.contains("tq-reminder-daily")) << serviceText;

  // The timer fires: the toast shows with the reminder's texts.
  QString err;
  ASSERT_EQ(runTo(env, exe, command, &err), 0) << err.toStdString();
  const auto shown = bus.calls("Notify");
  ASSERT_EQ(shown.size(), 1u) << serviceText << err.toStdString() << readText(bus.log());
  EXPECT_EQ(shown[0]["summary"], "Time to practice \U0001F3B8");
  EXPECT_EQ(shown[0]["body"], "A few minutes on the instrument beat zero. Ready?");

  // A click on its body starts the program, which hands it to the running one: home opens.
  ASSERT_EQ(runTo(env, TQ_NOTIFICATIONS_DRIVER, {"--fake-invoke", QString::number(static_cast<unsigned>(shown[0]["id"])), "default"}), 0);
  EXPECT_TRUE(readUntil(running, out, "route Home\n")) << out.toStdString() << running.readAllStandardError().toStdString();
  EXPECT_TRUE(out.contains("event notification-response\nroute Home\n")) << out.toStdString();
  running.terminate();
  running.waitForFinished(5000);
}

}  // namespace
