/*
 * Pins down how grooves are resolved for a meter, refitted when the meter changes, edited step by
 * step and turned into timed drum hits. Lanes hold one velocity per step, and most pattern checks
 * pass them through letters, so an expected string shows the whole lane with one character per
 * step.
 */
#include "rhythm/grooves.h"

#include <gtest/gtest.h>

using namespace tq::rhythm;

namespace {
// Back to letters, so that expectations read like the groove tables.
std::string letters(const std::vector<double>& lane) {
  std::string s;
  // The limits lie just under 1, 0.7 and 0.35, the velocities the editor cycles through, so small
  // rounding errors still give the intended letter.
  for (double v : lane) s += v >= 0.99 ? 'x' : v >= 0.69 ? 'o' : v >= 0.34 ? '.' : '-';
  return s;
}
}  // namespace

TEST(ResolveGroove, KeepsTheDefinitionInItsOwnMeter) {
  auto swing = resolveGroove("swing", 4, 4);
  ASSERT_TRUE(swing);
  // Four bars of four beats with two steps each make 32 steps.
  EXPECT_EQ(swing->pattern["hihat"].size(), 32u);
  EXPECT_EQ(swing->bars, 4);
  EXPECT_EQ(swing->stepsPerBeat, 2);
  EXPECT_FALSE(swing->swingEighth);
  EXPECT_TRUE(resolveGroove("rock", 4, 4)->swingEighth);
  EXPECT_EQ(letters(resolveGroove("funk", 4, 4, std::vector<int>{3, 1})->pattern["kick"]), "x------o--o-----");
  EXPECT_FALSE(resolveGroove("polka", 4, 4));
}

TEST(ResolveGroove, BuildsSimpleMeters) {
  auto swing3 = resolveGroove("swing", 3, 4);
  EXPECT_EQ(swing3->bars, 1);
  EXPECT_EQ(swing3->pattern["kick"].size(), 6u);
  EXPECT_EQ(letters(swing3->pattern["hihat"]), "o-x.o-");  // K, S, K

  // A half-note beat holds eight steps where the quarter-note beat of 3/4 below holds four, so a
  // step keeps the same note length and 2/2 has 16 of them.
  auto rock2 = resolveGroove("rock", 2, 2);
  EXPECT_EQ(rock2->stepsPerBeat, 8);
  EXPECT_EQ(letters(rock2->pattern["kick"]), "x-------x-x-----");
  EXPECT_EQ(letters(rock2->pattern["snare"]), "----x-------x---");
  EXPECT_EQ(letters(rock2->pattern["hihat"]), "x-.-x-.-x-.-x-.-");

  auto rock3 = resolveGroove("rock", 3, 4);
  EXPECT_EQ(letters(rock3->pattern["kick"]), "x-----------");
  EXPECT_EQ(letters(rock3->pattern["snare"]), "--------x---");
  EXPECT_EQ(letters(rock3->pattern["hihat"]), "x-.-x-.-x-.-");
  EXPECT_EQ(letters(resolveGroove("funk", 5, 4)->pattern["kick"]), "x------ox------ox---");
  EXPECT_EQ(letters(resolveGroove("blues", 3, 4)->pattern["snare"]), "--x-x-");  // K, S, S
  EXPECT_EQ(letters(resolveGroove("swing", 5, 4)->pattern["snare"]), "---x--x--.");
  EXPECT_EQ(letters(resolveGroove("swing", 6, 4)->pattern["snare"]), "-----------.");
}

