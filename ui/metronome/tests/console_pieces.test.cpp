/*
 * Pins down the console's geometry and input rules as plain functions, without a window or a
 * store. Most tests walk a table of inputs and expected results, with the boundary values and
 * out-of-range inputs among the rows. Sizes are compared exactly where they come out whole and
 * with a small tolerance where a division or a square root is involved. A changed constant in the
 * header therefore shows up here as a changed number.
 */
#include "metronome/console_pieces.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tq::metronome;
using V = std::vector<int>;

TEST(BeatRow, AccentLevelsHaveTheirSizesAndInks) {
  struct Case {
    int level;
    double dot, bar;
    bool hollow, primary;
  };
  // Levels outside 0 to 3 take the look of the nearer end: 7 is drawn like 3, and -1 like 0.
  const Case cases[] = {{0, 10, 9, true, false},  {1, 14, 16, false, false}, {2, 18, 24, false, true},
                        {3, 22, 30, false, true}, {7, 22, 30, false, true},  {-1, 10, 9, true, false}};
  for (const Case& c : cases) {
    const AccentLook look = accentLook(c.level);
    EXPECT_EQ(look.dotPx, c.dot) << c.level;
    EXPECT_EQ(look.barPx, c.bar) << c.level;
    EXPECT_EQ(look.hollow, c.hollow) << c.level;
    EXPECT_EQ(look.primary, c.primary) << c.level;
  }
}

TEST(BeatRow, ATapRaisesTheBeatByOneAndWrapsThreeToSilent) {
  struct Case {
    std::vector<double> stored;
    int beats, tapped;
    V after;
  };
  // Beats are counted from 0. Missing entries are filled in before the tap is applied, so in the
  // eight-beat row the four stored accents grow to eight and the last goes from 1 to 2.
  const Case cases[] = {
      {{}, 4, 0, {0, 1, 1, 1}},  // the first beat counts as 3 and wraps to silent
      {{}, 4, 1, {3, 2, 1, 1}},  // the others count as 1
      {{3, 1, 2, 0}, 4, 3, {3, 1, 2, 1}},
      {{2, 1}, 4, 2, {2, 1, 2, 1}},  // missing entries take the defaults
      {{3, 1, 1, 1}, 8, 7, {3, 1, 1, 1, 1, 1, 1, 2}},
      {{3, 1, 1}, 3, 5, {3, 1, 1}},  // a beat outside the bar changes nothing
  };
  for (const Case& c : cases) EXPECT_EQ(accentsAfterTap(c.stored, c.beats, c.tapped), c.after);
  EXPECT_EQ(beatAccessibilityLabel("2"), "Beat 2 accent");
}

TEST(BeatRow, MoreThanSevenBeatsAreBarsInCellsOfAtMost20Pixels) {
  EXPECT_FALSE(beatRowUsesBars(7));
  EXPECT_TRUE(beatRowUsesBars(8));
  // Full cells still fit at 14 beats: 14 × 20 + 13 × 3 = 319, under the 340 the row may take. From
  // 15 on the gaps keep their 3 pixels and only the cells shrink.
  EXPECT_EQ(beatBarCellPx(8), 20);
  EXPECT_EQ(beatBarCellPx(14), 20);
  EXPECT_NEAR(beatBarCellPx(15), (340 - 42) / 15.0, 1e-12);  // 15 × 20 + 14 × 3 = 342 > 340
  EXPECT_NEAR(beatBarCellPx(16), (340 - 45) / 16.0, 1e-12);
  EXPECT_NEAR(beatBarCellPx(20), (340 - 57) / 20.0, 1e-12);
  // At 20 beats cells and gaps together fill the whole 340, so the tolerance only absorbs
  // rounding.
  EXPECT_LE(20 * beatBarCellPx(20) + 19 * BEAT_BAR_GAP_PX, BEAT_BAR_ROW_MAX_PX + 1e-9);
}

