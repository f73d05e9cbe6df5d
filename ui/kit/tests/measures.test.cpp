/*
 * Checks the kit's pure calculations: outlines written as SVG path text, the opacities of glass
 * layers, slider positions and typed times. Outlines are parsed back and probed with points and
 * bounding boxes, so both the writer and parseSvgPath have to agree on the shape. The slider tests
 * feed touch positions through SliderTouch, which keeps a caught snapping point between calls
 * until begin() clears it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/glass_outlines.h"
#include "kit/slider_map.h"
#include "kit/svg_path.h"
#include "kit/time_entry.h"

namespace tq::kit {
namespace {

TEST(GlassOutlines, WriteTheGivenNumbersAndReadBackAsTheirShapes) {
  const QString stadium = stadiumPath(100, 40);
  EXPECT_EQ(stadium, "M20 0 L80 0 A20 20 0 0 1 100 20 L100 20 A20 20 0 0 1 80 40 L20 40 A20 20 0 0 1 0 20 L0 20 "
                     "A20 20 0 0 1 20 0 Z");
  auto path = parseSvgPath(stadium);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->boundingRect(), QRectF(0, 0, 100, 40));
  EXPECT_TRUE(path->contains(QPointF(50, 20)));
  // The corner radius is 20, and (2, 2) is about 25.5 from the arc's centre at (20, 20), so it is
  // outside although the bounding box holds it.
  EXPECT_FALSE(path->contains(QPointF(2, 2))) << "the ends are round";
  EXPECT_TRUE(path->contains(QPointF(1, 20)));

  const QString crescent = crescentPath(167, 119, 128, 36, 126, true);
  // The tips are where two circles cross: one of radius 36 about (39, 119), as 167 - 128 = 39, and
  // one of radius 126 about (167, 119). Both give x 46.05 and y 119 ± 35.3. The mirrored crescent
  // has its tips at 167 + 120.95 = 287.95.
  EXPECT_EQ(crescent, "M46.05 83.7 A36 36 0 1 0 46.05 154.3 A126 126 0 0 1 46.05 83.7 Z");
  auto moon = parseSvgPath(crescent);
  ASSERT_TRUE(moon);
  EXPECT_NEAR(moon->boundingRect().left(), 167 - 128 - 36, 0.05) << "reaches round to circle A's far side";
  EXPECT_TRUE(crescentPath(167, 119, 128, 36, 126, false).startsWith("M287.95 83.7 A36 36 0 1 1"));

  const QString capsule = arcCapsulePath(100, 20, 200, 150, 300);
  auto band = parseSvgPath(capsule);
  ASSERT_TRUE(band) << capsule.toStdString();
  // The inner edge touches (150, 300) at the middle; the band hangs below it by its thickness.
  EXPECT_NEAR(band->boundingRect().top(), 300 - (190 - 190 * std::cos(100.0 / 200 / 2)), 0.5);
  EXPECT_NEAR(band->boundingRect().bottom(), 320, 0.05);
  EXPECT_TRUE(band->contains(QPointF(150, 310)));

  auto plate = parseSvgPath(bitePlateLeft(120, 80, 60, 16));
  ASSERT_TRUE(plate);
  EXPECT_EQ(plate->boundingRect(), QRectF(0, 0, 120, 80));
  EXPECT_FALSE(plate->contains(QPointF(118, 40))) << "the bite bends into the plate";
  EXPECT_TRUE(plate->contains(QPointF(60, 40)));
  auto mirror = parseSvgPath(bitePlateRight(120, 80, 60, 16));
  ASSERT_TRUE(mirror);
  EXPECT_FALSE(mirror->contains(QPointF(2, 40)));
  EXPECT_TRUE(mirror->contains(QPointF(118, 40)));
}

TEST(GlassOutlines, ASoftPaneDimsEveryLayerButTheDivider) {
  const GlassLayers soft = glassLayers(true);
  EXPECT_DOUBLE_EQ(soft.shadow, 0.45);
  EXPECT_DOUBLE_EQ(soft.rim[0], 0.15);
  EXPECT_NEAR(soft.rim[1], 0.0225, 1e-12);
  EXPECT_NEAR(soft.rim[2], 0.0675, 1e-12);
  EXPECT_DOUBLE_EQ(soft.veilTop, 0.03);
  EXPECT_DOUBLE_EQ(soft.veilBottom, 0.015);
  EXPECT_DOUBLE_EQ(soft.inner, 0.03);
  EXPECT_DOUBLE_EQ(soft.divider, 0.18);
}

TEST(Slider, MapsAroundUnityAndTouchesToValues) {
  const SliderRange unity{0, 2, 1.0};
  struct Case {
    double x, value;
  };
  // The thumb's centre travels from 11 to 211 in a width of 222. So x 61 is a ratio of 50 / 200 =
  // 0.25 and a value of 0.5, while 5 and 400 lie beyond the ends and are clamped to 0 and 2.
  for (const Case& c : {Case{111, 1}, {61, 0.5}, {161, 1.5}, {5, 0}, {400, 2}}) {
    SliderTouch touch(unity);
    EXPECT_NEAR(touch.handle(c.x, 222), c.value, 1e-9) << c.x;
  }
  EXPECT_DOUBLE_EQ(sliderRatio(0.5, unity), 0.25);
  EXPECT_DOUBLE_EQ(sliderRatio(1.5, {0, 2, 3.0}), 0.75) << "a unity outside the range is ignored";
  EXPECT_DOUBLE_EQ(sliderRatio(1.5, {0, 2, std::nan("")}), 0.75);
  EXPECT_DOUBLE_EQ(sliderRatio(7, {1, 1, {}}), 0) << "a range without width keeps the thumb at the left";
  EXPECT_DOUBLE_EQ(sliderX(7, {1, 1, {}}, 222), 11);
  EXPECT_DOUBLE_EQ(sliderX(2, unity, 222), 211);
  EXPECT_DOUBLE_EQ(sliderValue(-1, unity), 0);
  EXPECT_DOUBLE_EQ(sliderValue(0.75, unity), 1.5);
}

TEST(Slider, ACaughtSnappingPointHoldsUntilTheValueLeavesItsWiderReach) {
  // Width 222 over -10..10: x = 111 + 10 * value.
  SliderTouch touch({-10, 10, {}}, {0}, 1);
  auto at = [&](double value) { return touch.handle(111 + 10 * value, 222); };
  touch.begin();
  EXPECT_DOUBLE_EQ(at(-1), 0);
  EXPECT_DOUBLE_EQ(at(1.5), 0) << "held within 1.6 of the caught point";
  EXPECT_DOUBLE_EQ(at(-1.5), 0);
  EXPECT_DOUBLE_EQ(at(1.7), 1.7) << "released beyond it";
  EXPECT_DOUBLE_EQ(at(1.5), 1.5) << "not caught again until within the radius";
  EXPECT_DOUBLE_EQ(at(0.9), 0);
  // The point was caught again at 0.9, so without this call 1.5 would still be within the holding
  // reach and give 0.
  touch.begin();
  EXPECT_DOUBLE_EQ(at(1.5), 1.5) << "a new touch starts uncaught";
}

TEST(TimeEntry, ReadsTimesLoosely) {
  struct Case {
    const char* text;
    std::optional<int> minutes;
  };
  // Results are minutes after midnight: 16 * 60 + 30 = 990. Twelve wraps, so 12am is 0 and 12pm is
  // 720. Minutes need two digits, which refuses 9:5, and neither hour 24 nor 13 with pm is
  // accepted.
  const Case cases[] = {{"16:30", 990}, {"1630", 990},  {"4.30pm", 990}, {"  4 30 PM ", 990},
                        {"4pm", 960},   {"9", 540},     {"12am", 0},     {"12pm", 720},
                        {"12:15am", 15}, {"13pm", {}},  {"24", {}},      {"9:5", {}},
                        {"pm", {}},     {"", {}},       {"23:59", 1439}, {"ab", {}}};
  for (const Case& c : cases) EXPECT_EQ(parseTimeLoose(QString::fromUtf8(c.text)), c.minutes) << c.text;
}

}  // namespace
}  // namespace tq::kit
