// How far a held low tone dips through the player's stretch node (R3 and R3 on its short window,
// rendered offline) when its
// speed or transposition changes while it plays: 55 Hz, 110 Hz and both together, stepped
// 100 -> 50 -> 100 %, 100 -> 150 -> 100 %, 100 -> 67 -> 100 % and 0 -> +2 -> -3 -> 0 st, and held
// at 50 %, 67 % and +2 st throughout. Prints the deepest dip of the level (RMS over one period of
// the lower tone at the pitch heard) below the level before the first change, and where. Beside
// it, where the rubberband command is installed, `rubberband -3 -R` with and without
// --window-short on the same tones held, measured the same way (it cannot step them while
// playing). Then the Rubber Band options the library offers, each on a stretcher fed as the node
// feeds its own (512 frames at a time, the speed changed at its output frame): the deepest dip of
// every case, of the held two tones and at the changes, and the processor time a second of audio
// costs one stream; the last of them splits the signal at 80 Hz and stretches the low band on a
// stretcher of its own. With `split`, that two-band stretch beside the node's one stretcher at
// the crossovers, orders and low-band rates asked for: the same cases on the two tones, on one
// tone every 5 Hz from 55 to 110 Hz and on one at the crossover, the cost, and where and how long a
// kick is heard at 100 and 50 %.
// With `tone HZ`, one tone's dip in each case through each of them and the node. The tones are
// quantised to 16 bits with dither, as a file holds them; `--exact` first keeps them exact floats.
// Usage: bench_held_tone_dips [--exact] [options | split [HZ DOWN ORDER]... | tone HZ]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <rubberband/RubberBandStretcher.h>

#include <chrono>
#include <cstring>

#include "audio/stretch_node.h"
#include "audiograph/context.h"

using namespace tq;
using namespace tq::audio;

namespace {

constexpr double kRate = 48000, kSec = 4.2;

struct Step {
  double atSec, rate, semitones;
};

// The tones as a 16-bit file holds them (TPDF dither of one step either side), unless `exact`:
// R3 dips tones that are exact to the last bit of a float (two low ones together at a slower speed,
// one at 89-91 Hz after a return to 100 %), which no recording or decoded file is.
bool gExact = false;
std::vector<float>& asFileHolds(std::vector<float>& x) {
  if (gExact) return x;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> step(-0.5, 0.5);
  for (auto& v : x)
    v = static_cast<float>(std::clamp(std::round(v * 32767.0 + step(rng) + step(rng)), -32768.0, 32767.0) / 32767.0);
  return x;
}

std::vector<float> tones(double sec, bool low, bool high) {
  std::vector<float> x(static_cast<std::size_t>(sec * kRate));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double a = low && high ? 0.3 : 0.42;
    x[i] = static_cast<float>((low ? a * std::sin(2 * std::numbers::pi * 55 * t) : 0) +
                              (high ? a * std::sin(2 * std::numbers::pi * 110 * t) : 0));
  }
  return asFileHolds(x);
}

std::vector<float> stretch(const std::vector<float>& x, const std::vector<Step>& steps, StretchEngine engine) {
  auto ctx = audiograph::OfflineContext::create(2, static_cast<audiograph::FrameCount>(kSec * kRate), kRate);
  auto b = std::make_shared<audiograph::AudioBuffer>(1, x.size(), kRate);
  b->channels[0] = x;
  auto node = StretchNode::create(ctx, b, engine, StretchThreading::audioThread);
  node->connect(ctx->destination());
  StretchSchedule s;
  s.active = true;
  s.output = 0.0;
  node->schedule(s);
  for (const auto& st : steps) {
    StretchSchedule c = node->current();
    c.output.reset();
    c.rate = st.rate;
    c.semitones = st.semitones;
    c.changeAt = st.atSec;
    node->schedule(c);
  }
  return ctx->startRendering().channels[0];
}

// As 32-bit floats, so the tones reach rubberband as exact or as quantised as the node gets them
// (the program's own encoder writes 16 bits).
void writeWav(const std::string& path, const std::vector<float>& x) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  const auto bytes = static_cast<std::uint32_t>(x.size() * 4);
  const auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
  const auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16), u16(3), u16(1), u32(48000), u32(48000 * 4), u16(4), u16(32);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  std::fwrite(x.data(), 4, x.size(), f);
  std::fclose(f);
}

