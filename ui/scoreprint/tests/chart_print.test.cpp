/*
 * Checks the printed chart from its smallest parts up: the width each chord gets, its text size,
 * the subtitle, the rows of bars, and at last a whole PDF. Cell tests build bars by hand, while
 * row and PDF tests parse short iReal strings through the same tokenizer and measure builder. The
 * PDF test renders into a temporary folder and reads the file back with Poppler.
 */
#include "scoreprint/chart_print.h"

#include <gtest/gtest.h>

#include <poppler-qt6.h>

#include "charts/ireal_music.h"
#include "foundation/app_files.h"
#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "webview/private_files.h"

using namespace tq::scoreprint;
using tq::charts::Barline;
using tq::charts::ChartMeasure;
using tq::charts::MeasureChord;

namespace {

std::vector<ChartMeasure> measuresOf(const char* music) {
  return tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic(QString::fromUtf8(music)));
}

// The number of chords and the list of positions are set apart, so a test can make them disagree.
ChartMeasure barWith(std::vector<int> eighths, int chords) {
  ChartMeasure m;
  for (int i = 0; i < chords; ++i) m.chords.push_back(MeasureChord{"C", "", "", "C", "", ""});
  m.eighths = std::move(eighths);
  return m;
}

ChartPrintInput chartOf(const char* music) {
  ChartPrintInput in;
  in.title = QStringLiteral("Autumn Print");
  in.composer = QStringLiteral("J. Kosma");
  in.keyLabel = QStringLiteral("G-");
  in.styleLabel = QStringLiteral("Medium Swing");
  // Not a whole number, so the subtitle's 132 also shows the rounding.
  in.bpm = 132.4;
  in.timeSig = QStringLiteral("4/4");
  in.measures = measuresOf(music);
  return in;
}

}  // namespace

