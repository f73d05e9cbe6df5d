/*
 * Pins the geometry of the home screen with worked numbers. Tests build a window description or an
 * input struct, pass it to a layout function and compare the sizes and positions that come back.
 * They move from the choice of a layout and the height left for it to the tall, square, desktop
 * and landscape arrangements, then to the console's panel and sheet. The rail and dashboard width
 * checks feed each answer into the next call, so their steps depend on order; rows of the other
 * tables stand alone.
 */
#include "home/layouts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tq::home;

namespace {
// Leaves the insets, the band, the sidebar and containerHeight at their defaults, so the available
// height is the full window height until a test sets one of them. containerWidth equals the window
// width, which suits a window without a sidebar.
HomeWindow phone(double width, double height) {
  HomeWindow w;
  w.width = width;
  w.height = height;
  w.phoneWindow = true;
  w.containerWidth = width;
  return w;
}
}  // namespace

// The flags overlap, so precedence is what counts: with all three set the answer is still desktop,
// and landscape beats square. With none set, tall is the fallback.
TEST(HomeLayoutChoice, DesktopThenLandscapeThenSquareElseTall) {
  struct Case {
    bool desktop, landscape, square;
    HomeLayout layout;
  };
  const Case cases[] = {{true, true, true, HomeLayout::desktop},     {false, true, true, HomeLayout::landscape},
                        {false, false, true, HomeLayout::square},    {false, false, false, HomeLayout::tall},
                        {true, false, false, HomeLayout::desktop}};
  for (const Case& c : cases) EXPECT_EQ(chooseHomeLayout(c.desktop, c.landscape, c.square), c.layout);
}

TEST(HomeLayoutChoice, TheTunerRowNeedsHeightByLayoutAndWindowKind) {
  struct Case {
    HomeLayout layout;
    bool phoneWindow;
    double height;
    bool shown;
  };
  // Each threshold is inclusive and tested at the limit and one below it: 560 for square on a
  // phone, 800 for tall on a phone, 760 for tall elsewhere. Landscape refuses the row even at
  // 2000, so height is not its reason.
  const Case cases[] = {
      {HomeLayout::square, true, 560, true},  {HomeLayout::square, true, 559, false},
      {HomeLayout::tall, true, 800, true},    {HomeLayout::tall, true, 799, false},
      {HomeLayout::tall, false, 760, true},   {HomeLayout::tall, false, 759, false},
      {HomeLayout::landscape, true, 2000, false},
  };
  for (const Case& c : cases) {
    HomeWindow w = phone(400, c.height);
    w.phoneWindow = c.phoneWindow;
    EXPECT_EQ(tunerRowShown(c.layout, w), c.shown) << homeLayoutName(c.layout) << " " << c.height;
  }
}

TEST(HomeLayoutChoice, ThePracticeBandTakesItsHeightAndReducesTheRoom) {
  EXPECT_EQ(practiceBandHeight(false, false, false), 0);
  EXPECT_EQ(practiceBandHeight(true, false, false), 38);
  EXPECT_EQ(practiceBandHeight(false, true, false), 38);
  EXPECT_EQ(practiceBandHeight(false, true, true), 68);
  HomeWindow w = phone(390, 844);
  w.topInset = 20;
  w.bandHeight = 38;
  EXPECT_EQ(w.availableHeight(), 786);
  w.containerHeight = 700;  // a measured container lower than that wins
  EXPECT_EQ(w.availableHeight(), 700);
  EXPECT_TRUE(homeKeysMustFold(true));
  EXPECT_FALSE(homeKeysMustFold(false));
}

