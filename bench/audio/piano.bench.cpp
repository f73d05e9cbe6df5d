// The piano voice's cost per 128-frame quantum with 32 notes sounding: sampled through the Debian
// FluidR3 piano (when installed) and synthesised.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "audio/piano_voice.h"
#include "audiograph/context.h"

using namespace tq::audio;
namespace ag = tq::audiograph;

namespace {

void pianoQuantum(benchmark::State& state, bool sampled) {
  std::shared_ptr<Sf2Bank> bank;
  if (sampled) {
    const char* path = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!std::filesystem::exists(path)) {
      state.SkipWithError("FluidR3_GM.sf2 is not installed");
      return;
    }
    bank = *Sf2Bank::fromFile(path);
  }
  auto ctx = ag::OfflineContext::create(2, std::size_t(48000) * 600, 48000);
  PianoVoice voice({[&] { return std::static_pointer_cast<ag::Context>(ctx); }, [&] { return ctx->destination(); },
                    [&](const std::string&) -> tq::Result<std::shared_ptr<Sf2Bank>> { return bank; }, {}, true});
  if (sampled) voice.setup("bank");
  for (int i = 0; i < 32; ++i) voice.noteOn(36 + i * 5 % 48, 100);  // spread over four octaves
  voice.sustain(true);
  ctx->renderFrames(ag::kQuantumFrames * 8);
  for (auto _ : state) ctx->renderFrames(ag::kQuantumFrames);
  state.counters["notes"] = voice.soundingNotes();
}

void BM_PianoSampled32Notes(benchmark::State& s) { pianoQuantum(s, true); }
void BM_PianoSynth32Notes(benchmark::State& s) { pianoQuantum(s, false); }

}  // namespace

// 600 quanta (1.6 s): every synthesised note still sounds at the end.
BENCHMARK(BM_PianoSampled32Notes)->Unit(benchmark::kMicrosecond)->Iterations(600)->Repetitions(5);
BENCHMARK(BM_PianoSynth32Notes)->Unit(benchmark::kMicrosecond)->Iterations(600)->Repetitions(5);
