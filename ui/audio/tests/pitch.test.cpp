// The pitch detector on generated tones (sine, band-limited sawtooth, a plucked string with
// slightly sharp upper partials, each under white noise at 20 dB SNR) across the tuner's range,
// the hop analysis's window and refinement hand-offs, the hint and sub-harmonic rules on a made-up
// correlation, and what silence and noise give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "audio/pitch.h"

using namespace tq::audio;

namespace {

constexpr double kPitchRate = 48000;
constexpr int kHop = 1024;

enum class Wave { sine, sawtooth, plucked };

const char* name(Wave w) { return w == Wave::sine ? "sine" : w == Wave::sawtooth ? "sawtooth" : "plucked"; }

// The inharmonic string's partial k sits at k f0 sqrt(1 + B k²); its first partial is the pitch heard.
constexpr double kStiffness = 2e-4;

double heardHz(Wave w, double f0) { return w == Wave::plucked ? f0 * std::sqrt(1 + kStiffness) : f0; }

std::vector<float> tone(Wave w, double f0, int samples, double snrDb, unsigned seed = 7) {
  std::vector<double> x(static_cast<std::size_t>(samples), 0.0);
  const int partials = w == Wave::sine ? 1 : std::min(60, static_cast<int>(kPitchRate / 2 / f0) - 1);
  for (int k = 1; k <= partials; ++k) {
    const double hz = w == Wave::plucked ? k * f0 * std::sqrt(1 + kStiffness * k * k) : k * f0;
    if (hz >= kPitchRate / 2) break;
    const double amp = w == Wave::sine ? 1.0 : 1.0 / k;
    const double decayPerSec = w == Wave::plucked ? 0.8 * k : 0.0;
    const double phase = 0.37 * k;
    for (int i = 0; i < samples; ++i) {
      const double t = i / kPitchRate;
      x[static_cast<std::size_t>(i)] += amp * std::exp(-decayPerSec * t) * std::sin(2 * std::numbers::pi * hz * t + phase);
    }
  }
  double power = 0;
  for (double v : x) power += v * v;
  power /= samples;
  const double gain = 0.3 / std::sqrt(power);  // about -10 dBFS RMS
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, snrDb > 200 ? 0.0 : 0.3 / std::pow(10.0, snrDb / 20));
  std::vector<float> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = static_cast<float>(x[i] * gain + (snrDb > 200 ? 0 : noise(rng)));
  return out;
}

double cents(double hz, double truth) { return 1200 * std::log2(hz / truth); }

struct Run {
  std::vector<TunerFrame> frames;  // per hop; hz 0 where nothing was reported
};

Run feed(const std::vector<float>& signal) {
  TunerAnalysis analysis;
  Run run;
  for (std::size_t at = 0; at + kHop <= signal.size(); at += kHop) {
    const auto end = static_cast<std::int64_t>(at + kHop);
    const double nowMs = 1000.0 * static_cast<double>(end) / kPitchRate;
    run.frames.push_back(analysis.analyseHop({signal.data() + at, kHop}, end, kPitchRate, nowMs).value_or(TunerFrame{}));
  }
  return run;
}

struct AccuracyCase {
  Wave wave;
  double hz;
};

class DetectorAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

// After the ring is full (hop 8) and one more hop for the long refiner, every analysis reports the
// pitch within a cent, and none an octave off.
TEST_P(DetectorAccuracy, ReportsThePitchUnderNoise) {
  const auto [wave, f0] = GetParam();
  const double truth = heardHz(wave, f0);
  const auto run = feed(tone(wave, f0, 32 * kHop, 20));
  double worst = 0, sum = 0;
  int reported = 0, refined = 0;
  for (std::size_t h = 9; h < run.frames.size(); ++h) {
    const auto& f = run.frames[h];
    if (f.hz <= 0) continue;
    const double c = cents(f.hz, truth);
    worst = std::max(worst, std::abs(c));
    sum += std::abs(c);
    ++reported;
    refined += f.refined ? 1 : 0;
  }
  const int expected = static_cast<int>(run.frames.size()) - 9;
  // At the range's lowest note (under five periods in the long window) noise pushes some estimates
  // below 27.5 Hz, which reports nothing, and spreads the rest more widely.
  const bool bottom = f0 <= 27.5;
  EXPECT_GE(reported, bottom ? expected / 2 : expected) << name(wave) << " " << f0;
  EXPECT_LT(worst, bottom ? 2.5 : 1.0) << name(wave) << " " << f0;
  std::printf("  %-8s %8.2f Hz  frames %2d/%2d refined %2d  mean |err| %.4f cents  worst %.4f cents\n", name(wave),
              f0, reported, expected, refined, reported ? sum / reported : 0.0, worst);
}

