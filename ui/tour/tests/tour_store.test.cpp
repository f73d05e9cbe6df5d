/*
 * Drives the tour's state store and its exploration part directly, with no screen, and reads the
 * result back through state(). Each test builds an object of its own instead of the shared
 * instance, so no phase, signal or overlay carries over between tests. Time matters only to the
 * touch and exploration tests, which use a fake clock. The phase test walks the whole path from
 * idle to done and back; the others call begin() or show an overlay without an offer, which the
 * store permits.
 */
#include <gtest/gtest.h>

#include "base/clock.h"
#include "test_support/fake_clock.h"
#include "tour/tour_store.h"

namespace tq::tour {
namespace {

TEST(TourPhases, OfferOnlyFromIdleAndSkipOnlyWhileStartingOrRunning) {
  TourStore tour;
  tour.skip();
  EXPECT_EQ(tour.state().phase, Phase::idle);
  tour.offer(true, true);
  EXPECT_EQ(tour.state().phase, Phase::offered);
  EXPECT_EQ(tour.state().homeVeil, "rising");
  EXPECT_EQ(tour.state().tunerRestore, std::optional<bool>(true));
  // The phase is already offered, so the call returns before it can overwrite the remembered tuner
  // state with false.
  tour.offer(false);
  EXPECT_EQ(tour.state().tunerRestore, std::optional<bool>(true)) << "a second offer changes nothing";
  tour.skip();
  EXPECT_EQ(tour.state().phase, Phase::offered) << "an offer is declined only through its card";
  EXPECT_FALSE(tour.claimTourAction("timesig"));
  EXPECT_TRUE(tour.tourOwnsPresentation());
  tour.requestStart();
  tour.begin(12);
  EXPECT_TRUE(tour.tourActive());
  EXPECT_TRUE(tour.claimTourAction("timesig"));
  tour.skip();
  EXPECT_EQ(tour.state().phase, Phase::aborting);
  EXPECT_FALSE(tour.claimTourAction("timesig"));
  tour.finish();
  // From done an offer is ignored as well; only reset() leads back to idle, where the next offer
  // is taken.
  tour.offer(false);
  EXPECT_EQ(tour.state().phase, Phase::done);
  tour.reset();
  tour.offer(false);
  EXPECT_EQ(tour.state().phase, Phase::offered) << "replaying works after a reset";
}

TEST(TourSignals, SeenOnlyWhenExactlyTrueAndForgottenAtTheNextBeat) {
  TourStore tour;
  tour.begin(3);
  tour.setBeat(0, "accents");
  // The number 1 would convert to true, but only a real boolean true counts as seen.
  tour.setSignal("accentTapped", 1);
  EXPECT_FALSE(tour.state().signalsSeen.contains("accentTapped"));
  tour.setSignal("grooveOn", true);
  tour.setSignal("grooveOn", false);
  EXPECT_TRUE(tour.state().signalsSeen.contains("grooveOn"));
  tour.setBeat(1, "groove");
  EXPECT_FALSE(tour.state().signalsSeen.contains("grooveOn"));
  EXPECT_EQ(tour.state().signals_.value("grooveOn"), QVariant(false)) << "signals stay across beats";
  EXPECT_TRUE(tour.atBeat({"ts", "groove"}));
  tour.begin(3);
  EXPECT_TRUE(tour.state().signals_.isEmpty()) << "a new run starts without signals";
}

TEST(TourTouches, AcknowledgeOnlyInsideThePromptsHole) {
  test_support::FakeClock clock;
  // The clock has to be in place before the store is built, because the store's constructor passes
  // the process clock on to its exploration. It is taken out again at the end, since it lives only
  // as long as this test.
  setProcessClock(&clock);
  TourStore tour;
  tour.begin(1);
  // The hole spans 100 to 150 on both axes, so x = 99 misses by one and (150, 150) is its far
  // corner.
  tour.showPrompt({100, 100, 50, 50}, {});
  tour.noteTourTouch(99, 120);
  EXPECT_FALSE(tour.state().acked);
  EXPECT_EQ(tour.exploration().lastInputAt(), clock.nowMs()) << "every touch is noted while running";
  tour.noteTourTouch(150, 150);
  EXPECT_TRUE(tour.state().acked) << "the edge counts";
  // Showing a line clears the earlier acknowledgement, and the touch that follows lies inside the
  // ring, so only the kind of overlay can keep it unacknowledged.
  tour.showLine(QRectF(0, 0, 10, 10), TourLine{.text = "Hello"});
  tour.noteTourTouch(5, 5);
  EXPECT_FALSE(tour.state().acked) << "lines are not acknowledged by touch";
  setProcessClock(nullptr);
}

TEST(TourTouches, NextIsTakenOnceAndOnlyWhenTheLineWaitsForIt) {
  TourStore tour;
  tour.begin(1);
  tour.showLine(std::nullopt, TourLine{.text = "Hello"});
  const int seq = tour.state().spotSeq;
  EXPECT_FALSE(tour.tapToContinue()) << "before Next shows";
  tour.setNextReady(seq + 1);
  EXPECT_FALSE(tour.state().nextReady) << "a stale sequence";
  tour.setNextReady(seq);
  tour.setPaused(true);
  EXPECT_FALSE(tour.tapToContinue());
  tour.setPaused(false);
  EXPECT_FALSE(tour.tapToContinue(seq - 1));
  EXPECT_TRUE(tour.tapToContinue(seq));
  EXPECT_FALSE(tour.tapToContinue(seq)) << "twice on one line";
  EXPECT_EQ(tour.state().skipSeq, 1);
  // Next is made ready for this line too, which leaves its own advance time as the one reason for
  // the refusal.
  tour.showLine(std::nullopt, TourLine{.text = "Auto", .autoAdvanceMs = 1200.0});
  tour.setNextReady(tour.state().spotSeq);
  EXPECT_FALSE(tour.tapToContinue()) << "a line that advances by itself";
}

TEST(TourOverlay, FadesFollowHowItWasCleared) {
  TourStore tour;
  tour.showPrompt({0, 0, 10, 10}, {.cmd = "Tap"});
  tour.clearOverlay("tap");
  EXPECT_DOUBLE_EQ(tour.state().out.spot, TAP_FADE_MS);
  EXPECT_DOUBLE_EQ(tour.state().out.scrim, FADE_MS);
  // This is the one word that shortens the scrim's fade too; a tap shortens only the spot's.
  tour.clearOverlay("snap-all");
  EXPECT_DOUBLE_EQ(tour.state().out.spot, SNAP_MS);
  EXPECT_DOUBLE_EQ(tour.state().out.scrim, SNAP_MS);
  EXPECT_EQ(tour.state().holeRect, std::optional<QRectF>(QRectF(0, 0, 10, 10))) << "the hole stays until clearSpot";
  tour.clearSpot();
  EXPECT_FALSE(tour.state().holeRect);
}

TEST(TourOverlay, ExitControlsAreDisabledOnlyWhileRunning) {
  TourStore tour;
  EXPECT_FALSE(tour.exitDisabled("tap:close"));
  tour.begin(1);
  EXPECT_TRUE(tour.exitDisabled("tap:close"));
  EXPECT_FALSE(tour.exitDisabled("tap:record"));
  tour.skip();
  EXPECT_FALSE(tour.exitDisabled("tap:close"));
}

TEST(TourExplorationStore, EnterResumeAndSurfaces) {
  test_support::FakeClock clock;
  TourExploration ex(clock);
  ex.resume();
  EXPECT_TRUE(ex.resumePending()) << "a resume may come while not exploring";
  ex.enter();
  EXPECT_FALSE(ex.resumePending());
  const int rev = ex.revision();
  ex.enter();
  EXPECT_EQ(ex.revision(), rev) << "entering twice counts once";
  ex.mount("a", {"drums", {}});
  // Mounting under a key already in use replaces the surface, so one name is left and not two.
  ex.mount("a", {"timer", {}});
  EXPECT_EQ(ex.surfaceNames(), QStringList{"timer"});
  ex.reset();
  EXPECT_FALSE(ex.active());
  EXPECT_EQ(ex.surfaceNames(), QStringList{"timer"}) << "surfaces stay through a reset";
  ex.unmount("a");
  EXPECT_TRUE(ex.surfaces().isEmpty());
}

}  // namespace
}  // namespace tq::tour
