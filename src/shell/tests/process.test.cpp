// Whole processes: the shipped program and the test harness built from the same shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "process_wait.h"
#include "test_support/qt_app.h"

namespace {

using tq::shell::testing::kHangLimitMs;
using tq::shell::testing::readUntil;

// The test executables live in <build>/tests.
QString buildDir() {
  // A set TQ_BUILD_DIR wins. Otherwise the path is the executable's own folder plus "/..", which
  // needs the application object that SetUp creates first.
  const QString fromEnv = qEnvironmentVariable("TQ_BUILD_DIR");
  return fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() + "/.." : fromEnv;
}
QString program() { return buildDir() + "/bin/tarvello"; }
QString harness() { return buildDir() + "/tests/tarvello_harness"; }

// Gives each test its own runtime, data and home folders. Processes started with the same env_
// share them and can find one another, while those of different tests stay apart.
class Processes : public ::testing::Test {
 protected:
  void SetUp() override {
    tq::test_support::qtApp();
    ASSERT_TRUE(runtime_.isValid() && data_.isValid() && work_.isValid());
    ::chmod(runtime_.path().toLocal8Bit().constData(), 0700);
    // Children inherit the real environment with a few values replaced. Tests may change env_
    // further, but a change reaches only processes that are given env_ afterwards.
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("XDG_RUNTIME_DIR", runtime_.path());
    env_.insert("TQ_DATA_DIR", data_.path());
    env_.insert("HOME", work_.path());
    env_.insert("QT_QPA_PLATFORM", "offscreen");
  }
  struct Outcome {
    int code;
    QString out, err;
  };
  // Runs a program to its end and collects its output. A run over the time limit is killed and
  // recorded as a failure without ending the test, so the caller still gets an Outcome.
  Outcome run(const QString& exe, const QStringList& args, const QString& cwd = {}, int timeoutMs = kHangLimitMs) {
    QProcess p;
    p.setProcessEnvironment(env_);
    if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
    p.start(exe, args);
    EXPECT_TRUE(p.waitForStarted());
    if (!p.waitForFinished(timeoutMs)) {
      p.kill();
      p.waitForFinished();
      ADD_FAILURE() << "timed out: " << exe.toStdString();
    }
    // A crashed or killed process has no exit code of its own, and -1 cannot be mistaken for one,
    // since real codes run from 0 to 255.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
  }
  QTemporaryDir runtime_, data_, work_;
  QProcessEnvironment env_;
};

TEST_F(Processes, CommandLineModesOfTheShippedProgram) {
  // The option is given without its value, which is a different error from the empty value tried
  // below.
  auto missing = run(program(), {"--notification-task"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err.toStdString(), "Tarvello notification: Missing notification id\n");
  EXPECT_TRUE(missing.out.isEmpty());
  // Further arguments are ignored; with no desktop entry and no job file the outcomes are fixed.
  env_.insert("XDG_DATA_HOME", work_.path() + "/share");
  // Both search paths point at folders without a desktop entry, so one installed on the machine
  // cannot change the result.
  env_.insert("XDG_DATA_DIRS", work_.path() + "/none");
  // An empty identifier is an error, but a known one without a job file ends quietly with 0.
  const struct {
    QStringList args;
    int code;
    const char* err;
  } cases[] = {
      {{"--notification-install", "more", "args"}, 1, "Tarvello notification: Tarvello Start menu shortcut unavailable\n"},
      {{"--notification-task", ""}, 1, "Tarvello notification: Unknown notification identifier\n"},
      {{"--notification-task", "tq-reminder-daily", "extra"}, 0, ""},
  };
  for (const auto& c : cases) {
    auto o = run(program(), c.args);
    EXPECT_EQ(o.code, c.code) << c.args.join(' ').toStdString();
    EXPECT_EQ(o.err.toStdString(), c.err) << c.args.join(' ').toStdString();
    EXPECT_TRUE(o.out.isEmpty());
  }
}

// Each mode makes the harness fail at another point of its start. The message is searched for
// within stderr, so other output around it does no harm.
TEST_F(Processes, FatalPathsOfTheStartEndWith101) {
  struct Case {
    const char* mode;
    const char* message;
  } cases[] = {
      {"thread", "unable to create thread with 8MiB stack"},
      {"context", "failed to create the generated context"},
      {"build", "error while running application: injected build failure"},
      {"window", "Failed to setup app: a window labelled main already exists"},
      {"menu", "Failed to setup app: injected menu failure"},
  };
  for (const auto& c : cases) {
    auto o = run(harness(), {c.mode});
    EXPECT_EQ(o.code, 101) << c.mode;
    EXPECT_TRUE(o.err.contains(c.message)) << c.mode << ": " << o.err.toStdString();
  }
}

TEST_F(Processes, ClosingTheLastWindowEndsWith0) {
  auto o = run(harness(), {"close"});
  EXPECT_EQ(o.code, 0) << o.err.toStdString();
}

TEST_F(Processes, QuittingWithAStemsUploadQueuedWritesItAllAndEndsWith0) {
  // Freed memory is scribbled over, so a queued job that outlives what it uses crashes.
  env_.insert("MALLOC_PERTURB_", "165");
  auto o = run(harness(), {"upload"});
  EXPECT_EQ(o.code, 0) << o.err.toStdString();
  std::error_code ec;
  // 12 << 23 is 100,663,296 bytes, or 96 MiB. With the error code given, a missing file yields the
  // largest uintmax_t value instead of an exception, so the comparison fails cleanly.
  EXPECT_EQ(std::filesystem::file_size(data_.path().toStdString() + "/stems-work/jobs/up/in.wav", ec), 12ull << 23);
}

TEST_F(Processes, TerminationSignalsSaveThePendingWritesAndEndWith0) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // A fresh folder for each signal keeps a value saved in an earlier round from passing as this
    // round's.
    QTemporaryDir data;
    env_.insert("TQ_DATA_DIR", data.path());
    QProcess p;
    p.setProcessEnvironment(env_);
    p.start(harness(), {"write"});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    // Three printed writes show that the program is up and busy writing before the signal is sent.
    ASSERT_TRUE(readUntil(p, out, "wrote 3\n")) << out.toStdString() << p.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(p.processId()), signal);
    ASSERT_TRUE(p.waitForFinished(kHangLimitMs));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << signal;
    EXPECT_EQ(p.exitCode(), 0) << signal;
    // The harness may print more writes between the wait above and its end, so the rest is read
    // before the last line is picked.
    out += p.readAllStandardOutput();
    // Writes come every 100 ms and a save waits for 400 ms of quiet: only the flush at the end saves the last.
    const QByteArray last = out.trimmed().split('\n').last();
    ASSERT_TRUE(last.startsWith("wrote ")) << last.toStdString();
    sqlite3* saved = nullptr;
    // Read-only mode does not create a missing database, so a file that was never written fails
    // here.
    ASSERT_EQ(sqlite3_open_v2((data.path() + "/selmarin.db").toUtf8().constData(), &saved, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << signal;
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(saved, "SELECT weekly_goal_minutes FROM settings WHERE id = 'default'", -1, &query, nullptr), SQLITE_OK) << signal;
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW) << signal;
    // mid(6) cuts off "wrote ", so a last line of "wrote 17" expects 17 in the database.
    EXPECT_EQ(sqlite3_column_int(query, 0), last.mid(6).toInt()) << signal;
    sqlite3_finalize(query);
    sqlite3_close(saved);
  }
}

