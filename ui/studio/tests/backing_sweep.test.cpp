// The start-up sweep over backing copies: it removes only an import's copies that nothing names, and
// nothing at all after a start that did not open the stored image as it was.
#include <gtest/gtest.h>
#include <filesystem>

#include "db/repository.h"
#include "db_testing/test_database.h"
#include "db/file_sweep.h"
#include "studio/backing_import.h"
#include "webview/private_files.h"

using namespace tq;

namespace {

std::filesystem::path made(const std::filesystem::path& root) {
  std::filesystem::create_directories(root);
  return root;
}

struct SweepRig {
  db::testing::TestDatabase db{"backing-sweep"};
  webview::PrivateFileSystem fs{made(db.dir / "data")};
  const QStringList backings{QStringLiteral("Documents"), QStringLiteral("backings")};

  void put(const QStringList& folder, const QString& name, const QByteArray& bytes = "x") {
    const Status written = fs.write(folder + QStringList{name}, bytes);
    ASSERT_TRUE(written.ok()) << written.reason();
  }
  QStringList sweep(db::Database& database, const db::SweepTexts& texts = {}) {
    return db::sweepUnnamedFiles(database, fs, texts, {{backings, QString::fromLatin1(studio::kBackingCopyNames)}});
  }
  QStringList left() {
    QStringList names = fs.list(backings).value_or(QStringList());
    names.sort();
    return names;
  }
};

}  // namespace

TEST(BackingSweep, RemovesOnlyImportCopiesThatNothingNames) {
  SweepRig rig;
  struct File {
    const char* name;
    bool kept;
  };
  const File files[] = {
      {"1700000000001_named.mp3", true},          // a backing row's path
      {"1700000000002_deleted.mp3", true},        // only a deleted row names it
      {"1700000000003_tab.mp3", true},            // only the studio's stored tabs name it
      {"1700000000004_take.wav", true},           // only a pending take's side file names it
      {"1700000000005_file_name_only.mp3", true}, // a row names the file without its folder
      {"1700000000006_lost.mp3", false},          // the copy of a killed import
      {"1700000000007_lost.webm", false},
      {"notes.txt", true},                        // not an import's name
      {"170_short.mp3", true},                    // no millisecond stamp
  };
  for (const File& f : files) rig.put(rig.backings, QString::fromLatin1(f.name));
  ASSERT_TRUE(rig.fs.makeDirectory(rig.backings + QStringList{QStringLiteral("1700000000008_folder")}).ok());

  db::NewBacking named{QStringLiteral("Named"), "1700000000001_named.mp3", "opfs://Documents/backings/1700000000001_named.mp3"};
  rig.db.repo->createBacking(named);
  db::NewBacking gone{QStringLiteral("Gone"), "x", "opfs://Documents/backings/1700000000002_deleted.mp3"};
  const db::Id goneId = rig.db.repo->createBacking(gone);
  rig.db.database->runSync("UPDATE backings SET deleted_at = 5 WHERE id = ?", {goneId});
  db::NewBacking bare{QStringLiteral("Bare"), "1700000000005_file_name_only.mp3", "elsewhere"};
  rig.db.repo->createBacking(bare);
  rig.put({QStringLiteral("Documents"), QStringLiteral("recordings")}, QStringLiteral("take-1.wav.pending-recording.json"),
          R"({"uri":"recordings/take-1.wav","context":{"backing":"opfs://Documents/backings/1700000000004_take.wav"}})");
  db::SweepTexts texts;
  texts.keyValues << QStringLiteral(R"({"tabs":[{"path":"opfs:\/\/Documents\/backings\/1700000000003_tab.mp3"}]})");

  // A first start opened no stored image: it trusts nothing.
  EXPECT_TRUE(rig.sweep(*rig.db.database, texts).isEmpty());
  rig.db.reopen();
  ASSERT_TRUE(rig.db.database->openedCleanly());

  QStringList removed = rig.sweep(*rig.db.database, texts);
  removed.sort();
  EXPECT_EQ(removed, (QStringList{QStringLiteral("Documents/backings/1700000000006_lost.mp3"),
                                  QStringLiteral("Documents/backings/1700000000007_lost.webm")}));
  QStringList kept;
  for (const File& f : files)
    if (f.kept) kept << QString::fromLatin1(f.name);
  kept << QStringLiteral("1700000000008_folder");
  kept.sort();
  EXPECT_EQ(rig.left(), kept);
}

TEST(BackingSweep, AStartFromTheRecoveryCopyRemovesNothing) {
  SweepRig rig;
  rig.put(rig.backings, QStringLiteral("1700000000006_lost.mp3"));
  rig.db.database->flushSave();
  // The current image is damaged: the copy it starts from may lack the rows of later imports.
  db::FileImageStore files(rig.db.dir);
  ASSERT_FALSE(files.put(db::kRecoveryImageKey, rig.db.database->exportImage()));
  ASSERT_FALSE(files.put(db::kCurrentImageKey, db::Bytes(64, 7)));
  db::DatabaseDeps deps;
  deps.store = &files;
  deps.timers = &rig.db.timers;
  deps.clock = &rig.db.clock;
  deps.backgroundSaves = false;
  db::Database restored(deps);
  ASSERT_TRUE(restored.preloadWebDb().ok());
  EXPECT_FALSE(restored.openedCleanly());
  EXPECT_TRUE(rig.sweep(restored).isEmpty());
  EXPECT_EQ(rig.left(), QStringList{QStringLiteral("1700000000006_lost.mp3")});
}
