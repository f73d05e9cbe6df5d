// How each stretch engine the player can choose sounds, on the player's own stretch node rendered
// offline: R3, R3 on its short window and R2. A 440 Hz tone at 85 % and +2 semitones (its pitch
// against 493.88 Hz, steady and spread); a click every 0.5 s of source at 85 % (the intervals against
// 0.588 s, the clicks' peaks, their rise and the energy smeared ahead of them); and a 12-20 s loop
// of a chord at 85 % +2 st (the level at each seam against the level around it). Then two stems, a
// held tone and the clicks, at 85 % +2 st: mixed into one stretcher on R3's short window, as the
// player plays a stem set, against each on its own (the tone on R3's short window, the clicks on
// R2, the player's engines for stems apart), summed: the tone's pitch between the clicks and the
// clicks' timing. Usage: bench_stretch_quality
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "audio/pitch.h"
#include "audio/stretch_node.h"
#include "audiograph/context.h"

using namespace tq;
using namespace tq::audio;

namespace {

constexpr double kRate = 48000;
constexpr double kSpeed = 0.85, kSemitones = 2, kStartSec = 0.05;

using Signal = std::vector<float>;

std::shared_ptr<audiograph::AudioBuffer> buffer(const Signal& x) {
  auto b = std::make_shared<audiograph::AudioBuffer>(2, x.size(), kRate);
  b->channels[0] = x;
  b->channels[1] = x;
  return b;
}

// The left channel of the node's output, started at kStartSec from source 0; of the mix of several
// signals when given more.
Signal stretch(const std::vector<Signal>& xs, StretchEngine engine, double semitones, double outSec,
               double loopStart = 0, double loopEnd = 0) {
  auto ctx = audiograph::OfflineContext::create(2, static_cast<audiograph::FrameCount>(outSec * kRate), kRate);
  std::vector<std::shared_ptr<const audiograph::AudioBuffer>> sources;
  for (const auto& x : xs) sources.push_back(buffer(x));
  auto node = StretchNode::create(ctx, sources, engine, StretchThreading::audioThread);
  node->connect(ctx->destination());
  StretchSchedule s;
  s.active = true;
  s.rate = kSpeed;
  s.semitones = semitones;
  s.loopStart = loopStart;
  s.loopEnd = loopEnd;
  s.output = kStartSec;
  node->schedule(s);
  return ctx->startRendering().channels[0];
}
Signal stretch(const Signal& x, StretchEngine engine, double semitones, double outSec, double loopStart = 0,
               double loopEnd = 0) {
  return stretch(std::vector<Signal>{x}, engine, semitones, outSec, loopStart, loopEnd);
}

double cents(double hz, double ref) { return 1200 * std::log2(hz / ref); }

Signal sine440(double sec, float amp) {
  Signal x(static_cast<std::size_t>(sec * kRate));
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = amp * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / kRate));
  return x;
}

// A struck sound: a decaying noise burst and a 1 kHz ping, every 0.5 s from 0.25 s.
Signal clickTrack(double sec) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1, 1);
  Signal x(static_cast<std::size_t>(sec * kRate));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = std::fmod(static_cast<double>(i) / kRate + 0.25, 0.5);
    const double e = std::exp(-t / 0.012);
    x[i] = static_cast<float>(0.8 * e * (0.5 * noise(rng) + 0.5 * std::sin(2 * std::numbers::pi * 1000 * t)));
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(0.25 * kRate); ++i) x[i] = 0;
  return x;
}

// Where each click begins: the first sample above `level`, then nothing for 0.3 s.
std::vector<double> onsetsOf(const Signal& y, float level) {
  std::vector<double> onsets;
  for (std::size_t i = 0; i < y.size();) {
    if (std::abs(y[i]) < level) {
      ++i;
      continue;
    }
    onsets.push_back(static_cast<double>(i) / kRate);
    i += static_cast<std::size_t>(0.3 * kRate);
  }
  return onsets;
}

void tone(StretchEngine engine) {
  const Signal y = stretch(sine440(6, 0.5f), engine, kSemitones, 6);
  const double want = 440 * std::pow(2.0, kSemitones / 12);
  std::vector<double> c;
  for (double at = 0.5; at + 0.1 < 6; at += 0.25) {
    const auto from = static_cast<std::size_t>(at * kRate);
    const auto p = detectPitchOnce(std::span<const float>(y.data() + from, 4096), kRate);
    if (p.hz > 0) c.push_back(cents(p.hz, want));
  }
  std::sort(c.begin(), c.end());
  const double median = c.empty() ? NAN : c[c.size() / 2];
  std::printf("  tone: %.2f Hz (%+.2f cents), windows from %+.2f to %+.2f cents\n", want * std::pow(2.0, median / 1200),
              median, c.empty() ? NAN : c.front(), c.empty() ? NAN : c.back());
}

