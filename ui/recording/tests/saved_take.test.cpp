// Saved takes: where a take leads back to, the take-on-open slot, the saved-take store, and the card's
// host actions on a real database with the take's file in a temporary folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "recording/saved_take.h"
#include "recording/take_files.h"
#include "test_support/temp_dir.h"
#include "webview/private_files.h"

using namespace tq;
using namespace tq::recording;

// A backing id decides before the score does: when that backing is gone, the take leads nowhere
// even if its score still exists. A score counts for an overdub or a take without a kind, but not
// for a single one.
TEST(TakeOrigin, LeadsToTheBackingOrTheScoreThatStillExists) {
  // These lookups stand in for the library: just one backing, b-live, and one score, s-live,
  // exist.
  const OriginLookups lookups{[](const QString& id) { return id == "b-live"; }, [](const QString& id) { return id == "s-live"; }};
  struct Case {
    const char* what;
    Json take;
    // Empty when the take should lead nowhere.
    std::optional<TakeOrigin::Kind> kind;
  } cases[] = {
      {"over a backing", {{"id", "t"}, {"backingTrackId", "b-live"}}, TakeOrigin::Kind::playAlong},
      {"over a deleted backing, with a score", {{"id", "t"}, {"backingTrackId", "b-gone"}, {"scoreId", "s-live"}}, std::nullopt},
      {"a score overdub", {{"id", "t"}, {"scoreId", "s-live"}, {"takeKind", "overdub"}}, TakeOrigin::Kind::score},
      {"a score take without kind", {{"id", "t"}, {"scoreId", "s-live"}}, TakeOrigin::Kind::score},
      {"a single score take", {{"id", "t"}, {"scoreId", "s-live"}, {"takeKind", "single"}}, std::nullopt},
      {"a deleted score", {{"id", "t"}, {"scoreId", "s-gone"}}, std::nullopt},
      {"an ordinary take", {{"id", "t"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto origin = takeOrigin(c.take, lookups);
    // Presence is compared first and the kind only when both sides have one, so an unexpected
    // answer fails the check instead of reading an empty optional.
    EXPECT_EQ(origin.has_value(), c.kind.has_value()) << c.what;
    if (origin && c.kind) EXPECT_EQ(origin->kind, *c.kind) << c.what;
  }
  // Given sets of keys, they decide instead of the lookups.
  EXPECT_FALSE(takeOrigin(cases[0].take, lookups, QSet<QString>{"other"}).has_value());
  // The route carries the take's id along with the backing key, so the screen it opens can find
  // the take again.
  const auto route = originRoute(*takeOrigin(cases[0].take, lookups));
  EXPECT_EQ(route.route, "Recording");
  EXPECT_EQ(route.params.value("backingKey"), "b-live");
  EXPECT_EQ(route.params.value("takeId"), "t");
  EXPECT_EQ(originRoute(*takeOrigin(cases[2].take, lookups)).route, "Score");
}

// The slot belongs to no object and outlives a single call, so each test that uses it must leave
// it empty, as the last lines here do.
TEST(TakeOnOpen, StaysPendingUntilAListHoldsIt) {
  requestTakeOnOpen("a");
  requestTakeOnOpen("b");
  // The request for b replaced the one for a, so a list with a finds nothing. The failed attempt
  // also leaves b pending for the next list.
  EXPECT_FALSE(consumeTakeOnOpen({"a", "c"}).has_value());
  EXPECT_EQ(consumeTakeOnOpen({"b"}), "b");
  // The successful call above emptied the slot; a request is answered once.
  EXPECT_FALSE(consumeTakeOnOpen({"b"}).has_value());
  requestTakeOnOpen("d");
  clearTakeOnOpen();
  EXPECT_FALSE(consumeTakeOnOpen({"d"}).has_value());
}

// Edits before announce() have nothing to act on and are dropped without creating a take.
TEST(SavedTakeStore, EditsOnlyATakeItHolds) {
  SavedTakeStore store;
  store.setName("ignored");
  EXPECT_FALSE(store.take().has_value());
  store.announce(SavedTake{"id1", "opfs://Documents/recordings/take-1.webm", "Take", 3.5, std::nullopt});
  store.setName("Scales");
  store.setPiece(QString("p1"));
  EXPECT_EQ(store.take()->name, "Scales");
  EXPECT_EQ(store.take()->pieceId, "p1");
  // A null variant clears the piece, so pieceId becomes an empty optional and not an empty string.
  store.setPiece(QVariant());
  EXPECT_FALSE(store.take()->pieceId.has_value());
  store.clear();
  EXPECT_TRUE(store.takeForView().isNull());
}

// The steps build on one another: the same row is renamed, linked to a song, unlinked and finally
// discarded. The queries need no WHERE because it is the only recording in this database.
TEST(SavedTakeActions, RenameDiscardAndSongs) {
  db::testing::TestDatabase db("saved-take");
  ASSERT_TRUE(db.opened);
  const auto root = db.dir / "files";
  std::filesystem::create_directories(root);
  // AppFiles gets a pointer to this file system, so it is declared first and destroyed last.
  webview::PrivateFileSystem fs(root);
  foundation::AppFiles files(&fs);
  SavedTakeActions actions(*db.repo, files);
  const QString uri = "opfs://Documents/recordings/take-1770000000000.webm";
  ASSERT_TRUE(files.writeAsBytes(uri, QByteArray("take")).ok());
  db::NewRecording take;
  take.takeName = "Mar 5, 2026, 09:07";
  take.filePath = uri;
  const QString id = QString::fromStdString(db.repo->logRecording(take));

  // A blank name makes close() answer false and leaves the stored name untouched.
  EXPECT_FALSE(actions.close(id, "   "));
  EXPECT_EQ(db.row("SELECT take_name FROM recordings")["take_name"], "Mar 5, 2026, 09:07");
  EXPECT_TRUE(actions.close(id, "  Etude  "));
  EXPECT_EQ(db.row("SELECT take_name FROM recordings")["take_name"], "Etude");

  // This piece exists to be left out: two pieces are in the database by the time songs() is read,
  // and only Blue Bossa is listed.
  db::NewPiece practice;
  practice.title = QString("Practice");
  (void)db.repo->createPiece(practice);
  // One call trims the title, creates the piece and links the take to it.
  const auto song = actions.createSong(id, "  Blue Bossa ");
  ASSERT_TRUE(song.has_value());
  EXPECT_EQ(db.row("SELECT piece_id FROM recordings")["piece_id"], song->toStdString());
  const QVariantList songs = actions.songs();
  ASSERT_EQ(songs.size(), 1);
  EXPECT_EQ(songs[0].toMap().value("title"), "Blue Bossa");
  EXPECT_FALSE(actions.createSong(id, "  ").has_value());
  // No song means unlinking the take; the piece itself is not what changes here.
  actions.pickSong(id, std::nullopt);
  EXPECT_TRUE(db.row("SELECT piece_id FROM recordings")["piece_id"].is_null());

  actions.discard(id, uri);
  EXPECT_FALSE(files.getInfo(uri).exists);
  // Discarding marks the row with deleted_at and keeps it in the table, while the file is really
  // removed.
  EXPECT_FALSE(db.row("SELECT deleted_at FROM recordings")["deleted_at"].is_null());
  actions.discard(id, uri);  // the file is gone already: no error
}

// The folder argument decides what may go: a path is removed only if it names a regular file under
// that folder.
TEST(TakeFileRemoval, RemovesOnlyARegularFileUnderTheRecordingsOrExportsFolder) {
  test_support::TempDir dir("take-removal");
  webview::PrivateFileSystem fs(dir.path());
  foundation::AppFiles files(&fs);
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/recordings/take-1.webm", "t").ok());
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/recordings/sub/kept.webm", "k").ok());
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/scores/song.gp", "s").ok());
  ASSERT_TRUE(files.writeAsBytes("opfs://Caches/exports/bulk/N.mp3", "m").ok());
  std::filesystem::create_directories(dir.path() / "outside");
  { std::ofstream(dir.path() / "outside" / "victim.txt") << "v"; }
  // The link has an ordinary take name inside the recordings folder but points out of it. It is
  // answered as missing, and its target must survive.
  std::filesystem::create_symlink(dir.path() / "outside" / "victim.txt", dir.path() / "Documents" / "recordings" / "link.webm");
  // The rows run in order on the same files. N.mp3 is first refused as a recording and then
  // removed as an export, which also shows that the refusal left it in place. The path under
  // /elsewhere removes take-1.webm because the part from Documents/recordings on decides, so the
  // last row finds it missing.
  const struct {
    const char* path;
    TakeFileFolder folder;
    TakeFileRemoval expected;
  } cases[] = {
      {"opfs://Documents/recordings/sub", TakeFileFolder::recordings, TakeFileRemoval::refused},
      {"opfs://Documents/recordings/", TakeFileFolder::recordings, TakeFileRemoval::refused},
      {"opfs://Documents/scores/song.gp", TakeFileFolder::recordings, TakeFileRemoval::refused},
      {"/home/u/.local/share/x/Documents/recordings/../scores/song.gp", TakeFileFolder::recordings, TakeFileRemoval::refused},
      {"opfs://Documents/recordings/link.webm", TakeFileFolder::recordings, TakeFileRemoval::missing},
      {"opfs://Caches/exports/bulk/N.mp3", TakeFileFolder::recordings, TakeFileRemoval::refused},
      {"opfs://Caches/exports/bulk/N.mp3", TakeFileFolder::exports, TakeFileRemoval::removed},
      {"/elsewhere/Documents/recordings/take-1.webm", TakeFileFolder::recordings, TakeFileRemoval::removed},
      {"opfs://Documents/recordings/take-1.webm", TakeFileFolder::recordings, TakeFileRemoval::missing},
  };
  for (const auto& c : cases) EXPECT_EQ(removeTakeFile(files, c.path, c.folder), c.expected) << c.path;
  // A refusal must leave the disk unchanged: a folder named as a take keeps its contents, and a
  // path that climbs out with .. does not reach the score.
  EXPECT_TRUE(files.getInfo("opfs://Documents/recordings/sub/kept.webm").exists);
  EXPECT_TRUE(files.getInfo("opfs://Documents/scores/song.gp").exists);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "outside" / "victim.txt"));
}

// The row and the file are handled apart: a path outside the recordings folder keeps its file, but
// the take is still marked deleted, so it can't get stuck in the list.
TEST(SavedTakeActions, DiscardLeavesAFileARestoredRowPointsElsewhere) {
  db::testing::TestDatabase db("saved-take-elsewhere");
  ASSERT_TRUE(db.opened);
  const auto root = db.dir / "files";
  std::filesystem::create_directories(root);
  webview::PrivateFileSystem fs(root);
  foundation::AppFiles files(&fs);
  ASSERT_TRUE(files.writeAsBytes("opfs://Documents/scores/song.gp", "s").ok());
  db::NewRecording take;
  take.takeName = "t";
  take.filePath = "opfs://Documents/scores/song.gp";
  const QString id = QString::fromStdString(db.repo->logRecording(take));
  SavedTakeActions(*db.repo, files).discard(id, "opfs://Documents/scores/song.gp");
  EXPECT_TRUE(files.getInfo("opfs://Documents/scores/song.gp").exists);
  EXPECT_FALSE(db.row("SELECT deleted_at FROM recordings")["deleted_at"].is_null());
}
