#include "audio/stretch.h"

#include <SoundTouch.h>

#include <algorithm>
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

void stretchBlocks(const Channels& channels, double sampleRate, double rate, double pitchCents,
                   const StereoBlockSink& sink, const FractionProgress& progress, std::stop_token stop) {
  if (progress) progress(0);
  if (channels.empty()) return;
  soundtouch::SoundTouch st;
  st.setSampleRate(static_cast<unsigned>(std::max(1.0, sampleRate)));
  st.setChannels(2);
  st.setTempo(clampStretchRate(rate));
  st.setPitchSemiTones(pitchCents / 100);
  const auto& left = channels[0];
  const auto& right = channels.size() > 1 ? channels[1] : channels[0];
  const std::size_t n = left.size();
  // The input is followed by one second of silence so that the processor's tail comes out.
  const std::size_t total = n + static_cast<std::size_t>(sampleRate);
  const std::size_t m = stretchedFrames(n, rate);
  // The two blocks are all the memory this needs. Fed in small pieces, SoundTouch's own queues stay
  // small too: every page touched for the first time is a fault, and faults cost more than the DSP.
  constexpr std::size_t kFeedFrames = 2048;
  std::vector<float> in(kFeedFrames * 2), got(kStretchBlockFrames * 2);
  std::size_t fed = 0, written = 0;
  while (written < m && !stop.stop_requested()) {
    if (fed < total) {
      const std::size_t k = std::min(kFeedFrames, total - fed);
      const std::size_t real = fed < n ? std::min(k, n - fed) : 0;
      const std::size_t realRight = fed < right.size() ? std::min(real, right.size() - fed) : 0;
      for (std::size_t i = 0; i < real; ++i) in[2 * i] = left[fed + i];
      for (std::size_t i = 0; i < realRight; ++i) in[2 * i + 1] = right[fed + i];
      for (std::size_t i = realRight; i < real; ++i) in[2 * i + 1] = 0.f;
      std::fill(in.begin() + static_cast<std::ptrdiff_t>(2 * real), in.begin() + static_cast<std::ptrdiff_t>(2 * k), 0.f);
      st.putSamples(in.data(), static_cast<unsigned>(k));
      fed += k;
      if (fed >= total) st.flush();
    }
    bool any = false;
    while (written < m) {
      const unsigned k = st.receiveSamples(got.data(), kStretchBlockFrames);
      if (k == 0) break;
      any = true;
      const std::size_t take = std::min<std::size_t>(k, m - written);
      sink(got.data(), take);
      written += take;
      if (progress) progress(static_cast<double>(written) / static_cast<double>(m));
    }
    if (!any && fed >= total) break;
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
