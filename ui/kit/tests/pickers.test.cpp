/*
 * Drives the slider and the number wheel with simulated mouse input and checks the values they
 * report through their callbacks. The slider test maps pixels to values, including snapping and an
 * empty range, and the wheel test drags the rows until one is picked. The expected values follow
 * from the control sizes set in the scenes, so changing a width also changes the numbers.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "kit_fixture.h"

namespace tq::kit {
namespace {

using PickerTest = KitControlsTest;

// A width of 222 leaves 200 px of travel, from x 11 to 211. On the gain slider x 61 is 50 px in, a
// quarter of the range 0 to 2, so it reads 0.5. x 5 lies before the travel and is held at 0.
TEST_F(PickerTest, ASliderTouchTurnsIntoValuesAroundItsUnityAndSnaps) {
  QQuickItem* root = load(R"(
    Column {
      property var seen: []
      property var snapped: []
      property var actives: []
      Slider { objectName: "gain"; width: 222; min: 0; max: 2; unity: 1
        onChange: (v) => seen.push(v)
        onActive: (on) => actives.push(on) }
      Slider { objectName: "pan"; width: 222; min: -10; max: 10; snap: [0]; snapRadius: 1
        onChange: (v) => snapped.push(v) }
      Slider { objectName: "flat"; width: 222; min: 3; max: 3; value: 3; ticks: [3] }
    })");
  ASSERT_TRUE(root);
  QQuickItem* gain = find(root, "gain");
  ASSERT_TRUE(gain);
  auto at = [&](QQuickItem* s, double x) {
    return s->mapToScene(QPointF(x, 18)).toPoint();
  };
  for (double x : {111.0, 61.0, 161.0, 5.0}) QTest::mouseClick(window_.get(), Qt::LeftButton, {}, at(gain, x));
  const QVariantList seen = root->property("seen").toList();
  ASSERT_EQ(seen.size(), 4);
  EXPECT_DOUBLE_EQ(seen[0].toDouble(), 1);
  EXPECT_DOUBLE_EQ(seen[1].toDouble(), 0.5);
  EXPECT_DOUBLE_EQ(seen[2].toDouble(), 1.5);
  EXPECT_DOUBLE_EQ(seen[3].toDouble(), 0);
  // Each of the four clicks reports active twice, once on press and once on release.
  EXPECT_EQ(root->property("actives").toList().size(), 8);

  // The pan slider runs -10..10 over 200 px: 10 px per unit from x 111.
  QQuickItem* pan = find(root, "pan");
  QTest::mousePress(window_.get(), Qt::LeftButton, {}, at(pan, 115));   // 0.4: caught at 0
  QTest::mouseMove(window_.get(), at(pan, 126));                        // 1.5: held
  QTest::mouseMove(window_.get(), at(pan, 128));                        // 1.7: let go
  QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, at(pan, 128));
  const QVariantList snapped = root->property("snapped").toList();
  // The release adds no value of its own. Leaving the snap takes more than entering it: 1.5 is
  // outside the radius of 1 and is still held at 0, while 1.7 goes free. That keeps the thumb from
  // flickering at the edge of the radius.
  ASSERT_EQ(snapped.size(), 3);
  EXPECT_DOUBLE_EQ(snapped[0].toDouble(), 0);
  EXPECT_DOUBLE_EQ(snapped[1].toDouble(), 0);
  EXPECT_NEAR(snapped[2].toDouble(), 1.7, 1e-9);

  // A slider whose max equals its min keeps its thumb at the left end and draws no ticks.
  QQuickItem* flat = find(root, "flat");
  // With no range, working out a position would divide by zero, so this case needs its own answer.
  EXPECT_DOUBLE_EQ(find(flat, "view:slider-thumb")->x(), 0);
  delete root;
}

TEST_F(PickerTest, AWheelIsDraggedToARowAndLabelsRowsWithTwoDigits) {
  QQuickItem* root = load(R"(
    Item {
      property int picked: -1
      NumberWheel { objectName: "wheel:hour"; accessibilityLabel: "Hour"; count: 24; value: 0; onChange: (r) => picked = r }
    })");
  ASSERT_TRUE(root);
  QQuickItem* wheel = find(root, "wheel:hour");
  QQuickItem* rows = find(wheel, "view:wheel-rows");
  EXPECT_EQ(rows->childItems().at(5)->property("text").toString(), "05");
  EXPECT_EQ(rows->childItems().at(12)->property("text").toString(), "12");
  QTest::mousePress(window_.get(), Qt::LeftButton, {}, QPoint(48, 200));
  // Moves in 5 px steps with a 10 ms delay, so the wheel sees a steady drag and not a jump.
  // Dragging up by 100 px brings a later row to the middle, and picked starts at -1, which no row
  // has.
  for (int y = 195; y >= 100; y -= 5) QTest::mouseMove(window_.get(), QPoint(48, y), 10);
  QTest::qWait(150);  // rest before lifting: no fling
  QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, QPoint(48, 100));
  EXPECT_EQ(root->property("picked").toInt(), 2);
  delete root;
}

}  // namespace
}  // namespace tq::kit
