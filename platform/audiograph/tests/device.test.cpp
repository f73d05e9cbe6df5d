// The null device drives the same graph at real-time pace; changing device keeps the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audiograph/device.h"

using namespace tq::audiograph;
using namespace std::chrono_literals;

namespace {

TEST(NullDevice, DrivesTheGraphFromATimer) {
  auto ctx = RealtimeContext::create(makeNullOutput(), {48000, 2, 256});
  ASSERT_TRUE(ctx->onNullDevice());
  EXPECT_EQ(ctx->state(), ContextState::running);
  auto osc = ctx->createOscillator();
  // The analyser's 512 frames cover 10.7 ms at 48000 Hz, so the 50 ms waited for below fill its
  // window more than four times over.
  auto an = ctx->createAnalyser(512);
  osc->connect(an);
  an->connect(ctx->destination());
  osc->start(0);
  // Real time bounds the wait, so a device that never renders fails the test after 2 s instead of
  // hanging it.
  const auto t0 = std::chrono::steady_clock::now();
  while (ctx->currentTime() < 0.05 && std::chrono::steady_clock::now() - t0 < 2s) std::this_thread::sleep_for(5ms);
  ctx->pump();
  EXPECT_GE(ctx->currentTime(), 0.05);
  std::vector<float> data;
  an->getFloatTimeDomainData(data);
  float peak = 0;
  for (float s : data) peak = std::max(peak, std::fabs(s));
  EXPECT_GT(peak, 0.9f);
}

// Walks one context through swap, suspend, resume and close. The clock may not step back at the
// swap, and close is final: a later resume must report failure.
TEST(NullDevice, OutputDeviceChangeKeepsTheClock) {
  auto ctx = RealtimeContext::create(makeNullOutput(), {48000, 2, 128});
  while (ctx->currentTime() < 0.02) std::this_thread::sleep_for(2ms);
  const double before = ctx->currentTime();
  ASSERT_TRUE(ctx->setOutputDevice(makeNullOutput()).ok());
  EXPECT_GE(ctx->currentTime(), before);
  while (ctx->currentTime() < before + 0.01) std::this_thread::sleep_for(2ms);
  ctx->suspend();
  // Gives a buffer already being rendered (128 frames, about 2.7 ms) time to finish before the
  // clock is read.
  std::this_thread::sleep_for(10ms);
  const double held = ctx->currentTime();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ctx->currentTime(), held);  // a suspended context's clock stands still
  ASSERT_TRUE(ctx->resume().ok());
  ctx->close();
  EXPECT_EQ(ctx->state(), ContextState::closed);
  EXPECT_FALSE(ctx->resume().ok());
}

TEST(DefaultOutput, StartsOnTheDefaultDeviceOrTheNullDevice) {
  auto ctx = RealtimeContext::createOnDefaultOutput({48000, 2, 256});
  EXPECT_EQ(ctx->state(), ContextState::running);
  // With no devices listed the null device is required; with some listed, either outcome is
  // accepted, as it depends on the machine.
  EXPECT_EQ(ctx->onNullDevice(), listAudioDevices().empty() ? true : ctx->onNullDevice());
  const auto t0 = std::chrono::steady_clock::now();
  while (ctx->currentTime() < 0.02 && std::chrono::steady_clock::now() - t0 < 2s) std::this_thread::sleep_for(5ms);
  EXPECT_GE(ctx->currentTime(), 0.02);
}

}  // namespace

