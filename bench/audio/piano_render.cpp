// The piano voice as a whole process, for bench/audio/piano-vs-fluidsynth: holds NOTES notes of
// the FluidR3 grand piano (velocity 100, the pedal down) and renders SECONDS seconds offline at
// 48 kHz, as `fluidsynth -F` does with the same notes.
//   bench_piano_render SF2 NOTES SECONDS
#include <cstdio>
#include <cstdlib>

#include "audio/piano_voice.h"
#include "audiograph/context.h"

using namespace tq::audio;
namespace ag = tq::audiograph;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SF2 NOTES SECONDS\n", argv[0]);
    return 2;
  }
  auto bank = Sf2Bank::fromFile(argv[1]);
  if (!bank.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], bank.reason().c_str());
    return 1;
  }
  const int notes = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);
  auto ctx = ag::OfflineContext::create(2, static_cast<ag::FrameCount>(seconds * 48000), 48000);
  std::shared_ptr<Sf2Bank> b = *bank;
  PianoVoice voice({[&] { return std::static_pointer_cast<ag::Context>(ctx); }, [&] { return ctx->destination(); },
                    [&](const std::string&) -> tq::Result<std::shared_ptr<Sf2Bank>> { return b; }, {}, true});
  voice.setup("bank");
  voice.sustain(true);
  for (int i = 0; i < notes; ++i) voice.noteOn(36 + i * 5 % 48, 100);
  // In slices, as a device would take it, so the result does not grow as one block.
  while (static_cast<double>(ctx->rendered().frames()) < seconds * 48000) ctx->renderFrames(48000);
  std::printf("%d notes, %.0f s, %d sounding at the end\n", notes, seconds, voice.soundingNotes());
  return 0;
}
