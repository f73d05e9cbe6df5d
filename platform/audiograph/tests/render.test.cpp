// Identities of the graph: sample-exact starts, inverse signals cancel, block sizes do not matter.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "audiograph/context.h"

using namespace tq::audiograph;

namespace {

// Counts from 1/frames up to 1, so no sample is zero and the first and last can be told from the
// silence around them: ramp(64) starts at 1/64.
std::shared_ptr<AudioBuffer> ramp(std::size_t frames, double rate) {
  auto b = std::make_shared<AudioBuffer>(1, frames, rate);
  for (std::size_t i = 0; i < frames; ++i) b->channels[0][i] = static_cast<float>(i + 1) / static_cast<float>(frames);
  return b;
}

// Every channel carries the same wave at half of full scale. The length is cut down to a whole
// number of frames, so 0.1 s at 22050 Hz gives 2205.
std::shared_ptr<AudioBuffer> sine(double hz, double seconds, double rate, int channels = 1) {
  const auto n = static_cast<std::size_t>(seconds * rate);
  auto b = std::make_shared<AudioBuffer>(channels, n, rate);
  for (int c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < n; ++i)
      b->channels[static_cast<std::size_t>(c)][i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return b;
}

struct StartCase {
  double rate;
  double whenSec;
};

class SourceStart : public ::testing::TestWithParam<StartCase> {};

// A start time between two frames goes to the nearest one: 0.0123457 s at 48000 Hz is 592.59, so
// the ramp begins at frame 593, while 0.5000113 s at 44100 Hz is 22050.498 and begins at 22050.
// The frames just before and just after the ramp must be silent.
TEST_P(SourceStart, BeginsAtRoundedFrame) {
  const auto [rate, when] = GetParam();
  auto ctx = OfflineContext::create(1, static_cast<std::size_t>(rate), rate);
  auto buf = ramp(64, rate);
  auto src = ctx->createBufferSource();
  src->setBuffer(buf);
  src->connect(ctx->destination());
  src->start(when);
  const auto out = ctx->startRendering();
  const auto n = static_cast<std::size_t>(std::llround(when * rate));
  ASSERT_GT(n, 0u);
  EXPECT_EQ(out.channels[0][n - 1], 0.f);
  // Exact equality is fair here because buffer and context share one rate, so samples pass through
  // without interpolation.
  for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(out.channels[0][n + i], buf->channels[0][i]) << i;
  EXPECT_EQ(out.channels[0][n + 64], 0.f);
}

INSTANTIATE_TEST_SUITE_P(Times, SourceStart,
                         ::testing::Values(StartCase{48000, 0.01}, StartCase{48000, 0.0123457},
                                           StartCase{44100, 1.0 / 3}, StartCase{44100, 0.5000113},
                                           StartCase{48000, 127.0 / 48000}, StartCase{48000, 128.0 / 48000}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ within the suite, so the rounded frame stands for the time, as
                           // in 48000Hz_frame593.
                           return std::to_string(static_cast<int>(info.param.rate)) + "Hz_frame" +
                                  std::to_string(std::llround(info.param.whenSec * info.param.rate));
                         });

TEST(GraphIdentity, SignalAndItsInverseSumToSilence) {
  const double rate = 48000;
  auto ctx = OfflineContext::create(2, 24000, rate);
  auto buf = sine(440, 0.4, 44100, 2);  // resampled on the way
  // Each kind of source has its own sum, so that a signal meets its inverse directly and x + (-x)
  // is exactly zero. Adding all four in one place could leave rounding residue, since
  // floating-point sums depend on their order.
  auto sumBuffers = ctx->createGain();
  auto sumOscillators = ctx->createGain();
  sumBuffers->connect(ctx->destination());
  sumOscillators->connect(ctx->destination());
  for (float sign : {1.f, -1.f}) {
    auto src = ctx->createBufferSource();
    src->setBuffer(buf);
    src->playbackRate().setValueAtTime(1.25f, 0.1);
    auto g = ctx->createGain(sign);
    // The sign scales every automation value, so both gains follow mirrored curves: 0.5 rising to
    // 1 against -0.5 falling to -1. The rate and pan changes are the same on both sides.
    g->gain().setValueAtTime(sign * 0.5f, 0.05).linearRampToValueAtTime(sign * 1.f, 0.3);
    auto pan = ctx->createStereoPanner();
    pan->pan().setValueAtTime(-0.3f, 0);
    src->connect(pan);
    pan->connect(g);
    g->connect(sumBuffers);
    src->start(0.013);
    auto osc = ctx->createOscillator();
    auto og = ctx->createGain(sign * 0.2f);
    osc->connect(og);
    og->connect(sumOscillators);
    osc->start(0.002);
  }
  const auto out = ctx->startRendering();
  double energy = 0;
  // Magnitudes are added so that positive and negative errors cannot hide each other; the total is
  // zero only if every sample is.
  for (const auto& ch : out.channels)
    for (float s : ch) energy += std::fabs(s);
  EXPECT_EQ(energy, 0.0);
}

// Builds the same busy graph on a context.
void buildGraph(const std::shared_ptr<OfflineContext>& ctx) {
  auto osc = ctx->createOscillator();
  osc->setType(OscillatorType::sawtooth);
  // An exponential ramp needs non-zero end points of the same sign, so the frequency is first set
  // to 220.
  osc->frequency().setValueAtTime(220, 0).exponentialRampToValueAtTime(880, 0.4);
  auto lp = ctx->createBiquadFilter();
  lp->frequency().setValueAtTime(2000, 0);
  auto g = ctx->createGain(0.3f);
  g->gain().setTargetAtTime(0.05f, 0.2, 0.05);
  osc->connect(lp);
  lp->connect(g);
  g->connect(ctx->destination());
  osc->start(0.0101);
  osc->stop(0.41);
  auto src = ctx->createBufferSource();
  // At 22050 Hz in a 48000 Hz context this source has to be resampled, so its fractional read
  // position must carry over correctly from block to block as well.
  src->setBuffer(sine(330, 0.1, 22050));
  src->setLoop(true, 0.01, 0.05);
  src->connect(ctx->destination());
  src->start(0.05, 0.02, 0.3);
}

// Half a second at 48000 Hz, long enough to include the oscillator's stop at 0.41 s.
constexpr std::size_t kIdentityFrames = 24000;

// The graph rendered whole, and a second context with the same graph to render another way.
std::pair<AudioBuffer, std::shared_ptr<OfflineContext>> wholeAndAnother() {
  auto a = OfflineContext::create(2, kIdentityFrames, 48000);
  auto b = OfflineContext::create(2, kIdentityFrames, 48000);
  buildGraph(a);
  buildGraph(b);
  return {a->startRendering(), b};
}

TEST(GraphIdentity, RandomBlockSizesRenderTheSameAsOneBlockSize) {
  const std::size_t frames = kIdentityFrames;
  const auto [whole, b] = wholeAndAnother();
  // A fixed seed repeats the same block sizes on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> size(1, 1000);
  while (b->rendered().frames() < frames) b->renderFrames(static_cast<std::size_t>(size(rng)));
  const auto& pieces = b->rendered();
  // The last random size may ask for more than is left, so this also checks that rendering stops
  // at the context's length.
  ASSERT_EQ(pieces.frames(), frames);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(whole.channels[c], pieces.channels[c]) << "channel " << c;
  // Two silent renders would compare equal too; this makes sure the graph really sounded.
  double energy = 0;
  for (float s : whole.channels[0]) energy += std::fabs(s);
  EXPECT_GT(energy, 100.0);
}

TEST(GraphIdentity, AStreamedRenderHandsOnTheSameFramesInBlocksAndKeepsNone) {
  const auto [whole, b] = wholeAndAnother();
  std::vector<float> left, right;
  std::vector<FrameCount> blocks;
  // The sink gets interleaved stereo, left at 2i and right at 2i + 1, and returns true to go on.
  // With 24000 frames in blocks of 1000 it is called 24 times.
  b->streamRendering([&](const float* p, FrameCount n) {
    blocks.push_back(n);
    for (FrameCount i = 0; i < n; ++i) {
      left.push_back(p[2 * i]);
      right.push_back(p[2 * i + 1]);
    }
    return true;
  }, 1000);
  EXPECT_EQ(blocks.size(), 24u);
  EXPECT_EQ(left, whole.channels[0]);
  EXPECT_EQ(right, whole.channels[1]);
  EXPECT_EQ(b->rendered().frames(), 0u);
  EXPECT_EQ(b->state(), ContextState::closed);
}

TEST(GraphIdentity, AStreamedRenderTakesSourcesScheduledBetweenBlocksAndStopsWhenTheSinkSaysSo) {
  auto ctx = OfflineContext::create(1, 4800, 48000);
  std::shared_ptr<ConstantSourceNode> late;
  std::vector<float> got;
  ctx->streamRendering([&](const float* p, FrameCount n) {
    got.insert(got.end(), p, p + n);
    // True for the first block only, so the source is created and scheduled from inside the sink
    // while the render is under way.
    if (!late) {
      late = ctx->createConstantSource();
      late->offset().setValue(0.5f);
      late->connect(ctx->destination());
      late->start(0.02);  // frame 960: past the quantum the first block left half used
    }
    // Turns false at the sixth block of 400, when 2400 of the 4800 frames have come. The context
    // is then not closed, unlike after a stream that ran to its end.
    return got.size() < 2400;
  }, 400);
  ASSERT_EQ(got.size(), 2400u);
  EXPECT_EQ(got[959], 0.f);
  EXPECT_FLOAT_EQ(got[960], 0.5f);
  EXPECT_NE(ctx->state(), ContextState::closed);
}

TEST(BufferSource, ResamplesABufferOfAnotherRateToTheContextRate) {
  // 60000 frames are 1.25 s, so a quarter second of silence follows the one-second buffer and its
  // end can be seen.
  auto ctx = OfflineContext::create(1, 60000, 48000);
  auto src = ctx->createBufferSource();
  src->setBuffer(sine(440, 1.0, 44100));
  src->connect(ctx->destination());
  bool ended = false;
  src->setOnEnded([&] { ended = true; });
  src->start(0);
  const auto out = ctx->startRendering();
  // Upward zero crossings count cycles. The tone starts at zero, so its first cycle adds none at
  // the start, but the silence after the last negative half adds one, giving about 440. The last
  // sounding frame near 48000 shows that the 44100 source frames were stretched to the context's
  // rate.
  std::size_t last = 0, crossings = 0;
  for (std::size_t i = 1; i < out.frames(); ++i) {
    if (out.channels[0][i] != 0.f) last = i;
    if (out.channels[0][i - 1] < 0 && out.channels[0][i] >= 0) ++crossings;
  }
  EXPECT_NEAR(static_cast<double>(last), 48000.0, 2.0);
  EXPECT_NEAR(static_cast<double>(crossings), 440.0, 1.0);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(src->hasEnded());
  EXPECT_EQ(ctx->destination()->connectionCount(), 0);  // an ended source leaves the graph
}

// Power of x near hz under a Hann window.
double hannPower(const std::vector<float>& x, std::size_t from, std::size_t n, double hz, double rate) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The Hann window falls to zero at both ends, which keeps the strong tone from leaking across
    // the spectrum and covering a weak image.
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
    const double a = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += w * x[from + i] * std::cos(a);
    im += w * x[from + i] * std::sin(a);
  }
  // Adding the squares of the cosine and sine parts makes the result independent of phase. It is
  // not scaled by n, so only powers taken with the same window length can be compared.
  return re * re + im * im;
}