TEST(ModeSwitch, ChoosingAModeSwitchesTheGrooveAndOpensTheDrumsSheet) {
  struct Case {
    ConsoleMode current, chosen;
    std::optional<bool> groove;
    bool opens, haptic;
  };
  // An empty groove value means the groove is left as it is, which differs from false, which turns
  // it off. Only a real change of mode gives a haptic, while choosing drums opens the sheet in
  // both cases.
  const Case cases[] = {
      {ConsoleMode::click, ConsoleMode::drums, true, true, true},
      {ConsoleMode::drums, ConsoleMode::click, false, false, true},
      {ConsoleMode::click, ConsoleMode::click, std::nullopt, false, false},
      {ConsoleMode::drums, ConsoleMode::drums, std::nullopt, true,
       false},  // opens the sheet, changes nothing
  };
  for (const Case& c : cases) {
    const ModeAction a = chooseMode(c.current, c.chosen);
    EXPECT_EQ(a.grooveEnabled, c.groove);
    EXPECT_EQ(a.openDrums, c.opens);
    EXPECT_EQ(a.haptic, c.haptic);
  }
  EXPECT_EQ(modeAccessibilityLabel(ConsoleMode::drums), "Drums mode. Tap left for click");
  EXPECT_EQ(modeAccessibilityLabel(ConsoleMode::click), "Click mode. Tap right for drums");
}

TEST(FaderMapping, TheCapAndTrackScaleWithTheWidthAndReleasesPickAHalf) {
  struct Size {
    double width, height, cap, travel;
  };
  // Height and cap scale with width / 218, but the 3-pixel margins do not. Hence the travel is
  // width − 6 − cap: 218 − 6 − 104 = 108, and 109 − 6 − 52 = 51 rather than half of 108.
  for (const Size& s : {Size{218, 36, 104, 108}, Size{109, 18, 52, 51},
                        Size{300, 36 * 300 / 218.0, 104 * 300 / 218.0, 300 - 6 - 104 * 300 / 218.0}}) {
    const FaderGeometry g = faderGeometry(s.width);
    EXPECT_NEAR(g.height, s.height, 1e-9) << s.width;
    EXPECT_NEAR(g.cap, s.cap, 1e-9) << s.width;
    EXPECT_NEAR(g.travel, s.travel, 1e-9) << s.width;
    EXPECT_NEAR(g.capLeft(1) + g.cap, s.width - 3, 1e-9) << s.width;  // 3 pixels of track at both ends
  }
  const FaderGeometry g = faderGeometry(218);
  struct Release {
    bool dragged;
    double t, tapX;
    ConsoleMode mode;
  };
  // A tap is decided by where it lands and ignores t, a drag by t and ignores the finger's
  // position. The exact middle goes to click in both cases: x = 109 of 218, and t = 0.5.
  const Release releases[] = {
      {false, 0, 40, ConsoleMode::click},   {false, 0, 150, ConsoleMode::drums},
      {false, 1, 109, ConsoleMode::click},  {false, 1, 110, ConsoleMode::drums},
      {true, 0.5, 200, ConsoleMode::click}, {true, 0.51, 10, ConsoleMode::drums},
  };
  for (const Release& r : releases)
    EXPECT_EQ(faderRelease(g, r.dragged, r.t, r.tapX), r.mode) << r.t << " " << r.tapX;
  // The drag adds the moved pixels, divided by the travel, to the starting t: 54 / 108 = 0.5. The
  // result is held between 0 and 1, however far the finger goes.
  EXPECT_DOUBLE_EQ(faderDragT(g, 0, 54), 0.5);
  EXPECT_DOUBLE_EQ(faderDragT(g, 0, 500), 1);
  EXPECT_DOUBLE_EQ(faderDragT(g, 1, -500), 0);
  // A 4-pixel move is under the drag slop, so a release after it is a tap.
  EXPECT_LT(4, FADER_DRAG_SLOP_PX);
  const SlotGeometry slot = modeSlotGeometry();
  EXPECT_EQ(slot.knobWidth, 69);
  EXPECT_EQ(slot.knobHeight, 36);
  EXPECT_EQ(slot.travel(), 150 - 8 - 69);
}

