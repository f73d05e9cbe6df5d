// The sound server's streams on a private PulseAudio server with a null sink (no sound card): a
// capture stops at once even while the server does not answer, and an output thread that wakes late
// loses audio without moving what follows off the sink's clock, then keeps a deeper queue. Skipped
// where the pulseaudio program is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audiograph/device.h"
#include "audiograph/output_queue.h"
#include "test_support/temp_dir.h"

using namespace tq::audiograph;
using namespace std::chrono_literals;

namespace {

constexpr double kStreamRate = 48000;

// A pulseaudio server of the test's own: one float null sink "tqtest" at 48 kHz, reached through
// PULSE_SERVER while it lives.
class PrivateSoundServer {
 public:
  PrivateSoundServer() : dir_("tq-pulse") {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) return;
    const std::string socket = (dir_.path() / "native").string();
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
      setenv("HOME", dir_.path().c_str(), 1);
      const std::string sink = "--load=module-null-sink sink_name=tqtest rate=48000 format=float32le channels=2";
      const std::string other = "--load=module-null-sink sink_name=tqother rate=48000 format=float32le channels=2";
      const std::string native = "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket;
      std::freopen("/dev/null", "w", stderr);
      execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", sink.c_str(), other.c_str(), native.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    if (!std::filesystem::exists(socket)) return;
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    running_ = true;
  }
  ~PrivateSoundServer() {
    unsetenv("PULSE_SERVER");
    if (pid_ > 0) {
      kill(pid_, SIGCONT);
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return running_; }
  void freeze() const { kill(pid_, SIGSTOP); }
  void thaw() const { kill(pid_, SIGCONT); }

 private:
  tq::test_support::TempDir dir_;
  pid_t pid_ = -1;
  bool running_ = false;
};

// What a monitor of the test's sink delivers, gathered as the test goes.
struct Heard {
  SampleRing& ring;
  std::vector<float> frames;
  void listen() {
    std::vector<float> part(ring.availableFrames());
    part.resize(ring.read(part.data(), part.size()));
    frames.insert(frames.end(), part.begin(), part.end());
  }
  // An idle null sink hands its monitor a first block of up to 2 s before it takes the capture's
  // small fragments: a test starts once that block has come.
  bool firstBlockCame() {
    for (int i = 0; i < 100 && frames.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
      listen();
    }
    const bool came = !frames.empty();
    frames.clear();
    return came;
  }
};

// Waits for `done` as long as a hung call would need to be told from a slow one on a loaded machine.
bool finishes(std::future<void>& done) { return done.wait_for(10s) == std::future_status::ready; }

TEST(PulseCapture, StopsAtOnceWhileTheServerDoesNotAnswer) {
  PrivateSoundServer server;
  if (!server.running()) GTEST_SKIP() << "no pulseaudio program";
  auto opened = openInputStream("pulse:tqtest.monitor", kStreamRate, 2);
  ASSERT_TRUE(opened.ok()) << opened.reason();
  std::shared_ptr<InputStream> input = std::move(*opened);
  std::this_thread::sleep_for(100ms);
  server.freeze();
  // A capture waiting inside a read of the frozen server would never come back from its stop.
  auto stopped = std::make_shared<std::promise<void>>();
  auto done = stopped->get_future();
  std::thread([input, stopped] {
    input->stop();
    stopped->set_value();
  }).detach();
  const bool returned = finishes(done);
  server.thaw();
  EXPECT_TRUE(returned) << "stop() waited on the server";
  if (!returned) (void)finishes(done);
}

// A private server whose test sink's monitor is heard from the start of each test.
class PulseOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.running()) GTEST_SKIP() << "no pulseaudio program";
    auto opened = openInputStream("pulse:tqtest.monitor", kStreamRate, 1);
    ASSERT_TRUE(opened.ok()) << opened.reason();
    monitor = std::move(*opened);
    heard.emplace(Heard{*monitor->ring(), {}});
    ASSERT_TRUE(heard->firstBlockCame()) << "the monitor delivered nothing";
  }
  // Where the heard audio rises above half scale.
  std::vector<std::int64_t> clicksHeard() const {
    std::vector<std::int64_t> clicks;
    for (std::size_t i = 0; i < heard->frames.size(); ++i)
      if (heard->frames[i] > 0.5f) clicks.push_back(static_cast<std::int64_t>(i));
    return clicks;
  }
  // An output on the test sink that renders a click every kGrid frames (100 ms); the render that
  // reaches each late wake's frame first sleeps its time, as a late-woken thread would.
  struct LateWake {
    std::int64_t atFrame;
    std::chrono::milliseconds late;
  };
  static constexpr std::int64_t kGrid = 4800;
  // `rendering` runs first in each render, on the stream's thread, with the frame it starts at.
  std::unique_ptr<OutputDevice> openClicks(std::atomic<std::int64_t>& rendered, std::vector<LateWake> wakes = {},
                                           std::function<void(std::int64_t)> rendering = nullptr) {
    auto output = makeSystemOutput("pulse:tqtest");
    const auto s = output->open(kStreamRate, 2, 240, [&rendered, wakes, rendering](float* out, int channels, int frames) {
      const std::int64_t at = rendered.load(std::memory_order_relaxed);
      if (rendering) rendering(at);
      for (const LateWake& w : wakes)
        if (at <= w.atFrame && at + frames > w.atFrame) std::this_thread::sleep_for(w.late);
      for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) out[i * channels + c] = (at + i) % kGrid == 0 ? 0.9f : 0.f;
      rendered.store(at + frames, std::memory_order_relaxed);
    });
    EXPECT_TRUE(s.ok()) << s.reason();
    return s.ok() ? std::move(output) : nullptr;
  }
  // The output is closed and the monitor stopped, and what it still held is heard.
  void closeAndListen(OutputDevice& output) {
    output.close();
    monitor->stop();
    heard->listen();
  }
  void listenFor(int tenths) {
    for (int i = 0; i < 2 * tenths; ++i) {
      std::this_thread::sleep_for(50ms);
      heard->listen();
    }
  }
  static void expectOnTheGrid(const std::vector<std::int64_t>& clicks, std::int64_t grid) {
    for (std::size_t i = 1; i < clicks.size(); ++i)
      EXPECT_EQ((clicks[i] - clicks[0]) % grid, 0) << "click " << i << " came " << (clicks[i] - clicks[i - 1])
                                                  << " frames after the one before";
  }

  PrivateSoundServer server;
  std::unique_ptr<InputStream> monitor;
  std::optional<Heard> heard;
};

