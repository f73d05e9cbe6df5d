/*
 * Drives the tour runner through runs on fake time and checks what it leaves behind: store state,
 * tracked events, and the room of metronome, tuner, last backing and level. A test fills in the
 * fixture's screen and beats, calls start(), then moves time until a state is reached. After
 * moving nav or mounting a surface, a test calls checkWander itself. Bounds are given in polls
 * because the runner looks at its conditions at intervals. The last tests check card placement,
 * hole clamping and the last-backing filter without a runner.
 */
#include <gtest/gtest.h>

#include "runner_fixture.h"
#include "tour/demo_content.h"

namespace tq::tour {
namespace {

using testing::RunnerFixture;

class Runner : public ::testing::Test, public RunnerFixture {
 protected:
  // Runs one prompt on the beat dots, done when `done` is, and waits until its spotlight shows.
  void showAccents(bool& done) {
    // `done` is captured by reference, so the caller's variable has to outlive the run. The ASSERT
    // below returns from this helper only, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    screen["beatDots"] = QRectF(500, 500, 200, 40);
    beats = {prompt("accents", "beatDots", [&done] { return done; })};
    start();
    ASSERT_TRUE(timers.advanceUntil([&] { return store->state().overlay == "prompt"; }, 6000));
  }
};

// Beat a runs 300 ms before the pause and 700 ms after it, so b is noted no earlier than 300 +
// 60000 + 700 = 61000. Had the pause counted, b would come right after the resume, near 60300.
TEST_F(Runner, PausedTimeIsNotCountedInAnyWait) {
  beats = {freeBeat("a", 1000), marker("b"), freeBeat("c", 0), marker("d")};
  start();
  timers.advance(300);
  store->setPaused(true);
  timers.advance(60000);
  store->setPaused(false);
  ASSERT_TRUE(timers.advanceUntil([&] { return marks.contains("b"); }, 5000));
  EXPECT_GE(marks["b"], 61000) << "a minute hidden does not shorten the beat";
  EXPECT_LE(marks["b"], 61000 + 2 * POLL_MS);
  ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 5000));
  EXPECT_EQ(count("tour_completed"), 1);
  EXPECT_EQ(store->state().phase, Phase::done);
}

TEST_F(Runner, SkipIsSeenWithinOnePollAndTheRoomIsPutBack) {
  screen["dial"] = QRectF(600, 400, 80, 80);
  metronomeOn = false;
  tuner = true;
  lastBacking = QStringLiteral(R"({"backingId":"b-mine"})");
  beats = {prompt("start", "dial", [] { return false; })};
  start();
  // runTour runs up to its first wait inside start(), so the tuner is off and the snapshot is kept
  // before the test moves time.
  EXPECT_FALSE(tuner) << "the tuner is off while the tour runs";
  ASSERT_TRUE(kept.has_value()) << "a kill from here on is put back at the next start";
  EXPECT_EQ(kept->metronome, QVariant(metronomeSettings));
  EXPECT_EQ(kept->lastBacking, lastBacking);
  EXPECT_TRUE(kept->tunerOn);
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().overlay == "prompt"; }, 6000));
  // Both changes come after the start, and neither may outlive the run: the click ends off and the
  // last backing returns to b-mine.
  metronomeOn = true;  // the user started the click
  lastBacking = QStringLiteral(R"({"backingId":"%1"})").arg(QString::fromLatin1(DEMO_BACKING_ID));
  runner->stopTour();
  timers.advance(POLL_MS);
  EXPECT_EQ(count("tour_skipped"), 1);
  EXPECT_EQ(last("tour_skipped")->properties.value("step"), "start");
  ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 5000));
  EXPECT_EQ(store->state().phase, Phase::idle);
  EXPECT_FALSE(metronomeOn);
  EXPECT_TRUE(tuner) << "the tuner comes back after a skipped tour";
  EXPECT_EQ(lastBacking, QStringLiteral(R"({"backingId":"b-mine"})")) << "the demo backing does not stay the last one";
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(cleanups, 2) << "demo content goes when the run starts and at its end";
  EXPECT_FALSE(kept.has_value());
  // Set by dropSnapshot: the metronome restore had already run when the snapshot went. Dropping it
  // earlier would leave nothing to put back if the process died during the restore.
  EXPECT_TRUE(keptWhenDropped);
  EXPECT_EQ(duck, 1);
}

