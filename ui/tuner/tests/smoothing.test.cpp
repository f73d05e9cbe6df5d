// The smoothing of raw frames: weights, the hold buffer, a confirmed jump, the frames dropped, the
// reference and the trace lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tuner/smoothing.h"
#include "test_support/fake_clock.h"

namespace tq::tuner {
namespace {

double cents(double a, double b) { return 1200 * std::log2(a / b); }

struct Rig {
  test_support::FakeClock clock;
  std::vector<std::string> lines;
  TunerSmoother smoother{[this](const std::string& l) { lines.push_back(l); }, &clock};
  explicit Rig(double a4 = 440) { smoother.start(a4); }
  std::optional<TunerReading> frame(double hz, double clarity = 0.9, bool refined = false) {
    PitchFrame f;
    f.hz = hz;
    f.clarity = clarity;
    f.refined = refined;
    f.sampleRate = 48000;
    return smoother.frame(f);
  }
};

TEST(TunerSmoother, AveragesNearbyFramesByClarityAndRefinement) {
  Rig rig;
  ASSERT_TRUE(rig.frame(440));
  EXPECT_NEAR(rig.frame(440.5)->hz, 440.25, 1e-9);
  EXPECT_NEAR(rig.frame(440)->hz, 440 + 0.5 / 3, 1e-9);
  // A refined frame weighs twice: (440 + 440.5 + 440 + 2 x 440.5) / 5.
  auto refined = rig.frame(440.5, 0.9, true);
  ASSERT_TRUE(refined);
  EXPECT_NEAR(refined->hz, 440.3, 1e-9);
  ASSERT_TRUE(refined->rawCents);
  EXPECT_NEAR(*refined->rawCents, cents(440.5, 440), 1e-9) << "the strobe gets the frame's own offset";
  EXPECT_EQ(rig.frame(440.3)->note, "A");
  // Only the last 8 frames count.
  for (int i = 0; i < 8; ++i) rig.frame(442, 0.8);
  EXPECT_NEAR(rig.smoother.estimate(), 442, 1e-9);
}

// A string tuned up while it sounds, or plucked again after a retune, is read where the newest
// frame is: the hold no longer drags the reading back towards the frames it left.
TEST(TunerSmoother, APitchThatMovesIsReadWithinThreeCentsOfItsNewestFrame) {
  auto at = [](double c) { return 440 * std::pow(2, c / 1200); };
  const struct {
    const char* what;
    std::vector<double> frames;  // cents from A4
    double within;               // every reading from the ninth on, from its frame
  } cases[] = {
      {"a step of 20 cents", {-20, -20, -20, -20, -20, -20, -20, -20, 0, 0, 0, 0}, 0.01},
      {"a glide of 3 cents a frame", {-30, -27, -24, -21, -18, -15, -12, -9, -6, -3, 0, 3, 6}, 3},
      {"a slow glide of 1 cent a frame", {-12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0}, 1.6},
  };
  for (const auto& c : cases) {
    Rig rig;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const auto r = rig.frame(at(c.frames[i]), 0.95, true);
      ASSERT_TRUE(r) << c.what;
      if (i >= 8) EXPECT_LE(std::abs(r->cents - c.frames[i]), c.within) << c.what << ", frame " << i;
    }
  }
  // A steady note still settles: frames a cent either side of A4 read within a fifth of a cent.
  Rig steady;
  std::optional<TunerReading> last;
  for (int i = 0; i < 8; ++i) last = steady.frame(at(i % 2 ? 1 : -1), 0.95, true);
  EXPECT_LE(std::abs(last->cents), 0.2);
}

// A low string's first frames come sharp (or flat) and settle over a few frames, each closer than the
// 3 cents that leave the hold: averaged with the ones before, the reading would trail them by a frame.
TEST(TunerSmoother, FramesSettlingOneWayAreReadAtTheNewestWhileJitterIsStillAveraged) {
  const double e2 = 82.4069;
  auto at = [&](double c) { return e2 * std::pow(2, c / 1200); };
  const struct {
    const char* what;
    std::vector<double> frames;  // cents from E2
    std::size_t from;            // readings from this frame on
    double within;               // of their own frame
  } cases[] = {
      // An E2 as the capture read it: the third frame is the first within 5 cents.
      {"settling from sharp", {8.68, 5.96, 4.91, 3.89, 3.43, 0.02, 0.06}, 2, 0.25},
      {"settling from flat", {-8.68, -5.96, -4.91, -3.89, -3.43, -0.02, -0.06}, 2, 0.25},
      {"settling in steps of 0.6 cents", {3.6, 3.0, 2.4, 1.8, 1.2, 0.6, 0}, 2, 0.01},
  };
  for (const auto& c : cases) {
    Rig rig;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const auto r = rig.frame(at(c.frames[i]), 0.95, i >= 5);
      ASSERT_TRUE(r) << c.what;
      if (i >= c.from) {
        EXPECT_NEAR(r->cents, c.frames[i], c.within) << c.what << ", frame " << i;
      }
    }
  }
  // Jitter that turns back, or steps under half a cent, is still a steady note and averaged.
  const struct {
    const char* what;
    std::vector<double> frames;
    double reads;
  } steady[] = {
      {"jitter of 0.8 cents either way", {0.4, -0.4, 0.4, -0.4, 0.4, -0.4, 0.4, -0.4}, 0},
      {"steps of 0.6 cents that turn back each time", {0, 0.6, 0, 0.6, 0, 0.6, 0, 0.6}, 0.3},
      {"steps of 0.4 cents", {0, 0.4, 0.8, 1.2, 1.6, 2.0}, 1.0},
  };
  for (const auto& c : steady) {
    Rig rig;
    std::optional<TunerReading> last;
    for (double f : c.frames) last = rig.frame(at(f), 0.95, true);
    EXPECT_NEAR(last->cents, c.reads, 0.05) << c.what;
  }
}

