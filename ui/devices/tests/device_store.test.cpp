// The store of preferred devices on a real key-value file with a fake engine: hydration with the
// old tuner key, what each choice stores and removes, numbers that are not numbers, what reaches
// the engine, and the active input the picker row shows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>

#include "devices/device_store.h"
#include "devices/mic_alert.h"
#include "test_support/temp_dir.h"
#include "webview/key_value_store.h"

using namespace tq;
using namespace tq::devices;

namespace {

// Stands in for the audio engine and notes each setter call as text, in order. The functions it
// hands out capture this, so a FakeEngine must outlive the stores built on it. They read inputs
// and route when called, so a test can change these later.
struct FakeEngine {
  QStringList calls;
  // Read while engine() builds the table, so set it before that call.
  bool outputChoice = true;
  QVariantList inputs;
  QVariantMap route;
  std::function<void()> routeChanged;

  // Leaves setOutputChannel empty, which makes setOutputChannelIndex() answer false and hydrate()
  // skip a stored output channel.
  DeviceEngine engine() {
    DeviceEngine e;
    e.setPreferredInput = [this](const QString& uid) { calls << "input:" + uid; };
    e.setInputChannel = [this](double n) { calls << "inputChannel:" + QString::number(n); };
    if (outputChoice)
      e.setPreferredOutput = [this](const QString& uid, std::function<void(bool)> done) {
        calls << "output:" + uid;
        done(true);
      };
    e.setMidiInput = [this](const QString& id) { calls << "midi:" + id; };
    e.getInputs = [this] { return inputs; };
    e.getRoute = [this] { return route; };
    // Answers at once, so a test can check the active input right after watchActive().
    e.refreshAudioInputs = [this](std::function<void(QVariantList)> done) { done(inputs); };
    e.subscribeRoute = [this](std::function<void()> changed) -> Unsubscribe {
      routeChanged = std::move(changed);
      return [this] { routeChanged = nullptr; };
    };
    return e;
  }
};

class DeviceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv = std::move(webview::KeyValueStore::open(dir / "kv.json").value());
  }
  // AudioDevicesStore does not wait for its writes, so checks go through here rather than straight
  // to kv->get().
  std::optional<QString> stored(const char* key) {
    kv->getAsync(key).waitForFinished();  // after the writes queued before it
    return kv->get(key);
  }
  // Members are destroyed in reverse order, so kv goes before the folder its file lies in. dir
  // refers into tmp and must stay below it.
  test_support::TempDir tmp{"tq-devices"};
  const std::filesystem::path& dir = tmp.path();
  std::unique_ptr<webview::KeyValueStore> kv;
  FakeEngine fake;
};

// Only the old tuner key holds an input, so hydrate() falls back to it. The channel text "two"
// parses to -1 and is not handed on; "4" is kept in the field, but the fake has no function to
// take it.
TEST_F(DeviceStoreTest, HydratesFromTheOldTunerKeyAndHandsTheChoicesOn) {
  ASSERT_TRUE(kv->set(kOldTunerInputKey, "pulse:usb.mic").ok());
  ASSERT_TRUE(kv->set(kInputChannelKey, "two").ok());
  ASSERT_TRUE(kv->set(kOutputUidKey, "pulse:tqmic").ok());
  ASSERT_TRUE(kv->set(kOutputChannelKey, "4").ok());
  AudioDevicesStore store(fake.engine(), kv.get());
  store.hydrate();
  EXPECT_TRUE(store.hydrated());
  EXPECT_EQ(store.inputUid(), "pulse:usb.mic");
  EXPECT_EQ(store.inputChannel(), -1);  // "two" is not a number
  EXPECT_EQ(store.outputUid(), "pulse:tqmic");
  EXPECT_EQ(store.outputChannel(), 4);
  EXPECT_EQ(fake.calls, (QStringList{"input:pulse:usb.mic", "output:pulse:tqmic"}));  // no output channel member here
  store.hydrate();  // once per run
  EXPECT_EQ(fake.calls.size(), 2);

  // A new choice goes to the current key and removes both the old key and the stored channel.
  store.setInputUid("pulse:tqmic.monitor");
  EXPECT_EQ(stored(kInputUidKey), "pulse:tqmic.monitor");
  EXPECT_EQ(stored(kOldTunerInputKey), std::nullopt);
  EXPECT_EQ(stored(kInputChannelKey), std::nullopt);
}