TEST_F(PulseOutput, ALateWakeLosesAudioButKeepsTheGridAndDeepensTheQueue) {
  // One render, half a second in, is 150 ms late.
  std::atomic<std::int64_t> rendered{0};
  auto output = openClicks(rendered, {{static_cast<std::int64_t>(kStreamRate / 2), 150ms}});
  ASSERT_TRUE(output);
  const std::int64_t quietQueue = output->queueFrames();
  ASSERT_TRUE(output->start().ok());
  listenFor(15);
  closeAndListen(*output);

  const std::vector<std::int64_t> clicks = clicksHeard();
  float loudest = 0;
  for (float v : heard->frames) loudest = std::max(loudest, std::abs(v));
  ASSERT_GE(clicks.size(), 8u) << heard->frames.size() << " frames heard, loudest " << loudest << "; rendered "
                               << rendered.load() << ", underruns " << output->underruns();
  expectOnTheGrid(clicks, kGrid);
  EXPECT_GE(output->underruns(), 1u);
  EXPECT_GT(output->queueFrames(), quietQueue);
  EXPECT_LE(quietQueue, 4 * 240);  // about 20 ms on a quiet machine
}

// What the server asks after a late wake is the hole it played plus the queue it had; the deeper
// queue the wake earns grows no faster than the sink plays, so the graph never has to render
// further ahead than the queue reached (a stretch worker's ring holds that much, no more).
TEST_F(PulseOutput, ALateWakeDeepensTheQueueNoFasterThanItPlays) {
  std::atomic<std::int64_t> rendered{0};
  auto output = openClicks(rendered, {{static_cast<std::int64_t>(kStreamRate / 2), 150ms}});
  ASSERT_TRUE(output);
  const std::int64_t quietQueue = output->queueFrames();
  ASSERT_TRUE(output->start().ok());
  // Judged on the stream's own count, not the wall clock: what was rendered since the last look
  // either played or stayed in the queue, and the queue may have grown by no more than played.
  std::int64_t seen = output->queueFrames();
  std::int64_t seenRendered = rendered.load();
  std::int64_t deepest = seen;
  while (rendered.load() < static_cast<std::int64_t>(1.5 * kStreamRate)) {
    std::this_thread::sleep_for(2ms);
    const std::int64_t r = rendered.load();
    const std::int64_t q = output->queueFrames();
    const std::int64_t played = (r - seenRendered) - (q - seen);
    deepest = std::max(deepest, q);
    heard->listen();
    // Nothing plays backwards: the queue holds a block whose render was not counted yet when it was
    // read, so look again from the same place once it is.
    if (played < 0) continue;
    // A block's rounding, and a block written between the two reads, which counts twice: once in
    // the growth and once taken from what played.
    EXPECT_LE(q - seen, played + 4 * 240) << "the queue grew from " << seen << " to " << q << " frames while "
                                          << played << " played";
    seen = q;
    seenRendered = r;
  }
  closeAndListen(*output);
  EXPECT_GE(deepest, 0.25 * kStreamRate) << "a wait of 150 ms earns a queue of twice that";
  EXPECT_LE(quietQueue, 4 * 240);
}

