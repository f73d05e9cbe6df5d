/*
 * Checks where exports and backups are saved and under which names, together with the host file
 * access beneath. AppFolders takes its settings from a key-value store and does its file work
 * through a steerable host over a temporary folder. Names are made unique by asking the host what
 * exists, or guessed from the last backup when the host cannot say. The LocalHostFiles tests at
 * the end use the real class directly, for its folder limits and for opening links.
 */
#include "foundation/app_folders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>

#include "foundation/app_files.h"
#include "foundation/local_host_files.h"
#include "webview/key_value_store.h"

using namespace tq::foundation;
using tq::Status;
namespace fs = std::filesystem;

namespace {

// The real host files over a temporary folder, with the parts a test steers: existence that cannot
// be determined, a dialog's answer, and what was revealed.
class SteeredHost final : public HostFileServices {
 public:
  explicit SteeredHost(fs::path root) : music_(QString::fromStdString((root / "Music").string())), real_({root}) {}
  // When set, exists() fails instead of answering yes or no, while writes still reach the real
  // files.
  bool existsUnknown = false;
  std::optional<QStringList> dialogAnswer;
  QString lastDialogTitle;
  QStringList revealed;
  std::optional<QString> music_;

  Status writeFile(const QString& p, const QByteArray& b) override { return real_.writeFile(p, b); }
  Status writeTextFile(const QString& p, const QString& t) override { return real_.writeTextFile(p, t); }
  tq::Result<bool> writeNewFile(const QString& p, const QByteArray& b) override { return real_.writeNewFile(p, b); }
  tq::Result<QString> readTextFile(const QString& p) override { return real_.readTextFile(p); }
  Status makeFolder(const QString& p) override { return real_.makeFolder(p); }
  tq::Result<bool> exists(const QString& p) override {
    if (existsUnknown) return tq::fail("cannot tell");
    return real_.exists(p);
  }
  // The callback runs before this returns, with whatever dialogAnswer holds; no value stands for a
  // cancelled dialog.
  void openDialog(const DialogOptions& o, std::function<void(std::optional<QStringList>)> done) override {
    lastDialogTitle = o.title;
    done(dialogAnswer);
  }
  Status revealItemInDir(const QString& p) override {
    revealed << p;
    return {};
  }
  Status openUrl(const QString&) override { return {}; }
  // Only the audio folder is known, so default locations resolve below "Music" in the temporary
  // root.
  std::optional<QString> resolveDirectory(SystemFolder f) override {
    return f == SystemFolder::audio ? music_ : std::nullopt;
  }
  void grantFolder(const QString& p) override { real_.grantFolder(p); }

