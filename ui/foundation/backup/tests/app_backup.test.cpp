#include <gtest/gtest.h>

#include "backup/app_backup.h"
#include "foundation/host_files.h"

namespace tq::backup {
namespace {

// The shell as far as choosing and reading a backup needs it.
class ShellFiles final : public foundation::HostFileServices {
 public:
  // What the dialog hands back; nothing stands for a cancelled dialog.
  std::optional<QStringList> answer;
  Result<QString> text = QString();
  foundation::DialogOptions seen;
  Status writeFile(const QString&, const QByteArray&) override { return {}; }
  Status writeTextFile(const QString&, const QString&) override { return {}; }
  Result<bool> writeNewFile(const QString&, const QByteArray&) override { return true; }
  Result<QString> readTextFile(const QString&) override { return text; }
  Status makeFolder(const QString&) override { return {}; }
  Result<bool> exists(const QString&) override { return false; }
  // Calls `done` before returning, so the test can look at the result straight after
  // pickBackupFile without an event loop.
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
  ShellFiles shell;
  struct Case {
    std::optional<QStringList> chosen;
    Result<QString> text;
    const char* reason;  // empty: ok
  };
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
    // Must stop the test here, because the lines below dereference `got`.
    ASSERT_TRUE(got);
    // An empty reason marks the row that must succeed; the streamed reason tells which row failed.
    EXPECT_EQ(got->ok, std::string(c.reason).empty()) << c.reason;
    if (!got->ok) {
      EXPECT_EQ(got->reason, c.reason);
    } else {
      EXPECT_EQ(got->fileName, "b.json");
    }
  }
  // Each dialog call overwrites `seen`, so these checks look at the options from the last row.
  EXPECT_EQ(shell.seen.title, "Choose a backup");
  EXPECT_FALSE(shell.seen.directory);
  EXPECT_FALSE(shell.seen.multiple);
  ASSERT_EQ(shell.seen.filters.size(), 1u);
  EXPECT_EQ(shell.seen.filters[0].name, "Tarvello backup");
  EXPECT_EQ(shell.seen.filters[0].extensions, QStringList{"json"});
}

}  // namespace
}  // namespace tq::backup
