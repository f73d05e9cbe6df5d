#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <utility>
#include <numbers>

#include "audio/pitch.h"
#include "audio/piano_voice.h"
#include "audio/sf2_writer.h"
#include "rate.h"

using namespace tq::audio;
namespace ag = tq::audiograph;

namespace {

constexpr const char* kDebianBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// A looped sine at middle C, one zone over the whole keyboard (program 0).
Sf2Draft sineDraft() {
  Sf2Draft d;
  Sf2SampleDraft s;
  s.name = "C4";
  const double hz = 440 * std::pow(2.0, -9 / 12.0);
  const int frames = 44100;
  for (int i = 0; i < frames; ++i) {
    s.frames.push_back(static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * hz * i / 44100)));
  }
  // A loop of a whole number of periods: 100 cycles.
  s.loopStart = 1000;
  s.loopEnd = 1000 + static_cast<std::uint32_t>(std::lround(100 * 44100 / hz));
  s.originalPitch = 60;
  d.samples = {s};
  d.instruments = {{"Sine", {{{{54, 1}, {38, static_cast<std::uint16_t>(-3600)}, {53, 0}}, {}}}}};
  d.presets = {{"Sine", 0, 0, {{{{41, 0}}, {}}}}};
  return d;
}
std::shared_ptr<Sf2Bank> sineBank() { return *Sf2Bank::fromBytes(writeSf2(sineDraft())); }

// Program 0 the sine above; program 4 the same sample told it is C3, so middle C sounds an octave up.
std::shared_ptr<Sf2Bank> twoProgramBank() {
  Sf2Draft d = sineDraft();
  Sf2SampleDraft up = d.samples.at(0);
  up.name = "C4 as C3";
  up.originalPitch = 48;
  d.samples.push_back(up);
  Sf2InstrumentDraft upper = d.instruments.at(0);
  upper.name = "Up";
  upper.bags.at(0).gens.back().amount = 1;
  d.instruments.push_back(upper);
  d.presets.push_back({"Up", GM_ELECTRIC_PIANO, 0, {{{{41, 1}}, {}}}});
  return *Sf2Bank::fromBytes(writeSf2(d));
}

double rms(const std::vector<float>& x, double fromSec, double toSec) {
  const auto a = static_cast<std::size_t>(fromSec * kRate), b = std::min(x.size(), static_cast<std::size_t>(toSec * kRate));
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += double(x[i]) * x[i];
  return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

// A click is high-frequency energy out of step with the level: in 5 ms blocks of the stretch, the
// second difference's RMS against the block's own RMS never exceeds `factor` times its largest
// ratio in the reference stretch. Blocks below -60 dB of the reference are inaudible and skipped.
bool clickFree(const std::vector<float>& x, double fromSec, double toSec, double refFrom, double refTo, double factor) {
  const auto block = std::size_t(0.005 * kRate);
  auto ratio = [&](std::size_t a, double& level) {
    double s = 0, d = 0;
    for (std::size_t i = a + 2; i < a + block && i < x.size(); ++i) {
      s += double(x[i]) * x[i];
      const double dd = double(x[i]) - 2 * x[i - 1] + x[i - 2];
      d += dd * dd;
    }
    level = std::sqrt(s / block);
    return s > 0 ? std::sqrt(d / s) : 0;
  };
  double refRatio = 0, refLevel = 0, level = 0;
  for (auto a = std::size_t(refFrom * kRate); a + block < std::size_t(refTo * kRate); a += block) {
    refRatio = std::max(refRatio, ratio(a, level));
    refLevel = std::max(refLevel, level);
  }
  for (auto a = std::size_t(fromSec * kRate); a + block < std::size_t(toSec * kRate); a += block) {
    const double r = ratio(a, level);
    if (level > 1e-3 * refLevel && r > factor * refRatio) return false;
  }
  return true;
}

double centsOff(double hz, double target) { return 1200 * std::log2(hz / target); }

// The detector wants a level; the pitch does not depend on it.
double pitchOf(std::span<const float> window, double rate) {
  float peak = 0;
  for (float v : window) peak = std::max(peak, std::abs(v));
  std::vector<float> scaled(window.begin(), window.end());
  for (float& v : scaled) v /= peak > 0 ? peak : 1;
  return detectPitchOnce(scaled, rate).hz;
}

// `n` frames of x from position `from` on at `step` source frames a frame, by a 64-tap Blackman-
// windowed sinc that cuts at the output's Nyquist: a reference far finer than any voice's.
std::vector<float> sincResample(const std::vector<float>& x, double from, double step, std::size_t n) {
  const double cut = std::min(1.0, 1 / step);
  const int half = 32;
  std::vector<float> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = from + static_cast<double>(i) * step;
    const auto k0 = static_cast<std::int64_t>(std::floor(p));
    double sum = 0;
    for (std::int64_t k = k0 - half + 1; k <= k0 + half; ++k) {
      if (k < 0 || k >= static_cast<std::int64_t>(x.size())) continue;
      const double d = p - static_cast<double>(k);
      const double a = std::numbers::pi * d * cut;
      const double sinc = std::abs(a) < 1e-12 ? 1 : std::sin(a) / a;
      const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * d / half) + 0.08 * std::cos(2 * std::numbers::pi * d / half);
      sum += x[static_cast<std::size_t>(k)] * cut * sinc * w;
    }
    y[i] = static_cast<float>(sum);
  }
  return y;
}

