#include <gtest/gtest.h>

#include "stemsplit/eta.h"

namespace tq::stemsplit {
namespace {

TEST(FormatStemEta, RoundsToWhatAPersonReads) {
  struct Case {
    std::optional<double> seconds;
    const char* text;
  };
  const Case cases[] = {
      {std::nullopt, ""},           {NAN, ""},  {-3, "less than a minute left"}, {44, "less than a minute left"},
      {45, "about 1 min left"},     {899, "about 15 min left"},          {900, "about 15 min left"},
      {1190, "about 20 min left"},  {3540, "about 1 h left"},            {5400, "about 1 h 30 min left"},
      {7200, "about 2 h left"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatStemEta(c.seconds).toStdString(), c.text) << c.seconds.value_or(-1);
}

TEST(StemEtaTracker, WaitsForWarmupThenStaysWithinItsBounds) {
  StemEtaTracker t;
  EXPECT_FALSE(t.push(0, 0));
  // 1 % per second: nothing before 8 s or below 2 %.
  for (int s = 1; s < 8; ++s) EXPECT_FALSE(t.push(s / 100.0, s * 1000.0)) << s;
  auto first = t.push(0.08, 8000);
  ASSERT_TRUE(first);
  EXPECT_NEAR(*first, 92, 1);
  // Steady pace: each value falls by between half and four times the elapsed seconds.
  double last = *first;
  for (int s = 9; s < 80; ++s) {
    auto v = t.push(s / 100.0, s * 1000.0);
    ASSERT_TRUE(v);
    EXPECT_LE(*v, last - 0.5 + 1e-9) << s;
    EXPECT_GE(*v, last - 4 - 1e-9) << s;
    EXPECT_GE(*v, 5);
    last = *v;
  }
  // Near the end it never goes under 5 s; far too slow work never shows over 2 h.
  EXPECT_GE(*t.push(0.999, 80'000), 5);
  StemEtaTracker slow;
  for (int s = 0; s <= 300; s += 25) EXPECT_FALSE(slow.push(0.0, s * 1000.0));
  auto v = slow.push(0.02, 302'000);  // 2 % in five minutes: over four hours to go
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, 7200);
}

TEST(StemEtaTracker, AStallLetsTheValueRiseOnlySlowly) {
  StemEtaTracker t;
  for (int s = 0; s <= 20; ++s) (void)t.push(s / 100.0, s * 1000.0);
  double before = *t.push(0.21, 21'000);
  // No progress for 20 s and more: per push at most 0.5 s per elapsed second, counting at most 60 s.
  (void)t.push(0.21, 41'000);
  auto stalled = t.push(0.21, 141'000);
  ASSERT_TRUE(stalled);
  EXPECT_LE(*stalled, before + 0.5 * 20 + 0.5 * 60 + 1e-9);
  t.reset();
  EXPECT_FALSE(t.push(0.5, 0));
}

}  // namespace
}  // namespace tq::stemsplit