// The row is the content width less 32. As height falls, the keys shrink from 72 to 44, give way
// to the handle, then the strip goes altogether. The first dial is bound by width, 358 × 7/11 =
// 227.8, rounded to 228; the next two are bound by height.
TEST(TallLayout, KeysAndDialFollowTheRoomLeft) {
  struct Case {
    double available;
    bool shortWindow;
    double numeral, record, dockWidth;
    KeysStrip strip;
    double keys, dial;
  };
  // Content 390 wide (a row of 358), sidebar hidden, no band.
  const Case cases[] = {
      {844, false, 84, 54, 358, KeysStrip::keys, 72, 228},  // 7/11 of the row
      {640, true, 72, 48, 335, KeysStrip::keys, 44, 215},
      {560, true, 72, 48, 335, KeysStrip::handle, 0, 173},
      {480, true, 72, 48, 335, KeysStrip::none, 0, 150},  // the smallest dial
  };
  for (const Case& c : cases) {
    TallInput in;
    in.window = phone(390, c.available);
    const TallLayout t = tallLayout(in);
    EXPECT_EQ(t.rowWidth, 358) << c.available;
    EXPECT_EQ(t.shortWindow, c.shortWindow) << c.available;
    EXPECT_EQ(t.numeral, c.numeral) << c.available;
    EXPECT_EQ(t.recordButton, c.record) << c.available;
    EXPECT_EQ(t.dockWidth, c.dockWidth) << c.available;
    EXPECT_EQ(t.strip, c.strip) << c.available;
    EXPECT_EQ(t.keysHeight, c.keys) << c.available;
    EXPECT_EQ(t.dial, c.dial) << c.available;
  }
}

// One input is changed step by step, so earlier settings persist unless reset: userFolded is still
// true when recording is set, which shows that a recording outranks the fold.
TEST(TallLayout, TheBandOrTheUsersFoldLeavesTheHandleAndARecordingTheStrip) {
  TallInput in;
  in.window = phone(390, 844);
  const TallLayout open = tallLayout(in);
  ASSERT_EQ(open.strip, KeysStrip::keys);
  EXPECT_FALSE(open.keysFold);

  in.keysMustFold = true;  // a practice session starts
  const TallLayout band = tallLayout(in);
  EXPECT_EQ(band.strip, KeysStrip::handle);
  EXPECT_TRUE(band.keysFold);  // the handle now opens the piano sheet
  EXPECT_EQ(band.bottomStrip, 34);

  in.keysMustFold = false;
  in.userFolded = true;
  const TallLayout folded = tallLayout(in);
  EXPECT_EQ(folded.strip, KeysStrip::handle);
  EXPECT_FALSE(folded.keysFold);  // the handle unfolds the strip

  in.recording = true;
  const TallLayout rec = tallLayout(in);
  EXPECT_EQ(rec.strip, KeysStrip::recording);
  EXPECT_EQ(rec.bottomStrip, 72);
}

TEST(TallLayout, TheSidebarReplacesTheDockByTheRecordBand) {
  TallInput in;
  in.window = phone(622, 900);
  in.window.phoneWindow = false;
  // The window is widened by the sidebar while containerWidth stays 622, so the row is 622 − 32 =
  // 590 and does not come from the window's 854.
  in.window.width = 622 + 232;
  in.window.sidebarWidth = 232;
  const TallLayout t = tallLayout(in);
  // U = 146 + 54 (record band) + 48 + 97.44 + 20.
  EXPECT_NEAR(t.allowance, 365.44, 1e-9);
  EXPECT_EQ(t.rowWidth, 590);
  EXPECT_EQ(t.dial, 375);  // 7/11 of 590
}

TEST(SquareLayout, ElementsSitAtTheirFractionsOfTheCanvas) {
  SquareInput in;
  in.window = phone(700, 700);
  in.tunerRow = true;
  const SquareLayout q = squareLayout(in);
  EXPECT_EQ(q.canvasWidth, 700);
  // inner is E less 32: 546 − 32 = 514. Divided by the reference width of 374 that is about 1.37,
  // yet the scale stays at 1.
  EXPECT_EQ(q.inner, 514);  // E = 0.78 × 700 = 546
  EXPECT_EQ(q.scale, 1);
  EXPECT_EQ(q.keysStrip, 91);   // 0.1294 × 700
  EXPECT_EQ(q.navReserve, 78);  // 0.1119 × 700
  EXPECT_EQ(q.canvasHeight, 447);
  EXPECT_EQ(q.bpmRow.centreY, 50);
  EXPECT_EQ(q.bpmRow.width, 401);
  EXPECT_EQ(q.wheelWidth, 253);
  EXPECT_EQ(q.beatRow.centreY, 122);
  EXPECT_EQ(q.dial.centreY, 230);
  EXPECT_EQ(q.dial.width, 197);  // 105/374 of the canvas width
  EXPECT_EQ(q.tapPill.centreY, 348);
  EXPECT_EQ(q.chipRow.centreY, 397);
  EXPECT_EQ(q.chipRow.width, 374);
  EXPECT_EQ(q.navPillWidth, 417);
  EXPECT_EQ(q.navPillHeight, 88);
  EXPECT_EQ(q.recordButton, 48);  // 0.62 × 78
}