// A live voice on an offline context, rendered on by hand.
struct LiveRig {
  std::shared_ptr<ag::OfflineContext> ctx = ag::OfflineContext::create(2, std::size_t(kRate * 10), kRate);
  double beat = 0;
  std::function<void()> beatHook;  // runs as the voice asks for the beat, after it read the clock
  std::shared_ptr<Sf2Bank> bankToLoad;
  PianoVoice voice{PianoVoice::Wiring{
      [this] { return std::static_pointer_cast<ag::Context>(ctx); },
      [this] { return ctx->destination(); },
      [this](const std::string&) -> tq::Result<std::shared_ptr<Sf2Bank>> {
        if (bankToLoad) return bankToLoad;
        return tq::fail("no bank");
      },
      [this] {
        if (beatHook) beatHook();
        return beat;
      },
      true,
  }};
  void renderTo(double sec) {
    const auto want = static_cast<std::size_t>(sec * kRate);
    if (want > ctx->rendered().frames()) ctx->renderFrames(want - ctx->rendered().frames());
  }
  const std::vector<float>& left() const { return ctx->rendered().channels[0]; }
};

}  // namespace

TEST(PianoVelocity, FractionsAndMidiVelocitiesFollowTheirRules) {
  struct Case {
    double in;
    int out;
  };
  for (const Case c : {Case{0, 89}, Case{-3, 89}, Case{1, 127}, Case{0.5, 64}, Case{0.01, 6}, Case{64, 64},
                       Case{64.4, 64}, Case{200, 127}, Case{NAN, 89}}) {
    EXPECT_EQ(pianoVelocity(c.in), c.out) << c.in;
  }
  EXPECT_EQ(midiVelocity(1), 1);  // a MIDI velocity of 1 is soft, not a fraction of 1
  EXPECT_EQ(midiVelocity(127), 127);
}

TEST(PianoSynth, HighKeysAreAttenuatedAndLowKeysRingLonger) {
  EXPECT_NEAR(pianoSynthKeyAttenDb(96), 5.76, 1e-9);
  EXPECT_NEAR(pianoSynthDecaySec(96), 1.114, 0.001);
  EXPECT_NEAR(pianoSynthKeyAttenDb(108), 8, 1e-9);
  EXPECT_NEAR(pianoSynthDecaySec(108), 0.702, 0.001);
  EXPECT_NEAR(pianoSynthDecaySec(21), 20, 1e-9);
  EXPECT_EQ(pianoSynthKeyAttenDb(60), 0);
}

TEST(PianoNotes, TheNoteListTextIsReadOrRefused) {
  EXPECT_FALSE(parsePianoNotes("[]"));
  EXPECT_FALSE(parsePianoNotes("{\"n\":60}"));
  EXPECT_FALSE(parsePianoNotes("not json"));
  const auto notes = parsePianoNotes(R"([{"n":60,"v":0.5,"t":1,"d":0.5},{"n":300},{"n":64,"v":100}])");
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), 2u);
  EXPECT_EQ((*notes)[0].note, 60);
  EXPECT_EQ((*notes)[0].atSec, 1);
  EXPECT_EQ((*notes)[1].velocity, 100);
}

