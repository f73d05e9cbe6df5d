#pragma once
// Generated input for the recording tests: tones per channel, interleaved, and their measures.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace tq::recording::testing {

// `frames` interleaved frames; channel c carries a sine of hz[c] (0: silence).
inline std::vector<float> tones(const std::vector<double>& hz, std::size_t frames, double rate, float amp = 0.5f,
                                std::size_t startFrame = 0) {
  const std::size_t ch = hz.size();
  std::vector<float> out(frames * ch);
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < ch; ++c)
      out[i * ch + c] = hz[c] == 0 ? 0.0f
                                   : amp * static_cast<float>(std::sin(2 * std::numbers::pi * hz[c] *
                                                                       static_cast<double>(i + startFrame) / rate));
  return out;
}

// Frequency from rising zero crossings between two frames.
inline double pitchHz(const std::vector<float>& ch, double rate, std::size_t from, std::size_t to) {
  int first = -1, last = -1, n = 0;
  for (std::size_t i = from + 1; i < to && i < ch.size(); ++i)
    if (ch[i - 1] < 0 && ch[i] >= 0) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++n;
    }
  if (n < 2) return 0;
  return (n - 1) * rate / (last - first);
}

inline double rms(const std::vector<float>& ch, std::size_t from, std::size_t to) {
  double s = 0;
  std::size_t n = 0;
  for (std::size_t i = from; i < to && i < ch.size(); ++i, ++n) s += double(ch[i]) * ch[i];
  return n ? std::sqrt(s / static_cast<double>(n)) : 0;
}

}  // namespace tq::recording::testing