std::vector<AccuracyCase> accuracyCases() {
  std::vector<AccuracyCase> cases;
  for (Wave w : {Wave::sine, Wave::sawtooth, Wave::plucked})
    for (double hz : {27.5, 41.2, 55.0, 82.41, 110.0, 146.83, 196.0, 329.63, 440.0, 659.26, 987.77, 1318.5, 1479.98})
      cases.push_back({w, hz});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Tones, DetectorAccuracy, ::testing::ValuesIn(accuracyCases()), [](const auto& info) {
  return std::string(name(info.param.wave)) + "_" + std::to_string(static_cast<int>(std::lround(info.param.hz * 100)));
});

// Under 20 dB of noise a single refined frame strays by up to about 0.15 cent; their mean stays
// within a tenth of a cent (a pure tone is within a thousandth, below).
TEST(TunerAnalysis, A440UnderNoiseStaysWithinATenthOfACentOnceRefined) {
  for (unsigned seed : {7u, 11u, 19u}) {
    const auto run = feed(tone(Wave::sine, 440, 40 * kHop, 20, seed));
    int refined = 0;
    double sum = 0, worst = 0;
    for (std::size_t h = 4; h < run.frames.size(); ++h) {
      const auto& f = run.frames[h];
      ASSERT_GT(f.hz, 0) << h;
      if (!f.refined) continue;
      ++refined;
      sum += cents(f.hz, 440);
      worst = std::max(worst, std::abs(cents(f.hz, 440)));
    }
    EXPECT_GE(refined, 30) << seed;
    EXPECT_NEAR(sum / refined, 0, 0.1) << seed;
    EXPECT_LT(worst, 0.3) << seed;
    std::printf("  440 Hz, 20 dB SNR, seed %u: mean %.4f cents, worst %.4f cents over %d refined frames\n", seed,
                sum / refined, worst, refined);
  }
}

// Tones at and above the top of the range also peak at whole multiples of their period, inside the
// lag range of both windows; none of those is reported.
TEST(TunerAnalysis, AToneAtOrAboveTheTopIsNeverReportedAsALowerNote) {
  for (double hz : {1500.0, 1600.0, 2000.0, 3000.0, 4500.0}) {
    for (Wave w : {Wave::sine, Wave::sawtooth}) {
      const auto run = feed(tone(w, hz, 24 * kHop, 20));
      for (std::size_t h = 0; h < run.frames.size(); ++h)
        if (run.frames[h].hz > 0) {
          EXPECT_NEAR(cents(run.frames[h].hz, hz), 0, 1) << name(w) << " " << hz << " hop " << h;
        }
    }
  }
}

TEST(TunerAnalysis, PureA440IsFirstReportedAtTheFourthHopThenRefined) {
  const auto run = feed(tone(Wave::sine, 440, 12 * kHop, 1000));
  for (int h = 0; h < 3; ++h) EXPECT_EQ(run.frames[static_cast<std::size_t>(h)].hz, 0) << h;
  EXPECT_FALSE(run.frames[3].refined);
  EXPECT_NEAR(cents(run.frames[3].hz, 440), 0, 0.01);
  for (std::size_t h = 4; h < run.frames.size(); ++h) {
    EXPECT_TRUE(run.frames[h].refined) << h;
    EXPECT_NEAR(cents(run.frames[h].hz, 440), 0, 0.001) << h;
  }
}

TEST(TunerAnalysis, LowEWaitsForTheFullRingAndIsRefinedByTheLongWindow) {
  const auto run = feed(tone(Wave::sine, 41.2, 14 * kHop, 1000));
  for (int h = 0; h < 7; ++h) EXPECT_EQ(run.frames[static_cast<std::size_t>(h)].hz, 0) << h;
  EXPECT_FALSE(run.frames[7].refined);
  EXPECT_NEAR(cents(run.frames[7].hz, 41.2), 0, 0.1);
  for (std::size_t h = 8; h < run.frames.size(); ++h) {
    EXPECT_TRUE(run.frames[h].refined) << h;
    EXPECT_NEAR(cents(run.frames[h].hz, 41.2), 0, 0.01) << h;
  }
}

