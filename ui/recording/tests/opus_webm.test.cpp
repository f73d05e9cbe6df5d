// The take encoder read back by the program's decoder: a tone keeps its pitch and its length, every
// slice boundary is a decodable file, a 44.1 kHz input is resampled without images, mono stays
// mono, and a finished take has the length and cues that FFmpeg's demuxer seeks by.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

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

// What FFmpeg's demuxer makes of a file: its length, its cues and where a seek lands.
struct Probed {
  double durationSec = -1;
  std::set<long> indexedMs;  // where the demuxer's index says a seek may land
  double landedSec = -1;  // the first packet after a seek to `seekSec`
};

Probed probe(const Bytes& file, double seekSec) {
  const auto path = std::filesystem::temp_directory_path() / ("tq-take-" + std::to_string(::getpid()) + ".webm");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  Probed p;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) == 0) {
    if (avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->nb_streams == 1) {
      AVStream* st = fmt->streams[0];
      if (fmt->duration != AV_NOPTS_VALUE) p.durationSec = static_cast<double>(fmt->duration) / AV_TIME_BASE;
      for (int i = 0; i < avformat_index_get_entries_count(st); ++i)
        p.indexedMs.insert(std::lround(static_cast<double>(avformat_index_get_entry(st, i)->timestamp) *
                                       av_q2d(st->time_base) * 1000));
      const auto target = static_cast<std::int64_t>(seekSec / av_q2d(st->time_base));
      AVPacket* packet = av_packet_alloc();
      if (av_seek_frame(fmt, 0, target, AVSEEK_FLAG_BACKWARD) >= 0 && av_read_frame(fmt, packet) >= 0)
        p.landedSec = static_cast<double>(packet->pts) * av_q2d(st->time_base);
      av_packet_free(&packet);
    }
    avformat_close_input(&fmt);
  }
  std::filesystem::remove(path);
  return p;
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

// A stopped take is finished once: players read its length and seek by its cues, and it holds the
// very packets the slices held. A prefix, as recovery finds it, is finished the same way.
TEST(OpusWebmEncoder, AFinishedTakeHasItsLengthAndACueForEveryCluster) {
  const double rate = 48000;
  const auto input = tones({440, 660}, static_cast<std::size_t>(7.2 * rate), rate);
  const Encoded e = encode(input, 2, rate, 128, static_cast<std::size_t>(3 * rate));
  ASSERT_EQ(e.slices.size(), 3u);
  const Bytes growing = e.all();
  const Probed before = probe(growing, 5);
  EXPECT_FALSE(before.indexedMs.contains(3000)) << "a growing take has no cues";

  const Bytes finished = finishedTake(growing);
  const Probed after = probe(finished, 5);
  EXPECT_NEAR(after.durationSec, 7.2, 0.001);
  EXPECT_TRUE(after.indexedMs.contains(3000) && after.indexedMs.contains(6000)) << "a cue for each cluster";
  EXPECT_GE(after.landedSec, 2.9) << "a seek lands on the cluster before its time, not at the start";
  EXPECT_LE(after.landedSec, 5.0);
  auto a = decoder::decodeAudio(growing, 0), b = decoder::decodeAudio(finished, 0);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->channels, b->channels);
  EXPECT_EQ(finishedTake(finished), finished) << "finishing twice changes nothing";

  Bytes prefix = e.slices[0];
  prefix.insert(prefix.end(), e.slices[1].begin(), e.slices[1].end());
  const Probed cut = probe(finishedTake(prefix), 1);
  EXPECT_NEAR(cut.durationSec, 6.0, 0.03);
  EXPECT_TRUE(cut.indexedMs.contains(3000));
  EXPECT_FALSE(cut.indexedMs.contains(6000));
  const Bytes notATake = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  EXPECT_EQ(finishedTake(notATake), notATake);
}
