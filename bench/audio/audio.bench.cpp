// Measures what the audio engine costs:
// - BM_LiveQuantum64Voices: one 128-frame quantum of 64 looping voices (source, gain, panner) into
//   the master bus with its limiter; "dsp_load" is the quantum's processing time as a fraction of
//   the quantum's real time (128 / 48000 s).
// - BM_OfflineRender: a 10 s render of 8 tracks; "x_realtime" is audio seconds per second of CPU.
// - BM_Mp3Encode / BM_WavEncode / BM_Stretch: 10 s of stereo 44.1 kHz; "x_realtime" likewise.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "audiograph/context.h"
#include "audio/export_job.h"
#include "audio/master_bus.h"
#include "audio/stretch.h"

using namespace tq;
using namespace tq::audio;

namespace {

// The same quiet sine in both channels. The low amplitude leaves room for many voices to be
// summed.
std::shared_ptr<audiograph::AudioBuffer> tone(double hz, double seconds, double rate) {
  const auto n = static_cast<std::size_t>(seconds * rate);
  auto b = std::make_shared<audiograph::AudioBuffer>(2, n, rate);
  for (auto& ch : b->channels)
    for (std::size_t i = 0; i < n; ++i) ch[i] = static_cast<float>(0.05 * std::sin(2 * std::numbers::pi * hz * i / rate));
  return b;
}

// A different pitch in each channel, so the encoders and the stretcher get material that is not
// mono in disguise.
Channels stereo(double seconds, double rate) {
  const auto n = static_cast<std::size_t>(seconds * rate);
  Channels c(2, std::vector<float>(n));
  for (std::size_t i = 0; i < n; ++i) {
    c[0][i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * i / rate));
    c[1][i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 660 * i / rate));
  }
  return c;
}

void BM_LiveQuantum64Voices(benchmark::State& state) {
  const double rate = 48000;
  // The declared length of one frame does not matter here: the benchmark steps the graph itself
  // with renderQuantum and does not call startRendering.
  auto ctx = audiograph::OfflineContext::create(2, 1, rate);
  MasterVolume volume;
  MasterBus bus(ctx, volume, 1.0);
  auto buf = tone(220, 1.0, 44100);  // another rate: every voice resamples
  // Holds the nodes until the benchmark ends, so their lifetime does not depend on the graph's own
  // references.
  std::vector<std::shared_ptr<audiograph::AudioNode>> keep;
  for (int v = 0; v < 64; ++v) {
    auto src = ctx->createBufferSource();
    src->setBuffer(buf);
    src->setLoop(true);
    // Speeds run from 1.00 to 1.63, so the voices read the shared buffer at different steps.
    src->playbackRate().setValue(1.0f + 0.01f * static_cast<float>(v));
    auto g = ctx->createGain(0.5f);
    g->gain().setTargetAtTime(0.3f, 0.1, 0.5);
    auto pan = ctx->createStereoPanner();
    // Spreads the voices from -1, fully left, to 63/32 - 1, about 0.97.
    pan->pan().setValue(static_cast<float>(v) / 32.f - 1.f);
    src->connect(g);
    g->connect(pan);
    pan->connect(bus.input());
    src->start(0);
    keep.insert(keep.end(), {src, g, pan});
  }
  // 100 quanta are 12800 frames, about 0.27 s of audio, and are left out of the timing.
  for (int i = 0; i < 100; ++i) ctx->renderQuantum();  // past the limiter switch
  for (auto _ : state) {
    ctx->renderQuantum();
    benchmark::DoNotOptimize(ctx->lastQuantum().data.data());
  }
  ctx->pump();
  // A rate divides by CPU time, and the inversion turns that into CPU time over audio time. 1000
  // quanta are about 2.67 s of audio, so 0.267 s of CPU gives a load of 0.1; lower is better, and
  // 1 means no time to spare.
  state.counters["dsp_load"] = benchmark::Counter(static_cast<double>(state.iterations()) * 128 / rate,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LiveQuantum64Voices)->Unit(benchmark::kMicrosecond);

void BM_OfflineRender(benchmark::State& state) {
  const double rate = 44100, seconds = 10;
  // Made once outside the timed loop and shared by the eight tracks, so the sine calculation is
  // not measured.
  auto buf = tone(330, seconds, rate);
  for (auto _ : state) {
    // Each iteration renders a fresh context of 441000 frames, so building the graph is part of
    // the measured time.
    auto ctx = audiograph::OfflineContext::create(2, static_cast<std::size_t>(seconds * rate), rate);
    for (int t = 0; t < 8; ++t) {
      auto src = ctx->createBufferSource();
      src->setBuffer(buf);
      auto g = ctx->createGain(0.3f);
      src->connect(g);
      g->connect(ctx->destination());
      src->start(0);
    }
    auto out = ctx->startRendering();
    benchmark::DoNotOptimize(out.channels[0].data());
  }
  // Not inverted, so higher is better: 5 renders of 10 s in one CPU second give 50.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * seconds,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OfflineRender)->Unit(benchmark::kMillisecond);

void BM_Mp3Encode(benchmark::State& state) {
  // The input is prepared before the loop, so only the encoding is timed.
  const auto c = stereo(10, 44100);
  for (auto _ : state) {
    auto bytes = encodeMp3Bytes(c, 44100);
    benchmark::DoNotOptimize(bytes.ok());
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mp3Encode)->Unit(benchmark::kMillisecond);

void BM_WavEncode(benchmark::State& state) {
  const auto c = stereo(10, 44100);
  for (auto _ : state) {
    auto bytes = encodeWavBytes(c, 44100);
    // Keeps the compiler from dropping an encoding whose result is otherwise unused.
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WavEncode)->Unit(benchmark::kMillisecond);

void BM_Stretch(benchmark::State& state) {
  const auto c = stereo(10, 44100);
  for (auto _ : state) {
    auto out = stretchChannels(c, 44100, 0.8, 200);
    benchmark::DoNotOptimize(out[0].data());
  }
  // Counts the 10 s of input, not the length of the stretched output.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Stretch)->Unit(benchmark::kMillisecond);

}  // namespace