TEST_F(DeviceStoreTest, ChoicesStoreAndResetTheirChannels) {
  AudioDevicesStore store(fake.engine(), kv.get());
  store.hydrate();
  EXPECT_TRUE(fake.calls.isEmpty());  // nothing stored: nothing handed on
  store.setInputChannelIndex(3);
  EXPECT_EQ(stored(kInputChannelKey), "3");
  // Channel 3 belonged to the previous input, so the field returns to -1 and its key goes.
  store.setInputUid("pulse:a");
  EXPECT_EQ(store.inputChannel(), -1);
  EXPECT_EQ(stored(kInputChannelKey), std::nullopt);
  EXPECT_TRUE(store.setOutputUid("pulse:tqmic"));
  EXPECT_EQ(stored(kOutputUidKey), "pulse:tqmic");
  EXPECT_FALSE(store.setOutputChannelIndex(2));  // this engine cannot choose output channels
  EXPECT_EQ(stored(kOutputChannelKey), std::nullopt);
  store.setOutputUid("");
  EXPECT_EQ(stored(kOutputUidKey), std::nullopt);  // an empty value removes the key
  store.setMidiSourceId("wm:maker|keys");
  EXPECT_EQ(stored(kMidiSourceKey), "wm:maker|keys");
  EXPECT_EQ(fake.calls.back(), "midi:wm:maker|keys");

  // Without setPreferredOutput the setter returns before it touches the field or the key.
  FakeEngine noOutputs;
  noOutputs.outputChoice = false;
  AudioDevicesStore other(noOutputs.engine(), kv.get());
  EXPECT_FALSE(other.setOutputUid("pulse:x"));
  EXPECT_EQ(other.outputUid(), "");
}

// The route stays empty throughout, so the name comes from the selected record in inputs: first
// the default, then the USB device once routeChanged() runs.
TEST_F(DeviceStoreTest, TheActiveInputFollowsTheRoute) {
  AudioDevicesStore store(fake.engine(), kv.get());
  EXPECT_FALSE(store.activeKnown());
  EXPECT_TRUE(store.activeUsable());
  fake.inputs = {QVariantMap{{"uid", "default"}, {"name", "System default (Mic)"}, {"selected", true}}};
  store.watchActive();
  EXPECT_EQ(store.activeName(), "System default (Mic)");
  fake.inputs = {QVariantMap{{"uid", "default"}, {"name", "System default (Mic)"}, {"selected", false}},
                 QVariantMap{{"uid", "pulse:usb"}, {"name", "USB Interface"}, {"selected", true}}};
  ASSERT_TRUE(fake.routeChanged);
  fake.routeChanged();
  EXPECT_EQ(store.activeName(), "USB Interface");
  EXPECT_EQ(store.inputs().size(), 2);
}

TEST(MicAlert, OffersTheDesktopsSettingsOnlyWhenThePermissionIsToBlame) {
  std::vector<MicAlert> shown;
  auto show = [&](const MicAlert& a) { shown.push_back(a); };
  int opened = 0;
  // The settings program is found but does not start: the comma expression counts the call and
  // returns false.
  MicAlertPlatform withSettings{[] { return true; }, [&] { return ++opened, false; }};
  alertMicDenied("No audio input available.", false, {}, show, withSettings);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Tarvello");
  EXPECT_EQ(shown[0].message, "No audio input available.");
  EXPECT_TRUE(shown[0].buttons.isEmpty());

  // With no translate function the buttons carry the English fallbacks.
  alertMicDenied("ignored", true, {}, show, withSettings);
  ASSERT_EQ(shown.size(), 2u);
  ASSERT_EQ(shown[1].buttons.size(), 2);
  EXPECT_EQ(shown[1].buttons[0].text, "Cancel");
  EXPECT_EQ(shown[1].buttons[1].text, "Open Settings");
  shown[1].buttons[1].onPress();  // the program would not start: the text again, alone
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_TRUE(shown[2].buttons.isEmpty());
  EXPECT_EQ(shown[2].message, shown[1].message);

  // No settings program at all: the permission message appears without buttons.
  MicAlertPlatform none{[] { return false; }, [] { return false; }};
  alertMicDenied("ignored", true, {}, show, none);
  EXPECT_TRUE(shown.back().buttons.isEmpty());
}

}  // namespace

// Own main, so that a QCoreApplication exists before the tests use Qt objects and outlives them.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
