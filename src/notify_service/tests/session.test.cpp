// A whole reminder over a private session bus: the task run hands its toast to the toast agent that
// the bus starts on demand, the agent shows it with a fake notification server, and using the toast
// starts the program with exactly the activation text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "notify_job/texts.h"
#include "private_bus.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using tq::notify::testing::PrivateSessionBus;
using tq::notify::testing::readText;
using tq::notify::testing::waitFor;
using tq::notify::testing::writeText;

// A process that has ended, reaped or not, no longer runs.
bool isRunning(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateSessionBus::available()) GTEST_SKIP() << "dbus-daemon is missing";
    ASSERT_TRUE(bus_.start(fs::temp_directory_path() / ("tq-session-" + std::to_string(::getpid())),
                           TQ_NOTIFICATIONS_DRIVER, program().toStdString()));
    root_ = bus_.root();
    env_ = bus_.env;
    writeText(root_ / "data/notifications/consent.json", "true");
  }
  void TearDown() override { bus_.stop(); }
  fs::path log() const { return bus_.log(); }
  std::vector<json> calls(const fs::path&, const char* name) const { return bus_.calls(name); }

  // The shipped program runs the modes when it is built; the driver stands in for it otherwise, and
  // always plays the fake server and the invoking desktop.
  static QString program() {
    const QString shipped = QStringLiteral(TQ_PROGRAM);
    return shipped.isEmpty() ? QStringLiteral(TQ_NOTIFICATIONS_DRIVER) : shipped;
  }
  int run(const QStringList& args, QString* err = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env_);
    p.start(args.value(0).startsWith("--notification-") ? program() : QStringLiteral(TQ_NOTIFICATIONS_DRIVER), args);
    if (!p.waitForFinished(20000)) return -1;
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
  }

  PrivateSessionBus bus_;
  fs::path root_;
  QProcessEnvironment env_;
};

TEST_F(SessionTest, ATaskRunShowsTheToastAndUsingItStartsTheProgramWithTheActivation) {
  const std::string job =
      R"({"id":"tq-plan-block","title":"Block done","body":"Next: <arpeggios> & more","silent":true,"actions":[{"id":"tq-plan-extend","title":"+5 min"},{"id":"tq-plan-next","title":"Next"}],"trigger":{"kind":"date","start":"2026-05-01T08:30:00.000Z","at":)" +
      std::to_string(nowMs() - 500) + "}}";
  writeText(root_ / "data/notifications/tq-plan-block.json", job);

  QString err;
  ASSERT_EQ(run({"--notification-task", "tq-plan-block"}, &err), 0) << err.toStdString();
  EXPECT_TRUE(err.isEmpty()) << err.toStdString();
  const auto delivered = json::parse(readText(root_ / "data/notifications/tq-plan-block-delivered.json"));
  const std::uint64_t stamp = delivered["stamp"];
  auto shown = calls(log(), "Notify");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["app"], "Tarvello");
  EXPECT_EQ(shown[0]["summary"], "Block done");
  EXPECT_EQ(shown[0]["body"], "Next: <arpeggios> & more");
  const std::string extend = tq::notify::activationUri("tq-plan-block", stamp, "tq-plan-extend");
  EXPECT_EQ(shown[0]["actions"], json::array({"default", "Open", extend, "+5 min",
                                              tq::notify::activationUri("tq-plan-block", stamp, "tq-plan-next"), "Next"}));
  EXPECT_EQ(shown[0]["hints"]["suppress-sound"], true);
  EXPECT_EQ(shown[0]["hints"]["desktop-entry"], "tarvello");
  const unsigned id = shown[0]["id"];

  // A key the agent never handed out starts nothing; a button's key starts the program with it.
  ASSERT_EQ(run({"--fake-invoke", QString::number(id), "--notification-cleanup"}), 0);
  ASSERT_EQ(run({"--fake-invoke", QString::number(id), QString::fromStdString(extend)}), 0);
  ASSERT_TRUE(waitFor([&] { return fs::exists(root_ / "stub.log"); }));
  QThread::msleep(200);
  EXPECT_EQ(readText(root_ / "stub.log"), extend + "\n--\n");
}

