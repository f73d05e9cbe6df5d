/*
 * Drives LayoutEngine with window sizes on a fake clock and checks the snapshots it publishes. The
 * timing of the sizes matters as much as their values: a lone step flips the mode at once, while a
 * crossing inside a burst of resizes is held until the settle timer fires. Holds handed out by
 * holdLayoutFlip defer a flip in the same way until they are released. The last test runs the same
 * rules through LayoutStore, which is fed by a WindowDimensions and reports through Qt signals.
 */
#include "foundation/layout_snapshot.h"

#include <gtest/gtest.h>

#include "fake_timers.h"
#include "foundation/window_dimensions.h"

using namespace tq::foundation;
using tq::foundation::testing::FakeTimers;

namespace {

constexpr auto P = LayoutMode::phone;
constexpr auto D = LayoutMode::desktop;

struct Fixture : ::testing::Test {
  // The engine works with the settle timer owned here, so it is declared after the timer and
  // destroyed before it.
  FakeTimers timers;
  std::unique_ptr<FakeTimers::Timer> settle = timers.make();
  std::unique_ptr<LayoutEngine> engine;
  int publishes = 0;
  void start(double w, double h) {
    engine = std::make_unique<LayoutEngine>(w, h, true, timers.clock, *settle);
    // The subscription comes after construction, so the engine's first snapshot is not counted in
    // publishes.
    engine->subscribeLayout([this] { ++publishes; });
  }
  // A single resize step, well apart from the previous one.
  void step(double w, double h) {
    // Time moves before the size does, so a settle delay armed by an earlier size runs out first
    // and the new size stands alone.
    timers.advance(1000);
    engine->onWindowSize(w, h);
  }
  // Drag events 16 ms apart.
  void drag(double w, double h) {
    // 16 ms is far below the 250 ms settle delay, so successive calls form one burst.
    timers.advance(16);
    engine->onWindowSize(w, h);
  }
};

}  // namespace

using LayoutSnapshotTest = Fixture;

TEST_F(LayoutSnapshotTest, ThresholdsHaveHysteresis) {
  struct Expect {
    double w, h;
    LayoutMode mode;
    bool phoneWindow, landscape, square, strip;
  };
  // Within a walk the order of the rows matters, since each verdict depends on the one before. In
  // the first walk 990 is phone on a fresh engine and 1000 turns it to desktop; 960 then stays
  // desktop although it is narrower than 990, and 949 goes back to phone. The strip likewise
  // survives 600 high after 550 and ends at 620.
  const struct {
    const char* name;
    std::vector<Expect> steps;
  } walks[] = {
      {"desktop mode", {{990, 800, P, false, false, true, false}, {1000, 800, D, false, false, false, false},
                        {960, 800, D, false, false, false, false}, {949, 800, P, false, false, true, false}}},
      {"phone window", {{621, 800, P, true, false, false, false}, {650, 800, P, true, false, false, false},
                        {672, 800, P, false, false, false, false}}},
      {"sidebar beside phone layout", {{800, 600, P, false, false, true, false}}},
      {"landscape phone window", {{610, 400, P, true, true, true, false}, {580, 400, P, true, true, true, false},
                                  {565, 400, P, true, false, true, false}}},
      {"strip", {{1100, 550, D, false, false, false, true}, {1100, 600, D, false, false, false, true},
                 {1100, 620, D, false, false, false, false}}},
  };
  for (const auto& walk : walks) {
    // A new engine for each walk, so no hysteresis carries over. The first row is the
    // constructor's size, judged without any history, and the loop must not send it again as a
    // step.
    start(walk.steps[0].w, walk.steps[0].h);
    bool first = true;
    for (const Expect& e : walk.steps) {
      if (!first) step(e.w, e.h);
      first = false;
      SCOPED_TRACE(std::string(walk.name) + " at " + std::to_string(int(e.w)) + "x" + std::to_string(int(e.h)));
      const LayoutSnapshot& s = engine->snapshot();
      EXPECT_EQ(s.mode, e.mode);
      EXPECT_EQ(s.phoneWindow, e.phoneWindow);
      EXPECT_EQ(s.landscape, e.landscape);
      EXPECT_EQ(s.squareWindow, e.square);
      EXPECT_EQ(engine->strip(), e.strip);
      // Rows are a second apart, so a mode change is applied at once and none is left held.
      EXPECT_FALSE(engine->layoutNow().heldMode.has_value());
    }
  }
  EXPECT_TRUE(sidebarShown(P, true, false));
  EXPECT_FALSE(sidebarShown(P, true, true));
  EXPECT_TRUE(sidebarShown(D, false, false));
}

