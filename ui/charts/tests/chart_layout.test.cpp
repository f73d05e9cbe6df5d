#include "charts/chart_layout.h"

// Before gtest, so failures print texts.
#include "chart_dump.h"

#include <gtest/gtest.h>

#include <cmath>

#include "charts/ireal_music.h"

using namespace tq::charts;

namespace {

std::vector<ChartMeasure> layoutMeasures(const char* music) { return cellsToMeasures(tokenizeIrealMusic(music)); }

MeasureChord chartChord(const char* music) { return layoutMeasures(music).front().chords.front(); }

BarLayout layOut(const ChartMeasure& m, double width, std::optional<EndingGroup> ending = {}, std::optional<int> number = {},
                 int index = 0) {
  BarLayoutInput in;
  in.measure = &m;
  in.width = width;
  in.chordSize = 28;
  in.ending = ending;
  in.index = index;
  in.barNumber = number;
  in.chordEighths = chordEighths(m);
  in.atPositions = in.chordEighths.has_value();
  return barLayout(in);
}

bool overlaps(const QRectF& a, const QRectF& b) { return a.intersects(b) && a.intersected(b).width() > 1e-9; }

}  // namespace

TEST(ChartLayout, TextWidthsComeFromTheChartFontsAdvances) {
  struct Case {
    QString text;
    double size;
    double width;
  } cases[] = {
      {" ", 10, 2.39},
      {"C7", 10, (0.621 + 0.435) * 10},
      {"A♭♯", 1, 0.624 + 0.333 + 0.467},
      {"Δ", 20, 0.777 * 20},
      {"\U0001D10B\U0001D10C", 1, 0.627 + 0.801},
      {"é", 1, JAZZ_FALLBACK_ADVANCE},  // not in the font: counted, not dropped
      {"", 30, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(jazzTextWidth(c.text, c.size), c.width, 1e-9) << c.text.toStdString();
  EXPECT_NEAR(sysTextWidth("Mixer", 10), 5 * 0.62 * 10, 1e-9);
}

TEST(ChartLayout, BarlineWidthsKeepTheirLeastStrokesAtSmallScales) {
  struct Case {
    Barline kind;
    double s, width;
  } cases[] = {
      {Barline::none, 1, 0},
      {Barline::plain, 1, 1.5},
      {Barline::plain, 0.5, 1},
      {Barline::repeatOpen, 1, 4 + 2.5 + 1.5 + 8},
      {Barline::repeatClose, 0.25, 1.5 + 0.625 + 1 + 2},
      {Barline::finalBar, 1, 1.5 + 2.5 + 4},
      {Barline::doubleOpen, 2, 3 + 5 + 3},
  };
  for (const Case& c : cases) EXPECT_NEAR(barlineWidth(c.kind, c.s), c.width, 1e-9) << int(c.kind) << " at " << c.s;
}

TEST(ChartLayout, BarFieldLeavesRoomForBarLinesAndAnInsideTimeSignature) {
  const auto m = layoutMeasures("{T34C |D }[E ]F Z");
  // Opening repeat with a meter inside, not last: no right bar line.
  BarField f = barField(m[0], 200, 1, false, false);
  const double ts = 16 + jazzTextWidth("4", 22);
  EXPECT_NEAR(f.timeSigBlock, ts, 1e-9);
  EXPECT_NEAR(f.leftMargin, barlineWidth(Barline::repeatOpen, 1) + 6 + ts, 1e-9);
  EXPECT_NEAR(f.rightMargin, barlineWidth(Barline::plain, 1) + 6, 1e-9);  // "|" closes it
  EXPECT_NEAR(f.width, 200 - f.leftMargin - f.rightMargin, 1e-9);
  // The meter in the row's outside column takes nothing from the bar.
  EXPECT_EQ(barField(m[0], 200, 1, true, false).timeSigBlock, 0);
  // A closing repeat, and a plain bar that ends its row.
  EXPECT_NEAR(barField(m[1], 200, 1, false, false).rightBar, barlineWidth(Barline::repeatClose, 1), 1e-9);
  EXPECT_EQ(rightBarline(m[3], false), Barline::finalBar);
  EXPECT_EQ(rightBarline(layoutMeasures("C |D |")[0], false), Barline::plain);
  EXPECT_EQ(rightBarline(layoutMeasures("C D")[0], false), Barline::none);
  EXPECT_EQ(rightBarline(layoutMeasures("C D")[0], true), Barline::plain);
  // After a drawn line, a plain opening adds none of its own; a repeat opening always draws.
  EXPECT_EQ(barField(m[1], 200, 1, false, false, true).leftBar, 0);
  EXPECT_EQ(leftBarline(m[0], true), Barline::repeatOpen);
  // Not measured: unbounded, so nothing is shrunk.
  f = barField(m[0], 0, 1, false, false);
  EXPECT_FALSE(f.measured);
  EXPECT_EQ(f.width, 0);
  // Narrower than its margins: no negative field.
  EXPECT_EQ(barField(m[0], 10, 1, false, false).width, 0);
}

TEST(ChartLayout, TwoOrMoreAlterationsStackBesideTheChord) {
  const MeasureChord c = chartChord("C7b9#11 |");
  const ChordGlyphs g = chordGlyphs(c);
  EXPECT_EQ(g.head, QString("C"));
  EXPECT_EQ(g.tail, QString("7"));
  EXPECT_EQ(g.stacked, QStringList({"♭9", "♯11"}));
  const double n = 20;
  EXPECT_NEAR(chordWidth(c, n), jazzTextWidth("C", n) + 0.05 * n + jazzTextWidth("7", 0.62 * n) + 0.05 * n +
                                    jazzTextWidth("♯11", 0.44 * n),
              1e-9);
  EXPECT_NEAR(chordHeight(c, n), 1.2 * n, 1e-9);  // two lines: 0.04 + 0.96 < 1.2
  const MeasureChord three = chartChord("C7b9#9b13 |");
  EXPECT_EQ(chordGlyphs(three).stacked.size(), 3);
  EXPECT_NEAR(chordHeight(three, n), (0.04 + 3 * 0.48) * n, 1e-9);

  // One alteration stays in the tail; the bass follows with its slash.
  const MeasureChord half = chartChord("F#-7b5/C |");
  EXPECT_EQ(chordGlyphs(half).stacked, QStringList());
  EXPECT_EQ(chordGlyphs(half).tail, QString("-7♭5"));
  EXPECT_NEAR(chordWidth(half, n), jazzTextWidth("F♯", n) + 0.05 * n + jazzTextWidth("-7♭5", 0.62 * n) +
                                       jazzTextWidth("/C", 0.7 * n),
              1e-9);
  EXPECT_NEAR(chordWidth(chartChord("C |"), n), jazzTextWidth("C", n), 1e-9);
}

TEST(ChartLayout, SharedChordSizeStopsAtSixtyPercentAndCrowdedBarsShrinkAlone) {
  // Four long chords in one bar would need a tiny size; the chart keeps 60 % of the base.
  auto measures = layoutMeasures("C7#9b13 F#-7b5/C Bb7#11b9 Ab-7b5/Gb|C |D |E |");
  ChordSizingInput in;
  in.measures = &measures;
  in.barW = 180;
  in.base = 28;
  in.eighthsAt = [](int) { return 8; };
  const ChordSizing sizing = chartChordSizing(in);
  EXPECT_NEAR(sizing.size, 28 * CHORD_UNIFORM_MIN_RATIO, 1e-9);
  EXPECT_FALSE(sizing.positions[0]);  // too crowded for its eighths: spread evenly
  EXPECT_TRUE(sizing.positions[1]);
  // That bar draws its own chords smaller, each inside the field.
  BarLayoutInput bar;
  bar.measure = &measures[0];
  bar.width = 180;
  bar.chordSize = sizing.size;
  const BarLayout laid = barLayout(bar);
  EXPECT_TRUE(laid.clamped);
  EXPECT_LT(laid.chordSize, sizing.size);
  for (size_t k = 0; k < laid.chords.size(); ++k) {
    EXPECT_GE(laid.chords[k].box.left(), laid.field.leftMargin - 1e-9);
    EXPECT_LE(laid.chords[k].box.right(), 180 - laid.field.rightMargin + 1e-9);
    if (k > 0) {
      EXPECT_GE(laid.chords[k].box.left(), laid.chords[k - 1].box.right() + laid.chordGap - 1e-9);
    }
  }

  // Roomy bars keep the base; before the width is known nothing shrinks.
  auto roomy = layoutMeasures("C |D |");
  in.measures = &roomy;
  in.barW = 300;
  EXPECT_EQ(chartChordSizing(in).size, 28);
  in.measures = &measures;
  in.barW = 0;
  EXPECT_EQ(chartChordSizing(in).size, 28);
  // The floor never passes 8 × s.
  in.barW = 60;
  in.scale = 0.35;
  in.base = 22 * 0.35;
  EXPECT_NEAR(chartChordSizing(in).size, std::min(in.base, std::max(8 * 0.35, in.base * 0.6)), 1e-9);
}

TEST(ChartLayout, ChordsStandAtTheirEighthsAndClearEachOther) {
  // Two chords on beats 1 and 3 of a 4/4 bar.
  auto m = layoutMeasures("C7,  ,  ,  ,F7,  ,  ,  |");
  ASSERT_EQ(m[0].chords.size(), 2u);
  m[0].eighths = std::vector<int>{0, 4};
  const BarLayout laid = layOut(m[0], 240);
  ASSERT_EQ(laid.chords.size(), 2u);
  EXPECT_NEAR(laid.chords[0].left, 0, 1e-9);
  EXPECT_NEAR(laid.chords[1].left, 0.5, 1e-9);
  // Centred on the row by the tallest chord.
  EXPECT_NEAR(laid.chords[0].box.center().y(), BAR_ROW_H / 2, 1e-9);

  // Two chords on the same eighth share its room, one share apart.
  m[0].eighths = std::vector<int>{4, 4};
  const BarLayout shared = layOut(m[0], 240);
  EXPECT_GT(shared.chords[1].box.left(), shared.chords[0].box.right());
  EXPECT_NEAR(shared.chords[0].left, 0.5, 1e-9);
}

TEST(ChartLayout, SignsShrinkFirstThenTheSectionBoxGivesThenTheWordsShrink) {
  auto m = layoutMeasures("{*AC <x3>}");
  ASSERT_EQ(m[0].repeats, 3);
  ASSERT_EQ(m[0].section, QString("A"));
  EXPECT_EQ(signItems(m[0]).front().text, QString("×3"));
  struct Case {
    double width;
    bool scaled, boxGave, wordsShrunk;
  } cases[] = {{200, false, false, false}, {81, true, false, false}, {76, true, true, false}, {60, true, true, true}};
  for (const Case& c : cases) {
    const BarLayout laid = layOut(m[0], c.width);
    ASSERT_TRUE(laid.signGroup && laid.section) << c.width;
    EXPECT_EQ(laid.signScale < 1, c.scaled) << c.width;
    EXPECT_GE(laid.signScale, SIGN_MIN_SCALE);
    EXPECT_EQ(laid.sectionScale < 1, c.boxGave) << c.width;
    EXPECT_GE(laid.sectionScale, 0.75 - 1e-9);
    EXPECT_EQ(laid.signWordScale < 1, c.wordsShrunk) << c.width;
    EXPECT_NEAR(laid.signGroup->right(), c.width - laid.field.rightMargin, 1e-9);
    if (!c.wordsShrunk) {
      EXPECT_LE(laid.section->right() + GLYPH_CLEAR, laid.signGroup->left() + 1e-9) << c.width;
    }
  }
}

TEST(ChartLayout, EndingsDrawTicksAndBreakAroundTheSectionBox) {
  const auto m = layoutMeasures("N1C }|N2*BD |E Z");
  const auto groups = endingGroups(m);
  ASSERT_EQ(groups.size(), 2u);
  const BarLayout first = layOut(m[0], 200, groups[0], {}, 0);
  ASSERT_TRUE(first.endingLabel);
  EXPECT_EQ(first.endingText, QString("1."));
  ASSERT_EQ(first.endingTicks.size(), 2u);  // starts here, closed on the right
  EXPECT_NEAR(first.endingTicks[1].right(), 200, 1e-9);
  ASSERT_EQ(first.endingLines.size(), 1u);

  ASSERT_EQ(groups[1].start, 1);
  const BarLayout second = layOut(m[1], 200, groups[1], {}, 1);
  ASSERT_TRUE(second.section);
  EXPECT_GE(second.section->left(), second.endingLabel->right() + GLYPH_CLEAR - 1e-9);
  ASSERT_EQ(second.endingTicks.size(), 1u);  // left tick only
  EXPECT_NEAR(second.endingTicks[0].left(), 0, 1e-9);
  ASSERT_EQ(second.endingLines.size(), 2u);
  for (const QRectF& line : second.endingLines) {
    EXPECT_FALSE(overlaps(line, second.section->adjusted(-GLYPH_CLEAR + 1e-6, 0, GLYPH_CLEAR - 1e-6, 0)));
  }
}

TEST(ChartLayout, BarNumberTakesTheFirstFreePlaceBandByBand) {
  const auto m = layoutMeasures("{*AC <x3>}|N1D |E |");
  const EndingGroup ending{1, 2, "1", false};
  struct Case {
    int bar;
    std::optional<EndingGroup> ending;
    double width, top;
  } cases[] = {
      {2, {}, 200, -12},      // nothing above the bar: the first band
      {0, {}, 200, -12},      // right of the section box, left of the signs
      {1, ending, 200, -17},  // the ending line blocks -12; after the label at -17
      {2, ending, 200, -17},  // the line alone: -17 lies above it
  };
  for (const Case& c : cases) {
    const BarLayout laid = layOut(m[size_t(c.bar)], c.width, c.ending, 12, c.bar);
    ASSERT_TRUE(laid.barNumber);
    const QRectF num = *laid.barNumber;
    EXPECT_NEAR(num.top(), c.top, 1e-9) << c.bar;
    for (const auto& other : {laid.section, laid.signGroup, laid.endingLabel}) {
      if (other) {
        EXPECT_FALSE(overlaps(num, other->adjusted(-GLYPH_CLEAR + 1e-6, 0, GLYPH_CLEAR - 1e-6, 0))) << c.bar;
      }
    }
    for (const QRectF& line : laid.endingLines) EXPECT_FALSE(overlaps(num, line)) << c.bar;
  }
  EXPECT_NEAR(layOut(m[2], 200, {}, 12, 2).barNumber->left(), 2, 1e-9);
  // No room in any band: at the right edge on the top band, at least 2 from the left.
  const BarLayout crowded = layOut(m[2], 10, {}, 12, 2);
  EXPECT_NEAR(crowded.barNumber->top(), -18, 1e-9);
  EXPECT_NEAR(crowded.barNumber->left(), 2, 1e-9);
  const BarLayout wider = layOut(m[0], 200, EndingGroup{0, 0, "1", true}, 123, 0);
  EXPECT_NEAR(wider.barNumber->top(), -17, 1e-9);
}

TEST(ChartLayout, EmptyBarsShowRepeatSignsOutsideEditMode) {
  auto m = layoutMeasures("C |x |D |r| |");
  ASSERT_EQ(m[3].repeatBars, 2);
  ASSERT_TRUE(m[4].repeatCovered);
  EXPECT_EQ(twoBarRoleAt(m, 3, 4), TwoBarRole::none);  // bars 4 and 5 fall into different rows
  EXPECT_EQ(twoBarRoleAt(m, 3, 8), TwoBarRole::start);
  EXPECT_EQ(twoBarRoleAt(m, 4, 8), TwoBarRole::covered);

  BarLayoutInput in;
  in.measure = &m[1];
  in.width = 200;
  BarLayout laid = barLayout(in);
  ASSERT_TRUE(laid.simile);
  EXPECT_EQ(laid.simileScale, 1);
  EXPECT_NEAR(laid.simile->center().x(), laid.field.leftMargin + laid.field.width / 2, 1e-9);
  EXPECT_NEAR(laid.simile->width(), 20 + 4 * std::cos(20 * M_PI / 180) + 26 * std::sin(20 * M_PI / 180), 1e-9);
  in.width = 20;  // scaled down, not below 0.3
  EXPECT_EQ(barLayout(in).simileScale, 0.3);
  in.width = 200;
  in.editing = true;
  EXPECT_FALSE(barLayout(in).simile);

  in.editing = false;
  in.measure = &m[3];
  in.twoBar = TwoBarRole::start;
  laid = barLayout(in);
  EXPECT_FALSE(laid.simile);
  ASSERT_TRUE(laid.twoBarRepeat);
  EXPECT_NEAR(laid.twoBarRepeat->center().x(), 200, 1e-9);
  EXPECT_NEAR(laid.twoBarRepeat->height(), simileHeight(1) + 15, 1e-9);
  in.measure = &m[4];
  in.twoBar = TwoBarRole::covered;
  laid = barLayout(in);
  EXPECT_FALSE(laid.simile || laid.twoBarRepeat);
}

TEST(ChartLayout, CursorScrollTopKeepsRowsBelowTheCursorInView) {
  struct Case {
    double gridTop, rowY, viewH, rowFull, top;
  } cases[] = {
      {100, 500, 800, 106, 480},   // full margin of 120
      {100, 500, 300, 106, 512},   // 300 - 212 = 88 above
      {100, 500, 150, 106, 600},   // no room: the row at the top
      {0, 50, 800, 106, 0},        // never above the page
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(cursorScrollTop(c.gridTop, c.rowY, c.viewH, c.rowFull), c.top, 1e-9) << c.viewH;
  }
}
