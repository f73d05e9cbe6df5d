/*
 * Checks how channel strips turn into the gains, pans and presets that reach the voices, and what
 * survives in the key-value store. ArrangerMixer pushes its results through a VoiceLayer into a
 * fake that records them, and reports the take bus through a callback. Settings written by one
 * mixer are read back by another over the same store after hydrate. The last test covers the
 * arranger choices kept for each chart, which share that kind of store.
 */
#include "band/mixer.h"

#include <gtest/gtest.h>

#include <map>

#include "test_support/temp_dir.h"
#include "webview/key_value_store.h"

using namespace tq::band;

namespace {

// Keeps the last value pushed for an instrument. With refuse set, setProgram fails and leaves the
// recorded preset alone, so the layer's handling of a refusal can be seen.
class FakeVoices : public BandVoices {
 public:
  std::map<Instrument, double> gain, pan;
  std::map<Instrument, Preset> program;
  bool refuse = false;
  void setGain(Instrument t, double g) override { gain[t] = g; }
  void setPan(Instrument t, double p) override { pan[t] = p; }
  bool setProgram(Instrument t, const Preset& p) override {
    if (refuse) return false;
    program[t] = p;
    return true;
  }
};

// Member order matters: the store needs the directory, the layer needs the voices, and the mixer
// needs both layer and storage. opened owns the store that storage points to. The callback
// captures this, so a Rig must stay where it was built. takeBus starts at -1 to show whether the
// callback has run.
struct Rig {
  tq::test_support::TempDir dir{"band-mixer"};
  tq::Result<std::unique_ptr<tq::webview::KeyValueStore>> opened = tq::webview::KeyValueStore::open(dir.path() / "store.json");
  tq::webview::KeyValueStore* storage = opened->get();
  FakeVoices voices;
  VoiceLayer layer{&voices};
  double takeBus = -1;
  ArrangerMixer mixer{{&layer, storage, [this](double g) { takeBus = g; }, {}, false}};
};

}  // namespace

TEST(ArrangerMixer, SolosGateTheOtherChannelsAndMutesComeBackAfterwards) {
  Rig rig;
  rig.mixer.hydrate();
  rig.mixer.toggleMute(Instrument::drums);
  rig.mixer.toggleSolo(Instrument::bass);
  EXPECT_EQ(rig.mixer.effectiveGain(Instrument::piano), 0);
  EXPECT_EQ(rig.mixer.effectiveGain(Instrument::drums), 0);
  EXPECT_EQ(rig.mixer.effectiveGain(Instrument::bass), 1);
  EXPECT_EQ(rig.takeBus, 0);
  EXPECT_EQ(rig.mixer.recBusWarning(), RecBusWarning::soloElsewhere);
  rig.mixer.toggleMute(Instrument::bass);  // the soloed channel muted: silence everywhere
  EXPECT_EQ(rig.mixer.effectiveGain(Instrument::bass), 0);
  rig.mixer.toggleMute(Instrument::bass);
  rig.mixer.clearSolo();
  EXPECT_EQ(rig.mixer.effectiveGain(Instrument::piano), 1);
  EXPECT_EQ(rig.mixer.effectiveGain(Instrument::drums), 0);  // its own mute stays
  EXPECT_EQ(rig.takeBus, 1);
}

TEST(ArrangerMixer, TheStylesMixAndThePresetTrimsReachTheVoices) {
  Rig rig;
  rig.mixer.hydrate();
  rig.mixer.applyMixerToEngine(QStringLiteral("swing"));
  // The gain is volume times the style's level times the preset's trim: 1 * 1.83 * 0.72 for drums.
  // An unknown style, further down, counts as a level of 1 and leaves the trim in place.
  EXPECT_DOUBLE_EQ(rig.voices.gain[Instrument::drums], 1.83 * 0.72);
  EXPECT_DOUBLE_EQ(rig.voices.gain[Instrument::piano], 0.422 * 1.09);
  rig.mixer.setVolume(Instrument::drums, 50.4);
  EXPECT_EQ(rig.mixer.strip(Instrument::drums).volume, 50);
  EXPECT_DOUBLE_EQ(rig.voices.gain[Instrument::drums], 0.5 * 1.83 * 0.72);
  rig.mixer.setPan(Instrument::bass, -250);
  EXPECT_EQ(rig.voices.pan[Instrument::bass], -1);
  const auto snap = rig.mixer.arrangerMixSnapshot();
  EXPECT_DOUBLE_EQ(snap.tracks[2].gain, 0.5 * 1.83 * 0.72);
  rig.mixer.setArrangerBaseGate(0);
  EXPECT_EQ(rig.voices.gain[Instrument::piano], 0);
  // The gate is open or shut, not a factor: at 0.3 the piano is scaled by the tour fade of 0.5 and
  // nothing else.
  rig.mixer.setArrangerBaseGate(0.3);
  rig.mixer.setTourFade(0.5);
  EXPECT_DOUBLE_EQ(rig.voices.gain[Instrument::piano], 0.5 * 0.422 * 1.09);
  rig.mixer.applyMixerToEngine(QStringLiteral("no-such-style"));
  EXPECT_DOUBLE_EQ(rig.voices.gain[Instrument::piano], 0.5 * 1.09);

  // A preset the voices refuse keeps the one before and its trim.
  rig.voices.refuse = true;
  EXPECT_FALSE(rig.layer.setProgram(Instrument::piano, {0, 4}));
  EXPECT_EQ(rig.layer.preset(Instrument::piano), (Preset{0, 0}));
}

