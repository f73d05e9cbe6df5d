// Export: the WAV header and samples byte for byte, MP3 read back by FFmpeg at the same
// length, format choice, stretching inside the job, and the progress tracker's phases.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "audio/export_job.h"
#include "decoder/decoder.h"
#include "fixtures.h"
#include "test_support/fake_clock.h"

using namespace tq;
using namespace tq::audio;
using namespace tq::audio::testing;

namespace {

TEST(Wav, HeaderAndSamplesAreByteExact) {
  // Two channels of three frames. The values beyond ±1 are there to show clipping: -1.5 becomes
  // -32768 and 1.5 becomes 32767.
  const Channels ch{{0.5f, -1.5f, 0.f}, {1.5f, -0.5f, 0.25f}};
  const Bytes wav = encodeWavBytes(ch, 44100);
  // The RIFF size of 48 is the 36 header bytes after that field plus 12 bytes of samples (3 frames
  // × 2 channels × 2 bytes). Samples are interleaved, low byte first, one frame to a row below.
  const Bytes expected{
      'R', 'I', 'F', 'F', 48, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
      0x44, 0xAC, 0, 0,  // 44100
      0x10, 0xB1, 0x02, 0,  // 176400 bytes a second
      4, 0, 16, 0, 'd', 'a', 't', 'a', 12, 0, 0, 0,
      0x00, 0x40, 0xFF, 0x7F,  // 16384, 32767
      0x00, 0x80, 0x00, 0xC0,  // -32768, -16384
      0x00, 0x00, 0x00, 0x20,  // 0, 8192
  };
  EXPECT_EQ(wav, expected);
}

// Without any channels the header still names one, so it never describes a file of zero channels.
TEST(Wav, EmptyInputIsAHeaderOnly) {
  const Bytes wav = encodeWavBytes({}, 48000);
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(wav[22], 1);  // one channel
  EXPECT_EQ(wav[40] | wav[41] | wav[42] | wav[43], 0);
}

TEST(Wav, ReportsProgressPerBlockOf65536Frames) {
  std::vector<double> seen;
  encodeWavBytes(Channels{std::vector<float>(150000)}, 48000, [&](double f) { seen.push_back(f); });
  // 150000 frames take three blocks, and a call at 0 comes before them: 0, 65536, 131072 and
  // 150000 frames done.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_DOUBLE_EQ(seen[1], 65536.0 / 150000);
  EXPECT_EQ(seen.back(), 1);
}

TEST(Mp3, FfmpegDecodesItBackToTheSameLength) {
  for (int channels : {1, 2}) {
    // 88323 frames is not a whole number of MP3 frames of 1152 samples. Equal lengths after
    // decoding therefore mean that the encoder's delay and padding were cut off again.
    const std::size_t n = 44100 * 2 + 123;
    auto mp3 = encodeMp3Bytes(sineChannels(channels, n, 44100, 440), 44100);
    ASSERT_TRUE(mp3.ok()) << mp3.reason();
    auto back = decoder::decodeAudio(*mp3, 0);
    ASSERT_TRUE(back.ok()) << back.reason();
    EXPECT_EQ(back->sampleRate, 44100);
    EXPECT_EQ(back->channels.size(), static_cast<std::size_t>(channels));
    EXPECT_EQ(back->frames(), n);
    // Only rising crossings are counted, one per period: 440 × 79503 / 44100 is about 793. The
    // first and last 0.1 s are left out.
    EXPECT_NEAR(zeroCrossings(back->channels[0], 4410, n - 4410), 440 * (n - 8820) / 44100.0, 3);
    // 192 kbit/s of constant bit rate: about 24,000 bytes a second.
    EXPECT_NEAR(static_cast<double>(mp3->size()), 24000.0 * n / 44100, 2500);
  }
}

// Case does not matter, and the MIME name counts too. An empty name is not MP3.
TEST(ExportFormat, ChoosesMp3ByName) {
  const std::pair<const char*, bool> cases[] = {{"MP3", true}, {"audio/mpeg", true}, {"mp3", true},
                                                {"wav", false}, {"m4a", false},      {"", false}};
  for (const auto& [format, mp3] : cases) EXPECT_EQ(wantsMp3(format), mp3) << format;
}

TEST(ExportJob, KeepsTheChannelsWithoutStretchAndStretchesWhenAsked) {
  ExportJob mono{sineChannels(1, 44100, 44100, 300), 44100, 1, 0, "wav"};
  auto plain = runExportJob(mono);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->mime, "audio/wav");
  EXPECT_EQ(plain->frames, 44100u);
  EXPECT_EQ(plain->bytes[22], 1);
  ExportJob fast = mono;
  // Twice the speed halves the length: 44100 frames become 22050, or 0.5 s.
  fast.rate = 2;
  fast.format = "mp3";
  std::vector<std::string> phases;
  // Progress comes many times within a phase; only changes of phase are kept.
  auto stretched = runExportJob(fast, [&](const std::string& p, double) {
    if (phases.empty() || phases.back() != p) phases.push_back(p);
  });
  ASSERT_TRUE(stretched.ok());
  EXPECT_EQ(stretched->mime, "audio/mpeg");
  EXPECT_EQ(stretched->frames, 22050u);
  EXPECT_DOUBLE_EQ(stretched->durationSec(), 0.5);
  EXPECT_EQ(phases, (std::vector<std::string>{"render", "encode"}));
  auto back = decoder::decodeAudio(stretched->bytes, 0);
  ASSERT_TRUE(back.ok());
  // The mono input has two channels after stretching, whereas the plain job above kept its one.
  EXPECT_EQ(back->channels.size(), 2u);
  EXPECT_EQ(back->frames(), 22050u);
}