// The deeper queue a late wake earned comes back down once the server asks on time again, as the
// clicks play on: none lost and none off the grid while it shrinks, and within a few seconds about as
// short as before (a key pressed then is no longer heard 300 ms late).
TEST_F(PulseOutput, AQueueALateWakeDeepenedComesBackDownWithoutAGap) {
  std::atomic<std::int64_t> rendered{0};
  const auto frameAt = [](double sec) { return static_cast<std::int64_t>(sec * kStreamRate); };
  // How late the server itself asked from 1.2 s on: a loaded machine's own late waits deepen the
  // queue again, as they should, and can run a queue already short dry.
  std::atomic<double> worstLaterGapSec{0};
  auto output = openClicks(rendered, {{frameAt(0.5), 150ms}},
                           [&, last = std::chrono::steady_clock::time_point{}](std::int64_t at) mutable {
                             const auto now = std::chrono::steady_clock::now();
                             if (at > frameAt(1.2) && last != std::chrono::steady_clock::time_point{}) {
                               const double gap = std::chrono::duration<double>(now - last).count();
                               if (gap > worstLaterGapSec.load()) worstLaterGapSec.store(gap);
                             }
                             last = now;
                           });
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->start().ok());
  std::int64_t deepest = 0;
  while (rendered.load() < frameAt(1.2)) {
    std::this_thread::sleep_for(5ms);
    deepest = std::max(deepest, output->queueFrames());
    heard->listen();
  }
  // The late wake may run the short queue dry before it deepens; the way down may not.
  const auto dryBefore = output->underruns();
  while (rendered.load() < frameAt(5.5)) {
    std::this_thread::sleep_for(20ms);
    heard->listen();
  }
  const std::int64_t after = output->queueFrames();
  const auto dryAfter = output->underruns();
  closeAndListen(*output);
  EXPECT_GE(deepest, frameAt(0.25)) << "a wait of 150 ms earns a queue of twice that";
  const std::vector<std::int64_t> clicks = clicksHeard();
  ASSERT_GE(clicks.size(), 40u) << "rendered " << rendered.load();
  expectOnTheGrid(clicks, kGrid);
  // Blocks of 5 ms: a server that kept its cadence (two blocks' room) is on time; one that did not
  // was late by itself, and what the queue did then is its own answer to that.
  if (worstLaterGapSec.load() > 0.010) return;
  EXPECT_EQ(dryAfter, dryBefore) << "ran dry while the queue came down";
  EXPECT_LE(after, frameAt(0.05)) << "the queue stayed deep";
  for (std::size_t i = 1; i < clicks.size(); ++i)
    if (clicks[i] > frameAt(1.5)) EXPECT_EQ(clicks[i] - clicks[i - 1], kGrid) << "a click lost at " << clicks[i];
}

