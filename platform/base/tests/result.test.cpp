#include "base/result.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

// Asking a result for what it does not hold is a programming error: the build keeps assertions on
// so that a test trips over it instead of reading the wrong alternative.
TEST(ResultDeathTest, AskingForWhatIsNotHeldTripsAnAssertion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)Result<int>(fail("gone")).value(), "ok\\(\\)");
  EXPECT_DEATH((void)Result<int>(7).reason(), "!ok\\(\\)");
  EXPECT_DEATH((void)Status().reason(), "!ok\\(\\)");
}

}  // namespace
}  // namespace tq
