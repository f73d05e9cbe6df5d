// The chart view's PDF: the bars as the view shows them (transposed), under its title and key.
#include "scoreprint/chart_view_print.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "charts/chart_file.h"
#include "charts/ireal_music.h"
#include "chartview/chart_view_store.h"
#include "foundation/app_files.h"
#include "test_support/qt_app.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

using namespace tq;

// Writes a chart file, opens it in the view store and prints through the source. Two semitones up,
// the key and first chord go from Bb to C, Eb becomes F and F becomes G, so untransposed bars
// would fail.
TEST(ChartViewPrint, PrintsTheBarsAsTheViewShowsThemTransposed) {
  test_support::qtApp();
  QTemporaryDir dir;
  webview::PrivateFileSystem privateFiles{dir.path().toStdString()};
  foundation::AppFiles files{&privateFiles};
  auto kv = webview::KeyValueStore::open(std::filesystem::path(dir.path().toStdString()) / "kv.json").value();
  charts::ChartFile chart;
  chart.title = "Blue Tune";
  chart.composer = "Ada Lane";
  chart.key = "Bb";
  chart.style = "Medium Swing";
  // The meter in this string is where the 3/4 expected below comes from.
  chart.cells = charts::tokenizeIrealMusic("T34[Bb7  |Eb7  |Bb7  |F7  Z");
  const QString path = "opfs://Documents/scores/blue.ireal.json";
  ASSERT_TRUE(files.writeAsString(path, QString::fromStdString(charts::chartFileText(chart))).ok());

  chartview::ChartViewStore view;
  view.setStorage(kv.get());
  view.setFiles(&files);
  view.setFrameDriven(false);
  view.setBandPort(std::nullopt);
  view.setUri(path);
  // The chart is given no tempo above, so the 96 printed must come from the view.
  view.setTempo(96);
  view.setTransposition(2);

  // Declared after the view it will point to, so it is destroyed first.
  scoreprint::ChartViewPrintSource source;
  EXPECT_FALSE(source.printInput(scoreprint::PAPER[0])) << "no view yet";
  source.setViewObject(&view);
  const auto in = source.printInput(scoreprint::PAPER[0]);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->title, "Blue Tune");
  EXPECT_EQ(in->keyLabel, "C");
  EXPECT_EQ(in->styleLabel, "Medium Swing");
  EXPECT_EQ(in->bpm, 96);
  EXPECT_EQ(in->timeSig, "3/4");
  ASSERT_EQ(in->measures.size(), 4u);
  EXPECT_EQ(in->measures[0].chords[0].root, "C");
  EXPECT_EQ(in->measures[1].chords[0].root, "F");
  EXPECT_EQ(in->measures[3].chords[0].root, "G");
  // The input alone is not enough; the same view must also lay out as a full document.
  EXPECT_TRUE(source.printDocument(scoreprint::PAPER[0]).has_value());
  // A title given by the sheet wins.
  source.setProperty("title", "Set list copy");
  // Until now the title came from the chart; one set on the source takes its place.
  EXPECT_EQ(source.printInput(scoreprint::PAPER[0])->title, "Set list copy");
}