// A take recorded from the monitor of the sink the program plays to (a loopback) holds each click
// the output latency it was told as it began after the click's place in the rendered audio: the
// file and the rendered audio run frame for frame from there, whatever the queue does later. Any
// other capture is told the whole latency. Clicks of their own loudness, so that one lost to a late
// wake on a loaded machine is missed rather than taken for another; the median error is judged.
TEST_F(PulseOutput, ItsOwnMonitorIsToldTheLatencyItHears) {
  auto other = openInputStream("pulse:tqother.monitor", kStreamRate, 1);
  ASSERT_TRUE(other.ok()) << other.reason();
  EXPECT_EQ(monitor->latencySec(), 0);  // what the sink takes comes at once

  constexpr int kClicks = 7;
  constexpr std::int64_t kFirst = 36000, kApart = 12000;  // from 0.75 s, every 0.25 s
  const auto loudness = [](int k) { return 0.3f + 0.1f * static_cast<float>(k); };
  std::atomic<std::int64_t> rendered{0};
  auto output = makeSystemOutput("pulse:tqtest");
  ASSERT_TRUE(output
                  ->open(kStreamRate, 2, 240,
                         [&](float* out, int channels, int frames) {
                           const std::int64_t at = rendered.load(std::memory_order_relaxed);
                           for (int i = 0; i < frames; ++i) {
                             const std::int64_t f = at + i - kFirst;
                             const bool click = f >= 0 && f % kApart == 0 && f / kApart < kClicks;
                             for (int c = 0; c < channels; ++c)
                               out[i * channels + c] = click ? loudness(static_cast<int>(f / kApart)) : 0.f;
                           }
                           rendered.store(at + frames, std::memory_order_relaxed);
                         })
                  .ok());
  ASSERT_TRUE(output->start().ok());
  // The take starts once the stream has told its latency: what came before it is not in the file.
  while (rendered.load() < kFirst * 2 / 3) std::this_thread::sleep_for(2ms);
  // The take's first sample and the rendered count it is held against are read as one moment: a
  // loaded machine that stops this thread between them would move every click by the pause.
  std::int64_t origin = 0;
  for (int tries = 0; tries < 50; ++tries) {
    const std::int64_t before = rendered.load();
    heard->listen();
    heard->frames.clear();
    origin = rendered.load();
    if (origin - before <= 240) break;
  }
  const double told = output->latencySecHeardBy(*monitor) + monitor->latencySec();
  const double whole = output->latencySec();
  EXPECT_NEAR(output->latencySecHeardBy(**other), whole, 0.005);  // read a moment apart
  for (int k = 0; k < kClicks; ++k) {
    while (rendered.load() < kFirst + k * kApart) std::this_thread::sleep_for(5ms);
    heard->listen();
  }
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(50ms);
    heard->listen();
  }
  output->close();
  monitor->stop();
  (*other)->stop();
  std::vector<double> errors;
  std::string seen;
  for (std::size_t i = 0; i < heard->frames.size(); ++i) {
    if (heard->frames[i] < 0.25f) continue;
    const int k = static_cast<int>(std::lround((heard->frames[i] - 0.3f) / 0.1f));
    if (k < 0 || k >= kClicks) continue;
    const double late = static_cast<double>(i) / kStreamRate - static_cast<double>(kFirst + k * kApart - origin) / kStreamRate;
    errors.push_back(late - told);
    seen += " " + std::to_string(k) + ": " + std::to_string(late) + " s after it rendered;";
    i += kApart / 2;
  }
  ASSERT_GE(errors.size(), kClicks / 2u) << seen;
  std::sort(errors.begin(), errors.end());
  // The monitor hands its audio over in fragments of 10 ms, and the queue told is a snapshot that a
  // loaded machine leaves up to a few blocks behind: the file runs up to a few tens of ms later than
  // it is told (a null sink's own render ahead, which the monitor never hears, reaches 200 ms).
  EXPECT_GT(errors[errors.size() / 2], -0.010) << "told " << told << " s, whole latency " << whole << " s;" << seen;
  EXPECT_LT(errors[errors.size() / 2], 0.050) << "told " << told << " s, whole latency " << whole << " s;" << seen;
}

