/*
 * Checks the mixer store against recorded gains and a key-value file in a temp folder, and the
 * style picker's model on its own. Changes go in through the store's setters and come out as gain
 * calls on the voices, as maps for the sheet's strips, or as saved text once the save timer has
 * run. Time moves as a test advances the fake timers, so saves and fade steps can be placed to the
 * millisecond.
 */
#include "bandplay/mixer_store.h"

#include <gtest/gtest.h>

#include <map>

#include "../../foundation/tests/fake_timers.h"
#include "test_support/temp_dir.h"
#include "webview/key_value_store.h"

using namespace tq;
using namespace tq::bandplay;
using band::Instrument;

namespace {

// Keeps the last gain of each track and counts the calls, which lets a test count fade steps.
class RecordingVoices : public band::BandVoices {
 public:
  // Reading a track that never got a gain yields 0, so a test that needs a real gain first checks
  // that it is above 0.
  std::map<Instrument, double> gain;
  int gainCalls = 0;
  void setGain(Instrument t, double g) override {
    gain[t] = g;
    ++gainCalls;
  }
  void setPan(Instrument, double) override {}
  bool setProgram(Instrument, const band::Preset&) override { return true; }
};

// A store with storage and timers in place. The store is declared last and so destroyed first,
// while the storage that it writes its last change to is still open.
struct StoreRig {
  test_support::TempDir dir{"band-mixer-store"};
  Result<std::unique_ptr<webview::KeyValueStore>> opened = webview::KeyValueStore::open(dir.path() / "store.json");
  webview::KeyValueStore* storage = opened->get();
  foundation::testing::FakeTimers timers;
  foundation::testing::FakeTimers::Timer* saveTimer = nullptr;
  RecordingVoices voices;
  std::unique_ptr<MixerStore> store;
  StoreRig() {
    MixerStore::Wiring w;
    w.voices = &voices;
    w.storage = storage;
    auto save = timers.make();
    // The timer is about to be moved into the store. This plain pointer lets a test ask whether a
    // save is waiting, and is good no longer than the timer itself.
    saveTimer = save.get();
    w.saveTimer = std::move(save);
    w.fadeTimer = timers.make();
    w.clock = &timers.clock;
    store = std::make_unique<MixerStore>(std::move(w));
    store->hydrate();
  }
  // Empty until the first save, which is how the tests tell that nothing was written yet.
  std::optional<QString> stored() const { return storage->get(QStringLiteral("tq_arrangerMixer.v2")); }
};

}  // namespace

TEST(MixerStore, SavesOnce250MsAfterTheLastChange) {
  StoreRig rig;
  rig.store->setVolume("bass", 80);
  rig.timers.advance(200);
  rig.store->setVolume("bass", 70);  // starts the wait again
  // The second change came at 200 ms, so the save is due at 450. This stops at 449; had the first
  // wait run on, it would have saved at 250.
  rig.timers.advance(249);
  EXPECT_FALSE(rig.stored());
  rig.timers.advance(1);
  ASSERT_TRUE(rig.stored());
  EXPECT_TRUE(rig.stored()->contains(QStringLiteral("\"bass\":{\"volume\":70")));
  rig.store->toggleSolo("piano");  // solos are not saved: no new wait
  EXPECT_FALSE(rig.saveTimer->active());
}

TEST(MixerStore, AChangeStillWaitingIsWrittenWhenTheStoreGoes) {
  StoreRig rig;
  rig.store->toggleMute("drums");
  EXPECT_FALSE(rig.stored());
  rig.store.reset();
  ASSERT_TRUE(rig.stored());
  // Compares raw text, so the order of the keys and the way numbers are written matter here too.
  EXPECT_TRUE(rig.stored()->contains(QStringLiteral("\"drums\":{\"volume\":100,\"pan\":0,\"instrument\":{\"bank\":128,\"program\":0},\"muted\":true}")));
}