// `rubberband -3 FLAGS` on x, through sox back to raw mono floats; empty when either is missing.
std::vector<float> rubberband(const std::vector<float>& x, const std::string& flags) {
  const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  const std::string in = dir + "/tq-dips-in.wav", out = dir + "/tq-dips-out.wav", raw = dir + "/tq-dips-out.raw";
  writeWav(in, x);
  const std::string cmd = "rubberband -q -3 " + flags + " " + in + " " + out + " >/dev/null 2>&1 && sox " + out +
                          " -t f32 -r 48000 -c 1 " + raw + " 2>/dev/null";
  std::vector<float> y;
  if (std::system(cmd.c_str()) == 0)
    if (std::FILE* f = std::fopen(raw.c_str(), "rb")) {
      float v;
      while (std::fread(&v, 4, 1, f) == 1) y.push_back(v);
      std::fclose(f);
    }
  for (const auto& p : {in, out, raw}) std::remove(p.c_str());
  return y;
}

// x through a bare stretcher with `options`, fed as the stretch node feeds its own: its delay
// dropped, 512 frames at a time, each step applied at its output frame (the pitch scale kept a
// millionth off 1 as the node keeps R3's). Adds the processor time to `cpuSec`.
// `rate` is the stretcher's own sample rate (x is at it); the feed shrinks with it.
std::vector<float> stretchBare(const std::vector<float>& x, const std::vector<Step>& steps, int options, bool r3,
                               double& cpuSec, double rate = kRate) {
  using RubberBand::RubberBandStretcher;
  const std::size_t kFeed = std::max<std::size_t>(64, static_cast<std::size_t>(512 * rate / kRate));
  const std::size_t kBlock = std::max<std::size_t>(16, static_cast<std::size_t>(128 * rate / kRate));
  const auto started = std::clock();
  RubberBandStretcher rb(static_cast<std::size_t>(rate), 2, options);
  rb.setMaxProcessSize(kFeed);
  const auto apply = [&](const Step& st) {
    rb.setTimeRatio(1 / st.rate);
    rb.setPitchScale(std::pow(2.0, st.semitones / 12) * (r3 ? 1 + 1e-6 : 1));
  };
  apply({0, 1, 0});
  for (const auto& st : steps)
    if (st.atSec <= 0) apply(st);
  std::vector<float> inL(kFeed), inR(kFeed), outL(kFeed), outR(kFeed);
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  auto readPos = -static_cast<std::int64_t>(rb.getPreferredStartPad());
  const auto feed = [&] {
    for (std::size_t i = 0; i < kFeed; ++i, ++readPos)
      inL[i] = inR[i] = readPos < 0 || readPos >= static_cast<std::int64_t>(x.size()) ? 0.f : x[static_cast<std::size_t>(readPos)];
    rb.process(in, kFeed, false);
  };
  for (std::size_t toDrop = rb.getStartDelay(); toDrop > 0;) {
    if (rb.available() <= 0) feed();
    toDrop -= rb.retrieve(out, std::min({static_cast<std::size_t>(std::max(0, rb.available())), toDrop, kFeed}));
  }
  std::vector<float> y;
  const auto total = static_cast<std::size_t>(kSec * rate);
  while (y.size() < total) {
    std::size_t until = y.size() + kBlock;
    for (const auto& st : steps)
      if (const auto at = static_cast<std::size_t>(std::llround(st.atSec * rate)); st.atSec > 0 && at > y.size() && at < until)
        until = at;
    const std::size_t n = until - y.size();
    while (rb.available() < static_cast<int>(n)) feed();
    rb.retrieve(out, n);
    y.insert(y.end(), outL.begin(), outL.begin() + static_cast<std::ptrdiff_t>(n));
    for (const auto& st : steps)
      if (st.atSec > 0 && static_cast<std::size_t>(std::llround(st.atSec * rate)) == until) apply(st);
  }
  cpuSec += static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
  return y;
}

// A second-order low or high pass section at `hz` run over x in place. A Butterworth filter
// twice in a row makes a Linkwitz-Riley half, whose low and high halves sum flat in magnitude.
void section(std::vector<float>& x, double hz, double q, bool low) {
  const double w = 2 * std::numbers::pi * hz / kRate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
  const double a0 = 1 + alpha, b1 = (low ? 1 - c : -(1 + c)) / a0, b0 = b1 / (low ? 2 : -2);
  const double a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (auto& v : x) {
    const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = v, y2 = y1, y1 = y;
    v = static_cast<float>(y);
  }
}

