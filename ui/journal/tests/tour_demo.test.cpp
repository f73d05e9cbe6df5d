// The tour's demo rows: seeded once with their fixed ids, the demo plan made afresh, all of it
// removed again while the user's own material stays, and the journal narrowed to it.
#include <gtest/gtest.h>

#include "db/plan_blocks.h"
#include "db/repository.h"
#include "db_testing/test_database.h"
#include "journal/journal_rail.h"
#include "journal/tour_demo.h"
#include "test_support/temp_dir.h"
#include "webview/key_value_store.h"
#include "tour/demo_content.h"

namespace tq::journal {
namespace {

long long countOf(db::Database& db, const std::string& sql, const db::Params& params = {}) {
  const auto row = db.getFirstSync("SELECT COUNT(*) AS n FROM " + sql, params);
  return row ? (*row)["n"].get<long long>() : -1;
}

TEST(TourDemoRows, TheDemoSongIsSeededOnceWithItsSectionsSessionsAndNote) {
  db::testing::TestDatabase fixture{"tour-demo-seed"};
  db::Database& db = *fixture.database;
  const std::int64_t now = fixture.clock.nowMs();
  seedBlackbird(db, now);
  seedBlackbird(db, now + 1000);
  EXPECT_EQ(countOf(db, "pieces WHERE id = ?", {tour::DEMO_PIECE_BLACKBIRD_ID}), 1);
  EXPECT_EQ(countOf(db, "piece_sections WHERE piece_id = ?", {tour::DEMO_PIECE_BLACKBIRD_ID}), 2);
  const auto sessions = db.getAllSync("SELECT started_at, duration_sec, bpm_reached, notes FROM sessions ORDER BY started_at");
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0]["started_at"], now - 86'400'000);
  EXPECT_EQ(sessions[1]["duration_sec"], 1500);
  EXPECT_EQ(sessions[1]["notes"], std::string(tour::DEMO_BLACKBIRD_NAME) + " \u00b7 84 BPM");
  const auto piece = db.getFirstSync("SELECT target_bpm, current_bpm, study_level, is_dirty FROM pieces");
  EXPECT_EQ((*piece)["target_bpm"], 96);
  EXPECT_EQ((*piece)["current_bpm"], 84);
  EXPECT_EQ((*piece)["is_dirty"], 0);
}

TEST(TourDemoRows, TheDemoPlanComesBackEmptyAndFirst) {
  db::testing::TestDatabase fixture{"tour-demo-plan"};
  db::Repository& repo = *fixture.repo;
  repo.createSessionPlan(QStringLiteral("Mine"));
  seedTourPlan(*fixture.database, fixture.clock.nowMs());
  const tq::Json blocks = tour::mockBlocks();
  repo.updateSessionPlan(tour::DEMO_PLAN_ID, std::nullopt, std::vector<tq::Json>(blocks.begin(), blocks.end()));
  ASSERT_EQ(repo.getSessionPlan(tour::DEMO_PLAN_ID)->blocks.size(), 4u);
  seedTourPlan(*fixture.database, fixture.clock.nowMs());
  const auto plan = repo.getSessionPlan(tour::DEMO_PLAN_ID);
  ASSERT_TRUE(plan.has_value());
  EXPECT_TRUE(plan->blocks.empty());
  EXPECT_EQ(plan->name, "Tonight's practice");
  const auto first = fixture.database->getFirstSync("SELECT id FROM session_plans ORDER BY sort_order LIMIT 1");
  EXPECT_EQ((*first)["id"], tour::DEMO_PLAN_ID);
  EXPECT_EQ(db::planTotalMinutes(plan->blocks), 0);
}

