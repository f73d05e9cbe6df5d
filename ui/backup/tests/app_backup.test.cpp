/*
 * Checks the form of pickBackupFile that asks a host shell for a path and its text and hands a
 * PickResult to a callback. ShellFiles plays the shell: a test sets the dialog's answer and the
 * text beforehand, calls pickBackupFile, then runs the Qt event loop until the callback has stored
 * a result. One test goes through the outcomes and the dialog options, the other follows a large
 * file's progress and the thread its callbacks run on.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <thread>

#include "backup/app_backup.h"
#include "foundation/host_files.h"
#include "test_support/qt_app.h"

namespace tq::backup {
namespace {

// The shell as far as choosing and reading a backup needs it.
class ShellFiles final : public foundation::HostFileServices {
 public:
  std::optional<QStringList> answer;
  // Returned whatever path is asked for, so the chosen paths need not exist on disk.
  Result<QString> text = QString();
  foundation::DialogOptions seen;
  Status writeFile(const QString&, const QByteArray&) override { return {}; }
  Status writeTextFile(const QString&, const QString&) override { return {}; }
  Result<bool> writeNewFile(const QString&, const QByteArray&) override { return true; }
  Result<QString> readTextFile(const QString&) override { return text; }
  Status makeFolder(const QString&) override { return {}; }
  Result<bool> exists(const QString&) override { return false; }
  // Calls done before returning, so the shell's own answer is never what delays the result.
  void openDialog(const foundation::DialogOptions& options, std::function<void(std::optional<QStringList>)> done) override {
    seen = options;
    done(answer);
  }
  Status revealItemInDir(const QString&) override { return {}; }
  Status openUrl(const QString&) override { return {}; }
  std::optional<QString> resolveDirectory(foundation::SystemFolder) override { return std::nullopt; }
  void grantFolder(const QString&) override {}
};

TEST(AppBackup, ChoosesReadsAndParsesThroughTheShell) {
  test_support::qtApp();
  ShellFiles shell;
  struct Case {
    std::optional<QStringList> chosen;
    Result<QString> text;
    const char* reason;  // empty: ok
  };
  // The third text is valid JSON but a list, hence notBackup and not notJson; the fourth holds no
  // rows and is still a complete backup.
  const std::vector<Case> cases = {
      {std::nullopt, QString(), "canceled"},
      {QStringList{"C:\\Users\\me\\Music\\b.json"}, tq::fail("access denied"), "unreadable"},
      {QStringList{"/home/me/b.json"}, QString("[1]"), "notBackup"},
      {QStringList{"/home/me/b.json"}, QString(R"({"format":"tq-backup","schemaVersion":1,"tables":{}})"), ""},
  };
  for (const Case& c : cases) {
    shell.answer = c.chosen;
    shell.text = c.text;
    std::optional<PickResult> got;
    pickBackupFile(&shell, [&](PickResult r) { got = std::move(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 30000));
    EXPECT_EQ(got->ok, std::string(c.reason).empty()) << c.reason;
    if (!got->ok) {
      EXPECT_EQ(got->reason, c.reason);
    } else {
      EXPECT_EQ(got->fileName, "b.json");
    }
  }
  // Each call overwrote seen, so these are the options of the last of the four dialogs.
  EXPECT_EQ(shell.seen.title, "Choose a backup");
  EXPECT_FALSE(shell.seen.directory);
  EXPECT_FALSE(shell.seen.multiple);
  ASSERT_EQ(shell.seen.filters.size(), 1u);
  EXPECT_EQ(shell.seen.filters[0].name, "Tarvello backup");
  EXPECT_EQ(shell.seen.filters[0].extensions, QStringList{"json"});
}

TEST(AppBackup, ALargeBackupIsReadOffTheMainThreadWithProgress) {
  test_support::qtApp();
  ShellFiles shell;
  std::string text = R"({"format":"tq-backup","schemaVersion":1,"tables":{"pieces":[)";
  for (int i = 0; i < 60000; ++i) text += std::string(i ? "," : "") + R"({"id":"p)" + std::to_string(i) + R"(","title":"A title"})";
  text += "]}}";
  shell.answer = QStringList{"/home/me/big.json"};
  shell.text = QString::fromStdString(text);
  const auto mainThread = std::this_thread::get_id();
  std::vector<double> progress;
  std::optional<PickResult> got;
  // And-ed in both callbacks: one call from another thread turns it false for good.
  bool calledOnMain = true;
  pickBackupFile(
      &shell,
      [&](PickResult r) {
        calledOnMain = calledOnMain && std::this_thread::get_id() == mainThread;
        got = std::move(r);
      },
      [&](double share) {
        calledOnMain = calledOnMain && std::this_thread::get_id() == mainThread;
        EXPECT_FALSE(got) << "progress comes before the answer";
        progress.push_back(share);
      });
  // The loop has not turned since the call, so nothing may have been delivered yet, even though
  // the shell answered at once.
  EXPECT_FALSE(got) << "the answer comes later, from the event loop";
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 30000));
  ASSERT_TRUE(got->ok) << got->reason;
  EXPECT_EQ(got->counts.pieces, 60000);
  EXPECT_TRUE(calledOnMain);
  ASSERT_FALSE(progress.empty());
  // Shares may repeat but not fall, and the last is exactly 1.0.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0);
}

}  // namespace
}  // namespace tq::backup
