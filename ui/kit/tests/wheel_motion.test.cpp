#include <gtest/gtest.h>

#include <vector>

#include "../../foundation/tests/fake_timers.h"
#include "kit/wheel_motion.h"

namespace tq::kit {
namespace {

struct Wheel {
  foundation::testing::FakeTimers timers;
  std::vector<int> reported;
  WheelMotion motion{timers.clock, timers.make()};
  explicit Wheel(int count = 24) {
    motion.setCount(count);
    motion.onChange = [this](int row) { reported.push_back(row); };
  }
  // Moves time on in 16 ms frames until the wheel rests (or a second passes).
  void run(int ms = 1000) {
    for (int t = 0; t < ms; t += 16) {
      timers.advance(16);
      motion.frame();
    }
  }
  // Drags from y 300 by `dy` in 10 ms steps of `step` pixels.
  void drag(double dy, double step) {
    motion.press(300);
    double y = 300;
    while (std::abs(y - 300) < std::abs(dy)) {
      timers.advance(10);
      y += dy > 0 ? step : -step;
      motion.move(y);
    }
  }
};

TEST(WheelMotion, ASlowReleaseSettlesOnTheNearestRowAndReportsItAtOnce) {
  Wheel w;
  w.drag(-100, 5);
  w.timers.advance(200);  // rests before lifting
  w.motion.release();
  EXPECT_EQ(w.reported, std::vector<int>{2});  // at the moment of release
  w.run();
  EXPECT_DOUBLE_EQ(w.motion.position(), 88);
  EXPECT_EQ(w.reported, std::vector<int>{2});
}

TEST(WheelMotion, AFlingCarriesOnByItsVelocityTimes140Ms) {
  Wheel w;
  w.drag(-100, 10);  // 1 px per ms upwards
  w.motion.release();
  ASSERT_EQ(w.reported.size(), 1u);
  EXPECT_EQ(w.reported[0], 5);  // near 100 + 140 = 240
  w.run();
  EXPECT_DOUBLE_EQ(w.motion.position(), 220);

  Wheel cancelled;
  cancelled.drag(-100, 10);
  cancelled.motion.release(false);  // a cancelled press never flings
  EXPECT_EQ(cancelled.reported, std::vector<int>{2});
}

TEST(WheelMotion, ScrollEventsMoveTheTargetAndSettle120MsAfterTheLast) {
  Wheel w;
  for (int i = 0; i < 3; ++i) {
    w.motion.scroll(100, ScrollMode::pixel);
    w.timers.advance(30);
    w.motion.frame();
  }
  EXPECT_DOUBLE_EQ(w.motion.target(), 150);
  EXPECT_TRUE(w.reported.empty());
  w.timers.advance(89);
  EXPECT_TRUE(w.reported.empty());
  w.timers.advance(1);
  EXPECT_EQ(w.reported, std::vector<int>{3});
  w.run();
  EXPECT_DOUBLE_EQ(w.motion.position(), 132);

  Wheel lines;
  lines.motion.scroll(3, ScrollMode::line);  // 48 px
  EXPECT_DOUBLE_EQ(lines.motion.target(), 48);
  lines.motion.scroll(1, ScrollMode::page);
  EXPECT_DOUBLE_EQ(lines.motion.target(), 268);
}

TEST(WheelMotion, StopsAtItsFirstAndLastRows) {
  Wheel w(10);
  w.drag(200, 10);  // downwards from row 0
  EXPECT_DOUBLE_EQ(w.motion.position(), 0);
  w.motion.release();
  w.drag(-2000, 40);
  EXPECT_DOUBLE_EQ(w.motion.position(), 9 * 44);
  w.motion.release();
  EXPECT_EQ(w.reported, std::vector<int>{9});
  w.motion.scroll(5000, ScrollMode::pixel);
  EXPECT_DOUBLE_EQ(w.motion.target(), 9 * 44);
}

TEST(WheelMotion, ATapSettlesBackAndOwnerValuesJumpWithoutReporting) {
  Wheel w;
  w.motion.setValue(7);
  EXPECT_DOUBLE_EQ(w.motion.position(), 7 * 44);
  w.motion.press(300);
  w.timers.advance(20);
  w.motion.move(302);  // within the slop
  w.motion.release();
  w.run();
  EXPECT_DOUBLE_EQ(w.motion.position(), 7 * 44);
  EXPECT_TRUE(w.reported.empty());

  // A value arriving during a drag only replaces the committed row, so the drag's row is reported.
  w.drag(-44, 4);
  w.motion.setValue(3);
  EXPECT_DOUBLE_EQ(w.motion.position(), 8 * 44);
  w.timers.advance(200);
  w.motion.release();
  EXPECT_EQ(w.reported, std::vector<int>{8});
}

TEST(WheelMotion, AShrunkListJumpsToItsLastRowSilently) {
  Wheel w(60);
  w.motion.setValue(50);
  w.motion.setCount(24);
  EXPECT_DOUBLE_EQ(w.motion.position(), 23 * 44);
  EXPECT_EQ(w.motion.highlighted(), 23);
  EXPECT_TRUE(w.reported.empty());
}

}  // namespace
}  // namespace tq::kit
