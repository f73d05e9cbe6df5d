/*
 * Checks how a chart gets its file name, is written as JSON and is read back, and what a new
 * chart's cells hold. The fixture joins a temporary folder, a private file store and a fixed
 * clock, so paths and texts can be compared exactly. Charts go out through createChartFile or
 * writeChartFile; their text comes back through AppFiles and is parsed by readChartFileText. The
 * plain tests at either end need no disk.
 */
#include "charts/chart_storage.h"
#include "test_support/fake_clock.h"

// Before gtest, so failures print texts.
#include "chart_dump.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "base/clock.h"
#include "foundation/app_files.h"
#include "webview/private_files.h"

using namespace tq::charts;
using namespace tq::charts::testing;
using tq::foundation::AppFiles;

namespace {

// Member order matters: the store is built from the folder's path and files points at the store,
// so each must be declared before its user. Destruction runs backwards, which removes the folder
// last.
class ChartFiles : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  tq::webview::PrivateFileSystem store{dir.path().toStdString()};
  AppFiles files{&store};
  tq::test_support::FakeClock clock{1'765'000'000'123};

  // Each call builds an equal chart, so a test can compare a result with a second sample(). Two
  // bars of four cells make eight cells, and the chord goes into the first.
  ChartFile sample() const {
    ChartFile chart;
    chart.title = "Blue Line";
    chart.key = "Eb";
    chart.style = "Medium Swing";
    chart.userChart = true;
    chart.cells = newChartCells(2, "4/4", std::nullopt);
    chart.cells[0].chord = chord("Eb", "^7");
    return chart;
  }

  // Hidden files are listed too, so a leftover whose name starts with a dot would also show up.
  QStringList scoresFolder() const { return QDir(dir.path() + "/Documents/scores").entryList(QDir::Files | QDir::Hidden); }
};

}  // namespace

// Slashes, spaces and accented letters turn into underscores, and the run "?!" gives a single one.
// An empty title falls back to "chart", so the name part is not left blank.
TEST(ChartFileNames, SafeTitles) {
  const struct { const char* title; const char* safe; } cases[] = {
      {"Blue Line", "Blue_Line"}, {"", "chart"}, {"../../etc", ".._.._etc"}, {"Ça va?!", "_a_va_"},
      {"a-b_c.d", "a-b_c.d"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeChartTitle(QString::fromUtf8(c.title)), c.safe) << c.title;
  EXPECT_EQ(chartFilePath(42, 3, "My Song"), "opfs://Documents/scores/42_3_My_Song.ireal.json");
}

TEST_F(ChartFiles, CreateWritesTheChartAsCompactJson) {
  auto path = createChartFile(files, clock, sample());
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, "opfs://Documents/scores/1765000000123_0_Blue_Line.ireal.json");
  auto text = files.readAsString(*path);
  ASSERT_TRUE(text.ok());
  // Only the start and end are compared as text; the comparison after reading back covers the
  // cells between. An unset bpm is left out of the object, while an unset over or alternate inside
  // a chord is written as null.
  EXPECT_TRUE(text->startsWith(
      R"({"v":1,"title":"Blue Line","composer":"","key":"Eb","style":"Medium Swing","cells":[{"chord":{"note":"Eb","modifiers":"^7","over":null,"alternate":null},"annots":["*A","T44"],"comments":[],"bars":"[","spacer":0},{"chord":null,)"));
  EXPECT_TRUE(text->endsWith(R"("bars":"Z","spacer":0}],"userChart":true})"));
  auto back = readChartFileText(text->toStdString());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, sample());
}

// The edited chart shrinks from eight cells to one, so the new text is shorter. If old text were
// left behind it, the JSON would no longer parse.
TEST_F(ChartFiles, RewriteReplacesTheWholeFile) {
  auto path = createChartFile(files, clock, sample());
  ASSERT_TRUE(path.has_value());
  ChartFile edited = sample();
  edited.cells.resize(1);
  edited.bpm = 96;
  EXPECT_TRUE(writeChartFile(files, *path, edited));
  EXPECT_EQ(*readChartFileText(files.readAsString(*path)->toStdString()), edited);
  // Only the chart file is left in the folder: no temporary file beside it.
  EXPECT_EQ(scoresFolder(), QStringList{"1765000000123_0_Blue_Line.ireal.json"});
}