TEST(TourDemoRows, CleanupRemovesTheDemoAndLetsTheUsersOwnTakesGo) {
  db::testing::TestDatabase fixture{"tour-demo-cleanup"};
  db::Database& db = *fixture.database;
  db::Repository& repo = *fixture.repo;
  const std::int64_t now = fixture.clock.nowMs();
  const std::string mine = repo.createPiece({.title = QString("Mine")});
  db::NewRecording take;
  take.takeName = QStringLiteral("Take 1");
  take.filePath = QStringLiteral("opfs://Documents/recordings/t1.webm");
  take.pieceId = mine;
  const std::string kept = repo.logRecording(take);

  fixture.clock.advance(1000);
  cleanupTourRows(db, fixture.clock.nowMs());
  EXPECT_EQ((*db.getFirstSync("SELECT piece_id FROM recordings WHERE id = ?", {kept}))["piece_id"], mine)
      << "without demo content nothing changes";

  seedBlackbird(db, now);
  seedTourPlan(db, now);
  take.pieceId = tour::DEMO_PIECE_BLACKBIRD_ID;
  take.sectionId = tour::DEMO_SECTION_VERSE_ID;
  const std::string linked = repo.logRecording(take);
  db::PlanExercise free;
  free.durationSec = 300;
  free.planId = tour::DEMO_PLAN_ID;
  free.startedAt = now;
  repo.logPlanExerciseSession(free);
  cleanupTourRows(db, now + 2000);

  for (const char* table : {"pieces WHERE id = ?", "piece_sections WHERE piece_id = ?", "piece_notes WHERE piece_id = ?",
                            "sessions WHERE piece_id = ?"})
    EXPECT_EQ(countOf(db, table, {tour::DEMO_PIECE_BLACKBIRD_ID}), 0) << table;
  EXPECT_EQ(countOf(db, "sessions WHERE plan_id = ?", {tour::DEMO_PLAN_ID}), 0);
  EXPECT_EQ(countOf(db, "session_plans WHERE id = ?", {tour::DEMO_PLAN_ID}), 0);
  const auto row = db.getFirstSync("SELECT piece_id, section_id, is_dirty, deleted_at FROM recordings WHERE id = ?", {linked});
  ASSERT_TRUE(row.has_value()) << "the user's take survives";
  EXPECT_TRUE((*row)["piece_id"].is_null());
  EXPECT_TRUE((*row)["section_id"].is_null());
  EXPECT_EQ((*row)["is_dirty"], 1);
  EXPECT_TRUE((*row)["deleted_at"].is_null());
  EXPECT_EQ(countOf(db, "pieces WHERE id = ?", {mine}), 1);
}

TEST(TourDemoRows, CleanupTakesTheDemoOutOfTheSplitSongsAndTheLastBackingOnly) {
  test_support::TempDir dir("tour-demo-library");
  auto opened = webview::KeyValueStore::open(dir.path() / "store");
  ASSERT_TRUE(opened);
  webview::KeyValueStore& store = **opened;
  cleanupTourLibrary(store);
  EXPECT_TRUE(store.keys().isEmpty()) << "nothing to clean writes nothing";

  const QString mine = R"([{"id":"mine","name":"Mine"}])";
  ASSERT_TRUE(store.set("tq_stem_songs", mine));
  ASSERT_TRUE(store.set("tq_lastBacking", R"({"backingId":"b-mine"})"));
  cleanupTourLibrary(store);
  EXPECT_EQ(store.get("tq_stem_songs"), mine);
  EXPECT_TRUE(store.get("tq_lastBacking").has_value()) << "the user's own backing stays the last one";

  ASSERT_TRUE(store.set("tq_stem_songs", QString(R"([{"id":"mine","name":"Mine"},{"id":"%1","name":"Pocket Groove"}])")
                                             .arg(tour::DEMO_STEMSONG_ID)));
  ASSERT_TRUE(store.set("tq_lastBacking", QString(R"({"backingId":"%1"})").arg(tour::DEMO_BACKING_ID)));
  cleanupTourLibrary(store);
  EXPECT_EQ(store.get("tq_stem_songs"), mine);
  EXPECT_FALSE(store.get("tq_lastBacking").has_value());
}

TEST(TourDemoRows, TheJournalNarrowedToTheDemoKeepsOnlyItsSongSectionsAndSessions) {
  using tq::Json;
  const Json demo = tour::DEMO_PIECE_BLACKBIRD_ID;
  const std::vector<Json> songs{{{"id", demo}, {"title", "Blackbird"}}, {{"id", "mine"}, {"title", "Mine"}}};
  const std::vector<Json> latest{{{"pieceId", demo}, {"startedAt", 100}}, {{"pieceId", "mine"}, {"startedAt", 900}},
                                 {{"pieceId", nullptr}, {"startedAt", 900}}};
  const std::vector<Json> recent{{{"id", "s3"}, {"pieceId", "mine"}, {"planId", nullptr}, {"startedAt", 900}},
                                 {{"id", "s2"}, {"pieceId", nullptr}, {"planId", tour::DEMO_PLAN_ID}, {"startedAt", 300}},
                                 {{"id", "s1"}, {"pieceId", demo}, {"planId", nullptr}, {"startedAt", 100}}};
  const std::vector<Json> sections{{{"id", "v"}, {"pieceId", demo}}, {{"id", "x"}, {"pieceId", "mine"}}};
  const DemoRailRows rows = demoRailRows(songs, latest, recent, sections);
  ASSERT_EQ(rows.songs.size(), 1u);
  EXPECT_EQ(rows.songs[0]["title"], "Blackbird");
  ASSERT_EQ(rows.recent.size(), 2u);
  EXPECT_EQ(rows.recent[0]["id"], "s2");
  ASSERT_EQ(rows.sections.size(), 1u);
  ASSERT_EQ(rows.latest.size(), 2u);
  EXPECT_EQ(rows.latest[1], (Json{{"pieceId", nullptr}, {"startedAt", 300}})) << "the newest of the demo's sessions";
}

}  // namespace
}  // namespace tq::journal
