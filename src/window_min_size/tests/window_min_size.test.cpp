/*
 * Checks when the window's minimum size is set, and to which floor, using a fake window that
 * reports a chosen size and scale and records each setMinSize call. The recorded list tells a
 * floor that was set again from one that was left alone. The first classification compares width
 * and height directly, while later resizes also depend on the orientation kept in the state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "window_min_size/window_min_size.h"

namespace tq::window_min_size {
namespace {

// An empty size or scale plays a window that cannot report it.
struct FakeWindow : FloorWindow {
  std::optional<std::pair<int, int>> size;
  std::optional<double> scale;
  std::vector<std::pair<double, double>> floors;
  std::optional<std::pair<int, int>> innerSize() const override { return size; }
  std::optional<double> scaleFactor() const override { return scale; }
  void setMinSize(double w, double h) override { floors.emplace_back(w, h); }
};

const std::pair<double, double> L = kLandscapeFloor, P = kPortraitFloor;

TEST(WindowFloor, FirstClassification) {
  struct Case {
    std::optional<std::pair<int, int>> size;
    std::optional<double> scale;
    bool landscape;
  } cases[] = {
      {std::pair{1280, 800}, 1.0, true},
      {std::pair{800, 800}, 1.0, true},   // a square counts as landscape
      {std::pair{700, 760}, 1.0, false},
      {std::pair{820, 850}, 1.0, false},  // within the band at start: portrait as soon as h > w
      {std::nullopt, 2.0, true},          // 1280x800 physical assumed
      {std::pair{1400, 1600}, std::nullopt, false},
  };
  // The row without a size falls back to 1280x800 physical, 640x400 at scale 2, so it is
  // landscape. A missing scale does not prevent classification either.
  for (const auto& c : cases) {
    FakeWindow w;
    w.size = c.size;
    w.scale = c.scale;
    auto state = initWindowFloor(w);
    EXPECT_EQ(**state->landscape.lock(), c.landscape);
    ASSERT_EQ(w.floors.size(), 1u);
    EXPECT_EQ(w.floors[0], c.landscape ? L : P);
  }
}

TEST(WindowFloor, ResizesSwitchOnlyBeyondTheDeadBand) {
  FakeWindow w;
  w.size = std::pair{1280, 800};
  w.scale = 1.0;
  auto state = initWindowFloor(w);
  w.floors.clear();
  struct Step {
    std::pair<int, int> physical;
    double scale;
    std::optional<std::pair<double, double>> floorSet;
  } steps[] = {
      {{820, 850}, 1.0, std::nullopt},  // height exceeds width by 30: stays landscape
      {{800, 841}, 1.0, P},             // by 41: portrait
      {{800, 900}, 1.0, std::nullopt},  // still portrait: nothing set again
      {{840, 800}, 1.0, std::nullopt},  // width exceeds height by exactly 40: stays portrait
      {{841, 800}, 1.0, L},
      {{1600, 1700}, 2.0, P},           // 800x850 logical
      {{1700, 1600}, 2.0, L},           // 850x800 logical, difference 50
  };
  // The steps depend on their order, since each starts from the orientation the one before left.
  // 820x850 stays landscape only because the window already was; as a first size it is portrait.
  // The scale is set before the call because the band is measured in logical pixels.
  for (const auto& s : steps) {
    w.scale = s.scale;
    w.floors.clear();
    onWindowFloorResize(w, state.get(), s.physical);
    if (s.floorSet) {
      ASSERT_EQ(w.floors.size(), 1u) << s.physical.first << "x" << s.physical.second;
      EXPECT_EQ(w.floors[0], *s.floorSet);
    } else {
      EXPECT_TRUE(w.floors.empty()) << s.physical.first << "x" << s.physical.second;
    }
  }
}

TEST(WindowFloor, WithoutStateOrWithABrokenLockNothingHappens) {
  FakeWindow w;
  w.scale = 1.0;
  // 400x900 is far outside the band and would switch a landscape window, so only the missing state
  // keeps the list empty.
  onWindowFloorResize(w, nullptr, {400, 900});
  EXPECT_TRUE(w.floors.empty());
  WindowFloorState broken;
  broken.landscape.poison();
  onWindowFloorResize(w, &broken, {400, 900});
  EXPECT_TRUE(w.floors.empty());
}

}  // namespace
}  // namespace tq::window_min_size