// A chord weighs the eighths from its own position to the next chord's, and the last one runs to
// the bar's end at twice the beats. In 4/4, positions 0 and 7 give 7 - 0 = 7 and 8 - 7 = 1.
TEST(ChartPrintCells, WeighChordsByTheEighthsTheyHold) {
  const struct {
    const char* name;
    std::vector<int> eighths;
    int beats;
    std::vector<double> weights;
  } cases[] = {
      {"two halves", {0, 4}, 4, {4, 4}},
      {"a push on the last eighth", {0, 7}, 4, {7, 1}},
      {"positions that fall give equal weights", {4, 0}, 4, {1, 1}},
      {"repeated positions give equal weights", {0, 0}, 4, {1, 1}},
      {"in 3/4 the bar ends at six", {0, 2}, 3, {2, 4}},
      {"a chord past the bar's end keeps a quarter of an eighth", {0, 8}, 4, {8, 0.25}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(printCellWeights(barWith(c.eighths, static_cast<int>(c.eighths.size())), c.beats), c.weights) << c.name;
  ChartMeasure missing = barWith({}, 2);
  // barWith left an empty list; this removes the list itself, a separate case that must also give
  // equal weights.
  missing.eighths.reset();
  EXPECT_EQ(printCellWeights(missing, 4), (std::vector<double>{1, 1}));
  EXPECT_EQ(printCellWeights(barWith({0}, 2), 4), (std::vector<double>{1, 1})) << "a position per chord or none";
}

// The size is the cell's width less 8 of padding, divided by the text's width per point, then held
// between 8.5 and 18. Half a bar is 65.375 wide, so the long chord gets 57.375 / 5.4495, about
// 10.53.
TEST(ChartPrintChords, SizeByTheirEstimatedWidthBetweenTheLimits) {
  // 523 is the content width, shared by four bars and then by four or two chords.
  const double quarterBar = 523.0 / 4 / 4, halfBar = 523.0 / 4 / 2;
  const MeasureChord g{"G", "", "", "G", "", ""};
  const MeasureChord altered{"C", "7♭9♯11", "E", "C", "7b9#11", "E"};
  // Width per point of size: 1.05 x (0.75 x 1 + 0.75 x 6 x 0.72 + 0.75 x 2 x 0.8) = 5.4495.
  const struct {
    const char* name;
    MeasureChord chord;
    double cell, size;
  } cases[] = {
      {"a one-letter chord in a bar of four keeps the largest size", g, quarterBar, 18},
      {"a long chord in a quarter bar stops at the smallest", altered, quarterBar, 8.5},
      {"a long chord in half a bar shrinks to fit", altered, halfBar, (halfBar - 8) / 5.4495},
      {"a cell narrower than its padding still leaves room 6", altered, 4, 8.5},
      {"an empty chord is the largest", MeasureChord{}, quarterBar, 18},
  };
  // In the quarter bar the long chord would come to 24.6875 / 5.4495, about 4.5, so the lower
  // limit takes over.
  for (const auto& c : cases) EXPECT_NEAR(printChordSize(c.chord, c.cell), c.size, 1e-9) << c.name;
}

TEST(ChartPrintHead, NamesTheChartsPartsThatAreThere) {
  ChartPrintInput in = chartOf("T44C |");
  EXPECT_EQ(chartPrintSubtitle(in), QString::fromUtf8("J. Kosma   ·   Key: G-   ·   Medium Swing   ·   ♩ = 132"));
  in.composer.clear();
  // A tempo of 0 leaves its part out, just as an empty composer does, with no stray separator left
  // behind.
  in.bpm = 0;
  EXPECT_EQ(chartPrintSubtitle(in), QString::fromUtf8("Key: G-   ·   Medium Swing"));
  // Beat counts of 0 and 33 are out of range and fall back to 4, as does text that is no meter.
  const struct { const char* sig; int beats; } meters[] = {{"3/4", 3}, {"12/8", 12}, {"0/4", 4}, {"33/4", 4}, {"waltz", 4}, {"", 4}};
  for (const auto& m : meters) EXPECT_EQ(printBeatsPerBar(m.sig), m.beats) << m.sig;
}

TEST(ChartPrintRows, HoldFourBarsAndFillTheLastWithVoidBars) {
  const ChartPrintInput six = chartOf("T44C |D- |E- |F |G7 |C Z");
  const auto rows = chartPrintRows(six);
  ASSERT_EQ(rows.size(), 2u);
  for (const PrintRow& row : rows) ASSERT_EQ(row.bars.size(), 4u);
  // Measures are numbered from 0 across the whole chart, so the second row starts at 4.
  EXPECT_EQ(rows[1].bars[0].measure, 4);
  EXPECT_EQ(rows[1].bars[1].measure, 5);
  EXPECT_TRUE(rows[1].bars[2].isVoid());
  EXPECT_TRUE(rows[1].bars[3].isVoid());
  // The last bar of a row closes it with a thin line; the final bar keeps its own.
  EXPECT_EQ(rows[0].bars[2].right, Barline::none);
  EXPECT_EQ(rows[0].bars[3].right, Barline::plain);
  EXPECT_EQ(rows[1].bars[1].right, Barline::finalBar);
  EXPECT_EQ(rows[0].bars[0].meter, QString("4/4"));
  // The meter is printed where it is set, not on each bar that follows it.
  EXPECT_FALSE(rows[0].bars[1].meter.has_value());

  std::string thirtyTwo = "T44C7";
  // Starts at 1 because the first bar is already in the string; 32 bars fill eight rows exactly,
  // with nothing left to pad.
  for (int i = 1; i < 32; ++i) thirtyTwo += " |C7";
  thirtyTwo += " Z";
  const auto many = chartPrintRows(chartOf(thirtyTwo.c_str()));
  ASSERT_EQ(many.size(), 8u);
  for (const PrintRow& row : many)
    for (const PrintBar& bar : row.bars) EXPECT_FALSE(bar.isVoid());
}

TEST(ChartPrintRows, LayCellsMarksAndSimilesOfEachBar) {
  // The first four bars fill row 0: four chords, a simile, then the two endings. The 3/4 bar
  // therefore opens row 1.
  const auto rows = chartPrintRows(chartOf("*A{T44C^7 D-7 E-7 A7 |x |N1G7 } |N2C6 Z |T34S F / F#o |G |r| "));
  ASSERT_FALSE(rows.empty());
  const PrintBar& first = rows[0].bars[0];
  EXPECT_EQ(first.left, Barline::repeatOpen);
  EXPECT_EQ(first.section, QString("A"));
  ASSERT_EQ(first.cells.size(), 4u);
  // Four chords share the room beside the meter sign.
  const double room = 523.0 / 4 - PRINT_METER_ROOM;
  // The bar is 523 / 4 = 130.75 wide; the meter's room comes off its left side before the chords
  // share the rest.
  EXPECT_NEAR(first.cells[0].x, PRINT_METER_ROOM, 1e-9);
  for (const PrintCell& c : first.cells) EXPECT_NEAR(c.width, room / 4, 1e-9);
  EXPECT_EQ(rows[0].bars[1].simile, PrintSimile::oneBar);
  const PrintBar& ending1 = rows[0].bars[2];
  ASSERT_TRUE(ending1.ending.has_value());
  EXPECT_EQ(ending1.ending->label, "1");
  EXPECT_TRUE(ending1.ending->start);
  EXPECT_EQ(ending1.right, Barline::repeatClose);
  const PrintBar& ending2 = rows[0].bars[3];
  ASSERT_TRUE(ending2.ending.has_value());
  EXPECT_EQ(ending2.ending->label, "2");
  EXPECT_EQ(ending2.right, Barline::finalBar);
  const PrintBar& waltz = rows[1].bars[0];
  EXPECT_EQ(waltz.meter, QString("3/4"));
  EXPECT_EQ(waltz.beatsPerBar, 3);
  ASSERT_FALSE(waltz.signs.empty());
  EXPECT_TRUE(waltz.signs.front().glyph);
  // This bar names no meter of its own, so the 3 comes from the bar before.
  EXPECT_EQ(rows[1].bars[1].beatsPerBar, 3) << "the meter carries on";
}

TEST(ChartPrintPdf, PrintsThirtyTwoBarsOnA4WithTheHeadAndFoot) {
  tq::test_support::qtApp();
  tq::test_support::TempDir dir;
  // The file layer keeps a pointer to this object, so it is declared first and outlives it.
  tq::webview::PrivateFileSystem fs{dir.path()};
  tq::foundation::AppFiles files{&fs};
  std::string music = "T44D-7";
  for (int i = 1; i < 32; ++i) music += i % 2 ? " |G7" : " |D-7";
  music += " Z";
  const PrintDocument doc = irealPrintDocument(chartOf(music.c_str()));
  // head, eight rows, foot
  ASSERT_EQ(doc.blocks.size(), 10u);
  // The same call renderScorePdf makes, so its page count can be checked against the layout as
  // well as against 2.
  const auto pages = paginate(doc.blocks, pageContentHeight(doc.paper));
  const PdfResult r = renderScorePdf(doc, "opfs://Caches/exports/", "Autumn Print", files);
  ASSERT_FALSE(r.isError()) << r.detail.toStdString();
  EXPECT_EQ(r.pages, static_cast<int>(pages.size()));
  EXPECT_EQ(r.pages, 2);
  auto pdf = Poppler::Document::loadFromData(*files.readAsBytes(r.uri));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->numPages(), 2);
  const QString firstPage = pdf->page(0)->text(QRectF());
  EXPECT_TRUE(firstPage.contains("Autumn Print")) << firstPage.toStdString();
  // The foot is the last block, so its text has to be on the last page.
  EXPECT_TRUE(pdf->page(1)->text(QRectF()).contains("Tarvello"));
  // Starts false when no font is listed, so a PDF without fonts cannot pass.
  bool embedded = !pdf->fonts().isEmpty();
  for (const Poppler::FontInfo& font : pdf->fonts()) embedded = embedded && font.isEmbedded();
  EXPECT_TRUE(embedded);
}