// Middle C at MIDI velocities 1, 64 and 127 on the sine bank, the synthesised voice and (when
// installed) the Debian piano: levels rise with velocity, the pitch is the zone's rate applied
// to the sample's own pitch within a cent, and the note's end has no click.
TEST(PianoOffline, MiddleCRisesWithVelocityHoldsItsPitchAndEndsWithoutAClick) {
  std::vector<std::pair<std::string, std::shared_ptr<Sf2Bank>>> banks = {{"sine", sineBank()}, {"synth", nullptr}};
  if (std::filesystem::exists(kDebianBank)) banks.emplace_back("FluidR3", *Sf2Bank::fromFile(kDebianBank));
  const double c4 = 440 * std::pow(2.0, -9 / 12.0);
  for (const auto& [name, bank] : banks) {
    double previous = 0;
    for (int velocity : {1, 64, 127}) {
      const auto out = renderPianoNotes({{60, double(velocity), 0.1, 1.0, VelocityScale::midi}}, 0, 440, 0, kRate, bank);
      ASSERT_EQ(out.numberOfChannels(), 2);
      EXPECT_NEAR(out.durationSec(), 1.1 + 1.5, 0.01);
      const auto& x = out.channels[0];
      const double level = rms(x, 0.2, 0.6);
      EXPECT_GT(level, previous * 1.5) << name << " velocity " << velocity;
      previous = level;
      const std::span<const float> window(x.data() + std::size_t(0.3 * kRate), 8192);
      const double hz = pitchOf(window, kRate);
      double expected = c4;
      if (name == "FluidR3") {
        // The recorded sample played at the zone's rate by a reference resampler, read at the same moment.
        const auto zone = bank->pickCell(0, 60, velocity)[0];
        const auto sample = bank->buffer(zone);
        const double step = zoneRate(*zone, 60, 440) * zone->sampleRate / kRate;
        const auto own = sincResample(sample->channels[0], 0.2 * kRate * step, step, 8192);
        expected = pitchOf(own, kRate);
      }
      EXPECT_LT(std::abs(centsOff(hz, expected)), 1.0) << name << " velocity " << velocity << ": " << hz;
      EXPECT_TRUE(clickFree(x, 1.0, 2.5, 0.3, 1.0, 3)) << name << " velocity " << velocity;
      EXPECT_LT(rms(x, 2.3, 2.6), 1e-3 * level + 1e-7) << name;  // silent after its release
    }
  }
}

// Balanced against the click (peaks near full scale) and a backing: middle C at the keyboard's
// velocity peaks between -12 and -6 dBFS on both pianos, sampled or synthesised, and a hardest
// key stays under full scale.
TEST(PianoOffline, AKeyAtTheKeyboardsVelocitySitsAFewDecibelsUnderFullScale) {
  std::vector<std::pair<std::string, std::shared_ptr<Sf2Bank>>> banks = {{"synth", nullptr}};
  if (std::filesystem::exists(kDebianBank)) banks.emplace_back("FluidR3", *Sf2Bank::fromFile(kDebianBank));
  auto peakOf = [](const ag::AudioBuffer& out) {
    float peak = 0;
    for (const auto& channel : out.channels)
      for (float v : channel) peak = std::max(peak, std::abs(v));
    return 20 * std::log10(std::max(1e-9f, peak));
  };
  for (const auto& [name, bank] : banks) {
    for (int program : {0, GM_ELECTRIC_PIANO}) {
      const double db = peakOf(renderPianoNotes({{60, 100, 0.1, 1.0, VelocityScale::midi}}, program, 440, 0, kRate, bank));
      EXPECT_GT(db, -12) << name << " program " << program;
      EXPECT_LT(db, -6) << name << " program " << program;
      EXPECT_LT(peakOf(renderPianoNotes({{60, 127, 0.1, 1.0, VelocityScale::midi}}, program, 440, 0, kRate, bank)), -1)
          << name << " program " << program;
    }
  }
}

TEST(PianoVoiceLive, AFreshVoiceSynthesisesUntilTheBankLoadsThenSamples) {
  LiveRig rig;
  rig.voice.setup();
  EXPECT_FALSE(rig.voice.bankLoaded());
  rig.voice.noteOn(69, 100);
  rig.renderTo(0.3);
  EXPECT_GT(rms(rig.left(), 0.05, 0.3), 0.005);
  EXPECT_EQ(rig.voice.soundingNotes(), 1);
  rig.voice.noteOff(69);  // its tail would blur the sampled note's pitch

  rig.bankToLoad = sineBank();
  rig.voice.setup("bank.sf2");
  EXPECT_TRUE(rig.voice.bankLoaded());
  rig.voice.noteOn(60, 127);
  rig.renderTo(0.8);
  const std::span<const float> w(rig.left().data() + std::size_t(0.5 * kRate), 8192);
  EXPECT_LT(std::abs(centsOff(detectPitchOnce(w, kRate).hz, 261.6256)), 1.0);
}

// A key struck as a resting output wakes: the output renders its queue at once (20 ms here), on its
// own thread, while the voice is being built from the clock's time before it. The key sounds whole,
// however the burst falls against that time.
TEST(PianoVoiceLive, AKeyStruckAsTheOutputWakesSoundsWhole) {
  for (const bool sampled : {true, false}) {
    LiveRig rig;
    if (sampled) rig.bankToLoad = sineBank();
    rig.voice.setup(sampled ? "bank.sf2" : "");
    rig.renderTo(0.5);
    bool burst = true;
    rig.beatHook = [&] {
      if (std::exchange(burst, false)) rig.ctx->renderFrames(std::size_t(0.02 * kRate));
    };
    rig.voice.noteOn(60, 100);
    rig.beatHook = nullptr;
    rig.renderTo(0.7);
    rig.voice.noteOff(60);
    rig.renderTo(1.0);
    EXPECT_GT(rms(rig.left(), 0.53, 0.7), 0.02) << (sampled ? "sampled" : "synthesised") << " key not heard";
  }
}

