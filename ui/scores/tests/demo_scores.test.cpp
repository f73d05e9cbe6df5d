// The tour's demo scores: what the first seeding writes, when a later one writes again, and that the
// files are ones the score viewer and the chart view read.
#include "scores/demo_scores.h"

#include <gtest/gtest.h>

#include "assets/app_assets.h"
#include "charts/measures.h"
#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "notation/read.h"
#include "test_support/temp_dir.h"
#include "tour/demo_content.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

namespace tq::scores {
namespace {

// Each test gets its own database, folder and key-value store, so rows, files and marks from one
// seeding can't reach another test.
class DemoScores : public ::testing::Test {
 protected:
  // Builds the dependencies anew for each call, but they point at the fixture's members, so
  // successive seedings in a test share the same state.
  DemoScoreDeps deps() {
    DemoScoreDeps d;
    d.database = tdb.database.get();
    d.files = &files;
    d.storage = storage.get();
    // Reads scoreFile when it is called, not when deps() runs; a test takes the asset away by
    // resetting that member. Other keys give nothing.
    d.asset = [this](const QString& key) { return key == DEMO_SCORE_ASSET ? scoreFile : std::nullopt; };
    d.report = [this](const QString& error, const QString& tag) { reports << tag + ": " + error; };
    d.nowMs = 1'700'000'000'000;
    return d;
  }
  // Adds the score rows to the piece rows: a complete seeding gives 2 + 2 = 4, and none gives 0.
  int demoRows() {
    return static_cast<int>(tdb.row("SELECT (SELECT COUNT(*) FROM scores WHERE id IN (?, ?)) + "
                                    "(SELECT COUNT(*) FROM pieces WHERE id IN (?, ?)) AS n",
                                    {tour::DEMO_SCORE_GP_ID, tour::DEMO_SCORE_CHART_ID, tour::DEMO_PIECE_GP_ID,
                                     tour::DEMO_PIECE_CHART_ID})["n"]
                                .get<double>());
  }
  // Takes the rows away but leaves the files and the stored marks, so a test can tell which of
  // them holds a seeding back.
  void removeRows() {
    tdb.database->runSync("DELETE FROM scores WHERE id IN (?, ?)", {tour::DEMO_SCORE_GP_ID, tour::DEMO_SCORE_CHART_ID});
    tdb.database->runSync("DELETE FROM pieces WHERE id IN (?, ?)", {tour::DEMO_PIECE_GP_ID, tour::DEMO_PIECE_CHART_ID});
  }

