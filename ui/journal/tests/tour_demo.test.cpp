// The tour's demo rows: seeded once with their fixed ids, the demo plan made afresh, a failed seed
// reported, and the journal narrowed to the demo.
#include <gtest/gtest.h>

#include "db/plan_blocks.h"
#include "db/repository.h"
#include "db_testing/test_database.h"
#include "journal/journal_rail.h"
#include "journal/tour_demo.h"
#include "tour/demo_content.h"

namespace tq::journal {
namespace {

// The caller passes what follows FROM, so a table name can carry its own WHERE. A query that
// answers no row gives -1, which no expected count can equal.
long long countOf(db::Database& db, const std::string& sql, const db::Params& params = {}) {
  const auto row = db.getFirstSync("SELECT COUNT(*) AS n FROM " + sql, params);
  return row ? (*row)["n"].get<long long>() : -1;
}

TEST(TourDemoRows, TheDemoSongIsSeededOnceWithItsSectionsSessionsAndNote) {
  db::testing::TestDatabase fixture{"tour-demo-seed"};
  db::Database& db = *fixture.database;
  const std::int64_t now = fixture.clock.nowMs();
  seedBlackbird(db, now);
  // The second call uses a later time, so a repeated insert would show in the counts and a
  // rewritten row would show in the session times below.
  seedBlackbird(db, now + 1000);
  EXPECT_EQ(countOf(db, "pieces WHERE id = ?", {tour::DEMO_PIECE_BLACKBIRD_ID}), 1);
  EXPECT_EQ(countOf(db, "piece_sections WHERE piece_id = ?", {tour::DEMO_PIECE_BLACKBIRD_ID}), 2);
  const auto sessions = db.getAllSync("SELECT started_at, duration_sec, bpm_reached, notes FROM sessions ORDER BY started_at");
  ASSERT_EQ(sessions.size(), 2u);
  // 86'400'000 ms is 24 hours, counted back from the first call's time. Had the second call moved
  // the sessions, this would be 1000 ms off.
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
  // A plan that exists before the demo's gives the sort_order check at the end something to
  // compare with.
  repo.createSessionPlan(QStringLiteral("Mine"));
  seedTourPlan(*fixture.database, fixture.clock.nowMs());
  const tq::Json blocks = tour::mockBlocks();
  repo.updateSessionPlan(tour::DEMO_PLAN_ID, std::nullopt, std::vector<tq::Json>(blocks.begin(), blocks.end()));
  // This makes sure the blocks were really stored; otherwise the later check for an empty plan
  // would prove nothing.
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

TEST(TourDemoRows, AFailedSeedIsReportedUnderItsTagAndLeavesNoPartOfTheSong) {
  db::testing::TestDatabase fixture{"tour-demo-failed"};
  db::Database& db = *fixture.database;
  // Only the notes table goes, so the seed fails while pieces and sessions can still be counted
  // for leftovers.
  db.runSync("DROP TABLE piece_notes");
  QStringList reports;
  seedBlackbird(db, fixture.clock.nowMs(), [&](const QString& error, const QString& tag) { reports << tag + ": " + error; });
  ASSERT_EQ(reports.size(), 1);
  EXPECT_TRUE(reports[0].startsWith("demo-seed-blackbird: "));
  EXPECT_EQ(countOf(db, "pieces"), 0);
  EXPECT_EQ(countOf(db, "sessions"), 0);
}

TEST(TourDemoRows, TheJournalNarrowedToTheDemoKeepsOnlyItsSongSectionsAndSessions) {
  using tq::Json;
  const Json demo = tour::DEMO_PIECE_BLACKBIRD_ID;
  const std::vector<Json> songs{{{"id", demo}, {"title", "Blackbird"}}, {{"id", "mine"}, {"title", "Mine"}}};
  // The third row stands for the newest session of all, and at 900 it comes from "mine". The
  // narrowed rows therefore can't keep it as it is.
  const std::vector<Json> latest{{{"pieceId", demo}, {"startedAt", 100}}, {{"pieceId", "mine"}, {"startedAt", 900}},
                                 {{"pieceId", nullptr}, {"startedAt", 900}}};
  // One row for each case: s3 has neither the demo's song nor its plan, s2 belongs through its
  // plan alone, and s1 through its song alone.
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
  // Of the kept sessions s2 starts at 300 and s1 at 100, so the row without a song falls from 900
  // to 300.
  EXPECT_EQ(rows.latest[1], (Json{{"pieceId", nullptr}, {"startedAt", 300}})) << "the newest of the demo's sessions";
}

}  // namespace
}  // namespace tq::journal
