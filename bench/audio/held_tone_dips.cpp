// How far a held low tone dips through the player's stretch node (R3, rendered offline) when its
// speed or transposition changes while it plays: 55 Hz, 110 Hz and both together, stepped
// 100 -> 50 -> 100 %, 100 -> 150 -> 100 % and 0 -> +2 -> -3 -> 0 st, and held at 50 % and +2 st
// throughout. Prints the deepest dip of the level (RMS over one period of the lower tone at the
// pitch heard) below the level before the first change, and where; with WAV_DIR set, writes each
// input and output as 32-bit float WAVs there (bench/audio/held-tone-dips-vs-rubberband runs the
// rubberband command on the same). Usage: bench_held_tone_dips
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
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

std::vector<float> stretch(const std::vector<float>& x, const std::vector<Step>& steps) {
  auto ctx = audiograph::OfflineContext::create(2, static_cast<audiograph::FrameCount>(kSec * kRate), kRate);
  auto b = std::make_shared<audiograph::AudioBuffer>(1, x.size(), kRate);
  b->channels[0] = x;
  auto node = StretchNode::create(ctx, b, StretchEngine::r3, StretchThreading::audioThread);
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
  const char* dir = std::getenv("WAV_DIR");
  std::printf("the player's stretch node (R3) offline, 48 kHz; deepest dip after 0.95 s (dB below the level at 0.4-0.95 s)\n");
  std::printf("| tone | setting | deepest dip | at s |\n|---|---|---|---|\n");
  for (const auto& sig : signals) {
    const auto x = tones(12, sig.low, sig.high);
    for (const auto& set : settings) {
      const auto y = stretch(x, *set.steps);
      if (dir) {
        const std::string stem = std::string(dir) + "/" + std::to_string(&sig - signals) + "-" + std::to_string(&set - settings);
        writeWav(stem + "-out.wav", y);
      }
      std::vector<double> energy(y.size() + 1, 0.0);
      for (std::size_t i = 0; i < y.size(); ++i) energy[i + 1] = energy[i] + static_cast<double>(y[i]) * y[i];
      const double hz = sig.low ? 55 : 110;
      const auto level = [&](double sec) {
        double semitones = set.steps->front().atSec == 0 ? set.steps->front().semitones : 0;
        for (const auto& s : *set.steps)
          if (sec - 1 / hz >= s.atSec) semitones = s.semitones;
        const auto w = static_cast<std::size_t>(std::lround(kRate / (hz * std::pow(2.0, semitones / 12))));
        const auto end = static_cast<std::size_t>(sec * kRate);
        return std::sqrt((energy[end] - energy[end - w]) / static_cast<double>(w));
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
      std::printf("| %s | %s | %.1f dB | %.3f |\n", sig.name, set.name, deepest, at);
    }
  }
}