// Order 4 (24 dB an octave) or 8 (48 dB).
std::vector<float> linkwitzRiley(std::vector<float> x, double hz, bool low, int order) {
  const std::vector<double> qs = order == 8 ? std::vector<double>{0.5412, 1.3066} : std::vector<double>{std::numbers::sqrt2 / 2};
  for (int twice = 0; twice < 2; ++twice)
    for (const double q : qs) section(x, hz, q, low);
  return x;
}

// A Blackman-windowed sinc low pass at 1 kHz, 129 taps at 48 kHz (64 frames' delay), for moving
// the low band to 1/`down` of the rate and back (its images and aliases lie above 3 kHz at 1/6;
// R3 runs at 8 kHz at the least).
constexpr int kResampleHalf = 64;
std::vector<double> resampleTaps() {
  std::vector<double> h(2 * kResampleHalf + 1);
  const double fc = 1000 / kRate;
  for (int k = -kResampleHalf; k <= kResampleHalf; ++k) {
    const double sinc = k == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * k) / (std::numbers::pi * k);
    const double n = static_cast<double>(k + kResampleHalf) / (2 * kResampleHalf);
    h[static_cast<std::size_t>(k + kResampleHalf)] =
        sinc * (0.42 - 0.5 * std::cos(2 * std::numbers::pi * n) + 0.08 * std::cos(4 * std::numbers::pi * n));
  }
  return h;
}

// Every `down`-th frame of x filtered, its filter's delay taken out (a live node would delay the
// high band by it instead).
std::vector<float> decimate(const std::vector<float>& x, int down) {
  static const auto h = resampleTaps();
  std::vector<float> y(x.size() / static_cast<std::size_t>(down));
  for (std::size_t m = 0; m < y.size(); ++m) {
    double acc = 0;
    const auto c = static_cast<std::ptrdiff_t>(m) * down;
    for (int k = -kResampleHalf; k <= kResampleHalf; ++k)
      if (const auto i = c - k; i >= 0 && i < static_cast<std::ptrdiff_t>(x.size()))
        acc += h[static_cast<std::size_t>(k + kResampleHalf)] * x[static_cast<std::size_t>(i)];
    y[m] = static_cast<float>(acc);
  }
  return y;
}

std::vector<float> interpolate(const std::vector<float>& x, int down, std::size_t frames) {
  static const auto h = resampleTaps();
  std::vector<float> y(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    double acc = 0;
    const auto at = static_cast<std::ptrdiff_t>(n);
    // The input frames m with |n - m * down| <= kResampleHalf.
    for (auto m = (at - kResampleHalf + down - 1) / down; m * down <= at + kResampleHalf; ++m)
      if (m >= 0 && m < static_cast<std::ptrdiff_t>(x.size()))
        acc += h[static_cast<std::size_t>(at - m * down + kResampleHalf)] * x[static_cast<std::size_t>(m)];
    y[n] = static_cast<float>(acc * down);
  }
  return y;
}

// x split at `hz` into a Linkwitz-Riley pair of `order`, the high band through one bare stretcher at the
// full rate and the low band through another at 1/`down` of it, summed. Adds the processor time.
std::vector<float> stretchSplit(const std::vector<float>& x, const std::vector<Step>& steps, int options, double hz,
                                int down, int order, double& cpuSec) {
  auto started = std::clock();
  const auto low = linkwitzRiley(x, hz, true, order), high = linkwitzRiley(x, hz, false, order);
  const auto lowIn = down > 1 ? decimate(low, down) : low;
  cpuSec += static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
  auto y = stretchBare(high, steps, options, true, cpuSec);
  const auto lowOut = stretchBare(lowIn, steps, options, true, cpuSec, kRate / down);
  started = std::clock();
  const auto lowUp = down > 1 ? interpolate(lowOut, down, y.size()) : lowOut;
  for (std::size_t i = 0; i < y.size() && i < lowUp.size(); ++i) y[i] += lowUp[i];
  cpuSec += static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
  return y;
}

