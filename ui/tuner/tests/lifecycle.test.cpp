// The lifecycle over a fake engine: when the tuner starts and stops, the permission wait, the
// reference, errors that switch the store off, and a second installation.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "foundation/timers.h"
#include "test_support/qt_app.h"
#include "tuner/lifecycle.h"
#include "tuner/tuner_store.h"

namespace tq::tuner {
namespace {

// Logs each engine call as text in order, with A4 cut to whole hertz, so a test can compare the
// exact sequence. The error callback is kept where a test can call it, and unsubscribing empties
// it, which shows whether the lifecycle still listens.
struct FakeEngine final : TunerEngine {
  std::string permission = "granted";
  std::vector<std::string> calls;
  std::function<void(const std::string&)> error;
  std::string micPermissionStatus() override { return permission; }
  void startTuner(double a4) override { calls.push_back("start " + std::to_string(static_cast<int>(a4))); }
  void stopTuner() override { calls.push_back("stop"); }
  void setTunerRef(double a4) override { calls.push_back("ref " + std::to_string(static_cast<int>(a4))); }
  void setMeasurementMode(bool on) override { calls.push_back(on ? "measure on" : "measure off"); }
  std::function<void()> onTunerError(std::function<void(const std::string&)> cb) override {
    error = std::move(cb);
    return [this] { error = nullptr; };
  }
};

// Ignores the delay and runs nothing by itself: a poll happens when the test calls fire(). A
// pending callback is what makes the timer active.
struct FakeTimer final : foundation::OneShotTimer {
  std::function<void()> pending;
  int starts = 0;
  void start(int, std::function<void()> cb) override {
    pending = std::move(cb);
    ++starts;
  }
  void cancel() override { pending = nullptr; }
  bool active() const override { return pending != nullptr; }
  void fire() {
    // The callback is taken out before it runs, because it may start the timer again; clearing
    // pending afterwards would wipe the new callback.
    auto cb = std::move(pending);
    pending = nullptr;
    if (cb) cb();
  }
};

// Members are built in the order declared, and that order matters: the viewer is added and the
// reference set before install() runs. With the default permission the install already starts the
// tuner, so a new rig has "measure off" and "start 440" in its calls.
struct LifecycleRig {
  FakeEngine engine;
  std::map<QString, QString> stored;
  TunerStore store{{[this](const QString& k) -> std::optional<QString> {
                      auto it = stored.find(k);
                      return it == stored.end() ? std::nullopt : std::optional<QString>(it->second);
                    },
                    [this](const QString& k, const QString& v) {
                      stored[k] = v;
                      return true;
                    }}};
  // A view that shows the readings is on screen, as the home strip is at the start.
  bool viewing = (store.addViewer(), true);
  double ref = 440;
  // The lifecycle's unique_ptr owns the timer; this plain pointer is for firing it and is valid
  // only as long as the lifecycle lives.
  FakeTimer* timer = new FakeTimer;
  TunerLifecycle lifecycle{store, engine, [this] { return ref; }, std::unique_ptr<foundation::OneShotTimer>(timer)};
  std::vector<std::string> errors;
  std::function<void()> uninstall = lifecycle.install([this](const std::string& r) { errors.push_back(r); });
  // Empties the log as it returns it, so each check sees only the calls made since the one before.
  std::vector<std::string> takeCalls() { return std::exchange(engine.calls, {}); }
};

using Calls = std::vector<std::string>;

TEST(TunerLifecycle, RunsWhileOnNotSuspendedAndGrantedAndOnlyThen) {
  LifecycleRig rig;
  EXPECT_EQ(rig.takeCalls(), (Calls{"measure off", "start 440"})) << "on by default with the microphone granted";
  rig.store.setOn(true);  // arms, changes nothing that runs
  EXPECT_TRUE(rig.takeCalls().empty());
  rig.store.setSuspended(true);
  EXPECT_EQ(rig.takeCalls(), Calls{"stop"});
  rig.store.setOn(false);
  rig.store.setSuspended(false);
  EXPECT_TRUE(rig.takeCalls().empty()) << "switched off while suspended: stays off when the suspension lifts";
  rig.store.toggle();
  EXPECT_EQ(rig.takeCalls(), (Calls{"measure off", "start 440"}));
  // The mode is switched between stop and start, not under a running tuner, and the flag is
  // written through the store's callback into the map.
  rig.store.setMeasurement(true);
  EXPECT_EQ(rig.takeCalls(), (Calls{"stop", "measure on", "start 440"})) << "a new measurement flag restarts";
  EXPECT_EQ(rig.stored["tq_tuner_measurement"], "1");
}

// Screens without a live reading (Journal, Scores, Settings) leave the microphone closed; coming
// back opens it again, and a hand-over from one view to the next keeps it open.
TEST(TunerLifecycle, ListensOnlyWhileAViewShowingTheReadingsIsOnScreen) {
  // A view is released through a posted event, so the test needs the application object and
  // delivers the events itself.
  test_support::qtApp();
  LifecycleRig rig;
  // Takes away the rig's own viewer, leaving the two watches below to decide alone whether the
  // readings are shown. The first two calls in the list are still those of the install.
  rig.store.removeViewer();
  EXPECT_EQ(rig.takeCalls(), (Calls{"measure off", "start 440", "stop"}));
  EXPECT_FALSE(rig.store.shown());

  auto strip = std::make_unique<TunerWatch>();
  TunerWatch screen;
  strip->setStore(&rig.store);
  screen.setStore(&rig.store);
  strip->setActive(true);
  EXPECT_EQ(rig.takeCalls(), (Calls{"measure off", "start 440"})) << "the home strip shows";

  // For a moment both views are active. Even after the strip's release is delivered the screen
  // still counts as a viewer, so no stop is sent.
  screen.setActive(true);  // to the Tuner screen: the home hides after it shows
  strip->setActive(false);
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(rig.store.shown());
  EXPECT_TRUE(rig.takeCalls().empty()) << "handed over without closing the microphone";

  screen.setActive(false);  // to the Journal
  EXPECT_TRUE(rig.takeCalls().empty()) << "released on the next turn of the event loop";
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(rig.store.shown());
  EXPECT_EQ(rig.takeCalls(), Calls{"stop"});

  // The screen is inactive already; a repeated false must not count as another release, and the
  // strip alone opens the microphone again.
  screen.setActive(false);
  strip->setActive(true);  // back home
  EXPECT_EQ(rig.takeCalls(), (Calls{"measure off", "start 440"}));
  // Destroying an active watch gives up its view as well, without a setActive(false).
  strip.reset();  // the home screen goes away
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(rig.takeCalls(), Calls{"stop"});

  rig.store.setOn(false);
  screen.setActive(true);
  EXPECT_TRUE(rig.takeCalls().empty()) << "shown but switched off";
  rig.store.setOn(true);
  EXPECT_EQ(rig.takeCalls(), (Calls{"measure off", "start 440"}));
  rig.store.setSuspended(true);
  EXPECT_EQ(rig.takeCalls(), Calls{"stop"}) << "a score viewer's suspension still holds";
}

TEST(TunerLifecycle, WaitsForThePermissionOrTheUsersOwnStart) {
  LifecycleRig rig;
  // The rig was installed with the microphone granted, so it is uninstalled and its calls dropped
  // before the same lifecycle is installed under another permission.
  rig.uninstall();
  rig.takeCalls();
  rig.engine.permission = "unknown";
  rig.uninstall = rig.lifecycle.install({});
  EXPECT_TRUE(rig.takeCalls().empty()) << "waits without asking for the microphone";
  // Each "unknown" answer starts the timer again: three polls pass without a start, and the fourth
  // finds the permission granted.
  for (int i = 0; i < 3; ++i) rig.timer->fire();
  rig.engine.permission = "granted";
  rig.timer->fire();
  EXPECT_EQ(rig.takeCalls(), (Calls{"measure off", "start 440"})) << "starts once the permission is known";

  LifecycleRig undecided;
  undecided.uninstall();
  undecided.takeCalls();
  // Unlike "unknown", this is an answer, so polling ends; the tuner still stays closed until the
  // user switches it on.
  undecided.engine.permission = "undetermined";
  undecided.uninstall = undecided.lifecycle.install({});
  EXPECT_TRUE(undecided.takeCalls().empty());
  EXPECT_FALSE(undecided.timer->active()) << "a known answer ends the wait";
  undecided.store.setOn(false);
  undecided.store.setOn(true);  // the user's own action arms it
  EXPECT_TRUE(undecided.store.armedByUser());
  EXPECT_EQ(undecided.takeCalls(), (Calls{"measure off", "start 440"}));

  LifecycleRig polls;  // gives up after 12 polls of 250 ms and steps once more
  polls.uninstall();
  polls.engine.permission = "unknown";
  polls.uninstall = polls.lifecycle.install({});
  int fired = 0;
  // Ends only because the lifecycle stops restarting the timer; endless polling would hang here.
  // Twelve polls of 250 ms make a wait of 3 seconds.
  while (polls.timer->active()) {
    polls.timer->fire();
    ++fired;
  }
  EXPECT_EQ(fired, 12);
}

TEST(TunerLifecycle, TheTourRestoresTheTunerWithoutArmingIt) {
  LifecycleRig rig;
  rig.engine.permission = "undetermined";
  rig.store.setOn(false);
  // The second argument switches the store on without arming it, where setOn(true) alone would arm
  // it. It is switched off first so that this is a real change.
  rig.store.setOn(true, false);
  EXPECT_FALSE(rig.store.armedByUser());
}

TEST(TunerLifecycle, AnEngineErrorSwitchesTheStoreOffEvenWhileSuspended) {
  LifecycleRig rig;
  rig.store.setOn(true);  // the user's own switch: its errors are told
  rig.store.setSuspended(true);
  rig.takeCalls();
  // Calling an empty std::function throws, so the test stops here if the lifecycle dropped its
  // error callback on suspension.
  ASSERT_TRUE(rig.engine.error);
  rig.engine.error("device");
  EXPECT_FALSE(rig.store.on());
  EXPECT_EQ(rig.errors, std::vector<std::string>{"device"});
  rig.store.setSuspended(false);
  EXPECT_TRUE(rig.takeCalls().empty());
}

// The tuner that runs from the start because it is on by default and the microphone is granted
// fails without an alert over the home screen; switched on by the user, it tells its failure.
TEST(TunerLifecycle, ATunerTheUserDidNotSwitchOnFailsQuietly) {
  // Every reason gets a new rig, since the toggle further down arms the store and the quiet case
  // needs one the user has not touched.
  for (const char* reason : {"engine", "device", "permission"}) {
    LifecycleRig rig;
    ASSERT_EQ(rig.takeCalls(), (Calls{"measure off", "start 440"}));
    ASSERT_FALSE(rig.store.armedByUser());
    rig.engine.error(reason);
    EXPECT_FALSE(rig.store.on()) << reason;
    EXPECT_TRUE(rig.errors.empty()) << reason;
    EXPECT_EQ(rig.takeCalls(), Calls{"stop"}) << reason;
    rig.store.toggle();
    EXPECT_EQ(rig.takeCalls(), (Calls{"measure off", "start 440"})) << reason;
    rig.engine.error(reason);
    EXPECT_EQ(rig.errors, std::vector<std::string>{reason});
    EXPECT_FALSE(rig.store.on()) << reason;
  }
}

TEST(TunerLifecycle, TheReferenceGoesToTheRunningTunerAndASecondInstallDoesNothing) {
  LifecycleRig rig;
  rig.takeCalls();
  // Changing the value sends nothing by itself; the lifecycle reads it through its callback when
  // referenceChanged() is called.
  rig.ref = 442;
  rig.lifecycle.referenceChanged();
  EXPECT_EQ(rig.takeCalls(), Calls{"ref 442"});

  // Installing twice must not start the tuner again or take over the first installation, so the
  // function returned here does nothing when called.
  auto second = rig.lifecycle.install({});
  EXPECT_TRUE(rig.takeCalls().empty());
  second();
  EXPECT_TRUE(rig.lifecycle.installed()) << "the second uninstall leaves the first working";
  rig.store.setOn(false);
  EXPECT_EQ(rig.takeCalls(), Calls{"stop"});
  // Switched on again so that the uninstall has a running tuner to stop.
  rig.store.setOn(true);
  rig.takeCalls();
  rig.uninstall();
  EXPECT_EQ(rig.takeCalls(), Calls{"stop"});
  EXPECT_FALSE(rig.engine.error) << "errors are no longer heard";
  // After the uninstall the store still changes, but the engine no longer hears of it.
  rig.store.setOn(false);
  EXPECT_TRUE(rig.takeCalls().empty());
}

// Either storage callback may be left empty: the first store can only read, the second only write.
// A refused write leaves the new flag standing, and with nothing to read the store is on but not
// armed.
TEST(TunerStore, ReadsTheStoredMeasurementFlagAndSurvivesAFailedWrite) {
  TunerStore stored({[](const QString&) { return std::optional<QString>("1"); }, {}});
  EXPECT_TRUE(stored.measurement());
  TunerStore failing({{}, [](const QString&, const QString&) { return false; }});
  failing.setMeasurement(true);
  EXPECT_TRUE(failing.measurement()) << "kept in memory";
  EXPECT_TRUE(failing.on());
  EXPECT_FALSE(failing.armedByUser());
}

}  // namespace
}  // namespace tq::tuner
