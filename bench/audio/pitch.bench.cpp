// What the tuner costs:
// - BM_NsdfDetect/<n>: one detection (two transforms of 2n points and the peak search) on a noisy
//   sawtooth; 4096 is the usual window, 8192 the low-note window.
// - BM_PhaseRefine/<n>: one refinement (a windowed transform of n points) on the same tone.
// - BM_CaptureQuantum: the capture processor's audio-thread work for one 128-frame stereo quantum;
//   "dsp_load" is that time as a fraction of the quantum's real time (128 / 48000 s).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "audio/pitch.h"
#include "audio/tuner_capture.h"

using namespace tq;
using namespace tq::audio;

namespace {

std::vector<float> noisySaw(double hz, int samples) {
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.f, 0.03f);
  std::vector<float> x(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    double s = 0;
    for (int k = 1; k <= 20; ++k) s += std::sin(2 * std::numbers::pi * k * hz * i / 48000) / k;
    x[static_cast<std::size_t>(i)] = static_cast<float>(0.2 * s) + noise(rng);
  }
  return x;
}

void BM_NsdfDetect(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  NsdfDetector detector(n);
  const auto x = noisySaw(n > 4096 ? 41.2 : 196, n);
  const double minHz = n > 4096 ? 27.5 : 55, maxHz = n > 4096 ? 130 : 1500;
  for (auto _ : state) benchmark::DoNotOptimize(detector.detect(x.data(), 48000, minHz, maxHz));
}
BENCHMARK(BM_NsdfDetect)->Arg(4096)->Arg(8192)->Unit(benchmark::kMicrosecond);

void BM_PhaseRefine(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  PhaseRefiner refiner(n);
  const double hz = n > 4096 ? 41.2 : 196;
  const auto x = noisySaw(hz, n + 1024);
  std::int64_t end = n;
  bool odd = false;
  for (auto _ : state) {
    // Alternate two frames a hop apart, as the analysis sees them.
    const float* frame = x.data() + (odd ? 1024 : 0);
    end += 1024;
    benchmark::DoNotOptimize(refiner.refine(frame, end, hz, 48000));
    odd = !odd;
  }
}
BENCHMARK(BM_PhaseRefine)->Arg(4096)->Arg(8192)->Unit(benchmark::kMicrosecond);

void BM_CaptureQuantum(benchmark::State& state) {
  TunerCapture capture;
  audiograph::AudioBus in(2);
  in.channels = 2;
  in.silent = false;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < audiograph::kQuantumFrames; ++i) in.channel(c)[i] = 0.1f * std::sin(0.05f * static_cast<float>(i + c));
  audiograph::AudioBus out(1);
  audiograph::RenderInfo info;
  for (auto _ : state) {
    capture.process(&in, out, info);
    info.frame += audiograph::kQuantumFrames;
    if (info.frame % 1024 == 0) capture.drain([](const CaptureHop& h) { benchmark::DoNotOptimize(h.peak); });
  }
  state.counters["dsp_load"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * audiograph::kQuantumFrames / 48000.0,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CaptureQuantum);

}  // namespace