// The deepest dip of y after 0.95 s below its level at 0.4-0.95 s, and where; the level at each
// frame is the RMS over one period of `hz` transposed by what `semitonesAt` says was heard then.
template <class Semitones>
std::pair<double, double> deepestDip(const std::vector<float>& y, double hz, Semitones semitonesAt) {
  std::vector<double> energy(y.size() + 1, 0.0);
  for (std::size_t i = 0; i < y.size(); ++i) energy[i + 1] = energy[i] + static_cast<double>(y[i]) * y[i];
  const auto level = [&](double sec) {
    const auto w = static_cast<std::size_t>(std::lround(kRate / (hz * std::pow(2.0, semitonesAt(sec - 1 / hz) / 12))));
    const auto end = std::min(static_cast<std::size_t>(sec * kRate), y.size());
    return end < w ? 0.0 : std::sqrt((energy[end] - energy[end - w]) / static_cast<double>(w));
  };
  std::vector<double> steady;
  for (double t = 0.4; t < 0.95; t += 0.001) steady.push_back(level(t));
  std::sort(steady.begin(), steady.end());
  const double ref = steady[steady.size() / 2];
  double deepest = 0, at = 0;
  for (double t = 0.95; t < 4.1; t += 0.001) {
    const double db = 20 * std::log10(std::max(1e-9, level(t)) / ref);
    if (db < deepest) deepest = db, at = t;
  }
  return {deepest, at};
}

struct Setting {
  const char* name;
  std::vector<Step> steps;
  bool held;
};
struct Signal {
  const char* name;
  bool low, high;
};
const std::vector<Setting> kSettings = {
    {"100 -> 50 -> 100 %", {{1.0, 0.5, 0}, {2.5, 1.0, 0}}, false},
    {"100 -> 150 -> 100 %", {{1.0, 1.5, 0}, {2.5, 1.0, 0}}, false},
    {"100 -> 67 -> 100 %", {{1.0, 2.0 / 3, 0}, {2.5, 1.0, 0}}, false},
    {"0 -> +2 -> -3 -> 0 st", {{1.0, 1.0, 2}, {2.5, 1.0, -3}, {3.2, 1.0, 0}}, false},
    {"50 % throughout", {{0.0, 0.5, 0}}, true},
    {"67 % throughout", {{0.0, 2.0 / 3, 0}}, true},
    {"+2 st throughout", {{0.0, 1.0, 2}}, true}};
const Signal kSignals[] = {{"55 Hz", true, false}, {"110 Hz", false, true}, {"55 + 110 Hz", true, true}};

// The deepest dip of a tone at `hz` through `set`, and where.
std::pair<double, double> dipOf(const std::vector<float>& y, double hz, const Setting& set) {
  return deepestDip(y, hz, [&](double sec) {
    double semitones = 0;
    for (const auto& st : set.steps)
      if (sec >= st.atSec) semitones = st.semitones;
    return semitones;
  });
}

std::pair<double, double> dipOf(const std::vector<float>& y, const Signal& sig, const Setting& set) {
  return dipOf(y, sig.low ? 55 : 110, set);
}

