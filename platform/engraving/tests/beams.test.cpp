/*
 * Checks how a voice's beats are split into beams and tuplets, by building small voices from lists
 * of note values and comparing the groups of beat indexes that beamGroups and tupletGroups return.
 * Beats that belong to no group do not appear in the result.
 */
#include <gtest/gtest.h>

#include "engraving/layout.h"

namespace tq::engraving {
namespace {

using notation::Beat;
using notation::kTicksPerQuarter;
using Groups = std::vector<std::vector<int>>;

// A voice of beats of the given note values (negative: a rest), tuplets of `tuplet`:2.
notation::Voice voiceOf(std::initializer_list<int> values, int tuplet = 1) {
  notation::Voice v;
  int t = 0;
  for (int value : values) {
    Beat b;
    b.duration = std::abs(value);
    b.startTicks = t;
    // With 960 ticks to a quarter, an eighth lasts 4 * 960 / 8 = 480.
    b.durationTicks = 4 * kTicksPerQuarter / b.duration;
    // A triplet eighth lasts 480 * 2 / 3 = 320 ticks, so three of them fill a quarter exactly.
    if (tuplet > 1) b.tupletNumerator = tuplet, b.tupletDenominator = 2, b.durationTicks = b.durationTicks * 2 / tuplet;
    b.rest = value < 0;
    if (!b.rest) b.notes.push_back({});
    t += b.durationTicks;
    v.beats.push_back(b);
  }
  return v;
}

notation::MasterBar meter(int n, int d) {
  notation::MasterBar b;
  b.timeNumerator = n;
  b.timeDenominator = d;
  return b;
}

notation::MasterBar pickup(notation::MasterBar bar, int ticks) {
  bar.pickupTicks = ticks;
  return bar;
}

TEST(BeamGroups, FollowTheMetersBeatGroups) {
  struct Case {
    const char* name;
    notation::Voice voice;
    notation::MasterBar bar;
    Groups groups;
  };
  // A beat left without a neighbour is missing from the expected groups: in the rest case, beat 3
  // stands between the rest and the half bar, so only 0-1 and 4-5 are beamed. The pickup lasts
  // 1440 of the bar's 2880 ticks and so begins halfway through the second beat: its first eighth
  // is alone and the other two share the third beat.
  const Case cases[] = {
      {"4/4 eighths by the half bar", voiceOf({8, 8, 8, 8, 8, 8, 8, 8}), meter(4, 4), {{0, 1, 2, 3}, {4, 5, 6, 7}}},
      {"4/4 sixteenths by the beat", voiceOf({16, 16, 16, 16, 16, 16, 16, 16, 4, 4}), meter(4, 4),
       {{0, 1, 2, 3}, {4, 5, 6, 7}}},
      {"4/4 a rest breaks the beam", voiceOf({8, 8, -8, 8, 8, 8, 4}), meter(4, 4), {{0, 1}, {4, 5}}},
      {"4/4 a quarter stands alone", voiceOf({4, 8, 8, 8, 8, 4}), meter(4, 4), {{1, 2}, {3, 4}}},
      {"3/4 eighths by the beat", voiceOf({8, 8, 8, 8, 8, 8}), meter(3, 4), {{0, 1}, {2, 3}, {4, 5}}},
      {"6/8 by the dotted quarter", voiceOf({8, 8, 8, 8, 8, 8}), meter(6, 8), {{0, 1, 2}, {3, 4, 5}}},
      {"12/8 in four", voiceOf({8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}), meter(12, 8),
       {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}}},
      {"7/8 as 2+2+3", voiceOf({8, 8, 8, 8, 8, 8, 8}), meter(7, 8), {{0, 1}, {2, 3}, {4, 5, 6}}},
      {"5/8 as 3+2", voiceOf({8, 8, 8, 8, 8}), meter(5, 8), {{0, 1, 2}, {3, 4}}},
      {"a 3/4 pickup of three eighths counts its beats from its end", voiceOf({8, 8, 8}), pickup(meter(3, 4), 3 * 480), {{1, 2}}},
      {"2/4 triplet eighths by the tuplet", voiceOf({8, 8, 8, 8, 8, 8}, 3), meter(2, 4), {{0, 1, 2}, {3, 4, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(beamGroups(c.voice, c.bar), c.groups);
  }
}

TEST(TupletGroups, CloseWhenTheTupletsTimeIsFull) {
  EXPECT_EQ(tupletGroups(voiceOf({8, 8, 8, 8, 8, 8}, 3)), (Groups{{0, 1, 2}, {3, 4, 5}}));
  EXPECT_EQ(tupletGroups(voiceOf({4, 4, 4}, 3)), (Groups{{0, 1, 2}}));
  EXPECT_EQ(tupletGroups(voiceOf({8, 8, 8, 8}, 1)), Groups{});
}

TEST(TupletGroups, CloseAtTheFirstNoteValueTheyFillNoShorterThanTheirShortestNote) {
  // Triplets whose first note is shorter than the tuplet's value, or longer than its others.
  EXPECT_EQ(tupletGroups(voiceOf({-16, 16, 8, 8}, 3)), (Groups{{0, 1, 2, 3}}));
  // A quarter and an eighth last 640 + 320 = 960 ticks, the time of two plain eighths, so two
  // notes already close the triplet.
  EXPECT_EQ(tupletGroups(voiceOf({4, 8, 4, 8}, 3)), (Groups{{0, 1}, {2, 3}}));
  // Six sixteenths in the time of four: not two triplets of thirty-seconds.
  notation::Voice six = voiceOf({16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16}, 3);
  // Only the ratio changes: 240 * 4 / 6 is the same 160 ticks voiceOf gave. Three notes make 480,
  // which would be four thirty-seconds, shorter than the notes themselves, so the group runs on to
  // six.
  for (auto& b : six.beats) b.tupletNumerator = 6, b.tupletDenominator = 4;
  EXPECT_EQ(tupletGroups(six), (Groups{{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}}));
  // Where the file marks a tuplet's start, that wins.
  notation::Voice marked = voiceOf({8, 8, 8, 8, 8, 8}, 3);
  // The mark cuts beat 0 off from the group. Beats 1 to 3 fill 960 ticks, while 4 and 5 reach only
  // 640, so they form no group.
  marked.beats[1].tupletStart = true;
  EXPECT_EQ(tupletGroups(marked), (Groups{{1, 2, 3}}));
}

}  // namespace
}  // namespace tq::engraving