TEST(MixerStore, TheTourFadeStepsEvery25MsOnTheClockAndANewFadeStopsTheOld) {
  StoreRig rig;
  rig.store->applyMixerToEngine("pop");
  // The full gain, which the faded gains below are measured against.
  const double drumsUnfaded = rig.voices.gain[Instrument::drums];
  ASSERT_GT(drumsUnfaded, 0);
  rig.store->fadeArrangerForTour(0, 1000);
  const int before = rig.voices.gainCalls;
  rig.timers.advance(24);
  EXPECT_EQ(rig.voices.gainCalls, before);  // nothing before the first step
  rig.timers.advance(476);
  // Halfway through, the fade stands at 0.25 and not at 0.5: the level follows the square of the
  // half that is left, not a straight line.
  EXPECT_NEAR(rig.store->tourFade(), 0.25, 1e-9);
  EXPECT_NEAR(rig.voices.gain[Instrument::drums], 0.25 * drumsUnfaded, 1e-9);
  // 500 ms at 25 ms a step are 20 steps, so 60 calls.
  EXPECT_EQ(rig.voices.gainCalls - before, 20 * 3);  // three gains at each of 20 steps
  rig.timers.advance(500);
  EXPECT_EQ(rig.store->tourFade(), 0);
  EXPECT_EQ(rig.voices.gain[Instrument::drums], 0);
  const int settled = rig.voices.gainCalls;
  rig.timers.advance(100);
  EXPECT_EQ(rig.voices.gainCalls, settled);  // the fade has ended

  rig.store->fadeArrangerForTour(1, 1000);
  rig.timers.advance(500);
  rig.store->fadeArrangerForTour(0.5, 0);  // at once, and the running fade is gone
  EXPECT_EQ(rig.store->tourFade(), 0.5);
  // Enough for the stopped fade to have reached 1 if it were still running.
  rig.timers.advance(1000);
  EXPECT_EQ(rig.store->tourFade(), 0.5);
}

TEST(MixerStore, StripsTellWhatTheSheetDims) {
  StoreRig rig;
  // With a solo on the bass, the tracks without one are dimmed, muted or not, and so is the
  // recording strip.
  rig.store->toggleSolo("bass");
  rig.store->toggleMute("piano");
  const auto strips = rig.store->strips();
  ASSERT_EQ(strips.size(), 3);
  const auto piano = strips[0].toMap(), bass = strips[1].toMap(), drums = strips[2].toMap();
  EXPECT_EQ(piano["name"], "Piano");
  EXPECT_TRUE(piano["dimmed"].toBool());
  EXPECT_FALSE(bass["dimmed"].toBool());
  EXPECT_TRUE(drums["dimmed"].toBool());
  EXPECT_EQ(rig.store->recBusWarning(), "soloElsewhere");
  EXPECT_TRUE(rig.store->rec()["dimmed"].toBool());
  EXPECT_EQ(bass["instrument"], "0:33");
  EXPECT_EQ(bass["instruments"].toList().size(), 1);  // one instrument: the sheet shows no choice
}

TEST(MixerStore, PanLabels) {
  // The value is rounded before a side is chosen: 0.4 becomes 0 and reads C, while -0.6 becomes -1
  // and reads L1.
  const std::pair<double, const char*> cases[] = {{0, "C"}, {0.4, "C"}, {-30, "L30"}, {100, "R100"}, {-0.6, "L1"}};
  for (const auto& [value, label] : cases) EXPECT_EQ(panLabel(value), QString::fromLatin1(label)) << value;
}

TEST(StylePickerModel, ASevenEightChartDisablesTheTernaryStyles) {
  StylePickerModel model;
  model.setMeter("7/8");
  model.setValue("pop");
  std::map<QString, QVariantMap> byLabel;
  // Looks rows up by label, so the test does not depend on their order.
  for (const QVariant& r : model.rows()) byLabel[r.toMap()["accessibilityLabel"].toString()] = r.toMap();
  for (const char* id : {"style-swing", "style-shuffle", "style-rock128"}) {
    EXPECT_TRUE(byLabel[id]["disabled"].toBool()) << id;
    EXPECT_EQ(byLabel[id]["note"], "Not available in 7/8") << id;
  }
  for (const char* id : {"style-comping", "style-pop", "style-bossa", "style-funk", "style-rnb", "style-latin"})
    EXPECT_FALSE(byLabel[id]["disabled"].toBool()) << id;
  EXPECT_TRUE(byLabel["style-pop"]["selected"].toBool());
  EXPECT_TRUE(model.offersConstantEighths());  // Pop Rock has its eighths slot
  // The eighths option goes with the style: bossa has none in 7/8, and swing has none even in 4/4.
  model.setValue("bossa");
  EXPECT_FALSE(model.offersConstantEighths());
  model.setMeter("4/4");
  model.setValue("swing");
  EXPECT_FALSE(model.offersConstantEighths());
}

TEST(StylePickerModel, AGroupPicksTheCurrentThenTheLastChosenThenItsDefault) {
  StylePickerModel model;
  model.setValue("swing");
  EXPECT_EQ(model.groupPick("Funk"), "funk_tight");
  model.noteVariant("funk_pocket");
  EXPECT_EQ(model.groupPick("Funk"), "funk_pocket");
  // The current style wins within its own group, with no noteVariant call needed for it.
  model.setValue("rnb_smooth");
  EXPECT_EQ(model.groupPick("R&B"), "rnb_smooth");
  model.forgetVariants();
  EXPECT_EQ(model.groupPick("Funk"), "funk_tight");
  // An unknown group gives an empty string.
  EXPECT_EQ(model.groupPick("Nothing"), "");
}