TEST_F(SessionTest, ALaterFiringReplacesTheToastOfItsTagAndTheBodyClickSendsTheLaunchText) {
  writeText(root_ / "data/notifications/tq-reminder-daily.json",
            R"({"id":"tq-reminder-daily","title":"Practice","body":"Daily","trigger":{"kind":"daily","start":"2026-05-01T18:00:00"}})");
  ASSERT_EQ(run({"--notification-task", "tq-reminder-daily"}), 0);
  ASSERT_EQ(run({"--notification-task", "tq-reminder-daily"}), 0);
  auto shown = calls(log(), "Notify");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1]["replaces"], shown[0]["id"]);
  EXPECT_EQ(shown[1]["hints"].count("suppress-sound"), 0u);
  const std::uint64_t stamp = json::parse(readText(root_ / "data/notifications/tq-reminder-daily-delivered.json"))["stamp"];
  ASSERT_EQ(run({"--fake-invoke", QString::number(static_cast<unsigned>(shown[1]["id"])), "default"}), 0);
  ASSERT_TRUE(waitFor([&] { return fs::exists(root_ / "stub.log"); }));
  QThread::msleep(100);
  EXPECT_EQ(readText(root_ / "stub.log"), tq::notify::activationUri("tq-reminder-daily", stamp, "default") + "\n--\n");

  QString err;
  EXPECT_EQ(run({"--notification-task"}, &err), 1);
  EXPECT_EQ(err.toStdString(), "Tarvello notification: Missing notification id\n");
  EXPECT_EQ(run({"--notification-task", ""}, &err), 1);
  EXPECT_EQ(err.toStdString(), "Tarvello notification: Unknown notification identifier\n");
}

// The desktop's notification server is started by the bus on demand: a task run waits for it as
// the bus starts it, and a server that cannot start fails the run with its text and leaves no record.
class ActivatedServerSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped()) return;
    bus_.stopServer();
  }
  void activateWith(const std::string& exec) {
    writeText(root_ / "services/org.freedesktop.Notifications.service",
              "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" + exec + "\n");
    // The bus reads its service folder again when asked.
    QProcess reload;
    reload.setProcessEnvironment(env_);
    reload.start("dbus-send", {"--session", "--type=method_call", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.ReloadConfig"});
    ASSERT_TRUE(reload.waitForFinished(5000));
    ASSERT_EQ(reload.exitCode(), 0) << reload.readAllStandardError().toStdString();
  }
  void placeDaily() {
    writeText(root_ / "data/notifications/tq-reminder-daily.json",
              R"({"id":"tq-reminder-daily","title":"Practice","body":"Daily","trigger":{"kind":"daily","start":"2026-05-01T18:00:00"}})");
  }
};

TEST_F(ActivatedServerSessionTest, ATaskRunWaitsForTheServerTheBusStarts) {
  activateWith(std::string(TQ_NOTIFICATIONS_DRIVER) + " --fake-notification-server " + log().string());
  placeDaily();
  QString err;
  ASSERT_EQ(run({"--notification-task", "tq-reminder-daily"}, &err), 0) << err.toStdString();
  EXPECT_EQ(calls(log(), "Notify").size(), 1u);
  EXPECT_TRUE(fs::exists(root_ / "data/notifications/tq-reminder-daily-received.json"));
  EXPECT_TRUE(fs::exists(root_ / "data/notifications/tq-reminder-daily-delivered.json"));
  // The server the bus started ends with the bus, so a test run leaves nothing behind.
  const auto ready = calls(log(), "ready");
  ASSERT_EQ(ready.size(), 1u);
  const int pid = ready[0].value("pid", 0);
  ASSERT_GT(pid, 0);
  bus_.stop();
  EXPECT_TRUE(waitFor([&] { return !isRunning(pid); }, 20000)) << "the server outlived its bus";
}

TEST_F(ActivatedServerSessionTest, AServerThatCannotStartFailsTheRunAndLeavesNoRecord) {
  activateWith("/bin/false");
  placeDaily();
  QString err;
  EXPECT_EQ(run({"--notification-task", "tq-reminder-daily"}, &err), 1);
  EXPECT_TRUE(err.startsWith("Tarvello notification: The desktop's notification server did not start: "))
      << err.toStdString();
  EXPECT_FALSE(fs::exists(root_ / "data/notifications/tq-reminder-daily-received.json"));
  EXPECT_FALSE(fs::exists(root_ / "data/notifications/tq-reminder-daily-delivered.json"));
}

class MarkupSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    ::setenv("TQ_FAKE_BODY_MARKUP", "1", 1);
    SessionTest::SetUp();
    ::unsetenv("TQ_FAKE_BODY_MARKUP");
  }
};

// A server that reads markup in bodies gets the reminder's text escaped, so it shows as written.
TEST_F(MarkupSessionTest, BodyTextIsEscapedForAServerThatReadsMarkup) {
  writeText(root_ / "data/notifications/tq-feedback-nudge.json",
            R"({"id":"tq-feedback-nudge","title":"<b>Rate</b>","body":"Tom & Jerry <i>x</i>","trigger":{"kind":"daily","start":"2026-05-01T18:00:00"}})");
  ASSERT_EQ(run({"--notification-task", "tq-feedback-nudge"}), 0);
  auto shown = calls(log(), "Notify");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["summary"], "<b>Rate</b>");
  EXPECT_EQ(shown[0]["body"], "Tom &amp; Jerry &lt;i&gt;x&lt;/i&gt;");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
