/*
 * Checks the boot sequence and the choice of the root view without the program's real start-up
 * steps. The boot tests feed BootSequence with steps that log, hold back their completion, fail or
 * throw, then compare the log, the finished signal and the console lines. The root view tests call
 * decideRootView over a table of flags and count the signals that AppRoot sends.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <stdexcept>

#include "ui_app/boot.h"

namespace tq::ui_app {
namespace {

// Global because Qt's message handler is a plain function pointer and cannot carry a capture;
// SetUp empties it for each test.
QStringList gConsole;
void capture(QtMsgType, const QMessageLogContext&, const QString& message) { gConsole << message; }

struct Recorder {
  QStringList events;
  std::function<void(Status)> pending;  // a waited step that has not finished
  // The step captures this, so the recorder must outlive the sequence; the tests declare it first
  // for that reason. With hold set, completion waits in pending until the test calls it; otherwise
  // done runs inside the step, and the boot moves on within the same call.
  BootStep step(const QString& name, StepKind kind, Status result = {}, bool hold = false) {
    return {name, kind, [this, name, result, hold](std::function<void(Status)> done) {
              events << "start:" + name;
              if (hold) {
                pending = [this, name, done](Status s) {
                  events << "done:" + name;
                  done(std::move(s));
                };
                return;
              }
              done(result);
            }, QStringLiteral("teaching-migration")};
  }
};

class BootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gConsole.clear();
    // The earlier handler is kept so TearDown can put it back and later output is not swallowed.
    previous_ = qInstallMessageHandler(capture);
  }
  void TearDown() override { qInstallMessageHandler(previous_); }
  QtMessageHandler previous_ = nullptr;
};

TEST_F(BootTest, WaitedStepsHoldTheNextOneStartedStepsDoNot) {
  Recorder r;
  std::vector<BootStep> steps{r.step("a", StepKind::atOnce), r.step("waited", StepKind::waited, {}, true),
                              r.step("started", StepKind::started, {}, true), r.step("b", StepKind::atOnce)};
  // The started step holds its completion too, but the boot goes on without it.
  BootSequence boot(std::move(steps));
  std::optional<bool> result;
  QObject::connect(&boot, &BootSequence::finished, [&](bool ok) { result = ok; });
  boot.start();
  EXPECT_EQ(r.events, (QStringList{"start:a", "start:waited"}));
  // Tests whether the optional holds a value: finished has not been sent at all yet, which is
  // different from finished(false).
  EXPECT_FALSE(result);
  r.pending({});
  // Everything after "done:waited" ran inside the pending call, with no event loop. "done:started"
  // is absent although the boot has already finished with true.
  EXPECT_EQ(r.events, (QStringList{"start:a", "start:waited", "done:waited", "start:started", "start:b"}));
  EXPECT_EQ(result, std::optional<bool>(true));
}

TEST_F(BootTest, AFailedStepEndsTheBootAndIsReportedAsBoot) {
  Recorder r;
  std::vector<BootStep> steps{r.step("a", StepKind::atOnce), r.step("settings", StepKind::atOnce, fail("no database is open")),
                              r.step("after", StepKind::atOnce)};
  BootSequence boot(std::move(steps));
  std::optional<bool> result;
  QObject::connect(&boot, &BootSequence::finished, [&](bool ok) { result = ok; });
  boot.start();
  EXPECT_EQ(result, std::optional<bool>(false));
  EXPECT_FALSE(r.events.contains("start:after")) << "steps after the failed one do not run";
  // The status text is logged under "boot", not under the step's own label "teaching-migration".
  EXPECT_TRUE(gConsole.contains("[Selmarin] boot no database is open")) << gConsole.join("\n").toStdString();
}

TEST_F(BootTest, ThrowingStepsFailLikeFailedOnesExceptStartedAndGuardedOnes) {
  Recorder r;
  auto throwing = [](QString name, StepKind kind) {
    // The step throws without ever calling done, so the sequence itself has to catch the exception
    // and decide by the step's kind.
    return BootStep{name, kind, [](auto) { throw std::runtime_error("boom"); }, QStringLiteral("teaching-migration")};
  };
  std::vector<BootStep> steps{throwing("bg", StepKind::started), throwing("migration", StepKind::guarded),
                              r.step("last", StepKind::atOnce)};
  BootSequence boot(std::move(steps));
  std::optional<bool> result;
  QObject::connect(&boot, &BootSequence::finished, [&](bool ok) { result = ok; });
  boot.start();
  EXPECT_EQ(result, std::optional<bool>(true));
  EXPECT_TRUE(r.events.contains("start:last"));
  EXPECT_TRUE(gConsole.contains("[Selmarin] teaching-migration boom")) << gConsole.join("\n").toStdString();
  // Had either exception counted as a failed boot, there would be a line tagged "boot" here.
  EXPECT_FALSE(gConsole.filter("[Selmarin] boot").size()) << "the boot went on";

  std::vector<BootStep> failing{throwing("waited", StepKind::waited)};
  BootSequence second(std::move(failing));
  QObject::connect(&second, &BootSequence::finished, [&](bool ok) { result = ok; });
  second.start();
  // result still holds true from the first sequence, so false can only have come from this one.
  EXPECT_EQ(result, std::optional<bool>(false));
}

TEST(RootViewTest, TheRenderDecision) {
  struct Case {
    bool booted, failed, splashDone;
    // Three states: nullopt until the flag has been read, then false or true. The first two rows
    // differ only in this and give blank and splash.
    std::optional<bool> seen;
    RootView view;
  } cases[] = {
      {false, false, false, std::nullopt, RootView::blank},  // seen flag not read yet
      {false, false, false, false, RootView::splash},
      {true, false, false, true, RootView::splash},          // booted under the splash
      {false, false, true, true, RootView::blank},           // the splash ended first
      {true, false, true, true, RootView::main},
      {false, true, false, false, RootView::error},          // a failure shows at once, mid-splash
      {true, true, true, true, RootView::error},
  };
  for (const Case& c : cases) {
    // Filled by position, so the order must stay booted, failed, splashDone, seen.
    RootFlags f{c.booted, c.failed, c.splashDone, c.seen};
    EXPECT_EQ(decideRootView(f), c.view) << c.booted << c.failed << c.splashDone;
  }
}

TEST(RootViewTest, OnboardingCompletesOnceAndTheSplashHandsOverOnce) {
  AppRoot root;
  int completed = 0;
  QObject::connect(&root, &AppRoot::onboardingCompleted, [&] { ++completed; });
  root.setOnboarded(false);
  root.completeOnboarding();
  root.completeOnboarding();
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(root.markSplashDone());
  // The return value tells the caller whether this call made the hand-over, so a second caller
  // gets false.
  EXPECT_FALSE(root.markSplashDone());
}

// The welcome page stores the flag at its tap and leaves later: the flag is written once, the view
// changes only at the hand-over, and a completion without the tap still stores it.
TEST(RootViewTest, TheOnboardedFlagIsStoredOnceAtTheTapAndTheViewChangesAtTheHandOver) {
  // Covers both ways to finish: with the tap first, and by completion alone.
  struct Case {
    bool tapFirst;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    AppRoot root;
    int stored = 0, completed = 0;
    QObject::connect(&root, &AppRoot::onboardedStored, [&] { ++stored; });
    QObject::connect(&root, &AppRoot::onboardingCompleted, [&] { ++completed; });
    root.setOnboarded(false);
    if (c.tapFirst) {
      root.storeOnboarded();
      root.storeOnboarded();
      EXPECT_EQ(stored, 1);
      EXPECT_FALSE(root.onboarded()) << "the page is still handing over";
    }
    root.completeOnboarding();
    // After a tap the count was already 1 and must not become 2; without one, completeOnboarding
    // has to store the flag itself to get from 0 to 1.
    EXPECT_EQ(stored, 1) << c.tapFirst;
    EXPECT_EQ(completed, 1) << c.tapFirst;
    EXPECT_TRUE(root.onboarded());
  }
}

}  // namespace
}  // namespace tq::ui_app