// The display server going away ends the program with the display's exit code, not a crash, and
// what was still waiting to be saved is saved first. Each round starts an X server of its own; the
// crash this guards against came in about half of the rounds.
TEST_F(Processes, LosingTheDisplaySavesThePendingWritesAndEndsWithoutACrash) {
  if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is missing";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // The process id spreads the first choice over 170 to 369, so tests running side by side
    // seldom start at the same number: id 4321 gives 170 + 121 = 291. Numbers whose socket already
    // exists are then passed over.
    int display = 170 + static_cast<int>(::getpid() % 200);
    while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display))) ++display;
    QProcess server;
    server.start("Xvfb", {QString(":%1").arg(display), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.waitForStarted());
    // waitForStarted only tells that the server process runs. Clients can connect once its socket
    // exists, so that is waited for.
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display)) && waited.elapsed() < kHangLimitMs) QTest::qWait(20);
    QTemporaryDir data;
    // A copy, so that the xcb platform and this display number last for one round only and env_
    // stays offscreen.
    QProcessEnvironment env = env_;
    env.insert("TQ_DATA_DIR", data.path());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", QString(":%1").arg(display));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(harness(), {"write"});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    // Kept in a variable instead of asserted at once, so that the server is stopped and a harness
    // that never wrote is killed before the test can end on it.
    const bool wrote = readUntil(p, out, "wrote 3\n");
    // Stopping the server while the harness is still writing is the event under test.
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(kHangLimitMs));
    if (!wrote) p.kill();
    ASSERT_TRUE(p.waitForFinished(kHangLimitMs));
    ASSERT_TRUE(wrote) << out.toStdString() << p.readAllStandardError().toStdString();
    // Reading stderr drains it, so it is kept once for both messages below.
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    out += p.readAllStandardOutput();
    const QByteArray last = out.trimmed().split('\n').last();
    ASSERT_TRUE(last.startsWith("wrote ")) << last.toStdString();
    sqlite3* saved = nullptr;
    ASSERT_EQ(sqlite3_open_v2((data.path() + "/selmarin.db").toUtf8().constData(), &saved, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(saved, "SELECT weekly_goal_minutes FROM settings WHERE id = 'default'", -1, &query, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(query, 0), last.mid(6).toInt()) << "the last write before the display went";
    sqlite3_finalize(query);
    sqlite3_close(saved);
  }
}

