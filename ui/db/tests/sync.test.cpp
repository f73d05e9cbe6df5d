/*
 * Shows that sync stays unsupported whether its setting is on or off, and that the diagnostics
 * still count the rows waiting to be sent. The one test drives the settings through the repository
 * and reads the outcome from the phase store and the text.
 */
#include <gtest/gtest.h>

#include "db/repository.h"
#include "db/sync.h"
#include "test_support.h"

namespace tq::db {
namespace {

TEST(Sync, StaysDormantAndCountsDirtyRows) {
  test::TempDir dir;
  test::Harness h(dir.path());
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  Repository repo(*h.db);
  SyncStore store;
  std::vector<std::string> warnings;
  SyncModule module([&](LogLevel, const std::string& t) { warnings.push_back(t); });
  Sync sync(*h.db, store, module);

  // The phase is reset in each round, so "unsupported" cannot be left over from the previous one.
  // The module warns once for both.
  for (int enabled : {1, 0}) {
    repo.updateSettings(Patch{{"syncEnabled", enabled}});
    store.setPhase("off");
    sync.startSyncIfEnabled();
    EXPECT_EQ(store.phase(), "unsupported");
  }
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(sync.enableSync(), "unsupported");
  bool switchedOff = false;
  sync.disableSync([&] { switchedOff = true; });
  EXPECT_TRUE(switchedOff);
  EXPECT_EQ(store.phase(), "off");

  Id piece = repo.createPiece({QString("Song")});
  for (int i = 0; i < 3; ++i) repo.logRecording({"t", 0, 1, "f", piece});
  const std::string text = sync.syncDiagnosticsText(false);
  EXPECT_EQ(text.rfind("Tarvello · sync diagnostics\n", 0), 0u);
  EXPECT_NE(text.find("Toggle: off · engine stopped\n"), std::string::npos);
  // Three takes and one song make 4.
  EXPECT_NE(text.find("Rows waiting to be sent: 4 — recordings 3, pieces 1"), std::string::npos);
  EXPECT_EQ(maybeImportLegacyMacData().status, "nothingToImport");
  EXPECT_EQ(h.db->getAllSync("SELECT id FROM pieces").size(), 1u);
}

}  // namespace
}  // namespace tq::db
