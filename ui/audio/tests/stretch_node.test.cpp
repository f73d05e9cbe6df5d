// The stretch node run ahead on its worker: the ring between the worker and the audio thread, a
// render through the worker against the same render on the audio thread, a seek and a stop
// heard on their own frames although the worker has already rendered past them, and a mix of
// buffers stretched as the one buffer of their sum.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

#include "audio/stretch_node.h"
#include "audio/stretch_ring.h"
#include "audiograph/context.h"
#include "rate.h"

using namespace tq;
using namespace tq::audio;
namespace ag = tq::audiograph;

namespace {

// Frame f of the writer carries f + 1, so any frame read out of place shows.
std::vector<float> framesFrom(ag::FrameCount first, int n) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(first + i + 1);
  return v;
}

TEST(StretchRing, GivesEachFrameAtItsOwnFrameAndSilenceWhereTheWriterHasNotBeen) {
  StretchRing ring(256);
  ASSERT_EQ(ring.capacity(), 256u);
  std::vector<float> l(128), r(128);
  // Several laps of the slots, the reader close behind the writer.
  for (ag::FrameCount f = 0; f < 2048; f += 128) {
    const auto v = framesFrom(f, 128);
    ASSERT_EQ(ring.write(v.data(), v.data(), 128), 128);
    ASSERT_EQ(ring.read(f, 128, l.data(), r.data()), 128);
    ASSERT_EQ(l, v);
    ASSERT_EQ(r, v);
  }
  // Dry: the reader is ahead of the writer. The slots still hold frames of the last lap, and
  // none of them may be played in place of the frames the writer has not reached.
  EXPECT_EQ(ring.read(2048 + 64, 128, l.data(), r.data()), 0);
  EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float x) { return x == 0.f; }));
  // Half there: the written half, then silence.
  auto v = framesFrom(2048, 128);
  ring.write(v.data(), v.data(), 128);
  EXPECT_EQ(ring.read(2048 + 64, 128, l.data(), r.data()), 64);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(l[static_cast<std::size_t>(i)], i < 64 ? 2048.f + 64 + i + 1 : 0.f) << i;
}

TEST(StretchRing, AWriterThatSkipsLeavesSilenceAndNeverOverwritesWhatIsStillToBeRead) {
  StretchRing ring(256);
  std::vector<float> l(128), r(128);
  auto v = framesFrom(0, 256);
  EXPECT_EQ(ring.write(v.data(), v.data(), 256), 256);
  EXPECT_EQ(ring.room(), 0);
  EXPECT_EQ(ring.write(v.data(), v.data(), 128), 0);  // full: the reader has read nothing yet
  ring.read(0, 128, l.data(), r.data());
  EXPECT_EQ(ring.room(), 128);
  // The reader moves on while the writer stalls, then the writer skips past it: the frames in
  // between read as silence, not as the lap before.
  ring.read(128, 128, l.data(), r.data());
  ring.read(256, 128, l.data(), r.data());
  ring.read(384, 128, l.data(), r.data());
  EXPECT_LT(ring.written(), ring.readFrom());
  ring.skipTo(640);
  EXPECT_EQ(ring.written(), 640);
  EXPECT_EQ(ring.read(512, 128, l.data(), r.data()), 128);
  EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float x) { return x == 0.f; }));
  v = framesFrom(640, 128);
  ring.write(v.data(), v.data(), 128);
  ring.read(640, 128, l.data(), r.data());
  EXPECT_EQ(l, v);
}

std::shared_ptr<ag::AudioBuffer> tones(double sec, double hzFirst, double hzSecond, double switchSec, int channels) {
  const auto n = static_cast<std::size_t>(sec * kRate);
  auto b = std::make_shared<ag::AudioBuffer>(channels, n, kRate);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += 2 * std::numbers::pi * (t < switchSec ? hzFirst : hzSecond) / kRate;
    for (int c = 0; c < channels; ++c)
      b->channels[static_cast<std::size_t>(c)][i] = static_cast<float>((0.4 - 0.1 * c) * std::sin(phase + c));
  }
  return b;
}

// One node on its own offline context, driven by a script of calls at render times.
struct StretchRig {
  std::shared_ptr<ag::OfflineContext> ctx;
  std::shared_ptr<StretchNode> node;
  StretchRig(const std::shared_ptr<const ag::AudioBuffer>& b, double seconds, StretchEngine engine, StretchThreading threading)
      : StretchRig(std::vector<std::shared_ptr<const ag::AudioBuffer>>{b}, seconds, engine, threading) {}
  StretchRig(const std::vector<std::shared_ptr<const ag::AudioBuffer>>& sources, double seconds, StretchEngine engine,
             StretchThreading threading) {
    ctx = ag::OfflineContext::create(2, static_cast<ag::FrameCount>(seconds * kRate), kRate);
    node = StretchNode::create(ctx, sources, engine, threading);
    if (node) node->connect(ctx->destination());
  }
  void renderTo(double sec) {
    const auto target = static_cast<ag::FrameCount>(sec * kRate);
    while (static_cast<ag::FrameCount>(ctx->rendered().frames()) < target) {
      ctx->renderFrames(std::min<ag::FrameCount>(512, target - static_cast<ag::FrameCount>(ctx->rendered().frames())));
      ctx->pump();
    }
  }
  const std::vector<float>& out(int c) const { return ctx->rendered().channels[static_cast<std::size_t>(c)]; }
};

