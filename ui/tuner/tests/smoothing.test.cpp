// The smoothing of raw frames: weights, the hold buffer, a confirmed jump and the frames dropped.
#include <gtest/gtest.h>

#include <cmath>

#include "tuner/smoothing.h"

namespace tq::tuner {
namespace {

double cents(double a, double b) { return 1200 * std::log2(a / b); }

TEST(TunerSmoother, AveragesNearbyFramesByClarityAndRefinement) {
  TunerSmoother s;
  auto first = s.feed({440, 1, false}, 440);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->note, "A");
  // Weight 1 at 440 and weight 2 (refined, clarity 1) at 441: the mean lies two thirds of the way.
  auto second = s.feed({441, 1, true}, 440);
  ASSERT_TRUE(second);
  EXPECT_NEAR(second->hz, (440 + 2 * 441) / 3.0, 1e-9);
  ASSERT_TRUE(second->rawCents);
  EXPECT_NEAR(*second->rawCents, cents(441, 440), 1e-9) << "the strobe gets the frame's own offset";
  // Only the last 8 frames count.
  for (int i = 0; i < 8; ++i) s.feed({442, 0.8, false}, 440);
  EXPECT_NEAR(s.estimateHz(), 442, 1e-9);
}

TEST(TunerSmoother, DropsUnclearOrInvalidFrames) {
  TunerSmoother s;
  for (const PitchFrame& f : {PitchFrame{440, 0.49, true}, PitchFrame{0, 1, true}, PitchFrame{-3, 1, false},
                              PitchFrame{NAN, 1, false}, PitchFrame{INFINITY, 1, false}})
    EXPECT_FALSE(s.feed(f, 440)) << f.hz << " " << f.clarity;
  EXPECT_EQ(s.estimateHz(), 0);
  EXPECT_TRUE(s.feed({440, 1.7, false}, 440)) << "clarity is clamped, not refused";
}

TEST(TunerSmoother, AFarFrameCountsOnlyOnceTheNextAgrees) {
  TunerSmoother s;
  for (int i = 0; i < 4; ++i) s.feed({220, 0.9, true}, 440);
  EXPECT_FALSE(s.feed({330, 0.9, true}, 440)) << "a stray frame sends nothing";
  EXPECT_NEAR(s.estimateHz(), 220, 1e-9);
  EXPECT_FALSE(s.feed({262, 0.9, true}, 440)) << "far from the candidate: it becomes the candidate";
  auto jumped = s.feed({263, 0.9, true}, 440);  // within 30 cents of the candidate
  ASSERT_TRUE(jumped);
  EXPECT_NEAR(jumped->hz, 262, 1e-9);
  EXPECT_EQ(jumped->note, "C");
  EXPECT_EQ(jumped->octave, 4);
  // Frames within 40 cents of the estimate join again.
  auto joined = s.feed({262.5, 0.9, true}, 440);
  ASSERT_TRUE(joined);
  EXPECT_NEAR(joined->hz, 262.25, 1e-9);
  s.reset();
  EXPECT_EQ(s.estimateHz(), 0);
}

TEST(TunerSmoother, ReadsAgainstTheReferenceItIsGiven) {
  TunerSmoother s;
  auto r = s.feed({415, 1, true}, 415);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->note, "A");
  EXPECT_TRUE(r->inTune);
}

}  // namespace
}  // namespace tq::tuner