void optionsTable() {
  using R = RubberBand::RubberBandStretcher;
  const int rt = R::OptionProcessRealTime | R::OptionThreadingNever;
  const struct {
    const char* name;
    int options;
    double splitHz = 0;  // a two-band stretch split here (8th order, the low band at 1/6 of the rate)
  } sets[] = {
      {"R3, channels together, pitch consistent (the node's)", R::OptionEngineFiner | R::OptionChannelsTogether | R::OptionPitchHighConsistency},
      {"R3, channels apart", R::OptionEngineFiner | R::OptionPitchHighConsistency},
      {"R3, pitch high speed", R::OptionEngineFiner | R::OptionChannelsTogether},
      {"R3, pitch high quality", R::OptionEngineFiner | R::OptionChannelsTogether | R::OptionPitchHighQuality},
      {"R3, formant preserved", R::OptionEngineFiner | R::OptionChannelsTogether | R::OptionPitchHighConsistency | R::OptionFormantPreserved},
      {"R3 short window (the stem set's)", R::OptionEngineFiner | R::OptionChannelsTogether | R::OptionPitchHighConsistency | R::OptionWindowShort},
      {"R3 short window, pitch high speed", R::OptionEngineFiner | R::OptionChannelsTogether | R::OptionWindowShort},
      {"R3 short window, formant preserved", R::OptionEngineFiner | R::OptionChannelsTogether | R::OptionPitchHighConsistency | R::OptionWindowShort | R::OptionFormantPreserved},
      {"R2 (the node's)", R::OptionEngineFaster | R::OptionChannelsTogether},
      {"R2, phase independent, transients smooth, window long", R::OptionEngineFaster | R::OptionChannelsTogether | R::OptionPhaseIndependent | R::OptionTransientsSmooth | R::OptionWindowLong},
      {"R2, phase independent, transients smooth", R::OptionEngineFaster | R::OptionChannelsTogether | R::OptionPhaseIndependent | R::OptionTransientsSmooth},
      {"R2, window long, smoothing", R::OptionEngineFaster | R::OptionChannelsTogether | R::OptionWindowLong | R::OptionSmoothingOn},
      {"the node's R3, split at 80 Hz, the low band on a stretcher of its own at 8 kHz", R::OptionEngineFiner | R::OptionChannelsTogether | R::OptionPitchHighConsistency, 80},
  };
  std::printf("bare stretchers fed as the node feeds its own; deepest dip of each part (dB) and processor time a second of "
              "audio costs one stereo stream\n");
  std::printf("| options | 55 + 110 Hz held 50 / 67 %% / +2 st | 55 + 110 Hz at changes | one tone, any case | ms a second |\n"
              "|---|---|---|---|---|\n");
  for (const auto& o : sets) {
    const bool r3 = (o.options & R::OptionEngineFiner) != 0;
    double cpu = 0, audio = 0, changes = 0, single = 0;
    std::string held;
    for (const auto& sig : kSignals) {
      const auto x = tones(12, sig.low, sig.high);
      for (const auto& set : kSettings) {
        const auto y = o.splitHz > 0 ? stretchSplit(x, set.steps, rt | o.options, o.splitHz, 6, 8, cpu)
                                     : stretchBare(x, set.steps, rt | o.options, r3, cpu);
        audio += kSec;
        const double d = dipOf(y, sig, set).first;
        if (!(sig.low && sig.high)) single = std::min(single, d);
        else if (set.held) {
          char text[16];
          std::snprintf(text, sizeof text, "%s%.1f", held.empty() ? "" : " / ", d);
          held += text;
        }
        else changes = std::min(changes, d);
      }
    }
    std::printf("| %s | %s | %.1f | %.1f | %.0f |\n", o.name, held.c_str(), changes, single, cpu / audio * 1000);
  }
}

std::vector<float> tonesAt(double sec, const std::vector<double>& hz) {
  std::vector<float> x(static_cast<std::size_t>(sec * kRate));
  const double a = hz.size() > 1 ? 0.3 : 0.42;
  for (std::size_t i = 0; i < x.size(); ++i)
    for (const double f : hz) x[i] += static_cast<float>(a * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / kRate));
  return asFileHolds(x);
}

// A kick at 1 s: a 1 ms click over a sine falling from 150 to 50 Hz, 60 ms decay.
std::vector<float> kick(double sec) {
  std::vector<float> x(static_cast<std::size_t>(sec * kRate));
  double phase = 0;
  for (std::size_t i = 48000; i < x.size(); ++i) {
    const double t = static_cast<double>(i - 48000) / kRate;
    phase += 2 * std::numbers::pi * (50 + 100 * std::exp(-t / 0.02)) / kRate;
    x[i] = static_cast<float>(0.6 * std::exp(-t / 0.06) * std::sin(phase) + (t < 0.001 ? 0.5 * (1 - t / 0.001) : 0));
  }
  return x;
}

// Where the kick is heard against where it should be (ms), how long its middle 80 % of energy
// takes (ms) and its peak (dB against `inputPeak`).
std::tuple<double, double, double> kickShape(const std::vector<float>& y, double expectSec, double inputPeak) {
  const auto from = static_cast<std::size_t>((expectSec - 0.2) * kRate), to = std::min(y.size(), from + 24000);
  double peak = 0, total = 0;
  for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(static_cast<double>(y[i]))), total += static_cast<double>(y[i]) * y[i];
  std::size_t onset = from, e10 = from, e90 = from;
  for (std::size_t i = from; i < to; ++i)
    if (std::abs(y[i]) >= 0.5 * peak) {
      onset = i;
      break;
    }
  double acc = 0;
  for (std::size_t i = from; i < to; ++i) {
    acc += static_cast<double>(y[i]) * y[i];
    if (acc < 0.1 * total) e10 = i;
    if (acc < 0.9 * total) e90 = i;
  }
  return {(static_cast<double>(onset) / kRate - expectSec) * 1000, static_cast<double>(e90 - e10) / kRate * 1000,
          20 * std::log10(std::max(1e-9, peak) / inputPeak)};
}