TEST_F(Runner, APromptAlreadyDoneShowsNoSpotlightAndKeepsItsAfterTime) {
  screen["dial"] = QRectF(600, 400, 80, 80);
  // settle takes no time and the prompt is done at its first look, so its after-time of 2000 ms is
  // what stands between the start and next.
  beats = {freeBeat("settle", 0), prompt("start", "dial", [] { return true; }, 2000), marker("next")};
  start();
  ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 10000));
  EXPECT_EQ(store->state().spotSeq, 0) << "no spotlight was shown";
  EXPECT_GE(marks["next"], 2000);
  EXPECT_LE(marks["next"], 2000 + 2 * POLL_MS);
}

TEST_F(Runner, ATargetBelowTheFoldIsScrolledIntoViewBeforeTheHoleShows) {
  screen["jSongRow"] = QRectF(100, 900, 300, 60);
  int scrolls = 0;
  // The window is 800 high and the row starts at y 900. The first call moves it to 400 and answers
  // true for having scrolled; a later call finds it in view and answers false, so scrolls counts
  // real moves.
  reveal = [&](const QString& name, double) {
    if (name != "jSongRow" || screen["jSongRow"].y() < 800) return false;
    ++scrolls;
    screen["jSongRow"].moveTop(400);
    return true;
  };
  bool done = false;
  beats = {prompt("jtour", "jSongRow", [&] { return done; })};
  start();
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().overlay == "prompt"; }, 10000));
  EXPECT_EQ(scrolls, 1);
  // The row after the scroll, (100, 400, 300, 60), grown by 8 on each side.
  EXPECT_EQ(store->state().holeRect, QRectF(92, 392, 316, 76));
  done = true;
  ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 5000));
  EXPECT_EQ(count("tour_completed"), 1);
}

TEST_F(Runner, ATargetGoneForLongerThanTheLostTimeEndsThePromptUnanswered) {
  screen["paPlay"] = QRectF(600, 700, 60, 60);
  beats = {prompt("play1", "paPlay", [] { return false; })};
  start();
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().overlay == "prompt"; }, 6000));
  screen.remove("paPlay");
  ASSERT_TRUE(timers.advanceUntil([&] { return !store->state().holeRect; }, FOLLOW_MS + 2 * POLL_MS))
      << "the hole goes with its control";
  store->setPaused(true);
  timers.advance(30000);
  store->setPaused(false);
  EXPECT_EQ(count("tour_prompt_unanswered"), 0) << "paused time does not count as lost";
  // Two waits bracket the limit: until two polls short of SIGNAL_LOST_MS nothing is reported, and
  // within the next four polls exactly one event is.
  timers.advance(SIGNAL_LOST_MS - 2 * POLL_MS);
  EXPECT_EQ(count("tour_prompt_unanswered"), 0);
  timers.advance(4 * POLL_MS);
  ASSERT_EQ(count("tour_prompt_unanswered"), 1);
  EXPECT_EQ(last("tour_prompt_unanswered")->properties.value("why"), QStringLiteral("il controllo non è più montato"));
  EXPECT_TRUE(store->exploration().active());
  EXPECT_EQ(store->state().phase, Phase::running) << "a lost target never ends the tour";
}

TEST_F(Runner, TwoTouchesWithoutEffectEndThePromptAndResumingShowsItAgainOnANewScreen) {
  bool done = false;
  ASSERT_NO_FATAL_FAILURE(showAccents(done));
  const int firstSpot = store->state().spotSeq;
  for (int touch = 0; touch < 2; ++touch) {
    // The point is the centre of the beatDots rectangle, 500 + 200 / 2 and 500 + 40 / 2, so the
    // touch lands on the target.
    store->noteTourTouch(600, 520);
    ASSERT_TRUE(store->state().acked);
    timers.advance(ACK_GRACE_MS + 2 * POLL_MS);
    EXPECT_FALSE(store->state().acked) << "a touch without effect is forgotten after the grace";
  }
  ASSERT_EQ(count("tour_prompt_unanswered"), 1);
  EXPECT_EQ(last("tour_prompt_unanswered")->properties.value("why"), QStringLiteral("2 tocchi senza risposta"));
  store->exploration().resume();
  // A higher spotSeq proves that a new spotlight was shown, not that the old one is still
  // standing.
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().spotSeq > firstSpot; }, 10000));
  EXPECT_EQ(resets, 1) << "the screen is rebuilt under a new key";
  EXPECT_TRUE(nav.current()->key.startsWith("home-0:tour:"));
  EXPECT_FALSE(store->exploration().active());
  done = true;
  ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 5000));
  EXPECT_EQ(count("tour_completed"), 1);
}