TEST(ResolveGroove, BuildsCompoundMetersFromGroups) {
  // Without a grouping, 7/8 splits into 2+2+3, whose groups start at steps 0, 2 and 4, just where
  // the dance kick falls.
  auto dance = resolveGroove("dance", 7, 8);
  EXPECT_EQ(letters(dance->pattern["kick"]), "x-x-x--");
  EXPECT_EQ(letters(dance->pattern["snare"]), "--x----");
  EXPECT_EQ(letters(dance->pattern["hihat"]), "-x-x--x");
  EXPECT_EQ(dance->stepsPerBeat, 1);

  auto rock = resolveGroove("rock", 7, 8);
  EXPECT_EQ(letters(rock->pattern["kick"]), "x---o--");
  EXPECT_EQ(letters(rock->pattern["snare"]), "--x---o");
  EXPECT_EQ(letters(rock->pattern["hihat"]), "x.x.x..");

  // With 3+2+2 the groups start at 0, 3 and 5 and the kick follows. The list 3+3 adds up to 6
  // instead of 7, so the default grouping is used.
  auto grouped = resolveGroove("dance", 7, 8, std::vector<int>{3, 2, 2});
  EXPECT_EQ(letters(grouped->pattern["kick"]), "x--x-x-");
  auto wrongSum = resolveGroove("dance", 7, 8, std::vector<int>{3, 3});
  EXPECT_EQ(letters(wrongSum->pattern["kick"]), "x-x-x--");
  // A bar of 100 eighths is cut to 64 steps.
  EXPECT_EQ(resolveGroove("rock", 100, 8)->pattern["kick"].size(), 64u);
  EXPECT_EQ(letters(resolveGroove("swing", 6, 8)->pattern["hihat"]), "o-ox-o");
}

TEST(FitGroove, RebarsACustomDrawingOverTheNewMeter) {
  GrooveConfig custom;
  custom.grooveId = "my-groove-id";
  DrawnGroove drawn{emptyPattern({"kick", "snare", "hihat"}), 4, 4, 4};
  // Each step holds its own number divided by 100, so a value in the fitted lane tells which drawn
  // step it came from: 0.12 is the twelfth.
  for (std::size_t k = 0; k < 16; ++k) drawn.pattern["kick"][k] = static_cast<double>(k + 1) / 100;
  custom.base = drawn;

  auto threeFour = fitGroove(custom, 3, 4);
  ASSERT_TRUE(threeFour);
  EXPECT_EQ(threeFour->pattern["kick"].size(), 12u);
  EXPECT_DOUBLE_EQ(threeFour->pattern["kick"][11], 0.12);
  EXPECT_EQ(threeFour->stepsPerBeat, 4);
  EXPECT_TRUE(threeFour->base);

  // The beat is now an eighth, so two steps per beat keep the drawn step length: 6 x 2 = 12.
  auto sixEight = fitGroove(custom, 6, 8);
  EXPECT_EQ(sixEight->pattern["kick"].size(), 12u);
  EXPECT_EQ(sixEight->stepsPerBeat, 2);
  EXPECT_EQ(sixEight->bars, 1);

  // Five beats need 20 steps but only 16 are drawn, so step 16 takes the value of step 0.
  auto fiveFour = fitGroove(custom, 5, 4);  // the drawing repeats
  EXPECT_DOUBLE_EQ(fiveFour->pattern["kick"][16], 0.01);

  // With an unknown id, no drawing and no lanes there is nothing to fit. Lanes alone are enough:
  // eight steps at two per beat are cut to six for 3/4.
  GrooveConfig empty;
  empty.grooveId = "gone";
  EXPECT_FALSE(fitGroove(empty, 4, 4));
  GrooveConfig lanesOnly = empty;
  lanesOnly.pattern = {{"kick", std::vector<double>(8, 1)}};
  lanesOnly.stepsPerBeat = 2;
  EXPECT_EQ(fitGroove(lanesOnly, 3, 4)->pattern["kick"].size(), 6u);

  GrooveConfig builtIn;
  builtIn.grooveId = "blues";
  auto blues = fitGroove(builtIn, 6, 8);
  EXPECT_EQ(blues->stepsPerBeat, 1);
  EXPECT_EQ(blues->pattern["hihat"].size(), 6u);
}

