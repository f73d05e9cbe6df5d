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
// costs one stream. Usage: bench_held_tone_dips [options]: the options' table alone
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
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

std::vector<float> tones(double sec, bool low, bool high) {
  std::vector<float> x(static_cast<std::size_t>(sec * kRate));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double a = low && high ? 0.3 : 0.42;
    x[i] = static_cast<float>((low ? a * std::sin(2 * std::numbers::pi * 55 * t) : 0) +
                              (high ? a * std::sin(2 * std::numbers::pi * 110 * t) : 0));
  }
  return x;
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
std::vector<float> stretchBare(const std::vector<float>& x, const std::vector<Step>& steps, int options, bool r3,
                               double& cpuSec) {
  using RubberBand::RubberBandStretcher;
  constexpr std::size_t kFeed = 512;
  const auto started = std::clock();
  RubberBandStretcher rb(static_cast<std::size_t>(kRate), 2, options);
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
  const auto total = static_cast<std::size_t>(kSec * kRate);
  while (y.size() < total) {
    std::size_t until = y.size() + 128;
    for (const auto& st : steps)
      if (const auto at = static_cast<std::size_t>(std::llround(st.atSec * kRate)); st.atSec > 0 && at > y.size() && at < until)
        until = at;
    const std::size_t n = until - y.size();
    while (rb.available() < static_cast<int>(n)) feed();
    rb.retrieve(out, n);
    y.insert(y.end(), outL.begin(), outL.begin() + static_cast<std::ptrdiff_t>(n));
    for (const auto& st : steps)
      if (st.atSec > 0 && static_cast<std::size_t>(std::llround(st.atSec * kRate)) == until) apply(st);
  }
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

std::pair<double, double> dipOf(const std::vector<float>& y, const Signal& sig, const Setting& set) {
  return deepestDip(y, sig.low ? 55 : 110, [&](double sec) {
    double semitones = 0;
    for (const auto& st : set.steps)
      if (sec >= st.atSec) semitones = st.semitones;
    return semitones;
  });
}

void optionsTable() {
  using R = RubberBand::RubberBandStretcher;
  const int rt = R::OptionProcessRealTime | R::OptionThreadingNever;
  const struct {
    const char* name;
    int options;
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
        const auto y = stretchBare(x, set.steps, rt | o.options, r3, cpu);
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

}  // namespace

int main(int argc, char** argv) {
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