TEST(ArrangerMixer, WhatIsStoredComesBackButNeverSolosOrForeignInstruments) {
  Rig rig;
  ASSERT_TRUE(rig.storage->set(MIXER_OLD_KEY, "{}").ok());
  rig.mixer.hydrate();
  EXPECT_FALSE(rig.storage->get(MIXER_OLD_KEY));
  rig.mixer.setVolume(Instrument::piano, 140);
  rig.mixer.toggleSolo(Instrument::piano);
  rig.mixer.setRecVolume(0);
  // The piano is soloed at this point too, so a zero volume takes precedence over the
  // soloElsewhere warning.
  EXPECT_EQ(rig.mixer.recBusWarning(), RecBusWarning::zero);
  // No non-zero volume has been set yet, so restoring falls back to 100. After 70 and then 0 it
  // brings back 70.
  rig.mixer.restoreRecVolume();
  EXPECT_EQ(rig.mixer.rec().volume, 100);
  rig.mixer.setRecVolume(70);
  rig.mixer.setRecVolume(0);
  rig.mixer.restoreRecVolume();
  EXPECT_EQ(rig.mixer.rec().volume, 70);

  auto stored = nlohmann::json::parse(rig.storage->get(MIXER_KEY)->toStdString());
  // Damaged entries fall back one by one: the bass returns to preset 33 and the drums to volume
  // 100, while the valid piano volume of 140 survives.
  stored["strips"]["bass"]["instrument"] = {{"bank", 0}, {"program", 99}};
  stored["strips"]["drums"]["volume"] = "loud";
  ASSERT_TRUE(rig.storage->set(MIXER_KEY, QString::fromStdString(stored.dump())).ok());
  FakeVoices voices;
  VoiceLayer layer(&voices);
  ArrangerMixer again({&layer, rig.storage, {}, {}, false});
  again.hydrate();
  EXPECT_EQ(again.strip(Instrument::piano).volume, 140);
  EXPECT_FALSE(again.strip(Instrument::piano).solo);
  EXPECT_EQ(again.strip(Instrument::bass).instrument, (Preset{0, 33}));
  EXPECT_EQ(again.strip(Instrument::drums).volume, 100);
  EXPECT_EQ(again.rec().volume, 70);
  again.reset();
  EXPECT_EQ(again.strip(Instrument::piano).volume, 100);
}

TEST(ArrangerMixer, TheTourFadeEasesOut) {
  // Halfway through, the level is (1 - 0.5) squared, or 0.25, where a straight line would give
  // 0.5. Past the end it holds the target, and a duration of 0 goes straight there.
  EXPECT_DOUBLE_EQ(tourFadeLevel(1, 0, 500, 1000), 0.25);
  EXPECT_DOUBLE_EQ(tourFadeLevel(1, 0, 1000, 1000), 0);
  EXPECT_DOUBLE_EQ(tourFadeLevel(1, 0, 2000, 1000), 0);
  EXPECT_DOUBLE_EQ(tourFadeLevel(0.2, 1, 0, 0), 1);
}

TEST(ChartArrangerPrefs, EachChartKeepsItsChoicesAndTheOldestGoFirst) {
  tq::test_support::TempDir dir("band-prefs");
  auto opened = tq::webview::KeyValueStore::open(dir.path() / "store.json");
  ASSERT_TRUE(opened.ok());
  tq::webview::KeyValueStore* storage = opened->get();
  const ChartArrangerPrefs none = loadChartArrangerPrefs(*storage, "chart://a");
  EXPECT_FALSE(none.stored);
  EXPECT_EQ(none.style, QString("pop"));
  EXPECT_FALSE(none.extensions);

  saveChartArrangerPrefs(*storage, "chart://a", {QStringLiteral("swing"), FeelChoice::straight, true, true});
  const ChartArrangerPrefs a = loadChartArrangerPrefs(*storage, "chart://a");
  EXPECT_TRUE(a.stored);
  EXPECT_EQ(a.style, QString("swing"));
  EXPECT_EQ(a.feel, FeelChoice::straight);
  EXPECT_TRUE(a.constantEighths);
  // A stored choice of no style stays empty; it is not replaced by the pop that a chart without an
  // entry gets.
  saveChartArrangerPrefs(*storage, "chart://piano", {std::nullopt, FeelChoice::automatic, false, false});
  EXPECT_FALSE(loadChartArrangerPrefs(*storage, "chart://piano").style);

  // By the end 202 different charts have been saved: a, piano, 0 to 198 and new. With 200 kept,
  // the two oldest, piano and 0, are gone, while a survives because it was saved again late.
  for (int i = 0; i < 199; ++i) saveChartArrangerPrefs(*storage, QStringLiteral("chart://%1").arg(i), {});
  saveChartArrangerPrefs(*storage, "chart://a", {QStringLiteral("smooth"), FeelChoice::swing, false, false});  // moves to the end
  saveChartArrangerPrefs(*storage, "chart://new", {});
  EXPECT_FALSE(loadChartArrangerPrefs(*storage, "chart://piano").stored);
  EXPECT_FALSE(loadChartArrangerPrefs(*storage, "chart://0").stored);
  EXPECT_TRUE(loadChartArrangerPrefs(*storage, "chart://1").stored);
  EXPECT_EQ(loadChartArrangerPrefs(*storage, "chart://a").style, QString("rnb_smooth"));  // an older id, mapped
  const auto doc = nlohmann::json::parse(storage->get(PREFS_KEY)->toStdString());
  EXPECT_EQ(doc["v"], 1);
  EXPECT_EQ(doc["charts"].size(), 200u);
}
