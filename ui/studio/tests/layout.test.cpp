// The studio's window modes from real window sizes on the desktop host, and the heights of its tab
// bar, wave zone, waveform and lanes in each mode.
#include <gtest/gtest.h>

#include "foundation/layout_snapshot.h"
#include "studio/studio_layout.h"

using namespace tq;
using namespace tq::studio;

namespace {

// Takes the modes from the same foundation functions that judge a real window, so a changed
// breakpoint there shows up in these tests. The host is always marked as desktop; a test for
// another host clears that flag afterwards.
StudioWindow windowOf(double w, double h, const QString& panel = {}) {
  const foundation::LayoutSnapshot s = foundation::computeSnapshot(w, h, nullptr, true);
  return {s.mode == foundation::LayoutMode::desktop, foundation::stripAt(w, h, s.phoneWindow, false, true), true, panel, w, h};
}

}  // namespace

TEST(StudioModes, FollowTheWindowSizeAndThePanel) {
  struct Case {
    const char* what;
    double w, h;
    QString panel;
    // The seven flags in each row follow this order. Across the table phone is the opposite of
    // wide, and compact is set exactly where strip or panel is. The rows pin 760 as short and 900
    // as not short for a phone, without fixing where between them the change lies.
    StudioModes want;  // wide, strip, panel, compact, phone, landscape, short
  } cases[] = {
      {"a desktop window", 1280, 800, {}, {true, false, false, false, false, false, false}},
      {"a desktop window with a panel", 1280, 800, "score", {true, false, true, true, false, false, false}},
      {"a strip window", 1280, 500, {}, {true, true, false, true, false, false, false}},
      {"a strip window keeps no panel", 1280, 500, "journal", {true, true, false, true, false, false, false}},
      {"a wide low window is a strip too", 760, 390, {}, {true, true, false, true, false, false, false}},
      {"a mid-sized window is a short phone", 900, 700, {}, {false, false, false, false, true, false, true}},
      {"a panel needs a wide window", 900, 700, "score", {false, false, false, false, true, false, true}},
      {"a phone's window is short", 390, 760, {}, {false, false, false, false, true, false, true}},
      {"a tall phone window is not", 430, 900, {}, {false, false, false, false, true, false, false}},
      {"a low narrow window is a phone in landscape", 600, 420, {}, {false, false, false, false, true, true, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(studioModes(windowOf(c.w, c.h, c.panel)), c.want) << c.what;
  // The same window as in the second row, where the panel does show, so the host flag alone makes
  // the difference.
  StudioWindow elsewhere = windowOf(1280, 800, "score");
  elsewhere.desktopHost = false;
  EXPECT_FALSE(studioModes(elsewhere).panel) << "panels live on the desktop host only";
}

TEST(StudioHeights, FollowTheFormulasOfEachMode) {
  const StudioModes wide = studioModes(windowOf(1280, 800));
  const StudioModes panel = studioModes(windowOf(1280, 800, "score"));
  const StudioModes strip = studioModes(windowOf(1280, 500));
  const StudioModes phone = studioModes(windowOf(390, 760));
  const StudioModes tall = studioModes(windowOf(430, 900));
  const StudioModes landscape = studioModes(windowOf(600, 420));
  // Sets only what the cases share. Fields left at their defaults count as not shown or not yet
  // measured, and each case adds just what it is about.
  auto in = [](StudioModes m, double windowH) {
    StudioHeightsInput i;
    i.modes = m;
    i.windowH = windowH;
    i.backingShown = true;
    return i;
  };
  struct Case {
    const char* what;
    StudioHeightsInput in;
    std::function<void(const StudioHeights&)> check;
  };
  // Each push copies the input as it stands, so later changes to `i` leave earlier cases alone.
  // Within a block the changes add up, though: a field set for one case still holds in the next
  // unless it is set again, so the order of the cases matters.
  std::vector<Case> cases;
  {
    StudioHeightsInput i = in(wide, 800);
    i.tabBarShown = true;
    cases.push_back({"wide: tab bar 32 + hairline + 8, waveform 24 % of 800, lanes 96", i, [](const StudioHeights& h) {
                       // 32 + 1 + 8 = 41. The waveform is 0.24 x 800 = 192, which lies between its
                       // bounds of 140 and 280 and so is kept.
                       EXPECT_DOUBLE_EQ(h.tabBar, 41);
                       EXPECT_DOUBLE_EQ(h.band, 44);
                       EXPECT_DOUBLE_EQ(h.minWaveZone, 100);
                       EXPECT_FALSE(h.waveZone);
                       EXPECT_DOUBLE_EQ(h.waveform, 192);
                       EXPECT_DOUBLE_EQ(h.laneH, 96);
                     }});
  }
  {
    // The modes are handed in and not worked out again from windowH, so wide can be paired with a
    // height of 400. There 0.24 x 400 = 96 is raised to 140; at 1400, 336 is cut to 280.
    StudioHeightsInput i = in(wide, 400);
    cases.push_back({"wide: the waveform keeps 140 in a low window, and no tab bar", i, [](const StudioHeights& h) {
                       EXPECT_DOUBLE_EQ(h.tabBar, 0);
                       EXPECT_DOUBLE_EQ(h.waveform, 140);
                     }});
    i.windowH = 1400;
    cases.push_back({"wide: and at most 280 in a tall one", i, [](const StudioHeights& h) { EXPECT_DOUBLE_EQ(h.waveform, 280); }});
  }
  {
    StudioHeightsInput i = in(panel, 800);
    i.markers = true;
    cases.push_back({"panel, automatic: the smallest zone with markers and the backing's row", i, [](const StudioHeights& h) {
                       // The band is 104 and the smallest zone 104 + 2 + 56 = 162. With no saved
                       // height and no drag the zone takes that smallest size, and the waveform
                       // gets what the band leaves: 162 - 104 = 58.
                       EXPECT_DOUBLE_EQ(h.band, 18 + 26 + 24 + 36);
                       EXPECT_DOUBLE_EQ(h.minWaveZone, 104 + 2 + 56);
                       EXPECT_DOUBLE_EQ(*h.maxWaveZone, 400);
                       EXPECT_DOUBLE_EQ(*h.waveZone, 162);
                       EXPECT_DOUBLE_EQ(h.waveform, 58);
                     }});
    // These three values stay set for the remaining panel cases, so the saved 900 is what the
    // column limits below have to cut down.
    i.savedWaveH = 900;
    i.deskColumnH = 760;
    i.tabBarShown = true;
    cases.push_back({"panel: a saved height above the largest shows at the largest", i, [](const StudioHeights& h) {
                       // 760 - 41 - 20 - 37 - 240 = 422, then half the window (400) is the smaller
                       EXPECT_DOUBLE_EQ(*h.maxWaveZone, 400);
                       EXPECT_DOUBLE_EQ(*h.waveZone, 400);
                       EXPECT_DOUBLE_EQ(h.waveform, 400 - 104);
                     }});
    i.deskColumnH = 600;
    cases.push_back({"panel: the measured column bounds the largest", i, [](const StudioHeights& h) {
                       // 600 - 338 = 262, now less than half the window, so the column decides.
                       // The saved 900 is cut to it.
                       EXPECT_DOUBLE_EQ(*h.maxWaveZone, 600 - 41 - 20 - 37 - 240);
                       EXPECT_DOUBLE_EQ(*h.waveZone, 262);
                     }});
    i.deskColumnH = 420;
    cases.push_back({"panel: never below the smallest zone", i, [](const StudioHeights& h) {
                       // 420 - 338 = 82 is below the smallest zone of 162. The upper bound is
                       // lifted to the lower one, so the two never cross and the clamp still has a
                       // valid range.
                       EXPECT_DOUBLE_EQ(*h.maxWaveZone, h.minWaveZone);
                       EXPECT_DOUBLE_EQ(*h.waveZone, h.minWaveZone);
                     }});
    // Back to 760, so the bounds are 162 and 400 again. The drag of 10 replaces the saved 900
    // before clamping and is raised to 162.
    i.deskColumnH = 760;
    i.dragH = 10;
    cases.push_back({"panel: a live drag wins, within the smallest zone", i, [](const StudioHeights& h) {
                       EXPECT_DOUBLE_EQ(*h.waveZone, h.minWaveZone);
                     }});
    i.dragH = 300;
    cases.push_back({"panel: a live drag within the bounds is kept", i, [](const StudioHeights& h) { EXPECT_DOUBLE_EQ(*h.waveZone, 300); }});
  }
  {
    StudioHeightsInput i = in(panel, 800);
    i.takeLane = true;
    cases.push_back({"panel with a take lane: the band and the zone for two lanes", i, [](const StudioHeights& h) {
                       // With a take lane and no markers the band drops the 18 and the 24 of the
                       // case above, and the zone makes room for 102 in place of 56. That gives
                       // 166, and each lane gets (166 - 62 - 28 - 26) / 2 = 25.
                       EXPECT_DOUBLE_EQ(h.band, 26 + 36);
                       EXPECT_DOUBLE_EQ(h.minWaveZone, 62 + 2 + 102);
                       EXPECT_DOUBLE_EQ(h.laneH, (166 - 62 - 28 - 26) / 2.0) << "the lanes fill the zone the band leaves";
                     }});
    i.laneArea = 60;
    // A measured lane area replaces the one worked out from the zone. Taking only the 26 off 60
    // would already leave 17 a lane, so the floor of 24 applies.
    cases.push_back({"compact lanes keep 24", i, [](const StudioHeights& h) { EXPECT_DOUBLE_EQ(h.laneH, 24); }});
  }
  {
    StudioHeightsInput i = in(strip, 500);
    i.tabBarShown = true;
    cases.push_back({"strip before the column is measured: the waveform area's default", i, [](const StudioHeights& h) {
                       // The strip's tab bar is 37, against 41 in the wide window; the column
                       // cases below subtract this smaller one.
                       EXPECT_DOUBLE_EQ(h.tabBar, 37);
                       EXPECT_FALSE(h.waveZone);
                       EXPECT_DOUBLE_EQ(h.waveform, 96);
                     }});
    i.waveformArea = 30;
    cases.push_back({"strip: a measured area keeps 56", i, [](const StudioHeights& h) { EXPECT_DOUBLE_EQ(h.waveform, 56); }});
    i.takeLane = true;
    // The lanes ignore the waveform area of 30 that is still set: they start from 192 and get 83
    // each.
    cases.push_back({"strip lanes before the column is measured", i, [](const StudioHeights& h) { EXPECT_DOUBLE_EQ(h.laneH, (192 - 26) / 2.0); }});
    i.takeLane = false;
    i.deskColumnH = 420;
    cases.push_back({"strip: the column minus the tab bar", i, [](const StudioHeights& h) {
                       // 420 - 37 = 383. The waveform area is still 30, yet the waveform is 383 -
                       // 44 = 339: once the column is measured, the zone decides and the area no
                       // longer counts.
                       EXPECT_DOUBLE_EQ(*h.waveZone, 383);
                       EXPECT_DOUBLE_EQ(h.waveform, 383 - 44);
                     }});
    i.deskColumnH = 90;
    cases.push_back({"strip: at least the smallest zone", i, [](const StudioHeights& h) {
                       // 90 - 37 = 53 is raised to the smallest zone of 100, which leaves the
                       // waveform 100 - 44 = 56, the same floor as before.
                       EXPECT_DOUBLE_EQ(*h.waveZone, 100);
                       EXPECT_DOUBLE_EQ(h.waveform, 56);
                     }});
  }
  {
    StudioHeightsInput i = in(phone, 760);
    cases.push_back({"short phone, unmeasured: 140 and lanes of 88", i, [](const StudioHeights& h) {
                       EXPECT_DOUBLE_EQ(h.waveform, 140);
                       EXPECT_DOUBLE_EQ(h.laneH, 88);
                       // Two lanes of 88 make the 176; the whole box is 254.
                       EXPECT_DOUBLE_EQ(h.twoLaneBox, 26 + 176 + 26 + 10 + 16);
                     }});
    i.waveformArea = 80;
    i.laneArea = 100;
    cases.push_back({"short phone: 80 % of the area, at least 72; lanes at least 72", i, [](const StudioHeights& h) {
                       // 80 % of 80 is 64, raised to 72. The tall phone below keeps the same area,
                       // and its higher floor lifts the same 64 to 96.
                       EXPECT_DOUBLE_EQ(h.waveform, 72);
                       EXPECT_DOUBLE_EQ(h.laneH, 72);
                     }});
    i.modes = tall;
    cases.push_back({"tall phone: at least 96", i, [](const StudioHeights& h) { EXPECT_DOUBLE_EQ(h.waveform, 96); }});
    i.waveformArea = 300;
    cases.push_back({"tall phone: 80 % of a large area", i, [](const StudioHeights& h) { EXPECT_DOUBLE_EQ(h.waveform, 240); }});
  }
  {
    StudioHeightsInput i = in(landscape, 420);
    i.waveformArea = 50;
    i.laneArea = 80;
    cases.push_back({"landscape: waveform at least 72, lanes at least 44, a tighter box", i, [](const StudioHeights& h) {
                       EXPECT_DOUBLE_EQ(h.waveform, 72);
                       EXPECT_DOUBLE_EQ(h.laneH, 44);
                       // Two lanes at the 44 floor make the 88, and the last term is 8 where the
                       // upright phone has 16: 158 in all.
                       EXPECT_DOUBLE_EQ(h.twoLaneBox, 26 + 88 + 26 + 10 + 8);
                     }});
  }
  for (const Case& c : cases) {
    // The checks run inside lambdas, so without the trace a failure would not say which case it
    // belongs to.
    SCOPED_TRACE(c.what);
    c.check(studioHeights(c.in));
  }
}

TEST(StudioHeights, ThePhoneTransportNarrowsAtItsThreshold) {
  // A pair on either side of the step: 389 still gets the narrow sizes, and 390 is the first width
  // with the larger ones.
  EXPECT_EQ(squareTransport(389), (SquareTransport{31, 35, 6}));
  EXPECT_EQ(squareTransport(390), (SquareTransport{34, 38, 7}));
}

TEST(StudioHeights, TheScreensMapReadsMissingMeasuresAsUnmeasured) {
  // The screen sends an unset measure as an invalid or a null value, and both kinds are tried
  // here. The negative drag must not give a zone below the smallest.
  const QVariantMap out = studioLayoutMap({{"desktopMode", true}, {"desktopHost", true}, {"panel", "score"}, {"width", 1280},
                                           {"height", 800}, {"backing", true}, {"deskColumnH", QVariant()},
                                           {"savedWaveH", QVariant::fromValue(nullptr)}, {"dragH", -5}});
  EXPECT_TRUE(out.value("panel").toBool());
  EXPECT_TRUE(out.value("compact").toBool());
  EXPECT_DOUBLE_EQ(out.value("waveZone").toDouble(), out.value("minWaveZone").toDouble());
  // Half of 800. Had the empty column been read as a height of 0, the largest zone would have
  // dropped to the smallest.
  EXPECT_DOUBLE_EQ(out.value("maxWaveZone").toDouble(), 400);
  // Without the desktop flags this is a phone, which has no fixed zone. The map must carry null
  // for it, since a 0 would read as a real height.
  EXPECT_TRUE(studioLayoutMap({{"width", 390}, {"height", 760}}).value("waveZone").isNull());
}