TEST(SideIcons, BoxesTuckIntoTheRingAndStayInsideTheRow) {
  struct Case {
    double rowW, dial, scale;
    double box, left, right;
  };
  // At scale 0.8 the box shrinks to 56 and the 6-pixel shift to 4.8, while 10.5 stays: 76 + 10.5 −
  // 4.8 − 56 = 25.7. In the 300-wide row the left icon would start at 31 + 10.5 − 6 − 70 = −34.5,
  // so it is held at 0, and the right one at 300 − 70 = 230.
  const Case cases[] = {
      {390, 238, 1, 70, 10.5, 309.5},  // (390 − 238) / 2 = 76: 76 + 10.5 − 6 − 70; 76 + 238 − 10.5 + 6
      {390, 238, 0.8, 56, 25.7, 308.3},
      {300, 238, 1, 70, 0, 230},  // both clamped to the row
      {238, 238, 1, 70, 0, 168},
  };
  for (const Case& c : cases) {
    const SideIcons s = sideIconPositions(c.rowW, c.dial, c.scale);
    EXPECT_NEAR(s.box, c.box, 1e-9);
    EXPECT_NEAR(s.leftX, c.left, 1e-9) << c.rowW << " " << c.scale;
    EXPECT_NEAR(s.rightX, c.right, 1e-9) << c.rowW << " " << c.scale;
  }
}

TEST(ConsoleChips, ClockTextGlyphSizesAndWidths) {
  struct Clock {
    int seconds;
    const char* text;
  };
  // The hours field appears only from 3600 seconds on, and minutes are then padded to two digits:
  // 3723 = 3600 + 2 × 60 + 3 gives 1:02:03. A negative time reads as zero.
  for (const Clock& c :
       {Clock{0, "0:00"}, Clock{59, "0:59"}, Clock{123, "2:03"}, Clock{3599, "59:59"}, Clock{3600, "1:00:00"},
        Clock{3723, "1:02:03"}, Clock{5400, "1:30:00"}, Clock{-4, "0:00"}})
    EXPECT_EQ(chipClockText(c.seconds), c.text) << c.seconds;
  const ChipGlyphs pill = chipGlyphSizes(ChipVariant::pillrow, 1);
  EXPECT_EQ(pill.timeSig, 15);
  EXPECT_EQ(pill.subFigure, 22);
  EXPECT_EQ(pill.trainer, 22);
  EXPECT_EQ(pill.timer, 19);
  const ChipGlyphs panel = chipGlyphSizes(ChipVariant::panel, 0.5);
  EXPECT_EQ(panel.timeSig, 8);
  EXPECT_EQ(panel.subFigure, 13);
  EXPECT_EQ(panel.subMaxWidth, 55);
  EXPECT_EQ(consoleTimerChipWidth(std::nullopt), 86);
  EXPECT_EQ(consoleTimerChipWidth(std::string("2:03")), 86 + 4 + 34 + 8);
  // The limit itself still counts as narrow; only a width above 33 asks for the wide cell.
  EXPECT_FALSE(subWideFor(33));
  EXPECT_TRUE(subWideFor(33.5));
}