void clicks(StretchEngine engine) {
  const Signal y = stretch(clickTrack(8), engine, 0, 8 / kSpeed);
  const double gap = 0.5 / kSpeed;
  std::vector<double> onsets, peaks, rises, smears;
  for (std::size_t i = 0; i < y.size();) {
    if (std::abs(y[i]) < 0.08f) {
      ++i;
      continue;
    }
    const std::size_t end = std::min(y.size(), i + static_cast<std::size_t>(0.02 * kRate));
    std::size_t top = i;
    for (std::size_t j = i; j < end; ++j)
      if (std::abs(y[j]) > std::abs(y[top])) top = j;
    // Energy in the 20 ms before the onset, against the 20 ms from it: what the stretch smeared ahead.
    double before = 0, after = 0;
    const std::size_t w = static_cast<std::size_t>(0.02 * kRate);
    for (std::size_t j = i >= w ? i - w : 0; j < i; ++j) before += y[j] * y[j];
    for (std::size_t j = i; j < std::min(y.size(), i + w); ++j) after += y[j] * y[j];
    onsets.push_back(static_cast<double>(i) / kRate);
    peaks.push_back(std::abs(y[top]));
    rises.push_back(1000 * static_cast<double>(top - i) / kRate);
    smears.push_back(10 * std::log10(std::max(before, 1e-12) / std::max(after, 1e-12)));
    i += static_cast<std::size_t>(0.3 * kRate);
  }
  double worst = 0;
  for (std::size_t k = 1; k < onsets.size(); ++k) worst = std::max(worst, std::abs(onsets[k] - onsets[k - 1] - gap));
  const double span = onsets.size() > 1 ? (onsets.back() - onsets.front()) / (gap * static_cast<double>(onsets.size() - 1)) : NAN;
  auto mean = [](const std::vector<double>& v) {
    double s = 0;
    for (double d : v) s += d;
    return v.empty() ? NAN : s / static_cast<double>(v.size());
  };
  std::printf("  clicks: %zu heard, intervals within %.1f ms of %.4f s, %.4f of the span; peak %.2f (source 0.80), "
              "rise %.1f ms, %.1f dB ahead of each\n",
              onsets.size(), 1000 * worst, gap, span, mean(peaks), mean(rises), mean(smears));
}

void loopSeam(StretchEngine engine) {
  // A chord with a slow swell, so the seam at 20 s meets a different level than it left.
  Signal x(static_cast<std::size_t>(22 * kRate));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0;
    for (double f : {220.0, 277.18, 329.63}) v += std::sin(2 * std::numbers::pi * f * t);
    x[i] = static_cast<float>(0.2 * v * (0.7 + 0.3 * std::sin(2 * std::numbers::pi * t / 8)));
  }
  // Starts at 0 and reaches the loop at 12 s of source: render three passes of it.
  const double loopOut = 8 / kSpeed;
  const double outSec = kStartSec + 12 / kSpeed + 3 * loopOut + 0.5;
  const Signal y = stretch(x, engine, kSemitones, outSec, 12, 20);
  auto rms = [&](double at, double len) {
    const auto a = static_cast<std::size_t>(at * kRate), n = static_cast<std::size_t>(len * kRate);
    double s = 0;
    for (std::size_t j = a; j < a + n && j < y.size(); ++j) s += y[j] * y[j];
    return std::sqrt(s / static_cast<double>(n));
  };
  double worstDip = 0, worstJump = 0;
  for (int k = 1; k <= 3; ++k) {
    const double seam = kStartSec + 12 / kSpeed + k * loopOut;
    const double around = 0.5 * (rms(seam - 0.2, 0.1) + rms(seam + 0.1, 0.1));
    double low = 1e9, high = 0;
    for (double at = seam - 0.05; at < seam + 0.05; at += 128 / kRate) {
      low = std::min(low, rms(at, 128 / kRate));
      high = std::max(high, rms(at, 128 / kRate));
    }
    worstDip = std::min(worstDip, 20 * std::log10(low / around));
    worstJump = std::max(worstJump, 20 * std::log10(high / around));
  }
  std::printf("  loop 12-20 s: at the seams a 128-frame block from %.1f to %+.1f dB of the level around\n", worstDip,
              worstJump);
}

void stems() {
  const double sec = 8;
  const Signal held = sine440(sec, 0.25f), struck = clickTrack(sec);
  const double out = sec / kSpeed;
  const Signal mixed = stretch({held, struck}, StretchEngine::r3Short, kSemitones, out);
  Signal apart = stretch(held, StretchEngine::r3Short, kSemitones, out);
  const Signal clicksApart = stretch(struck, StretchEngine::r2, kSemitones, out);
  for (std::size_t i = 0; i < apart.size(); ++i) apart[i] += clicksApart[i];
  const double want = 440 * std::pow(2.0, kSemitones / 12), gap = 0.5 / kSpeed;
  for (const auto& [name, y] : {std::pair<const char*, const Signal&>{"one mix, R3 short", mixed},
                                std::pair<const char*, const Signal&>{"apart, R3 short and R2", apart}}) {
    // The tone from 0.2 s after each click for 85 ms, before the next.
    std::vector<double> c;
    for (double at = kStartSec + 0.25 / kSpeed + 0.2; at + 0.1 < out; at += gap) {
      const auto p = detectPitchOnce(std::span<const float>(y.data() + static_cast<std::size_t>(at * kRate), 4096), kRate);
      if (p.hz > 0) c.push_back(cents(p.hz, want));
    }
    std::sort(c.begin(), c.end());
    const auto onsets = onsetsOf(y, 0.45f);
    double worst = 0;
    for (std::size_t k = 1; k < onsets.size(); ++k) worst = std::max(worst, std::abs(onsets[k] - onsets[k - 1] - gap));
    std::printf("  %s: tone from %+.2f to %+.2f cents between the clicks; %zu clicks, intervals within %.1f ms\n", name,
                c.empty() ? NAN : c.front(), c.empty() ? NAN : c.back(), onsets.size(), 1000 * worst);
  }
}

}  // namespace

int main() {
  const struct {
    const char* name;
    StretchEngine engine;
  } engines[] = {{"R3", StretchEngine::r3}, {"R3, short window", StretchEngine::r3Short}, {"R2", StretchEngine::r2}};
  std::printf("85 %% speed (+2 st for the tone and the loop), 48 kHz, the player's stretch node offline\n");
  for (const auto& e : engines) {
    std::printf("%s\n", e.name);
    tone(e.engine);
    clicks(e.engine);
    loopSeam(e.engine);
  }
  std::printf("two stems, a held tone and clicks\n");
  stems();
}
