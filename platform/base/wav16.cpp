/*
 * Turns float samples into 16-bit PCM and builds the header that goes before them. wav16Fits has
 * to be asked before wav16Header, whose 32-bit sizes would wrap without notice.
 */
#include "base/wav16.h"

#include <algorithm>
#include <cmath>

namespace tq {

std::int16_t pcm16(float sample) {
  // NaN would pass through the clamp, and converting it to an integer is undefined.
  if (std::isnan(sample)) return 0;
  const double scaled = std::nearbyint(static_cast<double>(sample) * 32768.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

bool wav16Fits(std::size_t frames, std::size_t channels) {
  const std::size_t c = std::max<std::size_t>(1, channels);
  // Dividing the limit avoids the overflow that multiplying a huge frame count could cause.
  return frames <= (std::size_t{0xFFFFFFFF} - kWav16HeaderBytes) / (c * 2);
}

std::array<std::uint8_t, kWav16HeaderBytes> wav16Header(std::size_t channels, std::size_t frames,
                                                        std::uint32_t sampleRate) {
  const auto c = static_cast<std::uint32_t>(std::max<std::size_t>(1, channels));
  const auto dataBytes = static_cast<std::uint32_t>(frames * c * 2);
  std::array<std::uint8_t, kWav16HeaderBytes> h{};
  std::size_t at = 0;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at++] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const auto u16 = [&](std::uint32_t v) {
    for (int i = 0; i < 2; ++i) h[at++] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) h[at++] = static_cast<std::uint8_t>(t[i]);
  };
  tag("RIFF");
  // This size leaves out the tag and itself, 8 bytes: 4000 data bytes behind a 44-byte header give
  // 4036.
  u32(dataBytes + kWav16HeaderBytes - 8);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(c);
  u32(sampleRate);
  u32(sampleRate * c * 2);
  u16(c * 2);
  u16(16);
  tag("data");
  u32(dataBytes);
  return h;
}

}  // namespace tq
