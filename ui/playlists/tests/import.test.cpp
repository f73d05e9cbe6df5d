// Importing files into a playlist: a file is copied once however often it comes, one equal to an
// older backing without a hash reuses that backing and stores its hash, an undecodable copy is
// deleted and counted, other names and unreadable sources count as failed, and new backings carry
// their hash, the playlist's song and the door they came through.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "playlists/track_import.h"
#include "webview/digest.h"
#include "webview/private_files.h"

using namespace tq;
using namespace tq::playlists;

namespace {

struct ImportRig {
  db::testing::TestDatabase db{"playlists-import", 1'700'000'000'000, std::string("id")};
  std::filesystem::path root = db.dir / "data";
  webview::PrivateFileSystem fs{root};
  foundation::AppFiles files{&fs};
  PlaylistRepository playlists{*db.repo};
  std::vector<std::pair<int, int>> progress;

  ImportRig() { std::filesystem::create_directories(root); }

  QString local(const std::string& name, const QByteArray& bytes) {
    const auto path = db.dir / "outside" / name;
    std::filesystem::create_directories(path.parent_path());
    QFile f(QString::fromStdString(path.string()));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return QString::fromStdString(path.string());
  }

  TrackImportDeps deps() {
    TrackImportDeps d;
    d.playlists = &playlists;
    d.fs = &fs;
    d.import.files = &files;
    d.import.clock = &db.clock;
    d.clock = &db.clock;
    return d;
  }

  using Jobs = std::vector<std::pair<std::function<Json()>, std::function<void(Json)>>>;
  // Background work waits in `jobs` until the test answers it.
  TrackImportDeps queuedDeps(Jobs& jobs) {
    TrackImportDeps d = deps();
    d.background = [&jobs](std::function<Json()> work, std::function<void(Json)> answer) {
      jobs.emplace_back(std::move(work), std::move(answer));
    };
    return d;
  }

  TrackImportResult run(const Id& playlist, std::vector<TrackFile> list, const std::string& door = "drop") {
    TrackImportDeps deps = this->deps();
    // Undecodable: bytes beginning "BAD".
    deps.probe = [this](const QString& uri, std::function<void(std::optional<double>)> done) {
      auto bytes = files.readAsBytes(uri);
      done(bytes.ok() && !bytes.value().startsWith("BAD") ? std::optional<double>(12.5) : std::nullopt);
    };
    TrackImportOptions options;
    options.door = door;
    options.onProgress = [this](int done, int total) { progress.emplace_back(done, total); };
    std::optional<TrackImportResult> out;
    importTracksIntoPlaylist(deps, playlist, std::move(list), options, [&](TrackImportResult r) { out = r; });
    EXPECT_TRUE(out.has_value());
    return out.value_or(TrackImportResult{});
  }

  QStringList stored() { return files.listDirectory(QString::fromLatin1(studio::kBackingsFolder)); }
  long long count(const std::string& sql) { return db.row(sql)["n"].get<long long>(); }
};

}  // namespace

TEST(TrackImport, TheSameFileTwiceInOneDropIsCopiedOnce) {
  ImportRig rig;
  const Id p = rig.playlists.createPlaylist("Set");
  const QString a = rig.local("a.mp3", QByteArray(2000, 'a'));
  const TrackImportResult r = rig.run(p, {{a, "a.mp3", std::nullopt}, {a, "a.mp3", std::nullopt}});
  EXPECT_EQ(r.files, 2);
  EXPECT_EQ(r.copied, 1);
  EXPECT_EQ(r.reused, 1);
  EXPECT_EQ(r.added, 1);
  EXPECT_EQ(r.alreadyInPlaylist, 1);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.copiedBytes, 2000);
  EXPECT_EQ(r.backingIds.size(), 2u);
  EXPECT_EQ(rig.stored().size(), 1);
  EXPECT_EQ(rig.count("SELECT COUNT(*) AS n FROM playlist_items"), 1);
  EXPECT_EQ(rig.progress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
  const db::Row b = rig.db.row("SELECT content_hash, duration_sec, file_path FROM backings");
  EXPECT_EQ(b["content_hash"], webview::sha256Hex(QByteArray(2000, 'a')).toStdString());
  EXPECT_EQ(b["duration_sec"], 12.5);

  // Again later: already in this playlist, nothing copied.
  const TrackImportResult again = rig.run(p, {{a, "a.mp3", std::nullopt}});
  EXPECT_EQ(again.copied, 0);
  EXPECT_EQ(again.alreadyInPlaylist, 1);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(rig.stored().size(), 1);
}

