/*
 * Lays out small generated scores and checks the geometry that comes back: how bars fall into
 * systems, where staves and onsets sit, and how points, ticks and the title map onto the page.
 * Most tests follow one path, from a score and a LayoutOptions into a ScoreLayout whose results
 * are then read. Expectations are mainly relations, such as bar widths adding up to the page width
 * or one staff ending above the next, so they do not depend on exact glyph sizes. The fixture asks
 * for the Qt application before each test, since measuring text needs one.
 */
#include "engraving/layout.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>

#include <cmath>
#include <numeric>

#include "scores.h"
#include "test_support/qt_app.h"

namespace tq::engraving {
namespace {

using testing::quarterScore;

// A barsPerRow of 0 leaves the number of bars in a row to the layout. Fields not set here keep
// their defaults.
LayoutOptions options(double width, int barsPerRow) {
  LayoutOptions o;
  o.width = width;
  o.barsPerRow = barsPerRow;
  return o;
}

// Leaves out the system's indent, which callers add when track names are shown. The start value
// must be 0.0: an int 0 would make accumulate truncate the running sum after each bar.
double barsWidth(const System& s) {
  return std::accumulate(s.bars.begin(), s.bars.end(), 0.0, [](double w, const SystemBar& b) { return w + b.width; });
}

class Layout : public ::testing::Test {
 protected:
  void SetUp() override { test_support::qtApp(); }
};

TEST_F(Layout, FixedBarsPerRowJustifiesEveryFullSystemToTheWidth) {
  struct Case {
    int bars, perRow;
    std::vector<int> systemBars;
    bool lastJustified;
  };
  // The last system is justified only when its row is full: 8 bars at 2 a row end on a full pair,
  // 7 end on a single bar that keeps its natural width. With 3 bars at 12 a row the only system is
  // also the last, so it stays short.
  const Case cases[] = {{8, 4, {4, 4}, true}, {7, 2, {2, 2, 2, 1}, false}, {8, 2, {2, 2, 2, 2}, true}, {3, 12, {3}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bars << " bars, " << c.perRow << " a row");
    const notation::Score score = quarterScore(c.bars);
    const ScoreLayout layout(score, options(900, c.perRow));
    ASSERT_EQ(layout.systems().size(), c.systemBars.size());
    // Runs on across the systems, so a bar skipped or repeated at a row break fails here.
    int next = 0;
    double top = 0;
    for (const System& s : layout.systems()) {
      EXPECT_EQ(static_cast<int>(s.bars.size()), c.systemBars[static_cast<std::size_t>(s.index)]);
      EXPECT_DOUBLE_EQ(s.top, top);
      top += s.height;
      // Bars are expected from 0 because this score gets no indent.
      double x = 0;
      for (const SystemBar& b : s.bars) {
        EXPECT_EQ(b.masterBar, next++);
        EXPECT_DOUBLE_EQ(b.x, x);
        x += b.width;
      }
      const bool last = s.index + 1 == static_cast<int>(layout.systems().size());
      EXPECT_EQ(s.justified, !last || c.lastJustified);
      if (s.justified) EXPECT_NEAR(barsWidth(s), 900, 1e-6);
      else EXPECT_LT(barsWidth(s), 900);
    }
    EXPECT_DOUBLE_EQ(layout.height(), top);
  }
}

TEST_F(Layout, AutomaticRowsFillTheWidthAndStretchTakesRoom) {
  const notation::Score score = quarterScore(24);
  auto rows = [&](double stretch) {
    LayoutOptions o = options(1200, 0);
    o.stretch = stretch;
    const ScoreLayout layout(score, o);
    // An upper bound only, as the last row may be left short.
    for (const System& s : layout.systems()) EXPECT_LE(barsWidth(s), 1200 + 1e-6);
    return layout.systems().size();
  };
  const std::size_t normal = rows(1), loose = rows(3);
  // Makes sure 24 bars already wrap at normal stretch, so the next check compares real row breaks.
  EXPECT_GT(normal, 1u);
  EXPECT_GT(loose, normal);
}

TEST_F(Layout, TheFirstBarOfASystemMakesRoomForClefAndTimeAndWeightsScaleContent) {
  const notation::Score score = quarterScore(4);
  LayoutOptions o = options(1000, 4);
  o.barWeights = {1, 1, 2, 1};
  const ScoreLayout layout(score, o);
  const auto& bars = layout.systems().at(0).bars;
  ASSERT_EQ(bars.size(), 4u);
  EXPECT_TRUE(bars[0].showsClef && bars[0].showsTime);
  EXPECT_FALSE(bars[1].showsClef || bars[1].showsTime);
  EXPECT_GT(bars[0].contentX, bars[1].contentX);
  // Content is what remains after the lead-in up to contentX. Bars 1 and 2 are compared because
  // neither opens the system; with weights 1 and 2, a content of 150 in bar 1 means 300 in bar 2.
  const double content1 = bars[1].width - bars[1].contentX, content2 = bars[2].width - bars[2].contentX;
  EXPECT_NEAR(content2, 2 * content1, 1e-6);
  // Onsets: one per quarter and the bar's end, evenly spaced for even notes.
  ASSERT_EQ(bars[1].onsets.size(), 5u);
  EXPECT_EQ(bars[1].onsets[4].tick, 4 * notation::kTicksPerQuarter);
  EXPECT_NEAR(bars[1].onsets[2].x - bars[1].onsets[1].x, bars[1].onsets[3].x - bars[1].onsets[2].x, 1e-9);
  // Onset positions count from the bar's own left edge, so the closing one equals the width and
  // not b.x plus the width.
  EXPECT_NEAR(bars[1].onsets[4].x, bars[1].width, 1e-9);
}

TEST_F(Layout, StavesFollowTheDisplayAndTabFallsBackOutsideTheTuning) {
  notation::Score score = quarterScore(2, 4, true);
  {
    const ScoreLayout layout(score, options(800, 2));
    ASSERT_EQ(layout.staffPlan().size(), 2u);  // the file shows both
    EXPECT_EQ(layout.staffPlan()[0].kind, StaffKind::standard);
    EXPECT_EQ(layout.staffPlan()[0].clef, notation::Clef::treble8vb);
    EXPECT_EQ(layout.staffPlan()[1].kind, StaffKind::tab);
    EXPECT_EQ(layout.staffPlan()[1].lines, 6);
    const System& s = layout.systems()[0];
    // Both tops are measured from the top of the system, so they compare directly.
    EXPECT_LT(s.staves[0].top + s.staves[0].height(), s.staves[1].top);
  }
  {
    LayoutOptions o = options(800, 2);
    o.display = {StaffDisplay::tab};
    const ScoreLayout layout(score, o);
    ASSERT_EQ(layout.staffPlan().size(), 1u);
    EXPECT_EQ(layout.staffPlan()[0].kind, StaffKind::tab);
  }
  // One note in the second bar is enough to turn the whole staff to standard notation, even though
  // tab alone is asked for below.
  score.tracks[0].staves[0].bars[1].voices[0].beats[0].notes[0].string = 7;  // beyond six strings
  {
    LayoutOptions o = options(800, 2);
    o.display = {StaffDisplay::tab};
    const ScoreLayout layout(score, o);
    ASSERT_EQ(layout.staffPlan().size(), 1u);
    EXPECT_EQ(layout.staffPlan()[0].kind, StaffKind::standard);
  }
}

TEST_F(Layout, TracksStackInEverySystemInTheOrderAsked) {
  notation::Score score = quarterScore(4);
  notation::Track bass = score.tracks[0];
  // The pitch is the only difference between the two tracks at this point, so it alone accounts
  // for the bass clef expected at the end.
  for (auto& bar : bass.staves[0].bars)
    for (auto& beat : bar.voices[0].beats) beat.notes[0].pitch = 40;
  score.tracks.push_back(bass);
  LayoutOptions o = options(800, 2);
  o.tracks = {1, 0, 9};  // 9 does not exist
  // Laid out before the names are set; it serves the stacking checks in the last loop, while the
  // second layout serves the indents.
  const ScoreLayout layout(score, o);
  score.tracks[1].name = "Bass Guitar";
  score.tracks[1].shortName = "B.";
  const ScoreLayout named(score, o);
  const System& first = named.systems()[0];
  const System& second = named.systems()[1];
  EXPECT_GT(first.indent, second.indent);  // the full names first, the short ones after
  EXPECT_GT(second.indent, 0);
  for (const System* s : {&first, &second}) {
    EXPECT_DOUBLE_EQ(s->bars.front().x, s->indent);
    // The indent is taken out of the page width, so bars and indent together still fill 800.
    EXPECT_NEAR(s->indent + barsWidth(*s), 800, 1e-6);
    // One unit left of the first bar lies in the indent, where there is no beat to hit.
    EXPECT_FALSE(named.beatAt({s->indent - 1, s->top + s->staves[0].top}));
  }
  for (const System& s : layout.systems()) {
    ASSERT_EQ(s.staves.size(), 2u);
    EXPECT_EQ(s.staves[0].track, 1);
    EXPECT_EQ(s.staves[0].clef, notation::Clef::bass);
    EXPECT_EQ(s.staves[1].track, 0);
    EXPECT_EQ(s.staves[1].clef, notation::Clef::treble);
  }
}

TEST_F(Layout, HitTestingCursorAndDragRangeAgreeWithTheBeatsPlaces) {
  const notation::Score score = quarterScore(8);
  const ScoreLayout layout(score, options(1000, 4));
  // With 4 bars a row the second system holds master bars 4 to 7, so its bars[1] is 5.
  const System& s = layout.systems()[1];
  const SystemBar& bar = s.bars[1];  // master bar 5
  const StaffPlacement& staff = s.staves[0];
  // xAt takes a tick counted from the start of the bar and gives an offset within it, hence the
  // added bar.x.
  const double x = bar.x + bar.xAt(2 * notation::kTicksPerQuarter);
  auto hit = layout.beatAt({x + 2, s.top + staff.top + 10});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->system, 1);
  EXPECT_EQ(hit->masterBar, 5);
  EXPECT_EQ(hit->beat, 2);
  // The hit's tick counts from the start of the score: bar 5 begins after 20 quarters, so its
  // third beat is at 22.
  EXPECT_EQ(hit->tick, score.masterBars[5].startTick + 2 * notation::kTicksPerQuarter);