 private:
  LocalHostFiles real_;
};

// Declaration order matters: folders is built from the host, the store and the files, so they must
// come before it and outlive it.
struct Folders : ::testing::Test {
  QTemporaryDir dir;
  fs::path root{dir.path().toStdString()};
  std::unique_ptr<tq::webview::KeyValueStore> storage = std::move(tq::webview::KeyValueStore::open(root / "kv.json").value());
  // Built without a private file system, so reading an app file through it fails; the test of an
  // unreadable source relies on this.
  AppFiles files{nullptr};
  SteeredHost host{root};
  AppFolders folders{&host, *storage, files};
  QString path(const char* rel) { return QString::fromStdString((root / rel).string()); }
  void touch(const char* rel, const char* content = "x") {
    // Parent folders are made first because opening an output stream does not create them.
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << content;
  }
  std::string read(const char* rel) {
    std::ifstream in(root / rel);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
};

}  // namespace

TEST(FolderPaths, JoinFolderAndFileName) {
  // The folder's own separator is kept, and a trailing one is not doubled.
  EXPECT_EQ(joinPath("C:\\Music\\", "a.mp3"), "C:\\Music\\a.mp3");
  EXPECT_EQ(joinPath("/home/u/", "a.mp3"), "/home/u/a.mp3");
  EXPECT_EQ(joinPath("", "a.mp3"), "a.mp3");
  EXPECT_EQ(joinPath("/", "a.mp3"), "a.mp3");
  EXPECT_FALSE(folderOf("a.json").has_value());
  EXPECT_FALSE(folderOf("/a.json").has_value());
  EXPECT_EQ(folderOf("D:\\B\\a.json"), QString("D:\\B"));
  // Either separator ends the folder part, even when one path mixes both.
  EXPECT_EQ(fileNameOf("D:\\B/a.json"), "a.json");
  EXPECT_EQ(fileNameOf("a.json"), "a.json");
}

using AppFoldersTest = Folders;

TEST_F(AppFoldersTest, UniqueNamesByExistence) {
  touch("out/take.wav");
  touch("out/take 2.wav");
  touch("out/x");
  touch("out/.json");
  EXPECT_EQ(folders.uniquePathIn(path("out"), "take.wav"), path("out/take 3.wav"));
  EXPECT_EQ(folders.uniquePathIn(path("out"), "x"), path("out/x 2"));
  EXPECT_EQ(folders.uniquePathIn(path("out"), ".json"), path("out/.json 2"));
  EXPECT_EQ(folders.uniquePathIn(path("out"), "new.wav"), path("out/new.wav"));
}

TEST_F(AppFoldersTest, UniqueNamesGuessedFromTheLastBackupWhenExistenceIsUnknown) {
  host.existsUnknown = true;
  const QString folder = "D:\\Backups\\";
  const QString name = "Tarvello-backup-2026-01-02-0930.json";
  // The last backup counts only if it is in the same folder with the same base name, compared
  // without regard to case. Its number is then raised by one: " 4" gives " 5", and no number gives
  // " 2". A suffix of " 1" or " x" is not one this numbering produces, so the plain name is used.
  const struct { const char* last; const char* expected; } cases[] = {
      {"D:\\Backups\\Tarvello-backup-2026-01-02-0930 4.json", "D:\\Backups\\Tarvello-backup-2026-01-02-0930 5.json"},
      {"d:\\backups\\TARVELLO-backup-2026-01-02-0930.JSON", "D:\\Backups\\Tarvello-backup-2026-01-02-0930 2.json"},
      {"E:\\Other\\Tarvello-backup-2026-01-02-0930 4.json", "D:\\Backups\\Tarvello-backup-2026-01-02-0930.json"},
      {"D:\\Backups\\Tarvello-backup-2026-01-02-0930 1.json", "D:\\Backups\\Tarvello-backup-2026-01-02-0930.json"},
      {"D:\\Backups\\Tarvello-backup-2026-01-02-0930 x.json", "D:\\Backups\\Tarvello-backup-2026-01-02-0930.json"},
  };
  for (const auto& c : cases) {
    folders.rememberBackupWrite(c.last);
    EXPECT_EQ(folders.uniquePathIn(folder, name), c.expected) << c.last;
  }
  // With no remembered backup there is nothing to count from, and the plain name comes back.
  ASSERT_TRUE(storage->remove(BACKUP_LAST_FILE_KEY).ok());
  EXPECT_EQ(folders.uniquePathIn(folder, name), "D:\\Backups\\Tarvello-backup-2026-01-02-0930.json");
}

// With existence unknown the guessed name may already be there: the write must not replace it.
TEST_F(AppFoldersTest, SavingNeverReplacesAnExistingFile) {
  ASSERT_TRUE(storage->set(EXPORT_FOLDER_KEY, path("exports")).ok());
  touch("exports/mix.wav", "first");
  touch("exports/mix 2.wav", "second");
  // Set after the files are in place. From here only the write itself can find out that "mix.wav"
  // and "mix 2.wav" are taken, so saving has to move on to the next number when a name turns out
  // to be in use.
  host.existsUnknown = true;
  SaveResult saved = folders.saveBytesAsFile("mix.wav", QByteArray("third"));
  ASSERT_EQ(saved.kind, SaveResult::Kind::saved) << saved.message.toStdString();
  EXPECT_EQ(saved.path, path("exports/mix 3.wav"));
  EXPECT_EQ(read("exports/mix.wav"), "first");
  EXPECT_EQ(read("exports/mix 2.wav"), "second");
  EXPECT_EQ(read("exports/mix 3.wav"), "third");
  EXPECT_EQ(host.revealed, QStringList{saved.path});
}

TEST_F(AppFoldersTest, SavingIntoTheDefaultExportFolder) {
  SaveResult empty = folders.saveBytesAsFile("a.wav", QByteArray());
  EXPECT_EQ(empty.kind, SaveResult::Kind::failed);
  EXPECT_EQ(empty.message, "nothing to write");
  // Empty data is turned down before the export folder is made, so a failed save leaves nothing
  // behind.
  EXPECT_FALSE(fs::exists(root / "Music"));

  EXPECT_EQ(folders.defaultExportFolder(), path("Music/Tarvello"));
  EXPECT_EQ(folders.defaultBackupFolder(), path("Music/Tarvello/Backups"));
  SaveResult a = folders.saveBytesAsFile("a.wav", QByteArray("1"));
  // The same name again does not overwrite: the second save lands in "a 2.wav".
  SaveResult b = folders.saveBytesAsFile("a.wav", QByteArray("2"));
  EXPECT_EQ(a.path, path("Music/Tarvello/a.wav"));
  EXPECT_EQ(b.path, path("Music/Tarvello/a 2.wav"));

  // A text source is an app-file address to read from, not content to write. Its read error
  // becomes the message of the failed save.
  SaveResult unreadable = folders.saveBytesAsFile("b.wav", QString("opfs://Documents/none.wav"));
  EXPECT_EQ(unreadable.kind, SaveResult::Kind::failed);
  EXPECT_TRUE(unreadable.message.startsWith("[appFiles.web] cannot read"));
}

TEST_F(AppFoldersTest, FolderSettingsAndChoosing) {
  // An empty setting counts as not set, which brings the default folder back.
  folders.setExportFolder("");
  EXPECT_FALSE(folders.exportFolderSetting().has_value());
  host.dialogAnswer = QStringList{path("chosen")};
  std::optional<QString> got;
  folders.chooseFolder(FolderKind::exportFolder, [&](std::optional<QString> p) { got = p; });
  EXPECT_EQ(host.lastDialogTitle, "Choose the export folder");
  EXPECT_EQ(got, path("chosen"));
  EXPECT_EQ(storage->get(EXPORT_FOLDER_KEY), path("chosen"));
  EXPECT_EQ(folders.exportFolder(), path("chosen"));
  // The backup folder stays under the default export folder.
  EXPECT_EQ(folders.backupFolder(), path("Music/Tarvello/Backups"));

  host.dialogAnswer = std::nullopt;
  folders.chooseFolder(FolderKind::backupFolder, [&](std::optional<QString> p) { got = p; });
  EXPECT_EQ(host.lastDialogTitle, "Choose the backup folder");
  // The variable still held the folder chosen above, so finding it empty shows that the callback
  // also runs after a cancelled dialog.
  EXPECT_FALSE(got.has_value());
  EXPECT_FALSE(storage->get(BACKUP_FOLDER_KEY).has_value());

  // Without a host there are no native files, and each call has to cope with the null pointer:
  // ensureFolder answers false and saving reports a refused download.
  AppFolders noShell(nullptr, *storage, files);
  EXPECT_FALSE(noShell.hasNativeFiles());
  EXPECT_FALSE(noShell.ensureFolder(path("x")));
  EXPECT_EQ(noShell.saveBytesAsFile("a.wav", QByteArray("1")).message, "download refused");
}

TEST(LocalHostFiles, WritesOnlyInsidePermittedFolders) {
  QTemporaryDir dir;
  fs::path root(dir.path().toStdString());
  fs::create_directories(root / "Music");
  fs::create_directories(root / "elsewhere");
  // The link lies inside the permitted folder but leads out of it, so comparing path text alone
  // would let "Music/link/a.txt" through.
  fs::create_directory_symlink(root / "elsewhere", root / "Music" / "link");
  LocalHostFiles host({root / "Music"});
  auto at = [&](const std::string& rel) { return QString::fromStdString((root / rel).string()); };
  EXPECT_TRUE(host.writeFile(at("Music/a.txt"), "a").ok());
  const QString refused[] = {at("elsewhere/a.txt"), at("Music/../elsewhere/a.txt"), at("Music/link/a.txt"),
                             "relative/a.txt", ""};
  for (const QString& p : refused) EXPECT_FALSE(host.writeFile(p, "x").ok()) << p.toStdString();
  EXPECT_FALSE(fs::exists(root / "elsewhere" / "a.txt"));
  // Outside the permitted folders the question itself fails; the answer is not "false", which
  // would claim that nothing is there.
  EXPECT_FALSE(host.exists(at("elsewhere")).ok());
  // The same folder was refused a moment ago, so the order of these steps shows that the grant is
  // what opens it.
  host.grantFolder(at("elsewhere"));
  EXPECT_TRUE(host.writeFile(at("elsewhere/a.txt"), "x").ok());
  // A taken name is a successful call with the value false, not an error, and the old content
  // stays.
  EXPECT_EQ(host.writeNewFile(at("Music/a.txt"), "b").value(), false);
  EXPECT_EQ(host.readTextFile(at("Music/a.txt")).value(), "a");
  EXPECT_FALSE(host.openUrl("ms-settings:sound").ok());
  EXPECT_FALSE(host.openUrl("file:///etc/passwd").ok());
}

// The desktop's opener answers at once even when nothing takes the link: without a mail program
// opening a mailto link is a failure, so the caller's fallback shows.
TEST(LocalHostFiles, AMailLinkWithoutAMailProgramFailsToOpen) {
  QTemporaryDir bin;
  const QString tool = bin.path() + "/xdg-mime";
  {
    // The inner block closes the stream, so the script is fully written before it is run. It names
    // a handler for tel links only; for mailto it prints nothing and still exits with 0, so the
    // empty output is the only sign that no program is set.
    std::ofstream script(tool.toStdString());
    script << "#!/bin/sh\n[ \"$3\" = \"x-scheme-handler/tel\" ] && echo dialer.desktop\nexit 0\n";
  }
  ASSERT_TRUE(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QByteArray path = qgetenv("PATH");
  // The search path holds only the fake tool, so the programs installed on the machine cannot
  // affect the result. It is put back before the checks.
  qputenv("PATH", bin.path().toLocal8Bit());
  LocalHostFiles host(std::vector<fs::path>{});
  const tq::Status mail = host.openUrl("mailto:help@example.com?subject=Hi");
  qputenv("PATH", path);
  EXPECT_FALSE(mail.ok());
  EXPECT_EQ(mail.reason(), "no program on this computer opens mailto links");
}