// A floor asked while playing waits for the server to be late: until then the queue stays short.
// A first late wake (30 ms) arms it, and the queue grows to the floor, so a second one of 150 ms
// loses nothing; once lifted the queue sinks below it again.
TEST_F(PulseOutput, AFloorUnderTheQueueArmsAtALateWakeRidesOutTheNextAndLiftsAgain) {
  std::atomic<std::int64_t> rendered{0};
  const auto frameAt = [](double sec) { return static_cast<std::int64_t>(sec * kStreamRate); };
  auto output = openClicks(rendered, {{frameAt(0.6), 30ms}, {frameAt(2.0), 150ms}});
  ASSERT_TRUE(output);
  output->setQueueFloorSec(0.4);
  ASSERT_TRUE(output->start().ok());
  while (rendered.load() < frameAt(0.5)) std::this_thread::sleep_for(5ms);
  // A loaded machine's server may be late on its own, and that arms the floor as it should.
  const bool serverWasLate = output->underruns() > 0 || output->worstRequestGapSec() > 0.010;
  const std::int64_t beforeLate = output->queueFrames();
  if (!serverWasLate) {
    EXPECT_LE(beforeLate, 4 * 240) << "the floor applied before the server was ever late";
  }
  while (rendered.load() < frameAt(0.7)) std::this_thread::sleep_for(5ms);
  listenFor(6);
  EXPECT_GE(output->queueFrames(), 0.4 * kStreamRate);
  // The first late wake may run dry before the queue has grown; from here on nothing may.
  const auto dryBefore = output->underruns();
  listenFor(12);
  const auto dryAtLift = output->underruns();
  output->setQueueFloorSec(0);
  listenFor(5);
  const std::int64_t lifted = output->queueFrames();
  closeAndListen(*output);
  const std::vector<std::int64_t> clicks = clicksHeard();
  ASSERT_GE(clicks.size(), 12u) << "rendered " << rendered.load();
  expectOnTheGrid(clicks, kGrid);
  EXPECT_GT(rendered.load(), frameAt(2.0));
  EXPECT_EQ(dryAtLift, dryBefore);
  // The drain down to the lifted queue is not taken for a late server that asks for it back; a
  // loaded machine may run the lifted queue dry, and that deepens it as it should.
  if (output->underruns() == dryAtLift) {
    EXPECT_LT(lifted, 0.2 * kStreamRate);
  }
}

// The player raises its floor on a stream that already plays and has seen the server late: the
// queue grows under the sound without running dry (a sink that took half of a deeper queue as its
// own latency emptied it at once).
TEST_F(PulseOutput, AFloorRaisedWhilePlayingGrowsTheQueueWithoutRunningDry) {
  std::atomic<std::int64_t> rendered{0};
  auto output = openClicks(rendered, {{static_cast<std::int64_t>(kStreamRate / 4), 30ms}});
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->start().ok());
  while (rendered.load() < kStreamRate / 2) std::this_thread::sleep_for(5ms);
  const auto dryBefore = output->underruns();
  output->setQueueFloorSec(0.4);
  listenFor(12);
  EXPECT_GE(output->queueFrames(), 0.4 * kStreamRate);
  closeAndListen(*output);
  const std::vector<std::int64_t> clicks = clicksHeard();
  ASSERT_GE(clicks.size(), 8u) << "rendered " << rendered.load();
  expectOnTheGrid(clicks, kGrid);
  // A sink that took half of the raised queue ran it dry three times or more at most raises; a
  // loaded machine's late wake may still run the queue it grows from dry once.
  EXPECT_LE(output->underruns(), dryBefore + 1)
      << "ran dry " << output->underruns() - dryBefore << " times; the server's longest wait "
      << output->worstRequestGapSec() << " s";
}

