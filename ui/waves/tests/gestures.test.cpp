/*
 * Drives the timeline gestures and the divider drag with plain coordinates and compares what they
 * report. Host supplies the inputs that TimelineGestures asks for and writes each report as a
 * short string, so a test can check both the content and the order of a whole gesture. A gesture
 * runs from press through moves to release; autoScrollTick stands in for the passing of time, and
 * cancel or a second finger ends it early. Pans are applied to the host's window, so later
 * positions are read against the moved view.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "waves/gestures.h"

namespace tq::waves {
namespace {

// A host 1000 px wide showing 0..100 s (10 px a second) that applies pans to its window.
struct Host {
  double width = 1000;
  TimeWindow view{0, 100};
  double total = 200;
  LoopRange loop;
  double position = 0;
  bool scrubTop = false;
  std::vector<std::string> reports;
  // The inputs are functions, not copied values, so a test can change loop, position or scrubTop
  // after construction and the next gesture sees it.
  TimelineGestures gestures{
      TimelineGestureInputs{[this] { return width; }, [this] { return view; }, [this] { return total; },
                            [this] { return loop; }, [this] { return position; },
                            [this](double, double y) { return scrubTop && y < 24; }},
      TimelineGestureReports{
          [this](double t) { reports.push_back("seek " + num(t)); },
          [this](double a, double b) { reports.push_back("loop " + num(a) + " " + num(b)); },
          [this] { reports.push_back("clear"); },
          [this](double f) {
            reports.push_back("pan");
            // The new window is complete before it is assigned, so both ends shift by the same
            // amount and the width stays.
            view = {view.startSec + f * view.span(), view.endSec + f * view.span()};
          },
          [this](bool on) { reports.push_back(on ? "drag on" : "drag off"); }}};
  // Seconds are written as whole thousandths, which lets reports be compared as text without
  // rounding noise: 19.95 becomes 19950.
  static std::string num(double v) { return std::to_string(static_cast<long long>(std::llround(v * 1000))); }
  void tap(double x, double y = 60) {
    gestures.press(x, y);
    gestures.release(x);
  }
};

using Reports = std::vector<std::string>;

// At 10 px a second, x = 250 is 25 s, outside the loop of 10 to 20 s, and x = 150 is 15 s, inside
// it. The end of the drag is reported before the clear and the seek.
TEST(TimelineGesturesTest, ATapOutsideAnEnabledLoopClearsItAndSeeksInsideItOnlySeeks) {
  Host h;
  h.loop = {10, 20, true};
  h.tap(250);
  EXPECT_EQ(h.reports, (Reports{"drag on", "drag off", "clear", "seek 25000"}));
  h.reports.clear();
  h.tap(150);
  EXPECT_EQ(h.reports, (Reports{"drag on", "drag off", "seek 15000"}));
  h.reports.clear();
  h.loop.enabled = false;
  h.tap(250);
  EXPECT_EQ(h.reports, (Reports{"drag on", "drag off", "seek 25000"})) << "a loop that is off stays";
}

TEST(TimelineGesturesTest, ADragOnEmptySpaceDrawsALoopOnlyPastSixPixels) {
  Host h;
  h.position = 0;
  h.gestures.press(500, 60);
  h.gestures.move(505);
  // Movement is judged by the distance from the press, and 5 px stays under the threshold, so the
  // release still counts as a tap.
  h.gestures.move(500);
  EXPECT_FALSE(h.gestures.pending());
  h.gestures.release(500);
  EXPECT_EQ(h.reports.back(), "seek 50000") << "5 px and back is a tap";

  h.reports.clear();
  h.gestures.press(500, 60);
  h.gestures.move(507);
  ASSERT_TRUE(h.gestures.pending());
  EXPECT_DOUBLE_EQ(h.gestures.pending()->startSec, 50);
  EXPECT_NEAR(h.gestures.pending()->endSec, 50.7, 1e-9);
  // The press at 50 s remains the fixed end; the finger at 40 s has passed to its left and becomes
  // the start.
  h.gestures.move(400);
  EXPECT_DOUBLE_EQ(h.gestures.pending()->startSec, 40) << "drawn leftwards the ends swap";
  h.gestures.release(400);
  EXPECT_EQ(h.reports, (Reports{"drag on", "drag off", "loop 40000 50000"}));
  EXPECT_FALSE(h.gestures.pending());

  h.reports.clear();
  h.gestures.press(500, 60);
  h.gestures.move(507);
  // The range is 50 to 50.04 s, too short for a loop. Since the move to 507 had already passed the
  // threshold, the release is no tap either, and no seek follows.
  h.gestures.release(500.4);
  EXPECT_EQ(h.reports, (Reports{"drag on", "drag off"})) << "a loop of 0.05 s or less changes nothing";
}

TEST(TimelineGesturesTest, HandlesDragTheirEndAndStopAFiftiethShortOfTheOther) {
  Host h;
  h.loop = {10, 20, true};
  h.gestures.press(110, 60);  // 10 px from the start line
  EXPECT_EQ(h.gestures.mode(), GestureMode::leftHandle);
  ASSERT_TRUE(h.gestures.pending()) << "the current loop is drawn as pending from the press";
  // The finger at 30 s is beyond the loop's end at 20 s, so the start stops 0.05 s before it, at
  // 19.95.
  h.gestures.move(300);
  EXPECT_DOUBLE_EQ(h.gestures.pending()->startSec, 19.95);
  EXPECT_DOUBLE_EQ(h.gestures.pending()->endSec, 20);
  h.gestures.release(300);
  EXPECT_EQ(h.reports.back(), "loop 19950 20000");

  h.reports.clear();
  // Host records loop reports without applying them, so the loop is still 10 to 20 s and its end
  // line is at 200 px.
  h.gestures.press(205, 60);
  EXPECT_EQ(h.gestures.mode(), GestureMode::rightHandle);
  h.gestures.move(50);
  h.gestures.release(50);
  EXPECT_EQ(h.reports.back(), "loop 10000 10050");

  h.reports.clear();
  h.tap(205);
  EXPECT_EQ(h.reports, (Reports{"drag on", "drag off"})) << "a press on a handle without movement does nothing";
}

// Calls grabAt directly with a width of 1000 px. The pairs of cases mark the reach on each side: a
// loop line is grabbed at 16 px and not at 17, the playhead at 14 px and not at 15. The last case
// puts the playhead on the start line to show which one is taken.
TEST(TimelineGesturesTest, WhatAPressGrabs) {
  const TimeWindow view{0, 100};
  struct Case {
    const char* what;
    double x, y;
    LoopRange loop;
    double position;
    bool band;
    GestureMode mode;
  } cases[] = {
      {"start line", 116, 60, {10, 20, true}, 50, false, GestureMode::leftHandle},
      {"just outside the start line", 117, 60, {10, 20, true}, 50, false, GestureMode::idle},
      {"end line", 185, 60, {10, 20, true}, 50, false, GestureMode::rightHandle},
      {"a loop that is off has no handles", 100, 60, {10, 20, false}, 50, false, GestureMode::idle},
      {"a loop without an end has no handles", 100, 60, {10, std::nullopt, true}, 50, false, GestureMode::idle},
      {"playhead", 514, 60, {}, 50, false, GestureMode::scrub},
      {"beside the playhead", 515, 60, {}, 50, false, GestureMode::idle},
      {"scrub band far from the playhead", 900, 10, {}, 50, true, GestureMode::scrub},
      {"a handle wins over the playhead", 100, 60, {10, 20, true}, 10, false, GestureMode::leftHandle},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimelineGestures::grabAt(c.x, c.y, 1000, view, c.loop, c.position, c.band), c.mode) << c.what;
}

// A scrub seeks to the time under the finger, without keeping the distance between press and
// playhead: the press is 10 px off, yet x = 513 gives 51.3 s.
TEST(TimelineGesturesTest, APressNearThePlayheadOrOnTheRulerScrubsContinuously) {
  Host h;
  h.position = 50;
  h.gestures.press(510, 60);
  h.gestures.move(511);
  EXPECT_EQ(h.reports.back(), "drag on") << "2 px before a scrub counts";
  h.gestures.move(513);
  EXPECT_EQ(h.reports.back(), "seek 51300");
  h.gestures.move(600);
  h.gestures.release(620);
  // The release seeks once more, to its own position at 62 s, after the drag has been reported as
  // over.
  EXPECT_EQ(h.reports, (Reports{"drag on", "seek 51300", "seek 60000", "drag off", "seek 62000"}));

  h.reports.clear();
  h.scrubTop = true;
  // The press is 400 px from the playhead, so the scrub can come from the band alone; y = 10 lies
  // inside the host's 24 px.
  h.gestures.press(900, 10);
  h.gestures.move(880);
  EXPECT_FALSE(h.gestures.pending()) << "the ruler band scrubs instead of drawing a loop";
  EXPECT_EQ(h.reports.back(), "seek 88000");
  h.gestures.release(880);
}

// The scroll speed grows with the depth of the finger in a zone of 120 px at either side. A full
// tick moves the 100 s view by 0.033 * 100 = 3.3 s.
TEST(TimelineGesturesTest, AFingerInAnEdgeZoneScrollsTheViewAndTheDraggedEdgeFollows) {
  Host h;
  h.gestures.press(500, 60);
  h.gestures.autoScrollTick();
  EXPECT_EQ(h.reports, (Reports{"drag on"})) << "no scroll before the gesture moved";
  h.gestures.move(1000);
  ASSERT_TRUE(h.gestures.scrolling());
  h.gestures.autoScrollTick();
  EXPECT_EQ(h.reports.back(), "pan");
  EXPECT_NEAR(h.view.startSec, 3.3, 1e-9) << "at the very edge one view width a second: 0.033 of it a tick";
  EXPECT_NEAR(h.gestures.pending()->endSec, 103.3, 1e-9) << "the loop's edge stays under the finger";
  // 60 of the 120 px give half speed, 1.65 s, so the view now starts at 4.95 s.
  h.gestures.move(940);  // half into the right zone of 120 px
  h.gestures.autoScrollTick();
  EXPECT_NEAR(h.view.startSec, 3.3 + 0.5 * 3.3, 1e-9);
  // 30 px from the left edge is 90 px deep in the zone, so the view goes back by 0.75 * 3.3 =
  // 2.475 s.
  h.gestures.move(30);  // three quarters into the left zone
  const double before = h.view.startSec;
  h.gestures.autoScrollTick();
  EXPECT_NEAR(h.view.startSec, before - 0.75 * 3.3, 1e-9);
  h.gestures.move(500);
  h.reports.clear();
  h.gestures.autoScrollTick();
  EXPECT_TRUE(h.reports.empty()) << "outside the zones nothing scrolls";
  h.gestures.release(500);
  EXPECT_FALSE(h.gestures.scrolling());
}

TEST(TimelineGesturesTest, ASecondFingerOrAnotherResponderEndsTheGestureWithoutAReport) {
  Host h;
  h.gestures.press(500, 60);
  h.gestures.move(600);
  ASSERT_TRUE(h.gestures.pending());
  // The second argument is the number of fingers. Once it reaches 2 the pending loop is dropped,
  // and the later move and release with one finger do not bring it back.
  h.gestures.move(620, 2);
  EXPECT_EQ(h.gestures.mode(), GestureMode::pinch);
  EXPECT_FALSE(h.gestures.pending());
  EXPECT_FALSE(h.gestures.scrolling());
  h.gestures.move(700);
  h.gestures.release(700);
  EXPECT_EQ(h.reports, (Reports{"drag on", "drag off"}));

  h.reports.clear();
  h.gestures.press(500, 60);
  h.gestures.move(600);
  // The cancel itself must report the end of the drag, because the release that follows adds
  // nothing.
  h.gestures.cancel();
  EXPECT_EQ(h.reports, (Reports{"drag on", "drag off"}));
  EXPECT_FALSE(h.gestures.pending());
  h.gestures.release(600);
  EXPECT_EQ(h.reports.size(), 2u) << "a release after a take-over reports nothing";
}

// The first argument of press is a time in milliseconds and the second the current height; move
// takes the distance since the press and the allowed range of heights, so 100 + 30 gives 130.
TEST(WaveDivider, ADragCommitsTheClampedHeightAndADoublePressResets) {
  WaveDividerDrag d;
  EXPECT_FALSE(d.press(0, 100));
  EXPECT_FALSE(d.move(1, 56, 400)) << "1 px does not take the gesture";
  EXPECT_EQ(d.move(30, 56, 400), 130.0);
  EXPECT_EQ(d.release(), 130.0);

  EXPECT_FALSE(d.press(1000, 130));
  EXPECT_EQ(d.release(), 130.0) << "a press without movement commits the current height";
  // The press before this one was at 1000, so 200 ms have passed. The earlier pair, 0 and 1000,
  // was too far apart to count as a double press.
  EXPECT_TRUE(d.press(1200, 130)) << "within 320 ms of the last press";
  EXPECT_EQ(d.release(), std::nullopt) << "a reset commits nothing";

  EXPECT_FALSE(d.press(5000, 130));
  EXPECT_EQ(d.move(500, 56, 400), 400.0);
  EXPECT_EQ(d.move(-500, 56, 400), 56.0);
  // Distances count from the press and not from the last clamped height: 130 + 10.4 is 140.4,
  // rounded to 140, although the moves before hit both limits.
  EXPECT_EQ(d.move(10.4, 56, 400), 140.0) << "rounded";
  EXPECT_EQ(d.release(), 140.0);
}

}  // namespace
}  // namespace tq::waves
