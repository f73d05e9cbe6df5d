#pragma once
// 16-bit PCM WAV: the one sample rule and the one header every writer of such files uses.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tq {

// A sample in -1..1 as a 16-bit step: scaled by 32768, rounded to the nearest step and clamped to
// -32768..32767; NaN is silence. Readers divide by 32768, so a 16-bit file read and written again
// keeps every sample.
std::int16_t pcm16(float sample);

// Whether a file of that size can state its sizes in the header's 32-bit fields.
bool wav16Fits(std::size_t frames, std::size_t channels);

inline constexpr std::size_t kWav16HeaderBytes = 44;
// The RIFF header of a 16-bit PCM WAV with `frames` interleaved frames of `channels` channels.
std::array<std::uint8_t, kWav16HeaderBytes> wav16Header(std::size_t channels, std::size_t frames,
                                                        std::uint32_t sampleRate);

// `v` little-endian at `at`; answers the byte past it.
inline std::uint8_t* putPcm16(std::uint8_t* at, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  at[0] = static_cast<std::uint8_t>(u & 0xff);
  at[1] = static_cast<std::uint8_t>(u >> 8);
  return at + 2;
}

}  // namespace tq
