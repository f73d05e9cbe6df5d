/*
 * Checks the painted glass by sampling pixels of the rendered images and by comparing the shadow
 * values worked out beforehand. Pane tests start from one 100 by 40 stadium and change single
 * options, so a difference in the result comes from that option. The blur and the named surface
 * styles are tested on their own, with images and boxes whose sample points follow from their
 * sizes.
 */
#include <gtest/gtest.h>

#include "kit/glass_outlines.h"
#include "kit/glass_painter.h"

namespace tq::kit {
namespace {

GlassOptions pane(GlassTint tint = GlassTint::neutral, bool soft = false) {
  GlassOptions o;
  o.path = stadiumPath(100, 40);
  o.width = 100;
  o.height = 40;
  o.tint = tint;
  o.soft = soft;
  return o;
}

TEST(GlassPainter, AnOutlineThatDoesNotParseDrawsNothing) {
  // The second text is a line command without its coordinates, the third no path at all; a parse
  // failure has to end in a null image, not a blank one of the pane's size.
  for (const char* text : {"", "M 0 0 L", "hello"}) {
    GlassOptions o = pane();
    o.path = QString::fromLatin1(text);
    EXPECT_TRUE(renderGlass(o).isNull()) << text;
  }
}

TEST(GlassPainter, DropShadowsByTintSoftnessAndOverrides) {
  struct Case {
    const char* what;
    GlassOptions o;
    std::optional<ShadowLayer> shadow;
  };
  GlassOptions knob = pane(GlassTint::knob);
  knob.scale = 2;
  // An overriding dy is given in unscaled units: 5 at scale 2 becomes 10. The opacity is taken as
  // given, and the blur stays at the neutral 6.
  GlassOptions overridden = pane();
  overridden.scale = 2;
  overridden.shadowDy = 5;
  overridden.shadowOpacity = 0.3;
  const Case cases[] = {
      {"neutral", pane(), ShadowLayer{12, 6, 0.6}},
      {"soft", pane(GlassTint::neutral, true), ShadowLayer{12, 6, 0.45}},
      {"knob at scale 2", knob, ShadowLayer{6, 3.5, 0.6}},
      {"slot", pane(GlassTint::slot), std::nullopt},
      {"overrides, dy scaled", overridden, ShadowLayer{10, 6, 0.3}},
  };
  for (const Case& c : cases) {
    const auto s = glassShadow(c.o);
    // Once both sides agree on having a shadow, an empty s means c.shadow is empty too, so the
    // skip below also guards the dereferences of c.shadow.
    ASSERT_EQ(s.has_value(), c.shadow.has_value()) << c.what;
    if (!s) continue;
    EXPECT_DOUBLE_EQ(s->dy, c.shadow->dy) << c.what;
    EXPECT_DOUBLE_EQ(s->blur, c.shadow->blur) << c.what;
    EXPECT_DOUBLE_EQ(s->opacity, c.shadow->opacity) << c.what;
  }
}

TEST(GlassPainter, APaneLightsItsBodyAndCastsItsShadowBelow) {
  const QImage img = renderGlass(pane());
  // The image has a margin of 28 on all sides: 100 + 2 * 28 = 156 and 40 + 2 * 28 = 96. The pane's
  // centre is therefore at (78, 48).
  ASSERT_EQ(img.size(), QSize(156, 96));
  // The shadow lies under the translucent body; without it the body is a faint white veil.
  GlassOptions unshadowed = pane();
  unshadowed.shadowOpacity = 0;
  const QColor centre = renderGlass(unshadowed).pixelColor(78, 48);
  EXPECT_GT(centre.alpha(), 0);
  EXPECT_LT(centre.alpha(), 40);
  // pixelColor gives colour without the alpha multiplied in, so a white veil reads as high red
  // even at an alpha below 40.
  EXPECT_GT(centre.red(), 200);
  // This point is 8 below the pane's bottom edge, outside the body but inside the shadow, which is
  // moved down by 12.
  const QColor below = img.pixelColor(78, 28 + 40 + 8);
  EXPECT_GT(below.alpha(), 60);  // the shadow, 12 down
  EXPECT_LT(below.red(), 20);
  EXPECT_EQ(img.pixelColor(1, 1).alpha(), 0);

  const QImage slot = renderGlass(pane(GlassTint::slot));
  EXPECT_EQ(slot.pixelColor(78, 28 + 40 + 8).alpha(), 0);  // a recessed channel casts none
  GlassOptions lit = pane(GlassTint::amber);
  lit.shadowOpacity = 0;
  const QImage amber = renderGlass(lit);
  const QColor a = amber.pixelColor(78, 48);
  EXPECT_GT(a.red(), a.blue());

  EXPECT_EQ(renderGlass(pane(), 2).size(), QSize(312, 192));
}

TEST(GlassPainter, BlurSpreadsAPointAndKeepsItsWeight) {
  // The 5 by 5 white block has 18 clear pixels on every side, so the blur has room to spread
  // without losing weight over the edge. The weight starts at 25, and the tolerance is 3.75.
  QImage img(41, 41, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  for (int y = 18; y <= 22; ++y)
    for (int x = 18; x <= 22; ++x) img.setPixelColor(x, y, Qt::white);
  auto weight = [](const QImage& i) {
    double sum = 0;
    for (int y = 0; y < i.height(); ++y)
      for (int x = 0; x < i.width(); ++x) sum += i.pixelColor(x, y).alphaF();
    return sum;
  };
  const double before = weight(img);
  blurImage(img, 3);
  EXPECT_NEAR(weight(img), before, before * 0.15);  // integer division loses a little
  EXPECT_LT(img.pixelColor(20, 20).alpha(), 255);
  EXPECT_GT(img.pixelColor(26, 20).alpha(), 0);
  EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
}

TEST(GlassPainter, SurfaceStylesShadowOutsideAndLightTheTopEdgeInside) {
  EXPECT_FALSE(surfaceStyle("glassMatte", {10, 10}, 4));
  const auto primary = surfaceStyle("glassPrimary", {120, 40}, 20);
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->shadows.size(), 4u);
  EXPECT_EQ(surfaceStyle("glassArmedNoRing", {1, 1}, 0)->shadows.size(), 2u);
  const QImage img = renderBox(*primary);
  const double m = boxMargin(*primary);
  ASSERT_GT(m, 0);
  ASSERT_EQ(img.size(), QSize(static_cast<int>(120 + 2 * m), static_cast<int>(40 + 2 * m)));
  // Both samples are taken half way along the 120 wide box: one in its first row, the other 20
  // further down, at mid height.
  const QColor topEdge = img.pixelColor(static_cast<int>(m + 60), static_cast<int>(m));
  const QColor middle = img.pixelColor(static_cast<int>(m + 60), static_cast<int>(m + 20));
  EXPECT_GT(topEdge.green(), middle.green());  // the inset highlight
  EXPECT_GT(img.pixelColor(static_cast<int>(m + 60), static_cast<int>(m + 40 + 3)).alpha(), 0);  // drop shadow
}

}  // namespace
}  // namespace tq::kit
