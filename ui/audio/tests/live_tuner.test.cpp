// The tuner and the input meter on a rendered graph, with a fake microphone whose opening the test
// answers when it chooses, fake timers on a fake clock: frames from a played tone, the generation
// rule, the error reasons, the watchdog, a microphone that goes away, the fallback from a vanished
// preferred input, and the level events with their subscriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>

#include "audio/engine.h"
#include "audio/live_tuner.h"
#include "audiograph/context.h"
#include "rate.h"
#include "test_support/fake_clock.h"

using namespace tq;
using namespace tq::audio;
using tq::test_support::FakeClock;

namespace {


// What the test keeps of a microphone it handed out; the stream itself belongs to the tuner.
struct Mic {
  std::shared_ptr<audiograph::SampleRing> ring = std::make_shared<audiograph::SampleRing>(1, 96000);
  bool stopped = false;
  bool gone = false;
};

class FakeMicrophone final : public audiograph::InputStream {
 public:
  explicit FakeMicrophone(std::shared_ptr<Mic> mic) : mic_(std::move(mic)) {}
  std::shared_ptr<audiograph::SampleRing> ring() const override { return mic_->ring; }
  std::string name() const override { return "mic"; }
  int channels() const override { return 1; }
  double latencySec() const override { return 0; }
  void stop() override { mic_->stopped = true; }
  bool ended() const override { return mic_->gone; }

 private:
  std::shared_ptr<Mic> mic_;
};

struct Timers {
  struct Slot {
    bool active = false, repeat = false;
    double due = 0;
    int period = 0;
    std::function<void()> fire;
  };
  class Timer final : public TunerTimer {
   public:
    Timer(Timers& hub, std::shared_ptr<Slot> slot) : hub_(hub), slot_(std::move(slot)) {}
    void start(int ms, bool repeat, std::function<void()> fire) override {
      *slot_ = {true, repeat, hub_.clock.monotonicMs() + ms, ms, std::move(fire)};
    }
    void stop() override { slot_->active = false; }

   private:
    Timers& hub_;
    std::shared_ptr<Slot> slot_;
  };
  FakeClock& clock;
  std::vector<std::shared_ptr<Slot>> timerSlots;
  std::unique_ptr<TunerTimer> make() {
    timerSlots.push_back(std::make_shared<Slot>());
    return std::make_unique<Timer>(*this, timerSlots.back());
  }
  // Moves the clock on, firing what falls due on the way (the poll timer included).
  void advance(int ms) {
    for (int i = 0; i < ms; ++i) {
      clock.advance(1);
      for (std::size_t s = 0; s < timerSlots.size(); ++s) {
        auto slot = timerSlots[s];
        if (!slot->active || slot->due > clock.monotonicMs()) continue;
        if (slot->repeat) slot->due += slot->period;
        else slot->active = false;
        auto fire = slot->fire;
        fire();
      }
    }
  }
};

struct Request {
  std::string deviceId;
  MicrophoneDone done;
};

struct TunerRig {
  FakeClock clock;
  Timers timers{clock};
  std::deque<Request> requests;
  std::string permission = "granted";
  bool hasCapture = true;
  int opened = 0;
  std::vector<std::string> log;
  std::vector<Json> frames, errors, levels;
  std::unique_ptr<TarvelloAudio> engine;
  std::unique_ptr<LiveTuner> tuner;
  std::vector<Subscription> subs;

  TunerRig() {
    engine = std::make_unique<TarvelloAudio>(
        [] { return std::static_pointer_cast<audiograph::Context>(audiograph::OfflineContext::create(2, 48000 * 60, kRate)); },
        clock);
    engine->setLogSink([this](LogLevel, const std::string& l) { log.push_back(l); });
    subs.push_back(engine->addListener("onTuner", [this](const Json& j) { frames.push_back(j); }));
    subs.push_back(engine->addListener("onTunerError", [this](const Json& j) { errors.push_back(j); }));
    subs.push_back(engine->addListener("onInputLevel", [this](const Json& j) { levels.push_back(j); }));
    make();
  }
  void make() {
    TunerPlatform p;
    if (hasCapture)
      p.getUserMedia = [this](const std::string& id, double, MicrophoneDone done) { requests.push_back({id, std::move(done)}); };
    p.makeTimer = [this] { return timers.make(); };
    p.permission = [this] { return permission; };
    p.microphoneOpened = [this] { ++opened; };
    tuner = std::make_unique<LiveTuner>(*engine, std::move(p), clock);
  }
  // Answers the oldest open request with a microphone, which the test keeps a view of.
  std::shared_ptr<Mic> grant() {
    auto mic = std::make_shared<Mic>();
    auto r = std::move(requests.front());
    requests.pop_front();
    r.done(MicrophoneStream(std::make_unique<FakeMicrophone>(mic)));
    return mic;
  }
  void refuse(const std::string& reason) {
    auto r = std::move(requests.front());
    requests.pop_front();
    r.done(fail(reason));
  }
  audiograph::OfflineContext& context() {
    return static_cast<audiograph::OfflineContext&>(*engine->ensureAudioContext());
  }
  // Plays `hops` hops of a tone into the microphone, rendering and letting the timers run. The
  // microphone stays one hop ahead of the graph, as a device with a cushion of input does.
  void play(Mic& mic, int hops, double hz, float amp = 0.5f) {
    std::vector<float> hop(1024);
    auto write = [&] {
      for (int i = 0; i < 1024; ++i, ++phase)
        hop[static_cast<std::size_t>(i)] = amp * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(phase) / kRate));
      mic.ring->write(hop.data(), hop.size());
    };
    if (mic.ring->availableFrames() == 0) write();
    for (int h = 0; h < hops; ++h) {
      write();
      context().renderFrames(1024);
      timers.advance(21);
    }
  }
  std::int64_t phase = 0;
};