TEST(SquareLayout, ASmallWindowKeepsTheCanvasAndDialFloors) {
  SquareInput in;
  in.window = phone(400, 380);
  // At 400 wide the fractions fall below their minimums: 0.1294 × 400 is about 52 but the strip
  // keeps 72, and 0.1119 × 400 is about 45 while 56 is reserved. That leaves 232 for the canvas,
  // which is raised to 240.
  const SquareLayout q = squareLayout(in);
  EXPECT_EQ(q.canvasHeight, 240);  // the basis 380 − 56 − 72 − 20 is lower
  EXPECT_EQ(q.dial.width, 150);
  EXPECT_NEAR(q.scale, (400.0 - 32) / 374, 1e-9);  // E = 440 leaves the canvas's inner width
  EXPECT_EQ(q.keysStrip, 72);
  // A recording takes the strip's place.
  in.recording = true;
  EXPECT_EQ(squareLayout(in).keysStrip, 72);
  // A measured canvas is used as it is.
  EXPECT_EQ(squareLayout(in, 300.0).canvasHeight, 300);
}

TEST(DesktopLayout, TheRailTakesTwoColumnsFrom968AndKeepsThemTo928) {
  struct Step {
    double row;
    int columns;
  };
  const Step steps[] = {{768, 1}, {967, 1}, {968, 2}, {940, 2}, {928, 2}, {927, 1}, {940, 1}};
  int columns = 1;
  for (const Step& s : steps) {
    // The previous count goes back in, which gives hysteresis: two columns start at 968 and end
    // below 928. So 940 gives 2 when coming down from 968 and 1 when coming up from 927, and a
    // width wobbling near one limit does not flip the layout.
    columns = railColumns(s.row, columns);
    EXPECT_EQ(columns, s.columns) << s.row;
  }
  bool wide = false;
  const std::pair<double, bool> wides[] = {{1099, false}, {1100, true}, {1000, true}, {999, false}, {1050, false}};
  for (const auto& [row, expected] : wides) {
    // Same scheme with a wider gap: on at 1100, off below 1000, so 1050 after 999 stays false.
    wide = wideDashboard(row, wide);
    EXPECT_EQ(wide, expected) << row;
  }
}

TEST(DesktopLayout, HeroDialIconsAndCards) {
  struct Case {
    double row, windowH;
    int columns;
    double hero, content, dial, iconScale;
    bool tuner;
    double recordTop;
  };
  const Case cases[] = {
      // 1280 × 800 beside a 232-pixel sidebar.
      {1048, 800, 2, 500, 500, 330, 1.25, true, 74},
      // 1000 wide: one column; the dial is held by the column's width.
      {768, 800, 1, 482, 482, 330, (76 + 10.5) / 76, true, 74},
      // 700 high: no tuner row, the record button 10 from the top, the dial by the hero's height.
      {1048, 700, 2, 500, 500, 305, 1.25, false, 10},  // (97.5 + 10.5) / 76 capped
  };
  for (const Case& c : cases) {
    DesktopInput in;
    in.rowWidth = c.row;
    in.windowHeight = c.windowH;
    const DesktopLayout d = desktopLayout(in);
    EXPECT_EQ(d.columns, c.columns) << c.row;
    EXPECT_EQ(d.heroWidth, c.hero) << c.row;
    EXPECT_EQ(d.contentWidth, c.content) << c.row;
    EXPECT_EQ(d.dial, c.dial) << c.row << "x" << c.windowH;
    EXPECT_NEAR(d.iconScale, c.iconScale, 1e-9) << c.row;
    EXPECT_EQ(d.tunerRow, c.tuner) << c.windowH;
    EXPECT_EQ(d.recordTop, c.recordTop) << c.windowH;
  }
}

