#include "metronome/dial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "test_support/fake_clock.h"

using namespace tq::metronome;

namespace {

constexpr double SIZE = 260;
constexpr double MAX = 280;

// A point at `deg` (clockwise from +x, screen coordinates) and `radius` from the dial's centre.
std::pair<double, double> at(double deg, double radius, double size = SIZE) {
  const double rad = deg * std::numbers::pi / 180;
  return {size / 2 + radius * std::cos(rad), size / 2 + radius * std::sin(rad)};
}

struct Recorder {
  std::vector<int> commits;
  std::vector<double> live;
  std::vector<bool> spins;
  int toggles = 0;
  int ticks = 0;
  DialCallbacks callbacks() {
    return {[this](int v) { commits.push_back(v); }, [this](double v) { live.push_back(v); },
            [this](bool on) { spins.push_back(on); }, [this] { ++toggles; }, [this] { ++ticks; }};
  }
};

struct Dial {
  tq::test_support::FakeClock clock;
  Recorder rec;
  DialGesture gesture{clock};
  explicit Dial(double bpm = 120, bool haptics = false) {
    gesture.setCallbacks(rec.callbacks());
    gesture.setSize(SIZE);
    gesture.setMaxBpm(MAX);
    gesture.setHaptics(haptics);
    gesture.setBpm(bpm);
  }
  bool press(double deg, double radius) {
    auto [x, y] = at(deg, radius);
    return gesture.press(x, y);
  }
  void move(double deg, double radius) {
    auto [x, y] = at(deg, radius);
    gesture.move(x, y);
  }
};

}  // namespace

TEST(DialAngleMap, MapsTheSweepAndSnapsTheGapToTheNearerEnd) {
  struct Case {
    double deg;
    double bpm;
  };
  // rel = angle - 135 (mod 360); 270 is the sweep's end, the gap 270..360 splits at 315.
  const Case cases[] = {
      {135, 1},          // the sweep's start yields the lowest tempo, never 0
      {180, 280.0 / 6},  // left: rel 45
      {270, 140},        // top: half the sweep
      {0, 280.0 * 225 / 270},
      {45, 280},  // the sweep's end
      {60, 280},  // right half of the gap snaps to the top of the scale
      {89.9, 280},
      {90.1, 1},  // left half of the gap snaps to the bottom
      {120, 1},
      {134.9, 1},
  };
  for (const Case& c : cases) {
    for (double radius : {20.0, 116.0, 200.0}) {  // the angle alone counts, whatever the distance
      auto [x, y] = at(c.deg, radius);
      EXPECT_NEAR(dialTempoAt(SIZE, MAX, x, y), c.bpm, 1e-6) << c.deg << "° at " << radius;
    }
  }
}