TEST(LiveTuner, ReportsAPlayedToneAndReleasesTheMicrophoneOnStop) {
  TunerRig rig;
  rig.tuner->startTuner();
  EXPECT_TRUE(rig.tuner->tunerStarting());
  EXPECT_TRUE(rig.tuner->captureBusy());
  ASSERT_EQ(rig.requests.size(), 1u);
  EXPECT_EQ(rig.requests.front().deviceId, "");
  auto mic = rig.grant();
  EXPECT_TRUE(rig.tuner->tunerListening());
  EXPECT_FALSE(rig.tuner->tunerStarting());
  EXPECT_EQ(rig.opened, 1);

  rig.play(*mic, 12, 220);
  ASSERT_GE(rig.frames.size(), 6u);
  for (const auto& f : rig.frames) {
    EXPECT_NEAR(1200 * std::log2(f["hz"].get<double>() / 220), 0, 0.5);
    EXPECT_GT(f["clarity"].get<double>(), 0.9);
    EXPECT_NEAR(f["rms"].get<double>(), 0.5 / std::sqrt(2), 0.01);
    EXPECT_EQ(f["sampleRate"].get<double>(), kRate);
  }
  EXPECT_FALSE(rig.frames.front()["refined"].get<bool>());
  EXPECT_TRUE(rig.frames.back()["refined"].get<bool>());
  EXPECT_TRUE(rig.levels.empty()) << "metering is off";

  rig.tuner->stopTuner();
  EXPECT_TRUE(mic->stopped);
  EXPECT_FALSE(rig.tuner->captureBusy());
  rig.timers.advance(3000);
  EXPECT_TRUE(rig.errors.empty()) << "a stop before the watchdog raises nothing";
}

// A program at rest stands its output still; the tuner goes on hearing the microphone, as it comes
// and with nothing rendered.
TEST(LiveTuner, HearsTheMicrophoneWhileTheOutputStandsStill) {
  TunerRig rig;
  rig.tuner->startTuner();
  auto mic = rig.grant();
  const auto rendered = rig.context().currentFrame();
  std::vector<float> hop(1024);
  for (int h = 0; h < 12; ++h) {
    for (int i = 0; i < 1024; ++i, ++rig.phase)
      hop[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 330 * static_cast<double>(rig.phase) / kRate));
    mic->ring->write(hop.data(), hop.size());
    rig.timers.advance(21);
  }
  EXPECT_EQ(rig.context().currentFrame(), rendered) << "nothing was rendered";
  ASSERT_GE(rig.frames.size(), 6u) << "every hop after the first window is analysed";
  for (const auto& f : rig.frames) EXPECT_NEAR(1200 * std::log2(f["hz"].get<double>() / 330), 0, 0.5);
  rig.timers.advance(3000);
  EXPECT_TRUE(rig.errors.empty()) << "the watchdog saw the hops";
}

