// The tour's demo content over a real database, real files and the real key-value storage: what
// each seeding writes and reuses, how a seeding that fails half-way is completed, and that the
// removal takes the demo and nothing of the user's.
#include "tourdemo/tour_content.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>

#include "assets/app_assets.h"
#include "db/database.h"
#include "decoder/decoder.h"
#include "db/image_store.h"
#include "db/repository.h"
#include "db_testing/fake_timer_source.h"
#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "scores/demo_scores.h"
#include "stemsplit/library.h"
#include "studio/demo_backing.h"
#include "studio/studio_tabs.h"
#include "test_support/fake_clock.h"
#include "test_support/temp_dir.h"
#include "tour/demo_content.h"
#include "tour/demo_seeding.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

namespace tq::tourdemo {
namespace {

namespace fs = std::filesystem;
using namespace tq::tour;

// The address the seeding must both copy the backing to and write into its row; the tests compare
// each of the two with it.
const QString kBacking = QStringLiteral("opfs://Documents/backings/demo-pocket-groove.mp3");
QString stemFile(const char* stem) { return QStringLiteral("opfs://Documents/stems/%1/%2.mp3").arg(DEMO_STEMSONG_ID, stem); }

// Small stand-ins for the embedded files, each its own bytes.
std::map<QString, QByteArray> fakeAssets() {
  // Every file gets different bytes, so reading a copied file back also proves that it came from
  // the right asset and not just that something was written.
  std::map<QString, QByteArray> a;
  a[QString::fromLatin1(studio::DEMO_BACKING_ASSET)] = "backing-bytes";
  for (const QString& stem : studio::demoStemNames()) a[studio::demoStemAsset(stem)] = "stem-" + stem.toUtf8();
  a[QString::fromLatin1(scores::DEMO_SCORE_ASSET)] = "gp-bytes";
  return a;
}

// A database on a folder of its own, opened as a start of the program opens it.
struct DatabaseAt {
  explicit DatabaseAt(const fs::path& dir) : store(dir), clock(1'700'000'000'000) {
    deps.store = &store;
    deps.timers = &timers;
    deps.clock = &clock;
    database = std::make_unique<db::Database>(deps);
    opened = database->preloadWebDb().ok();
    repo = std::make_unique<db::Repository>(*database);
  }
  // The order of the members matters: the database is given pointers to the store, timers and
  // clock, so these are declared before it and destroyed after it, and the repository, which works
  // on the database, goes first of all.
  db::FileImageStore store;
  test_support::FakeClock clock;
  db::testing::FakeTimerSource timers{clock};
  db::DatabaseDeps deps;
  std::unique_ptr<db::Database> database;
  std::unique_ptr<db::Repository> repo;
  bool opened = false;
};

// Hands the folder back once it exists, so that an initializer list can create it before the file
// system object is built on it.
fs::path made(const fs::path& dir) {
  fs::create_directories(dir);
  return dir;
}

// The program's storage and files under one folder, with the studio's list of split songs and tabs.
struct Desk {
  // Two desks on the same folder share the files and the stored keys. The crash test relies on
  // this to look at what a killed process left behind.
  explicit Desk(const fs::path& dir)
      : fs(made(dir / "files")), files(&fs), storage(std::move(webview::KeyValueStore::open(dir / "kv.json").value())) {}
  // The result points into this desk and its callbacks capture the desk, so the desk must outlive
  // any TourContent made from it. The time is copied: a TourContent built earlier goes on using
  // the old time after a test moves its own forward.
  TourContentDeps deps(db::Database& db, std::int64_t now) {
    TourContentDeps d;
    d.database = &db;
    d.files = &files;
    d.storage = storage.get();
    d.library = &library;
    d.tabs = &tabs;
    d.asset = [this](const QString& key) -> std::optional<QByteArray> {
      const auto it = assets.find(key);
      // No value stands for a file that is not embedded in the program, which is how a test makes
      // a seeding fail halfway.
      return it == assets.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    };
    d.report = [this](const QString& error, const QString& tag) { reports << tag + ": " + error; };
    d.now = [now] { return now; };
    return d;
  }
  QByteArray read(const QString& uri) const {
    const auto bytes = files.readAsBytes(uri);
    // A file that cannot be read gives empty bytes, so a comparison with the expected content
    // fails as an ordinary check instead of stopping the test.
    return bytes.ok() ? *bytes : QByteArray();
  }
  bool exists(const QString& uri) const { return files.getInfo(uri).exists; }