// The two-band stretch beside the node's own option set: the same held and changing cases on
// one tone at 55, 80 and 110 Hz, the two tones and a tone at the crossover, then a kick.
struct SplitVariant {
  double hz;  // 0: one stretcher
  int down, order;
};
void splitTable(const std::vector<SplitVariant>& variants) {
  using R = RubberBand::RubberBandStretcher;
  const int options = R::OptionProcessRealTime | R::OptionThreadingNever | R::OptionEngineFiner | R::OptionChannelsTogether |
                      R::OptionPitchHighConsistency;
  std::printf("| stretch | 55 + 110 Hz held 50 / 67 %% / +2 st | 55 + 110 Hz at changes | one tone 55 / 80 / 110 Hz / worst every 5 Hz from 55 to 110, any case | "
              "tone at the crossover, any case | ms a second | kick at 100 %% / 50 %%: late ms, middle 80 %% ms, peak dB |\n"
              "|---|---|---|---|---|---|---|\n");
  for (const auto& [hz, down, order] : variants) {
    const auto run = [&](const std::vector<float>& x, const std::vector<Step>& steps, double& cpu) {
      return hz > 0 ? stretchSplit(x, steps, options, hz, down, order, cpu) : stretchBare(x, steps, options, true, cpu);
    };
    double cpu = 0, audio = 0;
    const auto worst = [&](const std::vector<double>& tone, bool held, bool changes) {
      const auto x = tonesAt(12, tone);
      double deepest = 0;
      std::string each;
      for (const auto& set : kSettings) {
        if ((set.held && !held) || (!set.held && !changes)) continue;
        const auto y = run(x, set.steps, cpu);
        audio += kSec;
        const double d = dipOf(y, tone[0], set).first;
        deepest = std::min(deepest, d);
        char text[16];
        std::snprintf(text, sizeof text, "%s%.1f", each.empty() ? "" : " / ", d);
        each += text;
      }
      return std::pair{deepest, each};
    };
    const auto held = worst({55, 110}, true, false).second;
    const double changes = worst({55, 110}, false, true).first;
    // One tone every 5 Hz from 55 to 110: its three named and the worst of all, with where.
    std::string singles, sweep;
    double sweepWorst = 0, sweepAt = 0;
    for (double tone = 55; tone <= 110; tone += 5) {
      const double d = worst({tone}, true, true).first;
      if (d < sweepWorst) sweepWorst = d, sweepAt = tone;
      char each[24];
      std::snprintf(each, sizeof each, "%s%.0f Hz %.1f", sweep.empty() ? "" : ", ", tone, d);
      sweep += each;
      if (tone == 55 || tone == 80 || tone == 110) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f / ", d);
        singles += text;
      }
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.1f at %.0f Hz", sweepWorst, sweepAt);
    singles += text;
    const double atCrossover = hz > 0 ? worst({hz}, true, true).first : 0;
    const double ms = cpu / audio * 1000;
    std::string kicks;
    const auto drum = kick(6);
    double drumPeak = 0;
    for (const float v : drum) drumPeak = std::max(drumPeak, std::abs(static_cast<double>(v)));
    for (const double rate : {1.0, 0.5}) {
      double unused = 0;
      const auto [late, spread, peak] = kickShape(run(drum, {{0.0, rate, 0}}, unused), 1.0 / rate, drumPeak);
      char text[48];
      std::snprintf(text, sizeof text, "%s%.1f, %.0f, %.1f", kicks.empty() ? "" : " / ", late, spread, peak);
      kicks += text;
    }
    char name[64];
    if (hz > 0) std::snprintf(name, sizeof name, "split at %.0f Hz (order %d), low band at 1/%d", hz, order, down);
    else std::snprintf(name, sizeof name, "R3 (the node's), one stretcher");
    std::printf("| %s | %s | %.1f | %s | %.1f | %.0f | %s |\n", name, held.c_str(), changes, singles.c_str(), atCrossover, ms,
                kicks.c_str());
    std::fprintf(stderr, "%s, one tone every 5 Hz: %s\n", name, sweep.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--exact") == 0) {
    gExact = true;
    --argc, ++argv;
  }
  if (argc > 2 && std::strcmp(argv[1], "tone") == 0) {
    // tone HZ: one tone's deepest dip in each case through a bare stretcher, the split at 80 Hz
    // (8th order, low band at 1/6) and the node, with where
    using R = RubberBand::RubberBandStretcher;
    const int options = R::OptionProcessRealTime | R::OptionThreadingNever | R::OptionEngineFiner | R::OptionChannelsTogether |
                        R::OptionPitchHighConsistency;
    const double hz = std::atof(argv[2]);
    const auto x = tonesAt(12, {hz});
    std::printf("| stretch | setting | deepest dip | at s |\n|---|---|---|---|\n");
    for (const auto& set : kSettings) {
      double cpu = 0;
      for (int way = 0; way < 3; ++way) {
        const auto y = way == 2 ? stretch(x, set.steps, StretchEngine::r3)
                       : way    ? stretchSplit(x, set.steps, options, 80, 6, 8, cpu)
                                : stretchBare(x, set.steps, options, true, cpu);
        const auto [d, at] = dipOf(y, hz, set);
        std::printf("| %s | %s | %.1f dB | %.3f |\n", way == 2 ? "node" : way ? "split" : "bare", set.name, d, at);
      }
    }
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "split") == 0) {
    // split [HZ DOWN ORDER]...: a crossover, the low band's rate divisor and the crossover's order
    // (4 or 8); HZ 0 is one stretcher
    std::vector<SplitVariant> variants;
    for (int i = 2; i + 2 < argc; i += 3)
      variants.push_back({std::atof(argv[i]), std::max(1, std::atoi(argv[i + 1])), std::atoi(argv[i + 2]) == 8 ? 8 : 4});
    if (variants.empty()) variants = {{0, 1, 4}, {80, 6, 4}, {80, 6, 8}};
    splitTable(variants);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "options") == 0) {
    optionsTable();
    return 0;
  }
  std::printf("the player's stretch node offline, 48 kHz; deepest dip after 0.95 s (dB below the level at 0.4-0.95 s)\n");
  std::printf("| engine | tone | setting | deepest dip | at s |\n|---|---|---|---|---|\n");
  for (const auto engine : {StretchEngine::r3, StretchEngine::r3Short})
    for (const auto& sig : kSignals) {
      const auto x = tones(12, sig.low, sig.high);
      for (const auto& set : kSettings) {
        const auto [deepest, at] = dipOf(stretch(x, set.steps, engine), sig, set);
        std::printf("| %s | %s | %s | %.1f dB | %.3f |\n", engine == StretchEngine::r3 ? "R3" : "R3 short", sig.name,
                    set.name, deepest, at);
      }
    }
  std::printf("rubberband -3 -R on the same tones (whole file, held)\n| flags | tone | setting | deepest dip | at s |\n"
              "|---|---|---|---|---|\n");
  for (const char* window : {"", " --window-short"})
    for (const auto& sig : kSignals) {
      const auto x = tones(6, sig.low, sig.high);
      for (const auto& [flags, name, semitones] :
           {std::tuple{"-t 2", "50 % throughout", 0.0}, std::tuple{"-t 1.5", "67 % throughout", 0.0},
            std::tuple{"-p 2", "+2 st throughout", 2.0}}) {
        const std::string all = std::string("-R ") + flags + window;
        const auto y = rubberband(x, all);
        if (y.size() < static_cast<std::size_t>(kSec * kRate)) {
          std::printf("| %s | %s | %s | (no rubberband or sox) | |\n", all.c_str(), sig.name, name);
          continue;
        }
        const auto [deepest, at] = deepestDip(y, sig.low ? 55 : 110, [s = semitones](double) { return s; });
        std::printf("| %s | %s | %s | %.1f dB | %.3f |\n", all.c_str(), sig.name, name, deepest, at);
      }
    }
}
