// Every automation curve rendered through a gain matches its closed form at every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "audiograph/context.h"

using namespace tq::audiograph;

namespace {

constexpr double kRate = 48000;

struct Curve {
  friend void PrintTo(const Curve& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::function<void(AudioParam&)> schedule;
  std::function<double(double)> expected;  // value at time t
};

double frameTime(std::size_t f) { return static_cast<double>(f) / kRate; }

const Curve kCurves[] = {
    {"steps",
     [](AudioParam& p) { p.setValueAtTime(0.5f, 0.1).setValueAtTime(0.25f, 0.2); },
     [](double t) { return t >= 0.2 ? 0.25 : t >= 0.1 ? 0.5 : 1.0; }},
    {"linearRamp",
     [](AudioParam& p) { p.setValueAtTime(0.2f, 0.05).linearRampToValueAtTime(0.9f, 0.3); },
     [](double t) {
       if (t < 0.05) return 1.0;
       if (t >= 0.3) return 0.9;
       return static_cast<double>(0.2f) + (static_cast<double>(0.9f) - static_cast<double>(0.2f)) * (t - 0.05) / 0.25;
     }},
    {"exponentialRamp",
     [](AudioParam& p) { p.setValueAtTime(0.1f, 0.05).exponentialRampToValueAtTime(0.8f, 0.3); },
     [](double t) {
       if (t < 0.05) return 1.0;
       if (t >= 0.3) return double{0.8f};
       return double{0.1f} * std::pow(double{0.8f} / double{0.1f}, (t - 0.05) / 0.25);
     }},
    {"steepAttackThenLongDecay",  // a piano note's envelope: 80 dB up in 6 ms, then down again
     [](AudioParam& p) {
       p.setValueAtTime(0.0001f, 0.01).exponentialRampToValueAtTime(1.f, 0.016).exponentialRampToValueAtTime(0.0001f, 0.45);
     },
     [](double t) {
       const double floor = double{0.0001f};
       if (t < 0.01) return 1.0;
       if (t < 0.016) return floor * std::pow(1 / floor, (t - 0.01) / 0.006);
       if (t < 0.45) return std::pow(floor, (t - 0.016) / 0.434);
       return floor;
     }},
    {"exponentialFromZeroHolds",
     [](AudioParam& p) { p.setValueAtTime(0.f, 0.0).exponentialRampToValueAtTime(0.8f, 0.3); },
     [](double t) { return t >= 0.3 ? double{0.8f} : 0.0; }},
    {"setTarget",
     [](AudioParam& p) { p.setValueAtTime(1.f, 0).setTargetAtTime(0.2f, 0.1, 0.03); },
     [](double t) {
       if (t < 0.1) return 1.0;
       return double{0.2f} + (1 - double{0.2f}) * std::exp(-(t - 0.1) / 0.03);
     }},
    {"cancelRemovesRamp",
     [](AudioParam& p) {
       p.setValueAtTime(0.2f, 0).linearRampToValueAtTime(1.f, 0.4);
       p.cancelScheduledValues(0.2);
     },
     [](double) { return double{0.2f}; }},
    {"cancelAndHoldCutsRamp",
     [](AudioParam& p) {
       p.setValueAtTime(0.2f, 0).linearRampToValueAtTime(1.f, 0.4);
       p.cancelAndHoldAtTime(0.2);
     },
     [](double t) {
       const double v0 = double{0.2f}, at = v0 + (1 - v0) * 0.5;
       return t >= 0.2 ? at : v0 + (at - v0) * t / 0.2;
     }},
    {"cancelAndHoldStopsTarget",
     [](AudioParam& p) {
       p.setValueAtTime(1.f, 0).setTargetAtTime(0.f, 0.1, 0.05);
       p.cancelAndHoldAtTime(0.2);
     },
     [](double t) {
       if (t < 0.1) return 1.0;
       return std::exp(-(std::min(t, 0.2) - 0.1) / 0.05);
     }},
    {"targetPinnedBySetValue",
     [](AudioParam& p) { p.setValueAtTime(1.f, 0).setTargetAtTime(0.25f, 0.1, 0.012).setValueAtTime(0.25f, 0.196); },
     [](double t) {
       if (t < 0.1) return 1.0;
       if (t >= 0.196) return 0.25;
       return 0.25 + 0.75 * std::exp(-(t - 0.1) / 0.012);
     }},
};

class AutomationCurve : public ::testing::TestWithParam<Curve> {};

TEST_P(AutomationCurve, MatchesClosedFormAtEveryFrame) {
  const Curve& c = GetParam();
  auto ctx = OfflineContext::create(1, static_cast<std::size_t>(kRate * 0.5), kRate);
  auto one = ctx->createConstantSource();
  auto gain = ctx->createGain();
  one->connect(gain);
  gain->connect(ctx->destination());
  c.schedule(gain->gain());
  one->start(0);
  const AudioBuffer out = ctx->startRendering();
  ASSERT_EQ(out.frames(), static_cast<std::size_t>(kRate * 0.5));
  for (std::size_t f = 0; f < out.frames(); ++f) {
    ASSERT_NEAR(out.channels[0][f], c.expected(frameTime(f)), 1e-6) << c.name << " frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, AutomationCurve, ::testing::ValuesIn(kCurves),
                         [](const auto& info) { return std::string(info.param.name); });

// A quantum where the value holds (before a voice starts, between a ramp's end and the next set, after
// the last event) is filled at once; it must carry exactly the values a frame-by-frame walk of the same
// timeline gives, and a quantum that moves must still move.
TEST(AutomationTimeline, AHeldQuantumHasTheFrameByFrameValuesExactly) {
  const struct {
    const char* name;
    std::vector<AutomationEvent> events;
  } cases[] = {
      {"a voice scheduled ahead",  // set, attack ramp, hold, decay, release: the arranger's envelope
       {{AutomationEvent::Type::setValue, 0.1, 0.0001, 0},
        {AutomationEvent::Type::linearRamp, 0.105, 0.7, 0},
        {AutomationEvent::Type::setValue, 0.2, 0.7, 0},
        {AutomationEvent::Type::exponentialRamp, 0.35, 0.2, 0},
        {AutomationEvent::Type::exponentialRamp, 0.45, 0.0001, 0}}},
      {"a target set ahead", {{AutomationEvent::Type::setValue, 0.05, 0.5, 0}, {AutomationEvent::Type::setTarget, 0.2, 0.1, 0.02}}},
      {"a set landing inside a quantum", {{AutomationEvent::Type::setValue, (3 * 128 + 37) / kRate, 0.25, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = OfflineContext::create(1, static_cast<std::size_t>(kRate * 0.5), kRate);
    auto one = ctx->createConstantSource();
    auto gain = ctx->createGain();
    one->connect(gain);
    gain->connect(ctx->destination());
    AutomationTimeline walk(1);
    for (const auto& e : c.events) {
      walk.insert(e, 0);
      auto& g = gain->gain();
      const auto v = static_cast<float>(e.value);
      if (e.type == AutomationEvent::Type::setValue) g.setValueAtTime(v, e.timeSec);
      if (e.type == AutomationEvent::Type::linearRamp) g.linearRampToValueAtTime(v, e.timeSec);
      if (e.type == AutomationEvent::Type::exponentialRamp) g.exponentialRampToValueAtTime(v, e.timeSec);
      if (e.type == AutomationEvent::Type::setTarget) g.setTargetAtTime(v, e.timeSec, e.timeConstantSec);
    }
    one->start(0);
    const AudioBuffer out = ctx->startRendering();
    std::vector<float> expected(out.frames());
    for (std::size_t f = 0; f < expected.size(); ++f) expected[f] = static_cast<float>(walk.valueAt(frameTime(f)));
    int held = 0;
    for (std::size_t q = 0; q + kQuantumFrames <= expected.size(); q += kQuantumFrames) {
      const bool still = std::all_of(expected.begin() + static_cast<std::ptrdiff_t>(q),
                                     expected.begin() + static_cast<std::ptrdiff_t>(q + kQuantumFrames),
                                     [&](float v) { return v == expected[q]; });
      held += still ? 1 : 0;
      for (std::size_t f = q; f < q + kQuantumFrames; ++f) {
        if (still) ASSERT_EQ(out.channels[0][f], expected[f]) << "frame " << f;
        else ASSERT_NEAR(out.channels[0][f], expected[f], 1e-6) << "frame " << f;
      }
    }
    EXPECT_GT(held, 10);
  }
}

TEST(AutomationTimeline, ChangesPostedMidRenderStartAtTheNextQuantum) {
  auto ctx = OfflineContext::create(1, 4800, kRate);
  auto one = ctx->createConstantSource();
  one->connect(ctx->destination());
  one->start(0);
  ctx->renderFrames(1000);  // 1024 frames rendered: 1000 out, 24 pending
  one->offset().setValueAtTime(0.5f, 0);  // in the past: applies from the next quantum
  const auto out = ctx->startRendering();
  EXPECT_EQ(out.channels[0][1023], 1.f);
  EXPECT_EQ(out.channels[0][1024], 0.5f);
}

// A voice takes the clock's time and then builds its nodes; a waking output may render a burst of
// quanta in between. A gain made with a value stands at it from its first frame, so the voice's
// envelope from that earlier time still rules: a value set at the later time would land after it.
TEST(AutomationTimeline, AGainMadeWithAValueKeepsAnEnvelopeFromAnEarlierTime) {
  for (const float made : {0.f, 0.25f}) {
    auto ctx = OfflineContext::create(1, 4800, kRate);
    ctx->renderFrames(1024);
    const double at = ctx->currentTime();
    ctx->renderFrames(960);  // the burst
    auto gain = ctx->createGain(made);
    gain->gain().setValueAtTime(0.1f, at).linearRampToValueAtTime(0.8f, at + 0.001);
    auto one = ctx->createConstantSource();
    one->connect(gain);
    gain->connect(ctx->destination());
    one->start(at);
    const auto out = ctx->startRendering();
    EXPECT_EQ(out.channels[0][2048], 0.8f) << "made at " << made;
    EXPECT_EQ(out.channels[0][4799], 0.8f) << "made at " << made;
  }
}

}  // namespace
