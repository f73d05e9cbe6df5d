#include <gtest/gtest.h>

#include <algorithm>

#include "piano/staff.h"

using namespace tq::piano;

namespace {

std::vector<StaffGlyph> ofKind(const StaffDrawing& d, StaffGlyph::Kind k) {
  std::vector<StaffGlyph> out;
  std::copy_if(d.glyphs.begin(), d.glyphs.end(), std::back_inserter(out), [&](const StaffGlyph& g) { return g.kind == k; });
  return out;
}

// y of a diatonic index on the single treble staff (bottom line E4 = 30 at 49 + 44).
double trebleY(int index) { return 93 - 5.5 * (index - 30); }

}  // namespace

TEST(PianoStaff, HeightsAndTheEmptyStaff) {
  const auto single = layoutStaff({}, Accidental::sharp, false, 600);
  EXPECT_EQ(single.height, 172);
  ASSERT_EQ(ofKind(single, StaffGlyph::Kind::gClef).size(), 1u);
  EXPECT_EQ(layoutStaff({}, Accidental::sharp, true, 600).height, 260);
  EXPECT_EQ(diatonicIndex(60), 28);
}

TEST(PianoStaff, BlackKeysAreSpelledAsChosen) {
  const auto sharp = layoutStaff({{61}}, Accidental::sharp, false, 600);
  const auto flat = layoutStaff({{61}}, Accidental::flat, false, 600);
  ASSERT_EQ(ofKind(sharp, StaffGlyph::Kind::notehead).size(), 1u);
  EXPECT_EQ(ofKind(sharp, StaffGlyph::Kind::notehead)[0].y, trebleY(28));  // at C
  EXPECT_EQ(ofKind(flat, StaffGlyph::Kind::notehead)[0].y, trebleY(29));   // at D
  EXPECT_EQ(ofKind(sharp, StaffGlyph::Kind::sharp).size(), 1u);
  EXPECT_EQ(ofKind(flat, StaffGlyph::Kind::flat).size(), 1u);
  // The accidental stands 15.4 px left of the note, which moves 17.6 px right to make room.
  const auto head = ofKind(sharp, StaffGlyph::Kind::notehead)[0], acc = ofKind(sharp, StaffGlyph::Kind::sharp)[0];
  EXPECT_NEAR(head.x - acc.x, 15.4, 1e-9);
}

TEST(PianoStaff, HighNotesGoAnOctaveDownUnderAnOctaveMark) {
  const auto d = layoutStaff({{86}}, Accidental::sharp, false, 600);
  const auto heads = ofKind(d, StaffGlyph::Kind::notehead);
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].y, trebleY(diatonicIndex(74)));  // written as D5
  ASSERT_EQ(d.marks.size(), 1u);
  EXPECT_TRUE(d.marks[0].above);
}

TEST(PianoStaff, TheClefFollowsTheMusicWithHysteresis) {
  auto clefs = [](const std::vector<std::vector<int>>& h) {
    const auto d = layoutStaff(h, Accidental::sharp, false, 2000);
    return std::make_pair(ofKind(d, StaffGlyph::Kind::gClef).size(), ofKind(d, StaffGlyph::Kind::fClef).size());
  };
  EXPECT_EQ(clefs({{60}, {55}, {53}}), std::make_pair(std::size_t(1), std::size_t(0)));  // 53 is not below 52
  EXPECT_EQ(clefs({{60}, {50}}), std::make_pair(std::size_t(1), std::size_t(1)));
  EXPECT_EQ(clefs({{50}, {58}, {60}}), std::make_pair(std::size_t(0), std::size_t(1)));  // back only above 60
  EXPECT_EQ(clefs({{50}, {62}}), std::make_pair(std::size_t(1), std::size_t(1)));
}

TEST(PianoStaff, OnlyTheNewestChordsThatFitAreWritten) {
  std::vector<std::vector<int>> history;
  for (int i = 0; i < 50; ++i) history.push_back({60 + (i % 2) * 4});
  const auto d = layoutStaff(history, Accidental::sharp, false, 300);
  const auto heads = ofKind(d, StaffGlyph::Kind::notehead);
  // 300 - 19 = 281 of room, less the clef: five events of 42.9.
  EXPECT_EQ(heads.size(), 5u);
  EXPECT_TRUE(heads.back().newest);
  EXPECT_FALSE(heads.front().newest);
  // On a grand staff middle C and up go on the treble staff, the rest on the bass.
  const auto grand = layoutStaff({{48, 64}}, Accidental::sharp, true, 600);
  const auto g = ofKind(grand, StaffGlyph::Kind::notehead);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].y, 93);     // E4 on the treble staff's bottom line
  EXPECT_EQ(g[1].y, 164.5);  // C3 on the bass staff, whose bottom line G2 lies at 181
}
