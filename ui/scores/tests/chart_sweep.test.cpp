// The start-up sweep over chart files: a link import killed after writing its charts and before
// saving their rows leaves files no row names; the next start takes those and nothing else.
#include <gtest/gtest.h>

#include "charts/chart_storage.h"
#include "charts/ireal_link.h"
#include "charts/ireal_music.h"
#include "db/file_sweep.h"
#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "scores/score_import.h"
#include "test_support/temp_dir.h"
#include "webview/private_files.h"

namespace tq::scores {
namespace {

charts::IrealSong song(const QString& title) {
  charts::IrealSong s;
  s.title = title;
  s.cells = charts::tokenizeIrealMusic("[*AT44C^7 |F7 |C^7 |G7 Z ");
  return s;
}

TEST(ChartSweep, RemovesOnlyTheChartFilesOfAKilledImportThatNoRowNames) {
  db::testing::TestDatabase tdb{"chart-sweep"};
  test_support::TempDir root{"tq-chart-sweep"};
  webview::PrivateFileSystem fs{root.path()};
  foundation::AppFiles files{&fs};
  const auto written = persistIrealSongs(files, tdb.clock, {song("Kept"), song("Lost"), song("Lost Too")}, "list.html");
  ASSERT_EQ(written.size(), 3u);
  // The import was cut off after its first row; a score copy without a row is not a chart's to judge.
  tdb.database->runSync("INSERT INTO pieces (id, title, created_at, updated_at, is_dirty, version) VALUES ('p', 'Kept', 1, 1, 0, 0)");
  tdb.database->runSync("INSERT INTO scores (id, piece_id, kind, title, file_name, file_path, added_at, created_at, updated_at, "
                        "is_dirty, version) VALUES ('s', 'p', 'ireal', 'Kept', 'list.html', ?, 1, 1, 1, 0, 0)",
                        {written[0].filePath.toStdString()});
  const QStringList scores{QStringLiteral("Documents"), QStringLiteral("scores")};
  ASSERT_TRUE(fs.write(scores + QStringList{QStringLiteral("1700000000000_song.gp")}, "gp").ok());
  ASSERT_TRUE(fs.write(scores + QStringList{QStringLiteral("demo-all-mine.ireal.json")}, "{}").ok());
  const std::vector<db::SweptFolder> folders{{scores, QString::fromLatin1(charts::kChartFileNames)}};

  // A start that opened no stored image trusts nothing.
  EXPECT_TRUE(db::sweepUnnamedFiles(*tdb.database, fs, {}, folders).isEmpty());
  tdb.reopen();
  ASSERT_TRUE(tdb.database->openedCleanly());
  QStringList removed = db::sweepUnnamedFiles(*tdb.database, fs, {}, folders);
  removed.sort();
  EXPECT_EQ(removed,
            (QStringList{QStringLiteral("Documents/scores/1700000000000_1_Lost.ireal.json"),
                         QStringLiteral("Documents/scores/1700000000000_2_Lost_Too.ireal.json")}));
  QStringList left = fs.list(scores).value_or(QStringList());
  left.sort();
  EXPECT_EQ(left, (QStringList{QStringLiteral("1700000000000_0_Kept.ireal.json"), QStringLiteral("1700000000000_song.gp"),
                               QStringLiteral("demo-all-mine.ireal.json")}));
}

}  // namespace
}  // namespace tq::scores