TEST(ExportJob, WritesItsFileAsItEncodesAndTheFileHoldsTheBytesItWouldAnswer) {
  TempDir dir("export-file");
  for (const auto& [format, rate] : {std::pair{"wav", 1.0}, {"mp3", 1.0}, {"wav", 2.0}, {"mp3", 0.5}}) {
    ExportJob job{sineChannels(2, 44100, 44100, 300), 44100, rate, 0, format};
    auto inMemory = runExportJob(job);
    ASSERT_TRUE(inMemory.ok());
    // The folder "out" does not exist before the first job, which has to create it. The name has
    // no extension, as in "wav1.000000", so the format can only come from the job.
    job.file = dir.path() / "out" / (std::string(format) + std::to_string(rate));
    auto onDisk = runExportJob(job);
    ASSERT_TRUE(onDisk.ok()) << onDisk.reason();
    // With a file set, the bytes go to disk and the result carries none.
    EXPECT_TRUE(onDisk->bytes.empty());
    EXPECT_EQ(onDisk->mime, inMemory->mime);
    EXPECT_EQ(onDisk->frames, inMemory->frames);
    std::ifstream in(job.file, std::ios::binary);
    const Bytes written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written, inMemory->bytes) << format << " at " << rate;
    EXPECT_FALSE(std::filesystem::exists(job.file.string() + ".part"));
  }
}

TEST(AudioFileWriter, LeavesNothingUnderTheNameUntilCommittedAndNothingAtAllWhenGivenUp) {
  TempDir dir("export-writer");
  const auto path = dir.path() / "a" / "take.wav";
  const Channels tone = sineChannels(1, 1000, 8000, 300);
  {
    auto w = AudioFileWriter::open(path, "wav", 1, 1000, 8000);
    ASSERT_TRUE(w.ok()) << w.reason();
    ASSERT_TRUE((*w)->appendPlanar(tone, 0, 600).ok());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".part"));
    // 600 frames are in already, and 401 more would make 1001 where the header says 1000.
    EXPECT_FALSE((*w)->appendPlanar(tone, 0, 401).ok());  // past what the header promised
  }
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".part"));
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(writeAudioFile(path, "wav", tone, 200, 800, 8000).ok());
  std::ifstream in(path, std::ios::binary);
  const Bytes written{std::istreambuf_iterator<char>(in), {}};
  // Frames 200 to 999, the same 800 that the call above was asked to write.
  const Channels cut{std::vector<float>(tone[0].begin() + 200, tone[0].end())};
  EXPECT_EQ(written, encodeWavBytes(cut, 8000));
  // "take.wav" is a file by now, so no folder can be made under that name. The failure comes back
  // as a result.
  EXPECT_FALSE(AudioFileWriter::open(dir.path() / "a" / "take.wav" / "below", "wav", 1, 1, 8000).ok());
}

