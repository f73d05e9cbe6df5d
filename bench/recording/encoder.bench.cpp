// The take encoder's cost: one second of stereo audio (a tone with a little noise, pushed in 128-frame
// quanta as the recorder's worker does) encoded to Opus at 128 kbit/s and cut into a WebM slice.
// The time per iteration is the encoder's CPU per second of recorded stereo audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "recording/opus_webm.h"

namespace {

std::vector<float> stereoSecond(double rate) {
  const auto frames = static_cast<std::size_t>(rate);
  std::vector<float> out(frames * 2);
  std::mt19937 noise(7);
  std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto t = static_cast<double>(i) / rate;
    out[2 * i] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 220 * t)) + jitter(noise);
    out[2 * i + 1] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 330 * t)) + jitter(noise);
  }
  return out;
}

void encodeSecond(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const auto input = stereoSecond(rate);
  auto encoder = tq::recording::OpusWebmEncoder::create({rate, 2, 128000});
  if (!encoder) {
    state.SkipWithError(encoder.reason().c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < input.size() / 2; at += 128)
      (void)(*encoder)->push(input.data() + at * 2, std::min<std::size_t>(128, input.size() / 2 - at));
    bytes += (*encoder)->cut().size();
  }
  state.counters["kbit_per_s"] = benchmark::Counter(static_cast<double>(bytes) * 8 / 1000 / static_cast<double>(state.iterations()));
}
BENCHMARK(encodeSecond)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

}  // namespace
