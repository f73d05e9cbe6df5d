#pragma once
// Decoded or rendered audio held in memory: planar 32-bit float channels at one sample rate.

#include <cstddef>
#include <vector>

namespace tq::audiograph {

struct AudioBuffer {
  double sampleRate = 48000;
  std::vector<std::vector<float>> channels;

  AudioBuffer() = default;
  AudioBuffer(int channelCount, std::size_t frames, double rate)
      : sampleRate(rate), channels(static_cast<std::size_t>(channelCount), std::vector<float>(frames, 0.f)) {}
  int numberOfChannels() const { return static_cast<int>(channels.size()); }
  std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
  double durationSec() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0; }
};

}  // namespace tq::audiograph
