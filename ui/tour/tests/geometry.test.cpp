#include <gtest/gtest.h>

#include <cmath>

#include "tour/geometry.h"
#include "tour/timing.h"

namespace tq::tour {
namespace {

TEST(TourTiming, HalvedTransitionsAndScriptTimes) {
  EXPECT_DOUBLE_EQ(FADE_MS, 180);
  EXPECT_DOUBLE_EQ(NAV_BLACK_MAX_MS, 162.5);
  EXPECT_DOUBLE_EQ(CAMERA_MS, 350);
  EXPECT_DOUBLE_EQ(barMs(130), 1846);
  EXPECT_DOUBLE_EQ(AFTER().oneBar, 2000);
  EXPECT_DOUBLE_EQ(AFTER().accents, 3000);
  EXPECT_DOUBLE_EQ(AFTER().drumsIntro, 3500);
  EXPECT_DOUBLE_EQ(AFTER().score3bars, 5538);
  EXPECT_DOUBLE_EQ(AFTER().save15, 750);
}

TEST(TourCamera, ZoomsOntoATargetWithinItsClamps) {
  const double W = 1000, H = 800;
  // Wider than W - 48: no zoom and so no room to shift.
  Camera wide = cameraForRect({0, 700, 980, 40}, W, H);
  EXPECT_DOUBLE_EQ(wide.scale, 1);
  EXPECT_DOUBLE_EQ(wide.x, 0);
  EXPECT_DOUBLE_EQ(wide.y, 0);
  // A tiny target is zoomed 2.15 at most, its centre brought to 29 % of the height.
  Camera tiny = cameraForRect({490, 390, 20, 20}, W, H);
  EXPECT_DOUBLE_EQ(tiny.scale, 2.15);
  EXPECT_NEAR(H / 2 + tiny.scale * (400 - H / 2) + tiny.y, 0.29 * H, 1e-9);
  EXPECT_NEAR(tiny.x, 0, 1e-9);
  // Near the bottom edge the shift is clamped, so the centre stays below 29 %.
  Camera low = cameraForRect({450, 770, 100, 20}, W, H);
  EXPECT_DOUBLE_EQ(low.y, -(low.scale - 1) * H / 2);
  EXPECT_GT(H / 2 + low.scale * (780 - H / 2) + low.y, 0.29 * H);
}

TEST(TourCamera, UnprojectUndoesTheCameraInsideAFrame) {
  const QRectF frame(240, 0, 1040, 800);
  const QRectF target(700, 500, 80, 40);
  const Camera cam = cameraForRectIn(target, frame);
  // Where the target shows on screen through the camera, mapped back, is the target.
  const QPointF c = frame.center();
  auto project = [&](QPointF p) { return c + (p - c) * cam.scale + QPointF(cam.x, cam.y); };
  const QRectF shown(project(target.topLeft()), project(target.bottomRight()));
  const QRectF back = unprojectRectIn(shown, cam, frame);
  EXPECT_NEAR(back.x(), target.x(), 1e-9);
  EXPECT_NEAR(back.y(), target.y(), 1e-9);
  EXPECT_NEAR(back.width(), target.width(), 1e-9);
}

TEST(TourCamera, ZoomableAnchorsFollowTheLayout) {
  struct Case {
    const char* anchor;
    bool panels, phone, zoomable;
  } cases[] = {
      {"pillTs", false, false, true},     {"pillTs", true, false, false}, {"pillTs", true, true, true},
      {"dockPlay", false, false, true},   {"dockPlay", true, true, false}, {"banner", true, false, true},
      {"dial", false, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(cameraZoomable(c.anchor, c.panels, c.phone), c.zoomable) << c.anchor;
}

TEST(TourCards, CalloutGapOnRoomyWindows) {
  EXPECT_DOUBLE_EQ(calloutGap(700, 600, 40), 72);
  EXPECT_DOUBLE_EQ(calloutGap(1280, 900, 40), 90);
  EXPECT_DOUBLE_EQ(calloutGap(1280, 1200, 40), 104);
  EXPECT_DOUBLE_EQ(calloutGap(699, 900, 40), 40);
}

TEST(TourCards, PlacesTheCardOnTheAskedSideWhenThereIsRoom) {
  const QRectF area(0, 0, 800, 800);
  const QRectF box = placeMeasuredCard(QRectF(300, 400, 100, 40), {200, 100}, area, CardSide::above, 0, 64);
  EXPECT_EQ(box, QRectF(250, 236, 200, 100));
  // Without a target: centred in the area.
  EXPECT_EQ(placeMeasuredCard(std::nullopt, {200, 100}, area, CardSide::above, 0, 64), QRectF(300, 350, 200, 100));
  // The card is clamped sideways into the area.
  EXPECT_EQ(placeMeasuredCard(QRectF(0, 400, 20, 20), {200, 100}, area, CardSide::below, 0, 64).x(), 0);
}

TEST(TourCards, RetriesSmallerGapsBeforeOverlapping) {
  const QRectF area(0, 0, 400, 300);
  // Target in the middle: 64 points fit on neither side for a 100-high card, 24 fits below.
  const QRectF target(150, 100, 100, 60);
  const QRectF box = placeMeasuredCard(target, {200, 100}, area, CardSide::above, 0, 64);
  EXPECT_DOUBLE_EQ(box.top(), 184);  // target bottom 160 + 24
  // No room at all: the overlapping box covering the target least wins.
  const QRectF tall(150, 20, 100, 260);
  const QRectF forced = placeMeasuredCard(tall, {200, 100}, area, CardSide::above, 0, 64);
  EXPECT_TRUE(forced.intersects(tall));
  EXPECT_TRUE(forced.top() == 0 || forced.bottom() == 300);
}

TEST(TourCards, ArrowOnlyForCardsAboveOrBelow) {
  const QRectF target(400, 400, 80, 40);
  EXPECT_FALSE(calloutArrow(QRectF(100, 400, 200, 60), target)) << "beside the target";
  EXPECT_FALSE(calloutArrow(QRectF(100, 330, 200, 60), target)) << "less than 20 points above";
  EXPECT_FALSE(calloutArrow(QRectF(100, 200, 0, 60), target)) << "no area";
  auto arrow = calloutArrow(QRectF(300, 200, 200, 100), target);
  ASSERT_TRUE(arrow);
  EXPECT_DOUBLE_EQ(arrow->start.y(), 304);
  // The end lies on the aim box's top edge: the target grown by min(19.5, 96 - 12).
  EXPECT_NEAR(arrow->end.y(), 400 - 19.5, 1e-9);
  const double d = std::hypot(arrow->end.x() - arrow->start.x(), arrow->end.y() - arrow->start.y());
  const double head = std::hypot(arrow->headA.x() - arrow->end.x(), arrow->headA.y() - arrow->end.y());
  EXPECT_NEAR(head, std::min(9.0, 0.45 * d), 1e-9);
}

TEST(TourCards, VisibleTargets) {
  EXPECT_TRUE(visibleTarget({10, 10, 5, 5}, 100, 100));
  EXPECT_FALSE(visibleTarget({10, 10, 0, 5}, 100, 100));
  EXPECT_FALSE(visibleTarget({10, 0, 5, 20}, 100, 100, 30)) << "entirely above the top inset";
  EXPECT_FALSE(visibleTarget({120, 10, 5, 5}, 100, 100));
  EXPECT_TRUE(visibleTarget({120, 10, 5, 5}, 0, 100)) << "no window size known";
  EXPECT_FALSE(visibleTarget({NAN, 10, 5, 5}, 100, 100));
}

TEST(TourCards, SizeEstimates) {
  EXPECT_DOUBLE_EQ(CARD_EST::promptW("Tap"), 24 + std::ceil(8.6 * 3));
  EXPECT_DOUBLE_EQ(CARD_EST::promptW(QString(100, 'x')), 320);
  EXPECT_DOUBLE_EQ(CARD_EST::promptH("Tap"), 36);
  EXPECT_DOUBLE_EQ(CARD_EST::promptH("Tap", "then hold"), 56);
  EXPECT_DOUBLE_EQ(CARD_EST::lineH("Hi", false), 36 + 26 + 14 + 44);
  EXPECT_DOUBLE_EQ(CARD_EST::lineH(QString(60, 'x'), true), 36 + 34 + 2 * 24 + 14 + 44);
}

}  // namespace
}  // namespace tq::tour
