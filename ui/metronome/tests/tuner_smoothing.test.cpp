/*
 * Feeds pitch frames one at a time to a TunerSmoother and checks the averaged pitch, the
 * confirmation of jumps, the dropping of unusable frames and the trace lines. Each test builds its
 * own Rig and calls start with the A4 reference in Hz before the first frame. Time moves only when
 * a test advances the fake clock.
 */
#include "metronome/tuner_smoothing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tq::metronome {
namespace {

struct Rig {
  FakeClock clock;
  std::vector<std::string> lines;
  // Declared last because it holds the clock's address and a lambda that writes to lines. The
  // lambda captures this, so a Rig must not be copied or moved.
  TunerSmoother smoother{[this](const std::string& l) { lines.push_back(l); }, &clock};
  std::optional<tuner::TunerReading> frame(double hz, double clarity = 0.9, bool refined = false) {
    TunerFrame f;
    f.hz = hz;
    f.clarity = clarity;
    f.refined = refined;
    f.sampleRate = 48000;
    return smoother.frame(f);
  }
};

TEST(TunerSmoothing, ReadingsFollowTheWeightedMeanOfTheHold) {
  Rig rig;
  rig.smoother.start(440);
  ASSERT_TRUE(rig.frame(440));
  EXPECT_NEAR(rig.frame(441)->hz, 440.5, 1e-9);
  EXPECT_NEAR(rig.frame(439)->hz, 440, 1e-9);
  // A refined frame weighs twice: (440 + 441 + 439 + 2 x 443) / 5.
  EXPECT_NEAR(rig.frame(443, 0.9, true)->hz, 441.2, 1e-9);
  EXPECT_EQ(rig.frame(441.2)->note, "A");
}

TEST(TunerSmoothing, AJumpIsTakenOnlyWhenTheNextFrameConfirmsIt) {
  Rig rig;
  rig.smoother.start(440);
  rig.frame(440);
  EXPECT_FALSE(rig.frame(660));       // held back
  EXPECT_EQ(rig.smoother.estimate(), 440);
  auto r = rig.frame(662);            // within 30 cents of the candidate: the estimate jumps
  ASSERT_TRUE(r);
  // The new hold starts from 662 alone; averaging in the candidate would give 661.
  EXPECT_EQ(r->hz, 662);
  EXPECT_FALSE(rig.frame(440));       // back far away: a candidate again
  EXPECT_NEAR(rig.frame(663)->hz, 662.5, 1e-9);  // near the estimate: joins the new hold
}

TEST(TunerSmoothing, UnclearOrEmptyFramesProduceNothing) {
  Rig rig;
  rig.smoother.start(440);
  EXPECT_FALSE(rig.frame(440, 0.49));
  EXPECT_FALSE(rig.frame(0));
  EXPECT_FALSE(rig.frame(std::nan("")));
  TunerFrame noClarity;
  noClarity.hz = 440;
  EXPECT_FALSE(rig.smoother.frame(noClarity));
  EXPECT_EQ(rig.smoother.estimate(), 0);
}

TEST(TunerSmoothing, TracesTheStartTheReferenceAndAReadingEveryFiveSeconds) {
  Rig rig;
  rig.smoother.start(442);
  rig.frame(440.12346, 0.9, true);
  rig.clock.advance(4999);
  rig.frame(440);
  rig.smoother.setReference(440);
  rig.clock.advance(1);
  rig.frame(440);
  // Start, first reading, reference, second reading: the frame at 4999 ms adds no line, the one at
  // 5000 ms does.
  ASSERT_EQ(rig.lines.size(), 4u);
  EXPECT_EQ(rig.lines[0], "tuner start: A4=442 Hz");
  // 1200 x log2(440.12346 / 442) is about -7.37 cents.
  EXPECT_EQ(rig.lines[1].rfind("tuner reading: rawHz=440.1235 A4=442 cents=-7.", 0), 0u) << rig.lines[1];
  EXPECT_NE(rig.lines[1].find(" sr=48000 refined=true"), std::string::npos);
  EXPECT_EQ(rig.lines[2], "tuner reference: A4=440 Hz");
  EXPECT_NE(rig.lines[3].find("refined=false"), std::string::npos);
}

}  // namespace
}  // namespace tq::metronome
