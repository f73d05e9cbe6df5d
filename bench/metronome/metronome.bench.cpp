// Measures what the running metronome costs, at 240 bpm with four clicks a beat and the funk groove
// (the busiest built-in), its voices on the master bus with the limiter at 48 kHz:
// - BM_SchedulerWake: one 25 ms wake of the beat scheduler (heard reports, look-ahead, voices made).
// - BM_AudioQuantum: one 128-frame quantum of the audio thread while that runs; "dsp_load" is the
//   quantum's processing time as a fraction of its real time (128 / 48000 s).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include "audio/beat_scheduler.h"
#include "audio/master_bus.h"
#include "audiograph/context.h"
#include "base/clock.h"
#include "rhythm/grooves.h"
#include "test_support/fake_clock.h"

using namespace tq;
using namespace tq::audio;

namespace {

constexpr double kRate = 48000;

class NoTimers final : public SchedulerTimers {
 public:
  void startTicks(int, std::function<void()>) override {}
  void stopTicks() override {}
  void armOnce(double, std::function<void()>) override {}
  void cancelOnce() override {}
};

std::shared_ptr<audiograph::AudioBuffer> hit(double seconds, std::uint32_t seed) {
  auto b = std::make_shared<audiograph::AudioBuffer>(1, static_cast<std::size_t>(seconds * kRate), kRate);
  std::minstd_rand rng(seed);
  std::uniform_real_distribution<float> noise(-1, 1);
  for (std::size_t i = 0; i < b->frames(); ++i)
    b->channels[0][i] = 0.5f * noise(rng) * static_cast<float>(std::exp(-static_cast<double>(i) / (0.03 * kRate)));
  return b;
}

struct Running {
  Running() {
    ctx = audiograph::OfflineContext::create(2, 1, kRate);
    bus = std::make_unique<MasterBus>(ctx, volume, 1);
    auto samples = std::make_shared<SampleCache>(
        [](const std::string& path) { return hit(path.rfind("kick", 0) == 0 ? 0.4 : 0.15, static_cast<std::uint32_t>(path.size())); },
        clock, SampleCache::Loading::inline_);
    BeatScheduler::Wiring w;
    w.context = [this] { return std::static_pointer_cast<audiograph::Context>(ctx); };
    w.output = [this] { return bus->input(); };
    w.heard = [](const BeatEvent&) {};
    scheduler = std::make_unique<BeatScheduler>(w, samples, std::make_unique<NoTimers>(), clock);
    EngineConfig c;
    c.bpm = 240;
    c.subdivision = 4;
    c.soundPath = "click";
    c.accentSoundPath = "accent";
    scheduler->configure(c);
    EngineGrooveConfig g;
    g.enabled = true;
    g.clickVolume = 1;
    Json pattern = Json::object();
    const auto funk = rhythm::resolveGroove("funk", 4, 4);
    for (const auto& [lane, steps] : funk->pattern) pattern[lane] = steps;
    g.patternJson = pattern.dump();
    const char* names[] = {"kickLoud", "kickSoft", "snare", "hihatKick", "hihatSnare", "hihatAlone", "hihat16th"};
    for (int k = 0; k < rhythm::kDrumSlotCount; ++k) g.samplePaths[static_cast<std::size_t>(k)] = names[k];
    scheduler->configureGroove(g);
    scheduler->start();
    block.resize(2 * audiograph::kQuantumFrames);
  }
  // 25 ms of audio and wall time, as between two wakes.
  void renderWake() {
    for (int q = 0; q < 10; ++q) ctx->renderInterleaved(block.data(), 2, 120);
    clock.advance(25);
    ctx->pump();
  }
  test_support::FakeClock clock;
  MasterVolume volume;
  std::shared_ptr<audiograph::OfflineContext> ctx;
  std::unique_ptr<MasterBus> bus;
  std::unique_ptr<BeatScheduler> scheduler;
  std::vector<float> block;
};

void BM_SchedulerWake(benchmark::State& state) {
  Running r;
  for (int k = 0; k < 200; ++k) {  // settle into steady state
    r.renderWake();
    r.scheduler->tick();
  }
  for (auto _ : state) {
    r.renderWake();
    const auto t0 = std::chrono::steady_clock::now();
    r.scheduler->tick();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["voices"] = static_cast<double>(r.scheduler->liveVoices());
}
BENCHMARK(BM_SchedulerWake)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_AudioQuantum(benchmark::State& state) {
  Running r;
  double busy = 0;
  std::int64_t quanta = 0;
  int sinceWake = 0;
  for (auto _ : state) {
    if (++sinceWake == 9) {  // a wake every 25 ms of audio (9.4 quanta)
      sinceWake = 0;
      r.clock.advance(25);
      r.ctx->pump();
      r.scheduler->tick();
    }
    const auto t0 = std::chrono::steady_clock::now();
    r.ctx->renderQuantum();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    busy += s;
    ++quanta;
  }
  state.counters["dsp_load"] = busy / (static_cast<double>(quanta) * audiograph::kQuantumFrames / kRate);
}
BENCHMARK(BM_AudioQuantum)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