TEST_F(Runner, WanderingToAnotherScreenPausesTheBeatUntilTheUserComesBack) {
  bool done = false;
  ASSERT_NO_FATAL_FAILURE(showAccents(done));
  // The copy lets the test go back to the very same home-0 key, which is how a user returning
  // unaided differs from a rebuilt screen.
  const NavState home = nav;
  nav.routes << NavRoute{"Projects", "projects-1", {}};
  nav.index = 1;
  runner->checkWander();
  EXPECT_TRUE(store->exploration().active());
  done = true;  // acting elsewhere does not finish the beat while wandering
  timers.advance(1000);
  EXPECT_FALSE(finished());
  nav = home;
  runner->checkWander();
  ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 10000));
  EXPECT_EQ(resets, 0) << "coming back unaided keeps the same screen";
  EXPECT_EQ(count("tour_completed"), 1);
}

TEST_F(Runner, ARecordingAndAnOffPathSheetAreStoppedAndClosedBeforeTheSceneIsRebuilt) {
  bool done = false;
  ASSERT_NO_FATAL_FAILURE(showAccents(done));
  const int firstSpot = store->state().spotSeq;
  int dismissed = 0;
  QStringList order;
  // The callback plays the sheet's own closing: it notes whether the take was still running, then
  // unmounts itself. Without the unmount the surface would stay open as far as exploration knows.
  store->exploration().mount("drums-sheet", {"drums", [&] {
                                               ++dismissed;
                                               order << (recording ? "dismissed while recording" : "dismissed");
                                               store->exploration().unmount("drums-sheet");
                                             }});
  recording = true;
  // stopRecording uses up this count and leaves recording true, so the runner has to see that the
  // take still runs and ask again.
  swallowedStops = 1;  // the user had just stopped another take: the first stop is swallowed
  runner->checkWander();
  EXPECT_TRUE(store->exploration().active()) << "a sheet the beat does not allow is wandering";
  store->exploration().resume();  // "Complete the tour"
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().spotSeq > firstSpot; }, 10000));
  EXPECT_FALSE(recording) << "the take is stopped (and so kept) before the scene is rebuilt";
  // One entry without the suffix proves the order: the take had ended before the sheet was closed.
  EXPECT_EQ(order, QStringList{"dismissed"});
  EXPECT_EQ(dismissed, 1);
  done = true;
  ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 5000));
}

TEST_F(Runner, ALineTheUserAlreadyTriedWhileWanderingIsNotShownAgain) {
  screen["pillAccel"] = QRectF(300, 300, 100, 40);
  screen["pillTimer"] = QRectF(420, 300, 100, 40);
  TourBeat b;
  b.kind = BeatKind::lines;
  b.id = "pills";
  b.lines = {TourLine{"Your tempo trainer.", "Increases or decreases the BPM automatically.", "pillAccel"},
             TourLine{"TIMER", "Stops the metronome after a set duration.", "pillTimer"}};
  beats = {b};
  start();
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().line && store->state().line->anchor == "pillAccel"; }, 6000));
  // Opening the accelerator surface is what marks pillAccel as explored. It also counts as
  // wandering, so the lines beat holds until the surface is gone.
  store->exploration().mount("acc", {"accelerator", [&] { store->exploration().unmount("acc"); }});
  runner->checkWander();
  ASSERT_TRUE(store->exploration().active());
  store->exploration().unmount("acc");  // the user closes the trainer's sheet again
  runner->checkWander();
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().line && store->state().line->anchor == "pillTimer"; }, 6000))
      << "the trainer's line was explored; the beat goes on with the timer's";
  EXPECT_EQ(resets, 0);
}

TEST_F(Runner, ASecondRunReturnsAtOnce) {
  beats = {freeBeat("a", 5000)};
  start();
  // The second task is ready without time moving, and the first run goes on undisturbed.
  auto second = runner->runTour();
  EXPECT_TRUE(second.isReady());
  EXPECT_FALSE(finished());
  EXPECT_EQ(count("tour_started"), 1);
}