TEST(TunerAnalysis, LowEOnTheShortWindowHandsOverToTheLongOneWhenTheRingFills) {
  const auto run = feed(tone(Wave::sine, 82.41, 12 * kHop, 1000));
  EXPECT_GT(run.frames[3].hz, 0);
  EXPECT_FALSE(run.frames[3].refined);
  for (int h = 4; h < 7; ++h) EXPECT_TRUE(run.frames[static_cast<std::size_t>(h)].refined) << h;
  EXPECT_FALSE(run.frames[7].refined);  // the long refiner has no previous spectrum yet
  for (std::size_t h = 8; h < run.frames.size(); ++h) EXPECT_TRUE(run.frames[h].refined) << h;
  for (std::size_t h = 3; h < run.frames.size(); ++h) EXPECT_NEAR(cents(run.frames[h].hz, 82.41), 0, 0.05) << h;
}

TEST(TunerAnalysis, AJumpOfMoreThanASemitoneIsReportedUnrefinedOnce) {
  auto signal = tone(Wave::sine, 220, 8 * kHop, 1000);
  const auto higher = tone(Wave::sine, 220 * std::pow(2.0, 3.0 / 12), 12 * kHop, 1000);
  signal.insert(signal.end(), higher.begin(), higher.end());
  const auto run = feed(signal);
  // The first hop whose newest window lies wholly in the new note.
  const std::size_t settled = 8 + 4 - 1;
  std::size_t unrefined = 0;
  for (std::size_t h = 8; h < run.frames.size(); ++h)
    if (run.frames[h].hz > 0 && !run.frames[h].refined) ++unrefined;
  EXPECT_GE(unrefined, 1u);
  for (std::size_t h = settled + 1; h < run.frames.size(); ++h) {
    EXPECT_TRUE(run.frames[h].refined) << h;
    EXPECT_NEAR(cents(run.frames[h].hz, 220 * std::pow(2.0, 3.0 / 12)), 0, 0.01) << h;
  }
}

TEST(TunerAnalysis, NothingOnSilenceQuietSignalsOrWhiteNoise) {
  std::mt19937 rng(3);
  std::normal_distribution<float> white(0.f, 0.3f);
  std::vector<float> noise(40 * kHop);
  for (auto& s : noise) s = white(rng);
  auto quiet = tone(Wave::sine, 440, 20 * kHop, 1000);
  for (auto& s : quiet) s *= 0.003f / 0.3f;  // RMS 0.003, under the gate
  for (const auto* signal : {&noise, &quiet}) {
    const auto run = feed(*signal);
    for (std::size_t h = 0; h < run.frames.size(); ++h) EXPECT_EQ(run.frames[h].hz, 0) << h;
  }
  const auto silent = feed(std::vector<float>(20 * kHop, 0.f));
  for (const auto& f : silent.frames) EXPECT_EQ(f.hz, 0);
}

TEST(TunerAnalysis, AnalysesAtMostEveryTwentyMilliseconds) {
  TunerAnalysis analysis;
  const auto signal = tone(Wave::sine, 440, 12 * kHop, 1000);
  int frames = 0;
  for (int h = 0; h < 12; ++h) {
    // Every hop only 10 ms apart on the clock: every other one is analysed.
    if (analysis.analyseHop({signal.data() + h * kHop, kHop}, (h + 1) * kHop, kPitchRate, h * 10.0)) ++frames;
  }
  EXPECT_EQ(frames, 5);  // hops 4, 6, 8, 10, 12
}

TEST(TunerAnalysis, ASampleRateChangeRestartsFromAnEmptyRing) {
  TunerAnalysis analysis;
  const auto signal = tone(Wave::sine, 440, 8 * kHop, 1000);
  for (int h = 0; h < 6; ++h) analysis.analyseHop({signal.data() + h * kHop, kHop}, (h + 1) * kHop, kPitchRate, h * 30.0);
  EXPECT_GT(analysis.hintHz(), 0);
  EXPECT_FALSE(analysis.analyseHop({signal.data(), kHop}, kHop, 44100, 500).has_value());
  EXPECT_EQ(analysis.hintHz(), 0);
}