// A 44.1 kHz sample played a fifth up at 48 kHz, as a piano zone is: interpolating between two
// points leaves an image of the tone near 16.7 kHz at -65 dB; four points put it under -90 dB.
TEST(BufferSource, KeepsTheImagesOfAResampledToneFarBelowIt) {
  auto ctx = OfflineContext::create(1, 24000, 48000);
  auto src = ctx->createBufferSource();
  src->setBuffer(sine(1000, 1.0, 44100));
  // The tone moves from 1000 to 1500 Hz. Its first image in the buffer, at 44100 - 1000 = 43100
  // Hz, moves to 64650 Hz and folds at the 48000 Hz rate to 16650 Hz, inside the range searched
  // below.
  src->playbackRate().setValue(1.5f);
  src->connect(ctx->destination());
  src->start(0);
  const auto out = ctx->startRendering();
  const auto& y = out.channels[0];
  const std::size_t n = 8192, from = 4096;
  const double tone = hannPower(y, from, n, 1500, 48000);
  double image = 0, imageHz = 0;
  // The window's main lobe is four bins of 48000 / 8192 Hz wide, about 23 Hz, so steps of 12.5 Hz
  // cannot jump over an image.
  for (double hz = 16000; hz <= 24000; hz += 12.5) {
    const double p = hannPower(y, from, n, hz, 48000);
    if (p > image) image = p, imageHz = hz;
  }
  EXPECT_LT(10 * std::log10(image / tone), -80) << "strongest image at " << imageHz << " Hz";
}

