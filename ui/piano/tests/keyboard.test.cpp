/*
 * Checks the arithmetic behind the keyboards: how many keys fit, which key lies under a point,
 * note names and frequencies, computer key octaves and the chord history. Each test calls plain
 * functions with fixed numbers, so the expected values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "piano/keyboard.h"

using namespace tq::piano;

TEST(PianoKeyboard, VisibleKeysFollowTheWidthWithinTheirLimits) {
  // At 52 px a key, 1040 px hold 20. 300 px would hold about 6, so the minimum of 8 or 7 applies,
  // and 9000 px stop at the 43 white keys there are.
  EXPECT_EQ(pianoVisibleWhiteKeys(1040, false), 20);
  EXPECT_EQ(pianoVisibleWhiteKeys(300, true), 8);
  EXPECT_EQ(pianoVisibleWhiteKeys(300, false), 7);
  EXPECT_EQ(pianoVisibleWhiteKeys(0, false), 7);
  EXPECT_EQ(pianoVisibleWhiteKeys(9000, false), 43);
  EXPECT_EQ(whiteKeys().size(), 43u);
  // The keys begin at C1, note 24, so C4 is three octaves of seven white keys further on.
  EXPECT_EQ(whiteIndex(60), 21);
  // 43 keys less 20 visible leave 23 as the last start that still fills the view.
  EXPECT_EQ(pianoMaxStart(20), 23);
}

TEST(PianoKeyboard, TheHitTestPrefersBlackKeysInTheirUpperPart) {
  // 10 keys over 520 px from C4: C4 spans 0..52, C#4 is centred on 52.
  const double s = whiteIndex(60);
  EXPECT_EQ(pianoHitTest(10, 150, s, 10, 520, 200), 60);
  EXPECT_EQ(pianoHitTest(50, 100, s, 10, 520, 200), 61);
  EXPECT_EQ(pianoHitTest(50, 150, s, 10, 520, 200), 60);  // below the black keys
  EXPECT_EQ(pianoHitTest(60, 150, s, 10, 520, 200), 62);
  // Half a key scrolled: the row moves left by half a key.
  EXPECT_EQ(pianoHitTest(10, 150, s + 0.5, 10, 520, 200), 60);
  // Half a key is 26 px, so x 30 counts as 56, inside D4's 52 to 104.
  EXPECT_EQ(pianoHitTest(30, 150, s + 0.5, 10, 520, 200), 62);
  EXPECT_FALSE(pianoHitTest(100, 150, 42.5, 10, 520, 200).has_value());  // past C7
}

TEST(PianoKeyboard, NamesAndFrequencies) {
  EXPECT_EQ(noteName(61, Accidental::sharp), "C\u266F4");
  EXPECT_EQ(noteName(61, Accidental::flat), "D\u266D4");
  EXPECT_EQ(noteName(24, Accidental::sharp), "C1");
  // Nine semitones below A4: 440 divided by 2 to the power 9/12.
  EXPECT_NEAR(noteFrequency(60, 440), 261.63, 0.005);
  EXPECT_NEAR(noteFrequency(69, 442), 442, 1e-9);
}

TEST(KeyboardStrip, FourHundredPixelsShowSeventeenKeysFromB2OrFromC3) {
  EXPECT_EQ(stripVisibleWhiteKeys(std::nullopt), 15);
  const int visible = stripVisibleWhiteKeys(400);
  EXPECT_EQ(visible, 17);
  EXPECT_EQ(stripFirstWhiteKey(visible, false), 6);  // B2
  EXPECT_EQ(whiteKeys(kStripLo, kStripHi)[6], 47);
  EXPECT_EQ(stripFirstWhiteKey(visible, true), 7);   // C3
  // The black key above the last visible white key is not drawn.
  const auto blacks = stripBlackKeys(7, 7);  // C3..B3
  EXPECT_EQ(blacks, (std::vector<int>{49, 51, 54, 56, 58}));
  // One white key fewer than above, so note 58 would stand over the right edge, beyond A3.
  const auto cut = stripBlackKeys(7, 6);  // C3..A3: A#3 falls off
  EXPECT_EQ(cut, (std::vector<int>{49, 51, 54, 56}));
}

TEST(ComputerKeyboard, OctaveShiftsStayInsideTheRange) {
  EXPECT_EQ(computerKeyOffset("a"), 0);
  EXPECT_EQ(computerKeyOffset("k"), 12);
  EXPECT_FALSE(computerKeyOffset("q"));
  EXPECT_FALSE(shiftedBase(84, 1));  // 84 + 12 + 12 > 96
  // 84 is the highest base, as its top key reaches 96 exactly.
  EXPECT_EQ(shiftedBase(72, 1), 84);
  EXPECT_EQ(shiftedBase(36, -1), 24);
  EXPECT_FALSE(shiftedBase(24, -1));
}

TEST(ChordHistory, NotesTogetherMakeOneChordAndTheOldestGo) {
  ChordHistory h;
  // The arguments are the notes down before and after. An empty first set begins a chord,
  // otherwise the last chord is extended.
  h.add({}, {60});
  h.add({60}, {60, 64});
  h.add({60, 64}, {60, 64, 67});
  h.add({}, {62});
  ASSERT_EQ(h.chords().size(), 2u);
  EXPECT_EQ(h.chords()[0], (std::vector<int>{60, 64, 67}));
  EXPECT_EQ(h.chords()[1], (std::vector<int>{62}));
  for (int i = 0; i < 400; ++i) h.add({}, {40 + i % 20});
  EXPECT_EQ(h.chords().size(), 300u);
  // The last pass has i = 399, so the newest chord is note 59 and it is the old ones that were
  // dropped.
  EXPECT_EQ(h.chords().back(), (std::vector<int>{40 + 399 % 20}));
}
