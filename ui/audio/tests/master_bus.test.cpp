// The master bus rendered offline: soft clip, the sample-exact switch to the limiter, master volume
// ramps pinned at 0.096 s, ducking fades, and stored volume texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "audio/master_bus.h"
#include "audiograph/device.h"
#include "test_support/fake_clock.h"

using namespace tq;
using namespace tq::audio;

namespace {

constexpr double kBusRate = 48000;

// The source is a constant, so each output sample divided by `level` is the gain of the bus at
// that frame, and the tests can compare single frames. The bus follows later changes to `volume`,
// which is declared before it and so is destroyed after it.
struct BusRig {
  std::shared_ptr<audiograph::OfflineContext> ctx;
  MasterVolume volume;
  std::unique_ptr<MasterBus> bus;
  std::shared_ptr<audiograph::ConstantSourceNode> source;
  BusRig(double seconds, float level, bool limiter = true) : ctx(audiograph::OfflineContext::create(2, static_cast<std::size_t>(seconds * kBusRate), kBusRate)) {
    bus = std::make_unique<MasterBus>(ctx, volume, 1.0, MasterBus::Options{limiter});
    source = ctx->createConstantSource();
    source->offset().setValue(level);
    source->connect(bus->input());
    source->start(0);
  }
};

TEST(SoftClip, IsLinearToTheKneeAndStaysInsideFullScale) {
  // Beyond the knee at 0.95 the result is 0.95 + 0.05 * tanh((|u| - 0.95) / 0.05) with the sign of
  // the input. For 1.0 the argument is 1 and the result about 0.988; for -2 it is 21, which is
  // practically -1.
  const struct {
    double u, expected;
  } cases[] = {{0, 0}, {0.5, 0.5}, {0.95, 0.95}, {-0.95, -0.95}, {1.0, 0.95 + 0.05 * std::tanh(1.0)}, {-2, -0.95 - 0.05 * std::tanh(21.0)}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(softClipSample(c.u), c.expected) << c.u;
  // The table spans inputs from -4 to 4 and stores outputs at a quarter of their size, hence the
  // factor 4 in the checks. Its odd length puts a point exactly on zero, at index 4096.
  const auto curve = softClipCurve();
  ASSERT_EQ(curve.size(), 8193u);
  for (std::size_t i = 0; i < curve.size(); ++i) {
    ASSERT_LE(std::fabs(curve[i] * 4), 1.f) << i;
    if (i > 0) {
      ASSERT_GE(curve[i], curve[i - 1]) << i;
    }
    // `x` is the table position from -1 to 1 and 4 * x the input it stands for. Index 4608 gives x
    // = 0.125, an input of 0.5, which is below the knee, so the stored value is again 0.125.
    const double x = static_cast<double>(i) / 8192 * 2 - 1;
    if (std::fabs(4 * x) <= 0.95) {
      ASSERT_EQ(curve[i], static_cast<float>(x)) << i;  // exactly linear
    }
  }
  EXPECT_EQ(curve.front() * 4, -1.f);  // beyond +-4 the shaper holds its ends
  EXPECT_EQ(curve.back() * 4, 1.f);
  EXPECT_EQ(curve[4096], 0.f);
}

TEST(MasterBus, SwitchesToTheLimiterWithoutAGapOrADoubledFrame) {
  // A level of 0.5 lies below the knee, so both paths must pass it unchanged. A frame with neither
  // path would read 0 and a frame with both would read 1.
  BusRig rig(0.2, 0.5f);
  EXPECT_EQ(rig.bus->limiterState(), LimiterState::active);
  const auto out = rig.ctx->startRendering();
  for (int c = 0; c < 2; ++c)
    for (std::size_t f = 0; f < out.frames(); ++f) ASSERT_EQ(out.channels[static_cast<std::size_t>(c)][f], 0.5f) << f;
}

TEST(MasterBus, SoftClipsBeforeTheSwitchAndLimitsAfterIt) {
  BusRig rig(0.2, 1.2f);
  const auto out = rig.ctx->startRendering();
  // `at` is the first frame of the limiter path, so `at - 1` is the last one that went through the
  // soft clip.
  const auto at = static_cast<std::size_t>(std::llround(rig.bus->switchTimeSec() * kBusRate));
  const float soft = out.channels[0][at - 1];
  EXPECT_GT(soft, 0.99f);
  EXPECT_LT(soft, 1.f);
  // The expected value is 0.95 + 0.05 * tanh(5), about 0.999995. The tolerance allows for reading
  // the curve from a table.
  EXPECT_NEAR(soft, softClipSample(1.2), 1e-4);
  const float ceiling = static_cast<float>(rig.bus->limiter()->takeStatsNow().ceiling);
  // The very first limited frame already sits at the ceiling, so the limiter must have settled on
  // the signal before the switch. A limiter that only started there would let a different level
  // through.
  EXPECT_EQ(out.channels[0][at], ceiling);
  EXPECT_EQ(out.channels[1][out.frames() - 1], ceiling);
}

TEST(MasterBus, WithoutALimiterTheSoftClipPathStays) {
  BusRig rig(0.2, 2.0f, false);
  EXPECT_EQ(rig.bus->limiterState(), LimiterState::fallback);
  const auto out = rig.ctx->startRendering();
  EXPECT_FLOAT_EQ(out.channels[0][out.frames() - 1], static_cast<float>(softClipSample(2.0)));
}

TEST(MasterBus, DropsTheSoftClipPathOnceTheSwitchHasPassed) {
  BusRig rig(0.4, 0.5f);
  rig.ctx->renderFrames(static_cast<std::size_t>(0.08 * kBusRate));
  // The soft clip path is taken out by `tick()`, not by rendering. At 0.08 s it is still needed;
  // by 0.13 s the switch has passed and it can go.
  rig.bus->tick();
  EXPECT_FALSE(rig.bus->softClipDisconnected());
  rig.ctx->renderFrames(static_cast<std::size_t>(0.05 * kBusRate));
  rig.bus->tick();
  EXPECT_TRUE(rig.bus->softClipDisconnected());
  const auto out = rig.ctx->startRendering();
  // The output covers the whole render from frame 0, so this also shows that removing the path
  // left no mark on the signal.
  for (std::size_t f = 0; f < out.frames(); ++f) ASSERT_EQ(out.channels[0][f], 0.5f) << f;
}

TEST(MasterVolume, ReachesTheNewGainExactlyAfterEightTimeConstants) {
  BusRig rig(0.5, 0.5f);
  rig.ctx->renderFrames(static_cast<std::size_t>(0.1 * kBusRate));
  const double t0 = rig.ctx->currentTime();
  // The gain is the square of the level, so 0.5 gives 0.25 and the source's 0.5 comes out as
  // 0.125.
  rig.volume.setLevel(Json(0.5));
  const auto out = rig.ctx->startRendering();
  // The first frame at or after 0.096 s, which is 4608 frames. The small subtraction keeps a
  // rounding error from pushing `ceil` one frame too far.
  const auto pin = static_cast<std::size_t>(std::ceil((t0 + 0.096) * kBusRate - 1e-9));
  EXPECT_EQ(out.channels[0][pin], 0.125f);
  // After eight time constants the glide is still 0.375 * e^-8, about 0.00013, above its goal.
  // Equality at `pin` therefore comes from setting the value there, and the frame before must
  // still differ.
  EXPECT_NE(out.channels[0][pin - 1], 0.125f);
  EXPECT_EQ(out.channels[0][out.frames() - 1], 0.125f);
  const auto mid = static_cast<std::size_t>(std::llround((t0 + 0.012) * kBusRate));
  const double t = static_cast<double>(mid) / kBusRate - t0;
  // One time constant into the glide e^-1 of the distance remains, so the output is about 0.263.
  EXPECT_NEAR(out.channels[0][mid], 0.5 * (0.25 + 0.75 * std::exp(-t / 0.012)), 1e-6);
  EXPECT_EQ(rig.volume.mediaFactor(), 0.25);
}

// Runs a change from inside a quantum: its commands reach the audio thread one quantum after the
// control thread read the clock, as they do when a device renders ahead of the main thread.
class ChangeDuringQuantum final : public audiograph::Processor {
 public:
  // `atFrame` must be the first frame of a quantum. It is compared for equality with the frame of
  // each call, so any other value would never run the change.
  ChangeDuringQuantum(std::int64_t atFrame, std::function<void()> change) : at_(atFrame), change_(std::move(change)) {}
  // Writes nothing to its output; the tests rely on the node adding only silence to the bus it
  // feeds.
  void process(const audiograph::AudioBus*, audiograph::AudioBus&, const audiograph::RenderInfo& info) override {
    if (info.frame == at_) change_();
  }

 private:
  std::int64_t at_;
  std::function<void()> change_;
};

TEST(MasterVolume, AChangeThatArrivesAQuantumLateStillGlidesAndSettlesFromItsArrival) {
  BusRig rig(0.5, 0.5f);
  const std::int64_t madeAt = 100 * audiograph::kQuantumFrames;  // after the limiter switch
  auto late = rig.ctx->createProcessor(
      std::make_shared<ChangeDuringQuantum>(madeAt, [&] { rig.volume.setLevel(Json(0.5)); }), 1, 1);
  late->connect(rig.bus->input());
  const auto out = rig.ctx->startRendering();
  const auto& ch = out.channels[0];
  // The change is made during the quantum at `madeAt`, so the first frame that can show it is one
  // quantum later.
  const std::size_t arrived = static_cast<std::size_t>(madeAt + audiograph::kQuantumFrames);
  const double t1 = static_cast<double>(arrived) / kBusRate;
  EXPECT_EQ(ch[arrived - 1], 0.5f);
  // No step anywhere: the largest frame-to-frame change is the glide's first.
  const double firstStep = 0.5 * 0.75 * (1 - std::exp(-1 / (0.012 * kBusRate)));
  // The steps of an exponential glide shrink, so the first one, about 0.00065 here, bounds them
  // all. A glide dated from when the change was made would have to jump over the quantum it missed
  // and break this bound. The extra one percent covers float rounding.
  for (std::size_t f = 1; f < ch.size(); ++f) ASSERT_LE(std::fabs(ch[f] - ch[f - 1]), firstStep * 1.01) << f;
  const std::size_t mid = arrived + static_cast<std::size_t>(0.012 * kBusRate);
  EXPECT_NEAR(ch[mid], 0.5 * (0.25 + 0.75 * std::exp(-(static_cast<double>(mid) / kBusRate - t1) / 0.012)), 1e-5);
  // The final value is pinned 0.096 s after arrival, not after the call to `setLevel`; otherwise
  // the glide would be cut short by a quantum.
  const auto pin = static_cast<std::size_t>(std::ceil((t1 + 0.096) * kBusRate - 1e-9));
  EXPECT_EQ(ch[pin], 0.125f);
  EXPECT_NE(ch[pin - 1], 0.125f);
  EXPECT_EQ(ch.back(), 0.125f);
}

TEST(MasterBus, ADuckChangeThatArrivesLateStartsItsSmoothingOnArrival) {
  BusRig rig(0.3, 0.5f);
  const std::int64_t madeAt = 100 * audiograph::kQuantumFrames;
  auto late = rig.ctx->createProcessor(std::make_shared<ChangeDuringQuantum>(madeAt, [&] { rig.bus->setDuckGain(0); }), 1, 1);
  late->connect(rig.bus->input());
  const auto out = rig.ctx->startRendering();
  const auto& ch = out.channels[0];
  const std::size_t arrived = static_cast<std::size_t>(madeAt + audiograph::kQuantumFrames);
  EXPECT_EQ(ch[arrived - 1], 0.5f);
  // The frame of arrival still has the full level because the smoothing is at time zero there. Had
  // it started at the call, this frame would already be lower.
  EXPECT_NEAR(ch[arrived], 0.5, 1e-6);
  EXPECT_NEAR(ch[arrived + 1], 0.5 * std::exp(-1 / (0.005 * kBusRate)), 1e-5);  // one frame into the 5 ms glide
}

TEST(MasterVolume, MediaFollowInSixStepsWhilePlayingAndAtOnceOtherwise) {
  test_support::FakeClock clock;
  MasterVolume volume(1, clock);
  std::vector<double> seen;
  volume.setMediaFactorListener([&](double f) { seen.push_back(f); });
  // No media is playing yet, so the listener gets the new factor in a single call, without a tick.
  volume.setLevel(Json(0.5));
  EXPECT_EQ(seen, (std::vector<double>{0.25}));
  seen.clear();
  volume.mediaStarted();
  volume.setLevel(Json(1));
  // Eight ticks are given for a glide of six steps, so the size check also shows that nothing is
  // sent once the goal is reached.
  for (int i = 0; i < 8; ++i) {
    clock.advance(6);
    volume.tick();
  }
  ASSERT_EQ(seen.size(), 6u);
  // The steps are even: 0.375, 0.5, 0.625, 0.75, 0.875 and 1.
  for (int k = 1; k <= 6; ++k) EXPECT_DOUBLE_EQ(seen[static_cast<std::size_t>(k - 1)], 0.25 + 0.75 * k / 6) << k;
  EXPECT_EQ(volume.mediaFactor(), 1);
}

TEST(MasterVolume, StoredTextsGiveTheirLevels) {
  const struct {
    std::optional<std::string> text;
    double level;
  } cases[] = {{"0.5", 0.5}, {"", 1}, {std::nullopt, 1}, {"abc", 1}, {"1.7", 1}, {"-1", 0}, {"  ", 1}, {"0.25 ", 0.25}};
  // Missing, empty, blank and unreadable texts mean full volume, not silence, while numbers
  // outside 0 to 1 are clamped to the nearer end.
  for (const auto& c : cases) EXPECT_EQ(parseStoredMasterVolume(c.text), c.level) << c.text.value_or("<missing>");
  EXPECT_EQ(masterVolumeGain(Json("0.5")), 0.25);
  EXPECT_EQ(clampMasterVolume(Json(0.3)), 0.3);
  EXPECT_EQ(clampMasterVolume(Json(true)), 1);
  EXPECT_EQ(clampMasterVolume(Json(nullptr)), 1);
}

TEST(MasterVolume, RoutesAForeignContextOnce) {
  MasterVolume volume(0.5);
  auto other = audiograph::OfflineContext::create(1, 1280, kBusRate);
  EXPECT_TRUE(volume.routeContextThroughMasterVolume(other));
  // Routing the same context again succeeds but adds no stage. A second one would square the gain
  // once more, turning the 0.25 expected below into 0.0625.
  EXPECT_TRUE(volume.routeContextThroughMasterVolume(other));
  EXPECT_EQ(volume.stages().size(), 1u);
  EXPECT_FALSE(volume.routeContextThroughMasterVolume(nullptr));
  auto one = other->createConstantSource();
  one->connect(other->destination());
  one->start(0);
  const auto out = other->startRendering();
  EXPECT_EQ(out.channels[0][1000], 0.25f);
  auto closed = audiograph::RealtimeContext::create(audiograph::makeNullOutput(), {});
  closed->close();
  EXPECT_FALSE(volume.routeContextThroughMasterVolume(closed));
}

TEST(DuckFader, FadesInTwentyFiveMillisecondSteps) {
  test_support::FakeClock clock;
  DuckFader fader(clock);
  std::vector<double> applied;
  fader.setTarget([&](double v) { applied.push_back(v); });
  fader.fade(0, 100);
  // No time has passed since the fade began, so this tick must not apply anything.
  fader.tick();
  EXPECT_TRUE(applied.empty());
  for (int i = 0; i < 4; ++i) {
    clock.advance(25);
    fader.tick();
  }
  EXPECT_EQ(applied, (std::vector<double>{0.75, 0.5, 0.25, 0}));
  // A fade of zero length takes effect inside the call, without waiting for a tick.
  fader.fade(1, 0);
  EXPECT_EQ(fader.level(), 1);
  EXPECT_EQ(applied.back(), 1);
}

}  // namespace