TEST(BufferSource, LoopsBetweenItsPointsAndStopsAtItsFrame) {
  // At 1000 Hz one frame is one millisecond, so the times below read directly as frame numbers.
  auto ctx = OfflineContext::create(1, 2000, 1000);
  auto src = ctx->createBufferSource();
  src->setBuffer(ramp(100, 1000));
  src->setLoop(true, 0.02, 0.05);  // frames 20..49 repeat
  src->connect(ctx->destination());
  src->start(0);
  src->stop(0.5);
  const auto out = ctx->startRendering();
  const auto keep = ramp(100, 1000);
  const auto& b = keep->channels[0];
  for (std::size_t i = 0; i < 500; ++i) {
    // The first 50 frames play straight through, then 30 frames repeat: i = 50 gives 20 again, and
    // i = 499 gives 20 + 479 % 30 = 49.
    const std::size_t k = i < 50 ? i : 20 + (i - 20) % 30;
    ASSERT_EQ(out.channels[0][i], b[k]) << i;
  }
  EXPECT_EQ(out.channels[0][500], 0.f);
}

TEST(Nodes, StereoPannerIsEqualPower) {
  for (float pan : {-1.f, -0.5f, 0.f, 0.25f, 1.f}) {
    auto ctx = OfflineContext::create(2, 128, 48000);
    auto one = ctx->createConstantSource();
    auto p = ctx->createStereoPanner();
    p->pan().setValue(pan);
    one->connect(p);
    p->connect(ctx->destination());
    one->start(0);
    const auto out = ctx->startRendering();
    // Maps pan from -1..1 to an angle from 0 to a quarter turn. The centre gives 45 degrees and
    // about 0.707 on each side, and since cos² + sin² = 1 the total power stays the same at every
    // position.
    const double x = (pan + 1) / 2 * std::numbers::pi / 2;
    EXPECT_NEAR(out.channels[0][5], std::cos(x), 1e-6) << pan;
    EXPECT_NEAR(out.channels[1][5], std::sin(x), 1e-6) << pan;
  }
}