// The first process stays open and prints the events and takes it sees. The later ones must hand
// over their arguments and end with 0.
TEST_F(Processes, SecondStartHandsOverToTheRunningInstance) {
  QProcess first;
  first.setProcessEnvironment(env_);
  first.start(harness(), {"trace"});
  ASSERT_TRUE(first.waitForStarted());
  QByteArray out;
  // The harness's own first requests are answered in order, the last one last; a hand-over sent
  // before then may be traced among their replies on a loaded machine.
  ASSERT_TRUE(readUntil(first, out, "reply external_open_take_pending []\n"))
      << out.toStdString() << first.readAllStandardError().toStdString();

  // The second start runs in this folder and is given bare file names, so the full paths expected
  // below show that its working directory was used.
  const QString cwd = work_.path();
  std::ofstream((cwd + "/week.tqplan").toStdString()) << "{\"plan\":1}";
  std::ofstream((cwd + "/song.mp3").toStdString()) << "ID3";
  std::ofstream((cwd + "/score.pdf").toStdString()) << "%PDF";
  // The hand-over needs no display: the later starts have none.
  env_.remove("QT_QPA_PLATFORM");
  // With both display variables gone as well, a start that tried to open a window of its own would
  // fail instead of ending with 0.
  env_.remove("DISPLAY");
  env_.remove("WAYLAND_DISPLAY");
  // The arguments are sorted by kind: the activation string goes to the notification response, the
  // .tqplan file to the plan, and the song and score to the opened files. notes.txt has no
  // openable extension and must not appear.
  auto second = run(program(), {"tarvello-activation:abc", "week.tqplan", "song.mp3", "score.pdf", "notes.txt"}, cwd);
  EXPECT_EQ(second.code, 0) << second.err.toStdString();

  // A start that carries nothing only raises the window.
  auto plain = run(program(), {});
  EXPECT_EQ(plain.code, 0) << plain.err.toStdString();

  // Compared as one block, so the order counts too: all three events come before the first take,
  // and the two files keep their command line order.
  const QByteArray expected =
      "event notification-response null\n"
      "event plan-open null\n"
      "event external-open null\n"
      "take notification_last_response \"tarvello-activation:abc\"\n"
      "take plan_take_pending {\"path\":\"" + cwd.toUtf8() + "/week.tqplan\",\"text\":\"{\\\"plan\\\":1}\"}\n"
      "take external_open_take_pending [{\"path\":\"" + cwd.toUtf8() + "/song.mp3\",\"name\":\"song.mp3\"},"
      "{\"path\":\"" + cwd.toUtf8() + "/score.pdf\",\"name\":\"score.pdf\"}]\n";
  // The result is not needed, because the next check is stricter: the block must also be the last
  // thing read so far, with no further event behind it.
  readUntil(first, out, expected);
  EXPECT_TRUE(out.endsWith(expected)) << out.toStdString();
  first.terminate();
  first.waitForFinished(5000);
}

