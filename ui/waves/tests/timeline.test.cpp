/*
 * Pins down the arithmetic that links seconds to pixels: ruler ticks, clip placement, and the
 * windows that come out of fitting, zooming, panning and dragging the scroll bar. Most cases are
 * tables of inputs with hand-worked results, run through one function. The scroll bar is the
 * exception, as a press is turned into a ScrollPress first and the drag is then worked out from
 * that. No window or application is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "waves/timeline.h"

namespace tq::waves {
namespace {

TEST(Timeline, TheRulerStepIsTheFirstNiceStepLeavingSixtyEightPixelsATick) {
  struct Case {
    double span, width, step;
  } cases[] = {{1, 400, 1},     {3600, 400, 600}, {60, 1280, 5}, {600, 1920, 30}, {10, 100, 5},
               {0, 500, 1},     {120, 390, 30},   {7200, 1920, 300}, {200, 1000, 15}};
  // Five ticks of 68 px fit on 400 px, so 3600 s asks for 720 s a step; no nice step is that long
  // and the last one, 600, is used. On 100 px only one tick fits, yet two are assumed: 10 / 2 = 5.
  for (const auto& c : cases) EXPECT_EQ(niceTickSec(c.span, c.width), c.step) << c.span << " s on " << c.width << " px";
}

TEST(Timeline, TicksStartAtTheFirstMultipleInTheWindowAndLabelOnlyWhereALabelFits) {
  // Ten seconds on 400 px take a step of 2, so the first tick is at 4 s, (4 - 3) / 10 * 400 = 40
  // px, and the fifth at 12 s.
  const auto ticks = rulerTicks({3, 13}, 400);
  ASSERT_EQ(ticks.size(), 5u);
  EXPECT_DOUBLE_EQ(ticks[0].sec, 4);
  EXPECT_DOUBLE_EQ(ticks[0].x, 40);
  EXPECT_DOUBLE_EQ(ticks[4].x, 360);
  const auto whole = rulerTicks({0, 10}, 400);
  ASSERT_EQ(whole.size(), 6u) << "0 to 10 in steps of 2, the end included";
  EXPECT_TRUE(whole[4].labelled);
  EXPECT_FALSE(whole[5].labelled) << "x = 400 is past W - 26";
  EXPECT_TRUE(rulerTicks({0, 10}, 0).empty());
  struct Case {
    double sec;
    const char* text;
  } labels[] = {{75.4, "1:15"}, {59.6, "1:00"}, {-3, "0:00"}, {3600, "60:00"}, {0, "0:00"}};
  // Rounding comes before the split into minutes, so 59.6 reads 1:00 and not 0:60. Minutes run on
  // past an hour.
  for (const auto& l : labels) EXPECT_EQ(fmtTick(l.sec), QString::fromLatin1(l.text)) << l.sec;
}

TEST(Timeline, TimesAndPlacesMapThroughTheWindowAndPressesClampToTheLength) {
  EXPECT_DOUBLE_EQ(timeToX(15, {10, 20}, 500), 250);
  EXPECT_DOUBLE_EQ(xToTime(250, {10, 20}, 500, 100), 15);
  EXPECT_DOUBLE_EQ(xToTime(-50, {0, 20}, 500, 100), 0);
  EXPECT_DOUBLE_EQ(xToTime(600, {90, 110}, 500, 100), 100);
  // Without a smallest span this would be 0 / 0.
  EXPECT_TRUE(std::isfinite(timeToX(5, {5, 5}, 500))) << "an empty window counts as a microsecond";
  struct Case {
    double width;
    int columns;
  } cases[] = {{1920, 1280}, {1280, 853}, {390, 260}, {2, 2}, {0, 2}, {-5, 2}};
  // The counts are the width over 1.5 px, rounded down: 1280 gives 853. Two columns are the least,
  // for a zero or negative width too.
  for (const auto& c : cases) EXPECT_EQ(columnCount(c.width), c.columns) << c.width;
  const TimeWindow ruler = rulerWindow(0, 0, 5);
  EXPECT_DOUBLE_EQ(ruler.endSec, 0.001) << "a ruler without a duration shows a millisecond";
  EXPECT_DOUBLE_EQ(rulerWindow(60, 10, 5).endSec, 10.000001);
}

TEST(Timeline, TheTwoLaneViewSpansTheBackingAndTheTakeAtItsOffset) {
  EXPECT_DOUBLE_EQ(timelineLength(20, 30, 10), 40) << "a take at 30 s over a 20 s backing";
  EXPECT_DOUBLE_EQ(timelineLength(60, 5, 10), 60);
  EXPECT_DOUBLE_EQ(timelineLength(0, 0, 0), 0.001);
  EXPECT_DOUBLE_EQ(timelineLength(std::nan(""), 1, 2), 3);
  struct Case {
    std::optional<double> s, e;
    double start, end;
  } cases[] = {{std::nullopt, std::nullopt, 0, 40}, {10, 20, 10, 20}, {10, 5, 10, 40}, {-4, 60, 0, 40},
               {10, std::nullopt, 10, 40}};
  for (const auto& c : cases) {
    // An end that is not after the start, as in 10 to 5, is dropped and the view runs to the full
    // length.
    const TimeWindow w = timelineWindow(40, c.s, c.e);
    EXPECT_DOUBLE_EQ(w.startSec, c.start);
    EXPECT_DOUBLE_EQ(w.endSec, c.end);
  }

  const ClipSpan backing = clipSpan(0, 20, 20, {0, 40}, 400);
  EXPECT_TRUE(backing.visible);
  EXPECT_DOUBLE_EQ(backing.width, 200) << "the backing lane is empty after 20 s";
  const ClipSpan take = clipSpan(30, 10, 10, {25, 35}, 400);
  EXPECT_DOUBLE_EQ(take.x, 200);
  EXPECT_DOUBLE_EQ(take.width, 200);
  EXPECT_DOUBLE_EQ(take.peaksFromSec, 0);
  EXPECT_DOUBLE_EQ(take.peaksToSec, 5);
  // The peaks last 5 s for a 10 s clip, a ratio of 0.5. The view opens 2 s into the clip, so the
  // peaks are read from 1 s.
  const ClipSpan halfRate = clipSpan(30, 10, 5, {32, 40}, 400);
  EXPECT_DOUBLE_EQ(halfRate.peaksFromSec, 1) << "clip time runs at the peaks' duration over the clip's";
  EXPECT_DOUBLE_EQ(halfRate.peaksToSec, 5);
  const ClipSpan noPeaks = clipSpan(30, 10, 0, {32, 40}, 400);
  EXPECT_DOUBLE_EQ(noPeaks.peaksToSec, 10) << "without a peaks duration the ratio is 1";
  EXPECT_FALSE(clipSpan(0, 20, 20, {25, 35}, 400).visible);
  EXPECT_DOUBLE_EQ(clipSpan(0, 0.1, 0.1, {0, 1000}, 400).width, 2) << "at least 2 px";
}

TEST(Timeline, WindowsStayInsideTheLengthAndNoShorterThanHalfASecond) {
  struct Case {
    double s, e, total, start, end;
  } cases[] = {{-5, 5, 100, 0, 10}, {95, 105, 100, 90, 100}, {10, 10.2, 100, 10, 10.5},
               {0, 500, 100, 0, 100}, {0, 1, 0, 0, 0.001}, {40, 20, 100, 40, 40.5}};
  for (const auto& c : cases) {
    // A window past either end is slid back with its span kept: 95..105 becomes 90..100. One that
    // is too short or reversed grows from its start, 40..20 to 40..40.5. With no length, both the
    // total and the shortest span come down to a millisecond.
    const auto w = fitWindow(c.s, c.e, c.total);
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->startSec, c.start) << c.s << ".." << c.e;
    EXPECT_DOUBLE_EQ(w->endSec, c.end) << c.s << ".." << c.e;
  }
  EXPECT_FALSE(fitWindow(std::numeric_limits<double>::infinity(), 1, 100));
  EXPECT_FALSE(fitWindow(0, std::nan(""), 100));
}

TEST(Timeline, ZoomKeepsTheFocusedTimeInPlaceWithinTheScaleClampsAndPanMovesBySpans) {
  struct Case {
    TimeWindow view;
    double scale, focus, start, end;
  } cases[] = {
      {{0, 10}, 2, 0.5, 2.5, 7.5},
      {{0, 10}, 10, 0.5, 4, 6},       // the scale is at most 5
      {{0, 10}, 0.01, 0.5, 0, 50},    // at least 0.2, then shifted back inside
      {{0, 10}, 2, 0, 0, 5},
      {{20, 30}, 2, 1, 25, 30},
      {{0, 1}, 5, 0.5, 0.4, 0.9},     // the shortest window is half a second
      {{0, 10}, std::nan(""), 0.5, 0, 10},
      {{0, 10}, 2, 7, 5, 10},         // the focus is clamped to the width
  };
  for (const auto& c : cases) {
    // In the first case the focus is 5 s and the span halves to 5, giving 2.5..7.5. When the
    // half-second limit steps in, the focus no longer stays put: 0.4..0.6 grows to the right, to
    // 0.4..0.9.
    const TimeWindow w = zoomWindow(c.view, c.scale, c.focus, 100);
    EXPECT_NEAR(w.startSec, c.start, 1e-9) << c.scale << " at " << c.focus;
    EXPECT_NEAR(w.endSec, c.end, 1e-9) << c.scale << " at " << c.focus;
  }
  struct Pan {
    TimeWindow view;
    double fraction, start, end;
  } pans[] = {{{10, 20}, 0.5, 15, 25}, {{10, 20}, -2, 0, 10}, {{90, 100}, 0.5, 90, 100}, {{10, 20}, std::nan(""), 10, 20}};
  for (const auto& p : pans) {
    // A fraction of -2 asks for -10..0, which is slid back to 0..10.
    const TimeWindow w = panWindow(p.view, p.fraction, 100);
    EXPECT_DOUBLE_EQ(w.startSec, p.start) << p.fraction;
    EXPECT_DOUBLE_EQ(w.endSec, p.end) << p.fraction;
  }
}

TEST(Timeline, TheScrollBarDragsAnEdgeTheWholeWindowOrCentresWhereItWasPressed) {
  // 100 s on 1000 px; the window 40..60 s is the thumb 400..600 px.
  const TimeWindow view{40, 60};
  const ScrollThumb thumb = scrollThumb(view, 100, 1000);
  EXPECT_DOUBLE_EQ(thumb.x, 400);
  EXPECT_DOUBLE_EQ(thumb.width, 200);
  struct Case {
    double pressX, dx;
    ScrollGrab grab;
    double start, end;
  } cases[] = {
      {405, 0, ScrollGrab::leftEdge, 40, 60},
      {385, -600, ScrollGrab::leftEdge, 0, 60},       // from just outside the edge too, stopped at 0
      {405, 300, ScrollGrab::leftEdge, 59.5, 60},     // half a second before the other edge
      {590, -300, ScrollGrab::rightEdge, 40, 40.5},
      {612, 600, ScrollGrab::rightEdge, 40, 100},     // at most the whole length
      {500, 100, ScrollGrab::body, 50, 70},
      {500, 700, ScrollGrab::body, 80, 100},          // the span is kept inside the length
      {100, 0, ScrollGrab::body, 0, 20},              // beside the thumb: centred on 10 s first
      {990, -50, ScrollGrab::body, 75, 95},           // centred on 99 s (80..100), then dragged
  };
  for (const auto& c : cases) {
    const ScrollPress press = scrollPress(c.pressX, view, 100, 1000);
    EXPECT_EQ(press.grab, c.grab) << c.pressX;
    // Here 10 px are one second. Pressing at 405 takes the left edge at 400; 300 px would move it
    // from 40 to 70 s, so it stops at 59.5.
    const TimeWindow w = scrollDrag(press, c.dx, 100, 1000);
    EXPECT_NEAR(w.startSec, c.start, 1e-9) << c.pressX << " by " << c.dx;
    EXPECT_NEAR(w.endSec, c.end, 1e-9) << c.pressX << " by " << c.dx;
  }
  // A short window of a long file keeps a thumb that can be held, inside the bar.
  EXPECT_DOUBLE_EQ(scrollThumb({10, 10.5}, 3600, 400).width, SCROLL_THUMB_MIN_PX);
  // The true place is about 399.9 px; the widened thumb has to move left to end at the bar's edge.
  EXPECT_DOUBLE_EQ(scrollThumb({3599.5, 3600}, 3600, 400).x, 400 - SCROLL_THUMB_MIN_PX);
  EXPECT_DOUBLE_EQ(scrollThumb({0, 0}, 0, 0).width, 0);
}

}  // namespace
}  // namespace tq::waves