// A start, a change of speed, a seek and a loop, each a start lead ahead of the clock as the
// player makes them.
void script(StretchRig& rig) {
  StretchSchedule s;
  s.rate = 0.7;
  s.semitones = 3;
  rig.node->schedule(s);
  rig.node->start(0.06, 0.5);
  rig.renderTo(0.6);
  s = rig.node->current();
  s.output.reset();
  s.rate = 1.3;
  s.changeAt = 0.66;
  rig.node->schedule(s);
  rig.renderTo(1.1);
  rig.node->start(1.16, 3.0);
  rig.renderTo(1.6);
  s = rig.node->current();
  s.output.reset();
  s.loopStart = 3.8;
  s.loopEnd = 4.1;
  s.changeAt = 1.66;
  rig.node->schedule(s);
  rig.renderTo(2.6);
}

TEST(StretchNode, RendersThroughItsWorkerWhatItRendersOnTheAudioThread) {
  for (const int channels : {1, 2}) {
    for (const auto engine : {StretchEngine::r3, StretchEngine::r2}) {
      const auto b = tones(6, 330, 495, 3, channels);
      StretchRig direct(b, 2.6, engine, StretchThreading::audioThread);
      StretchRig worker(b, 2.6, engine, StretchThreading::worker);
      ASSERT_TRUE(direct.node && worker.node);
      script(direct);
      script(worker);
      // The same calls on the same stretcher on the same frames: the same samples, to the bit.
      for (int c = 0; c < 2; ++c) {
        const auto& a = direct.out(c);
        const auto& w = worker.out(c);
        ASSERT_EQ(a.size(), w.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != w[i];
        EXPECT_EQ(differ, 0u) << channels << " channels, engine " << static_cast<int>(engine) << ", channel " << c;
      }
      const double energy = std::inner_product(worker.out(0).begin(), worker.out(0).end(), worker.out(0).begin(), 0.0);
      EXPECT_GT(energy, 100.0);  // it played
      EXPECT_EQ(worker.node->missedFrames(), 0);
    }
  }
}

double power(const std::vector<float>& x, std::size_t from, std::size_t n, double hz) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    re += x[from + i] * std::cos(a);
    im += x[from + i] * std::sin(a);
  }
  return re * re + im * im;
}

TEST(StretchNode, ASeekAndAStopAreHeardOnTheirFramesThoughTheWorkerRanAhead) {
  const auto b = tones(6, 440, 660, 3, 2);
  StretchRig rig(b, 1.6, StretchEngine::r3, StretchThreading::worker);
  rig.node->start(0.06, 0.2);  // 440 Hz
  rig.renderTo(0.5);
  const double seekAt = 0.56;
  rig.node->start(seekAt, 3.5);  // 660 Hz from its frame
  rig.renderTo(1.0);
  const auto s = static_cast<std::size_t>(seekAt * kRate);
  const std::size_t w = 480;  // 10 ms
  EXPECT_GT(power(rig.out(0), s - w - 96, w, 440), 100 * power(rig.out(0), s - w - 96, w, 660));
  EXPECT_GT(power(rig.out(0), s + 96, w, 660), 100 * power(rig.out(0), s + 96, w, 440));
  // A stop silences the quantum after it, whatever the ring holds.
  rig.node->schedule({});
  const auto stoppedAt = rig.ctx->rendered().frames();
  rig.renderTo(1.6);
  const auto& x = rig.out(0);
  EXPECT_TRUE(std::all_of(x.begin() + static_cast<std::ptrdiff_t>(stoppedAt + 128), x.end(), [](float v) { return v == 0.f; }));
}

// A mix of a stereo and a mono buffer, the second from 0.3 s at half gain, sounds sample for sample
// like the one buffer of their sum through the same calls: where each source begins, its gain, the
// tail after the longest and the mono source on both channels all come out as in the sum.
TEST(StretchNode, AMixOfBuffersStretchesAsTheBufferOfTheirSum) {
  const auto a = tones(2, 330, 495, 1, 2);
  const auto b = tones(2.2, 620, 410, 0.7, 1);
  const auto offset = static_cast<std::size_t>(0.3 * kRate);
  auto sum = std::make_shared<ag::AudioBuffer>(2, b->frames() + offset, kRate);
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < sum->frames(); ++i) {
      const float x = i < a->frames() ? 0.f + a->channels[c][i] : 0.f;
      sum->channels[c][i] = i >= offset ? x + 0.5f * b->channels[0][i - offset] : x;
    }
  StretchRig mixed({a, b}, 3.2, StretchEngine::r3Short, StretchThreading::worker);
  StretchRig single(sum, 3.2, StretchEngine::r3Short, StretchThreading::worker);
  ASSERT_TRUE(mixed.node && single.node);
  for (auto* rig : {&mixed, &single}) {
    StretchSchedule s;
    s.active = true;
    s.rate = 0.8;
    s.semitones = -2;
    s.output = 0.05;
    s.input = 0.1;
    if (rig == &mixed) {
      s.gains[1] = 0.5f;
      s.offsets[1] = 0.3;
    }
    rig->node->schedule(s);
    rig->renderTo(3.2);
  }
  for (int c = 0; c < 2; ++c) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < mixed.out(c).size(); ++i) differ += mixed.out(c)[i] != single.out(c)[i];
    EXPECT_EQ(differ, 0u) << "channel " << c;
  }
  EXPECT_GT(std::inner_product(mixed.out(1).begin(), mixed.out(1).end(), mixed.out(1).begin(), 0.0), 100.0);
  // Sources it cannot mix: none, or two sample rates.
  auto other = std::make_shared<ag::AudioBuffer>(1, 4800, 44100);
  EXPECT_FALSE(StretchNode::create(mixed.ctx, {a, other}));
  EXPECT_FALSE(StretchNode::create(mixed.ctx, std::vector<std::shared_ptr<const ag::AudioBuffer>>{}));
}

}  // namespace