// A context with nothing to play rests: after its silence the stream stands, and the clock with it,
// so a program at rest costs nothing for its output. The next sound wakes it and is heard whole,
// first in what the stream plays (what it held at rest was dropped), without running dry or
// deepening the queue. A tap on the graph (a tuner's capture) keeps it awake.
TEST_F(PulseOutput, ASilentContextRestsAndWakesForTheNextSound) {
  RealtimeContext::Options options;
  options.restAfterSec = 0.3;
  auto ctx = RealtimeContext::create(makeSystemOutput("pulse:tqtest"), options);
  ASSERT_FALSE(ctx->onNullDevice());
  const auto rests = [&] {
    for (int i = 0; i < 200 && !ctx->outputResting(); ++i) std::this_thread::sleep_for(10ms);
    return ctx->outputResting();
  };
  ASSERT_TRUE(rests()) << "never rested";
  const FrameCount stood = ctx->currentFrame();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ctx->currentFrame(), stood) << "the clock ran on at rest";
  listenFor(1);
  heard->frames.clear();

  // A 0.9 step of 10 ms, 20 ms after the clock's standing time.
  auto tone = ctx->createConstantSource();
  tone->offset().setValue(0.9f);
  tone->connect(ctx->destination());
  tone->start(ctx->currentTime() + 0.02);
  tone->stop(ctx->currentTime() + 0.03);
  EXPECT_FALSE(ctx->outputResting());
  listenFor(3);
  std::size_t first = heard->frames.size(), loud = 0;
  for (std::size_t i = 0; i < heard->frames.size(); ++i)
    if (heard->frames[i] > 0.5f) {
      first = std::min(first, i);
      ++loud;
    }
  ASSERT_LT(first, heard->frames.size()) << "the sound after the rest was not heard";
  EXPECT_EQ(loud, 480u) << "the sound was cut";
  for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(heard->frames[i], 0.f) << "heard something before it at " << i;
  EXPECT_EQ(ctx->outputUnderruns(), 0u);
  // A rest taken for a wait of the server would have deepened the queue to the most it holds.
  EXPECT_LT(ctx->outputWorstRequestGapSec(), 0.2) << "the rest was taken for a late server";
  EXPECT_LT(ctx->outputQueueSec(), 0.2);

  // A voice reads the clock, the output wakes and renders its queue at once, and then the voice
  // builds its nodes, a gain made at 0 with its envelope from that reading: the envelope rules.
  ASSERT_TRUE(rests());
  listenFor(1);
  heard->frames.clear();
  const double at = ctx->currentTime();
  ctx->touch();
  for (int i = 0; i < 200 && ctx->currentTime() < at + 0.01; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_GE(ctx->currentTime(), at + 0.01) << "the output did not wake";
  auto gain = ctx->createGain(0);
  gain->gain().setValueAtTime(0.9f, at);
  auto voice = ctx->createConstantSource();
  voice->connect(gain);
  gain->connect(ctx->destination());
  voice->start(at);
  voice->stop(ctx->currentTime() + 0.1);
  listenFor(3);
  EXPECT_GT(clicksHeard().size(), 0u) << "the voice built as the output woke was not heard";

  // Rests again, and a tap keeps it awake.
  ASSERT_TRUE(rests());
  auto tap = ctx->createAnalyser();
  ctx->addSink(tap);
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(ctx->outputResting());
  std::this_thread::sleep_for(600ms);
  EXPECT_FALSE(ctx->outputResting()) << "rested while a tap listened";
  ctx->close();
}

}  // namespace

// The output's queue under a server that asks late: blocks of 5 ms, at most 40. The sink holds one
// block, so a queue's margin is its other blocks.
TEST(OutputQueue, AWaitNearTheQueueDeepensItBeforeAnyAudioIsLost) {
  struct Case {
    std::uint32_t blocks;
    double gapSec;
    bool ranDry;
    std::uint32_t want;
  };
  constexpr double kBlock = 0.005;
  for (const Case c : {
           Case{4, 0.005, false, 4},    // the server's steady cadence: the quiet latency stays
           Case{3, 0.007, false, 3},    // under three quarters of the margin (10 ms): still no change
           Case{3, 0.0096, false, 4},   // a quiet machine's longest wait, 0.4 ms short of running dry
           Case{4, 0.011, false, 4},    // a margin of 15 ms
           Case{4, 0.014, false, 6},    // nearer: deep enough for twice the wait
           Case{4, 0.016, false, 7},
           Case{4, 0.0, true, 6},       // dry without a known wait: half as deep again
           Case{6, 0.056, true, 23},    // dry after a long wait: twice that wait
           Case{16, 0.090, false, 36},  // a 90 ms wait
           Case{30, 0.500, true, 40},   // never past the most
           Case{40, 0.500, true, 40},
       })
    EXPECT_EQ(queueBlocksAfterWait(c.blocks, c.gapSec, kBlock, c.ranDry, 40), c.want)
        << c.blocks << " blocks, a wait of " << c.gapSec << " s" << (c.ranDry ? ", ran dry" : "");
}

