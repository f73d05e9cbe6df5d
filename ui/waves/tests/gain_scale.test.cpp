/*
 * Checks the fader's gain scale with tables of inputs and expected results: both conversions
 * between decibels and linear gain, the rounding to half decibels and the text readout. The tables
 * include values outside the range and inputs that are not finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "waves/gain_scale.h"

namespace tq::waves {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(GainScale, DecibelsBecomeLinearGainWithSilenceAtTheBottomAndACeilingAtTwelve) {
  struct Case {
    double db, gain;
  } cases[] = {{0, 1}, {-6, 0.501187}, {6, 1.995262}, {12, GAIN_MAX_LINEAR}, {18, GAIN_MAX_LINEAR},
               {-23.5, 0.066834}, {-24, 0}, {-40, 0}, {kNaN, 0}, {kInf, 0}, {-kInf, 0}};
  for (const auto& c : cases) EXPECT_NEAR(dbToGain(c.db), c.gain, 1e-6) << c.db;
  // The table allows a difference of 1e-6; the ceiling itself has to be met exactly.
  EXPECT_DOUBLE_EQ(dbToGain(12), GAIN_MAX_LINEAR);
}

TEST(GainScale, LinearGainBecomesDecibelsWithinTheFaderRange) {
  struct Case {
    // A gain of 0.01 is -40 dB and is clamped to -24. Infinity also gives -24, not the upper end.
    double gain, db;
  } cases[] = {{1, 0}, {0.5, -6.0206}, {2, 6.0206}, {10, 12}, {0.01, -24}, {0, -24}, {-1, -24}, {kNaN, -24},
               {kInf, -24}};
  for (const auto& c : cases) EXPECT_NEAR(gainToDb(c.gain), c.db, 1e-4) << c.gain;
  for (double db : {-23.5, -6.0, 0.0, 3.5, 11.5}) EXPECT_NEAR(gainToDb(dbToGain(db)), db, 1e-9) << "round trip " << db;
}

TEST(GainScale, QuantizingRoundsToHalfDecibelsWithHalvesTowardsPlusInfinity) {
  struct Case {
    // -6.25 lies halfway between -6.5 and -6 and goes up to -6.
    double in, out;
  } cases[] = {{0.2, 0}, {0.25, 0.5}, {-0.25, 0}, {-0.26, -0.5}, {3.74, 3.5}, {3.75, 4}, {-6.2, -6}, {-6.25, -6},
               {-6.3, -6.5}, {-0.1, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(quantizeDb(c.in), c.out) << c.in;
  // Minus zero compares equal to 0, so the table above cannot detect it.
  EXPECT_FALSE(std::signbit(quantizeDb(-0.1))) << "no negative zero";
}

TEST(GainScale, ReadoutsUseTheTypographicMinusAndDropWholeDecimals) {
  struct Case {
    double db;
    // The readout rounds to half decibels first, so 3.4 reads as +3.5 and -0.2 as a plain 0.
    const char* text;
  } cases[] = {{0, "0 dB"},        {0.2, "0 dB"},          {-0.2, "0 dB"},        {3.5, "+3.5 dB"},
               {3.4, "+3.5 dB"},   {-6, "\u22126 dB"},     {-6.5, "\u22126.5 dB"}, {12, "+12 dB"},
               {-23.5, "\u221223.5 dB"}, {-24, "\u2212\u221E"}, {-30, "\u2212\u221E"}, {kNaN, "\u2212\u221E"}};
  for (const auto& c : cases) EXPECT_EQ(fmtGainDb(c.db), QString::fromUtf8(c.text)) << c.db;
}

}  // namespace
}  // namespace tq::waves
