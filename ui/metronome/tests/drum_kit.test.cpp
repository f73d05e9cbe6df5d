/*
 * Checks the drum kit picture and its animation: where the ink falls inside its box, which colour
 * each role takes, and how a beat turns into drum hits. The hit tests build a config with a kick
 * lane through grooveRecord, pass a beat and its bar number to kitHitsForBeat, and look at which
 * steps come back and after what delay. Where the step matters, numbered() hides the step's index
 * in its velocity and stepOf reads it back. The other tests treat geometry, flash and motion as
 * plain functions of width or velocity.
 */
#include "metronome/drum_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace tq::metronome;
using namespace tq::rhythm;

namespace {

// The kick vector is one lane laid end to end over all bars, so a full one holds beatsPerBar ×
// stepsPerBeat × bars values. Tests pass longer or shorter lanes on purpose, and nothing here
// checks the length.
MetronomeConfig grooveRecord(int beatsPerBar, int stepsPerBeat, int bars, std::vector<double> kick) {
  MetronomeConfig r;
  r.beatsPerBar = beatsPerBar;
  r.denominator = 4;
  r.bpm = 120;
  r.groove.enabled = true;
  r.groove.stepsPerBeat = stepsPerBeat;
  r.groove.bars = bars;
  r.groove.pattern = {{"kick", std::move(kick)}};
  return r;
}

// Step velocities 0.01 × (index + 1), so a hit's velocity names the step it came from.
std::vector<double> numbered(int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(0.01 * (i + 1));
  return v;
}

// Undoes numbered(): velocity 0.07 gives 7, less 1 is step 6. Rounding matters because 0.01 × n ×
// 100 can land just under n, and a bare cast would then name the step before. It works only while
// hits carry the lane's velocity unchanged.
int stepOf(const KitHit& h) {
  return static_cast<int>(std::lround(h.velocity * 100)) - 1;
}

}  // namespace

TEST(KitInkBox, TheDrawnInkSpansTheExportedConstants) {
  for (bool fine : {true, false}) {
    const QRectF ink = kitInkBox(kitDrawing(fine));
    EXPECT_NEAR(ink.top(), KIT_INK_TOP, 0.01) << fine;
    EXPECT_NEAR(ink.bottom(), KIT_INK_BOTTOM, 0.01) << fine;
    // Inside the 388 × 256 box at (46, 62), apart from the floor shadow's last 2.2 units.
    EXPECT_GE(ink.left(), KIT_BOX_X);
    EXPECT_LE(ink.right(), KIT_BOX_X + KIT_BOX_W);
    EXPECT_EQ(ink.left(), 48);
    EXPECT_EQ(ink.right(), 432);
  }
  // The fine drawing has extra shapes, yet the loop above demands the same ink box from both, so
  // detail may be added only inside the existing outline.
  EXPECT_GT(kitDrawing(true).shapes.size(), kitDrawing(false).shapes.size());
  // The aspect is the box's width over its height, 388 / 256 = 1.515625.
  EXPECT_DOUBLE_EQ(KIT_ASPECT, 1.515625);
  EXPECT_NEAR(KIT_INK_FRAC, 0.8521484375, 1e-12);
  EXPECT_NEAR(KIT_INK_OFFSET_FRAC, 0.02001953125, 1e-12);
}

TEST(KitInkBox, StrokeScaleKeepsIconLinesAtLeastTheThinnestWidth) {
  struct Case {
    double width, scale;
  };
  // At 388 wide a unit line is 0.9 pixels, already over 0.66, so the scale stays 1. At 70 wide it
  // would be about 0.162 pixels, so the scale rises to about 4.06; at 200 wide it is about 1.42.
  for (const Case& c : {Case{388, 1}, Case{1000, 1}, Case{70, 0.66 / (70 / 388.0 * 0.9)},
                        Case{200, 0.66 / (200 / 388.0 * 0.9)}}) {
    EXPECT_NEAR(kitStrokeScaleFor(c.width), c.scale, 1e-12) << c.width;
    // A 1-unit line drawn at that scale is at least 0.66 × 0.9⁻¹ × 0.9 pixels wide.
    EXPECT_GE(kitStrokeScaleFor(c.width) * c.width / 388 * 0.9, 0.66 - 1e-12);
  }
}

