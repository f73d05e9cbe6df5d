// Frequencies into notes: names, octaves across the C boundary, cents signs, the half-way rule,
// the in-tune tolerance, another A4, and the raw frequency measured against the smoothed note.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tuner/reading.h"

using namespace tq::tuner;

namespace {

double at(double a4, int semitonesFromA4, double cents = 0) {
  return a4 * std::pow(2.0, (semitonesFromA4 + cents / 100) / 12);
}

struct Case {
  double hz;
  double a4;
  const char* note;
  int octave;
  double cents;
  bool inTune;
};

class Reading : public ::testing::TestWithParam<Case> {};

TEST_P(Reading, NamesTheNearestNote) {
  const auto c = GetParam();
  const auto r = hzToTunerReading(c.hz, c.a4, 0.9);
  EXPECT_EQ(std::string(r.note), c.note);
  EXPECT_EQ(r.octave, c.octave);
  EXPECT_NEAR(r.cents, c.cents, 1e-6);
  EXPECT_EQ(r.inTune, c.inTune);
  EXPECT_EQ(r.hz, c.hz);
  EXPECT_EQ(r.clarity, 0.9);
  EXPECT_FALSE(r.rawCents.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Notes, Reading,
    ::testing::Values(Case{440, 440, "A", 4, 0, true}, Case{at(440, -9), 440, "C", 4, 0, true},
                      Case{at(440, -10), 440, "B", 3, 0, true}, Case{27.5, 440, "A", 0, 0, true},
                      Case{at(440, -41), 440, "E", 1, 0, true}, Case{at(440, 2, 2.99), 440, "B", 4, 2.99, true},
                      Case{at(440, 2, -3.01), 440, "B", 4, -3.01, false}, Case{at(440, 1, 20), 440, "A#", 4, 20, false},
                      Case{at(440, 0, -49.99), 440, "A", 4, -49.99, false},
                      // Exactly half-way belongs to the upper note.
                      Case{at(440, 0, 50), 440, "A#", 4, -50, false}, Case{at(440, -10, 50), 440, "C", 4, -50, false},
                      Case{432, 432, "A", 4, 0, true}, Case{440, 432, "A", 4, 100 * 12 * std::log2(440.0 / 432), false},
                      Case{at(440, -69), 440, "C", -1, 0, true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Reading, MeasuresTheRawFrequencyAgainstTheSmoothedNote) {
  const auto r = hzToTunerReading(at(440, 0, 45), 440, 1, at(440, 0, 70));
  EXPECT_EQ(std::string(r.note), "A");
  ASSERT_TRUE(r.rawCents.has_value());
  EXPECT_NEAR(*r.rawCents, 70, 1e-6);  // beyond +50: still against A, not A#
  EXPECT_FALSE(hzToTunerReading(440, 440, 1, 0).rawCents.has_value());
}

}  // namespace