TEST(LiveTuner, ASupersededStartReleasesItsStreamAndEndsSilently) {
  TunerRig rig;
  rig.tuner->startTuner();
  rig.tuner->startTuner();
  ASSERT_EQ(rig.requests.size(), 2u);
  auto first = rig.grant();
  EXPECT_TRUE(first->stopped);
  EXPECT_FALSE(rig.tuner->tunerListening());
  EXPECT_TRUE(rig.tuner->tunerStarting()) << "the second start is still pending";
  auto second = rig.grant();
  EXPECT_FALSE(second->stopped);
  EXPECT_TRUE(rig.tuner->tunerListening());

  // A stop while a start is pending: the stream that arrives later is released, nothing is said.
  rig.tuner->stopTuner();
  rig.tuner->startTuner();
  rig.tuner->stopTuner();
  auto late = rig.grant();
  EXPECT_TRUE(late->stopped);
  EXPECT_FALSE(rig.tuner->captureBusy());
  rig.timers.advance(2000);
  EXPECT_TRUE(rig.errors.empty());
  EXPECT_EQ(rig.opened, 1) << "only the start that attached announces its input";
}

TEST(LiveTuner, FailuresToOpenTheMicrophoneAreReportedByReason) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"NotAllowedError: Permission denied", "permission"},
      {"SecurityError: insecure origin", "permission"},
      {"NotFoundError: Requested device not found", "device"},
      {"NotReadableError: device busy", "device"},
  };
  for (const auto& [failure, reason] : cases) {
    TunerRig rig;
    rig.tuner->startTuner();
    rig.refuse(failure);
    ASSERT_EQ(rig.errors.size(), 1u) << failure;
    EXPECT_EQ(rig.errors[0]["reason"], reason) << failure;
    EXPECT_FALSE(rig.tuner->captureBusy()) << failure;
  }
  TunerRig none;
  none.hasCapture = false;
  none.make();
  none.tuner->startTuner();
  ASSERT_EQ(none.errors.size(), 1u);
  EXPECT_EQ(none.errors[0]["reason"], "engine");
  EXPECT_FALSE(none.tuner->captureBusy());
}

TEST(LiveTuner, NoAudioWithinTheWatchdogIsAnEngineError) {
  TunerRig rig;
  rig.tuner->startTuner();
  rig.grant();
  rig.timers.advance(2999);
  EXPECT_TRUE(rig.errors.empty());
  rig.timers.advance(2);  // the microphone delivered nothing: no hop ever came
  ASSERT_EQ(rig.errors.size(), 1u);
  EXPECT_EQ(rig.errors[0]["reason"], "engine");
  EXPECT_FALSE(rig.tuner->tunerListening());
  ASSERT_FALSE(rig.log.empty());
  EXPECT_NE(rig.log.back().find("[tarvello-audio.web] the tuner produced no audio in 3000 ms"), std::string::npos);

  TunerRig heard;  // hops arrived: the watchdog stays quiet
  heard.tuner->startTuner();
  auto mic = heard.grant();
  heard.play(*mic, 2, 440);
  heard.timers.advance(4000);
  EXPECT_TRUE(heard.errors.empty());
  EXPECT_TRUE(heard.tuner->tunerListening());
}

TEST(LiveTuner, AMicrophoneThatGoesAwayStopsTheTunerWithADeviceError) {
  TunerRig rig;
  rig.tuner->startInputLevel();
  ASSERT_EQ(rig.requests.size(), 1u);
  rig.grant();  // the meter's own capture, closed when the tuner starts
  rig.tuner->startTuner();
  auto mic = rig.grant();
  rig.play(*mic, 6, 330);
  const auto before = rig.frames.size();
  mic->gone = true;
  rig.timers.advance(10);
  ASSERT_EQ(rig.errors.size(), 1u);
  EXPECT_EQ(rig.errors[0]["reason"], "device");
  EXPECT_TRUE(mic->stopped);
  EXPECT_FALSE(rig.tuner->tunerListening());
  rig.timers.advance(5000);
  EXPECT_EQ(rig.errors.size(), 1u) << "one report, no repetition";
  EXPECT_EQ(rig.frames.size(), before);
  // The meter asks for its own capture again.
  EXPECT_FALSE(rig.requests.empty());
}

TEST(LiveTuner, AVanishedPreferredInputFallsBackToTheDefaultAndIsForgotten) {
  TunerRig rig;
  rig.tuner->setPreferredInput("pulse:USB Interface");
  EXPECT_TRUE(rig.requests.empty()) << "nothing captures: nothing opens";
  rig.tuner->startTuner();
  ASSERT_EQ(rig.requests.front().deviceId, "pulse:USB Interface");
  rig.refuse("NotFoundError: Requested device not found");
  ASSERT_EQ(rig.requests.size(), 1u);
  EXPECT_EQ(rig.requests.front().deviceId, "");
  rig.grant();
  EXPECT_TRUE(rig.tuner->tunerListening());
  EXPECT_TRUE(rig.errors.empty());
  EXPECT_EQ(rig.tuner->preferredInput(), "");
  ASSERT_FALSE(rig.log.empty());
  EXPECT_NE(rig.log.back().find("\"pulse:USB Interface\" is gone"), std::string::npos);

  // Choosing an input while listening restarts the tuner on it.
  rig.tuner->setPreferredInput("pulse:Desk Mic");
  ASSERT_EQ(rig.requests.size(), 1u);
  EXPECT_EQ(rig.requests.front().deviceId, "pulse:Desk Mic");
  auto desk = rig.grant();
  EXPECT_FALSE(desk->stopped);
  EXPECT_TRUE(rig.tuner->tunerListening());
}

