/*
 * Checks the conversion of float samples to 16-bit steps, the bytes of the WAV header and the
 * limit on its size fields.
 */
#include "base/wav16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tq {
namespace {

TEST(Wav16, RoundsToTheNearestStepAndClamps) {
  // 1.0 scales to 32768, one past the top step, and is clamped. 0.6 of a step rounds to 1, while
  // -0.00001 is about a third of a step and rounds to 0.
  const std::pair<float, int> cases[] = {
      {1.5f, 32767},  {-1.5f, -32768}, {1.f, 32767},           {-1.f, -32768},  {0.5f, 16384},
      {-0.5f, -16384}, {0.25f, 8192},  {-0.00001f, 0},          {0.6f / 32768, 1}, {-0.6f / 32768, -1},
      {0.f, 0},       {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 32767},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pcm16(in), out) << in;
}

TEST(Wav16, EverySampleReadBackWritesTheSameStep) {
  // Dividing by a power of two is exact in a float for all these values, so nothing may be lost on
  // the way back.
  for (int s = -32768; s <= 32767; ++s) {
    const float read = static_cast<float>(s) / 32768.f;
    ASSERT_EQ(pcm16(read), s);
  }
}

TEST(Wav16, HeaderStatesTheFormatAndSizes) {
  const auto h = wav16Header(2, 1000, 44100);
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t{h[at]} | std::uint32_t{h[at + 1]} << 8 | std::uint32_t{h[at + 2]} << 16 |
           std::uint32_t{h[at + 3]} << 24;
  };
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
  // 1000 stereo frames of 2 bytes a sample make 4000 bytes.
  EXPECT_EQ(u32(4), 36u + 4000u);
  EXPECT_EQ(h[22], 2);            // channels
  EXPECT_EQ(u32(24), 44100u);     // rate
  EXPECT_EQ(u32(28), 44100u * 4);  // bytes a second
  EXPECT_EQ(h[32], 4);            // block
  EXPECT_EQ(h[34], 16);           // bits
  EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
  EXPECT_EQ(u32(40), 4000u);
}

TEST(Wav16, RefusesSizesThatWouldWrapTheHeader) {
  EXPECT_TRUE(wav16Fits(44100 * 3600, 2));
  EXPECT_TRUE(wav16Fits((0xFFFFFFFFull - 44) / 4, 2));
  // One frame more than the largest stereo count that fits.
  EXPECT_FALSE(wav16Fits((0xFFFFFFFFull - 44) / 4 + 1, 2));
  EXPECT_FALSE(wav16Fits(0x80000000ull, 1));
}

}  // namespace
}  // namespace tq
