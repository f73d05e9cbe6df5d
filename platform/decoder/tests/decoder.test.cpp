// Fixtures made here: a WAV written from a sine, converted by the ffmpeg tool into the formats
// users bring; each decodes at the rate asked for with its tone intact. Broken input fails cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

#include <sys/resource.h>

#include "decoder/decoder.h"

namespace fs = std::filesystem;
using tq::decoder::decodeAudio;

namespace {

std::vector<std::uint8_t> sineWav(int rate, int channels, double seconds, double hz) {
  const auto frames = static_cast<std::uint32_t>(rate * seconds);
  std::vector<std::uint8_t> b;
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  const std::uint32_t data = frames * static_cast<std::uint32_t>(channels) * 2;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32(36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16), u16(1), u16(static_cast<std::uint16_t>(channels)), u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * channels * 2)), u16(static_cast<std::uint16_t>(channels * 2)), u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(data);
  for (std::uint32_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * hz * i / rate))));
  return b;
}

// A WAV with whatever its header claims: the format tag, rate and channel count as given, and
// `dataBytes` bytes of a ramp, so a file of a few hundred bytes can claim a rate no file has; the
// byte rate as given, or else the one the rate makes.
std::vector<std::uint8_t> claimedWav(std::uint16_t format, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                                     std::uint32_t dataBytes, std::uint32_t byteRate = 0) {
  std::vector<std::uint8_t> b;
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  const bool adpcm = format == 0x11;
  const std::uint16_t align = adpcm ? static_cast<std::uint16_t>(36 * channels) : static_cast<std::uint16_t>(channels * bits / 8);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32((adpcm ? 40 : 36) + dataBytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(adpcm ? 20 : 16), u16(format), u16(channels), u32(rate), u32(byteRate ? byteRate : static_cast<std::uint32_t>(std::uint64_t{rate} * align)),
      u16(align), u16(bits);
  if (adpcm) u16(2), u16(65);  // samples per block
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(dataBytes);
  for (std::uint32_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<std::uint8_t>(i * 37));
  return b;
}

std::vector<std::uint8_t> readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int zeroCrossings(const std::vector<float>& ch, std::size_t from, std::size_t to) {
  int n = 0;
  for (std::size_t i = from + 1; i < to; ++i) n += (ch[i - 1] < 0 && ch[i] >= 0);
  return n;
}

class Fixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("tq-decoder-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const auto wav = sineWav(44100, 2, 1.0, 441);
    std::ofstream(dir_ / "tone.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  // An MP3 of a 441 Hz tone at that rate and channel count, made from a WAV written here.
  static std::vector<std::uint8_t> toneMp3(int rate, int channels, double seconds) {
    const std::string stem = "tone-" + std::to_string(rate) + "-" + std::to_string(channels);
    const auto wav = sineWav(rate, channels, seconds, 441);
    std::ofstream(dir_ / (stem + ".wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const auto p = make(stem + ".mp3", "-c:a libmp3lame -b:a 128k", stem + ".wav");
    return p.empty() ? std::vector<std::uint8_t>{} : readAll(p);
  }
  static fs::path make(const std::string& name, const std::string& args, const std::string& from = "tone.wav") {
    const fs::path out = dir_ / name;
    if (!fs::exists(out)) {
      const std::string cmd = "ffmpeg -nostdin -loglevel error -y -i '" + (dir_ / from).string() + "' " + args +
                              " '" + out.string() + "'";
      if (std::system(cmd.c_str()) != 0) return {};
    }
    return out;
  }
  static inline fs::path dir_;
};

struct Format {
  const char* file;
  const char* args;
};

class DecodeFormat : public Fixtures, public ::testing::WithParamInterface<Format> {};

TEST_P(DecodeFormat, ComesOutAtTheContextRateWithItsToneAndLength) {
  const auto& f = GetParam();
  const fs::path p = std::string(f.file) == "tone.wav" ? dir_ / "tone.wav" : make(f.file, f.args);
  ASSERT_FALSE(p.empty()) << "ffmpeg could not make " << f.file;
  const auto bytes = readAll(p);
  for (double rate : {48000.0, 44100.0}) {
    auto decoded = decodeAudio(bytes, rate);
    ASSERT_TRUE(decoded.ok()) << f.file << ": " << decoded.reason();
    EXPECT_EQ(decoded->sampleRate, rate);
    ASSERT_EQ(decoded->channels.size(), 2u);
    EXPECT_NEAR(static_cast<double>(decoded->frames()), rate, rate * 0.06) << f.file;
    const auto& ch = decoded->channels[0];
    const std::size_t a = static_cast<std::size_t>(rate * 0.2), b = static_cast<std::size_t>(rate * 0.8);
    EXPECT_NEAR(zeroCrossings(ch, a, b), 441 * 0.6, 3) << f.file;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormat,
                         ::testing::Values(Format{"tone.wav", ""}, Format{"tone.mp3", "-c:a libmp3lame -b:a 192k"},
                                           Format{"tone.flac", "-c:a flac"}, Format{"tone.ogg", "-c:a libvorbis"},
                                           Format{"tone.m4a", "-c:a aac"}, Format{"tone.webm", "-c:a libopus"}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           return n.substr(n.find('.') + 1);
                         });

TEST_F(Fixtures, KeepsTheFileRateWhenNoneIsAsked) {
  const auto bytes = readAll(dir_ / "tone.wav");
  auto decoded = decodeAudio(bytes, 0);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->sampleRate, 44100);
  EXPECT_EQ(decoded->sourceSampleRate, 44100);
  EXPECT_EQ(decoded->frames(), 44100u);
  EXPECT_NEAR(decoded->channels[1][100], 16000 * std::sin(2 * std::numbers::pi * 441 * 100 / 44100.0) / 32768, 1e-4);
}

TEST_F(Fixtures, AStreamWhoseLaterFramesChangeRateOrChannelsKeepsEveryFrame) {
  const struct {
    const char* name;
    int firstRate, firstChannels, secondRate, secondChannels;
  } cases[] = {{"44.1 kHz then 22.05 kHz", 44100, 2, 22050, 2}, {"mono then stereo", 44100, 1, 44100, 2},
               {"stereo then mono at 22.05 kHz", 44100, 2, 22050, 1}};
  for (const auto& c : cases) {
    auto bytes = toneMp3(c.firstRate, c.firstChannels, 3);
    const auto second = toneMp3(c.secondRate, c.secondChannels, 3);
    ASSERT_FALSE(bytes.empty() || second.empty()) << "ffmpeg could not make " << c.name;
    bytes.insert(bytes.end(), second.begin(), second.end());
    auto decoded = decodeAudio(bytes, 48000);
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.reason();
    EXPECT_EQ(decoded->channels.size(), static_cast<std::size_t>(c.firstChannels)) << c.name;
    EXPECT_NEAR(static_cast<double>(decoded->frames()) / 48000, 6.0, 0.1) << c.name;
    // The second part plays its tone at its own pitch, resampled like the first.
    EXPECT_NEAR(zeroCrossings(decoded->channels[0], 168000, 264000), 441 * 2, 4) << c.name;
  }
}

TEST_F(Fixtures, AnM4aDecodesToItsRealLengthWithoutEncoderPadding) {
  const auto p = make("tone.m4a", "-c:a aac");
  ASSERT_FALSE(p.empty());
  const auto bytes = readAll(p);
  auto same = decodeAudio(bytes, 0);
  ASSERT_TRUE(same.ok()) << same.reason();
  EXPECT_EQ(same->frames(), 44100u);
  // Priming is gone too: the tone starts in phase with the source.
  const double expected = 16000 * std::sin(2 * std::numbers::pi * 441 * 300 / 44100.0) / 32768;
  EXPECT_NEAR(same->channels[0][300], expected, 0.03);
  auto resampled = decodeAudio(bytes, 48000);
  ASSERT_TRUE(resampled.ok());
  EXPECT_NEAR(static_cast<double>(resampled->frames()), 48000, 1);
}

TEST_F(Fixtures, BrokenInputFailsWithAReason) {
  std::mt19937 rng(3);
  std::vector<std::uint8_t> noise(50000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  auto mp3 = readAll(make("tone.mp3", "-c:a libmp3lame -b:a 192k"));
  ASSERT_FALSE(mp3.empty());
  std::vector<std::uint8_t> headerOnly(mp3.begin(), mp3.begin() + 10);
  auto wav = readAll(dir_ / "tone.wav");
  std::vector<std::uint8_t> wavHeader(wav.begin(), wav.begin() + 44);
  const std::vector<std::vector<std::uint8_t>> broken{{}, noise, headerOnly, wavHeader};
  for (const auto& b : broken) {
    auto r = decodeAudio(b, 48000);
    EXPECT_FALSE(r.ok());
    if (!r.ok()) {
      EXPECT_FALSE(r.reason().empty());
    }
  }
  // A file cut short decodes what it holds.
  std::vector<std::uint8_t> half(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 2));
  auto cut = decodeAudio(half, 48000);
  ASSERT_TRUE(cut.ok());
  EXPECT_NEAR(static_cast<double>(cut->frames()), 24000, 2400);
}

// Headers no real file has, each a few hundred bytes: the resampler aborted on such files or spent
// seconds and 800 MB on the 3 KB one at 1.85 GHz. Each is refused with its reason, at any rate asked for.
TEST(HostileHeaders, RatesAndChannelCountsNoFileCarriesAreRefusedWithAReason) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"1.9 GHz", claimedWav(1, 1'900'000'000, 1, 16, 160), "unsupported sample rate (1900000000 Hz"},
      {"1.85 GHz, a bogus byte rate", claimedWav(1, 1'852'383'040, 1, 16, 3'200, 15'967),
       "unsupported sample rate (1852383040 Hz"},
      {"939 MHz, 3 channels", claimedWav(1, 939'000'000, 3, 16, 192), "unsupported sample rate (939000000 Hz"},
      {"268 MHz, 7 channels", claimedWav(1, 268'000'000, 7, 16, 196), "unsupported sample rate (268000000 Hz"},
      {"ADPCM at 1.39 GHz", claimedWav(0x11, 1'390'000'000, 1, 4, 144), "unsupported sample rate (1390000000 Hz"},
      {"1 Hz", claimedWav(1, 1, 1, 8, 20'000), "unsupported sample rate (1 Hz"},
      {"100 Hz", claimedWav(1, 100, 1, 16, 195'000), "unsupported sample rate (100 Hz"},
      {"40 channels", claimedWav(1, 48'000, 40, 16, 1'920), "unsupported channel count (40"},
  };
  for (const auto& c : cases) {
    for (double rate : {0.0, 48000.0}) {
      auto why = tq::decoder::DecodeFailure::unreadable;
      auto r = decodeAudio(c.bytes, rate, {}, &why);
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.reason().rfind(c.reason, 0), 0u) << c.name << ": " << r.reason();
      EXPECT_EQ(why, tq::decoder::DecodeFailure::beyondLimits) << c.name;
    }
  }
  EXPECT_EQ(decodeAudio(sineWav(44100, 1, 0.1, 441), 2e9).reason(),
            "unsupported sample rate (2000000000 Hz; audio files carry 1000 to 768000 Hz)");
}

// Found by the decoder's fuzzer: 344 bytes whose tag list claims 4 GB; the demuxer sized a buffer
// from it. Refused without the allocation.
TEST(HostileHeaders, ATagListClaimingGigabytesIsNotAllocated) {
  const auto wav = readAll(fs::path(DECODER_FIXTURES) / "tag-list-claims-4gb.wav");
  ASSERT_EQ(wav.size(), 344u);
  auto peakKb = [] {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
  };
  const long before = peakKb();
  auto r = decodeAudio(wav, 48000);
  if (r.ok()) EXPECT_LE(r->frames(), 48000u);
  else EXPECT_FALSE(r.reason().empty());
  EXPECT_LT(peakKb() - before, 256 * 1024) << "peak memory grew by that many KB";
}

TEST(HostileHeaders, TheBoundsThemselvesDecode) {
  for (int rate : {tq::decoder::kMinSampleRate, tq::decoder::kMaxSampleRate}) {
    auto r = decodeAudio(sineWav(rate, 2, 0.5, 100), 48000);
    ASSERT_TRUE(r.ok()) << rate << ": " << r.reason();
    EXPECT_NEAR(static_cast<double>(r->frames()), 24000, 100) << rate;
  }
  auto many = decodeAudio(claimedWav(1, 8000, tq::decoder::kMaxChannels, 16, 8000 * 64 / 10), 0);
  ASSERT_TRUE(many.ok()) << many.reason();
  EXPECT_EQ(many->channels.size(), 32u);
}

// A use asks for at most so many seconds: a longer file is refused, from its header when that states
// the length and else as soon as the decoded audio passes it, never after holding all of it.
TEST_F(Fixtures, AudioLongerThanTheUseAllowsIsRefused) {
  const tq::decoder::DecodeLimits clickLike{2};
  const auto threeSeconds = sineWav(8000, 1, 3, 441);
  auto why = tq::decoder::DecodeFailure::unreadable;
  EXPECT_EQ(decodeAudio(threeSeconds, 48000, clickLike, &why).reason(), "audio longer than 2 s");
  EXPECT_EQ(why, tq::decoder::DecodeFailure::beyondLimits);
  EXPECT_FALSE(decodeAudio(std::vector<std::uint8_t>(300, 7), 48000, clickLike, &why).ok());
  EXPECT_EQ(why, tq::decoder::DecodeFailure::unreadable);
  EXPECT_TRUE(decodeAudio(threeSeconds, 48000, {3}).ok());
  EXPECT_FALSE(decodeAudio(sineWav(8000, 6, 1, 441), 48000, clickLike).ok())
      << "six channels for a second hold more than two channels for two seconds";
  EXPECT_TRUE(decodeAudio(sineWav(8000, 6, 0.5, 441), 48000, clickLike).ok());
  EXPECT_TRUE(decodeAudio(threeSeconds, 48000).ok()) << "the default takes hours";
  // No length in the header (an MP3 without its information frame, five seconds long): the decoded
  // audio itself is stopped.
  const auto five = sineWav(44100, 2, 5, 441);
  std::ofstream(dir_ / "five.wav", std::ios::binary).write(reinterpret_cast<const char*>(five.data()), static_cast<std::streamsize>(five.size()));
  const auto bare = make("five.mp3", "-c:a libmp3lame -b:a 64k -write_xing 0", "five.wav");
  ASSERT_FALSE(bare.empty());
  const auto bytes = readAll(bare);
  EXPECT_EQ(decodeAudio(bytes, 48000, clickLike).reason(), "audio longer than 2 s");
  auto whole = decodeAudio(bytes, 48000, {6});
  ASSERT_TRUE(whole.ok()) << whole.reason();
  EXPECT_NEAR(static_cast<double>(whole->frames()) / 48000, 5, 0.1);
}

}  // namespace