  auto cursor = layout.cursorAt(hit->tick);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->system, 1);
  EXPECT_EQ(cursor->masterBar, 5);
  EXPECT_NEAR(cursor->line.center().x(), x, 1e-6);
  EXPECT_LE(cursor->line.top(), s.top + staff.top);
  EXPECT_GE(cursor->line.bottom(), s.top + staff.top + staff.height());
  EXPECT_NEAR(cursor->bar.width(), bar.width, 1e-9);

  // The first system starts at 0, so the staff's offset already is the page position.
  auto early = layout.beatAt({layout.systems()[0].bars[0].x + layout.systems()[0].bars[0].xAt(0) + 1, staff.top + 4});
  ASSERT_TRUE(early);
  const TickRange r = layout.rangeBetween(*hit, *early);  // dragged backwards
  EXPECT_EQ(r.startTick, 0);
  EXPECT_EQ(r.firstBar, 0);
  EXPECT_EQ(r.lastBar, 5);
  // The range includes the whole of the later beat: 22 quarters plus its own length gives 23,
  // whichever end the drag began at.
  EXPECT_EQ(r.endTick, hit->tick + notation::kTicksPerQuarter);

  EXPECT_FALSE(layout.beatAt({5, layout.height() + 50}));
  EXPECT_FALSE(layout.beatAt({-5, 20}));
}

