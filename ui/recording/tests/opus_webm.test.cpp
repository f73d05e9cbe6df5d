// The take encoder read back by the program's decoder: a tone keeps its pitch and its length, every
// slice boundary is a decodable file, a 44.1 kHz input is resampled without images, and mono
// stays mono.
#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "recording/opus_webm.h"
#include "signals.h"

using namespace tq;
using namespace tq::recording;
using namespace tq::recording::testing;

namespace {

struct Encoded {
  std::vector<Bytes> slices;
  Bytes all() const {
    Bytes b;
    for (const auto& s : slices) b.insert(b.end(), s.begin(), s.end());
    return b;
  }
};

// Pushes the input in blocks of `block` frames and cuts a slice every `sliceFrames`.
Encoded encode(const std::vector<float>& input, int channels, double rate, std::size_t block, std::size_t sliceFrames) {
  auto enc = OpusWebmEncoder::create({rate, channels, 128000});
  EXPECT_TRUE(enc.ok());
  Encoded out;
  const std::size_t frames = input.size() / static_cast<std::size_t>(channels);
  std::size_t nextCut = sliceFrames;
  for (std::size_t at = 0; at < frames; at += block) {
    const std::size_t n = std::min(block, frames - at);
    EXPECT_TRUE((*enc)->push(input.data() + at * static_cast<std::size_t>(channels), n).ok());
    if (at + n >= nextCut) {
      out.slices.push_back((*enc)->cut());
      nextCut += sliceFrames;
    }
  }
  EXPECT_TRUE((*enc)->finish().ok());
  out.slices.push_back((*enc)->cut());
  return out;
}

// The level of `hz` in `x` (Blackman-Harris window: side lobes 92 dB down), linear.
double toneLevel(std::span<const float> x, double hz, double rate) {
  double re = 0, im = 0;
  const double n = static_cast<double>(x.size() - 1);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = 2 * std::numbers::pi * static_cast<double>(i) / n;
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += w * x[i] * std::cos(phase);
    im -= w * x[i] * std::sin(phase);
  }
  return std::hypot(re, im);
}

}  // namespace

TEST(OpusWebmEncoder, KeepsTheTonesPitchAndLengthAtEitherInputRate) {
  for (double rate : {48000.0, 44100.0}) {
    SCOPED_TRACE(rate);
    const auto frames = static_cast<std::size_t>(2.5 * rate);
    const auto input = tones({1000, 1000}, frames, rate);
    const Bytes file = encode(input, 2, rate, 441, static_cast<std::size_t>(rate)).all();
    auto decoded = decoder::decodeAudio(file, 48000);
    ASSERT_TRUE(decoded.ok()) << decoded.reason();
    ASSERT_EQ(decoded->channels.size(), 2u);
    const double seconds = static_cast<double>(decoded->frames()) / 48000;
    EXPECT_NEAR(seconds, 2.5, 0.020);
    EXPECT_NEAR(pitchHz(decoded->channels[0], 48000, 4800, 110000), 1000, 1.0);
    EXPECT_NEAR(rms(decoded->channels[1], 4800, 110000), 0.5 / std::sqrt(2.0), 0.03);
  }
}

TEST(OpusWebmEncoder, EverySliceBoundaryIsADecodableFile) {
  const double rate = 48000;
  const auto input = tones({440}, static_cast<std::size_t>(7.2 * rate), rate);
  const Encoded e = encode(input, 1, rate, 128, static_cast<std::size_t>(3 * rate));
  ASSERT_EQ(e.slices.size(), 3u);
  Bytes prefix;
  double previous = 0;
  for (std::size_t k = 0; k < e.slices.size(); ++k) {
    prefix.insert(prefix.end(), e.slices[k].begin(), e.slices[k].end());
    auto decoded = decoder::decodeAudio(prefix, 0);
    ASSERT_TRUE(decoded.ok()) << "prefix of " << k + 1 << " slices: " << decoded.reason();
    EXPECT_EQ(decoded->channels.size(), 1u);
    const double seconds = static_cast<double>(decoded->frames()) / decoded->sampleRate;
    EXPECT_GT(seconds, previous + 1.0);
    previous = seconds;
  }
  EXPECT_NEAR(previous, 7.2, 0.020);
  // The first slice alone holds the first three seconds (less the encoder's look-ahead).
  auto first = decoder::decodeAudio(e.slices[0], 0);
  ASSERT_TRUE(first.ok());
  EXPECT_NEAR(static_cast<double>(first->frames()) / first->sampleRate, 3.0, 0.030);
}

TEST(OpusWebmEncoder, RefusesChannelCountsItCannotWrite) {
  EXPECT_FALSE(OpusWebmEncoder::create({48000, 3, 128000}).ok());
  EXPECT_FALSE(OpusWebmEncoder::create({48000, 0, 128000}).ok());
  EXPECT_FALSE(OpusWebmEncoder::create({0, 2, 128000}).ok());
}

// Upsampling 44.1 kHz mirrors a 10 kHz tone about 22.05 kHz to 34.1 kHz, which folds back to 13.9 kHz
// at 48 kHz unless the resampler filters it out.
TEST(OpusWebmEncoder, ResamplesA441kHzInputWithoutAudibleImages) {
  const double rate = 44100;
  const auto input = tones({10000}, static_cast<std::size_t>(2 * rate), rate);
  const Bytes file = encode(input, 1, rate, 441, static_cast<std::size_t>(rate)).all();
  auto decoded = decoder::decodeAudio(file, 48000);
  ASSERT_TRUE(decoded.ok()) << decoded.reason();
  ASSERT_GE(decoded->frames(), 48000u + 32768u);
  const std::span<const float> middle(decoded->channels[0].data() + 24000, 32768);
  const double tone = toneLevel(middle, 10000, 48000);
  const double imageDb = 20 * std::log10(toneLevel(middle, 48000 - (rate - 10000), 48000) / tone);
  EXPECT_GT(tone, 0.1);
  EXPECT_LT(imageDb, -80) << "the 13.9 kHz image";
  RecordProperty("imageDb", std::to_string(imageDb));
}