TEST_F(LayoutSnapshotTest, DragDefersTheModeFlipUntilTheWindowSettles) {
  start(900, 800);
  int flipsBefore = engine->layoutNow().flips.mode;
  step(905, 800);  // a single step starts the drag's clock
  // Twenty events, 320 ms in all. The desktop threshold is crossed at 1000, in the middle of the
  // burst, so the flip is held instead of applied.
  for (double w = 910; w <= 1100; w += 10) drag(w, 800);
  LayoutNow now = engine->layoutNow();
  EXPECT_EQ(now.snapshot.mode, P);
  ASSERT_TRUE(now.heldMode.has_value());
  EXPECT_EQ(*now.heldMode, D);
  // The side flags keep following under the old mode: 1100 - 232 over 800 is above the square ratio.
  EXPECT_TRUE(now.snapshot.squareWindow);
  drag(1100, 1300);  // still dragging: the square flag follows (868 / 1300 is not square)
  EXPECT_FALSE(engine->snapshot().squareWindow);
  EXPECT_EQ(engine->snapshot().mode, P);
  // The 250 ms count from the last resize, not from the crossing. Since the crossing at 1000, 11
  // events or 176 ms have already passed, so a delay that was not restarted would run out within
  // these 249 ms.
  timers.advance(249);
  EXPECT_EQ(engine->snapshot().mode, P);
  timers.advance(1);
  EXPECT_EQ(engine->snapshot().mode, D);
  EXPECT_FALSE(engine->layoutNow().heldMode.has_value());
  // The whole burst counts as a single mode flip.
  EXPECT_EQ(engine->layoutNow().flips.mode, flipsBefore + 1);
}

TEST_F(LayoutSnapshotTest, ReturningDuringABurstDropsTheHeldFlip) {
  start(990, 800);
  // Only the height changes, by one pixel, so that the next event comes 16 ms after a resize and
  // belongs to a burst.
  step(990, 801);
  drag(1010, 800);
  EXPECT_TRUE(engine->layoutNow().heldMode.has_value());
  drag(990, 800);  // measured against the held desktop candidate: still desktop
  EXPECT_TRUE(engine->layoutNow().heldMode.has_value());
  // 940 is below the range in which desktop holds on, so the candidate is phone again, the same as
  // the published mode. Nothing is left to flip: the held mode is dropped and the settle timer
  // cancelled.
  drag(940, 800);
  EXPECT_FALSE(engine->layoutNow().heldMode.has_value());
  EXPECT_FALSE(settle->active());
  timers.advance(1000);
  EXPECT_EQ(engine->snapshot().mode, P);
  // The held desktop mode was never published, so it does not count as a flip.
  EXPECT_EQ(engine->layoutNow().flips.mode, 0);
}

