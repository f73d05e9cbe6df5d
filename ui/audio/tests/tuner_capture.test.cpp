// The capture processor in a rendered graph: hops of 1024 mono samples with the frame index after
// their last sample, the loudest channel's levels, buffers reused without allocating on the audio
// thread, hops dropped (not grown) while the reader stalls, and a dropout marked on its hop.
#include <gtest/gtest.h>

#include "allocation_counter.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "audiograph/context.h"
#include "audio/tuner_capture.h"

using namespace tq;
using namespace tq::audio;
using namespace tq::audio::testing;

namespace {

struct Graph {
  std::shared_ptr<audiograph::OfflineContext> ctx = audiograph::OfflineContext::create(1, 48000, 48000);
  std::shared_ptr<TunerCapture> capture = std::make_shared<TunerCapture>();
  std::shared_ptr<audiograph::BufferSourceNode> source = ctx->createBufferSource();
  std::shared_ptr<audiograph::ProcessorNode> node = makeTunerCaptureNode(ctx, capture);
  std::shared_ptr<audiograph::GainNode> mute = ctx->createGain();

  // Left channel a ramp, right channel its negative times two: the mono mix is -ramp/2.
  Graph() {
    auto buffer = std::make_shared<audiograph::AudioBuffer>(2, 48000, 48000.0);
    for (std::size_t i = 0; i < 48000; ++i) {
      buffer->channels[0][i] = static_cast<float>(i % 1000) / 2000.f;
      buffer->channels[1][i] = -2 * buffer->channels[0][i];
    }
    source->setBuffer(buffer);
    source->connect(node);
    node->connect(mute);
    mute->gain().setValue(0);
    mute->connect(ctx->destination());
    source->start(0);
  }
};

TEST(TunerCapture, HandsOverMonoHopsWithTheirEndAndTheLoudestChannelsLevels) {
  Graph g;
  g.ctx->renderFrames(128 * 24);  // 3072 frames: three hops
  std::vector<CaptureHop> hops;
  EXPECT_EQ(g.capture->drain([&](const CaptureHop& h) { hops.push_back(h); }), 3);
  ASSERT_EQ(hops.size(), 3u);
  for (std::size_t k = 0; k < hops.size(); ++k) {
    EXPECT_EQ(hops[k].end, static_cast<std::int64_t>((k + 1) * 1024));
    EXPECT_EQ(hops[k].count, 1024);
    double sumSqRight = 0;
    float peakRight = 0;
    for (std::size_t i = 0; i < 1024; ++i) {
      const std::size_t frame = k * 1024 + i;
      const float left = static_cast<float>(frame % 1000) / 2000.f;
      ASSERT_FLOAT_EQ(hops[k].samples[i], -left / 2) << frame;
      sumSqRight += 4.0 * left * left;
      peakRight = std::max(peakRight, 2 * left);
    }
    EXPECT_FLOAT_EQ(hops[k].peak, peakRight);
    EXPECT_NEAR(hops[k].sumSq, sumSqRight, 1e-3);
  }
  // The output stays silent.
  for (float s : g.ctx->rendered().channels[0]) ASSERT_EQ(s, 0.f);
}

// Runs the processor as the audio thread does, quantum by quantum, counting its allocations.
TEST(TunerCapture, ReusesItsBuffersAndDropsHopsWhileTheReaderStalls) {
  TunerCapture capture;
  audiograph::AudioBus in(2);
  in.channels = 2;
  in.silent = false;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < audiograph::kQuantumFrames; ++i) in.channel(c)[i] = 0.25f * static_cast<float>(c + 1);
  audiograph::AudioBus out(1);
  audiograph::RenderInfo info;
  auto quanta = [&](int count) {
    const long start = g_allocations.load();
    t_counting = true;
    for (int q = 0; q < count; ++q) {
      capture.process(&in, out, info);
      info.frame += audiograph::kQuantumFrames;
    }
    t_counting = false;
    return g_allocations.load() - start;
  };
  EXPECT_EQ(quanta(8 * 20), 0);  // 20 hops while nobody reads: the pool runs dry
  const int taken = capture.drain([](const CaptureHop& h) { EXPECT_FLOAT_EQ(h.peak, 0.5f); });
  EXPECT_EQ(taken, TunerCapture::kPoolSize - 1);
  EXPECT_EQ(capture.droppedHops(), static_cast<std::uint64_t>(20 - taken));
  // Reading again gives the pool back: the following hops all arrive, a hop apart.
  EXPECT_EQ(quanta(8 * 4), 0);
  std::vector<std::int64_t> ends;
  capture.drain([&](const CaptureHop& h) { ends.push_back(h.end); });
  ASSERT_EQ(ends.size(), 4u);
  for (std::size_t k = 1; k < ends.size(); ++k) EXPECT_EQ(ends[k] - ends[k - 1], 1024);
  EXPECT_EQ(ends.back(), info.frame);
}

// A quantum without input (the device delivered late and the graph played silence in its place)
// marks its hop, and only that one, as not whole: its window is not to be analysed.
TEST(TunerCapture, MarksTheHopInWhichTheInputRanDry) {
  TunerCapture capture;
  audiograph::AudioBus in(1);
  in.channels = 1;
  for (int i = 0; i < audiograph::kQuantumFrames; ++i) in.channel(0)[i] = 0.5f;
  audiograph::AudioBus out(1);
  audiograph::RenderInfo info;
  for (int q = 0; q < 8 * 3; ++q) {
    in.silent = q == 8 + 5;  // one quantum inside the second hop
    capture.process(&in, out, info);
    info.frame += audiograph::kQuantumFrames;
  }
  std::vector<bool> whole;
  capture.drain([&](const CaptureHop& h) { whole.push_back(h.whole); });
  EXPECT_EQ(whole, (std::vector<bool>{true, false, true}));
}

}  // namespace