// A made-up signal whose correlation has its highest peak at the 220 Hz period and a lower one at
// the 440 Hz period: a 220 Hz tone plus a 440 Hz tone of chosen strength.
std::vector<float> twoTones(double strongerOctave) {
  std::vector<float> x(4096);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kPitchRate;
    x[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 220 * t) +
                              strongerOctave * std::sin(2 * std::numbers::pi * 440 * t));
  }
  return x;
}

TEST(NsdfDetector, AHintKeepsTheFundamentalUnlessItIsASubHarmonic) {
  NsdfDetector detector(4096);
  // Strength chosen so the 440 Hz period's peak passes the first-peak rule: without a hint the
  // octave is chosen.
  // NSDF at the octave's period is (b² - a²) / (a² + b²) for amplitudes a (220 Hz) and b (440 Hz):
  // b = 3.9 a gives 0.88, b = 6.3 a gives 0.95.
  for (double octave : {0.2 * 3.9, 0.2 * 6.3}) {
    const auto x = twoTones(octave);
    const auto plain = detector.detect(x.data(), kPitchRate, 55, 1500);
    const auto hinted = detector.detect(x.data(), kPitchRate, 55, 1500, 220);
    ASSERT_TRUE(plain && hinted) << octave;
    EXPECT_NEAR(plain->hz, 440, 1) << octave;
    // A weak octave leaves 220 Hz standing on the hint; a strong one makes 220 Hz a sub-harmonic.
    EXPECT_NEAR(hinted->hz, octave < 1 ? 220 : 440, 1) << octave;
    EXPECT_NEAR(hinted->clarity, octave < 1 ? 1.0 : 0.95, 0.01) << octave;
  }
}

TEST(RealFft, RefusesSizesThatAreNotPowersOfTwo) {
  EXPECT_THROW(RealFft(6), std::invalid_argument);
  EXPECT_THROW(RealFft(2), std::invalid_argument);
  try {
    RealFft bad(1000);
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("1000"), std::string::npos);
  }
  RealFft fft(8);
  std::vector<float> x{1, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::complex<float>> bins(5);
  fft.forward(x.data(), bins.data());
  for (const auto& b : bins) EXPECT_NEAR(std::abs(b - std::complex<float>(1, 0)), 0, 1e-6);
}

TEST(DetectPitchOnce, FindsTheToneInAFrameAndAnswersMinusOneOnSilence) {
  const auto x = tone(Wave::sawtooth, 196, 8192, 20);
  const auto found = detectPitchOnce(x, kPitchRate);
  EXPECT_NEAR(cents(found.hz, 196), 0, 2);
  EXPECT_GT(found.clarity, 0.8);
  EXPECT_NEAR(found.rms, 0.3, 0.01);
  const auto shorter = detectPitchOnce(std::span(x).first(2048), kPitchRate);  // the detector is remade
  EXPECT_NEAR(cents(shorter.hz, 196), 0, 5);
  const std::vector<float> silence(4096, 0.f);
  const auto none = detectPitchOnce(silence, kPitchRate);
  EXPECT_EQ(none.hz, -1);
  EXPECT_EQ(none.clarity, 0);
  EXPECT_EQ(none.rms, 0);
}

}  // namespace

namespace {

// Silence, then a sine starting `offset` samples into the hop after `silentHops`, then `toneHops` hops.
std::vector<float> onsetOf(double hz, int silentHops, int offset, int toneHops, double snrDb = 1000) {
  std::vector<float> signal(static_cast<std::size_t>(silentHops * kHop + offset), 0.f);
  const auto sine = tone(Wave::sine, hz, toneHops * kHop - offset, snrDb);
  signal.insert(signal.end(), sine.begin(), sine.end());
  return signal;
}

struct Timed {
  double atMs;  // signal time at the end of the analysed hop
  TunerFrame frame;
};

// Hop by hop as the capture delivers them; `lost` hops never arrive and `dry` ones had a dropout.
std::vector<Timed> feedHops(const std::vector<float>& signal, std::vector<int> lost = {}, std::vector<int> dry = {}) {
  TunerAnalysis analysis;
  std::vector<Timed> out;
  auto in = [](const std::vector<int>& hops, int h) { return std::find(hops.begin(), hops.end(), h) != hops.end(); };
  for (int h = 0; (h + 1) * kHop <= static_cast<int>(signal.size()); ++h) {
    if (in(lost, h)) continue;
    const auto end = static_cast<std::int64_t>((h + 1) * kHop);
    const double atMs = 1000.0 * static_cast<double>(end) / kPitchRate;
    if (auto f = analysis.analyseHop({signal.data() + h * kHop, kHop}, end, kPitchRate, atMs, !in(dry, h)))
      out.push_back({atMs, *f});
  }
  return out;
}

}  // namespace

