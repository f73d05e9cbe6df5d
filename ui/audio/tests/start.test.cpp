// Program start makes no context: the first sound does, on the default output when the machine has
// one and on the null device otherwise, says which in one line, and the pump then runs from the Qt
// event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "audiograph/device.h"
#include "audio/engine.h"

using namespace tq::audio;

namespace {

TEST(StartAudioEngine, RunsTheGraphOnTheDefaultOutputOrTheNullDevice) {
  int argc = 1;
  char name[] = "start_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  std::vector<std::pair<LogLevel, std::string>> lines;
  TarvelloAudio::instance().setLogSink([&](LogLevel level, const std::string& l) { lines.emplace_back(level, l); });
  bool hasOutput = false;
  for (const auto& d : tq::audiograph::listAudioDevices()) hasOutput = hasOutput || d.outputChannels > 0;
  startAudioEngine();
  EXPECT_EQ(TarvelloAudio::instance().audioContext(), nullptr);
  auto input = TarvelloAudio::instance().masterBusInput();
  auto ctx = TarvelloAudio::instance().audioContext();
  ASSERT_NE(ctx, nullptr);
  auto rt = std::dynamic_pointer_cast<tq::audiograph::RealtimeContext>(ctx);
  ASSERT_NE(rt, nullptr);
  if (!hasOutput) {
    EXPECT_TRUE(rt->onNullDevice());
  }
  EXPECT_EQ(ctx->state(), tq::audiograph::ContextState::running);
  // A tone through the master bus while the event loop pumps the engine.
  auto osc = ctx->createOscillator();
  bool ended = false;
  osc->setOnEnded([&] { ended = true; });
  osc->connect(input);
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
  // One line tells the output; the sound libraries' probing notes arrive at debug level only.
  int told = 0;
  for (const auto& [level, line] : lines) {
    if (line.rfind("[tq] audio output: ", 0) == 0) ++told;
    if (line.rfind("ALSA lib", 0) == 0 || line.rfind("RtApi", 0) == 0) {
      EXPECT_EQ(level, LogLevel::debug) << line;
    }
  }
  EXPECT_EQ(told, 1);
  TarvelloAudio::instance().setLogSink({});
}

}  // namespace