TEST(Nodes, SplitterAndMergerSwapChannels) {
  auto ctx = OfflineContext::create(2, 256, 48000);
  auto left = ctx->createConstantSource();
  auto right = ctx->createConstantSource();
  right->offset().setValue(-0.5f);
  auto m1 = ctx->createChannelMerger(2);
  left->connect(m1, 0, 0);
  right->connect(m1, 0, 1);
  auto split = ctx->createChannelSplitter(2);
  auto m2 = ctx->createChannelMerger(2);
  m1->connect(split);
  // Output 0 goes to input 1 and output 1 to input 0, so the left value 1 comes out on the right
  // and -0.5 on the left.
  split->connect(m2, 0, 1);
  split->connect(m2, 1, 0);
  m2->connect(ctx->destination());
  left->start(0);
  right->start(0);
  const auto out = ctx->startRendering();
  EXPECT_EQ(out.channels[0][10], -0.5f);
  EXPECT_EQ(out.channels[1][10], 1.f);
}

TEST(Nodes, WaveShaperInterpolatesItsCurve) {
  // The three points lie at inputs -1, 0 and 1. Input 0.5 falls halfway between the last two and
  // gives 0.25; inputs beyond the ends take the end values, and an empty curve passes its input
  // through.
  const std::vector<float> curve{-1.f, 0.f, 0.5f};
  EXPECT_EQ(WaveShaperNode::shape(curve, -2.f), -1.f);
  EXPECT_EQ(WaveShaperNode::shape(curve, 0.f), 0.f);
  EXPECT_FLOAT_EQ(WaveShaperNode::shape(curve, 0.5f), 0.25f);
  EXPECT_EQ(WaveShaperNode::shape(curve, 1.f), 0.5f);
  EXPECT_EQ(WaveShaperNode::shape(curve, 3.f), 0.5f);
  EXPECT_EQ(WaveShaperNode::shape({}, 0.7f), 0.7f);
}

