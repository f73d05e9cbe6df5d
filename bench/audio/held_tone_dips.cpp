// How far a held low tone dips through the player's stretch node (R3 and R3 on its short window,
// rendered offline) when its
// speed or transposition changes while it plays: 55 Hz, 110 Hz and both together, stepped
// 100 -> 50 -> 100 %, 100 -> 150 -> 100 % and 0 -> +2 -> -3 -> 0 st, and held at 50 % and +2 st
// throughout. Prints the deepest dip of the level (RMS over one period of the lower tone at the
// pitch heard) below the level before the first change, and where. Beside it, where the rubberband
// command is installed, `rubberband -3` on the same tones held at 50 % and +2 st, measured the same
// way (it cannot step them while playing). Usage: bench_held_tone_dips
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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

}  // namespace

int main() {
  const std::vector<Step> slower = {{1.0, 0.5, 0}, {2.5, 1.0, 0}}, faster = {{1.0, 1.5, 0}, {2.5, 1.0, 0}},
                          transposed = {{1.0, 1.0, 2}, {2.5, 1.0, -3}, {3.2, 1.0, 0}},
                          heldSlow = {{0.0, 0.5, 0}}, heldUp = {{0.0, 1.0, 2}};
  const struct {
    const char* name;
    const std::vector<Step>* steps;
  } settings[] = {{"100 -> 50 -> 100 %", &slower},
                  {"100 -> 150 -> 100 %", &faster},
                  {"0 -> +2 -> -3 -> 0 st", &transposed},
                  {"50 % throughout", &heldSlow},
                  {"+2 st throughout", &heldUp}};
  const struct {
    const char* name;
    bool low, high;
  } signals[] = {{"55 Hz", true, false}, {"110 Hz", false, true}, {"55 + 110 Hz", true, true}};
  std::printf("the player's stretch node offline, 48 kHz; deepest dip after 0.95 s (dB below the level at 0.4-0.95 s)\n");
  std::printf("| engine | tone | setting | deepest dip | at s |\n|---|---|---|---|---|\n");
  for (const auto engine : {StretchEngine::r3, StretchEngine::r3Short})
  for (const auto& sig : signals) {
    const auto x = tones(12, sig.low, sig.high);
    for (const auto& set : settings) {
      const auto y = stretch(x, *set.steps, engine);
      const double hz = sig.low ? 55 : 110;
      const auto [deepest, at] = deepestDip(y, hz, [&](double sec) {
        double semitones = 0;
        for (const auto& st : *set.steps)
          if (sec >= st.atSec) semitones = st.semitones;
        return semitones;
      });
      std::printf("| %s | %s | %s | %.1f dB | %.3f |\n", engine == StretchEngine::r3 ? "R3" : "R3 short", sig.name, set.name,
                  deepest, at);
    }
  }
  std::printf("rubberband -3 on the same tones (whole file, held)\n| tone | setting | deepest dip | at s |\n|---|---|---|---|\n");
  for (const auto& sig : signals) {
    const auto x = tones(6, sig.low, sig.high);
    const double hz = sig.low ? 55 : 110;
    for (const auto& [flags, name, semitones] :
         {std::tuple{"-t 2", "50 % throughout", 0.0}, std::tuple{"-p 2", "+2 st throughout", 2.0}}) {
      const auto y = rubberband(x, flags);
      if (y.size() < static_cast<std::size_t>(kSec * kRate)) {
        std::printf("| %s | %s | (no rubberband or sox) | |\n", sig.name, name);
        continue;
      }
      const auto [deepest, at] = deepestDip(y, hz, [s = semitones](double) { return s; });
      std::printf("| %s | %s | %.1f dB | %.3f |\n", sig.name, name, deepest, at);
    }
  }
}