TEST_F(Layout, TheTitleIsCutWithAnEllipsisToFitTheWidth) {
  const QString family = QStringLiteral("serif");
  EXPECT_EQ(fitTitleToWidth(QStringLiteral("  Short  "), family, 20, 500), QStringLiteral("Short"));
  // A width of 0 means no limit.
  EXPECT_EQ(fitTitleToWidth(QStringLiteral("Anything"), family, 20, 0), QStringLiteral("Anything"));
  const QString cut = fitTitleToWidth(QStringLiteral("A very long title that cannot fit a narrow page"), family, 20, 150);
  EXPECT_TRUE(cut.endsWith(QStringLiteral("…")));
  EXPECT_FALSE(cut.contains(QStringLiteral(" …")));
  // Without the ellipsis, what is left must be an unchanged beginning of the title.
  EXPECT_TRUE(QStringLiteral("A very long title that cannot fit a narrow page").startsWith(cut.chopped(1)));
  // When not even one letter fits, the ellipsis stands alone, though it may be wider than the
  // limit.
  EXPECT_EQ(fitTitleToWidth(QStringLiteral("Wide"), family, 20, 1), QStringLiteral("…"));
}

// A mark drawn over a corner of the page (the view's tempo mark) takes its width from both sides of
// the centred title; without one the title has 86 % of the width.
TEST_F(Layout, TheTitleKeepsClearOfTheInsetAtEachSide) {
  notation::Score score = quarterScore(2);
  score.title = "Guitar and Bass";
  struct Case { double width, inset; bool whole; };
  // The inset counts twice because the title is centred. At 390 the limit is 335.4 without a mark
  // and 170 with 110 a side, which cuts the title; at 1280 it is 1060, the smaller of 1100.8 and
  // 1060.
  for (const Case c : {Case{390, 0, true}, Case{390, 110, false}, Case{1280, 110, true}}) {
    SCOPED_TRACE(::testing::Message() << c.width << " wide, inset " << c.inset);
    LayoutOptions o = options(c.width, 0);
    o.titleInset = c.inset;
    const ScoreLayout layout(score, o);
    EXPECT_EQ(layout.title() == score.title.c_str(), c.whole) << layout.title().toStdString();
    QFont font(o.titleFontFamily);
    // Measured at the size the layout reports, rounded because setPixelSize takes an int.
    font.setPixelSize(static_cast<int>(std::lround(layout.titleFontPixels())));
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(layout.title()), std::min(c.width * 0.86, c.width - 2 * c.inset));
  }
}

// A score without a title keeps the title's band when a mark is drawn over it, so the mark never sits
// on the first staff; without such a mark the staff starts at the top.
TEST_F(Layout, AnUntitledScoreKeepsTheTitleBandForAMarkDrawnOverIt) {
  notation::Score score = quarterScore(2);
  score.title.clear();
  // Returns plain numbers, as the layout they come from ends with the call.
  auto staffTop = [&](double inset) {
    LayoutOptions o = options(1000, 0);
    o.titleInset = inset;
    const ScoreLayout layout(score, o);
    return std::pair(layout.systems().front().staffTop(), layout.titleFontPixels());
  };
  const auto [bare, titlePx] = staffTop(0);
  const auto [marked, samePx] = staffTop(90);
  // The band is 1.8 times the title's font size, which the layout reports even when there is no
  // title.
  EXPECT_NEAR(marked - bare, titlePx * 1.8, 0.01) << "the band is kept only for the mark";
}

}  // namespace
}  // namespace tq::engraving
