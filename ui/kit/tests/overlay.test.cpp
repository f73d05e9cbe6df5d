#include <gtest/gtest.h>

#include "kit/overlay.h"

namespace tq::kit {
namespace {

TEST(PopoverPlacement, OpensWhereThereIsRoomAndStaysInsideTheWindow) {
  struct Case {
    const char* what;
    QRectF anchor;
    QSizeF window;
    bool below;
    double left, edge, maxHeight;
  };
  const Case cases[] = {
      // 700 - 600 - 18 = 82 below, 400 - 18 = 382 above.
      {"tall control low in the window", {100, 400, 200, 200}, {1000, 700}, false, 100, 394, 382},
      {"room below", {100, 100, 200, 40}, {1000, 800}, true, 100, 146, 520},
      {"260 below is enough even with more above", {100, 500, 50, 20}, {1000, 798}, true, 100, 526, 260},
      {"right edge pulls left", {950, 100, 40, 30}, {1000, 800}, true, 1000 - 340 - 12, 136, 520},
      {"left edge pushes right", {2, 100, 40, 30}, {1000, 800}, true, 12, 136, 520},
      {"narrow window: the left margin wins", {50, 100, 40, 30}, {300, 800}, true, 12, 136, 520},
      {"little room either way: the larger side, at least 120", {100, 60, 50, 40}, {1000, 150}, false, 100, 54, 120},
  };
  for (const Case& c : cases) {
    const auto p = placePopover(c.anchor, c.window);
    ASSERT_TRUE(p) << c.what;
    EXPECT_EQ(p->below, c.below) << c.what;
    EXPECT_DOUBLE_EQ(p->left, c.left) << c.what;
    EXPECT_DOUBLE_EQ(p->edge, c.edge) << c.what;
    EXPECT_DOUBLE_EQ(p->maxHeight, c.maxHeight) << c.what;
    EXPECT_DOUBLE_EQ(p->width, 340) << c.what;
  }
  EXPECT_DOUBLE_EQ(placePopover({900, 10, 10, 10}, {1000, 800}, 360)->left, 1000 - 360 - 12);
}

// 260 below and 482 above the anchor: a panel that the side chosen would cut short opens where it
// fits whole; one that fits nowhere beside its anchor opens as a centred card (at most 638 high
// here), and one too tall for that too hangs as the rule says and scrolls.
TEST(PopoverPlacement, APanelTooTallForItsSideOpensWhereItFitsWhole) {
  const QRectF anchor{100, 500, 50, 20};
  const QSizeF window{1000, 798};
  const auto fits = placePopover(anchor, window, std::nullopt, 200.0);
  ASSERT_TRUE(fits);
  EXPECT_TRUE(fits->below);
  const auto flipped = placePopover(anchor, window, std::nullopt, 300.0);
  ASSERT_TRUE(flipped);
  EXPECT_FALSE(flipped->below);
  EXPECT_DOUBLE_EQ(flipped->edge, 494);
  EXPECT_DOUBLE_EQ(flipped->maxHeight, 482);
  EXPECT_FALSE(placePopover(anchor, window, std::nullopt, 500.0)) << "a centred card";
  const auto tallest = placePopover(anchor, window, std::nullopt, 700.0);
  ASSERT_TRUE(tallest);
  EXPECT_TRUE(tallest->below);
  EXPECT_DOUBLE_EQ(tallest->maxHeight, 260);
}

TEST(PopoverPlacement, AnAnchorWithoutSizeFallsBackToTheCentredCard) {
  EXPECT_FALSE(placePopover({}, {1000, 800}));
  EXPECT_FALSE(placePopover({300, 200, 0, 0}, {1000, 800}));
  EXPECT_TRUE(placePopover({300, 200, 0, 10}, {1000, 800}));
}

TEST(SheetHeights, CentredCardAndPhoneSheetCaps) {
  EXPECT_DOUBLE_EQ(centredCardMaxHeight(800, std::nullopt), 640);
  EXPECT_DOUBLE_EQ(centredCardMaxHeight(800, 95), 752);  // window - 48 wins
  EXPECT_DOUBLE_EQ(centredCardMaxHeight(150, 50), 160);  // never under 160
  EXPECT_DOUBLE_EQ(phoneSheetMaxHeight(800, 20, std::nullopt), 768);
  EXPECT_DOUBLE_EQ(phoneSheetMaxHeight(800, 20, 50), 400);
}

// Drags in 10 ms steps from y 100 to y 100 + distance, then rests `restMs` before lifting.
bool drag(double distance, double stepPx, double restMs) {
  SheetDrag d;
  double t = 0, y = 100, x = 50;
  d.begin(x, y, t);
  const int steps = static_cast<int>(std::ceil(distance / stepPx));
  for (int i = 1; i <= steps; ++i) {
    t += 10;
    d.move(x, std::min(100 + distance, y + stepPx * i), t);
  }
  return d.release(t + restMs);
}

TEST(SheetDrag, DismissesPastNinetyPixelsOrOnAFastFlickElseSpringsBack) {
  EXPECT_FALSE(drag(60, 2, 200));   // slow 60 px: back
  EXPECT_TRUE(drag(100, 2, 200));   // past 90 px, however slowly
  EXPECT_TRUE(drag(60, 10, 0));     // 1000 px/s flick
  EXPECT_FALSE(drag(60, 10, 300));  // the same, but held still before lifting
  EXPECT_FALSE(drag(60, 6, 0));     // 600 px/s is not fast enough
}

TEST(SheetDrag, StartsOnlyDownwardsAndFailsOnSidewaysMovementFirst) {
  SheetDrag d;
  d.begin(0, 100, 0);
  d.move(0, 90, 10);  // upwards never activates
  EXPECT_EQ(d.state(), SheetDrag::State::pending);
  d.move(0, 112, 20);  // exactly 12 down: not yet
  EXPECT_FALSE(d.active());
  d.move(0, 113, 30);
  EXPECT_TRUE(d.active());
  EXPECT_DOUBLE_EQ(d.offset(), 13);
  d.move(0, 80, 40);  // above the resting place
  EXPECT_DOUBLE_EQ(d.offset(), 0);

  d.begin(0, 100, 0);
  d.move(21, 105, 10);
  EXPECT_EQ(d.state(), SheetDrag::State::failed);
  d.move(21, 300, 20);
  EXPECT_FALSE(d.active());
  EXPECT_FALSE(d.release(30));
}

TEST(Spring, ReturnsToRestWithoutOvershootingFarAndTheSameForAnyFrameLength) {
  Spring a, b;
  a.start(80);
  b.start(80);
  double lowest = 80;
  int frames = 0;
  while (a.step(16.0) && frames < 1000) {
    lowest = std::min(lowest, a.position());
    ++frames;
  }
  EXPECT_FALSE(a.moving());
  EXPECT_DOUBLE_EQ(a.position(), 0);
  // Damping 18 against stiffness 220 is under critical (29.7): a small overshoot, settled in well under a second.
  EXPECT_LT(lowest, 0);
  EXPECT_GT(lowest, -8);
  EXPECT_LT(frames * 16, 1000);
  for (int i = 0; i < 10; ++i) b.step(16.0);
  Spring c;
  c.start(80);
  for (int i = 0; i < 32; ++i) c.step(5.0);
  EXPECT_NEAR(b.position(), c.position(), 1e-9);
}

TEST(Keypad, DigitLimitsPointAndReplaceOnType) {
  KeypadInput d({.decimal = true, .maxDecimals = 2});
  d.open("12.5");
  d.digit(7);
  EXPECT_EQ(d.text(), "12.57");
  d.digit(9);
  EXPECT_EQ(d.text(), "12.57");  // a third decimal is refused
  d.point();
  EXPECT_EQ(d.text(), "12.57");  // one point only

  KeypadInput r({.replaceOnType = true});
  r.open("120");
  r.digit(8);
  EXPECT_EQ(r.text(), "8");
  r.open("120");
  r.backspace();
  r.digit(8);
  EXPECT_EQ(r.text(), "128");

  KeypadInput whole({.maxLen = 3});
  whole.open("");
  EXPECT_EQ(whole.readout(), "0");
  EXPECT_EQ(whole.text(), "");
  whole.point();  // no decimals allowed: nothing happens
  EXPECT_EQ(whole.text(), "");
  for (int digit : {1, 2, 3, 4}) whole.digit(digit);
  EXPECT_EQ(whole.text(), "123");

  KeypadInput fresh({.decimal = true, .intDigits = 2, .replaceOnType = true});
  fresh.open("45");
  fresh.point();
  EXPECT_EQ(fresh.text(), "0.");  // the fresh text is replaced, and an empty base gets a 0
  fresh.digit(5);
  EXPECT_EQ(fresh.text(), "0.5");
  fresh.open("45");
  fresh.digit(1);
  fresh.digit(2);
  fresh.digit(3);
  EXPECT_EQ(fresh.text(), "12");
}

TEST(KeyboardClaim, EachClaimReleasesOnceAndTheCountNeverGoesNegative) {
  KeyboardClaim c;
  const int a = c.claim();
  const int b = c.claim();
  EXPECT_TRUE(c.claimed());
  c.release(a);
  c.release(a);
  EXPECT_EQ(c.count(), 1);
  c.release(b);
  c.release(12345);
  EXPECT_EQ(c.count(), 0);
  EXPECT_FALSE(c.claimed());
}

TEST(PortalKeys, CountFromOneNeverReusedAndKeepTheirPlace) {
  PortalKeys p;
  const QString a = p.next(), b = p.next();
  EXPECT_EQ(a, "portal-1");
  EXPECT_EQ(b, "portal-2");
  p.mount(a);
  p.mount(b);
  p.mount(a);
  EXPECT_EQ(p.keys(), (QStringList{a, b}));
  p.unmount(a);
  p.unmount("portal-9");
  EXPECT_EQ(p.keys(), QStringList{b});
  EXPECT_EQ(p.next(), "portal-3");
}

}  // namespace
}  // namespace tq::kit