TEST_F(Processes, BadInputOnTheCommandLineAndChannelGetsItsAnswerAndLosesNothing) {
  const std::string dir = work_.path().toStdString();
  // With no writer on this FIFO, a start that tried to read it would hang and never print its
  // replies.
  ASSERT_EQ(::mkfifo((dir + "/pipe.mp3").c_str(), 0600), 0);
  std::ofstream(dir + "/huge.wav") << "RIFF";
  std::filesystem::resize_file(dir + "/huge.wav", 2ull << 30);  // sparse
  std::ofstream(dir + "/good.pdf") << "%PDF";
  // A lone 0xE9 byte makes the plan invalid UTF-8, which is why plan_take_pending is expected to
  // answer null.
  std::ofstream(dir + "/latin1.tqplan") << "caf\xe9";

  QProcess first;
  first.setProcessEnvironment(env_);
  first.setWorkingDirectory(work_.path());
  first.start(harness(), {"trace", "pipe.mp3", "huge.wav", "good.pdf", "latin1.tqplan"});
  ASSERT_TRUE(first.waitForStarted());
  // Both bad commands get an answer of their own and the later requests are still served. Of the
  // three files to open, the FIFO and the 2 GiB one drop out, leaving good.pdf.
  const QByteArray expected =
      "ready\n"
      "reply no_such_command Command no_such_command not found\n"
      "reply stems_start invalid args `frames` for command `stems_start`: invalid type: string \"0\", expected i32\n"
      "reply plan_take_pending null\n"
      "reply external_open_take_pending [{\"path\":\"" + QByteArray::fromStdString(dir) + "/good.pdf\",\"name\":\"good.pdf\"}]\n";
  QByteArray out;
  QElapsedTimer t;
  t.start();
  // Waits for the length, not the text, so a wrong reply that is long enough ends the loop and the
  // comparison shows both texts in full.
  while (out.size() < expected.size() && t.elapsed() < kHangLimitMs) {
    first.waitForReadyRead(200);
    out += first.readAllStandardOutput();
  }
  EXPECT_EQ(out.toStdString(), expected.toStdString());
  EXPECT_EQ(first.state(), QProcess::Running) << "nothing crashed";
  first.terminate();
  first.waitForFinished(5000);
}

TEST_F(Processes, APlanOpenedAtStartOrByASecondStartIsCreatedOnlyOnceTheUserConfirms) {
  const QString cwd = work_.path();
  // Builds a plan file with the given number of equal ten-minute blocks, all for the song
  // "Nowhere". The comma goes before every block but the first, which keeps the JSON valid for any
  // count.
  auto plan = [](const char* name, int blocks) {
    std::string list;
    for (int i = 0; i < blocks; ++i)
      list += std::string(i ? "," : "") + R"({"kind":"song","label":null,"note":null,"minutes":10,"song":"Nowhere"})";
    return std::string(R"({"format":"tq-plan","schemaVersion":1,"exportedAt":0,"plan":{"name":")") + name +
           R"(","blocks":[)" + list + "]}}";
  };
  // Two blocks here and one in the other file, so both the plural and the singular wording of the
  // question are covered.
  std::ofstream((cwd + "/week.tqplan").toStdString()) << plan("Week", 2);
  std::ofstream((cwd + "/later.tqplan").toStdString()) << plan("Later", 1);

  QProcess first;
  first.setProcessEnvironment(env_);
  first.setWorkingDirectory(cwd);
  // The test sends no input, so the question is answered inside the harness's own mode.
  first.start(harness(), {"plans", "week.tqplan"});
  ASSERT_TRUE(first.waitForStarted());
  QByteArray out;
  // This line reports the finished plan. Once it has come, the question must already stand in the
  // output, and the position check below proves the order.
  ASSERT_TRUE(readUntil(first, out, "plan Week 2\n")) << out.toStdString() << first.readAllStandardError().toStdString();
  const QByteArray asked =
      "alert Import \"Week\"?|2 blocks will be added to your session plans. Nothing else in your journal changes.\n";
  ASSERT_TRUE(out.contains(asked)) << out.toStdString();
  EXPECT_LT(out.indexOf(asked), out.indexOf("plan Week 2\n")) << "created only after the answer";

  env_.remove("QT_QPA_PLATFORM");
  env_.remove("DISPLAY");
  env_.remove("WAYLAND_DISPLAY");
  // The shipped program finds the running harness through the shared env_, and cwd is what its
  // relative file name is resolved against.
  auto second = run(program(), {"later.tqplan"}, cwd);
  EXPECT_EQ(second.code, 0) << second.err.toStdString();
  // out still holds the first plan's lines, so the wait names the second plan.
  ASSERT_TRUE(readUntil(first, out, "plan Later 1\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("alert Import \"Later\"?|1 block will be added to your session plans. Nothing else in your journal changes.\n"))
      << out.toStdString();
  // Its song is not in the journal: the block was kept as free practice, and the user is told so.
  readUntil(first, out, "free practice: Nowhere.\n");
  EXPECT_TRUE(out.contains("alert Plan imported|These songs are not in your journal yet, so their blocks were kept as free practice: Nowhere.\n"))
      << out.toStdString();
  first.terminate();
  first.waitForFinished(5000);
}

}  // namespace