TEST(LiveTuner, InputLevelComesFromTheMetersCaptureOrTheTunersAtMostEvery33Ms) {
  TunerRig rig;
  rig.permission = "undetermined";
  rig.tuner->startInputLevel();
  EXPECT_TRUE(rig.requests.empty()) << "metering never prompts";
  rig.permission = "granted";
  rig.timers.advance(1200);  // the re-arm timer
  ASSERT_EQ(rig.requests.size(), 1u);
  auto meter = rig.grant();
  EXPECT_TRUE(rig.tuner->meterCaptureOpen());
  EXPECT_FALSE(rig.tuner->captureBusy()) << "the meter's capture does not make the input busy";
  rig.play(*meter, 10, 440, 0.25f);
  ASSERT_GE(rig.levels.size(), 5u);
  EXPECT_NEAR(rig.levels[0]["peak"].get<double>(), 0.25, 0.001);
  EXPECT_NEAR(rig.levels[0]["rms"].get<double>(), 0.25 / std::sqrt(2), 0.005);
  EXPECT_TRUE(rig.frames.empty()) << "the meter's hops are not analysed";

  // The tuner takes over: one stream, whose hops feed the meter.
  rig.tuner->startTuner();
  EXPECT_TRUE(meter->stopped);
  auto mic = rig.grant();
  const auto levelsBefore = rig.levels.size();
  rig.play(*mic, 20, 440, 0.5f);  // 20 hops of 21 ms: a level at most every 33 ms
  const auto fromTuner = rig.levels.size() - levelsBefore;
  EXPECT_GE(fromTuner, 8u);
  EXPECT_LE(fromTuner, 14u);
  EXPECT_NEAR(rig.levels.back()["peak"].get<double>(), 0.5, 0.001);
  EXPECT_FALSE(rig.frames.empty());

  // Stopping the tuner hands metering back to its own capture.
  rig.tuner->stopTuner();
  ASSERT_EQ(rig.requests.size(), 1u);
  rig.grant();
  EXPECT_TRUE(rig.tuner->meterCaptureOpen());

  // While the recorder is busy the meter gives up its capture and the re-arm waits.
  bool recording = true;
  rig.tuner->setRecorderBusy([&] { return recording; });
  rig.tuner->closeInputLevelCapture();
  EXPECT_TRUE(rig.tuner->captureBusy());
  rig.timers.advance(2500);
  EXPECT_TRUE(rig.requests.empty());
  recording = false;
  rig.tuner->armInputLevel();
  EXPECT_EQ(rig.requests.size(), 1u);
}

TEST(LiveTuner, InputLevelSubscribersShareOneMeteringAndUnsubscribeOnce) {
  TunerRig rig;
  std::vector<std::pair<double, double>> a, b;
  auto unA = rig.tuner->subscribeInputLevel([&](double p, double r) { a.emplace_back(p, r); });
  EXPECT_TRUE(rig.tuner->inputLevelOn());
  auto unB = rig.tuner->subscribeInputLevel([&](double p, double r) { b.emplace_back(p, r); });
  rig.engine->emitEvent("onInputLevel", Json{{"peak", 0.5}, {"rms", 0.25}});
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(b.size(), 1u);
  unA();
  EXPECT_TRUE(rig.tuner->inputLevelOn());
  unA();  // a second call does nothing: b still holds metering on
  EXPECT_TRUE(rig.tuner->inputLevelOn());
  rig.engine->emitEvent("onInputLevel", Json{{"peak", 0.1}});
  EXPECT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1], std::make_pair(0.1, 0.0)) << "a missing value reads as 0";
  unB();
  EXPECT_FALSE(rig.tuner->inputLevelOn());

  std::vector<double> record;
  auto unR = rig.tuner->subscribeRecordLevel([&](double p, double) { record.push_back(p); });
  rig.engine->emitEvent("onRecordLevel", Json{{"rms", 0.2}});
  unR();
  unR();
  rig.engine->emitEvent("onRecordLevel", Json{{"peak", 0.9}});
  EXPECT_EQ(record, std::vector<double>{0.0});
}

}  // namespace
