/*
 * Checks the splash at three levels: the timeline functions as plain arithmetic, SplashRun stepped
 * by hand, and the QML view drawn over a run. The last two install a fake process clock, so time
 * passes only where a test advances it, and nothing moves on until a tick() follows. The clock
 * usually advances in 16 ms frames, so an end time is met by the first frame at or after it; that
 * is why end times are compared with a tolerance of 17 ms.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "firstrun/firstrun_types.h"
#include "firstrun/splash_run.h"
#include "firstrun/splash_timeline.h"
#include "kit/kit.h"
#include "test_support/fake_clock.h"
#include "test_support/qt_app.h"

namespace tq::firstrun {
namespace {

// The cases cover both sides of the 700 width limit, both orientations and both bounds.
TEST(SplashTimeline, TheTypeScaleFollowsTheWindowWithinItsBounds) {
  struct Case {
    double w, h, scale;
  } cases[] = {
      {390, 760, std::sqrt(390.0 * 760) / std::sqrt(304880.0)},          // portrait: W x H
      {760, 390, 1.0},                                                  // wide: min(W, 600) x H, under 1
      {1280, 800, std::sqrt(600.0 * 800) / std::sqrt(304880.0)},        // wide: the width counts to 600
      {700, 500, std::sqrt(700.0 * 500) / std::sqrt(304880.0) * 1.06},  // landscape up to 700 wide
      {320, 300, 1.0},                                                  // small: never under 1
      {4000, 4000, 2.2},                                                // never over 2.2
  };
  // Clamping the expected value matters for the portrait case: 390 x 760 works out at about 0.986,
  // so it is the lower bound that decides there.
  for (const Case& c : cases) EXPECT_NEAR(typeScale(c.w, c.h), std::clamp(c.scale, 1.0, 2.2), 1e-4) << c.w << "x" << c.h;
}

TEST(SplashTimeline, TheLinesAreWrittenInTurnAndTheSentenceEndsOnTime) {
  EXPECT_DOUBLE_EQ(lineStartMs(0), 140);
  EXPECT_DOUBLE_EQ(lineStartMs(1), 790);
  // 1440 + 580 = 2020. The timeline functions do not use writeEnd, so this ties the constant to
  // the line timing it describes.
  EXPECT_DOUBLE_EQ(lineStartMs(2) + T::perLine, T::writeEnd);
  for (int line = 0; line < 3; ++line) {
    EXPECT_DOUBLE_EQ(revealAt(line, lineStartMs(line)), 0);
    EXPECT_NEAR(revealAt(line, lineStartMs(line) + T::perLine), 1, 1e-9);
    // Starts below any share, so the first sample, 0, passes; from then on the reveal may pause
    // but not go back.
    double last = -1;
    for (double t = lineStartMs(line); t <= lineStartMs(line) + T::perLine; t += 10) {
      EXPECT_GE(revealAt(line, t), last);
      last = revealAt(line, t);
    }
    // The pen and the print agree: the time to reveal a share is where the reveal reaches it.
    for (double share : {0.1, 0.5, 0.9}) EXPECT_NEAR(revealAt(line, timeToReveal(line, share)), share, 1e-6);
  }
  // Slow start, fast middle: the curve's shape, not a straight line.
  EXPECT_LT(penCurve(0.25), 0.25);
  EXPECT_GT(penCurve(0.6), 0.6);
}

TEST(SplashTimeline, KeyWordsPrintAsThePenPassesAndOrdinaryWordsLeaveInReadingOrder) {
  const double passed = timeToReveal(1, 0.5);
  // The print lag is still running at this moment, so the word is exactly at 0; half of the 200 ms
  // print later it is at 0.5.
  EXPECT_DOUBLE_EQ(keyPrintAt(1, 0.5, passed + T::printLag), 0);
  EXPECT_NEAR(keyPrintAt(1, 0.5, passed + T::printLag + T::printDur / 2), 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(keyPrintAt(1, 0.5, passed + T::printLag + T::printDur), 1);
  EXPECT_DOUBLE_EQ(evaporationAt(0, T::evapStart), 0);
  EXPECT_DOUBLE_EQ(evaporationAt(0, T::evapStart + T::evapDur), 1);
  EXPECT_DOUBLE_EQ(evaporationAt(3, T::evapStart + 3 * T::evapStep), 0);
  // At 2780 ms word 2, which started at 2740, is about 0.12 gone and word 3, started at 2770,
  // about 0.03.
  EXPECT_GT(evaporationAt(2, T::evapStart + 100), evaporationAt(3, T::evapStart + 100));
  // The exact comparisons hold at both ends because the time share is clamped to 0 or 1 before the
  // easing.
  EXPECT_DOUBLE_EQ(conversionAt(T::convStart), 0);
  EXPECT_DOUBLE_EQ(conversionAt(T::convStart + T::convDur), 1);
  EXPECT_DOUBLE_EQ(flourishAt(T::flourishStart, false), 0);
  EXPECT_DOUBLE_EQ(flourishAt(T::flourishStart + T::flourishDur, false), 1);
  EXPECT_DOUBLE_EQ(flourishAt(SHORT::flourishStart + SHORT::flourishDur, true), 1);
  EXPECT_DOUBLE_EQ(shortWordmarkAt(SHORT::wordmarkStart), 0);
}

TEST(SplashTimeline, TheQuotationHasThreeLinesWithOneKeyWordInTheSecondAndTheThird) {
  ASSERT_EQ(SENTENCE().size(), 3u);
  // Collects the indices in reading order, so comparing the whole list also catches a second key
  // word in a line.
  auto keysIn = [](const SplashLine& line) {
    std::vector<int> keys;
    for (const SplashPiece& p : line)
      if (p.kind == SplashPiece::key) keys.push_back(p.keyIndex);
    return keys;
  };
  EXPECT_TRUE(keysIn(SENTENCE()[0]).empty());
  EXPECT_EQ(keysIn(SENTENCE()[1]), std::vector<int>{0});
  EXPECT_EQ(keysIn(SENTENCE()[2]), std::vector<int>{1});
  EXPECT_TRUE(SENTENCE().front().front().text.startsWith(QChar(0x201C)));
  EXPECT_TRUE(SENTENCE().back().back().text.endsWith(QChar(0x201D)));
  // The built-in name is one word, so it has no space piece and its only piece takes the accent.
  ASSERT_EQ(WORDMARK().size(), 1u);
  EXPECT_TRUE(WORDMARK().back().accent);
  // Stray spaces at the ends and in the middle must not produce empty words or extra space pieces.
  const auto two = wordmarkPieces("  Tarvello   Test ");
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0].text, "Tarvello");
  EXPECT_FALSE(two[0].accent);
  EXPECT_EQ(two[1].text, " ");
  EXPECT_EQ(two[2].text, "Test");
  EXPECT_TRUE(two[2].accent);
}

// The run on a fake clock: each case says what happens when, and when `done` must come.
class SplashRunTest : public ::testing::Test {
 protected:
  // Runs after the members are built, which works because constructing a SplashRun does not read
  // the clock. The destructor's body likewise takes the clock away before the members go.
  SplashRunTest() { setProcessClock(&clock); }
  ~SplashRunTest() override { setProcessClock(nullptr); }

  // Moves the clock in frame steps up to `ms` after the start, ticking each frame.
  void runTo(double ms) {
    while (elapsed + 16 <= ms) step(16);
    // The target is an absolute time since the start, not a duration. For 1000 the loop makes 62
    // frames to 992 and this line adds the remaining 8 ms.
    if (ms > elapsed) step(static_cast<std::int64_t>(ms - elapsed));
  }
  void step(std::int64_t ms) {
    clock.advance(ms);
    elapsed += static_cast<double>(ms);
    run.tick();
    // Keeps the time of the first frame that saw done(); later frames leave it alone.
    if (spy.count() == 1 && !doneAt) doneAt = elapsed;
  }
  // Needs begin() first, as the answers lead to measuring only from the wait phase. No time passes
  // in here, so the run's clock starts at the current elapsed time.
  void ready(bool reduced = false) {
    run.setMotionPreference(reduced);
    run.setFontsSettled("Caveat", "Instrument Sans");
    ASSERT_EQ(run.phaseName(), "measure");
    run.setMeasured(run.measureRound());
  }

  test_support::FakeClock clock;
  // The comma expression exists for its side effect: the Qt application is set up before run and
  // spy, which are declared after it and so built later.
  bool app = (test_support::qtApp(), true);
  SplashRun run;
  QSignalSpy spy{&run, &SplashRun::done};
  double elapsed = 0;
  std::optional<double> doneAt;
};

TEST_F(SplashRunTest, EachFormRunsItsTimelineThenFadesOutAndIsDoneOnce) {
  struct Case {
    const char* name;
    bool shortForm, reduced;
    double doneAt;
  } cases[] = {
      {"full", false, false, T::total + HANDOVER},
      {"short", true, false, SHORT::total + HANDOVER},
      {"reduced motion", false, true, STATIC_HOLD + HANDOVER},
      {"reduced motion, short", true, true, STATIC_HOLD + HANDOVER},
  };
  // Each case makes its own run and measures from its own start, because the fake clock carries on
  // from case to case. The fixture's run stays idle here.
  for (const Case& c : cases) {
    SplashRun r;
    QSignalSpy done(&r, &SplashRun::done);
    const double start = clock.monotonicMs();
    r.begin(c.shortForm);
    r.setMotionPreference(c.reduced);
    r.setFontsSettled({}, {});
    r.setMeasured(r.measureRound());
    ASSERT_EQ(r.phaseName(), "run") << c.name;
    if (c.reduced) EXPECT_DOUBLE_EQ(r.clockMs(), r.total()) << c.name << ": the finished picture at once";
    std::optional<double> at;
    bool fadedBeforeDone = false;
    // 400 frames are 6,400 ms, well past the longest case (4080 + 280 = 4360), so a run that never
    // ends fails the assertion below instead of hanging.
    for (int i = 0; i < 400 && !at; ++i) {
      clock.advance(16);
      r.tick();
      // Proves that the fade was drawn: a run that went straight to finished would have an opacity
      // of 0 and never show a value in between.
      if (r.phaseName() == "handover" && r.opacity() < 1 && r.opacity() > 0) fadedBeforeDone = true;
      if (done.count() > 0) at = clock.monotonicMs() - start;
    }
    ASSERT_TRUE(at) << c.name;
    EXPECT_NEAR(*at, c.doneAt, 17) << c.name;
    EXPECT_TRUE(fadedBeforeDone) << c.name;
    // These three are the calls that could wake a finished run; none may send done() again.
    r.tick();
    r.tap();
    r.windowResized();
    EXPECT_EQ(done.count(), 1) << c.name << ": done exactly once";
  }
}

TEST_F(SplashRunTest, ATapDuringTheWritingJumpsToTheEndAndLeavesAfterItsHold) {
  run.begin(false);
  ready();
  runTo(1000);
  run.tap();
  EXPECT_DOUBLE_EQ(run.clockMs(), T::total) << "the finished picture";
  // Stops at 1504 ms, 16 ms before the hold set by the tap at 1000 runs out at 1520.
  runTo(1000 + TAP_HOLD - 16);
  EXPECT_EQ(run.phaseName(), "run") << "the picture holds";
  runTo(1000 + TAP_HOLD + HANDOVER + 16);
  ASSERT_TRUE(doneAt);
  EXPECT_NEAR(*doneAt, 1000 + TAP_HOLD + HANDOVER, 17);
}

TEST_F(SplashRunTest, AResizeMeasuresAgainAndStartsTheAnimationOver) {
  run.begin(false);
  ready();
  runTo(2000);
  // Keeps the first round's number, which the resize makes stale.
  const int round = run.measureRound();
  run.windowResized();
  EXPECT_EQ(run.phaseName(), "measure");
  EXPECT_DOUBLE_EQ(run.clockMs(), 0);
  run.setMeasured(round);
  EXPECT_EQ(run.phaseName(), "measure") << "an answer for the old layout does not count";
  // The new run starts here, at 2000 ms, so its end is expected at 2000 + 4080 + 280 = 6360.
  run.setMeasured(run.measureRound());
  runTo(2100);
  EXPECT_NEAR(run.clockMs(), 100, 17) << "the clock starts again from 0";
  runTo(2000 + T::total + HANDOVER + 32);
  ASSERT_TRUE(doneAt);
  EXPECT_NEAR(*doneAt, 2000 + T::total + HANDOVER, 17);
}

TEST_F(SplashRunTest, ItGivesUpWaitingOrMeasuringAndIsDoneAtOnce) {
  // No motion preference answer: done after the longest wait, without the animation.
  run.begin(false);
  // Only the fonts are told, so the run stays in its wait phase until the limit.
  run.setFontsSettled({}, {});
  runTo(WAIT_GIVE_UP - 16);
  EXPECT_EQ(spy.count(), 0);
  // The limit is inclusive: the frame at exactly 1600 ms ends the wait, while the one at 1584 did
  // not.
  runTo(WAIT_GIVE_UP);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(run.phaseName(), "finished");

  SplashRun measuring;
  QSignalSpy done(&measuring, &SplashRun::done);
  measuring.begin(true);
  measuring.setMotionPreference(false);
  measuring.setFontsSettled({}, {});
  // 87 frames of 16 ms make 1392, the last frame under the limit; the next one comes at 1408.
  for (int i = 0; i < 87; ++i) {
    clock.advance(16);
    measuring.tick();
  }
  EXPECT_EQ(done.count(), 0) << "1,392 ms of measuring";
  clock.advance(16);
  measuring.tick();
  EXPECT_EQ(done.count(), 1) << "gave up at 1,400 ms";
}

// The drawn splash over the same run: the finished picture shows the wordmark and no sentence words.
TEST(SplashView, TheDrawnSplashEndsOnTheWordmarkWithTheSentenceGone) {
  test_support::qtApp();
  // Declared before the engine and the splash, so it outlives both of them.
  test_support::FakeClock clock;
  setProcessClock(&clock);
  kit::registerKitTypes();
  registerFirstrunTypes();
  QQmlEngine engine;
  engine.addImportPath("qrc:/tq");
  QQmlComponent component(&engine, QUrl("qrc:/tq/Tarvello/Firstrun/qml/TarvelloSplash.qml"));
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  // Declared after the engine and the component, so the item is destroyed before them.
  std::unique_ptr<QQuickItem> splash(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"shortForm", false}, {"productName", "Tarvello"}})));
  ASSERT_TRUE(splash);
  splash->setSize({1280, 800});
  // The string form is needed because the pointer's type is QQuickItem, which has no done() member
  // to point at.
  QSignalSpy done(splash.get(), SIGNAL(done()));
  auto* run = splash->findChild<SplashRun*>("run:splash");
  ASSERT_NE(run, nullptr);
  // The fake clock stands still in this loop, so neither time limit can pass. Reaching "run"
  // therefore takes real answers from the event loop.
  for (int i = 0; i < 20 && run->phaseName() != "run"; ++i) QCoreApplication::processEvents();
  ASSERT_EQ(run->phaseName(), "run") << "the preference is answered and the boxes measured without help";
  EXPECT_FALSE(run->handFamily().isEmpty()) << "the embedded handwriting face installed";
  EXPECT_FALSE(run->wordmarkFamily().isEmpty());

  auto* mark = splash->findChild<QQuickItem*>("label:product-name");
  ASSERT_NE(mark, nullptr);
  EXPECT_DOUBLE_EQ(mark->opacity(), 0) << "no wordmark while the sentence is written";
  // 4080 / 16 = 255 frames, so the last tick lands exactly on the total. The fade has then just
  // begun, with the whole picture still opaque.
  for (int ms = 0; ms < int(T::total); ms += 16) {
    clock.advance(16);
    run->tick();
  }
  EXPECT_DOUBLE_EQ(run->clockMs(), T::total);
  EXPECT_DOUBLE_EQ(mark->opacity(), 1);
  auto* sentence = splash->findChild<QQuickItem*>("view:splash-sentence");
  ASSERT_NE(sentence, nullptr);
  int inkShown = 0;
  // Walks the whole item tree, since the words may sit at any depth. Opacity here is each item's
  // own value, not multiplied by its parents'.
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (item->property("kind").toString() == "ink" && item->opacity() > 0.01) ++inkShown;
    for (QQuickItem* c : item->childItems()) visit(c);
  };
  visit(sentence);
  EXPECT_EQ(inkShown, 0) << "every ordinary word has evaporated";
  // 20 frames make 320 ms, enough to cover the 280 ms fade.
  for (int ms = 0; ms < int(HANDOVER) + 32; ms += 16) {
    clock.advance(16);
    run->tick();
  }
  EXPECT_EQ(done.count(), 1);
  setProcessClock(nullptr);
}

}  // namespace
}  // namespace tq::firstrun
