/*
 * Checks the layer between the metronome's own records and the audio engine, in both directions.
 * Going down, a record is flattened into an engine config whose sound and drum names have become
 * sample paths. Coming back, the engine's JSON events become beats with a bar number and smoothed
 * tuner readings, handed to whichever listeners are subscribed at that moment. The last test
 * drives a real engine object by emitting its events by hand, so no sound has to play.
 */
#include "metronome/engine_adapter.h"

#include <gtest/gtest.h>

#include "audio/beat_scheduler.h"
#include "audio/engine.h"
#include "metronome/transport.h"
#include "test_support/fake_clock.h"

namespace tq::metronome {
namespace {

TEST(EngineAdapter, FlattensTheRecordWithTheSamplesItNames) {
  struct Case {
    const char* soundId;
    std::optional<std::string> custom;
    std::string soundPath, accentPath;
  };
  // An empty path stands for no sample: click has no separate accent, a custom sound without a
  // file has nothing to play, and an unknown id is not replaced by a default. A custom path is
  // passed on as it stands.
  const std::vector<Case> cases = {
      {"click", std::nullopt, "tarvello://app/assets/sounds/click.wav", ""},
      {"kick", std::nullopt, "tarvello://app/assets/sounds/clicks/kick_normal.wav",
       "tarvello://app/assets/sounds/clicks/kick_accent.wav"},
      {"custom", "opfs://Documents/clicks/click-5.wav", "opfs://Documents/clicks/click-5.wav", ""},
      {"custom", std::nullopt, "", ""},
      {"cowbell", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    rhythm::MetronomeConfig m;
    m.soundId = c.soundId;
    m.customSoundPath = c.custom;
    const audio::EngineConfig e = engineConfigFor(m);
    EXPECT_EQ(e.soundPath, c.soundPath) << c.soundId;
    EXPECT_EQ(e.accentSoundPath, c.accentPath) << c.soundId;
  }
  rhythm::MetronomeConfig m;
  m.bpm = 92;
  m.tempoPercent = 80;
  m.countIn = true;
  m.trainer.mode = rhythm::TrainerMode::step;
  m.trainer.bell = true;
  const audio::EngineConfig e = engineConfigFor(m);
  EXPECT_EQ(e.bpm, 92);
  EXPECT_EQ(e.tempoPercent, 80);
  EXPECT_TRUE(e.countInEnabled);
  EXPECT_EQ(e.trainerMode, rhythm::TrainerMode::step);
  EXPECT_TRUE(e.bell);
  // Checked with ASSERT because the next line indexes the list; index 2 holds the third spoken
  // number.
  ASSERT_EQ(e.countInVoicePaths.size(), 6u);
  EXPECT_EQ(e.countInVoicePaths[2], "tarvello://app/assets/sounds/voice/three.wav");
  EXPECT_EQ(e.countInStickPath, "tarvello://app/assets/sounds/clicks/sticks_accent.wav");
  EXPECT_EQ(e.countInAndOnsetMs, 27.1);
}

TEST(EngineAdapter, FlattensTheGrooveWithItsDrumSamples) {
  const rhythm::GrooveConfig g = initialRecord().groove;
  const audio::EngineGrooveConfig e = engineGrooveFor(g);
  // Ten characters are enough to show that the pattern is written as JSON with the kick lane first
  // and a hit on its first step.
  EXPECT_EQ(e.patternJson.substr(0, 10), R"({"kick":[1)");
  EXPECT_EQ(e.samplePaths[static_cast<int>(rhythm::DrumSlot::hihat16th)], "tarvello://app/assets/sounds/drums/hihat_16th.wav");
  EXPECT_EQ(engineGrooveFor(rhythm::GrooveConfig{}).patternJson, "{}");
}

TEST(EngineAdapter, ABeatCarriesItsBar) {
  // The event carries only a running beat index, so the bar comes from the meter passed in: 15 / 7
  // is 2 in whole numbers, with beat 1 left over.
  const MetronomeBeat b = beatFromEvent(Json{{"beatIndex", 15}, {"beatInBar", 1}, {"bpm", 120}, {"isCountIn", true}}, 7);
  EXPECT_EQ(b.barIndex, 2);
  EXPECT_EQ(b.beatInBar, 1);
  EXPECT_TRUE(b.isCountIn);
  EXPECT_FALSE(b.isDownbeat);
  // A meter of 0 is counted as 1, which avoids dividing by zero and makes every beat its own bar.
  EXPECT_EQ(beatFromEvent(Json{{"beatIndex", 9}}, 0).barIndex, 9);  // no meter counts as one beat a bar
}

}  // namespace
}  // namespace tq::metronome

namespace tq::metronome {
namespace {

TEST(NativeEngine, FansBeatsAndSmoothedTunerReadingsOutToItsListeners) {
  test_support::FakeClock clock;
  // The factory hands back a null context, so the engine object exists without an audio device;
  // the test works only with events and state.
  audio::TarvelloAudio engine([] { return std::shared_ptr<audiograph::Context>(); }, clock);
  NativeEngine adapter(engine);
  // The meter has to be set before the beat arrives, since the adapter uses it to turn index 15
  // into bar 2.
  adapter.configureMetronome(Json{{"beatsPerBar", 7}, {"denominator", 8}});
  std::vector<MetronomeBeat> beats;
  auto stopBeats = adapter.onBeat([&](const MetronomeBeat& b) { beats.push_back(b); });
  engine.emitEvent("onBeat", Json{{"beatIndex", 15}, {"beatInBar", 1}, {"bpm", 90}});
  stopBeats();
  // Comes after the unsubscribe, so it must not reach the listener; the count of 1 below proves
  // it.
  engine.emitEvent("onBeat", Json{{"beatIndex", 16}});
  ASSERT_EQ(beats.size(), 1u);
  EXPECT_EQ(beats[0].barIndex, 2);

  std::vector<double> readings;
  auto stopReadings = adapter.onTuner([&](const tuner::TunerReading& r) { readings.push_back(r.hz); });
  engine.emitEvent("onTuner", Json{{"hz", 440}, {"clarity", 0.9}});  // not started: nothing
  adapter.startTuner(440);
  // 440 passes, and 440.5 is smoothed with it to 440.25. 660 is a sudden jump and is held back
  // until 661 confirms it; the reading is then 661 itself, not a blend with older values.
  for (double hz : {440.0, 440.5, 660.0, 661.0}) engine.emitEvent("onTuner", Json{{"hz", hz}, {"clarity", 0.9}, {"refined", false}});
  adapter.stopTuner();
  // Readings after stopTuner are dropped even though the listener is still subscribed, so the
  // count stays 3.
  engine.emitEvent("onTuner", Json{{"hz", 440}, {"clarity", 0.9}});
  ASSERT_EQ(readings.size(), 3u);  // 660 alone was held back
  EXPECT_NEAR(readings[1], 440.25, 1e-9);
  EXPECT_EQ(readings[2], 661);
  EXPECT_FALSE(adapter.isMetronomeRunning());
  EXPECT_FALSE(adapter.getSharedState());  // no scheduler before the first start
  stopReadings();
}

}  // namespace
}  // namespace tq::metronome