TEST(DialAngleMap, ProgressKnobAndLabelFollowTheirRules) {
  EXPECT_DOUBLE_EQ(dialProgress(0, MAX), DIAL_MIN_PROGRESS);
  EXPECT_DOUBLE_EQ(dialProgress(140, MAX), 0.5);
  EXPECT_DOUBLE_EQ(dialProgress(290, MAX), 1);  // the store allows more than the dial shows
  EXPECT_DOUBLE_EQ(dialRingRadius(SIZE), 116);
  const DialPoint start = dialKnobAt(SIZE, 0);
  EXPECT_NEAR(start.x, 130 - 116 * std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(start.y, 130 + 116 * std::sqrt(0.5), 1e-9);
  const DialPoint top = dialKnobAt(SIZE, 0.5);
  EXPECT_NEAR(top.x, 130, 1e-9);
  EXPECT_NEAR(top.y, 14, 1e-9);
  struct Label {
    double size, font, spacing, icon;
  };
  for (const Label& l : {Label{260, 16, 3, 44}, Label{180, 14, 2, 31}, Label{100, 11, 2, 17}}) {
    EXPECT_EQ(dialLabelFontSize(l.size, 16), l.font) << l.size;
    EXPECT_EQ(dialLabelSpacing(l.size, 16), l.spacing) << l.size;
    EXPECT_EQ(dialIconSize(l.size), l.icon) << l.size;
  }
}

TEST(DialHitTest, CentreRingAndTheGap) {
  struct Case {
    double deg, radius;
    DialHit hit;
  };
  // The centre zone reaches 0.25 × 260 + 14 = 79; the ring's reach ends at 130 + 10 = 140.
  const Case cases[] = {
      {0, 0, DialHit::centre},    {270, 78.9, DialHit::centre}, {90, 78.9, DialHit::centre},
      {270, 79.1, DialHit::ring}, {270, 139.9, DialHit::ring},  {270, 140.5, DialHit::none},
      {45, 116, DialHit::ring},   {135, 116, DialHit::ring},    {90, 116, DialHit::none},
      {60, 116, DialHit::none},   {120, 100, DialHit::none},
  };
  for (const Case& c : cases) {
    auto [x, y] = at(c.deg, c.radius);
    EXPECT_EQ(dialHitTest(SIZE, x, y), c.hit) << c.deg << "° at " << c.radius;
  }
  Dial dial;
  EXPECT_FALSE(dial.press(90, 116));
  EXPECT_EQ(dial.gesture.mode(), DialMode::none);
}

TEST(DialTapRule, ACentrePressTogglesUntilItWandersFartherThan22Pixels) {
  struct Case {
    double wander;
    bool toggles;
  };
  for (const Case c : {Case{0, true}, Case{20, true}, Case{22, true}, Case{22.5, false}, Case{23, false}}) {
    Dial dial;
    ASSERT_TRUE(dial.gesture.press(130, 130));
    EXPECT_TRUE(dial.gesture.pressedLook());
    dial.gesture.move(130 + c.wander, 130);
    dial.gesture.release();
    EXPECT_EQ(dial.rec.toggles, c.toggles ? 1 : 0) << c.wander;
    EXPECT_FALSE(dial.gesture.pressedLook());
    if (c.toggles) {
      EXPECT_TRUE(dial.rec.spins.empty()) << c.wander;
      EXPECT_TRUE(dial.rec.commits.empty()) << c.wander;
    } else {
      // The drag maps the finger's angle while still near the centre: straight right is rel 225.
      EXPECT_EQ(dial.rec.spins, (std::vector<bool>{true, false})) << c.wander;
      ASSERT_FALSE(dial.rec.commits.empty());
      EXPECT_EQ(dial.rec.commits.back(), 233) << c.wander;
    }
  }
}

TEST(DialTapRule, ASystemCancelOnlyClearsAPressedCentre) {
  Dial dial;
  ASSERT_TRUE(dial.gesture.press(130, 130));
  dial.gesture.cancel();
  EXPECT_FALSE(dial.gesture.pressedLook());
  EXPECT_EQ(dial.rec.toggles, 0);
  EXPECT_EQ(dial.gesture.mode(), DialMode::none);
}

TEST(DialThrottle, CommitsAtMostOncePer40MsAndAlwaysOnRelease) {
  struct Step {
    std::int64_t advanceMs;
    double deg;
    bool commits;
  };
  Dial dial;
  ASSERT_TRUE(dial.press(270, 116));  // the press itself is the first move: 140
  EXPECT_EQ(dial.rec.commits, std::vector<int>{140});
  const Step steps[] = {
      {20, 280, false},  // 20 ms after the last commit
      {20, 290, false},  // exactly 40 ms: not more than 40
      {1, 300, true},    // 41 ms
      {39, 310, false}, {2, 320, true},
  };
  std::size_t expected = 1;
  for (const Step& s : steps) {
    dial.clock.advance(s.advanceMs);
    dial.move(s.deg, 116);
    if (s.commits) ++expected;
    EXPECT_EQ(dial.rec.commits.size(), expected) << s.deg;
  }
  EXPECT_EQ(dial.rec.live.size(), 6u);  // every move reaches the wheel
  // A last move 5 ms after the commit is not committed by the move but by the release.
  dial.clock.advance(5);
  dial.move(330, 116);
  EXPECT_EQ(dial.rec.commits.size(), expected);
  dial.gesture.release();
  ASSERT_EQ(dial.rec.commits.size(), expected + 1);
  EXPECT_EQ(dial.rec.commits.back(), static_cast<int>(std::floor(280.0 * 195 / 270 + 0.5)));
  EXPECT_FALSE(dial.gesture.dragValue());
  EXPECT_FALSE(dial.gesture.spinning());
  EXPECT_EQ(dial.rec.spins, (std::vector<bool>{true, false}));
}

TEST(DialThrottle, ASystemCancelInARingDragStillCommitsTheLastValue) {
  Dial dial;
  ASSERT_TRUE(dial.press(270, 116));
  dial.clock.advance(10);
  dial.move(0, 116);
  dial.gesture.cancel();
  EXPECT_EQ(dial.rec.commits, (std::vector<int>{140, 233}));
}

TEST(DialValues, AStoreAboveTheSweepShowsAFullRingAndDragsCommitWholeValuesUpToMax) {
  Dial dial(290);
  EXPECT_DOUBLE_EQ(dial.gesture.progress(), 1);
  ASSERT_TRUE(dial.press(44, 116));
  ASSERT_EQ(dial.rec.commits.size(), 1u);
  EXPECT_LE(dial.rec.commits[0], 280);
  dial.clock.advance(50);
  dial.move(200, 116);  // rel 65 → 67.4...
  EXPECT_NEAR(dial.rec.live.back(), 280.0 * 65 / 270, 1e-9);
  EXPECT_EQ(dial.rec.commits.back(), 67);
  EXPECT_NEAR(dial.gesture.progress(), 65.0 / 270, 1e-9);
  dial.gesture.release();
  EXPECT_DOUBLE_EQ(dial.gesture.progress(), 1);  // back to the store's tempo
}

TEST(DialHaptics, TicksAtEveryTensCrossingOnlyWithTheSettingOn) {
  for (bool haptics : {false, true}) {
    Dial dial(95, haptics);
    // 95 → 125 in small steps, each a move far enough apart in time.
    const double fromDeg = 135 + 95.0 / 280 * 270, toDeg = 135 + 125.0 / 280 * 270;
    ASSERT_TRUE(dial.press(fromDeg, 116));
    for (double deg = fromDeg; deg <= toDeg; deg += 0.5) {
      dial.clock.advance(10);
      dial.move(deg, 116);
    }
    dial.gesture.release();
    EXPECT_EQ(dial.rec.ticks, haptics ? 3 : 0);
  }
}

TEST(BpmWheel, TextIsWholeWhileSpinningElseOneDecimalWhenNotWhole) {
  struct Case {
    double value;
    bool spinning;
    const char* text;
  };
  const Case cases[] = {{120, false, "120"},    {120.5, false, "120.5"}, {120.5, true, "121"},
                        {99.94, false, "99.9"}, {7.25, true, "7"},       {300, false, "300"}};
  for (const Case& c : cases) EXPECT_EQ(bpmWheelText(c.value, c.spinning), c.text) << c.value;
}
