#include "audio/stretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tq::audio {

double clampStretchRate(double rate) {
  if (!std::isfinite(rate) || rate == 0) return 1;
  return std::clamp(rate, 0.1, 2.5);
}

bool needsStretch(double rate, double pitchCents) {
  const double r = clampStretchRate(rate);
  return std::abs(r - 1) >= 0.0001 || std::abs(pitchCents / 100) >= 0.0001;
}

std::size_t stretchedFrames(std::size_t frames, double rate) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(static_cast<double>(frames) / clampStretchRate(rate))));
}

namespace {
using LeadTable = std::array<std::array<double, 2>, 14>;
double leadFrom(const LeadTable& table, double timeRatio) {
  if (!std::isfinite(timeRatio) || timeRatio <= table.front()[0]) return table.front()[1] / 1000;
  for (std::size_t k = 1; k < table.size(); ++k)
    if (timeRatio <= table[k][0]) {
      const auto& [r0, l0] = table[k - 1];
      const auto& [r1, l1] = table[k];
      return (l0 + (timeRatio - r0) / (r1 - r0) * (l1 - l0)) / 1000;
    }
  return table.back()[1] / 1000;
}
}  // namespace

double stretchOnsetLeadSec(double timeRatio, bool shortWindow) {
  // {time ratio, lead in ms}: the middle of the earliest and latest of the clicks at each.
  static constexpr LeadTable kLead = {{{0.5, 0},
                                       {0.6667, 0},
                                       {0.8, 0},
                                       {0.9, 0},
                                       {1.0, 0},
                                       {1.1, 0.28},
                                       {1.25, 1.08},
                                       {1.3333, 1.72},
                                       {1.5, 2.77},
                                       {1.75, 4.64},
                                       {2.0, 5.93},
                                       {2.5, 9.06},
                                       {3.0, 12.83},
                                       {4.0, 19.05}}};
  // The short window carries clicks out ahead at faster speeds too, 3.5 ms at 150 % and 200 %.
  static constexpr LeadTable kShortLead = {{{0.5, 3.49},
                                            {0.6667, 3.45},
                                            {0.8, 1.18},
                                            {0.9, 1.15},
                                            {1.0, 0},
                                            {1.1, 0.14},
                                            {1.25, 1.08},
                                            {1.3333, 0.63},
                                            {1.5, 3.5},
                                            {1.75, 4.5},
                                            {2.0, 6.63},
                                            {2.5, 11.39},
                                            {3.0, 19.16},
                                            {4.0, 30.83}}};
  return leadFrom(shortWindow ? kShortLead : kLead, timeRatio);
}

void stretchBlocks(const Channels& channels, double sampleRate, double rate, double pitchCents,
                   const StereoBlockSink& sink, const FractionProgress& progress, std::stop_token stop) {
  using RubberBand::RubberBandStretcher;
  if (progress) progress(0);
  if (channels.empty()) return;
  // The live player's stretcher, fed as the player feeds it: a render keeps the beat grid that
  // playback keeps (a WSOLA stretcher drifts by tens of milliseconds between its resyncs).
  RubberBandStretcher rb(static_cast<std::size_t>(std::max(1.0, sampleRate)), 2,
                         RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever |
                             RubberBandStretcher::OptionChannelsTogether | RubberBandStretcher::OptionEngineFiner |
                             RubberBandStretcher::OptionPitchHighConsistency);
  constexpr std::size_t kFeedFrames = 512;
  rb.setMaxProcessSize(kFeedFrames);
  rb.setTimeRatio(1 / clampStretchRate(rate));
  rb.setPitchScale(std::pow(2.0, pitchCents / 1200));
  const auto& left = channels[0];
  const auto& right = channels.size() > 1 ? channels[1] : channels[0];
  const std::size_t n = left.size();
  const std::size_t m = stretchedFrames(n, rate);
  // The pad before the input and the delay dropped from the output put input frame i at output
  // frame i / rate; the silence after the input lets the tail out.
  // Held back by the onset lead: less of the delay dropped, silence first for what it does not cover.
  // With a lead, a window's worth more of silence before the input, dropped again from the output,
  // gives a click on the input's first frame frames before it to carry its start out ahead as any
  // other click has.
  const auto lead = static_cast<std::size_t>(std::llround(stretchOnsetLeadSec(1 / clampStretchRate(rate)) * sampleRate));
  const std::size_t leadIn = lead > 0 ? 4096 : 0;
  const std::size_t pad = rb.getPreferredStartPad() + leadIn;
  std::size_t toDrop =
      rb.getStartDelay() + static_cast<std::size_t>(std::llround(static_cast<double>(leadIn) / clampStretchRate(rate)));
  std::size_t silence = lead - std::min(lead, toDrop);
  toDrop -= std::min(lead, toDrop);
  const std::size_t most = pad + n + static_cast<std::size_t>(2 * sampleRate) + 8 * kFeedFrames;
  std::vector<float> inL(kFeedFrames), inR(kFeedFrames), outL(kStretchBlockFrames), outR(kStretchBlockFrames);
  std::vector<float> got(kStretchBlockFrames * 2);
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  std::size_t fed = 0, written = 0;
  for (std::fill(got.begin(), got.end(), 0.f); silence > 0 && written < m;) {
    const std::size_t k = std::min({silence, kStretchBlockFrames, m - written});
    sink(got.data(), k);
    silence -= k;
    written += k;
  }
  while (written < m && fed < most && !stop.stop_requested()) {
    for (std::size_t i = 0; i < kFeedFrames; ++i, ++fed) {
      const std::size_t at = fed - std::min(fed, pad);
      const bool real = fed >= pad && at < n;
      inL[i] = real ? left[at] : 0.f;
      inR[i] = real && at < right.size() ? right[at] : 0.f;
    }
    rb.process(in, kFeedFrames, false);
    for (int k; written < m && (k = rb.available()) > 0;) {
      const std::size_t take = rb.retrieve(out, std::min<std::size_t>(static_cast<std::size_t>(k), kStretchBlockFrames));
      const std::size_t dropped = std::min(toDrop, take);
      toDrop -= dropped;
      const std::size_t keep = std::min(take - dropped, m - written);
      for (std::size_t i = 0; i < keep; ++i) {
        got[2 * i] = outL[dropped + i];
        got[2 * i + 1] = outR[dropped + i];
      }
      if (keep == 0) continue;
      sink(got.data(), keep);
      written += keep;
      if (progress) progress(static_cast<double>(written) / static_cast<double>(m));
    }
  }
  if (progress && !stop.stop_requested()) progress(1);
}

Channels stretchChannels(const Channels& channels, double sampleRate, double rate, double pitchCents,
                         const FractionProgress& progress) {
  if (!needsStretch(rate, pitchCents) || channels.empty()) return channels;
  const std::size_t m = stretchedFrames(channels[0].size(), rate);
  Channels out(2);
  // Reserved, not filled: each frame is written once, as it comes out.
  for (auto& ch : out) ch.reserve(m);
  stretchBlocks(channels, sampleRate, rate, pitchCents, [&](const float* p, std::size_t k) {
    const std::size_t at = out[0].size();
    out[0].resize(at + k);  // within the reservation; the fresh block is still in the cache
    out[1].resize(at + k);
    float* l = out[0].data() + at;
    float* r = out[1].data() + at;
    for (std::size_t i = 0; i < k; ++i) {
      l[i] = p[2 * i];
      r[i] = p[2 * i + 1];
    }
  }, progress);
  for (auto& ch : out) ch.resize(m, 0.f);  // a processor that ends early leaves silence, as before
  return out;
}

}  // namespace tq::audio
