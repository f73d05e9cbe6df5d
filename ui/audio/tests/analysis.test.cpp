// File analyses on buffers the tests make: waveform bins, packed peaks, tempo of generated drum
// loops (straight and swung) and tuning of detuned tones.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "audio/analysis.h"
#include "rate.h"

using namespace tq;
using namespace tq::audio;

namespace {


audiograph::AudioBuffer tone(double hz, double sec, double amp = 0.4) {
  audiograph::AudioBuffer b(1, static_cast<std::size_t>(sec * kRate), kRate);
  for (std::size_t i = 0; i < b.frames(); ++i)
    b.channels[0][i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
  return b;
}

enum class Hit { kick, snare, hat };

// A drum hit from `at` seconds: a kick's falling thump, a snare's noise, a hi-hat's bright noise (noise
// less its neighbour, as a cymbal is).
void addHit(audiograph::AudioBuffer& b, std::mt19937& rng, double at, Hit kind, double level) {
  const double len = kind == Hit::kick ? 0.25 : kind == Hit::snare ? 0.15 : 0.04;
  std::uniform_real_distribution<float> noise(-1, 1);
  auto& x = b.channels[0];
  const auto from = static_cast<std::size_t>(at * kRate);
  float last = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(len * kRate) && from + i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = level * std::exp(-t / (len / 5));
    const float n = noise(rng);
    const float grain = kind == Hit::hat ? 0.5f * (n - last) : n;
    last = n;
    x[from + i] += static_cast<float>(env * (kind == Hit::kick ? std::sin(2 * std::numbers::pi * (60 + 80 * std::exp(-t * 30)) * t) : grain));
  }
}

audiograph::AudioBuffer beats(double bpm, double bars) {
  return audiograph::AudioBuffer(1, static_cast<std::size_t>(bars * 4 * 60 / bpm * kRate), kRate);
}

// Kick on 1 and 3, snare on 2 and 4, hi-hat eighths (the off-beat one at 2/3 of the beat when swung).
audiograph::AudioBuffer drumLoop(double bpm, bool swung, double bars = 8) {
  const double beat = 60 / bpm;
  auto b = beats(bpm, bars);
  std::mt19937 rng(7);
  for (int j = 0; j < static_cast<int>(bars * 4); ++j) {
    const double t = j * beat;
    if (j % 2 == 0) addHit(b, rng, t, Hit::kick, 0.8);
    else addHit(b, rng, t, Hit::snare, 0.5);
    addHit(b, rng, t, Hit::hat, 0.2);
    addHit(b, rng, t + beat * (swung ? 2.0 / 3 : 0.5), Hit::hat, 0.2);
  }
  return b;
}

// Four on the floor: a kick on every beat, the snare on 2 and 4, the hi-hat on the off-beats; with
// `eighths` a chord stabbed on every eighth over a bass on the beat, as a dance track's are.
audiograph::AudioBuffer fourOnTheFloor(double bpm, double bars, bool eighths = false) {
  const double beat = 60 / bpm;
  auto b = beats(bpm, bars);
  std::mt19937 rng(11);
  for (int j = 0; j < static_cast<int>(bars * 4); ++j) {
    const double t = j * beat;
    addHit(b, rng, t, Hit::kick, 0.8);
    if (j % 2 == 1) addHit(b, rng, t, Hit::snare, 0.5);
    addHit(b, rng, t + beat / 2, Hit::hat, 0.25);
  }
  if (eighths)
    for (int e = 0; e < static_cast<int>(bars * 8); ++e) {
      const auto from = static_cast<std::size_t>(e * beat / 2 * kRate);
      const auto len = static_cast<std::size_t>(0.9 * beat / 2 * kRate);
      for (std::size_t i = 0; i < len && from + i < b.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0;
        for (double hz : {261.63, 329.63, 392.0}) v += std::sin(2 * std::numbers::pi * hz * t);
        if (e % 2 == 0) v += 2 * std::sin(2 * std::numbers::pi * (e % 8 < 4 ? 55 : 41.2) * t);
        b.channels[0][from + i] += static_cast<float>(0.12 * std::min(1.0, t / 0.003) * std::exp(-t * 6) * v);
      }
    }
  return b;
}

audiograph::AudioBuffer clicks(double bpm, double sec) {
  audiograph::AudioBuffer b(1, static_cast<std::size_t>(sec * kRate), kRate);
  for (double t = 0; t < sec; t += 60 / bpm)
    for (std::size_t i = 0; i < 480; ++i) {
      const auto at = static_cast<std::size_t>(t * kRate) + i;
      if (at < b.frames()) b.channels[0][at] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / kRate));
    }
  return b;
}

audiograph::AudioBuffer atHalfTheLevel(audiograph::AudioBuffer b) {
  for (auto& v : b.channels[0]) v *= 0.5f;
  return b;
}