TEST(KitPalettes, EveryRoleHasItsColourInEachPalette) {
  struct Case {
    KitRole role;
    KitColor kit, off, on;
  };
  // The shadow is fully transparent in both icon palettes, and flashFill is the same in all three,
  // so a flash looks alike wherever the kit is drawn.
  const Case cases[] = {
      {KitRole::bg, {13, 13, 16, 1}, {0x8E, 0x8F, 0xA0, 1}, {8, 8, 11, 0.72}},
      {KitRole::shell, {0x4A, 0x4A, 0x56, 1}, {0xF0, 0xF0, 0xF7, 1}, {0xE2, 0xA3, 0x3C, 1}},
      {KitRole::hoop, {0x7A, 0x7A, 0x88, 1}, {255, 255, 255, 1}, {0xF4, 0xC8, 0x7A, 1}},
      {KitRole::floorline, {0x1A, 0x1A, 0x20, 1}, {0x5A, 0x5B, 0x68, 1}, {0x6B, 0x4F, 0x1E, 1}},
      {KitRole::shadow, {0, 0, 0, 0.28}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {KitRole::flashFill, {226, 163, 60, 0.28}, {226, 163, 60, 0.28}, {226, 163, 60, 0.28}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inkOf(kitInk(KitPalette::kit), c.role), c.kit) << kitRoleName(c.role);
    EXPECT_EQ(inkOf(kitInk(KitPalette::iconOff), c.role), c.off) << kitRoleName(c.role);
    EXPECT_EQ(inkOf(kitInk(KitPalette::iconOn), c.role), c.on) << kitRoleName(c.role);
  }
}

// Three beats of four steps reach steps 0 to 11 of the sixteen. Running three bars shows that a
// one-bar pattern starts again at step 0 on each bar line instead of carrying on into steps 12 to
// 15.
TEST(KitHits, AOneBarPatternUnderThreeFourNeverReachesItsLastBeat) {
  const MetronomeConfig r = grooveRecord(3, 4, 1, numbered(16));
  std::set<int> struck;
  for (long long bar = 0; bar < 3; ++bar)
    for (int beat = 0; beat < 3; ++beat)
      for (const KitHit& h : kitHitsForBeat(r, {120, bar, beat, false, false})) struck.insert(stepOf(h));
  std::set<int> expected;
  for (int i = 0; i < 12; ++i) expected.insert(i);
  EXPECT_EQ(struck, expected);
}

TEST(KitHits, AFourBarGrooveFollowsTheBarAndFoldsNegativeBars) {
  const MetronomeConfig r = grooveRecord(4, 1, 4, numbered(16));
  struct Case {
    long long bar;
    int beat, step;
  };
  // The step is the bar folded into 0..3, times 4, plus the beat. Bar -5 folds to 3, so beat 1 is
  // step 13; the plain C++ remainder of -5 by 4 is -1 and would index before the lane.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 4}, Case{1, 3, 7}, Case{3, 2, 14}, Case{4, 0, 0},
                        Case{-1, 0, 12}, Case{-5, 1, 13}}) {
    const auto hits = kitHitsForBeat(r, {120, c.bar, c.beat, false, false});
    // Must stop the test here on a mismatch, since hits[0] is read next.
    ASSERT_EQ(hits.size(), 1u) << c.bar;
    EXPECT_EQ(stepOf(hits[0]), c.step) << c.bar << ":" << c.beat;
    EXPECT_EQ(hits[0].piece, KitPiece::kick);
  }
}

TEST(KitHits, CountInSubdivisionsSilenceAndMissingLanesStrikeNothing) {
  // With two steps to a beat, beat 0 covers the values 1 and 0, and beat 1 covers 0.0005 and 0.
  // The snare lane added below exists but holds no values, so it must add no hit.
  MetronomeConfig r = grooveRecord(4, 2, 1, {1, 0, 0.0005, 0});
  r.groove.pattern["snare"] = {};
  EXPECT_TRUE(kitHitsForBeat(r, {120, 0, 0, true, false}).empty());
  EXPECT_TRUE(kitHitsForBeat(r, {120, 0, 0, false, true}).empty());
  EXPECT_TRUE(kitHitsForBeat(r, {120, 0, 1, false, false}).empty());  // 0.0005 is under the threshold
  // The control for the empty results: with both flags off, the same beat yields the single kick
  // of step 0.
  EXPECT_EQ(kitHitsForBeat(r, {120, 0, 0, false, false}).size(), 1u);
  r.groove.enabled = false;
  EXPECT_TRUE(kitHitsForBeat(r, {120, 0, 0, false, false}).empty());
}