TEST(DesktopLayout, TwoColumnsAreAsHighAsTheHeroOneColumnStacksInItsOrder) {
  DesktopInput in;
  in.rowWidth = 1048;
  in.windowHeight = 800;
  const DesktopLayout two = desktopLayout(in);
  EXPECT_EQ(two.heroHeight, 740);
  // Hero and rail fill the row but for 36: 1048 − 500 − 512, and in one column 768 − 482 − 250.
  EXPECT_EQ(two.railWidth, 512);
  EXPECT_STREQ(two.cards[0].sheet, "subdivision");
  // Each column's two cards and the 12 between them add up to the hero's height: 348 + 12 + 380
  // and 370 + 12 + 358 both give 740.
  EXPECT_EQ(two.cards[0].height, 348);  // 0.47 of 740
  EXPECT_EQ(two.cards[1].height, 380);  // the rest − 12
  EXPECT_STREQ(two.cards[2].sheet, "accelerator");
  EXPECT_EQ(two.cards[2].height, 370);
  EXPECT_EQ(two.cards[3].height, 358);
  EXPECT_EQ(two.cards[3].column, 1);

  in.rowWidth = 768;
  const DesktopLayout one = desktopLayout(in);
  const char* order[] = {"subdivision", "drums", "timer", "accelerator"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(one.cards[i].sheet, order[i]);
    EXPECT_EQ(one.cards[i].height, 0);
  }
  EXPECT_EQ(one.railWidth, 250);

  in.heroHeight = 200;  // a low hero: the columns stay 320 high
  in.rowWidth = 1048;
  EXPECT_EQ(desktopLayout(in).columnHeight, 320);
}

TEST(LandscapeHome, TheReferenceCanvasAndASmallOne) {
  const LandscapeHome ref = landscapeHome(873, 421);
  EXPECT_DOUBLE_EQ(ref.scale, 1);
  EXPECT_DOUBLE_EQ(ref.dial.w, 190);
  EXPECT_DOUBLE_EQ(ref.navPill.w, 336);
  EXPECT_EQ(std::round(ref.navPillHeight), 71);
  EXPECT_DOUBLE_EQ(ref.dial.cx, 873 / 2.0);
  EXPECT_DOUBLE_EQ(ref.dial.cy, 218);
  EXPECT_DOUBLE_EQ(ref.beatRow.cx, 188);
  EXPECT_DOUBLE_EQ(ref.modeSlider.cx, 683);
  EXPECT_DOUBLE_EQ(ref.modeSlider.h, 52);
  EXPECT_DOUBLE_EQ(ref.tapPill.h, 44);  // 44 × F under 50 units
  EXPECT_DOUBLE_EQ(ref.panelScale, 236.0 / 220);
  EXPECT_DOUBLE_EQ(ref.wheelWidth, 250 - 72 - 24);
  EXPECT_NEAR(ref.numeral, 76, 1e-9);
  EXPECT_DOUBLE_EQ(ref.topBand.w, 873 - 52);

  const LandscapeHome small = landscapeHome(600, 300);
  // 600 / 873 is about 0.687 and 300 / 421 about 0.713. The tolerance of 0.005 rejects either
  // ratio alone, so the scale has to draw on both.
  EXPECT_NEAR(small.scale, 0.70, 0.005);
  EXPECT_DOUBLE_EQ(small.dial.w, 140);  // 135, raised to the lower bound
  EXPECT_NEAR(small.tapPill.h, std::min(50 * 300 / 421.0, 44 * small.scale), 1e-9);
}

