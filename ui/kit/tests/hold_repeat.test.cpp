/*
 * Drives HoldRepeat with a fake clock, so the times of its calls can be compared to the
 * millisecond. A press is played as pressIn, time passing, pressOut and press, and the action
 * records the clock at each call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../../foundation/tests/fake_timers.h"
#include "kit/hold_repeat.h"

namespace tq::kit {
namespace {

// The members depend on their order: repeat is built from timers, and its action writes to calls
// through this, so a Held must stay where it was made.
struct Held {
  foundation::testing::FakeTimers timers;
  std::vector<std::int64_t> calls;
  HoldRepeat repeat{timers.make(), [this] { calls.push_back(timers.clock.nowMs()); }};
  // Holds for `ms` and releases; returns the times of the calls, the release's own call included.
  std::vector<std::int64_t> hold(std::int64_t ms) {
    repeat.pressIn();
    timers.advance(ms);
    repeat.pressOut();
    repeat.press();
    return calls;
  }
};

TEST(HoldRepeat, TapsActOnReleaseAndHoldsRepeatWithoutAnExtraCall) {
  struct Case {
    std::int64_t holdMs;
    std::vector<std::int64_t> calls;
  };
  // The first repeat is due at 380 ms. A hold of 379 acts only through press(), while one of 500
  // has repeated at 380 and 490 and press() adds nothing.
  const Case cases[] = {
      {0, {0}},
      {300, {300}},
      {379, {379}},
      {380, {380}},
      {500, {380, 490}},
  };
  for (const Case& c : cases) {
    Held held;
    EXPECT_EQ(held.hold(c.holdMs), c.calls) << c.holdMs;
  }
}

TEST(HoldRepeat, TheIntervalShrinksEveryTenCallsDownTo30ms) {
  Held held;
  held.hold(3000);
  const auto& t = held.calls;
  ASSERT_GT(t.size(), 45u);
  EXPECT_EQ(t[0], 380);
  EXPECT_EQ(t[9], 380 + 9 * 110) << "110 ms for the first ten";
  EXPECT_EQ(t[10] - t[9], 66);
  EXPECT_EQ(t[19], 1370 + 10 * 66);
  // 39.6 ms apart: the whole-millisecond timer keeps the exact rhythm over ten calls.
  EXPECT_EQ(t[29], 2030 + 396);
  // Each step multiplies the interval by 0.6: 110, 66, 39.6. The next would be 23.76, so the floor
  // of 30 takes over.
  for (size_t i = 30; i < t.size(); ++i) EXPECT_EQ(t[i] - t[i - 1], 30) << i;
}

TEST(HoldRepeat, APressInStartsAfreshAndTheLatestActionIsCalled) {
  Held held;
  held.hold(500);
  int other = 0;
  held.repeat.setAction([&] { ++other; });
  held.repeat.pressIn();
  held.timers.advance(100);
  held.repeat.pressOut();
  held.repeat.press();
  EXPECT_EQ(other, 1) << "the earlier hold's mark does not swallow the next tap";
  EXPECT_EQ(held.calls.size(), 2u);
}

}  // namespace
}  // namespace tq::kit