// Settings' "Replay the tour" pressed while a tour runs: the run ends and puts the room back, the
// tuner stays off for the new offer, and the offer carries the tuner state from before the first one.
TEST_F(Runner, AReplayDuringARunOffersTheTourAgainWithTheTunerFromBeforeTheFirst) {
  tuner = true;
  // offer is handed a value, not the tuner itself, so the test switches the tuner off on the next
  // line.
  store->offer(tuner);  // what the first offer does
  tuner = false;
  bool done = false;
  ASSERT_NO_FATAL_FAILURE(showAccents(done));
  // replay gets false here, the tuner's state now, yet tunerRestore must stay true from the first
  // offer. Taking the new value would leave the tuner off after the replayed tour.
  store->replay(tuner);
  ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 5000));
  EXPECT_EQ(store->state().phase, Phase::offered);
  EXPECT_EQ(restores, 1);
  EXPECT_FALSE(tuner) << "the tuner keeps quiet under the new offer";
  EXPECT_EQ(store->state().tunerRestore, std::optional<bool>(true)) << "declining the new offer brings the tuner back";

  store->requestStart();
  task.emplace(runner->runTour());
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().overlay == "prompt"; }, 6000));
  runner->stopTour();
  ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 5000));
  EXPECT_TRUE(tuner) << "the replayed tour, skipped, puts back the tuner of before the first";
}

TEST_F(Runner, AnExceptionInABeatEndsTheRunAsSkippedAndStillRestores) {
  metronomeSettings = "before";
  // The co_return that is never reached makes the lambda a coroutine, so the exception is kept in
  // the Task and comes out where it is awaited. A plain function would throw from the call itself.
  beats = {freeBeat("a", 100), freeBeat("boom", 0, []() -> QCoro::Task<> {
             throw std::runtime_error("beat failed");
             co_return;
           }),
           marker("never")};
  start();
  ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 5000));
  EXPECT_FALSE(marks.contains("never"));
  EXPECT_EQ(count("tour_skipped"), 1);
  EXPECT_EQ(last("tour_skipped")->properties.value("step"), "boom");
  EXPECT_EQ(errors, QStringList{"tour: beat failed"});
  EXPECT_EQ(restores, 1);
  EXPECT_EQ(store->state().phase, Phase::idle);
}

TEST_F(Runner, AnExceptionInTheRestoreStillEndsTheTour) {
  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete);
    // The second pass reuses the runner, so the finished task, the store and the error list are
    // cleared first, or it would read the first pass's results.
    task.reset();
    store->reset();
    errors.clear();
    restoreThrows = true;
    beats = {freeBeat("a", 100)};
    start();
    if (!complete) runner->stopTour();
    ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 5000));
    EXPECT_EQ(store->state().phase, complete ? Phase::done : Phase::idle);
    EXPECT_EQ(errors, QStringList{"tour-restore: transport gone"});
    EXPECT_FALSE(kept.has_value()) << "a later start does not put back a room the user has since changed";
  }
}

TEST_F(Runner, LinesWaitForNextOrAdvanceByThemselves) {
  screen["tsWindow"] = QRectF(300, 300, 400, 50);
  TourBeat b;
  b.kind = BeatKind::lines;
  b.id = "smart";
  TourLine auto1{{}, "These are the Smart Features", "tsWindow"};
  // autoAdvanceMs separates the two lines: this one goes on by itself after 2600 ms, while the
  // next sets none and stands until it is tapped.
  auto1.autoAdvanceMs = 2600;
  TourLine manual{"TIMER", "Stops the metronome after a set duration.", "tsWindow"};
  b.lines = {auto1, manual};
  beats = {b, marker("after")};
  start();
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().line.has_value(); }, 6000));
  const double shownAt = timers.elapsed();
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().line && store->state().line->eb == "TIMER"; }, 6000));
  // The gap, then one more look to see the target stand still.
  EXPECT_NEAR(timers.elapsed() - shownAt, 2600 + FADE_MS + LINE_GAP_MS + STABLE_POLL_MS, 2 * POLL_MS);
  timers.advance(120000);
  EXPECT_FALSE(marks.contains("after")) << "a manual line waits for Next";
  // Next is made ready for the spotlight now showing, named by its spotSeq; the tap that follows
  // is then accepted and answers true.
  store->setNextReady(store->state().spotSeq);
  EXPECT_TRUE(store->tapToContinue());
  ASSERT_TRUE(timers.advanceUntil([&] { return marks.contains("after"); }, 2000));
}