TEST(TunerSmoother, DropsUnclearOrInvalidFramesAndClampsClarity) {
  Rig rig;
  for (double hz : {0.0, -3.0, std::nan(""), std::numeric_limits<double>::infinity()}) EXPECT_FALSE(rig.frame(hz)) << hz;
  EXPECT_FALSE(rig.frame(440, 0.49, true));
  PitchFrame noClarity;
  noClarity.hz = 440;
  EXPECT_FALSE(rig.smoother.frame(noClarity));
  EXPECT_EQ(rig.smoother.estimate(), 0);
  EXPECT_TRUE(rig.frame(440, 1.7)) << "clarity is clamped, not refused";
}

TEST(TunerSmoother, AFarFrameCountsOnlyOnceTheNextAgreesAndTheJumpStartsAtThatFrame) {
  Rig rig;
  for (int i = 0; i < 4; ++i) rig.frame(220, 0.9, true);
  EXPECT_FALSE(rig.frame(330, 0.9, true)) << "a stray frame sends nothing";
  EXPECT_NEAR(rig.smoother.estimate(), 220, 1e-9);
  EXPECT_FALSE(rig.frame(262, 0.9, true)) << "far from the candidate: it becomes the candidate";
  auto jumped = rig.frame(263, 0.9, true);  // within 30 cents of the candidate
  ASSERT_TRUE(jumped);
  EXPECT_NEAR(jumped->hz, 263, 1e-9);
  EXPECT_EQ(jumped->note, "C");
  EXPECT_EQ(jumped->octave, 4);
  // Frames within 40 cents of the estimate join the new hold.
  auto joined = rig.frame(262.8, 0.9, true);
  ASSERT_TRUE(joined);
  EXPECT_NEAR(joined->hz, 262.9, 1e-9);
  rig.smoother.start(440);
  EXPECT_EQ(rig.smoother.estimate(), 0);
}

TEST(TunerSmoother, ReadsAgainstItsReference) {
  Rig rig(415);
  auto r = rig.frame(415, 1, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->note, "A");
  EXPECT_TRUE(r->inTune);
  rig.smoother.setReference(440);
  EXPECT_NE(rig.frame(415.5)->note, "A");  // a G sharp at A4 = 440
}

TEST(TunerSmoother, TracesTheStartTheReferenceAndAReadingEveryFiveSeconds) {
  Rig rig(442);
  rig.frame(440.12346, 0.9, true);
  rig.clock.advance(4999);
  rig.frame(440);
  rig.smoother.setReference(440);
  rig.clock.advance(1);
  rig.frame(440);
  ASSERT_EQ(rig.lines.size(), 4u);
  EXPECT_EQ(rig.lines[0], "tuner start: A4=442 Hz");
  EXPECT_EQ(rig.lines[1].rfind("tuner reading: rawHz=440.1235 A4=442 cents=-7.", 0), 0u) << rig.lines[1];
  EXPECT_NE(rig.lines[1].find(" sr=48000 refined=true"), std::string::npos);
  EXPECT_EQ(rig.lines[2], "tuner reference: A4=440 Hz");
  EXPECT_NE(rig.lines[3].find("refined=false"), std::string::npos);
}

TEST(TunerSmoother, ReadsAnEventsPayloadAndLeavesMissingFieldsEmpty) {
  const auto f = pitchFrameFromEvent(Json::parse(R"({"hz":440.5,"clarity":0.8,"refined":true,"sampleRate":44100})"));
  EXPECT_EQ(f.hz, 440.5);
  EXPECT_EQ(f.clarity, 0.8);
  EXPECT_TRUE(f.refined);
  EXPECT_EQ(f.sampleRate, 44100);
  const auto empty = pitchFrameFromEvent(Json::parse(R"({"hz":"440","refined":1})"));
  EXPECT_EQ(empty.hz, 0);
  EXPECT_FALSE(empty.clarity);
  EXPECT_FALSE(empty.refined);
  EXPECT_FALSE(empty.sampleRate);
}

}  // namespace
}  // namespace tq::tuner
