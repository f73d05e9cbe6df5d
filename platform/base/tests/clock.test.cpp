/*
 * Checks that a fake clock can replace the process-wide one and be taken out again.
 */
#include "base/clock.h"
#include "test_support/fake_clock.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

TEST(Clock, ProcessClockCanBeReplacedAndRestored) {
  test_support::FakeClock fake(1000);
  setProcessClock(&fake);
  EXPECT_EQ(processClock().nowMs(), 1000);
  fake.advance(250);
  EXPECT_EQ(processClock().nowMs(), 1250);
  EXPECT_EQ(processClock().monotonicMs(), 250.0);
  // Null brings the real clock back, far beyond the fake's 1250.
  setProcessClock(nullptr);
  EXPECT_GT(processClock().nowMs(), 1'600'000'000'000);
}

}  // namespace
}  // namespace tq
