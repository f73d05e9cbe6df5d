// The home's tempo entry on the real transport store over a recording engine, on a fake clock with
// a timer fired by hand: taps, typed digits, tempo keys, keypads, Space against a take, and the
// folded keyboard preference.
#include "home/home_console.h"

#include <gtest/gtest.h>

#include "../../metronome/tests/fakes.h"
#include "metronome/transport.h"
#include "recording/stoppers.h"
#include "test_support/fake_clock.h"
#include "test_support/qt_app.h"

namespace tq::home {
namespace {

using metronome::test::FakeEngine;
using metronome::test::HandTimer;

// Members are destroyed in reverse order, so the console goes first, while the store, storage,
// stoppers and clock it was given by pointer are still alive.
struct Rig {
  FakeEngine engine;
  test_support::FakeClock clock{1'000'000};
  // The log is shared with each timer that make() hands over, so a test can still read the pending
  // flag and last delay after the timer itself has moved into the console.
  std::shared_ptr<HandTimer::Log> typedTimer = std::make_shared<HandTimer::Log>();
  metronome::test::Storage storage;
  recording::RecordingStoppers stoppers{&clock};
  std::unique_ptr<metronome::TransportStore> transport;
  std::unique_ptr<HomeConsole> console;
  Rig() {
    test_support::qtApp();
    metronome::TransportDeps d;
    d.engine = &engine;
    // The save timer's log is not kept, so no test here can fire a save.
    d.saveTimer = std::make_unique<HandTimer>(std::make_shared<HandTimer::Log>());
    d.clock = &clock;
    transport = std::make_unique<metronome::TransportStore>(std::move(d));
    console = make();
  }
  // Calling this again stands for a new mount: a second console over the same storage, store and
  // clock.
  std::unique_ptr<HomeConsole> make() {
    HomeConsoleDeps deps;
    deps.clock = &clock;
    deps.typedTimer = std::make_unique<HandTimer>(typedTimer);
    deps.storage = storage.store.get();
    deps.stoppers = &stoppers;
    auto c = std::make_unique<HomeConsole>(std::move(deps));
    c->setTransport(transport.get());
    return c;
  }
  double bpm() const { return transport->metronome().bpm; }
  void setBpm(double v) { transport->setMetronome(Json{{"bpm", v}}); }
  // Fires the typed-tempo timer at its delay on the fake clock.
  void waitForTimer() {
    ASSERT_TRUE(typedTimer->pending);
    clock.advance(typedTimer->lastDelay);
    metronome::test::fire(*typedTimer);
  }
};

TEST(HomeTapTempo, TapsOnTheHomesListGiveTheTempoOfTheirIntervals) {
  struct Tap {
    std::int64_t afterMs;
    double bpm;  // the tempo after the tap
  };
  struct Case {
    const char* name;
    std::vector<Tap> taps;
  };
  // The tempo is 60000 divided by the mean interval of the kept taps. In the last case the third
  // tap has intervals 1000 and 500, mean 750, so 80. At the sixth tap only five taps are kept,
  // leaving four intervals of 500 and 120 BPM; with the first tap still counted it would be 100.
  const Case cases[] = {
      {"one tap writes nothing", {{0, 100}}},
      {"500 ms apart give 120 from the second tap", {{0, 100}, {500, 120}, {500, 120}, {500, 120}}},
      {"a pause over 2 s starts anew", {{0, 100}, {500, 120}, {2001, 120}, {1000, 60}}},
      {"2 s exactly still counts", {{0, 100}, {2000, 30}}},
      {"a sixth tap drops the first",
       {{0, 100}, {1000, 60}, {500, 80}, {500, 90}, {500, 96}, {500, 120}}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.setBpm(100);
    for (const Tap& t : c.taps) {
      rig.clock.advance(t.afterMs);
      rig.console->tap();
      EXPECT_EQ(rig.bpm(), t.bpm) << c.name;
    }
  }
}

// The fake clock moves only when told to, so each commit below can be traced to a digit, the timer
// or a direct call.
TEST(HomeTypedTempo, DigitsCommitAtTheThirdOrWhenTheTimerFires) {
  Rig rig;
  rig.setBpm(90);
  EXPECT_TRUE(rig.console->key("1", false));
  rig.clock.advance(300);
  EXPECT_TRUE(rig.console->key("2", false));
  EXPECT_EQ(rig.console->typed(), "12");
  // The second digit restarts the full wait: 1200 ms, not the 900 left from the first.
  EXPECT_EQ(rig.typedTimer->lastDelay, 1200);
  EXPECT_EQ(rig.bpm(), 90);
  rig.waitForTimer();
  EXPECT_EQ(rig.bpm(), 12);
  EXPECT_EQ(rig.console->typed(), "");

  for (const char* k : {"1", "2", "0"}) rig.console->key(k, false);
  EXPECT_EQ(rig.bpm(), 120);
  // The third digit commits at once and also cancels the timer, so the same number cannot be
  // written a second time later.
  EXPECT_FALSE(rig.typedTimer->pending);

  // Backspace keeps the deadline of the "2": 1 BPM comes 1200 ms after it.
  rig.console->key("1", false);
  rig.clock.advance(400);
  rig.console->key("2", false);
  rig.clock.advance(500);
  rig.console->key("backspace", false);
  EXPECT_EQ(rig.console->typed(), "1");
  rig.clock.advance(700);
  // No timer fires here; the call compares the clock with the deadline. 500 + 700 ms puts it
  // exactly at 1200, which already counts as due.
  rig.console->commitTypedIfDue();
  EXPECT_EQ(rig.bpm(), 1);

  // 999 is cut to the upper limit of 300, not thrown away.
  for (const char* k : {"9", "9", "9"}) rig.console->key(k, false);
  EXPECT_EQ(rig.bpm(), 300);

  // Escape empties the buffer: nothing commits later.
  rig.console->key("8", false);
  rig.console->key("escape", false);
  EXPECT_FALSE(rig.typedTimer->pending);
  rig.clock.advance(5000);
  rig.console->commitTypedIfDue();
  EXPECT_EQ(rig.bpm(), 300);
}

TEST(HomeTypedTempo, AnEarlyTimerWaitsAndAScheduledCommitSurvivesTheScreen) {
  Rig rig;
  rig.console->key("7", false);
  rig.clock.advance(600);
  metronome::test::fire(*rig.typedTimer);  // a timer that fired early
  EXPECT_EQ(rig.console->typed(), "7");
  // Fired at 600 of 1200 ms, the timer commits nothing and is armed again for the remaining 600.
  EXPECT_EQ(rig.typedTimer->lastDelay, 600);
  rig.console->key("5", false);
  rig.console.reset();  // the screen goes away with "75" scheduled
  // The clock has not moved since the "5", so destroying the console wrote the pending number
  // itself. The store outlives the console and can still be read.
  EXPECT_EQ(rig.bpm(), 75);
}

TEST(HomeKeys, TempoKeysRoundThenStepAndTheButtonsStepTheStoredTempo) {
  struct Case {
    const char* key;
    bool shift;
    double before, after;
  };
  // A key rounds first: 120.5 becomes 121, then up gives 122 and Shift with down gives 121 - 5 =
  // 116. Shift changes nothing for "+", since 99.4 becomes 99 and then 100. Results stay within 1
  // to 300, so 298 + 5 ends at 300.
  const Case cases[] = {{"up", false, 120.5, 122},  {"down", true, 120.5, 116}, {"+", true, 99.4, 100},
                        {"=", false, 300, 300},     {"-", false, 1, 1},         {"up", true, 298, 300}};
  for (const Case& c : cases) {
    Rig rig;
    rig.setBpm(c.before);
    EXPECT_TRUE(rig.console->key(c.key, c.shift));
    EXPECT_EQ(rig.bpm(), c.after) << c.key << " from " << c.before;
  }
  Rig rig;
  rig.setBpm(120.5);
  rig.console->step(1);  // "+": the stored tempo plus 1, unrounded
  EXPECT_EQ(rig.bpm(), 121.5);
  rig.console->step(-1);
  rig.console->step(-1);
  EXPECT_EQ(rig.bpm(), 119.5);
}

TEST(HomeKeys, NoKeyActsUnlessTheTourIsIdle) {
  for (const char* phase : {"offered", "pending", "running", "aborting"}) {
    Rig rig;
    rig.setBpm(100);
    rig.console->setProperty("tourPhase", QString::fromLatin1(phase));
    // False tells the caller that the key was not taken. The four keys cover a tempo step, the
    // metronome, a typed digit and a tap.
    for (const char* k : {"up", "space", "1", "t"}) EXPECT_FALSE(rig.console->key(k, false)) << phase << " " << k;
    EXPECT_EQ(rig.bpm(), 100);
    EXPECT_TRUE(rig.engine.calls.empty()) << phase;
  }
}

TEST(HomeKeys, SpaceStopsATakeAndIsSwallowedFor900Ms) {
  Rig rig;
  int stops = 0, starts = 0;
  bool recording = false;
  // The first callback tells whether a take is running and the second ends it; Space has to find
  // the take through this list.
  auto remove = rig.stoppers.add({[&] { return recording; }, [&] { ++stops; recording = false; }});
  QObject::connect(rig.console.get(), &HomeConsole::startTake, [&] { ++starts; });
  rig.console->key("space", false);
  EXPECT_TRUE(rig.transport->isMetronomeRunning());
  recording = true;
  rig.console->setProperty("takeActive", true);
  rig.console->key("r", false);
  EXPECT_EQ(starts, 0) << "R never stops or restarts a running take";
  rig.console->key("space", false);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(rig.transport->isMetronomeRunning()) << "Space stopped the take, not the metronome";
  rig.console->setProperty("takeActive", false);
  rig.clock.advance(899);
  rig.console->key("space", false);
  EXPECT_TRUE(rig.transport->isMetronomeRunning()) << "swallowed";
  // Now 900 ms after the stop, Space works again. The swallowed press at 899 did not start a new
  // wait.
  rig.clock.advance(1);
  rig.console->key("space", false);
  EXPECT_FALSE(rig.transport->isMetronomeRunning());
  rig.console->key("r", false);
  EXPECT_EQ(starts, 1);
  // The callbacks refer to locals that die before the rig does, so they are taken out first.
  remove();
}

TEST(HomeKeypads, BpmAndPercentTextsAreWrittenOrIgnored) {
  Rig rig;
  rig.setBpm(120);
  EXPECT_EQ(rig.console->bpmKeypadInitial(), "120.0");
  // A comma is accepted as the decimal separator.
  rig.console->submitBpmKeypad("92,5");
  EXPECT_EQ(rig.bpm(), 92.5);
  rig.console->submitBpmKeypad("");
  EXPECT_EQ(rig.bpm(), 92.5);
  auto pct = [&] { return rig.transport->metronome().tempoPercent; };
  rig.console->submitPercentKeypad("80");
  EXPECT_EQ(pct(), 80);
  // Percentages are held between 25 and 200: 5 becomes 25, and a step down from there stays at 25.
  rig.console->submitPercentKeypad("5");
  EXPECT_EQ(pct(), 25);
  rig.console->stepPercent(-1);
  EXPECT_EQ(pct(), 25);
  // The slider does not write the raw position: 97 lands on 100.
  rig.console->slidePercent(97);
  EXPECT_EQ(pct(), 100);
  rig.console->submitPercentKeypad("999");
  rig.console->stepPercent(1);
  EXPECT_EQ(pct(), 200);
}

TEST(HomePianoFold, ThePreferenceIsReadOnceAndWrittenAsOneOrZero) {
  Rig rig;
  EXPECT_FALSE(rig.console->pianoFolded());
  rig.console->setPianoFolded(true);
  EXPECT_EQ(rig.storage.get(HOME_PIANO_COLLAPSED_KEY), "1");
  EXPECT_TRUE(rig.make()->pianoFolded()) << "a new mount reads it";
  rig.console->setPianoFolded(false);
  EXPECT_EQ(rig.storage.get(HOME_PIANO_COLLAPSED_KEY), "0");
  EXPECT_FALSE(rig.make()->pianoFolded());
  // Written past the console, straight to storage. The assert matters because a failed write would
  // leave "0" there and the next check would pass for the wrong reason.
  ASSERT_TRUE(rig.storage.store->set(HOME_PIANO_COLLAPSED_KEY, "yes").ok());
  EXPECT_FALSE(rig.make()->pianoFolded()) << "anything but 1 is unfolded";
}

TEST(HomeSheetPortTest, OpenReachesAMountedScreenOnly) {
  HomeSheetPort port;
  QStringList got;
  QObject::connect(&port, &HomeSheetPort::openRequested, [&](const QString& s) { got << s; });
  EXPECT_FALSE(port.open("drums"));
  port.mount();
  EXPECT_TRUE(port.open("timesig"));
  port.unmount();
  port.unmount();  // an extra unmount changes nothing
  EXPECT_FALSE(port.open("timer"));
  // Only the request made while mounted was emitted; the refused ones were not queued for later.
  EXPECT_EQ(got, QStringList{"timesig"});
}

}  // namespace
}  // namespace tq::home
