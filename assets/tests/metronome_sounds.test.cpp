// The metronome's sounds are in the table under the names its rules give, and the spoken words
// start where the scheduler is told they start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "assets/app_assets.h"
#include "rhythm/sound_assets.h"

using namespace tq::rhythm;

namespace {

// The defaults mark a failed read: a rate of 0 and no samples.
struct Pcm {
  int rate = 0;
  int channels = 0;
  std::vector<float> first;  // first channel
};

// Little-endian, built from the highest byte down: 44 AC 00 00 in hex gives 0xAC44, or 44100.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | b[at + static_cast<std::size_t>(k)];
  return v;
}

Pcm readPcm16(const std::vector<std::uint8_t>& b) {
  Pcm p;
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return p;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = le(b, at + 4, 4);
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
      // Offsets count from the chunk's start, so its 8-byte header is included: channels at 2 + 8,
      // rate at 4 + 8.
      p.channels = static_cast<int>(le(b, at + 10, 2));
      p.rate = static_cast<int>(le(b, at + 12, 4));
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      const auto step = static_cast<std::size_t>(2 * p.channels);
      for (std::size_t i = at + 8; i + step <= std::min(b.size(), at + 8 + size); i += step)
        p.first.push_back(static_cast<float>(static_cast<std::int16_t>(le(b, i, 2))) / 32768.f);
      return p;
    }
    // An odd-sized chunk is followed by one padding byte that its size does not count.
    at += 8 + size + (size & 1);
  }
  return p;
}

Pcm sound(std::string_view relative) {
  auto bytes = tq::assets::appAssetBytes("/assets/" + std::string(relative));
  EXPECT_TRUE(bytes.ok()) << relative;
  // A missing asset is reported and yields an empty Pcm, so the caller's loop can go on to the
  // other paths.
  return bytes.ok() ? readPcm16(*bytes) : Pcm{};
}

// Uses the same level as the sound generator's onsetFrame, so the test measures the onset that the
// padding aimed at. Silence gives -1, which cannot be mistaken for an onset at 0.
double onsetMs(const Pcm& p) {
  float peak = 0;
  for (float v : p.first) peak = std::max(peak, std::abs(v));
  const float level = std::max(0.1f * peak, 0.02f);
  for (std::size_t i = 0; i < p.first.size(); ++i)
    if (std::abs(p.first[i]) >= level) return 1000.0 * static_cast<double>(i) / p.rate;
  return -1;
}

}  // namespace

TEST(MetronomeSounds, EverySampleTheRulesNameIsAnAudibleWav) {
  std::vector<std::string_view> paths{TIMER_TING_PATH, COUNT_IN_STICK_PATH};
  for (auto id : BUILT_IN_SOUNDS) {
    paths.push_back(builtInClickSamples(id)->normal);
    // A sound may have no accent sample of its own.
    if (!builtInClickSamples(id)->accent.empty()) paths.push_back(builtInClickSamples(id)->accent);
  }
  for (int s = 0; s < kDrumSlotCount; ++s) paths.push_back(drumSamplePath(static_cast<DrumSlot>(s)));
  for (auto path : paths) {
    const Pcm p = sound(path);
    EXPECT_EQ(p.channels, 1) << path;
    // At 44100 Hz, 1000 samples are about 23 ms.
    EXPECT_GT(p.first.size(), 1000u) << path;
    EXPECT_GE(onsetMs(p), 0) << path;
    EXPECT_LT(onsetMs(p), 2) << path;  // clicks start at once
  }
  const Pcm ting = sound(TIMER_TING_PATH);
  EXPECT_EQ(ting.rate, 44100);
  EXPECT_EQ(ting.first.size(), 88200u);  // 2.0 s
}

TEST(MetronomeSounds, SpokenWordsStartAtTheirKnownOnsets) {
  std::vector<std::string_view> files(COUNT_IN_WORD_FILES.begin(), COUNT_IN_WORD_FILES.end());
  files.push_back(COUNT_IN_AND_FILE);
  for (auto file : files) {
    const Pcm p = sound(std::string(COUNT_IN_VOICE_FOLDER) + std::string(file));
    // Stops before the division by p.rate below if the file could not be read.
    ASSERT_GT(p.rate, 0) << file;
    // One sample of tolerance, about 0.045 ms at 22050 Hz, because an onset can only fall on a
    // whole frame.
    EXPECT_NEAR(onsetMs(p), *countInOnsetMs(file), 1000.0 / p.rate) << file;
  }
}
