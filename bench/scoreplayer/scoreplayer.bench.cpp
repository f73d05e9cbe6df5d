/*
 * Measures score synthesis at two scales: one audio quantum from a synth already holding many
 * voices, and a whole song rendered to a WAV file. Both take their presets from one shared bank
 * and skip with an error when it did not load. Setup stays outside the timed loops.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "audio/sf2_bank.h"
#include "scoreplayer/score_player.h"
#include "scoreplayer/score_render.h"
#include "support/gp_writer.h"

namespace {

using namespace tq::scoreplayer;

// Loaded on first call and kept for the process; a failed load is kept too, as null, so callers
// test it first.
std::shared_ptr<tq::audio::Sf2Bank> bank() {
  static std::shared_ptr<tq::audio::Sf2Bank> b = [] {
    const auto path = std::filesystem::path(TQ_BANK_DIR) / kScoreBankName;
    auto r = tq::audio::Sf2Bank::fromFile(path.string());
    return r.ok() ? *r : nullptr;
  }();
  return b;
}

// 64 voices held on 16 channels of sustained presets (strings, organ, pads, brass), each a
// looped sample, through one 128-frame quantum at 48 kHz.
void BM_SynthQuantum64Voices(benchmark::State& state) {
  if (!bank()) return state.SkipWithError("the build's General MIDI bank is missing");
  std::set<std::pair<int, int>> wanted;
  const int programs[] = {48, 16, 89, 61, 52, 19, 49, 90};
  for (int p : programs) wanted.insert({0, p});
  auto presets = buildPresetSet(*bank(), wanted);
  constexpr double rate = 48000;
  GmSynth synth(rate);
  std::vector<SeqChannel> channels;
  // The second number avoids 9, General MIDI's percussion channel counted from zero, so entries 9
  // and 10 both get 10.
  for (int c = 0; c < 16; ++c) channels.push_back({c, c == 9 ? 10 : c});
  std::swap(synth.presetsSlot(), presets);
  synth.setChannels(channels);
  for (int c = 0; c < 16; ++c) synth.program(c, programs[c % 8]);
  // Keys 40 to 99 give at most 60 notes, so reaching 64 takes presets that start several voices
  // per note.
  for (int key = 40; synth.activeVoices() < 64 && key < 100; ++key) synth.noteOn(key % 16, key, 90);
  // The 200 warm-up quanta are 25,600 frames, about 0.53 s.
  std::vector<float> l(128), r(128);
  // Past every attack and decay, so the voices counted are the ones that sustain.
  for (int i = 0; i < 200; ++i) synth.render(l.data(), r.data(), 128);
  for (auto _ : state) {
    synth.render(l.data(), r.data(), 128);
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["voices"] = synth.activeVoices();
  // The real-time budget to hold the iteration time against: 128 frames at 48 kHz last about 2667
  // us.
  state.counters["quantum_us"] = 128 / rate * 1e6;
}
BENCHMARK(BM_SynthQuantum64Voices)->Unit(benchmark::kMicrosecond);

// The 200-bar, 4-track song with repeats rendered to a 44.1 kHz WAV; "realtime" is how many times
// faster than it plays.
void BM_Render200BarScore(benchmark::State& state) {
  if (!bank()) return state.SkipWithError("the build's General MIDI bank is missing");
  tq::notation::Score score = tq::notation::testing::exampleSong(4, 200);
  // Marks 25 four-bar repeats; the last spans indices 192 to 195, inside the 200 bars.
  for (int b = 0; b < 200; b += 8) {
    score.masterBars[static_cast<std::size_t>(b)].repeatStart = true;
    score.masterBars[static_cast<std::size_t>(b + 3)].repeatCount = 2;
  }
  const ScoreProgram program = prepareScore(std::make_shared<const tq::notation::Score>(score), *bank());
  const auto path = std::filesystem::temp_directory_path() / "tq-bench-score.wav";
  double audioSec = 0, wallSec = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r = renderScoreWav(*program.sequence, program.presets, {}, path);
    wallSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.ok()) return state.SkipWithError(r.reason().c_str());
    audioSec += r->durationSec();
  }
  std::filesystem::remove(path);
  state.counters["audio_sec"] = audioSec / static_cast<double>(state.iterations());
  // A ratio of totals over all iterations: 600 s of audio rendered in 3 s gives 200.
  state.counters["realtime"] = audioSec / wallSec;
}
BENCHMARK(BM_Render200BarScore)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
