/*
 * Runs decoded audio through SoundTouch in blocks and collects the result into two channels whose
 * length is fixed beforehand. One loop alternates between feeding interleaved frames and draining
 * what is ready, until the output is full or the processor has nothing more to give.
 */
#include "tarvello-audio/stretch.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace tq::audio {

double clampStretchRate(double rate) {
  // std::clamp would hand NaN straight back, hence the test before it. A negative rate passes the
  // test and ends up at 0.1.
  if (!std::isfinite(rate) || rate == 0) return 1;
  return std::clamp(rate, 0.1, 2.5);
}

bool needsStretch(double rate, double pitchCents) {
  const double r = clampStretchRate(rate);
  return std::abs(r - 1) >= 0.0001 || std::abs(pitchCents / 100) >= 0.0001;
}

Channels stretchChannels(const Channels& channels, double sampleRate, double rate, double pitchCents,
                         const FractionProgress& progress) {
  if (!needsStretch(rate, pitchCents) || channels.empty()) return channels;
  const double r = clampStretchRate(rate);
  if (progress) progress(0);
  soundtouch::SoundTouch st;
  st.setSampleRate(static_cast<unsigned>(std::max(1.0, sampleRate)));
  st.setChannels(2);
  st.setTempo(r);
  st.setPitchSemiTones(pitchCents / 100);
  const auto& left = channels[0];
  const auto& right = channels.size() > 1 ? channels[1] : channels[0];
  const std::size_t n = left.size();
  // The input is followed by one second of silence so that the processor's tail comes out.
  const std::size_t total = n + static_cast<std::size_t>(sampleRate);
  // At rate 2, 44100 input frames give 22050 output frames. The minimum of 1 keeps the progress
  // division valid for empty input.
  const std::size_t m = std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(static_cast<double>(n) / r)));
  Channels out(2, std::vector<float>(m, 0.f));
  constexpr std::size_t kBlock = 8192;
  std::vector<float> in(kBlock * 2), got(kBlock * 2);
  std::size_t fed = 0, written = 0;
  while (written < m) {
    if (fed < total) {
      const std::size_t k = std::min(kBlock, total - fed);
      for (std::size_t i = 0; i < k; ++i) {
        const std::size_t q = fed + i;
        // The left channel sets the length; a shorter right one is filled up with silence.
        in[2 * i] = q < n ? left[q] : 0.f;
        in[2 * i + 1] = q < n && q < right.size() ? right[q] : 0.f;
      }
      st.putSamples(in.data(), static_cast<unsigned>(k));
      fed += k;
      if (fed >= total) st.flush();
    }
    bool any = false;
    while (written < m) {
      const unsigned k = st.receiveSamples(got.data(), kBlock);
      if (k == 0) break;
      any = true;
      // The added silence can yield more frames than planned; the surplus is dropped.
      const std::size_t take = std::min<std::size_t>(k, m - written);
      for (std::size_t i = 0; i < take; ++i) {
        out[0][written + i] = got[2 * i];
        out[1][written + i] = got[2 * i + 1];
      }
      written += take;
      if (progress) progress(static_cast<double>(written) / static_cast<double>(m));
    }
    // Nothing came out and nothing is left to feed, so the rest of the output keeps its initial
    // zeros.
    if (!any && fed >= total) break;
  }
  if (progress) progress(1);
  return out;
}

}  // namespace tq::audio