// A caller's floor under the queue (42 blocks) applies only once the stream has seen the server
// late, past the queue's margin, whether the floor is asked before or after. A wait that only came
// near the margin deepens the queue by itself and leaves the floor unarmed. (The server's asks here
// come 5 ms apart, too soon for the floor to come down.)
TEST(OutputQueue, AFloorWaitsForALateServer) {
  struct Wait {
    std::uint32_t blocks;
    double gapSec;
    bool ranDry;
  };
  struct Case {
    const char* what;
    std::vector<Wait> waits;
    std::uint32_t waitBlocks;  // what queueBlocksAfterWait made of the waits
    bool armed;
    std::uint32_t want;
  };
  constexpr double kBlock = 0.005;
  constexpr std::uint32_t kFloor = 42;
  const Case cases[] = {
      {"a new stream", {}, 3, false, 3},
      {"a quiet server's steady asks", {{3, 0.005, false}, {3, 0.005, false}, {3, 0.005, false}}, 3, false, 3},
      {"a wait near the margin", {{3, 0.005, false}, {3, 0.0096, false}}, 4, false, 4},
      {"a wait past the margin", {{3, 0.005, false}, {3, 0.0117, false}}, 5, true, kFloor},
      {"an underrun", {{3, 0.0, true}}, 4, true, kFloor},
      {"an underrun of a queue already at its most", {{80, 0.0, true}}, 80, true, 80},
      {"quiet again after a late wait", {{3, 0.0117, false}, {5, 0.005, false}, {5, 0.005, false}}, 5, true, kFloor},
      {"waits that asked for more than the floor", {{3, 0.0117, false}, {5, 0.3, false}}, 60, true, 60},
      {"a wait within a deeper queue's margin", {{8, 0.030, false}}, 8, false, 8},
  };
  for (const Case& c : cases) {
    QueueFloorArming arming;
    double t = 0;
    for (const Wait& w : c.waits) arming.noteWait(t += kBlock, w.blocks, w.gapSec, kBlock, w.ranDry, kFloor);
    EXPECT_EQ(arming.armed(), c.armed) << c.what;
    EXPECT_EQ(arming.blocks(c.waitBlocks, kFloor), c.want) << c.what;
    EXPECT_EQ(arming.blocks(c.waitBlocks, 0), c.waitBlocks) << c.what << ", the floor lifted";
  }
}

// The floor a late server armed comes back down once the server asks on time again, as the waits'
// depth does, on the stream's clock: blocks of 5 ms, the server's steady asks every block, a floor of
// 42 blocks over the waits' own depth (QueueDepthByWaits from 3), a late wait at 1 s and, in some
// cases, waits that keep coming after it. The floor holds whole for 2 s (a second late wake soon
// after is ridden out), the queue never drops by more than two thirds at a step, is back at the
// waits' depth within 5 s of the last late wait, never shallower than a wait that keeps coming
// needs, and a late wait while it comes down arms the floor whole again.
TEST(OutputQueue, AFloorComesBackDownOnceTheServerIsOnTimeAgain) {
  struct Case {
    const char* what;
    double repeatSec, repeatGapSec;  // a wait that keeps coming from 1.5 s, every repeatSec
    double lateAgainSec;             // a second late wait (0: none)
    std::uint32_t settled;           // the queue at 10 s
  };
  constexpr double kBlock = 0.005;
  constexpr std::uint32_t kFloor = 42;
  const Case cases[] = {
      {"on time after one late wait", 0, 0, 0, 3},
      {"a wait of 28 ms every half second", 0.5, 0.028, 0, 9},
      {"late again while it comes down", 0, 0, 2.0, 3},
  };
  for (const Case& c : cases) {
    QueueDepthByWaits waits(3, 80, kBlock);
    QueueFloorArming arming;
    std::uint32_t queue = 3, least = 1000;
    double lastLate = -1, downAt = -1, nextRepeat = 1.5;
    std::size_t lates = 0;
    for (double t = 0; t < 10.0; t += kBlock) {
      double gap = kBlock;
      const bool late = (lates == 0 && t >= 1.0) || (lates == 1 && c.lateAgainSec > 0 && t >= c.lateAgainSec);
      if (late) {
        gap = static_cast<double>(queue) * kBlock + 0.001;  // past the queue's margin
      } else if (c.repeatSec > 0 && t >= nextRepeat) {
        gap = c.repeatGapSec;
        nextRepeat += c.repeatSec;
      }
      waits.noteWait(t, queue, gap, false);
      arming.noteWait(t, queue, gap, kBlock, false, kFloor);
      const std::uint32_t now = arming.blocks(waits.blocks(), kFloor);
      if (late) {
        ++lates;
        lastLate = t;
        downAt = -1;
        EXPECT_TRUE(arming.armed()) << c.what << " at " << t;
        EXPECT_EQ(arming.blocks(3, kFloor), kFloor) << c.what << ": armed whole at " << t;
      } else if (lastLate >= 0) {
        if (t - lastLate < QueueFloorArming::kHoldSec) EXPECT_EQ(arming.blocks(3, kFloor), kFloor) << c.what << " at " << t;
        if (now < queue) EXPECT_GE(now, (queue + 2) / 3) << c.what << ": from " << queue << " to " << now << " at " << t;
        if (now <= c.settled && downAt < 0) downAt = t - lastLate;
        if (t >= 1.5) least = std::min(least, now);
      }
      queue = now;
    }
    EXPECT_EQ(queue, c.settled) << c.what;
    EXPECT_GE(least, c.settled) << c.what;
    ASSERT_GE(downAt, 0) << c.what << ": never came down";
    EXPECT_LE(downAt, 5.0) << c.what;
  }
}