TEST(LandscapeHome, TheScaleIsClampedAndTheCanvasComesFromTheWindow) {
  EXPECT_DOUBLE_EQ(landScale(300, 150), 0.62);
  EXPECT_DOUBLE_EQ(landScale(2000, 1000), 1.2);
  EXPECT_DOUBLE_EQ(landScale(0, 421), 0.62);
  HomeWindow w = phone(760, 390);
  w.bottomInset = 4;
  w.topInset = 6;
  w.bandHeight = 38;
  EXPECT_EQ(landscapeCanvasHeight(w), 390 - 10 - 38 - 12);
  EXPECT_EQ(landscapeCanvasWidth(760), 728);
}

TEST(LandscapeConsole, DialAndWingsFromThePanelsSize) {
  struct Case {
    double width, height;
    bool band, dock;
    double availH, dial, wing;
  };
  // availH is the height less 44, less 56 for the band and 58 for the dock: 300 − 158 = 142 in the
  // third row. The dial is the smallest of 240, availH and width − 460, and the wings stay between
  // 168 and 210.
  const Case cases[] = {
      {1136, 390, true, false, 290, 240, 210},
      {700, 390, true, false, 290, 240, 168},  // wings at their floor
      {800, 300, true, true, 142, 142, 210},
      {600, 250, false, false, 206, 140, 168},  // 600 − 460 = 140
  };
  for (const Case& c : cases) {
    const LandscapeConsole k = landscapeConsole(c.width, c.height, c.band, c.dock);
    EXPECT_EQ(k.availH, c.availH) << c.width;
    EXPECT_EQ(k.dial, c.dial) << c.width;
    EXPECT_EQ(k.wing, c.wing) << c.width;
  }
  EXPECT_EQ(landscapeConsole(1136, 390, true, false).numeral, 78);
  EXPECT_EQ(landscapeConsole(600, 250, false, false).numeral, 52);
}

TEST(LandscapeConsole, InTheStudiosPanelTheTopBandNeedsRoomForTheDialAndTheCardFitsThePanel) {
  EXPECT_FALSE(panelConsoleTopBand(250));
  // The limit is compared unrounded: 251.5 would pass if it were first rounded to 252.
  EXPECT_FALSE(panelConsoleTopBand(251.5));
  EXPECT_TRUE(panelConsoleTopBand(252));
  EXPECT_TRUE(panelConsoleTopBand(PANEL_CONSOLE_H));
  struct Case {
    double panelW, panelH, cardW, cardMaxH;
  };
  const Case cases[] = {
      {1136, 390, 720, 374},  // wide: the card stops at 720
      {600, 300, 552, 284},
      {340, 200, 320, 240},   // never narrower than 320 nor lower than 240
  };
  for (const Case& c : cases) {
    EXPECT_EQ(panelSheetWidth(c.panelW), c.cardW) << c.panelW;
    EXPECT_EQ(panelSheetMaxHeight(c.panelH), c.cardMaxH) << c.panelH;
  }
}

TEST(ConsoleSheetCard, ShrinksToTheFloorThenScrolls) {
  struct Case {
    double content, avail;
    double scale;
    bool scrolls;
    double frame;
  };
  // The scale is avail / content kept to three decimals, so 500 / 700 becomes 0.714. Where even
  // 0.6 would not fit, it returns to 1 and the sheet scrolls. Zero content would divide by zero
  // and zero room would scale to nothing, so both give scale 1 and the content's own height.
  const Case cases[] = {
      {900, 500, 1, true, 500},      // 0.6 × 900 = 540 > 500.5: unscaled, scrolling
      {700, 500, 0.714, false, 500}, // shrinks without scrolling
      {400, 500, 1, false, 400},     // fits
      {0, 500, 1, false, 0},
      {500, 0, 1, false, 500},
  };
  for (const Case& c : cases) {
    const SheetFit f = consoleSheetFit(c.content, c.avail);
    EXPECT_DOUBLE_EQ(f.scale, c.scale) << c.content;
    EXPECT_EQ(f.scrolls, c.scrolls) << c.content;
    EXPECT_EQ(f.frameHeight, c.frame) << c.content;
  }
  EXPECT_EQ(consoleSheetWidth(900), 720);
  EXPECT_EQ(consoleSheetWidth(600), 600);
}
