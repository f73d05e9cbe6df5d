/*
 * Runs the strip player against a fake clock and a voice that records its calls, so both the order
 * and the exact millisecond of each call can be checked. Time moves only when a test advances it.
 * The cases cover edge taps, swipes, shared keys, the mouse, the voice's life from warming to
 * teardown, and MIDI lighting. The last test puts the model on top, with a tour made of two
 * lambdas.
 */
#include "piano/strip_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../foundation/tests/fake_timers.h"
#include "piano/piano_screen.h"

namespace tq::piano {
namespace {

// The voice's calls as text, with the fake clock's time: "10 on 60/96", "130 off 60".
struct Rig {
  foundation::testing::FakeTimers timers;
  std::vector<std::string> calls;
  int swipes = 0, played = 0;
  // Declared after timers because its initializer makes timers from it and its destructor cancels
  // them; members are destroyed in reverse order, so timers outlives the player.
  StripPlayer player{voice(), events(), [this] { return std::unique_ptr<foundation::OneShotTimer>(timers.make()); }};

  std::string at() { return std::to_string(timers.clock.nowMs()) + " "; }
  StripVoice voice() {
    StripVoice v;
    v.setUp = [this] { calls.push_back(at() + "setup"); };
    v.on = [this](int n, int vel) { calls.push_back(at() + "on " + std::to_string(n) + "/" + std::to_string(vel)); };
    v.off = [this](int n) { calls.push_back(at() + "off " + std::to_string(n)); };
    v.stopIfIdle = [this] { calls.push_back(at() + "idle"); };
    v.teardown = [this] { calls.push_back(at() + "teardown"); };
    return v;
  }
  // litChanged is left empty, so these tests also show that the player runs without it.
  StripEvents events() {
    StripEvents e;
    e.played = [this] { ++played; };
    e.swiped = [this] { ++swipes; };
    return e;
  }
  using Calls = std::vector<std::string>;
};

TEST(StripPlayer, AQuickTapAtTheBottomEdgePlaysA120msNoteAndAHeldOneStartsAfter80ms) {
  Rig rig;
  rig.player.touchStart(1, 60, 100, 90, true);
  rig.timers.advance(30);
  rig.player.touchEnd(1);  // lifted within the 80 ms, not moved
  rig.timers.advance(200);
  // The note starts at the lift, at 30, and its own 120 ms end at 150.
  EXPECT_EQ(rig.calls, (Rig::Calls{"0 setup", "30 on 60/96", "150 off 60"}));

  rig.calls.clear();
  rig.player.touchStart(2, 62, 100, 90, true);
  // The clock stands at 230, so this stops at 309, one millisecond before the hold runs out.
  rig.timers.advance(79);
  EXPECT_TRUE(rig.calls.empty());
  EXPECT_EQ(rig.player.pendingTaps(), 1);
  rig.timers.advance(1);
  EXPECT_EQ(rig.calls, (Rig::Calls{"310 on 62/96"}));
  EXPECT_TRUE(rig.player.lit(62));
  rig.timers.advance(500);
  rig.player.touchEnd(2);
  // The finger stayed 500 ms after the note began at 310. A held note lasts as long as the finger,
  // not the 120 ms of a tap.
  EXPECT_EQ(rig.calls.back(), "810 off 62");
  EXPECT_EQ(rig.played, 2);
}

TEST(StripPlayer, AnEdgeTouchThatMovedUpOrWasCancelledPlaysNothing) {
  Rig rig;
  rig.player.touchStart(1, 60, 100, 90, true);
  rig.player.touchMove(1, 120, 80);  // 10 px up, but sideways enough to be no swipe
  // No swipe took over, so the touch is still waiting here; the 10 px upwards are what keep it
  // from counting as a tap.
  rig.player.touchEnd(1);
  rig.player.touchStart(2, 60, 100, 90, true);
  rig.player.touchCancel(2);
  rig.timers.advance(300);
  EXPECT_EQ(rig.calls, (Rig::Calls{"0 setup"}));
  EXPECT_EQ(rig.swipes, 0);
}

TEST(StripPlayer, ASwipeUpTakesOverAfter8pxAndOpensThePianoPastIts36px) {
  struct Case {
    bool sheet;
    double toY;  // the finger's last y, from 90
    double dx;
    int swipes;
  };
  // From y 90, the first case goes up 50 px and passes 36, while the second goes up 30 and only
  // takes over. The third moves 60 px sideways against 50 up, too flat for a swipe. On the sheet
  // the direction turns round: 50 px down counts and 50 px up doesn't.
  for (const Case c : {Case{false, 40, 5, 1}, Case{false, 60, 5, 0}, Case{false, 40, 60, 0},
                       Case{true, 140, 5, 1}, Case{true, 40, 5, 0}}) {
    Rig rig;
    rig.player.setSheet(c.sheet);
    rig.player.touchStart(1, 60, 100, 90, true);
    rig.player.touchMove(1, 100 + c.dx, c.toY);
    rig.player.touchEnd(1);
    rig.timers.advance(300);
    EXPECT_EQ(rig.swipes, c.swipes) << c.sheet << " " << c.toY << " " << c.dx;
    if (c.swipes) EXPECT_EQ(rig.calls, (Rig::Calls{"0 setup"})) << "a swipe plays nothing";
  }
  // A swipe that starts on a sounding key stops it.
  Rig rig;
  // Not at the bottom edge, so the key sounds at once, with no hold.
  rig.player.touchStart(1, 60, 100, 30, false);
  rig.player.touchMove(1, 100, 10);
  EXPECT_EQ(rig.calls, (Rig::Calls{"0 setup", "0 on 60/96", "0 off 60"}));
  EXPECT_FALSE(rig.player.lit(60));
}

TEST(StripPlayer, TwoTouchesOnOneKeyStartOneNoteAndEitherReleaseStopsIt) {
  Rig rig;
  rig.player.touchStart(1, 64, 100, 20, false);
  rig.player.touchStart(2, 64, 104, 22, false);
  rig.player.touchEnd(2);
  rig.player.touchEnd(1);
  // The first lift stops the note although the other finger still rests on the key, and the second
  // lift sends nothing.
  EXPECT_EQ(rig.calls, (Rig::Calls{"0 setup", "0 on 64/96", "0 off 64"}));
}

TEST(StripPlayer, TheMouseSoundsAtOnceAndMovingToAnotherKeyReleasesTheFirst) {
  Rig rig;
  rig.player.mouseDown(60);
  // The same key again, as when the pointer moves within it: no second on.
  rig.player.mouseDown(60);
  rig.player.mouseDown(61);
  rig.player.mouseUp();
  EXPECT_EQ(rig.calls, (Rig::Calls{"0 setup", "0 on 60/96", "0 off 60", "0 on 61/96", "0 off 61"}));
}

TEST(StripPlayer, TheVoiceIsWarmedOnShowFreedWhenIdleAndTornDownWhenHidden) {
  Rig rig;
  rig.player.shown();
  rig.timers.advance(1200);
  EXPECT_EQ(rig.calls, (Rig::Calls{"0 setup", "1200 idle"}));
  rig.player.touchStart(1, 60, 100, 20, false);
  // Setup, idle and on. The idle stop doesn't undo the setup, so the touch needs no new one.
  EXPECT_EQ(rig.calls.size(), 3u) << "set up once";
  rig.timers.advance(100);
  rig.player.touchEnd(1);
  // Released at 1300, the voice would go idle at 2800; this stops at 2799, just before.
  rig.timers.advance(1499);
  rig.player.touchStart(1, 62, 100, 20, false);  // cancels the idle stop
  rig.player.touchEnd(1);
  rig.timers.advance(1500);
  // The idle time is counted afresh from the second release: 2799 plus 1500 is 4299, with no idle
  // call at 2800.
  EXPECT_EQ(rig.calls, (Rig::Calls{"0 setup", "1200 idle", "1200 on 60/96", "1300 off 60", "2799 on 62/96",
                                   "2799 off 62", "4299 idle"}));
  rig.calls.clear();
  rig.player.touchStart(3, 65, 100, 90, true);
  rig.player.hidden();
  // Well past the 80 ms hold, so a timer that had survived hidden would show up as an on.
  rig.timers.advance(500);
  EXPECT_EQ(rig.calls, (Rig::Calls{"4299 teardown"})) << "the pending tap went with the strip";
}

TEST(StripPlayer, MidiNotesLightKeysWithoutPlayingThemAgain) {
  Rig rig;
  rig.player.midiNote(67, true);
  EXPECT_TRUE(rig.player.lit(67));
  EXPECT_EQ(rig.played, 1);
  rig.player.midiNote(67, false);
  EXPECT_FALSE(rig.player.lit(67));
  // Not even a setup, since lighting a key needs no voice.
  EXPECT_TRUE(rig.calls.empty());
}

TEST(StripPlayerModel, KeysPlayedDuringTheToolsPlayBeatTellTheTourAndItsEndReleasesThem) {
  foundation::testing::FakeTimers timers;
  bool atBeat = true;
  int told = 0;
  std::vector<std::string> calls;
  StripVoice voice;
  voice.on = [&](int n, int) { calls.push_back("on " + std::to_string(n)); };
  voice.off = [&](int n) { calls.push_back("off " + std::to_string(n)); };
  StripPlayerModel model(
      voice, [&] { return std::unique_ptr<foundation::OneShotTimer>(timers.make()); },
      StripPlayerModel::Tour{[&] { return atBeat; }, [&] { ++told; }});
  model.touchStart(1, 60, 10, 10, false);
  model.touchStart(2, 72, 10, 90, true);
  EXPECT_EQ(told, 1);
  // 72 is at the bottom edge and still waiting, so it is neither lit nor reported to the tour.
  EXPECT_EQ(model.litNotes(), (QVariantList{60}));
  atBeat = false;
  // Called by hand, because this constructor doesn't connect to the tour store.
  model.tourChanged();
  timers.advance(200);
  EXPECT_EQ(calls, (std::vector<std::string>{"on 60", "off 60"})) << "the waiting tap was dropped";
  model.touchStart(3, 62, 10, 10, false);
  EXPECT_EQ(told, 1) << "outside the beat the tour is not told";
}

}  // namespace
}  // namespace tq::piano
