// The recording stoppers on a fake clock: Space stops the newest running recording and is then
// swallowed for 900 ms; stoppers that fail to answer count as not recording; a removed stopper is
// never asked again, even when its own stop removes it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "recording/stoppers.h"
#include "test_support/fake_clock.h"

using namespace tq;
using namespace tq::recording;

namespace {

struct Take {
  bool running = false;
  int stops = 0;
  RecordingStopperOps ops() {
    return {[this] { return running; }, [this] { ++stops; running = false; }};
  }
};

}  // namespace

TEST(RecordingStoppers, SpaceStopsTheNewestRunningTakeThenSwallowsFor900Ms) {
  test_support::FakeClock clock;
  RecordingStoppers stoppers(&clock);
  Take older, newer;
  auto removeOlder = stoppers.add(older.ops());
  auto removeNewer = stoppers.add(newer.ops());
  EXPECT_FALSE(stoppers.spaceStops());  // nothing records
  EXPECT_FALSE(stoppers.anyActive());

  older.running = newer.running = true;
  EXPECT_TRUE(stoppers.anyActive());
  EXPECT_TRUE(stoppers.spaceStops());
  EXPECT_EQ(newer.stops, 1);
  EXPECT_EQ(older.stops, 0);
  // The same press repeating, or a second one soon after, stops nothing more.
  clock.advance(899);
  EXPECT_TRUE(stoppers.spaceStops());
  EXPECT_EQ(older.stops, 0);
  clock.advance(1);
  EXPECT_TRUE(stoppers.spaceStops());
  EXPECT_EQ(older.stops, 1);
  // Nothing records any more: Space goes to the screen once the window has passed.
  clock.advance(900);
  EXPECT_FALSE(stoppers.spaceStops());
  EXPECT_FALSE(stoppers.anyActive());
}

TEST(RecordingStoppers, FailingStoppersCountAsNotRecordingAndAFailedStopStillUsesSpace) {
  test_support::FakeClock clock;
  RecordingStoppers stoppers(&clock);
  Take take{true};
  auto a = stoppers.add(take.ops());
  auto b = stoppers.add({[]() -> bool { throw std::runtime_error("gone"); }, [] {}});
  auto c = stoppers.add({nullptr, nullptr});
  EXPECT_TRUE(stoppers.anyActive());
  EXPECT_TRUE(stoppers.spaceStops());
  EXPECT_EQ(take.stops, 1);  // the two newer ones were passed over

  clock.advance(1000);
  auto d = stoppers.add({[] { return true; }, []() { throw std::runtime_error("engine"); }});
  EXPECT_TRUE(stoppers.spaceStops());
  // Its stop failed, yet the press was used up.
  clock.advance(100);
  EXPECT_TRUE(stoppers.spaceStops());
}

TEST(RecordingStoppers, ARemovedStopperIsNotAskedAgain) {
  test_support::FakeClock clock;
  RecordingStoppers stoppers(&clock);
  Take take{true};
  auto remove = stoppers.add(take.ops());
  remove();
  EXPECT_EQ(stoppers.size(), 0u);
  EXPECT_FALSE(stoppers.anyActive());
  EXPECT_FALSE(stoppers.spaceStops());
  EXPECT_EQ(take.stops, 0);

  // A stop that removes its own stopper (the screen goes away as it stops).
  std::function<void()> removeSelf;
  int stops = 0;
  removeSelf = stoppers.add({[] { return true; }, [&] { ++stops; removeSelf(); }});
  EXPECT_TRUE(stoppers.spaceStops());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(stoppers.size(), 0u);
}