// A target that is a folder, a path that climbs out of Documents and a path without the opfs
// scheme are all refused with false, and the chart written before them keeps its text.
TEST_F(ChartFiles, FailedWritesReportAndKeepWhatWasThere) {
  auto path = createChartFile(files, clock, sample());
  ASSERT_TRUE(path.has_value());
  const QString before = *files.readAsString(*path);
  // A folder standing where the file should go.
  ASSERT_TRUE(files.makeDirectory("opfs://Documents/scores/taken.ireal.json").ok());
  EXPECT_FALSE(writeChartFile(files, "opfs://Documents/scores/taken.ireal.json", sample()));
  EXPECT_FALSE(writeChartFile(files, "opfs://Documents/../outside.ireal.json", sample()));
  EXPECT_FALSE(writeChartFile(files, "/tmp/outside.ireal.json", sample()));
  EXPECT_EQ(*files.readAsString(*path), before);

  // With no store behind it, creating a chart yields no path instead of one that leads nowhere.
  AppFiles none(nullptr);
  EXPECT_FALSE(createChartFile(none, clock, sample()).has_value());
}

TEST(ChartJson, ReadsLenientlyAndFailsOnlyOnNonObjects) {
  auto demo = readChartFileText(
      R"({"v":2,"title":"Demo","cells":[{"chord":{"note":"C","modifiers":"7","alternate":{"note":"G","modifiers":"","alternate":{"note":"D"}}},"bars":"["},)"
      R"({"chord":null,"annots":"bad","spacer":1e12},7,{"chord":{"note":"F","editorial":"slow","over":{"note":"A"}}}]})");
  ASSERT_TRUE(demo.ok());
  EXPECT_EQ(demo->v, 2);
  EXPECT_EQ(demo->key, "");
  EXPECT_FALSE(demo->bpm.has_value());
  EXPECT_FALSE(demo->userChart.has_value());
  // The bare 7 in the list becomes an empty cell, so the F chord after it keeps its place. The
  // spacer 1e12 is cut to 1000, the annots text is dropped, and the alternate G loses its own
  // alternate D, since one level is kept.
  EXPECT_EQ(dumpCells(demo->cells), "b=[ C:7(G) | y=1000 _ | _ | F*slow/A");
  EXPECT_EQ(demo->cells[0].chord->alternate->alternate, nullptr);

  EXPECT_FALSE(readChartFileText("not json").ok());
  EXPECT_FALSE(readChartFileText("[1,2]").ok());
  EXPECT_TRUE(readChartFileText("{}").ok());
}

TEST(NewChartCells, EmptyBarsWithMeterAndGrouping) {
  std::vector<ChartCell> one = newChartCells(0, "4/4", std::nullopt);
  EXPECT_EQ(dumpCells(one), "b=[ a=*A,T44 _ | _ | _ | b=Z _");

  // A bar takes four cells and the bar count is held to 1 to 96: 2.9 gives 2 bars and 8 cells,
  // while -3 and NaN give one bar. The grouping 3+3 is dropped in 7/8 because it adds up to 6;
  // 2+2+3 does add up to 7 but leaves no annotation either.
  const struct { double bars; const char* meter; std::optional<Grouping> grouping; size_t cells; const char* first; } cases[] = {
      {2.9, "7/8", Grouping{3, 2, 2}, 8, "b=[ a=*A,T78,G3+2+2 _"},
      {1, "7/8", Grouping{2, 2, 3}, 4, "b=[ a=*A,T78 _"},
      {1, "7/8", Grouping{3, 3}, 4, "b=[ a=*A,T78 _"},
      {1, "7/16", std::nullopt, 4, "b=[ a=*A,TS7/16 _"},
      {1, "4/4", Grouping{2, 2}, 4, "b=[ a=*A,T44,G2+2 _"},
      {500, "3/4", std::nullopt, 96 * 4, "b=[ a=*A,T34 _"},
      {-3, "3/4", std::nullopt, 4, "b=[ a=*A,T34 _"},
      {std::nan(""), "3/4", std::nullopt, 4, "b=[ a=*A,T34 _"},
  };
  for (const auto& c : cases) {
    std::vector<ChartCell> cells = newChartCells(c.bars, c.meter, c.grouping);
    ASSERT_EQ(cells.size(), c.cells) << c.bars;
    EXPECT_EQ(dumpCells({cells.front()}), c.first) << c.meter;
    EXPECT_EQ(cells.back().bars.right(1), "Z");
    // Cell 0 opens with "[", so the check starts at 4, the first cell of the second bar. One-bar
    // charts skip the loop.
    for (size_t i = 4; i < cells.size(); i += 4) EXPECT_EQ(cells[i].bars, "(");
  }
}