TEST(TrackImport, AFileEqualToAnOlderUnhashedBackingReusesItAndStoresItsHash) {
  ImportRig rig;
  const QByteArray song(4096, 's');
  // Two older backings without a hash: one of another size, one with the same bytes.
  ASSERT_TRUE(rig.files.makeDirectory("opfs://Documents/backings/").ok());
  ASSERT_TRUE(rig.files.writeAsBytes("opfs://Documents/backings/old_same.mp3", song).ok());
  ASSERT_TRUE(rig.files.writeAsBytes("opfs://Documents/backings/old_other.mp3", QByteArray(10, 'x')).ok());
  db::NewBacking same{QString("Old"), "old_same.mp3", "opfs://Documents/backings/old_same.mp3"};
  db::NewBacking other{QString("Other"), "old_other.mp3", "opfs://Documents/backings/old_other.mp3"};
  const Id sameId = rig.db.repo->createBacking(same);
  const Id otherId = rig.db.repo->createBacking(other);
  const Id p = rig.playlists.createPlaylist("Set");

  const TrackImportResult r = rig.run(p, {{rig.local("copy.mp3", song), "copy.mp3", std::nullopt}});
  EXPECT_EQ(r.reused, 1);
  EXPECT_EQ(r.copied, 0);
  EXPECT_EQ(r.added, 1);
  EXPECT_EQ(r.backingIds, (std::vector<Id>{sameId}));
  EXPECT_EQ(rig.db.row("SELECT content_hash FROM backings WHERE id = ?", {sameId})["content_hash"],
            webview::sha256Hex(song).toStdString());
  EXPECT_TRUE(rig.db.row("SELECT content_hash FROM backings WHERE id = ?", {otherId})["content_hash"].is_null());
  EXPECT_EQ(rig.stored().size(), 2);
  EXPECT_EQ(summaryText(r, "Set").detail, "1 was already in the app, reused");
}

TEST(TrackImport, BadFilesCountAsFailedAndLeaveNothingBehind) {
  ImportRig rig;
  const Id piece = rig.db.repo->createPiece({QString("Blue"), std::nullopt, std::nullopt, std::nullopt});
  const Id p = rig.playlists.createPlaylist("Set");
  rig.playlists.linkPlaylistToPiece(p, piece);
  const TrackImportResult r = rig.run(p, {{rig.local("good.wav", QByteArray(3000, 'g')), "good.wav", std::nullopt},
                                          {rig.local("bad.mp3", QByteArray("BAD") + QByteArray(100, 'b')), "bad.mp3", std::nullopt},
                                          {rig.local("book.pdf", "%PDF"), "book.pdf", std::nullopt},
                                          {rig.local("song.ogg", "OggS"), "song.ogg", std::nullopt},
                                          {QString::fromStdString((rig.db.dir / "missing.mp3").string()), "missing.mp3", std::nullopt}},
                                      "file");
  EXPECT_EQ(r.copied, 1);
  EXPECT_EQ(r.added, 1);
  EXPECT_EQ(r.failed, 4);
  EXPECT_EQ(rig.stored().size(), 1);  // the undecodable copy was deleted
  const ImportNotice n = summaryText(r, "Set");
  EXPECT_EQ(n.title, "1 file added to \u00abSet\u00bb");
  EXPECT_EQ(n.detail, "1 copied into Tarvello \u00b7 4 couldn\u2019t be read");
  const db::Row b = rig.db.row("SELECT name, piece_id, file_path FROM backings");
  EXPECT_EQ(b["name"], "good.wav");
  EXPECT_EQ(b["piece_id"], piece);
  EXPECT_TRUE(rig.files.getInfo(QString::fromStdString(b["file_path"].get<std::string>())).exists);

  const TrackImportResult none = rig.run(p, {{rig.local("bad2.mp3", "BADBAD"), "bad2.mp3", std::nullopt}});
  EXPECT_EQ(summaryText(none, "Set").title, "No files added to \u00abSet\u00bb");
  EXPECT_FALSE(summaryText(none, "Set").ok);
}

