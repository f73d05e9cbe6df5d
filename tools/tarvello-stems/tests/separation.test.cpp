/*
 * Runs the separation inside the test process, with default parameters that carry no network, and
 * checks the WAV reader and writer beside it. A short generated mix goes through separate() with
 * different block lengths and thread counts, and the stems are added up against the input or
 * compared with a reference run. The WAV tests send samples through encodeWav and parseWav, then
 * patch single header fields to see each one refused with its reason.
 */
#include "separation/separation.h"

#include <gtest/gtest.h>

#include "mix.h"

namespace tq::separation {
namespace {

using namespace testing_mix;

// Four parts of equal loudness and a fixed seed, so each call returns the same three seconds.
Audio shortMix() {
  Audio d = normalized(drums(3, 7), 0.1), b = normalized(bass(3), 0.1), t = normalized(tones(3), 0.1),
        v = normalized(voice(3), 0.1);
  return sum({&d, &b, &t, &v});
}

TEST(Separation, StemsSumBackToTheInputForMonoAndStereo) {
  Audio stereo = shortMix();
  Audio mono = stereo;
  mono.channels.resize(1);
  for (const Audio* input : {&stereo, &mono}) {
    auto stems = separate(*input, Params{}, {.blockFrames = 40, .threads = 2});
    Audio total = stems[0];
    for (std::size_t s = 1; s < 4; ++s)
      for (std::size_t c = 0; c < total.channels.size(); ++c)
        for (std::size_t n = 0; n < total.frames(); ++n) total.channels[c][n] += stems[s].channels[c][n];
    ASSERT_EQ(total.frames(), input->frames());
    // Above 100 dB the error has less than a ten-billionth of the input's energy, which leaves
    // room for float rounding but not for a lost or doubled block.
    EXPECT_GT(sdrDb(*input, total), 100.0) << input->channels.size() << " channels";
  }
}

TEST(Separation, BlockSizeAndThreadCountDoNotChangeTheResult) {
  Audio input = shortMix();
  // Three seconds are about 129 frames at a hop of 1024 samples, so this run has a single block
  // and no seams.
  auto reference = separate(input, Params{}, {.blockFrames = 1000, .threads = 1});
  struct Case {
    int blockFrames, threads;
  };
  // Seventeen does not divide the song evenly, so its last block is only partly filled.
  for (Case c : {Case{8, 3}, Case{17, 2}, Case{64, 4}}) {
    // Plain ints without a lock: onBlock must not be called from two threads at once. It runs once
    // per block, and its last call has to report the full count.
    int calls = 0, lastDone = 0, total = 0;
    auto stems = separate(input, Params{},
                          {.blockFrames = c.blockFrames, .threads = c.threads, .onBlock = [&](int done, int of) {
                             ++calls;
                             lastDone = done;
                             total = of;
                           }});
    EXPECT_EQ(calls, total);
    EXPECT_EQ(lastDone, total);
    for (std::size_t s = 0; s < 4; ++s) EXPECT_LT(maxDifference(reference[s], stems[s]), 1e-5) << c.blockFrames;
  }
}

TEST(Separation, FramesOptionCountsWindowsOfThirteenFiveHundredSixtiethsOfASecond) {
  // 168 frames are 3.9 s, at a hop of 1024 samples about 168 analysis frames
  EXPECT_EQ(blockFramesFor(168, Params{}, 44100), 168);
  EXPECT_EQ(blockFramesFor(112, Params{}, 44100), 112);
  // One window is about one frame, which is raised to the smallest block of 8.
  EXPECT_EQ(blockFramesFor(1, Params{}, 44100), 8);
}

TEST(Wav, SixteenBitSamplesSurviveARoundTrip) {
  Audio a = silence(0.01);
  for (std::size_t n = 0; n < a.frames(); ++n) {
    // The 441 frames start at -32768, the lowest sample. The right channel climbs to 440 * 91 -
    // 32768 = 7272, so both signs are covered. Dividing by 32768 is exact in a float, which allows
    // the plain comparison below.
    a.channels[0][n] = static_cast<float>(static_cast<int>(n * 37 % 65536) - 32768) / 32768.0f;
    a.channels[1][n] = static_cast<float>(static_cast<int>(n * 91 % 65536) - 32768) / 32768.0f;
  }
  auto back = parseWav(encodeWav(a));
  ASSERT_TRUE(back) << back.reason();
  EXPECT_EQ(back->sampleRate, 44100);
  EXPECT_EQ(back->channels, a.channels);
}

TEST(Wav, RefusalsForWhatIsNotA16BitWavAt44100) {
  Audio a = silence(0.01);
  auto good = encodeWav(a);
  struct Case {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    std::string reason;
  };
  // Offsets into the 44-byte header: 0 is the RIFF tag, 20 the format, 22 the channels, 24 the
  // rate, 34 the bits per sample and 36 the tag of the data chunk.
  const Case cases[] = {
      {24, {0x80, 0xbb, 0, 0}, "bad_rate"},  // 48,000 Hz
      {34, {8, 0}, "bad_input"},             // 8-bit
      {22, {6, 0}, "bad_input"},             // six channels
      {20, {3, 0}, "bad_input"},             // float samples
      {36, {'j', 'u', 'n', 'k'}, "bad_input"},
      {0, {'R', 'I', 'F', 'X'}, "bad_input"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so that only one field is wrong at a time.
    auto bytes = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.offset));
    auto parsed = parseWav(bytes);
    ASSERT_FALSE(parsed) << c.offset;
    EXPECT_EQ(parsed.reason(), c.reason) << c.offset;
  }
}

}  // namespace
}  // namespace tq::separation