TEST(GrooveEditor, StepsCycleAndShowTheirLevel) {
  // The cycle is off, 0.7, 1, 0.35 and off again. Velocities between the levels work too: 0.704
  // counts as 0.7 and goes to 1, while 0.5 goes to off.
  const std::pair<double, double> next[] = {{0, 0.7}, {0.7, 1}, {1, 0.35}, {0.35, 0}, {0.704, 1}, {0.5, 0}};
  for (auto [from, to] : next) EXPECT_EQ(nextStepVelocity(from), to) << from;
  EXPECT_EQ(stepLevel(0.001), 0);
  EXPECT_EQ(stepLevel(0.35), 1);
  EXPECT_EQ(stepLevel(0.7), 2);
  EXPECT_EQ(stepLevel(0.85), 3);
  EXPECT_EQ(emptyPattern({"kick"}, 3)["kick"], std::vector<double>(12, 0));
}

TEST(GrooveStepFrac, PlacesSwingOnEvenSubdivisionsOnly) {
  EXPECT_DOUBLE_EQ(grooveStepFrac(1, 3, false, 1), 1.0 / 3);
  EXPECT_DOUBLE_EQ(grooveStepFrac(1, 2, false, SHUFFLE_SWING), 0.66675);
  // With four steps, swing acts inside each half beat: at swing 1 the off step falls at 0.75 of
  // the half, so step 1 lies at 0.375 and step 3 at 0.5 + 0.375 = 0.875.
  EXPECT_DOUBLE_EQ(grooveStepFrac(3, 4, true, 1), 0.875);
  EXPECT_DOUBLE_EQ(grooveStepFrac(1, 4, true, 1), 0.375);
  EXPECT_DOUBLE_EQ(grooveStepFrac(1, 4, false, SHUFFLE_SWING), 0.66675 / 2);
  EXPECT_DOUBLE_EQ(grooveStepFrac(3, 4, false, SHUFFLE_SWING), 0.5 + 0.66675 / 2);
  EXPECT_DOUBLE_EQ(grooveStepFrac(2, 6, false, 1), 2.0 / 6);
  // The loop includes s = a, one past the last step, and a swing of 2, since the result must stay
  // within 0 up to but not including 1 even then.
  for (int a : {1, 2, 3, 4, 6, 8})
    for (int s = 0; s < a + 1; ++s)
      for (double swing : {0.0, 0.5, 1.0, 2.0}) {
        EXPECT_LT(grooveStepFrac(s, a, s % 2 == 0, swing), 1);
        EXPECT_GE(grooveStepFrac(s, a, s % 2 == 0, swing), 0);
      }
}

TEST(GrooveStepHits, ChooseSlotsByKickSnareAndPosition) {
  using H = std::vector<DrumHit>;
  // A struck kick or snare decides which hi-hat sample is used, and the kick wins when both sound.
  // A hi-hat on its own depends on position: step 1 of 4 takes the sixteenth sample, step 1 of 2
  // the plain one.
  EXPECT_EQ(grooveStepHits(0.35, 0, 1, 1, 4), (H{{DrumSlot::kickSoft, 1}, {DrumSlot::hihatKick, 1}}));
  EXPECT_EQ(grooveStepHits(0, 0, 0.7, 1, 4), (H{{DrumSlot::hihat16th, 0.7}}));
  EXPECT_EQ(grooveStepHits(0, 0, 0.7, 1, 2), (H{{DrumSlot::hihatAlone, 0.7}}));
  EXPECT_EQ(grooveStepHits(0.001, 0.001, 0.001, 0, 4), H{});
  EXPECT_EQ(grooveStepHits(0.6, 0.985, 0.5, 0, 4),
            (H{{DrumSlot::kickLoud, 1}, {DrumSlot::snare, 1}, {DrumSlot::hihatKick, 0.5}}));
  EXPECT_EQ(grooveStepHits(0, 0.7, 0.35, 1, 4), (H{{DrumSlot::snare, 0.7}, {DrumSlot::hihatSnare, 0.35}}));
}