TEST(ExportJob, ACancelledJobLeavesNoFile) {
  TempDir dir("export-cancel");
  std::stop_source stop;
  // The stop is requested before the job starts, so it must be noticed without any work done. The
  // empty folder shows that no ".part" file stays behind either.
  stop.request_stop();
  ExportJob job{sineChannels(2, 44100, 44100, 300), 44100, 1, 0, "wav", dir.path() / "x.wav"};
  EXPECT_EQ(runExportJob(job, {}, stop.get_token()).reason(), "the export was cancelled");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ProgressTracker, WeighsThePhasesOfAStretchingRender) {
  test_support::FakeClock clock;
  std::vector<Json> out;
  ProgressTracker t(true, [&](const Json& p) { out.push_back(p); }, clock);
  // Swallowed: the tracker has just reported "decode" at 0 by itself, and no time has passed
  // since.
  t.at("decode", 1);
  clock.advance(150);
  t.at("decode", 1);
  // A new phase is reported at once, although the clock has not moved since the last event.
  t.at("render", 0.5);
  clock.advance(150);
  t.at("render", 1);
  t.at("encode", 0.5);
  t.at("decode", 0.1);  // never goes back
  t.finish();
  // Nothing follows "done": a failure after the finish is ignored.
  t.fail("late");
  std::vector<std::pair<std::string, double>> got;
  for (const auto& p : out) got.emplace_back(p["phase"].get<std::string>(), p["fraction"].get<double>());
  // With stretching, decode covers 0 to 0.2, render 0.2 to 0.9 and encode 0.9 to 1. Half of render
  // is 0.2 + 0.7 × 0.5 = 0.55, and half of encode is 0.95. The late "decode" keeps its name but
  // holds the fraction at 0.95.
  const std::vector<std::pair<std::string, double>> expected{
      {"decode", 0}, {"decode", 0.2}, {"render", 0.55}, {"render", 0.9}, {"encode", 0.95}, {"decode", 0.95}, {"done", 1}};
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, expected[i].first) << i;
    EXPECT_NEAR(got[i].second, expected[i].second, 1e-12) << i;
  }
}

TEST(ProgressTracker, ThrottlesWithinAPhaseAndFailsOnce) {
  test_support::FakeClock clock;
  std::vector<Json> out;
  ProgressTracker t(false, [&](const Json& p) { out.push_back(p); }, clock);
  for (int i = 1; i <= 50; ++i) t.at("decode", i / 50.0);  // no time passes: all swallowed
  EXPECT_EQ(out.size(), 1u);
  clock.advance(100);
  t.at("decode", 1);
  // Without stretching, decode alone fills the bar up to 0.8. Exactly 100 ms since the last event
  // is enough to be let through.
  EXPECT_EQ(out.back()["fraction"], 0.8);
  t.fail("could not render (disk full)");
  t.finish();
  // The error keeps the fraction reached so far, and the finish() after it adds nothing. That
  // makes three events: the start, 0.8 and the error.
  EXPECT_EQ(out.back(), (Json{{"phase", "error"}, {"fraction", 0.8}, {"message", "could not render (disk full)"}}));
  EXPECT_EQ(out.size(), 3u);
}

}  // namespace