audiograph::AudioBuffer underATone(audiograph::AudioBuffer b) {
  for (std::size_t i = 0; i < b.frames(); ++i)
    b.channels[0][i] += static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 220 * static_cast<double>(i) / kRate));
  return b;
}

// Audio of a known tempo: what the screens show is within 2 % of it, told with some confidence.
struct TempoCase {
  const char* what;
  audiograph::AudioBuffer audio;
  double bpm;
};
void expectTempo(const TempoCase& c) {
  const auto est = detectTempoOf(c.audio);
  EXPECT_NEAR(foldTempo(est.bpm), c.bpm, 0.02 * c.bpm) << c.what << ": " << est.bpm;
  EXPECT_GT(est.confidence, 0.3) << c.what;
}

TEST(Analysis, WaveformBinsAreNormalisedToTheLoudest) {
  audiograph::AudioBuffer b(2, 1000, kRate);
  b.channels[0][10] = 0.5f;
  b.channels[1][600] = -0.25f;
  const auto w = waveformOf(b, 4);  // 250 frames a bin
  EXPECT_EQ(w, (std::vector<double>{1, 0, 0.5, 0}));
  const audiograph::AudioBuffer silent(1, 4800, kRate);
  EXPECT_EQ(waveformOf(silent, 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(waveformOf(audiograph::AudioBuffer(1, 2, kRate), 4), (std::vector<double>{0, 0, 0, 0}));  // bins past the end
}

TEST(Analysis, PeaksPackMinMaxAndRmsPerBin) {
  audiograph::AudioBuffer b(2, 1000, kRate);
  for (std::size_t i = 0; i < 512; ++i) b.channels[0][i] = 0.5f;
  b.channels[1][3] = -1.f;
  b.channels[1][700] = 0.25f;
  const auto p = waveformPeaksOf(b, 512);
  EXPECT_EQ(p.bins, 2u);
  EXPECT_EQ(p.length, 1000u);
  EXPECT_EQ(p.samplesPerBin, 512);
  ASSERT_EQ(p.data.size(), 16u);
  // Little-endian int16 (-32767, 16384, 16384) then (0, 8192, 371): the second bin's RMS is one
  // 0.25 over its 488 frames, and its minimum 0 comes from the silent channel.
  EXPECT_EQ(p.data, "AYAAQABAAAAAIHMB");
  EXPECT_EQ(waveformPeaksOf(audiograph::AudioBuffer(1, 0, kRate), 512).bins, 0u);
}

TEST(Analysis, FoldsTheTempoIntoTheRangeShown) {
  const struct {
    double raw, shown;
  } cases[] = {{200, 200}, {400, 200}, {60, 60}, {50, 100}, {27, 108}, {181.04, 181}, {0, 0}, {120.04, 120}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(foldTempo(c.raw), c.shown) << c.raw;
}

// Clicks, a drum loop straight and swung, under a held tone and 6 dB down: the tempo itself, not a
// beat's multiple or the hi-hat's eighths, within 2 %; too little audio for a beat is no tempo.
TEST(Analysis, FindsTheBeatOfClicksAndDrumLoopsAtItsOwnLevel) {
  const TempoCase cases[] = {
      {"clicks at 60", clicks(60, 30), 60},       {"clicks at 90", clicks(90, 30), 90},
      {"clicks at 120", clicks(120, 30), 120},    {"clicks at 150", clicks(150, 30), 150},
      {"clicks at 180", clicks(180, 30), 180},    {"drums at 100", drumLoop(100, false), 100}, {"drums at 120", drumLoop(120, false), 120},
      {"drums at 150", drumLoop(150, false), 150}, {"swung drums at 100", drumLoop(100, true), 100},
      {"drums at 120 under a held tone", underATone(drumLoop(120, false, 16)), 120},
      {"drums at 120, 6 dB down", atHalfTheLevel(drumLoop(120, false)), 120},
      {"drums at 140, 6 dB down", atHalfTheLevel(drumLoop(140, false)), 140},
  };
  for (const auto& c : cases) expectTempo(c);
  const auto silent = detectTempoOf(audiograph::AudioBuffer(1, 48000 * 10, kRate));
  EXPECT_EQ(silent.bpm, 0);
  EXPECT_EQ(silent.confidence, 0);
  // 0.8 s holds two beats at most: no tempo can be told from it.
  EXPECT_EQ(detectTempoOf(clicks(120, 0.8)).bpm, 0);
}

// A kick on every beat names the beat, from a ballad's 60 to a punk song's 200: not half of it when
// the beat is fast, not the eighths of the chords over it, and not moved by a held tone.
TEST(Analysis, AKickOnEveryBeatNamesTheBeatAtEveryTempo) {
  const TempoCase cases[] = {
      {"at 60", fourOnTheFloor(60, 4), 60},
      {"at 100", fourOnTheFloor(100, 6), 100},
      {"at 120 under a held tone", underATone(fourOnTheFloor(120, 8)), 120},
      {"at 180", fourOnTheFloor(180, 8), 180},
      {"at 200", fourOnTheFloor(200, 8), 200},
      {"at 200 under a held tone", underATone(fourOnTheFloor(200, 8)), 200},
      {"clicks at 200", clicks(200, 12), 200},
      {"at 70 under chords in eighths", fourOnTheFloor(70, 6, true), 70},
      {"at 90 under chords in eighths", fourOnTheFloor(90, 6, true), 90},
      {"at 128 under chords in eighths", fourOnTheFloor(128, 8, true), 128},
  };
  for (const auto& c : cases) expectTempo(c);
}

// A held tone's level wavers a little from hop to hop (a hop is not a whole number of its periods),
// and that waver repeats: it must not read as a beat.
TEST(Analysis, AHeldToneHasNoTempo) {
  std::mt19937 rng(3);
  std::normal_distribution<float> hiss(0, 0.004f);
  for (double hz : {440.0, 261.63, 98.0}) {
    auto held = tone(hz, 6);
    const auto steady = detectTempoOf(held);
    EXPECT_EQ(steady.bpm, 0) << hz << " Hz read as " << steady.bpm << " at " << steady.confidence;
    for (auto& v : held.channels[0]) v += hiss(rng);
    const auto hissing = detectTempoOf(held);
    EXPECT_EQ(hissing.bpm, 0) << hz << " Hz with hiss read as " << hissing.bpm << " at " << hissing.confidence;
  }
}

// Partials closer than the analysis can part them share its bins, and as their phases turn the
// level there swings in a pattern that repeats exactly: a held note with its harmonics, or two
// notes, read 150 bpm at full confidence.
TEST(Analysis, AHeldNoteWithItsHarmonicsOrTwoNotesHaveNoTempo) {
  const struct {
    const char* what;
    std::vector<double> hz;
    int harmonics;
  } cases[] = {
      {"110 Hz and its harmonics", {110}, 12},
      {"55 Hz and its harmonics", {55}, 12},
      {"82.4 Hz and its harmonics", {82.41}, 8},
      {"110 + 220 Hz", {110, 220}, 1},
      {"440 + 660 Hz", {440, 660}, 1},
  };
  for (const auto& c : cases) {
    audiograph::AudioBuffer held(1, static_cast<std::size_t>(8 * kRate), kRate);
    for (const double root : c.hz)
      for (int h = 1; h <= c.harmonics; ++h) {
        const double amp = 0.3 / (static_cast<double>(c.hz.size()) * h);
        for (std::size_t i = 0; i < held.frames(); ++i)
          held.channels[0][i] += static_cast<float>(amp * std::sin(2 * std::numbers::pi * root * h * static_cast<double>(i) / kRate));
      }
    const auto read = detectTempoOf(held);
    EXPECT_EQ(read.bpm, 0) << c.what << " read as " << read.bpm << " at " << read.confidence;
  }
}

TEST(Analysis, MeasuresHowFarATuneSitsFromA440) {
  for (double cents : {-30.0, -15.0, 0.0, 10.0, 30.0}) {
    const auto est = detectTuningOf(tone(440 * std::pow(2.0, cents / 1200), 2));
    ASSERT_TRUE(est) << cents;
    EXPECT_NEAR(est->centsOffset, cents, 1) << cents;
    EXPECT_GT(est->confidence, 0.95);
    EXPECT_GE(est->peaks, 5);
  }
  const auto a445 = detectTuningOf(tone(445, 2));
  ASSERT_TRUE(a445);
  EXPECT_NEAR(a445->centsOffset, 19.56, 0.5);
  EXPECT_NEAR(a445->a4Hz, 445, 0.3);
  // A note away from A still tells the tuning: E5 at +10 cents.
  EXPECT_NEAR(detectTuningOf(tone(659.255 * std::pow(2.0, 10.0 / 1200), 2))->centsOffset, 10, 1);
}

TEST(Analysis, AveragesTuningOnTheCircle) {
  auto b = tone(440 * std::pow(2.0, 49.0 / 1200), 1);
  const auto low = tone(440 * std::pow(2.0, -49.0 / 1200), 1);
  b.channels[0].insert(b.channels[0].end(), low.channels[0].begin(), low.channels[0].end());
  const auto est = detectTuningOf(b);
  ASSERT_TRUE(est);
  EXPECT_NEAR(std::abs(est->centsOffset), 50, 0.5);
}

TEST(Analysis, TuningNeedsAVoicedFile) {
  EXPECT_FALSE(detectTuningOf(audiograph::AudioBuffer(1, 96000, kRate)));
  EXPECT_FALSE(detectTuningOf(tone(440, 0.01)));  // shorter than one window
  // A 32 kHz file is analysed without decimation.
  audiograph::AudioBuffer b(1, 64000, 32000);
  for (std::size_t i = 0; i < b.frames(); ++i) b.channels[0][i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 32000));
  EXPECT_NEAR(detectTuningOf(b)->centsOffset, 0, 1);
}

}  // namespace