TEST_F(Runner, AVeiledNavigationLiftsTheVeilAtOnceOnSkip) {
  TourBeat nav1;
  nav1.kind = BeatKind::nav;
  nav1.id = "to-home-1";
  nav1.route = "Scores";
  nav1.awaitAnchor = "scAdd";
  nav1.veilMs = 350;
  beats = {nav1};
  start();
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().veil; }, 2000));
  // The skip lands while the veil is up and before the route changes. The veil has to go within
  // its own 350 ms, and Scores must not be pushed.
  runner->stopTour();
  timers.advance(350);
  EXPECT_FALSE(store->state().veil);
  EXPECT_TRUE(navigated.isEmpty()) << "a skipped navigation goes nowhere";
}

TEST_F(Runner, QuietDownStopsTheRoomUnlessTheUserWanderedMeanwhile) {
  metronomeOn = true;
  // A Task can be moved but not copied; the optional holds it so that the test can look at it
  // while time moves.
  auto task1 = [&] {
    std::optional<QCoro::Task<>> t;
    t.emplace(runner->silenceRoom(600));
    return t;
  };
  runner = std::make_unique<TourRunner>(*store, deps());
  // silenceRoom is called here outside runTour, so the test begins the run on the store itself.
  store->begin(1);
  // Both fades are asked for at 0. The first stops the room at 600 and is done by 1100, after the
  // play-out. The second waited for it and has not finished when the user wanders, so it ends
  // without stopping the click.
  auto first = task1();
  auto second = task1();
  timers.advance(600);
  EXPECT_FALSE(metronomeOn);
  EXPECT_EQ(intents().home->fields().value("drumsPanel"), false) << "the open sheet is closed";
  timers.advance(500);  // the stopped players play out
  EXPECT_TRUE(first->isReady());
  EXPECT_FALSE(second->isReady()) << "two fades never overlap";
  metronomeOn = true;
  store->exploration().enter();
  timers.advance(700);
  EXPECT_TRUE(second->isReady());
  EXPECT_TRUE(metronomeOn) << "the user's own playing is not cut";
  EXPECT_EQ(duck, 1);
}

// A player asked to stop still plays for a moment (its own turn, then what it had already rendered):
// the level comes back only after it has stopped, or the end of the song is heard at full level.
TEST_F(Runner, AfterAQuietDownTheLevelComesBackOnlyOnceThePlayersHaveStoppedAndPlayedOut) {
  struct Case {
    const char* player;
    bool metronome;
  };
  // Three players report through store signals. The last row has no signal and uses the metronome,
  // which stopMetronome switches off at once.
  const Case cases[] = {{"studioPlaying", false}, {"gpPlaying", false}, {"chartPlaying", false}, {nullptr, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player ? c.player : "metronome");
    runner = std::make_unique<TourRunner>(*store, deps());
    store->begin(1);
    if (c.player) store->setSignal(c.player, true);
    metronomeOn = c.metronome;
    std::optional<QCoro::Task<>> quiet;
    quiet.emplace(runner->silenceRoom(600));
    // Three polls past the end of the fade the player's signal is still set, so the level has to
    // stay at 0. It may rise only once the signal has cleared and the play-out has passed.
    timers.advance(600 + 3 * POLL_MS);
    if (c.player) {
      EXPECT_EQ(duck, 0) << "still playing";
      store->setSignal(c.player, false);  // the screen has stopped it
    }
    timers.advance(POLL_MS + 100);
    EXPECT_EQ(duck, 0) << "what it had rendered still plays out";
    timers.advance(600);
    EXPECT_EQ(duck, 1);
    EXPECT_TRUE(quiet->isReady());
    // Gives the next row a fresh store. quiet is declared inside the loop, so it is gone before
    // the next row replaces the runner it runs on.
    store->reset();
  }
  // A player that never says it stopped does not keep the room silent for good.
  runner = std::make_unique<TourRunner>(*store, deps());
  store->begin(1);
  store->setSignal("gpPlaying", true);
  std::optional<QCoro::Task<>> quiet;
  quiet.emplace(runner->silenceRoom(600));
  // The signal is never cleared, so this is the wait giving up: by 3000 ms after the fade the
  // level is back and the task has ended.
  timers.advance(600 + 3000);
  EXPECT_EQ(duck, 1);
  EXPECT_TRUE(quiet->isReady());
}

