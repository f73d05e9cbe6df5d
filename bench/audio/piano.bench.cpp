// The piano voice's cost per 128-frame quantum with 0 and 32 notes held by the pedal, sampled
// through the Debian FluidR3 piano (when installed) and synthesised. The sampled voice is timed in
// its steady state: every note past its attack, hold and decay, so what is timed is what a held
// chord costs for as long as it is held. The synthesised notes only fall away, so they are timed
// over their first 1.6 s, while every one still sounds. One note's share is the difference of the
// two counts over 32 (bench/audio/piano-vs-fluidsynth sets it beside fluidsynth's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

#include "audio/piano_voice.h"
#include "audiograph/context.h"

using namespace tq::audio;
namespace ag = tq::audiograph;

namespace {

constexpr int kProgram = 0;
int heldNote(int i) { return 36 + i * 5 % 48; }  // spread over four octaves

void pianoQuantum(benchmark::State& state, bool sampled) {
  const int notes = static_cast<int>(state.range(0));
  std::shared_ptr<Sf2Bank> bank;
  if (sampled) {
    const char* path = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!std::filesystem::exists(path)) {
      state.SkipWithError("FluidR3_GM.sf2 is not installed");
      return;
    }
    bank = *Sf2Bank::fromFile(path);
  }
  // Sampled: past the longest attack, hold and decay of the cells held; synthesised: 8 quanta.
  double settleSec = 8.0 * ag::kQuantumFrames / 48000;
  if (sampled)
    for (int i = 0; i < notes; ++i)
      for (const auto& z : bank->pickCell(kProgram, heldNote(i), 100))
        settleSec = std::max(settleSec, z->attack + z->hold + z->decay + 0.1);
  auto ctx = ag::OfflineContext::create(2, static_cast<ag::FrameCount>((settleSec + 30) * 48000), 48000);
  PianoVoice voice({[&] { return std::static_pointer_cast<ag::Context>(ctx); }, [&] { return ctx->destination(); },
                    [&](const std::string&) -> tq::Result<std::shared_ptr<Sf2Bank>> { return bank; }, {}, true});
  voice.setProgram(kProgram);
  if (sampled) voice.setup("bank");
  for (int i = 0; i < notes; ++i) voice.noteOn(heldNote(i), 100);
  voice.sustain(true);
  ctx->renderFrames(static_cast<ag::FrameCount>(settleSec * 48000));
  for (auto _ : state) ctx->renderFrames(ag::kQuantumFrames);
  state.counters["notes"] = voice.soundingNotes();
  state.counters["settled_s"] = settleSec;
}

void BM_PianoSampledHeld(benchmark::State& s) { pianoQuantum(s, true); }
void BM_PianoSynth(benchmark::State& s) { pianoQuantum(s, false); }

}  // namespace

// 600 quanta (1.6 s) a repetition.
BENCHMARK(BM_PianoSampledHeld)->Arg(0)->Arg(32)->Unit(benchmark::kMicrosecond)->Iterations(600)->Repetitions(5);
BENCHMARK(BM_PianoSynth)->Arg(0)->Arg(32)->Unit(benchmark::kMicrosecond)->Iterations(600)->Repetitions(5);