// A note that starts in the window is read within a cent from its first frame, which comes less than
// 60 ms after the onset: no refiner's overshoot (up to +14 cents while the onset was in both of its
// spectra) and no reading of its first few periods.
TEST(TunerAnalysis, AnOnsetReadsWithinACentFromItsFirstFrame) {
  for (double hz : {220.0, 440.0, 659.26, 987.77})
    for (int offset : {0, 300, 700}) {
      const double onsetMs = 1000.0 * (6 * kHop + offset) / kPitchRate;
      const auto frames = feedHops(onsetOf(hz, 6, offset, 20, 60));
      ASSERT_FALSE(frames.empty()) << hz;
      for (const auto& t : frames)
        EXPECT_NEAR(cents(t.frame.hz, hz), 0, 1) << hz << " Hz, onset at +" << offset << ", frame "
                                                 << t.atMs - onsetMs << " ms after it, refined " << t.frame.refined;
      EXPECT_LT(frames.front().atMs - onsetMs, 60) << hz << " " << offset;
      EXPECT_TRUE(frames.back().frame.refined) << hz << " " << offset;
    }
}

// What is left in the window after a note ends, cut off or dying away fast, reads nothing that is off.
TEST(TunerAnalysis, TheTailOfANoteThatEndedReadsNothingOff) {
  for (double hz : {220.0, 440.0, 880.0})
    for (double decayMs : {0.0, 15.0, 40.0}) {
      auto signal = tone(Wave::sine, hz, 12 * kHop, 60);
      const double phaseEnd = 2 * std::numbers::pi * hz * static_cast<double>(signal.size()) / kPitchRate;
      const double amp = 0.3 * std::sqrt(2.0);
      for (int i = 0; i < 10 * kHop; ++i) {
        const double t = i / kPitchRate;
        const double env = decayMs > 0 ? std::exp(-t * 1000 / decayMs) : 0.0;
        signal.push_back(static_cast<float>(amp * env * std::sin(phaseEnd + 0.37 + 2 * std::numbers::pi * hz * t)));
      }
      for (const auto& t : feedHops(signal))
        EXPECT_NEAR(cents(t.frame.hz, hz), 0, 1) << hz << " Hz, decay " << decayMs << " ms, frame at " << t.atMs
                                                 << " ms, clarity " << t.frame.clarity;
    }
}

// A lost hop or one with a dropout breaks the signal: no window with the break in it is analysed, and
// the tuner reads again once a whole window has come after it.
TEST(TunerAnalysis, AWindowWithABreakInItIsNeverAnalysed) {
  const auto signal = tone(Wave::sine, 440, 24 * kHop, 60);
  for (bool lost : {true, false}) {
    const auto frames = lost ? feedHops(signal, {10}) : feedHops(signal, {}, {10});
    const double breakEndMs = 1000.0 * 11 * kHop / kPitchRate;
    const double windowMs = 1000.0 * TunerAnalysis::kShortWindow / kPitchRate;
    bool readAgain = false;
    for (const auto& t : frames) {
      EXPECT_FALSE(t.atMs > breakEndMs - 1000.0 * kHop / kPitchRate + 0.01 && t.atMs < breakEndMs + windowMs - 0.01)
          << (lost ? "lost" : "dry") << " hop: a frame at " << t.atMs << " ms";
      EXPECT_NEAR(cents(t.frame.hz, 440), 0, 1) << t.atMs;
      readAgain = readAgain || t.atMs >= breakEndMs + windowMs - 0.01;
    }
    EXPECT_TRUE(readAgain) << lost;
  }
}