// One row for chooseCardPlacement: name labels a failure, others are the rectangles of further
// anchors, and expected pairs the side with the sideways shift.
struct PlacementCase {
  const char* name;
  QRectF target;
  QList<QRectF> others;
  CardSide preferred;
  double winW, winH;
  CardPlacement expected;
};

TEST(CardPlacement, TheCheapestSideAndShiftAvoidTheOtherAnchors) {
  const QSizeF card(300, 120);
  // With a gap of 12, a 300 by 120 card above the fourth target covers y 168 to 288. Centred on x
  // 320 it would span 170 to 470 and hit the block that ends at x 300; shifted by 140 it spans 310
  // to 610 and clears it. The small anchor at x 560 ends at y 110, above the card. Below is
  // blocked the same way, so the preferred side wins. In the third row the control at y 150 to 230
  // cuts into that band, while below, from y 352, is free.
  const PlacementCase cases[] = {
      {"nothing else on screen", QRectF(100, 300, 80, 40), {}, CardSide::above, 390, 760, {CardSide::above, 0}},
      {"an anchor holding the target counts for nothing", QRectF(100, 300, 80, 40), {QRectF(0, 0, 390, 760)},
       CardSide::above, 390, 760, {CardSide::above, 0}},
      {"a control above sends the card below", QRectF(40, 300, 310, 40), {QRectF(40, 150, 310, 80)}, CardSide::above,
       390, 760, {CardSide::below, 0}},
      {"both sides taken on the left: the first shift clear of them", QRectF(300, 300, 40, 40),
       {QRectF(100, 100, 200, 200), QRectF(100, 340, 200, 200), QRectF(560, 100, 10, 10)}, CardSide::above, 800, 580,
       {CardSide::above, 140}},
      {"an anchor outside the window is ignored", QRectF(100, 300, 80, 40), {QRectF(500, 0, 50, 50)}, CardSide::below,
       390, 760, {CardSide::below, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseCardPlacement(c.target, card, 12, c.others, c.preferred, c.winW, c.winH, 0), c.expected);
  }
}

// The hole is grown by the margin, then kept 3 px inside the window, or below the inset if that is
// larger. In the second row -8 to 58 becomes 3 to 58, a width of 55; with an inset of 44 the
// height shrinks to 58 - 44 = 14. In the fourth the right edge 1306 is cut to 1277, leaving 33. A
// window of 0 by 0 is not clamped against, so the last row is only grown.
TEST(CardPlacement, HolesGrowAndStayInsideTheWindow) {
  struct Case {
    QRectF rect;
    double margin, w, h, inset;
    QRectF expected;
  } cases[] = {
      {QRectF(100, 100, 50, 50), 8, 1280, 800, 0, QRectF(92, 92, 66, 66)},
      {QRectF(0, 0, 50, 50), 8, 1280, 800, 0, QRectF(3, 3, 55, 55)},
      {QRectF(0, 0, 50, 50), 8, 1280, 800, 44, QRectF(3, 44, 55, 14)},
      {QRectF(1250, 780, 50, 50), 6, 1280, 800, 0, QRectF(1244, 774, 33, 23)},
      {QRectF(-10, -10, 20, 20), 6, 0, 0, 0, QRectF(-16, -16, 32, 32)},
  };
  for (const auto& c : cases) EXPECT_EQ(growAndClamp(c.rect, c.margin, c.w, c.h, c.inset), c.expected) << c.rect.x();
}

TEST(LastBacking, TheDemoBackingOrAnUnreadableRecordIsNotKept) {
  // Null answers three inputs: no record, one that does not parse, and the demo's own id. The b1
  // record comes back as its whole JSON text, not just the id.
  EXPECT_EQ(keptLastBacking(std::nullopt), std::nullopt);
  EXPECT_EQ(keptLastBacking(QStringLiteral("not json")), std::nullopt);
  EXPECT_EQ(keptLastBacking(QStringLiteral(R"({"backingId":"%1"})").arg(QString::fromLatin1(DEMO_BACKING_ID))), std::nullopt);
  EXPECT_EQ(keptLastBacking(QStringLiteral(R"({"backingId":"b1"})")), QStringLiteral(R"({"backingId":"b1"})"));
}

}  // namespace
}  // namespace tq::tour
