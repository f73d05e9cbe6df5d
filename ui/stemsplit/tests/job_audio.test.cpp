/*
 * Checks the audio bytes that go to the separator and come back from it, without a host. Small
 * builders put WAV files together chunk by chunk, so that padding, missing chunks and cut files
 * can be made at will. The tests cover the job WAV and its upload pieces, then reading stems whole
 * and in runs, the length of an encoding run, and the figures taken from the host's environment
 * answer.
 */
#include <gtest/gtest.h>

#include "stemsplit/job_audio.h"
#include "stemsplit/models.h"

namespace tq::stemsplit {
namespace {

// The size field holds the body's length without the pad byte that follows an odd body: three
// bytes under LIST take 4 + 4 + 3 + 1 = 12 bytes but say 3.
Bytes chunk(const char* id, Bytes body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  Bytes out(id, id + 4);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  if (n & 1) out.push_back(0);
  return out;
}

// Sets the PCM tag, the channel count and the rate, and leaves the byte rate, block size and bit
// depth zero, so the reader has to manage without those three.
Bytes fmtBody(std::uint16_t channels, std::uint32_t rate) {
  Bytes b{1, 0, static_cast<std::uint8_t>(channels), 0};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(rate >> (8 * i)));
  b.resize(16, 0);
  return b;
}

// The RIFF size stays 0, so a reader that relied on it would fail these tests.
Bytes riff(std::vector<Bytes> chunks) {
  Bytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

TEST(JobWav, HoldsTheFirstTwoChannelsAsSixteenBitPcmAfterItsHeader) {
  const Bytes mono = writeJobWav({{0.5f, -1.0f}}, 44100);
  // The RIFF size is 36 + 4 = 40 and the byte rate 0x15888 = 88200, two bytes at 44100 Hz. Samples
  // scale by 32768: 0.5 becomes 0x4000 and -1.0 becomes 0x8000, low byte first.
  const Bytes golden{'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                     0x44, 0xac, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0,
                     0x00, 0x40, 0x00, 0x80};
  EXPECT_EQ(mono, golden);
  const Bytes six = writeJobWav(std::vector<std::vector<float>>(6, std::vector<float>(10, 0.25f)), 44100);
  EXPECT_EQ(six.size(), 44u + 10 * 2 * 2);
  EXPECT_EQ(six[22], 2);  // channels
  auto back = readStemWav(six);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->channels.size(), 2u);
  // 0.25 is 8192 of 32768, so it survives the trip through 16 bits exactly and can be compared
  // without a tolerance.
  EXPECT_EQ(back->channels[1][9], 0.25f);
}

TEST(JobWav, IsUploadedInPiecesOfEightMebibytes) {
  struct Case {
    std::size_t bytes;
    std::vector<std::size_t> pieces;
  };
  // 20000000 bytes less two full pieces of 8388608 leave 3222784. No bytes still give one empty
  // piece, so there is something to upload.
  const Case cases[] = {{0, {0}}, {8'388'608, {8'388'608}}, {8'388'609, {8'388'608, 1}}, {20'000'000, {8'388'608, 8'388'608, 3'222'784}}};
  for (const auto& c : cases) {
    Bytes bytes(c.bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    const auto pieces = uploadPieces(bytes);
    std::vector<std::size_t> sizes;
    Bytes joined;
    for (const auto& p : pieces) {
      sizes.push_back(p.size());
      joined.insert(joined.end(), p.begin(), p.end());
    }
    EXPECT_EQ(sizes, c.pieces) << c.bytes;
    EXPECT_EQ(joined, bytes);
  }
}

TEST(StemWav, WalksChunksSkippingPaddingAndRefusesFilesWithoutData) {
  const Bytes samples{0x00, 0x40, 0x00, 0xc0, 0xff, 0x7f};  // 0.5, -0.5, 32767/32768
  // LIST has an odd length, so a reader that forgot the pad byte would look for fmt one byte too
  // early.
  auto padded = readStemWav(riff({chunk("LIST", {1, 2, 3}), chunk("fmt ", fmtBody(1, 22050)), chunk("data", samples)}));
  ASSERT_TRUE(padded.ok());
  EXPECT_EQ(padded->sampleRate, 22050);
  ASSERT_EQ(padded->channels.size(), 1u);
  EXPECT_EQ(padded->channels[0], (std::vector<float>{0.5f, -0.5f, 32767.f / 32768.f}));

  // Without a fmt chunk the reader assumes 44100 Hz stereo. Six bytes then hold one whole frame of
  // four, and the two left over are dropped.
  auto noFormat = readStemWav(riff({chunk("data", samples)}));
  ASSERT_TRUE(noFormat.ok());
  EXPECT_EQ(noFormat->sampleRate, 44100);
  EXPECT_EQ(noFormat->channels.size(), 2u);
  EXPECT_EQ(noFormat->frames(), 1u);

  Bytes cut = riff({chunk("fmt ", fmtBody(2, 44100)), chunk("data", Bytes(8, 0))});
  // The header still promises 8 bytes, but 5 remain: one whole stereo frame and a stray byte.
  cut.resize(cut.size() - 3);
  auto shortened = readStemWav(cut);
  ASSERT_TRUE(shortened.ok());
  EXPECT_EQ(shortened->frames(), 1u) << "the data chunk is cut to the bytes present";

  // No data chunk, no channels to divide frames into, and no file at all are reported with the
  // same code.
  for (const Bytes& bad : {riff({chunk("fmt ", fmtBody(2, 44100))}), riff({chunk("fmt ", fmtBody(0, 44100)), chunk("data", samples)}), Bytes{}}) {
    auto r = readStemWav(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.reason(), "E_STEMS_BAD_OUTPUT");
  }
}

// The encoder reads a stem a run at a time; the runs, whatever their length, add up to the whole.
TEST(StemWav, ReadInRunsGivesTheWholeStemFrameForFrame) {
  Bytes samples;
  for (int i = 0; i < 2 * 1001; ++i) {
    // 7919 is odd, so the 2002 samples all differ, and a run that started at the wrong frame or
    // swapped the channels would show.
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>((i * 7919) % 65536 - 32768));
    samples.push_back(static_cast<std::uint8_t>(v & 0xff));
    samples.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  const Bytes file = riff({chunk("LIST", {1, 2, 3}), chunk("fmt ", fmtBody(2, 48000)), chunk("data", samples)});
  auto whole = readStemWav(file);
  auto wav = locateStemWav(file);
  ASSERT_TRUE(whole.ok() && wav.ok());
  EXPECT_EQ(wav->frames, 1001u);
  EXPECT_EQ(wav->sampleRate, 48000);
  // The lengths cover single frames, an exact divisor (7 x 143 = 1001), a remainder of one frame
  // (500), the whole, and more than the whole.
  for (std::size_t run : {1u, 7u, 500u, 1001u, 4096u}) {
    std::vector<std::vector<float>> joined(2);
    for (std::size_t at = 0; at < wav->frames; at += run) {
      auto part = stemSamples(file, *wav, at, run);
      ASSERT_EQ(part.size(), 2u);
      for (std::size_t c = 0; c < 2; ++c) joined[c].insert(joined[c].end(), part[c].begin(), part[c].end());
    }
    EXPECT_EQ(joined, whole->channels) << "runs of " << run;
  }
  EXPECT_EQ(stemSamples(file, *wav, 1000, 10)[0].size(), 1u) << "cut to the frames the chunk has";
  // A start past the end gives two empty channels, not an error, so the channel count stays right.
  EXPECT_TRUE(stemSamples(file, *wav, 2000, 10)[1].empty());
}

TEST(StemEncoding, ReportsAboutEveryTwoSecondsInWholeMp3Frames) {
  // Two seconds are rounded up to whole MP3 frames of 1152: 88200 / 1152 is 76.6, hence 77, and
  // 96000 / 1152 is 83.3, hence 84. At 100 Hz one frame is the least.
  EXPECT_EQ(encodeRunFrames(44100), 77u * 1152u);
  EXPECT_EQ(encodeRunFrames(48000), 84u * 1152u);
  EXPECT_EQ(encodeRunFrames(100), 1152u);
}

TEST(WindowInfo, IsTheWorkBlockInSecondsAndTheMemoryInGigabytes) {
  EXPECT_EQ(windowInfoOf({.frames = 168, .ramBytes = 17'179'869'184}).windowSec, 3.9);
  // Gigabytes are counted in powers of two: 17179869184 is 16 x 2^30.
  EXPECT_EQ(windowInfoOf({.frames = 168, .ramBytes = 17'179'869'184}).ramGB, 16);
  EXPECT_EQ(windowInfoOf({.frames = 112}).windowSec, 2.6);
  // A bare JSON string, such as an error message, is no environment and gives an empty optional.
  EXPECT_FALSE(stemsEnvOf(Json("stems work folder unavailable")));
  auto env = stemsEnvOf(Json::parse(R"({"sidecar":true,"frames":112,"ramBytes":4,"freeBytes":5,"modelBytes":83994360})"));
  ASSERT_TRUE(env);
  EXPECT_TRUE(env->sidecar);
  EXPECT_EQ(env->modelBytes, 83'994'360u);
}

}  // namespace
}  // namespace tq::stemsplit