TEST(KitHits, StepsSpreadOverTheBeatAsTheEngineTimesIt) {
  MetronomeConfig r = grooveRecord(4, 4, 1, std::vector<double>(16, 1));
  r.groove.pattern["hihat"] = std::vector<double>(16, 0.5);
  // A beat lasts 60000 / (bpm × percent / 100) × 4 / denominator: 120 at 50% is 60 a minute, so
  // 1000 ms, and an eighth-note beat at full tempo is half of 500.
  EXPECT_DOUBLE_EQ(kitBeatLengthMs(120, 100, 4), 500);
  EXPECT_DOUBLE_EQ(kitBeatLengthMs(120, 50, 4), 1000);
  EXPECT_DOUBLE_EQ(kitBeatLengthMs(120, 100, 8), 250);
  EXPECT_DOUBLE_EQ(kitBeatLengthMs(5, 100, 4), 3000);  // tempo floored at 20
  // Half tempo makes the beat 1000 ms, so its four steps fall 250 ms apart. The kick sounds on the
  // same steps, so only hi-hat hits are collected, or each delay would appear twice.
  r.tempoPercent = 50;
  std::vector<double> delays;
  for (const KitHit& h : kitHitsForBeat(r, {120, 0, 0, false, false}))
    if (h.piece == KitPiece::hihat) delays.push_back(h.delayMs);
  EXPECT_EQ(delays, (std::vector<double>{0, 250, 500, 750}));
}

TEST(KitHits, SwingMovesTheOffBeatSteps) {
  struct Case {
    int step, steps;
    double swing;
    bool swingEighth;
    double fraction;
  };
  // The swung position of the halfway point, 0.66675 of the span instead of 0.5. With swingEighth
  // it moves step 2 of 4; without it each half beat swings by itself, putting step 1 at p / 2 and
  // step 3 at 0.5 + p / 2. Swing of 0.01 or less counts as none, and three steps to a beat stay
  // even.
  const double p = 0.5 + 0.25 * 0.667;
  const Case cases[] = {
      {1, 2, 0.667, false, 0.66675}, {1, 2, 0.005, false, 0.5},         {1, 2, 0.01, false, 0.5},
      {2, 4, 0.667, true, p},        {1, 4, 0.667, true, 0.25},         {3, 4, 0.667, true, 0.75},
      {1, 4, 0.667, false, p / 2},   {3, 4, 0.667, false, 0.5 + p / 2}, {2, 4, 0.667, false, 0.5},
      {1, 3, 0.667, false, 1 / 3.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(kitStepDelayMs(c.step, c.steps, 1000, c.swing, c.swingEighth), 1000 * c.fraction, 1e-9)
        << c.step << "/" << c.steps << " swing " << c.swing;
}

TEST(KitStrikes, FlashAndMotionScaleWithVelocity) {
  // Both values fit 0.3 + 0.7 × velocity, so even a soft hit starts with a visible flash: 0.3 +
  // 0.7 × 0.35 = 0.545.
  EXPECT_NEAR(kitFlashStart(0.35), 0.545, 1e-12);
  EXPECT_EQ(kitFlashStart(1), 1);
  EXPECT_EQ(kitFlashMs(KitPiece::hihat), 420);
  EXPECT_EQ(kitFlashMs(KitPiece::snare), 260);
  const auto wobble = kitMotion(KitPiece::crash, 0.35);
  ASSERT_EQ(wobble.size(), 4u);
  double widest = 0, total = 0;
  for (const KitKeyframe& k : wobble) {
    widest = std::max(widest, std::abs(k.value));
    total += k.ms;
  }
  // The widest swing grows with velocity: 5.5 × 0.35 = 1.925. The last keyframe is 0, so the crash
  // ends where it began.
  EXPECT_NEAR(widest, 1.925, 1e-12);
  EXPECT_EQ(total, 83 + 146 + 146 + 145);
  EXPECT_EQ(wobble.back().value, 0);
  EXPECT_NEAR(kitMotion(KitPiece::kick, 1)[0].value, 1.05, 1e-12);
  EXPECT_NEAR(kitMotion(KitPiece::snare, 1)[0].value, 0.945, 1e-12);
  // The snare's value returns to 1, not 0 as the crash's does, so the resting value depends on the
  // piece.
  EXPECT_EQ(kitMotion(KitPiece::snare, 1)[1].value, 1);
}

TEST(KitButton, SitsOnTheBassDrumHeadAndNeverShrinksBelow36) {
  const KitButton full = kitButton(388);
  EXPECT_EQ(full.centre, QPointF(202, 170));
  EXPECT_EQ(full.diameter, 60);
  // Half the width halves the centre, but half of 60 would be 30, so the diameter is held at 36.
  const KitButton small = kitButton(194);
  EXPECT_EQ(small.centre, QPointF(101, 85));
  EXPECT_EQ(small.diameter, 36);
  // The centre is the bass drum's, moved into the box.
  const auto& pieces = kitDrawing(true).pieces;
  const auto kick = std::find_if(pieces.begin(), pieces.end(),
                                 [](const KitPieceFrame& f) { return f.piece == KitPiece::kick; });
  ASSERT_NE(kick, pieces.end());
  // The pivot is in drawing units, so the box corner (46, 62) is taken off: (248, 232) becomes
  // (202, 170), the button's centre at full width.
  EXPECT_EQ(kick->pivot - QPointF(KIT_BOX_X, KIT_BOX_Y), QPointF(202, 170));
}