TEST(ArcRow, CellsAreStretchedToFillTheCapsuleSymmetricallyAroundTheMiddle) {
  for (bool subWide : {false, true}) {
    const ArcRow row = arcRow(subWide, false);
    const double total = subWide ? 167 : 148;
    EXPECT_NEAR(row.length, total + 44, 1e-9);
    ASSERT_EQ(row.cells.size(), 4u);
    ASSERT_EQ(row.dividers.size(), 3u);
    double sum = 0;
    for (const ArcCell& c : row.cells) sum += c.length;
    EXPECT_NEAR(sum, row.length, 1e-9);
    // The extra 44 units are shared in proportion to each cell's own length. For the narrow row,
    // 37 × 192 / 148 = 48.
    EXPECT_NEAR(row.cells[0].length, 37 * (total + 44) / total, 1e-9);
    // Every cell centre lies on the mid-line circle, 164.22 from the centre above the row.
    for (const ArcCell& c : row.cells)
      EXPECT_NEAR(std::hypot(c.x - row.cx, c.y - (-(ARC_ROW_RADIUS - 22))), ARC_ROW_RADIUS, 1e-9);
  }
  const ArcRow even = arcRow(false, false);
  // Positions mirror around cx and angles around zero, so the two outer cells must match in length
  // too.
  EXPECT_NEAR(even.cells[0].x + even.cells[3].x, 2 * even.cx, 1e-9);
  EXPECT_NEAR(even.cells[0].angleDeg, -even.cells[3].angleDeg, 1e-9);
  EXPECT_LT(even.cells[0].angleDeg, 0);  // time signature on the left
  // The middle divider is vertical, 9 units inside both edges.
  const ArcLine& mid = even.dividers[1];
  EXPECT_NEAR(mid.x1, even.cx, 1e-9);
  EXPECT_NEAR(mid.x2, even.cx, 1e-9);
  EXPECT_NEAR(mid.y1, 9, 1e-9);
  EXPECT_NEAR(mid.y2, 44 - 9, 1e-9);
  // 192 units on a 164.22 circle: the ends rise about 27 units beside the dial.
  EXPECT_NEAR(even.rise, 142.22 - 164.22 * std::cos(192 / 164.22 / 2) + 22, 1e-9);
  EXPECT_GT(even.rise, 27);
  EXPECT_LT(even.rise, 28);
}

TEST(GlassContainers, DockItemsAndPanelDividers) {
  const DockGeometry dock = dockGeometry();
  ASSERT_EQ(dock.items.size(), 4u);
  EXPECT_EQ(dock.items[0].label, "Scores");
  EXPECT_EQ(dock.items[3].anchor, "dockJournal");
  EXPECT_EQ(dock.rightPlateX, 214);
  // Each item fits on its plate beside the bite (which reaches 23 units into the plate).
  const double bite = DOCK_BITE - std::sqrt(DOCK_BITE * DOCK_BITE - DOCK_RADIUS * DOCK_RADIUS);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(dock.items[i].centreX - DOCK_ITEM / 2, 0);
    EXPECT_LE(dock.items[i].centreX + DOCK_ITEM / 2, DOCK_PLATE - bite);
    // Items 0 and 3, and 1 and 2, mirror each other about the dock's middle, so checking the left
    // pair against the bite covers the right pair as well.
    EXPECT_NEAR(dock.items[i].centreX + dock.items[3 - i].centreX, DOCK_WIDTH, 1e-9);
  }
  const auto lines = panelDividers();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].x1, 16);
  EXPECT_EQ(lines[0].x2, 204);
  EXPECT_EQ(lines[0].y1, 46);
  EXPECT_EQ(lines[1].y1, 8);
  EXPECT_EQ(lines[2].y2, 84);
}

TEST(TimeSignatureSteps, DenominatorsStepWithinTwoToSixteenAndBeatsWithinOneToTwenty) {
  struct Den {
    int d, next, previous;
  };
  // Steps go through the powers of two, and the ends hold: 2 has no smaller step and 16 no larger
  // one.
  for (const Den& c : {Den{2, 4, 2}, Den{4, 8, 2}, Den{8, 16, 4}, Den{16, 16, 8}}) {
    EXPECT_EQ(nextDenominator(c.d), c.next) << c.d;
    EXPECT_EQ(previousDenominator(c.d), c.previous) << c.d;
  }
  EXPECT_EQ(clampBeats(21), 20);
  EXPECT_EQ(clampBeats(0), 1);
  struct Typed {
    const char* text;
    std::optional<int> beats;
  };
  // Whole numbers are clamped to 1 to 20, so "0" becomes 1 and "99" becomes 20. Text that is not a
  // whole number gives no value at all, which lets a caller tell it from a clamped entry.
  for (const Typed& t : {Typed{"0", 1}, Typed{"99", 20}, Typed{"7", 7}, Typed{"07", 7},
                         Typed{"", std::nullopt}, Typed{"1.5", std::nullopt}, Typed{"x", std::nullopt}})
    EXPECT_EQ(beatsFromKeypad(t.text), t.beats) << t.text;
}