  // Later members point to earlier ones: the files to the file system, the library to the storage
  // and files, the tabs to the storage. Moving a declaration up would let a member use another
  // that is not built yet.
  webview::PrivateFileSystem fs;
  foundation::AppFiles files;
  std::unique_ptr<webview::KeyValueStore> storage;
  stemsplit::StemLibrary library{{storage.get(), &files}};
  studio::StudioTabs tabs{storage.get()};
  std::map<QString, QByteArray> assets = fakeAssets();
  QStringList reports;
};

class TourContentTest : public ::testing::Test {
 protected:
  // Builds a new object on every call so that it picks up the current time; tests that move the
  // time forward call this again instead of keeping the object.
  TourContent content() { return TourContent(desk.deps(*tdb.database, now)); }
  // The text goes straight into the statement and may carry a WHERE clause; the values for its
  // question marks are bound from the parameters. Soft-deleted rows are counted too unless the
  // clause leaves them out.
  long long count(const std::string& from, const db::Params& params = {}) {
    return tdb.row("SELECT COUNT(*) AS n FROM " + from, params)["n"].get<long long>();
  }
  // Counts instead of searching, so a song listed twice is noticed as well as one that is missing.
  int listed(const char* id) {
    int n = 0;
    for (const auto& s : desk.library.listSongs()) n += s.id == QLatin1String(id);
    return n;
  }
  // Every row of the tables the demo lives in, as text, the demo's own rows left out.
  std::string userRows() {
    // Whole rows are written out, with their timestamps and dirty marks, so even a write that only
    // touches a user's row shows up as a difference. Sorting by id makes two snapshots comparable.
    // A row that belongs to the demo but has an ordinary id, such as a session of the demo plan,
    // is included, so it shows if it is left behind.
    std::string all;
    for (const char* table : {"pieces", "piece_sections", "piece_notes", "sessions", "session_plans", "scores", "backings",
                              "backing_settings", "recordings"})
      for (const auto& row : tdb.database->getAllSync(std::string("SELECT * FROM ") + table + " WHERE id NOT LIKE 'd3d000%' ORDER BY id"))
        all += std::string(table) + ": " + row.dump() + "\n";
    return all;
  }