TEST_F(LayoutSnapshotTest, HoldsDeferUntilTheLastRelease) {
  start(990, 800);
  LayoutRelease first = engine->holdLayoutFlip();
  LayoutRelease second = engine->holdLayoutFlip();
  step(1100, 800);
  // A hold has no time limit: the flip still waits long after the settle delay would have run out.
  timers.advance(5000);
  EXPECT_EQ(engine->snapshot().mode, P);
  EXPECT_EQ(engine->layoutNow().heldMode, D);
  first();
  first();  // a second call of the same release does nothing
  EXPECT_EQ(engine->snapshot().mode, P);
  // The last release applies the held flip within the call, with no timer involved.
  second();
  EXPECT_EQ(engine->snapshot().mode, D);
  int publishesAfter = publishes;
  second();
  EXPECT_EQ(publishes, publishesAfter);
}

TEST_F(LayoutSnapshotTest, ResyncForgetsHysteresisHeldFlipsAndHolds) {
  start(990, 800);
  step(1000, 800);
  step(960, 800);  // desktop only by hysteresis
  LayoutRelease stale = engine->holdLayoutFlip();
  step(500, 800);  // held: phone window candidate
  ASSERT_TRUE(engine->layoutNow().heldMode.has_value());
  int stripCalls = 0;
  engine->subscribeStrip([&] { ++stripCalls; });
  int publishesBefore = engine->layoutNow().flips.publishes;
  // The size is the one at which the engine had stayed desktop by hysteresis. After the resync it
  // must agree with an engine built at 960, which has no history and says phone.
  engine->resyncLayoutFromWindow(960, 800);
  LayoutEngine fresh(960, 800, true, timers.clock, *settle);
  EXPECT_EQ(engine->snapshot(), fresh.snapshot());
  EXPECT_EQ(engine->snapshot().mode, P);
  EXPECT_FALSE(engine->layoutNow().heldMode.has_value());
  EXPECT_EQ(engine->layoutNow().flips.publishes, publishesBefore + 1);
  EXPECT_EQ(stripCalls, 1);
  // The hold handed out before the resync is gone: a crossing step flips at once, and the old
  // release changes nothing.
  step(1000, 800);
  EXPECT_EQ(engine->snapshot().mode, D);
  LayoutRelease fresh1 = engine->holdLayoutFlip();
  stale();
  // Going down to 900 would flip to phone at once, but the new hold defers it until fresh1 is
  // called.
  step(900, 800);
  EXPECT_EQ(engine->snapshot().mode, D) << "the stale release must not have cancelled the new hold";
  fresh1();
  EXPECT_EQ(engine->snapshot().mode, P);
}

TEST_F(LayoutSnapshotTest, UnchangedSnapshotsAreNotPublished) {
  start(800, 600);
  // The size changes but no flag or mode derived from it does, so neither the subscriber nor the
  // engine's own counter sees a publish.
  step(801, 600);
  step(802, 601);
  EXPECT_EQ(publishes, 0);
  EXPECT_EQ(engine->layoutNow().flips.publishes, 0);
}

TEST(LayoutStore, FollowsTheWindowAndSignals) {
  FakeTimers timers;
  WindowDimensions window({1280, 800});
  // The store takes ownership of its settle timer, while the window and the clock stay with the
  // test and are declared first so that they outlive it.
  LayoutStore store(window, timers.clock, timers.make());
  EXPECT_EQ(store.mode(), "desktop");
  EXPECT_TRUE(store.sidebarShownNow());
  int changes = 0;
  QObject::connect(&store, &LayoutStore::snapshotChanged, [&] { ++changes; });
  int strips = 0;
  QObject::connect(&store, &LayoutStore::stripChanged, [&] { ++strips; });
  // Keeps the next size out of a burst, so the store follows it within setSize, without waiting
  // for the settle timer.
  timers.advance(1000);
  window.setSize({600, 500});
  EXPECT_EQ(store.mode(), "phone");
  EXPECT_TRUE(store.phoneWindow());
  EXPECT_FALSE(store.sidebarShownNow());
  EXPECT_EQ(changes, 1);
  timers.advance(1000);
  window.setSize({1100, 550});
  EXPECT_TRUE(store.strip());
  EXPECT_EQ(strips, 1);
}
