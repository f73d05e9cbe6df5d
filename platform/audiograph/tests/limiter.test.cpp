// The peak limiter's edge cases: bit-exact pass-through under the ceiling, the hold in frames,
// no pumping on a steady tone, snapping back to unity, and idle time counted as silence.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audiograph/context.h"
#include "audiograph/limiter.h"

using namespace tq::audiograph;

namespace {

// A stereo block with one vector per channel. Running it changes the samples in place and returns
// the limiter's count, which is 0 when nothing was limited. Both vectors must keep the same
// length, since only the left one's size is passed on.
struct Block {
  std::vector<float> l, r;
  explicit Block(std::size_t n, float v = 0) : l(n, v), r(n, v) {}
  int run(PeakLimiterDsp& dsp) {
    float* ch[2] = {l.data(), r.data()};
    return dsp.process(ch, 2, static_cast<int>(l.size()));
  }
};

// A ceiling of -0.3 dB is 10^(-0.3/20), about 0.96605. The 20 ms hold is 882 frames at 44100 Hz
// and 960 at 48000 Hz.
PeakLimiterDsp makeLimiter(double rate) { return PeakLimiterDsp(rate, -0.3, 20, 60); }

TEST(PeakLimiter, CeilingAndHoldFollowTheSampleRate) {
  EXPECT_NEAR(makeLimiter(44100).ceiling(), 0.96605, 1e-5);
  EXPECT_EQ(makeLimiter(44100).holdSamples(), 882);
  EXPECT_EQ(makeLimiter(48000).holdSamples(), 960);
  EXPECT_LE(static_cast<float>(makeLimiter(48000).ceiling()), std::pow(10.0, -0.3 / 20));
}

TEST(PeakLimiter, BlockAtOrUnderTheCeilingPassesBitExact) {
  auto dsp = makeLimiter(48000);
  float top = static_cast<float>(dsp.ceiling());
  // Rounding to float can land just above the double ceiling, so this steps down to the nearest
  // float that still passes.
  if (top > dsp.ceiling()) top = std::nextafter(top, 0.f);
  Block b(128);
  for (std::size_t i = 0; i < 128; ++i) b.l[i] = b.r[i] = top * std::sin(static_cast<float>(i));
  // Puts one sample right at the boundary, which the sine values are not sure to reach.
  b.l[3] = top;
  const Block before = b;
  EXPECT_EQ(b.run(dsp), 0);
  EXPECT_EQ(b.l, before.l);
  EXPECT_EQ(b.r, before.r);
}

TEST(PeakLimiter, ANaNSampleLeavesAsSilenceAndTheRestPassesUntouched) {
  auto dsp = makeLimiter(48000);
  Block b(128, 0.25f);
  // Only the left sample is NaN; the right one of the same frame must survive, so the replacement
  // is per sample.
  b.l[7] = std::nanf("");
  EXPECT_EQ(b.run(dsp), 0);
  EXPECT_EQ(b.l[7], 0.f);
  EXPECT_EQ(b.l[8], 0.25f);
  EXPECT_EQ(b.r[7], 0.25f);
}

TEST(PeakLimiter, SinglePeakComesOutAtTheCeilingThenHoldsForTwentyMs) {
  auto dsp = makeLimiter(44100);
  Block b(2048, 0.1f);
  b.l[0] = 2.0f;
  b.run(dsp);
  // A peak of 2.0 needs a gain of about 0.483. The peak is on the left, yet the checks below read
  // the right channel, because one gain serves both. Frames 1 to 882 hold it, and frame 883 is the
  // first to recover.
  const double g = dsp.ceiling() / 2.0;
  EXPECT_EQ(b.l[0], static_cast<float>(2.0 * g));
  EXPECT_LE(std::fabs(b.l[0]), static_cast<float>(dsp.ceiling()));
  for (int n = 1; n <= 882; ++n) ASSERT_EQ(b.r[n], static_cast<float>(0.1f * g)) << n;
  EXPECT_GT(b.r[883], static_cast<float>(0.1f * g));
}

TEST(PeakLimiter, SteadyToneAtTheLimitKeepsTheGainConstant) {
  auto dsp = makeLimiter(48000);
  const int n = 48000;
  Block b(static_cast<std::size_t>(n));
  // At 100 Hz a crest of either sign comes every 240 frames, well inside the 960-frame hold, so
  // the gain has no chance to recover between crests. The block is 100 whole periods, so the
  // second run continues in phase.
  for (int i = 0; i < n; ++i) b.l[i] = b.r[i] = static_cast<float>(1.5 * std::sin(2 * std::numbers::pi * 100 * i / 48000.0));
  b.run(dsp);
  const double settled = dsp.gain();
  Block again = b;
  for (int i = 0; i < n; ++i) again.l[i] = again.r[i] = static_cast<float>(1.5 * std::sin(2 * std::numbers::pi * 100 * i / 48000.0));
  again.run(dsp);
  EXPECT_EQ(dsp.gain(), settled);
  for (float s : again.l) ASSERT_LE(std::fabs(s), static_cast<float>(dsp.ceiling()));
}

TEST(PeakLimiter, ReductionBelowSnapReturnsToUnityAndTheFastPath) {
  auto dsp = makeLimiter(48000);
  Block peak(1, 3.0f);
  peak.run(dsp);
  // One second is long enough for the hold and the recovery. Gain is then compared with exactly
  // 1.0, because merely approaching unity would keep later blocks from passing bit-exact.
  Block quiet(48000, 0.001f);
  quiet.run(dsp);
  EXPECT_EQ(dsp.gain(), 1.0);
  EXPECT_EQ(dsp.reduction(), 0.0);
  Block next(128, 0.5f);
  EXPECT_EQ(next.run(dsp), 0);
  EXPECT_EQ(next.l[0], 0.5f);
}

TEST(PeakLimiter, IdleTimeCountsAsSilence) {
  auto a = makeLimiter(48000), b = makeLimiter(48000);
  Block pa(1, 2.0f), pb(1, 2.0f);
  pa.run(a);
  pb.run(b);
  // 20 blocks of 128 are 2560 frames, past the 960-frame hold, so the comparison covers recovery
  // as well.
  for (int q = 0; q < 20; ++q) {
    a.idle(128);
    Block s(128, 0.f);
    s.run(b);
  }
  EXPECT_DOUBLE_EQ(a.gain(), b.gain());
  // Shows that the gain really had begun to rise; two limiters stuck at the held gain would also
  // be equal.
  EXPECT_GT(a.gain(), a.ceiling() / 2.0);
}

TEST(PeakLimiter, RunsAsAProcessorNodeAndReportsStatistics) {
  auto ctx = OfflineContext::create(2, 4800, 48000);
  auto proc = std::make_shared<LimiterProcessor>(48000, -0.3, 20, 60);
  auto node = ctx->createProcessor(proc, 2, 2);
  auto loud = ctx->createConstantSource();
  loud->offset().setValue(1.5f);
  loud->connect(node);
  node->connect(ctx->destination());
  loud->start(0);
  const auto out = ctx->startRendering();
  for (float s : out.channels[0]) ASSERT_LE(s, 0.96606f);
  const auto stats = proc->takeStatsNow();
  EXPECT_FLOAT_EQ(static_cast<float>(stats.peakIn), 1.5f);
  // 4800 frames need 37.5 quanta, so 38 are rendered, or 38 * 128 = 4864 frames. The constant 1.5
  // is over the ceiling throughout, so all of them count as limited.
  EXPECT_EQ(stats.limitedFrames, 4864);  // 38 whole quanta
  EXPECT_EQ(stats.blocks, 38);
}

}  // namespace