  // The order of these members matters: fs needs the path of root, files needs fs, and storage
  // opens a file under root. Destruction runs in reverse, so the folder outlives its users.
  db::testing::TestDatabase tdb{"scores-demo"};
  test_support::TempDir root{"tq-scores-demo"};
  webview::PrivateFileSystem fs{root.path()};
  foundation::AppFiles files{&fs};
  std::unique_ptr<webview::KeyValueStore> storage = std::move(webview::KeyValueStore::open(root.path() / "kv.json").value());
  std::optional<QByteArray> scoreFile = assets::appAssetByteArray(QString::fromLatin1(DEMO_SCORE_ASSET));
  QStringList reports;
};

TEST_F(DemoScores, TheFirstSeedingFilesAnEngravableScoreAndTheChartWithTheirSongs) {
  // Without the asset the checks below would fail for a reason that has nothing to do with
  // seeding.
  ASSERT_TRUE(scoreFile);
  EXPECT_TRUE(seedScores(deps(), false));
  EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
  const db::Row gp = tdb.row("SELECT * FROM scores WHERE id = ?", {tour::DEMO_SCORE_GP_ID});
  EXPECT_EQ(gp["kind"], "guitarpro");
  EXPECT_EQ(gp["title"], "Oh Susanna!");
  EXPECT_EQ(gp["file_name"], "demo-oh-susanna.gp");
  EXPECT_EQ(gp["file_path"], DEMO_SCORE_FILE);
  EXPECT_EQ(gp["piece_id"], tour::DEMO_PIECE_GP_ID);
  EXPECT_EQ(tdb.row("SELECT title FROM pieces WHERE id = ?", {tour::DEMO_PIECE_GP_ID})["title"], "Oh Susanna!");
  const db::Row chartRow = tdb.row("SELECT * FROM scores WHERE id = ?", {tour::DEMO_SCORE_CHART_ID});
  EXPECT_EQ(chartRow["kind"], "ireal");
  EXPECT_EQ(chartRow["title"], "All Mine");
  EXPECT_EQ(chartRow["file_path"], DEMO_CHART_FILE);
  EXPECT_EQ(tdb.row("SELECT composer FROM pieces WHERE id = ?", {tour::DEMO_PIECE_CHART_ID})["composer"], "Traditional changes");
  // This mark is what makes a later unforced seeding stop, even when the rows are gone.
  EXPECT_EQ(storage->get(tour::K_DEMO_SCORES), "1");

  // The copied score reads as Guitar Pro 7 with its sixteen bars: the tune with its chord names and a
  // guitar accompanying it, both with tablature.
  const auto copied = files.readAsBytes(DEMO_SCORE_FILE);
  ASSERT_TRUE(copied.ok());
  const auto score = notation::readScore(
      std::span(reinterpret_cast<const std::uint8_t*>(copied->constData()), static_cast<std::size_t>(copied->size())));
  ASSERT_TRUE(score.ok()) << score.reason();
  EXPECT_EQ(score->masterBars.size(), 16u);
  // Asserted, not expected, because the next lines index both tracks.
  ASSERT_EQ(score->tracks.size(), 2u);
  EXPECT_EQ(score->tracks[0].staves[0].bars[0].voices[0].beats[0].chordName, "C");
  EXPECT_EQ(score->tracks[1].name, "Guitar Accompaniment");
  EXPECT_TRUE(score->tracks[1].staves[0].showTablature);

  // The chart: 32 bars of 4/4 in four sections, one cell per chord, a final bar line.
  const auto text = files.readAsBytes(DEMO_CHART_FILE);
  ASSERT_TRUE(text.ok());
  const auto chart = charts::readChartFileText(std::string_view(text->constData(), static_cast<std::size_t>(text->size())));
  ASSERT_TRUE(chart.ok()) << chart.reason();
  // Comparing with allMineChart() proves the file round trip; the literal values after it also
  // catch a change in that function itself.
  EXPECT_EQ(*chart, allMineChart());
  EXPECT_EQ(chart->bpm, 140);
  EXPECT_EQ(chart->style, "Medium Swing");
  const auto measures = charts::cellsToMeasures(chart->cells);
  ASSERT_EQ(measures.size(), 32u);
  // There are four more cells than measures, so some measures hold more than one cell.
  EXPECT_EQ(chart->cells.size(), 36u);
  EXPECT_EQ(chart->cells.front().bars, "{");
  EXPECT_EQ(chart->cells.front().annots, (QStringList{"*A", "T44"}));
  EXPECT_TRUE(chart->cells.back().bars.endsWith('Z'));
  int sections = 0;
  for (const auto& cell : chart->cells) {
    // A section mark is an annotation that begins with an asterisk: in the first cell "*A" counts
    // and "T44" does not.
    sections += cell.annots.filter(QRegularExpression("^\\*")).size();
    EXPECT_TRUE(cell.comments.isEmpty());
    EXPECT_EQ(cell.spacer, 0);
  }
  EXPECT_EQ(sections, 4);
}

TEST_F(DemoScores, OnlyAForcedSeedingWritesAgainOnceTheScoresWereSeededOrTheirRowIsThere) {
  // Leaves rows, files and the mark behind, the starting point for the steps below, each of which
  // builds on the one before.
  ASSERT_TRUE(seedScores(deps(), false));
  removeRows();
  EXPECT_FALSE(seedScores(deps(), false));  // seeded once already
  EXPECT_EQ(demoRows(), 0);
  // Puts known wrong content in the chart file, so that the forced seeding can be seen to replace
  // it.
  EXPECT_TRUE(files.writeAsBytes(DEMO_CHART_FILE, "stale").ok());
  EXPECT_TRUE(seedScores(deps(), true));
  EXPECT_EQ(demoRows(), 4);
  EXPECT_NE(files.readAsBytes(DEMO_CHART_FILE).value(), "stale");  // the chart is written again
  EXPECT_TRUE(seedScores(deps(), true));  // rows already there stay as they are
  // Still four: a second forced seeding neither fails on the existing ids nor adds to them.
  EXPECT_EQ(demoRows(), 4);

  // The row alone, or the older mark for all demo content, keeps an unforced seeding away.
  ASSERT_TRUE(storage->remove(tour::K_DEMO_SCORES).ok());
  // The mark is gone but the rows are present, so the refusal comes from them.
  EXPECT_FALSE(seedScores(deps(), false));
  removeRows();
  ASSERT_TRUE(storage->remove(tour::K_DEMO_SCORES).ok());
  ASSERT_TRUE(storage->set(tour::K_DEMO_SEEDED, "1").ok());
  // With the rows and K_DEMO_SCORES removed, K_DEMO_SEEDED is the one of the three conditions left
  // to refuse.
  EXPECT_FALSE(seedScores(deps(), false));
  EXPECT_EQ(demoRows(), 0);
}

TEST_F(DemoScores, AMissingScoreFileIsReportedAndSeedsNothing) {
  scoreFile.reset();
  // Forced, so that neither marks nor rows can be the reason for the refusal.
  EXPECT_FALSE(seedScores(deps(), true));
  EXPECT_EQ(reports, QStringList{"demo-seed-scores: the demo score is not in the program"});
  // The count includes the chart's rows: a missing score file holds back both demo scores, not
  // just its own.
  EXPECT_EQ(demoRows(), 0);
}

}  // namespace
}  // namespace tq::scores
