// Program start: the engine's context comes up on the default output when the machine has one and
// on the null device otherwise, and its pump runs from the Qt event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "audiograph/device.h"
#include "tarvello-audio/engine.h"

using namespace tq::audio;

namespace {

TEST(StartAudioEngine, RunsTheGraphOnTheDefaultOutputOrTheNullDevice) {
  int argc = 1;
  char name[] = "start_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  std::vector<std::string> lines;
  TarvelloAudio::instance().setLogSink([&](LogLevel, const std::string& l) { lines.push_back(l); });
  bool hasOutput = false;
  for (const auto& d : tq::ag::listAudioDevices()) hasOutput = hasOutput || d.outputChannels > 0;
  const bool onNull = startAudioEngine();
  if (!hasOutput) {
    EXPECT_TRUE(onNull);
  }
  auto ctx = TarvelloAudio::instance().audioContext();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->state(), tq::ag::ContextState::running);
  // A tone through the master bus while the event loop pumps the engine.
  auto osc = ctx->createOscillator();
  bool ended = false;
  osc->setOnEnded([&] { ended = true; });
  osc->connect(TarvelloAudio::instance().masterBusInput());
  osc->start(ctx->currentTime());
  osc->stop(ctx->currentTime() + 0.1);
  // A real device may take a moment to start its stream; the null device starts at once.
  QTimer poll;
  int waitedMs = 0;
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    waitedMs += 20;
    if ((ended && ctx->currentTime() > 0.2) || waitedMs > 3000) app.quit();
  });
  poll.start(20);
  app.exec();
  EXPECT_TRUE(ended);  // delivered by the pump on the Qt timer
  EXPECT_GT(ctx->currentTime(), 0.2);
  EXPECT_EQ(TarvelloAudio::instance().masterBus()->limiterState(), LimiterState::active);
  EXPECT_TRUE(TarvelloAudio::instance().masterBus()->softClipDisconnected());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("[tq] audio output: ", 0), 0u);
  TarvelloAudio::instance().setLogSink({});
}

}  // namespace