TEST(Nodes, LowPassPassesLowAndCutsHigh) {
  auto level = [](double hz) {
    auto ctx = OfflineContext::create(1, 9600, 48000);
    auto osc = ctx->createOscillator();
    osc->frequency().setValue(static_cast<float>(hz));
    auto lp = ctx->createBiquadFilter();
    lp->frequency().setValue(1000);
    osc->connect(lp);
    lp->connect(ctx->destination());
    osc->start(0);
    const auto out = ctx->startRendering();
    double peak = 0;
    // The first 4800 frames, 0.1 s, are skipped so that the filter's settling does not count
    // towards the peak.
    for (std::size_t i = 4800; i < out.frames(); ++i) peak = std::max(peak, double{std::fabs(out.channels[0][i])});
    return peak;
  };
  EXPECT_NEAR(level(100), 1.0, 0.05);
  // 10000 Hz is a decade above the cutoff, where a second-order low pass is down by about 40 dB,
  // near 0.01.
  EXPECT_LT(level(10000), 0.02);
}

TEST(Nodes, AnalyserHoldsTheNewestSamplesWithoutBeingConnected) {
  auto ctx = OfflineContext::create(1, 1024, 48000);
  auto one = ctx->createConstantSource();
  // The offset changes at frame 512 of 1024, so the newest 256 samples hold 0.25 throughout, and
  // any older sample among them would show.
  one->offset().setValueAtTime(0.25f, 512.0 / 48000);
  auto an = ctx->createAnalyser(256);
  one->connect(an);
  one->start(0);
  ctx->startRendering();
  std::vector<float> data;
  an->getFloatTimeDomainData(data);
  ASSERT_EQ(data.size(), 256u);
  for (float s : data) EXPECT_EQ(s, 0.25f);
}

TEST(Nodes, MediaStreamSourceAndDestinationCarryRingsThroughTheGraph) {
  auto ctx = OfflineContext::create(2, 4096, 48000);
  auto ring = std::make_shared<SampleRing>(1, 8192);
  std::vector<float> in(1600);  // more than the cushion of 1440 frames
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i) / 1600.f;
  ASSERT_EQ(ring->write(in.data(), in.size()), in.size());
  auto mic = ctx->createMediaStreamSource(ring);
  auto tap = ctx->createMediaStreamDestination(2);
  mic->connect(tap);
  ctx->renderFrames(2048);
  std::vector<float> got(2048 * 2);
  ASSERT_EQ(tap->stream()->read(got.data(), 2048), 2048u);
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(got[i * 2], in[i]);
    ASSERT_EQ(got[i * 2 + 1], in[i]);  // mono up-mixed to both sides
  }
  EXPECT_EQ(got[1600 * 2], 0.f);  // underrun plays silence

  // Once dry, a short block waits until a cushion has gathered, so one late block makes one gap.
  std::vector<float> block(720, 0.5f);
  // 720 frames are half the cushion of 1440, so the source stays silent and the block remains in
  // the ring.
  ASSERT_EQ(ring->write(block.data(), block.size()), block.size());
  ctx->renderFrames(512);
  ASSERT_EQ(tap->stream()->read(got.data(), 512), 512u);
  for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(got[i * 2], 0.f) << i;
  // The second block brings the ring to exactly 1440 frames, which is enough: sound returns from
  // the first frame of the next render.
  ASSERT_EQ(ring->write(block.data(), block.size()), block.size());
  ctx->renderFrames(512);
  ASSERT_EQ(tap->stream()->read(got.data(), 512), 512u);
  for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(got[i * 2], 0.5f) << i;
}

}  // namespace