namespace {

TEST(DeviceChange, AnUnknownOutputFailsAndPlaybackStaysWhereItWas) {
  auto ctx = RealtimeContext::create(makeNullOutput(), {48000, 2, 128});
  while (ctx->currentTime() < 0.01) std::this_thread::sleep_for(2ms);
  const double before = ctx->currentTime();
  // The failure must come back as a status, leaving the context running on its old output.
  const auto s = ctx->setOutputDevice(makeRtAudioOutput("nowhere:no such device"));
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(ctx->onNullDevice());
  EXPECT_EQ(ctx->state(), ContextState::running);
  // A running state alone would not prove that audio still flows, so the clock must also advance
  // another 10 ms, or 480 frames.
  const auto t0 = std::chrono::steady_clock::now();
  while (ctx->currentTime() < before + 0.01 && std::chrono::steady_clock::now() - t0 < 2s) std::this_thread::sleep_for(2ms);
  EXPECT_GE(ctx->currentTime(), before + 0.01);
}

// Both outcomes are valid because a machine may have no input: success must give a channel and a
// ring, failure a reason. A device name that does not exist must fail everywhere.
TEST(InputStream, OpensTheDefaultInputOrSaysWhyNot) {
  auto in = openInputStream("", 48000, 1);
  if (in.ok()) {
    EXPECT_GE((*in)->channels(), 1);
    EXPECT_NE((*in)->ring(), nullptr);
    (*in)->stop();
  } else {
    EXPECT_FALSE(in.reason().empty());
  }
  EXPECT_FALSE(openInputStream("nowhere:no such device", 48000, 1).ok());
}

}  // namespace

namespace {

// A device that plays only at its own rate, as a sound card without a resampler does.
class OwnRateDevice final : public OutputDevice {
 public:
  // The asked vector belongs to the test and must outlive the device. It records every rate passed
  // to open, refused ones included, so the test can check the order of attempts.
  OwnRateDevice(double rate, double latencySec, std::vector<double>* asked) : rate_(rate), latency_(latencySec), asked_(asked) {}
  tq::Status open(double sampleRate, int channels, int, Render render) override {
    asked_->push_back(sampleRate);
    // A refusal returns before the channels and the render callback are stored, so a failed open
    // leaves them unchanged.
    if (sampleRate != rate_) return tq::fail("sample rate not supported");
    channels_ = channels;
    render_ = std::move(render);
    return {};
  }
  // Starting never calls the render callback, so this device does not move the clock; it serves to
  // check opening and reporting only.
  tq::Status start() override { return {}; }
  void stop() override {}
  void close() override {}
  std::string name() const override { return "own-rate card"; }
  int channels() const override { return channels_; }
  double latencySec() const override { return latency_; }
  double preferredSampleRate() const override { return rate_; }

 private:
  double rate_, latency_;
  std::vector<double>* asked_;
  int channels_ = 2;
  Render render_;
};

TEST(DeviceRate, ADeviceThatRefusesTheAskedRatePlaysAtItsOwnRateNotOnTheNullDevice) {
  std::vector<double> asked;
  // 48000 is refused, then the preferred 44100 is tried and accepted. The latency of 0.0213 s is
  // far from the 5.4 ms that 240 frames last at 44100 Hz, so the two cannot be confused.
  auto ctx = RealtimeContext::create(std::make_unique<OwnRateDevice>(44100, 0.0213, &asked), {48000, 2, 240});
  EXPECT_EQ(asked, (std::vector<double>{48000, 44100}));
  EXPECT_FALSE(ctx->onNullDevice());
  EXPECT_EQ(ctx->deviceName(), "own-rate card");
  EXPECT_EQ(ctx->sampleRate(), 44100);
  EXPECT_EQ(ctx->outputLatencySec(), 0.0213);  // the device's own account, not the buffer asked for
  ctx->close();
  // Cleared so that the second half can show that a matching rate is opened once, with no retry.
  asked.clear();
  auto same = RealtimeContext::create(std::make_unique<OwnRateDevice>(48000, 0.01, &asked), {48000, 2, 240});
  EXPECT_EQ(asked, (std::vector<double>{48000}));
  EXPECT_EQ(same->sampleRate(), 48000);
  same->close();
}

TEST(NullDevice, ReportsItsBufferAsItsLatency) {
  auto ctx = RealtimeContext::create(makeNullOutput(), {48000, 2, 240});
  // 240 frames at 48000 Hz are 5 ms.
  EXPECT_DOUBLE_EQ(ctx->outputLatencySec(), 240 / 48000.0);
  ctx->close();
}

}  // namespace