// The depth a late server earned comes back down once it asks on time again, on the stream's clock:
// blocks of 5 ms, the server's steady asks every block, one late wait (or an underrun) at 1 s and, in
// some cases, waits that keep coming after it. The queue never drops by more than two thirds at a
// step, is back near its quiet depth within 5 s of the last late wait, and never shallower than a
// wait that keeps coming needs: that wait would otherwise run it dry.
TEST(OutputQueue, ALateServersDepthComesBackDownOnceItIsOnTimeAgain) {
  struct Late {
    double atSec, gapSec;
    bool ranDry;
  };
  struct Case {
    const char* what;
    std::vector<Late> lates;
    double repeatSec, repeatGapSec;  // a wait that keeps coming from 1.5 s, every repeatSec
    std::uint32_t deepest;           // what the late waits earned
    std::uint32_t settled;           // the depth at 10 s
    std::uint32_t leastAfter;        // never shallower after the late wait
  };
  constexpr double kBlock = 0.005;
  const Case cases[] = {
      {"one wait of 200 ms", {{1.0, 0.2, false}}, 0, 0, 80, 3, 3},
      {"an underrun", {{1.0, 0.0, true}}, 0, 0, 4, 3, 3},
      {"a long wait after an underrun", {{1.0, 0.0, true}, {1.001, 0.150, false}}, 0, 0, 60, 3, 3},
      {"a wait of 28 ms every half second", {{1.0, 0.2, false}}, 0.5, 0.028, 80, 9, 9},
      {"a wait near a quiet queue's margin every second", {{1.0, 0.2, false}}, 1.0, 0.0096, 80, 4, 4},
      {"a second late wait while it comes down", {{1.0, 0.2, false}, {2.6, 0.1, false}}, 0, 0, 80, 3, 3},
  };
  for (const Case& c : cases) {
    QueueDepthByWaits waits(3, 80, kBlock);
    std::uint32_t deepest = 0, least = 1000, before = waits.blocks();
    double lastLate = 0, settledAt = -1, nextRepeat = 1.5;
    std::size_t nextLate = 0;
    for (double t = 0; t < 10.0; t += kBlock) {
      double gap = kBlock;
      bool dry = false;
      if (nextLate < c.lates.size() && t >= c.lates[nextLate].atSec) {
        gap = c.lates[nextLate].gapSec;
        dry = c.lates[nextLate].ranDry;
        lastLate = t;
        ++nextLate;
      } else if (c.repeatSec > 0 && t >= nextRepeat) {
        gap = c.repeatGapSec;
        nextRepeat += c.repeatSec;
      }
      const std::uint32_t now = waits.noteWait(t, waits.blocks(), gap, dry);
      if (now < before) {
        EXPECT_GE(now, (before + 2) / 3) << c.what << ": from " << before << " to " << now << " blocks at " << t << " s";
        if (now <= 4 && settledAt < 0) settledAt = t - lastLate;
      }
      if (now > before && settledAt >= 0) settledAt = -1;
      if (t >= 1.0) {
        deepest = std::max(deepest, now);
        if (nextLate == c.lates.size() && t > lastLate) least = std::min(least, now);
      }
      before = now;
    }
    EXPECT_EQ(deepest, c.deepest) << c.what;
    EXPECT_EQ(waits.blocks(), c.settled) << c.what;
    EXPECT_GE(least, c.leastAfter) << c.what;
    if (c.settled <= 4) {
      EXPECT_GE(settledAt, 0) << c.what << ": never came down";
      EXPECT_LE(settledAt, 5.0) << c.what;
    }
  }
}