  db::testing::TestDatabase tdb{"tour-content"};
  test_support::TempDir root{"tq-tour-content"};
  Desk desk{root.path()};
  std::int64_t now = 1'700'000'000'000;
};

TEST_F(TourContentTest, ThePocketGrooveIsSeededOnceAndTheSecondCallOnlyChecksTheFiles) {
  EXPECT_TRUE(content().seedPocketGroove());
  EXPECT_TRUE(desk.reports.isEmpty()) << desk.reports.join('\n').toStdString();
  const db::Row row = tdb.row("SELECT * FROM backings WHERE id = ?", {DEMO_BACKING_ID});
  EXPECT_EQ(row["name"], "Pocket Groove");
  EXPECT_EQ(row["file_name"], "demo-pocket-groove.mp3");
  EXPECT_EQ(row["file_path"], kBacking.toStdString());
  EXPECT_DOUBLE_EQ(row["duration_sec"].get<double>(), 22.56);
  EXPECT_EQ(row["added_at"], now);
  // The demo's row is stored as not dirty, while a user's row that the cleanup changes becomes
  // dirty.
  EXPECT_EQ(row["is_dirty"], 0);
  EXPECT_EQ(desk.read(kBacking), "backing-bytes");
  EXPECT_EQ(desk.read(stemFile("vocals")), "stem-vocals");
  EXPECT_EQ(desk.storage->get(K_DEMO_POCKET), "1");
  const auto song = desk.library.findSongForSource(QString::fromLatin1(DEMO_BACKING_ID));
  ASSERT_TRUE(song);
  EXPECT_EQ(song->id, DEMO_STEMSONG_ID);
  EXPECT_EQ(song->stems, (QStringList{"drums", "bass", "other", "vocals"}));
  EXPECT_DOUBLE_EQ(song->durationSec, 22.56);

  // Only one stem is removed while the row and the library entry stay, so the second call has a
  // single file to repair.
  ASSERT_TRUE(desk.files.deleteAsync(stemFile("bass")).ok());
  // Five seconds pass so that a rewritten row would carry a new time. The check below expects now
  // - 5000, the time of the first seeding, which shows that the row was left alone.
  now += 5000;
  EXPECT_TRUE(content().seedPocketGroove());
  EXPECT_EQ(count("backings WHERE id = ?", {DEMO_BACKING_ID}), 1);
  EXPECT_EQ(listed(DEMO_STEMSONG_ID), 1);
  EXPECT_EQ(tdb.row("SELECT updated_at FROM backings WHERE id = ?", {DEMO_BACKING_ID})["updated_at"], now - 5000);
  EXPECT_EQ(desk.read(stemFile("bass")), "stem-bass") << "a missing stem is copied again";
}

TEST_F(TourContentTest, AForcedSeedingRevivesASoftDeletedBackingInsteadOfAddingOne) {
  ASSERT_TRUE(content().seedPocketGroove());
  tdb.repo->softDeleteBacking(DEMO_BACKING_ID);
  // The return value says whether the backing is live, so false here is no failure: the row
  // exists, but it stays deleted.
  EXPECT_FALSE(content().seedPocketGroove(false)) << "unforced, a deleted demo stays deleted";
  EXPECT_FALSE(tdb.row("SELECT deleted_at FROM backings WHERE id = ?", {DEMO_BACKING_ID})["deleted_at"].is_null());
  // The later time tells a revival from a row that was never touched: updated_at has to become
  // this new value.
  now += 60'000;
  EXPECT_TRUE(content().seedPocketGroove(true));
  const db::Row row = tdb.row("SELECT deleted_at, updated_at, is_dirty FROM backings WHERE id = ?", {DEMO_BACKING_ID});
  EXPECT_TRUE(row["deleted_at"].is_null());
  EXPECT_EQ(row["updated_at"], now);
  EXPECT_EQ(row["is_dirty"], 0);
  // The count covers deleted rows too, so a total of one proves that the old row was revived and
  // no second one was put beside it.
  EXPECT_EQ(count("backings"), 1);
}

TEST_F(TourContentTest, ARemovedOrMovedDemoFileIsCopiedAgainAndTheRowPointsAtIt) {
  struct Case {
    const char* name;
    std::string storedPath;  // what the row says before the forced seeding
    bool removeFile;
  };
  // In the first case the row is right and the file is gone. In the other two the file is in place
  // and only the stored path is wrong. All three must end with the same path and the same bytes.
  const Case cases[] = {
      {"removed from the documents folder", kBacking.toStdString(), true},
      {"a path of another install, the file still here", "/home/old/Documents/backings/demo-pocket-groove.mp3", false},
      {"a path outside the documents folder", "/etc/demo-pocket-groove.mp3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a complete seeding, so the damage of one case cannot carry over into
    // the next.
    ASSERT_TRUE(content().seedPocketGroove(true));
    // The path is written straight into the table, since this is a state that the seeding itself
    // would not produce.
    tdb.database->runSync("UPDATE backings SET file_path = ? WHERE id = ?", {c.storedPath, DEMO_BACKING_ID});
    if (c.removeFile) ASSERT_TRUE(desk.files.deleteAsync(kBacking).ok());
    EXPECT_TRUE(content().seedPocketGroove(true));
    EXPECT_EQ(tdb.row("SELECT file_path FROM backings WHERE id = ?", {DEMO_BACKING_ID})["file_path"], kBacking.toStdString());
    EXPECT_EQ(desk.read(kBacking), "backing-bytes");
  }
  // Repairing a path or copying a file again is ordinary work and reports no error.
  EXPECT_TRUE(desk.reports.isEmpty()) << desk.reports.join('\n').toStdString();
}

TEST_F(TourContentTest, ASeedingThatFailsHalfWayIsReportedLeavesTheUsersRowsAndIsCompletedByTheNextForcedOne) {
  const std::string mine = tdb.repo->createBacking({.name = QString("Mine"), .fileName = "mine.mp3",
                                                    .filePath = "opfs://Documents/backings/mine.mp3"});
  stemsplit::StemSong own;
  own.id = "local-mine";
  own.name = "Mine";
  own.stems = {"drums"};
  ASSERT_TRUE(desk.library.appendSongIfAbsent(own));
  const std::string before = userRows();
  // Kept as the raw stored text, so that a rewrite of the list with the same songs but another
  // spelling would be noticed too.
  const QString ownList = desk.storage->get(stemsplit::kStemSongsKey).value();

  struct Case {
    const char* name;
    // These return nothing because the ASSERT macros leave a function with a plain return. Inside
    // such a lambda a failed ASSERT ends only the lambda, not the test around it.
    std::function<void()> breakIt, mendIt;
    const char* report;
  };
  const QString vocals = studio::demoStemAsset("vocals");
  // The path of the stems' folder itself; the second case puts a plain file there.
  const QString blocker = QStringLiteral("opfs://Documents/stems/%1").arg(DEMO_STEMSONG_ID);
  const Case cases[] = {
      {"an embedded stem missing", [&] { desk.assets.erase(vocals); }, [&] { desk.assets = fakeAssets(); },
       "demo-seed-pocket: the demo file /assets/demo/pocket-groove-vocals.mp3 is not in the program"},
      // A file where the stems' folder belongs fails every write into it, as a full disk does.
      {"the stems' folder cannot be written",
       [&] {
         // The first case has written stems into this folder, so it has to go before a file can
         // take its name. The order of the cases therefore matters.
         ASSERT_TRUE(desk.files.deleteAsync(blocker).ok());
         ASSERT_TRUE(desk.files.writeAsBytes(blocker, "in the way").ok());
       },
       [&] { ASSERT_TRUE(desk.files.deleteAsync(blocker).ok()); }, "demo-seed-pocket: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reports are emptied before the failing call and again before the mended one, so each
    // check sees only the messages of its own seeding.
    desk.reports.clear();
    c.breakIt();
    EXPECT_FALSE(content().seedPocketGroove(true));
    ASSERT_EQ(desk.reports.size(), 1) << desk.reports.join('\n').toStdString();
    // Only the beginning is compared: the second case's message goes on with the text of a file
    // error, which the test does not fix.
    EXPECT_TRUE(desk.reports[0].startsWith(c.report)) << desk.reports[0].toStdString();
    // The backing's row is in place although the call returned false, so a row alone does not mean
    // that the seeding was complete.
    EXPECT_EQ(count("backings WHERE id = ?", {DEMO_BACKING_ID}), 1) << "nothing is rolled back";
    EXPECT_EQ(listed(DEMO_STEMSONG_ID), 0) << "the stems are listed only once all are there";
    EXPECT_EQ(userRows(), before);
    EXPECT_EQ(desk.storage->get(stemsplit::kStemSongsKey), ownList);

    c.mendIt();
    desk.reports.clear();
    EXPECT_TRUE(content().seedPocketGroove(true));
    EXPECT_TRUE(desk.reports.isEmpty()) << desk.reports.join('\n').toStdString();
    // The mended seeding must fill in all four stems, whichever of them the failed one had already
    // copied.
    for (const char* stem : {"drums", "bass", "other", "vocals"}) EXPECT_EQ(desk.read(stemFile(stem)), "stem-" + QByteArray(stem));
    EXPECT_EQ(listed(DEMO_STEMSONG_ID), 1);
    EXPECT_EQ(listed("local-mine"), 1);
    EXPECT_EQ(count("backings WHERE id = ?", {mine}), 1);
    content().cleanupTourContent();
    // The cleanup leaves copied files in place. Without this removal the next case would find all
    // the stems there, copy nothing and so never run into its obstacle.
    for (const char* stem : {"drums", "bass", "other", "vocals"}) ASSERT_TRUE(desk.files.deleteAsync(stemFile(stem)).ok());
  }
}

TEST_F(TourContentTest, CleanupDetachesTheUsersOwnTakesScoresAndBackingsFromTheDemoSongs) {
  TourContent demo = content();
  demo.seedBlackbird();
  ASSERT_TRUE(demo.seedScores(true));
  // The user's three items hang on three different demo songs: the take on the one with sections,
  // the score on the one that came with the demo score and the backing on the chart's. A cleanup
  // that let go of only one song's links would fail here.
  db::NewRecording take;
  take.takeName = QStringLiteral("Take 1");
  take.filePath = QStringLiteral("opfs://Documents/recordings/t1.webm");
  take.pieceId = DEMO_PIECE_BLACKBIRD_ID;
  take.sectionId = DEMO_SECTION_CHORUS_ID;
  const std::string linked = tdb.repo->logRecording(take);
  // A practice session on the demo song that took in a take of the user's.
  const auto session = tdb.repo->startPracticeSession(DEMO_PIECE_BLACKBIRD_ID, {});
  ASSERT_TRUE(session.has_value());
  // This take names no song or section. It is logged while the practice session is open, and the
  // check below confirms that the session took it in, so its only tie to the demo is the session.
  db::NewRecording during;
  during.takeName = QStringLiteral("Take 2");
  during.filePath = QStringLiteral("opfs://Documents/recordings/t2.webm");
  const std::string inSession = tdb.repo->logRecording(during);
  tdb.repo->endPracticeSession(*session);
  // Adds a tempo entry for the demo song, which gives the cleanup a row to remove in one more
  // table.
  tdb.repo->logBpm(DEMO_PIECE_BLACKBIRD_ID, 88);
  ASSERT_EQ(tdb.row("SELECT session_id FROM recordings WHERE id = ?", {inSession})["session_id"], *session);
  const std::string score = tdb.repo->createScore({.kind = "pdf", .title = QString("Mine"), .fileName = "m.pdf",
                                                   .filePath = "opfs://Documents/scores/m.pdf", .pieceId = DEMO_PIECE_GP_ID});
  const std::string backing = tdb.repo->createBacking({.name = QString("Mine"), .fileName = "m.mp3",
                                                       .filePath = "opfs://Documents/backings/m.mp3", .pieceId = DEMO_PIECE_CHART_ID});
  // The next TourContent is built after this step, so the detached take must carry the new time;
  // the object made at the top still has the old one.
  now += 1000;
  content().cleanupTourContent();
  EXPECT_TRUE(desk.reports.isEmpty()) << desk.reports.join('\n').toStdString();
  const db::Row row = tdb.row("SELECT piece_id, section_id, is_dirty, updated_at, deleted_at FROM recordings WHERE id = ?", {linked});
  EXPECT_TRUE(row["piece_id"].is_null());
  EXPECT_TRUE(row["section_id"].is_null());
  // Letting go of the demo song is a real change to the user's row, so it is marked dirty and
  // stamped with the cleanup's time.
  EXPECT_EQ(row["is_dirty"], 1);
  EXPECT_EQ(row["updated_at"], now);
  EXPECT_TRUE(row["deleted_at"].is_null()) << "the user's take is kept, not deleted";
  for (const auto& [table, id] : {std::pair{"scores", score}, std::pair{"backings", backing}}) {
    const db::Row own = tdb.row(std::string("SELECT piece_id, deleted_at FROM ") + table + " WHERE id = ?", {id});
    EXPECT_TRUE(own["piece_id"].is_null()) << table;
    EXPECT_TRUE(own["deleted_at"].is_null()) << table;
  }
  EXPECT_EQ(count("pieces"), 0);
  // The one score left is the user's; the scores that came with the demo are gone.
  EXPECT_EQ(count("scores"), 1);
  // The practice session was started through the repository and not by the seeding, so it is found
  // by the demo song it belongs to.
  EXPECT_EQ(count("sessions"), 0);
  EXPECT_EQ(count("session_events"), 0) << "the demo session's events go with it";
  EXPECT_EQ(count("bpm_progress"), 0);
  const db::Row kept = tdb.row("SELECT session_id, deleted_at FROM recordings WHERE id = ?", {inSession});
  EXPECT_TRUE(kept["session_id"].is_null()) << "the take no longer names a session that is gone";
  EXPECT_TRUE(kept["deleted_at"].is_null());
}

TEST_F(TourContentTest, CleanupRemovesEveryDemoRowAndEntryAndNothingOfTheUsers) {
  // The user's own material in every table and list the demo lives in.
  db::Repository& repo = *tdb.repo;
  const std::string piece = repo.createPiece({.title = QString("Mine")});
  repo.createPieceSection(piece, QStringLiteral("Intro"));
  repo.createPieceNote(piece, QStringLiteral("my note"));
  const std::string plan = repo.createSessionPlan(QStringLiteral("My plan"));
  db::PlanExercise mine;
  mine.durationSec = 300;
  mine.planId = plan;
  mine.startedAt = now;
  repo.logPlanExerciseSession(mine);
  const std::string backing = repo.createBacking({.name = QString("Mine"), .fileName = "mine.mp3",
                                                  .filePath = "opfs://Documents/backings/mine.mp3"});
  repo.upsertBackingSettings(backing, {{"speedPercent", 90}});
  repo.createScore({.kind = "pdf", .title = QString("Mine"), .fileName = "m.pdf", .filePath = "opfs://Documents/scores/m.pdf"});
  ASSERT_TRUE(desk.files.writeAsBytes("opfs://Documents/backings/mine.mp3", "my audio").ok());
  stemsplit::StemSong own;
  own.id = "local-mine";
  own.name = "Mine";
  own.stems = {"drums"};
  ASSERT_TRUE(desk.library.appendSongIfAbsent(own));
  // The tabs are restored from the storage before one is added, as they are not ready until then.
  desk.tabs.hydrate();
  desk.tabs.upsertActive({.key = QString::fromStdString(backing), .name = "Mine", .uri = "opfs://Documents/backings/mine.mp3",
                          .recordingId = std::nullopt, .backingId = QString::fromStdString(backing)});
  // Taken before any demo content exists, so equality after the cleanup covers both directions:
  // nothing of the user's is lost and nothing of the demo's is left.
  const std::string before = userRows();

  // All of the demo, with what the tour adds while it runs: the plan's blocks and session, a setting.
  TourContent demo = content();
  ASSERT_TRUE(demo.seedPocketGroove(true));
  ASSERT_TRUE(demo.seedScores(true));
  demo.seedBlackbird();
  demo.seedTourPlan();
  db::PlanExercise run;
  run.durationSec = 600;
  // This session gets an id of its own and is tied to the demo only through the plan, so a search
  // by the demo's id prefix would miss it. It is checked by its plan below.
  run.planId = DEMO_PLAN_ID;
  run.startedAt = now;
  repo.logPlanExerciseSession(run);
  repo.upsertBackingSettings(DEMO_BACKING_ID, {{"speedPercent", 80}});
  // This makes the demo's tab the active one beside the user's, so the cleanup has to close the
  // tab that is in front.
  desk.tabs.upsertActive({.key = QString::fromLatin1(DEMO_BACKING_ID), .name = "Pocket Groove", .uri = kBacking,
                          .recordingId = std::nullopt, .backingId = QString::fromLatin1(DEMO_BACKING_ID)});
  // The record names the demo's backing, so it must disappear; the next test has one that names a
  // user's backing, which must stay.
  ASSERT_TRUE(desk.storage->set("tq_lastBacking", QString(R"({"backingId":"%1"})").arg(DEMO_BACKING_ID)).ok());
  ASSERT_TRUE(desk.reports.isEmpty()) << desk.reports.join('\n').toStdString();

  content().cleanupTourContent();
  EXPECT_TRUE(desk.reports.isEmpty()) << desk.reports.join('\n').toStdString();
  for (const char* table : {"pieces", "piece_sections", "piece_notes", "sessions", "session_plans", "scores", "backings",
                            "backing_settings", "recordings"})
    EXPECT_EQ(count(std::string(table) + " WHERE id LIKE 'd3d000%'"), 0) << table;
  EXPECT_EQ(count("sessions WHERE plan_id = ?", {DEMO_PLAN_ID}), 0) << "the demo plan's run goes with it";
  EXPECT_EQ(userRows(), before);
  EXPECT_EQ(listed(DEMO_STEMSONG_ID), 0);
  EXPECT_EQ(listed("local-mine"), 1);
  ASSERT_EQ(desk.tabs.tabs().size(), 1u);
  EXPECT_EQ(desk.tabs.tabs()[0].key.toStdString(), backing);
  EXPECT_FALSE(desk.storage->get("tq_lastBacking"));

  // The copied files stay, the user's too; the next seeding reuses them as they are.
  for (const QString& file : {kBacking, stemFile("drums"), stemFile("vocals"), QString(scores::DEMO_SCORE_FILE),
                              QString(scores::DEMO_CHART_FILE), QStringLiteral("opfs://Documents/backings/mine.mp3")})
    EXPECT_TRUE(desk.exists(file)) << file.toStdString();
  // The content is changed on purpose: a fresh copy would bring back "stem-drums", so finding
  // "kept drums" after a forced seeding proves that an existing file is not overwritten.
  ASSERT_TRUE(desk.files.writeAsBytes(stemFile("drums"), "kept drums").ok());
  ASSERT_TRUE(content().seedPocketGroove(true));
  EXPECT_EQ(desk.read(stemFile("drums")), "kept drums");
}

TEST_F(TourContentTest, CleanupWithNothingToCleanWritesNothing) {
  const std::string piece = tdb.repo->createPiece({.title = QString("Mine")});
  // Spaced as the library would never write it, so a rewrite would show.
  const QString ownList = R"([ {"id": "local-mine", "name": "Mine", "stems": ["drums"], "durationSec": 3, "createdAt": 1} ])";
  ASSERT_TRUE(desk.storage->set(stemsplit::kStemSongsKey, ownList).ok());
  const QString tabs = R"({"tabs": [ {"key":"b-mine","name":"Mine","uri":"opfs://Documents/backings/mine.mp3","recordingId":null,"backingId":"b-mine"} ], "activeKey":"b-mine"})";
  ASSERT_TRUE(desk.storage->set(studio::kStudioTabsKey, tabs).ok());
  ASSERT_TRUE(desk.storage->set("tq_lastBacking", R"({"backingId":"b-mine"})").ok());
  // Saves everything still waiting, so that the image read next already holds the user's piece and
  // a later difference can only come from the cleanup.
  tdb.database->flushSave();
  const std::string before = userRows();
  const std::string image = [&] {
    std::ifstream in(tdb.dir / db::kCurrentImageKey, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // With the time moved, a row that was stamped without need would differ from its snapshot.
  now += 1000;
  content().cleanupTourContent();
  // A change left waiting by the cleanup would reach the file here, before the bytes are compared.
  tdb.database->flushSave();
  std::ifstream in(tdb.dir / db::kCurrentImageKey, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), image) << "the saved image is not written again";
  EXPECT_EQ(userRows(), before);
  EXPECT_EQ(desk.storage->get(stemsplit::kStemSongsKey), ownList);
  // Restoring the tabs stores them again in their own spelling; the same tabs.
  EXPECT_EQ(tq::Json::parse(desk.storage->get(studio::kStudioTabsKey).value().toStdString()),
            tq::Json::parse(tabs.toStdString()));
  EXPECT_EQ(desk.storage->get("tq_lastBacking"), R"({"backingId":"b-mine"})") << "the user's own last backing stays";
  EXPECT_TRUE(desk.reports.isEmpty());
}

TEST_F(TourContentTest, ADemoTabLeftOpenByACrashIsClosedAtTheNextStart) {
  // As the last run left the storage: the demo's tab open and active beside the user's.
  const QString stored = QString(R"({"tabs":[{"key":"b-mine","name":"Mine","uri":"opfs://Documents/backings/mine.mp3","backingId":"b-mine"},)"
                                 R"({"key":"%1","name":"Pocket Groove","uri":"%2","backingId":"%1"}],"activeKey":"%1"})")
                             .arg(DEMO_BACKING_ID, kBacking);
  ASSERT_TRUE(desk.storage->set(studio::kStudioTabsKey, stored).ok());
  // Confirms the starting point: the tabs have not been read from the storage, so the cleanup has
  // to restore them before it can find the demo's tab among them.
  ASSERT_FALSE(desk.tabs.ready());
  content().cleanupTourContent();
  EXPECT_TRUE(desk.tabs.ready()) << "the tabs are restored first";
  ASSERT_EQ(desk.tabs.tabs().size(), 1u);
  EXPECT_EQ(desk.tabs.tabs()[0].key, "b-mine");
  // A second tabs object on the same storage sees only what was stored, so this shows that the
  // closing was saved and did not just happen in memory.
  studio::StudioTabs nextStart(desk.storage.get());
  nextStart.hydrate();
  ASSERT_EQ(nextStart.tabs().size(), 1u);
  EXPECT_EQ(nextStart.tabs()[0].key, "b-mine");
}

TEST_F(TourContentTest, CleanupWaitsForASeedingInFlight) {
  content().seedBlackbird();
  bool done = false;
  {
    // The hold marks a seeding as in flight for the length of this block. Its end releases the
    // hold, and the waiting cleanup runs then, before the checks that follow the block.
    const DemoSeedHold seeding(demoSeedsInFlight());
    // The temporary TourContent is gone when this statement ends, yet the cleanup runs later. The
    // waiting work must therefore carry its own copy of the dependencies and not refer to the
    // object.
    content().cleanupTourContent([&] { done = true; });
    EXPECT_FALSE(done);
    EXPECT_EQ(count("pieces WHERE id = ?", {DEMO_PIECE_BLACKBIRD_ID}), 1) << "nothing is removed while a seeding runs";
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(count("pieces WHERE id = ?", {DEMO_PIECE_BLACKBIRD_ID}), 0);
}

TEST_F(TourContentTest, FailedSeedsAndCleanupsReportTheirTagsAndReturn) {
  // One missing table breaks the song's seeding and the other the plan's, and the cleanup needs
  // both. Each of the three calls must still return, with exactly one report, in the order of the
  // calls.
  tdb.database->runSync("DROP TABLE piece_notes");
  tdb.database->runSync("DROP TABLE session_plans");
  TourContent demo = content();
  demo.seedBlackbird();
  demo.seedTourPlan();
  demo.cleanupTourContent();
  ASSERT_EQ(desk.reports.size(), 3) << desk.reports.join('\n').toStdString();
  EXPECT_TRUE(desk.reports[0].startsWith("demo-seed-blackbird: "));
  EXPECT_TRUE(desk.reports[1].startsWith("demo-seed-plan: "));
  EXPECT_TRUE(desk.reports[2].startsWith("demo-cleanup: "));
  EXPECT_EQ(count("pieces"), 0) << "the song is seeded whole or not at all";
}

// The embedded backing and stems the seeding copies: 22.56 s each as decoded, every stem sounding on
// its own, and the four together the backing up to the MP3 coding's own noise.
TEST(TourDemoFiles, TheEmbeddedBackingAndItsStemsAreTheSameTwentyTwoSeconds) {
  // Uses EXPECT because the lambda returns a value, which ASSERT does not allow. A file that is
  // missing or cannot be decoded gives empty audio, and the size checks after each call then stop
  // the test before any sample is read.
  const auto decode = [](const QString& key) {
    const auto bytes = assets::appAssetByteArray(key);
    EXPECT_TRUE(bytes && !bytes->isEmpty()) << key.toStdString();
    if (!bytes) return decoder::DecodedAudio{};
    auto audio = decoder::decodeAudio(std::span(reinterpret_cast<const std::uint8_t*>(bytes->constData()),
                                                static_cast<std::size_t>(bytes->size())), 0);
    EXPECT_TRUE(audio.ok()) << key.toStdString();
    return audio.ok() ? *audio : decoder::DecodedAudio{};
  };
  const decoder::DecodedAudio whole = decode(QString::fromLatin1(studio::DEMO_BACKING_ASSET));
  ASSERT_EQ(whole.channels.size(), 2u);
  EXPECT_NEAR(static_cast<double>(whole.frames()) / whole.sampleRate, DEMO_BACKING_DURATION_SEC, 0.001);
  // Both channels lie one after the other in a single array: sample i of channel c is at c *
  // frames + i, so the second channel begins at index frames.
  std::vector<double> sum(whole.frames() * 2, 0.0);
  for (const QString& stem : studio::demoStemNames()) {
    const decoder::DecodedAudio part = decode(studio::demoStemAsset(stem));
    // An equal length is required, not just expected, because the sum below is indexed with the
    // stem's own frame count.
    ASSERT_EQ(part.frames(), whole.frames()) << stem.toStdString();
    double energy = 0;
    for (std::size_t c = 0; c < 2; ++c)
      for (std::size_t i = 0; i < part.frames(); ++i) {
        energy += double(part.channels[c][i]) * part.channels[c][i];
        sum[c * part.frames() + i] += part.channels[c][i];
      }
    // The energy is divided by the number of samples in both channels to give the mean square. The
    // limit of -50 dB is a mean square of 0.00001, or an effective amplitude of about 0.003 of
    // full scale.
    EXPECT_GT(10 * std::log10(energy / double(part.frames() * 2)), -50) << stem.toStdString() << " is audible alone";
  }
  double diff = 0, level = 0;
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < whole.frames(); ++i) {
      const double w = whole.channels[c][i];
      diff += (sum[c * whole.frames() + i] - w) * (sum[c * whole.frames() + i] - w);
      level += w * w;
    }
  // As rendered the stems meet the backing within -70 dB (make_demo_backing prints it); coded, each
  // file carries its own coding noise.
  EXPECT_LT(10 * std::log10(diff / level), -15);
}

// A program killed at a beat that seeds leaves that beat's demo rows (the image saved by then holds
// them, as a background save would have); the next start removes them, and every row of the user's
// is as it was.
TEST(TourContentCrash, AKillAtABeatThatSeedsLeavesNoDemoRowAfterTheNextStart) {
  // Each value is a point at which the process dies: in the middle of copying the stems, after the
  // scores, or during a practice session on the demo song.
  enum class Beat { stems, scores, song };
  for (const Beat beat : {Beat::stems, Beat::scores, Beat::song}) {
    SCOPED_TRACE(static_cast<int>(beat));
    test_support::TempDir dir("tq-tour-content-kill");
    const fs::path dbDir = dir.path() / "db";
    fs::create_directories(dbDir);
    ::fflush(nullptr);
    // The output buffers are flushed first because the child starts with a copy of them and could
    // print the same text a second time. The database is opened only inside the child, and the
    // parent opens it after the child has ended.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DatabaseAt run(dbDir);
      Desk desk(dir.path());
      const std::string piece = run.repo->createPiece({.title = QString("Mine")});
      run.repo->createBacking({.name = QString("Mine"), .fileName = "mine.mp3", .filePath = "opfs://Documents/backings/mine.mp3",
                               .pieceId = piece});
      db::NewRecording take;
      take.takeName = QStringLiteral("Mine");
      take.filePath = QStringLiteral("opfs://Documents/recordings/mine.webm");
      take.pieceId = piece;
      run.repo->logRecording(take);
      // The user's rows are saved before any demo row exists, so they are in the image whatever
      // the beat does next.
      run.database->flushSave();
      TourContentDeps deps = desk.deps(*run.database, 1'700'000'000'000);
      // A copy of the first callback, taken before the member is replaced; the new callback passes
      // on to it instead of calling itself.
      auto real = deps.asset;
      // Saves first and then dies by a signal that cannot be caught, so no destructor and no
      // cleanup at exit gets to run.
      auto kill = [&] {
        run.database->flushSave();
        ::raise(SIGKILL);
      };
      // The copying of the stems is interrupted from within, as the seeding asks for one of its
      // files. This has to be set before the TourContent is built, which takes its own copy of the
      // dependencies.
      deps.asset = [&](const QString& key) {
        if (key == studio::demoStemAsset("other")) kill();  // halfway through the stems
        return real(key);
      };
      TourContent content(deps);
      switch (beat) {
        // No kill follows here because the asset callback does it. Should that file never be asked
        // for, the child gets to its normal exit and the parent notices.
        case Beat::stems: content.seedPocketGroove(true); break;
        case Beat::scores:
          content.seedScores(true);
          kill();
          break;
        case Beat::song: {
          content.seedBlackbird();
          content.seedTourPlan();
          // The tour's practice session is under way.
          if (const auto session = run.repo->startPracticeSession(DEMO_PIECE_BLACKBIRD_ID, {})) run.repo->logBpm(DEMO_PIECE_BLACKBIRD_ID, 84);
          kill();
          break;
        }
      }
      ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that gets past its beat exits with status 3 instead of dying by a signal, and the
    // test must stop then, since nothing was interrupted.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the beat ran to its end, status " << status;

    // Searches the text of the whole row and not just its id, so rows with ordinary ids that refer
    // to the demo are found too, such as the practice session and its tempo entry. The result
    // names a table once for each row found, which makes a failure readable.
    auto demoRows = [](db::Database& db) {
      std::vector<std::string> found;
      for (const char* table : {"backings", "backing_settings", "scores", "pieces", "piece_sections", "piece_notes", "sessions",
                                "session_events", "session_plans", "bpm_progress"})
        for (const auto& row : db.getAllSync(std::string("SELECT * FROM ") + table))
          if (tq::Json(row).dump().find("d3d000") != std::string::npos) found.push_back(table);
      return found;
    };
    {
      // Opened in a block of its own so that it is closed again before the next start opens the
      // same folder. The check keeps the test honest: if the kill had left no demo rows, the
      // cleanup would have nothing to prove.
      DatabaseAt killed(dbDir);
      ASSERT_TRUE(killed.opened);
      ASSERT_FALSE(demoRows(*killed.database).empty()) << "the kill came after the rows were saved";
    }
    DatabaseAt start(dbDir);
    // Opened on the folder the child used, so it finds the files and stored keys of the killed
    // run.
    Desk desk(dir.path());
    auto users = [](db::Database& db) {
      std::string all;
      // These are the three tables in which the child wrote rows of the user's.
      for (const char* table : {"backings", "pieces", "recordings"})
        all += tq::Json(db.getAllSync(std::string("SELECT * FROM ") + table + " WHERE id NOT LIKE 'd3d000%' ORDER BY id")).dump();
      return all;
    };
    const std::string before = users(*start.database);
    // Runs the cleanup as a start of the program does, without a TourContent. Its time is 100
    // seconds after the child's, so a user's row that was stamped on the way would differ from the
    // snapshot.
    cleanupTourContent(desk.deps(*start.database, 1'700'000'100'000));
    EXPECT_TRUE(desk.reports.isEmpty()) << desk.reports.join('\n').toStdString();
    start.database->flushSave();

    // Opening the folder once more reads the saved image, so the last checks are about what
    // reached the disk and not what the running database holds in memory.
    DatabaseAt after(dbDir);
    EXPECT_EQ(demoRows(*after.database), std::vector<std::string>{});
    EXPECT_EQ(users(*after.database), before);
    EXPECT_EQ(desk.library.listSongs().size(), 0u);
  }
}

}  // namespace
}  // namespace tq::tourdemo