// A long import killed midway: the rows of the files it copied more than the save's longest wait
// before the kill are in the stored image, although the import wrote without a pause.
TEST(TrackImport, AKillMidwayKeepsTheRowsOfTheFilesCopiedBeforeIt) {
  ImportRig rig;
  const Id p = rig.playlists.createPlaylist("Set");
  rig.db.timers.advance(db::SAVE_DELAY_MS);
  std::vector<TrackFile> list;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "song" + std::to_string(i) + ".mp3";
    list.push_back({rig.local(name, QByteArray(1000 + i, 'a' + i)), QString::fromStdString(name), std::nullopt});
  }
  ImportRig::Jobs jobs;
  const TrackImportDeps deps = rig.queuedDeps(jobs);
  importTracksIntoPlaylist(deps, p, std::move(list), {}, [](TrackImportResult) {});
  // Each step of the import takes 150 ms: a digest, then a copy, for each file.
  int copies = 0;
  for (int step = 0; step < 16 && !jobs.empty(); ++step) {
    auto [work, answer] = std::move(jobs.front());
    jobs.erase(jobs.begin());
    rig.db.timers.advance(150);
    answer(work());
    if (step % 2 == 1) ++copies;
  }
  ASSERT_EQ(copies, 8);
  ASSERT_EQ(rig.stored().size(), 8);
  // The kill: what is on disk now is all the next start gets.
  test_support::TempDir after("import-kill");
  std::filesystem::copy_file(rig.db.dir / db::kCurrentImageKey, after.path() / db::kCurrentImageKey);
  db::FileImageStore stored(after.path());
  db::DatabaseDeps next;
  next.store = &stored;
  next.timers = &rig.db.timers;
  next.backgroundSaves = false;
  db::Database restarted(next);
  ASSERT_TRUE(restarted.preloadWebDb().ok());
  const long long saved = restarted.getFirstSync("SELECT COUNT(*) AS n FROM backings")->value("n", 0LL);
  // 2.4 s of import: the files copied before the last 2 s are saved with their rows.
  EXPECT_GE(saved, 2);
  EXPECT_LE(saved, 8);
}

TEST(TrackImport, ALongImportAddsItsItemsInShortWritesInFileOrder) {
  ImportRig rig;
  const Id p = rig.playlists.createPlaylist("Long");
  const int n = static_cast<int>(2 * ITEMS_A_WRITE + 3);
  std::vector<TrackFile> list;
  for (int i = 0; i < n; ++i) {
    const std::string name = "t" + std::to_string(i) + ".mp3";
    list.push_back({rig.local(name, QByteArray("song ") + QByteArray::number(i)), QString::fromStdString(name), std::nullopt});
  }
  // The first file again at the end: its backing is already in the playlist from the first write.
  list.push_back(list.front());
  ImportRig::Jobs jobs;
  const TrackImportDeps deps = rig.queuedDeps(jobs);
  std::optional<TrackImportResult> result;
  importTracksIntoPlaylist(deps, p, std::move(list), {}, [&](TrackImportResult r) { result = r; });
  const std::string items = "SELECT COUNT(*) AS n FROM playlist_items WHERE playlist_id = '" + p + "'";
  long long before = 0, largestStep = 0;
  int writes = 0;
  while (!jobs.empty()) {
    auto [work, answer] = std::move(jobs.front());
    jobs.erase(jobs.begin());
    answer(work());
    const long long now = rig.count(items);
    if (now != before) ++writes;
    largestStep = std::max(largestStep, now - before);
    before = now;
  }
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->added, n);
  EXPECT_EQ(result->alreadyInPlaylist, 1);
  EXPECT_EQ(writes, 3);
  EXPECT_LE(largestStep, static_cast<long long>(ITEMS_A_WRITE));
  const auto rows = rig.db.database->getAllSync("SELECT b.name AS f FROM playlist_items i JOIN backings b ON b.id = i.backing_id "
                                "WHERE i.playlist_id = '" + p + "' ORDER BY i.position");
  ASSERT_EQ(static_cast<int>(rows.size()), n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(rows[i]["f"], "t" + std::to_string(i) + ".mp3") << i;
}