TEST(PianoVoiceLive, ThePedalHoldsReleasedNotesUntilItLifts) {
  LiveRig rig;
  rig.bankToLoad = sineBank();
  rig.voice.setup("bank.sf2");
  rig.voice.sustain(true);
  rig.voice.noteOn(60, 100);
  rig.renderTo(0.2);
  rig.voice.noteOff(60);
  rig.renderTo(1.0);
  EXPECT_GT(rms(rig.left(), 0.8, 1.0), 0.01);  // still sounding under the pedal
  rig.voice.sustain(false);
  rig.renderTo(2.0);
  EXPECT_LT(rms(rig.left(), 1.5, 2.0), 1e-4);
}

TEST(PianoVoiceLive, ASecondNoteOnReplacesTheFirstAndABeatTimeDelaysTheStart) {
  LiveRig rig;
  rig.bankToLoad = sineBank();
  rig.voice.setup("bank.sf2");
  rig.voice.noteOn(60, 100);
  rig.renderTo(0.1);
  rig.voice.noteOn(60, 100);
  rig.renderTo(0.3);
  EXPECT_EQ(rig.voice.soundingNotes(), 1);
  rig.voice.teardown();
  rig.renderTo(0.6);
  EXPECT_LT(rms(rig.left(), 0.45, 0.6), 1e-4);

  // Played from a beat-schedule callback, the note starts on that beat.
  rig.beat = 1.0;
  rig.voice.noteOn(64, 100);
  rig.beat = 0;
  rig.renderTo(1.3);
  EXPECT_LT(rms(rig.left(), 0.6, 0.99), 1e-6);
  EXPECT_GT(rms(rig.left(), 1.05, 1.3), 0.01);

  // A note still ahead is cancelled without a sound.
  rig.voice.teardown();
  rig.renderTo(1.8);
  rig.beat = 2.5;
  rig.voice.noteOn(72, 100);
  rig.beat = 0;
  rig.voice.cancelPending();
  rig.renderTo(3.0);
  EXPECT_LT(rms(rig.left(), 2.4, 3.0), 1e-4);
}

// A key let go in the same moment it was struck (a trackpad's tap, or a press and release handled
// in one turn) sounds a short note; a note still ahead of its beat, let go, never sounds.
TEST(PianoVoiceLive, AKeyLetGoAsItIsStruckStillSoundsAndOneStillAheadDoesNot) {
  struct Case {
    bool sampled;
    bool ahead;
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
    LiveRig rig;
    if (c.sampled) rig.bankToLoad = sineBank();
    rig.voice.setup(c.sampled ? "bank.sf2" : "");
    rig.renderTo(0.5);
    rig.beat = c.ahead ? 0.8 : 0;
    rig.voice.noteOn(60, 100);
    rig.beat = 0;
    rig.voice.noteOff(60);
    rig.renderTo(1.5);
    const double heard = rms(rig.left(), 0.5, 1.5);
    const std::string what = std::string(c.sampled ? "sampled" : "synthesised") + (c.ahead ? ", ahead" : ", now");
    if (c.ahead) {
      EXPECT_LT(heard, 1e-6) << what;
    } else {
      EXPECT_GT(rms(rig.left(), 0.51, 0.58), 0.02) << what;
      EXPECT_LT(rms(rig.left(), 1.2, 1.5), 1e-4) << what << ": and it ends";
    }
  }
}

// The voice is shared: a player that names its program is heard in it whatever program another
// player left set; one that names none (MIDI input) plays the program set.
TEST(PianoVoiceLive, ANoteInItsOwnProgramIgnoresTheProgramAnotherPlayerLeft) {
  struct Case {
    std::optional<int> named;
    double hz;
  };
  for (const Case c : {Case{0, 261.6256}, Case{GM_ELECTRIC_PIANO, 523.2511}, Case{std::nullopt, 523.2511}}) {
    LiveRig rig;
    rig.bankToLoad = twoProgramBank();
    rig.voice.setup("bank.sf2");
    rig.voice.setProgram(GM_ELECTRIC_PIANO);
    if (c.named)
      rig.voice.midiNoteOn(60, 127, *c.named);
    else
      rig.voice.midiNoteOn(60, 127);
    EXPECT_EQ(rig.voice.programOf(60), c.named.value_or(GM_ELECTRIC_PIANO));
    rig.renderTo(0.6);
    const std::span<const float> w(rig.left().data() + std::size_t(0.3 * kRate), 8192);
    EXPECT_LT(std::abs(centsOff(pitchOf(w, kRate), c.hz)), 5.0) << "program " << c.named.value_or(-1);
  }
}
