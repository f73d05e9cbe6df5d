/*
 * Checks how a score's repeats, endings, jumps and tempo marks unfold into the order and the times
 * at which bars are played. Each test shapes a small score through scoreOf, then asks
 * playedBarOrder or a Timeline about it. The first test is a table of cases; the later ones cover
 * conversion between ticks and seconds, looking up beats, and jumps that could go round in
 * circles. Bars count from 0, and a 4/4 bar at 120 lasts 2 seconds, which gives most of the
 * expected times.
 */
#include "notation/timeline.h"

#include <gtest/gtest.h>

#include <functional>

namespace tq::notation {
namespace {

// A one-track score of `bars` empty bars in num/den, shaped by `edit`.
Score scoreOf(int bars, double bpm, const std::function<void(std::vector<MasterBar>&)>& edit, int num = 4, int den = 4) {
  Score score;
  score.tempo = bpm;
  score.masterBars.resize(static_cast<std::size_t>(bars));
  for (auto& bar : score.masterBars) {
    bar.timeNumerator = num;
    bar.timeDenominator = den;
  }
  // The edit runs before the staff bars are sized and before finishMasterBars, so both see the
  // bars as the case shaped them.
  edit(score.masterBars);
  Track track;
  track.staves.resize(1);
  track.staves[0].bars.resize(score.masterBars.size());
  score.tracks.push_back(track);
  finishMasterBars(score);
  return score;
}

// Signs are bit flags: or-ing one in keeps those the bar already has.
void sign(MasterBar& bar, Sign s) { bar.signs |= static_cast<std::uint8_t>(s); }

// The two lists run in parallel: startSec[i] is when the bar order[i] starts, with one element for
// each time a bar is played.
struct OrderCase {
  const char* name;
  Score score;
  std::vector<int> order;
  std::vector<double> startSec;
};

TEST(Timeline, PlaysBarsInTheOrderRepeatsEndingsAndJumpsGive) {
  // A repeatCount is the total number of times played, not of extra passes: 2 gives 0, 1, 0, 1,
  // and 1 goes back not at all.
  const OrderCase cases[] = {
      {"plain repeat at 120", scoreOf(4, 120, [](auto& b) { b[1].repeatCount = 2; }),
       {0, 1, 0, 1, 2, 3}, {0, 2, 4, 6, 8, 10}},
      {"repeat played three times", scoreOf(3, 120, [](auto& b) { b[1].repeatStart = true; b[1].repeatCount = 3; }),
       {0, 1, 1, 1, 2}, {0, 2, 4, 6, 8}},
      {"first and second endings", scoreOf(5, 120, [](auto& b) {
         // Endings are a bit mask, with bit n - 1 for ending n. Bar 2 goes back because the run of
         // endings also holds bit 2, not because of its count.
         b[0].repeatStart = true;
         b[2].endings = 1; b[2].repeatCount = 2;
         b[3].endings = 2;
       }), {0, 1, 2, 0, 1, 3, 4}, {0, 2, 4, 6, 8, 10, 12}},
      {"three endings, a two-bar first", scoreOf(6, 120, [](auto& b) {
         // Mask 4 is the third ending. The run's mask is 1 | 2 | 4 = 7, so passes 1 and 2 each
         // find a next ending and go back, while pass 3 finds none and plays on to bar 5.
         b[1].endings = 1; b[2].endings = 1; b[2].repeatCount = 2;
         b[3].endings = 2; b[3].repeatCount = 2;
         b[4].endings = 4;
       }), {0, 1, 2, 0, 3, 0, 4, 5}, {0, 2, 4, 6, 8, 10, 12, 14}},
      {"a repeat played once", scoreOf(3, 120, [](auto& b) { b[1].repeatCount = 1; }), {0, 1, 2}, {0, 2, 4}},
      {"a bar that starts a repeat and is an ending", scoreOf(5, 120, [](auto& b) {
         // Leaving bar 2 ends the run and resets its pass to 1, on which a second ending would be
         // skipped. When bar 3 goes back there, bar 2 plays only because a repeat's own target is
         // let through.
         b[0].repeatStart = true;
         b[1].endings = 1; b[1].repeatCount = 2;
         b[2].endings = 2; b[2].repeatStart = true;
         b[3].repeatCount = 2;
       }), {0, 1, 0, 2, 3, 2, 3, 4}, {0, 2, 4, 6, 8, 10, 12, 14}},
      {"a repeat inside an ending", scoreOf(5, 120, [](auto& b) {
         // Bar 3 goes back to bar 2, which lies inside the run, so its count drives it and not the
         // endings.
         b[0].repeatStart = true;
         b[1].endings = 1; b[1].repeatCount = 2;
         b[2].endings = 2; b[2].repeatStart = true;
         b[3].endings = 2; b[3].repeatCount = 2;
       }), {0, 1, 0, 2, 3, 2, 3, 4}, {0, 2, 4, 6, 8, 10, 12, 14}},
      {"a repeat without its start goes back to the start of the piece", scoreOf(4, 120, [](auto& b) {
         // Bar 1 has closed the repeat from bar 0, so bar 2 finds none open and goes back to bar
         // 0. Bar 1's tally was cleared when it finished, hence its repeat is played in full
         // again.
         b[0].repeatStart = true; b[1].repeatCount = 2;
         b[2].repeatCount = 2;
       }), {0, 1, 0, 1, 2, 0, 1, 0, 1, 2, 3}, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
      {"a third ending after two repeats from a start", scoreOf(6, 120, [](auto& b) {
         // The same three passes, but from a start at bar 1: bar 0 is played once.
         b[1].repeatStart = true;
         b[2].endings = 1; b[2].repeatCount = 2;
         b[3].endings = 2; b[3].repeatCount = 2;
         b[4].endings = 4;
       }), {0, 1, 2, 1, 3, 1, 4, 5}, {0, 2, 4, 6, 8, 10, 12, 14}},
      {"D.S. al Coda", scoreOf(6, 120, [](auto& b) {
         // Bar 2 is passed by the first time, since To Coda counts only after the jump from bar 3
         // has set the al Coda mode.
         sign(b[1], Sign::segno);
         b[2].jump = Jump::daCoda;
         b[3].jump = Jump::daSegnoAlCoda;
         sign(b[4], Sign::coda);
       }), {0, 1, 2, 3, 1, 2, 4, 5}, {0, 2, 4, 6, 8, 10, 12, 14}},
      {"D.C. al Fine", scoreOf(4, 120, [](auto& b) {
         // The fine in bar 1 is ignored until the jump back; after it, bar 1 still plays and is
         // the last.
         sign(b[1], Sign::fine);
         b[3].jump = Jump::daCapoAlFine;
       }), {0, 1, 2, 3, 0, 1}, {0, 2, 4, 6, 8, 10}},
      {"repeat and endings, then D.S. al Coda takes the last ending", scoreOf(7, 120, [](auto& b) {
         // After the jump no repeat is taken, and of the endings only those with the run's highest
         // bit play: mask 3 gives bit 2, so bar 1 is left out and bar 2 played.
         sign(b[0], Sign::segno);
         b[1].endings = 1; b[1].repeatCount = 2;
         b[2].endings = 2;
         b[3].jump = Jump::daCoda;
         b[4].jump = Jump::daSegnoAlCoda;
         sign(b[5], Sign::coda);
       }), {0, 1, 0, 2, 3, 4, 0, 2, 3, 5, 6}, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
      {"repeats nested in both endings", scoreOf(7, 120, [](auto& b) {
         // Bars 2 and 4 each repeat themselves by count. Closing bar 2's repeat must reopen the
         // one from bar 0, or bar 3 would have the wrong target.
         b[0].repeatStart = true;
         b[1].endings = 1; b[2].endings = 1; b[3].endings = 1;
         b[2].repeatStart = true; b[2].repeatCount = 2;
         b[3].repeatCount = 2;
         b[4].endings = 2; b[5].endings = 2;
         b[4].repeatStart = true; b[4].repeatCount = 2;
       }), {0, 1, 2, 2, 3, 0, 4, 4, 5, 6}, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
      {"no D.S. after a D.C.", scoreOf(5, 120, [](auto& b) {
         // One jump back is all a score gets: with the D.C. from bar 1 taken, the D.S. in bar 3 is
         // passed by although its segno exists.
         b[1].jump = Jump::daCapo;
         sign(b[2], Sign::segno);
         b[3].jump = Jump::daSegno;
       }), {0, 1, 0, 1, 2, 3, 4}, {0, 2, 4, 6, 8, 10, 12}},
      {"D.S. without its segno plays on", scoreOf(3, 120, [](auto& b) { b[1].jump = Jump::daSegno; }),
       {0, 1, 2}, {0, 2, 4}},
      {"To Coda without a jump before it is passed by", scoreOf(3, 120, [](auto& b) {
         b[0].jump = Jump::daCoda; sign(b[2], Sign::coda);
       }), {0, 1, 2}, {0, 2, 4}},
      {"no tempo plays at 120 in 3/4", scoreOf(2, 0, [](auto&) {}, 3, 4), {0, 1}, {0, 1.5}},
      {"6/8 at 90", scoreOf(2, 90, [](auto&) {}, 6, 8), {0, 1}, {0, 2}},
      {"a tempo change in a repeat sounds the same each pass", scoreOf(3, 100, [](auto& b) {
         // Bar 0 lasts 4 * 0.6 = 2.4 s and bar 1 lasts 1.2 s. On the second pass bar 0 is at 100
         // again: tempo follows the written position, not what was played last.
         b[1].tempos.push_back({0, 200}); b[1].repeatCount = 2;
       }), {0, 1, 0, 1, 2}, {0, 2.4, 3.6, 6.0, 7.2}},
      {"a tempo change in the middle of a bar", scoreOf(3, 120, [](auto& b) {
         // Bar 1 takes two quarters at 120 (1 s) and two at 60 (2 s), so bar 2 starts at 2 + 3 =
         // 5.
         b[1].tempos.push_back({2 * kTicksPerQuarter, 60});
       }), {0, 1, 2}, {0, 2, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(playedBarOrder(c.score), c.order);
    Timeline timeline(c.score);
    // An assertion, not an expectation, because the loop below indexes bars() by the expected
    // count.
    ASSERT_EQ(timeline.bars().size(), c.startSec.size());
    for (std::size_t i = 0; i < c.startSec.size(); ++i) EXPECT_NEAR(timeline.bars()[i].startSec, c.startSec[i], 1e-9) << i;
  }
}

TEST(Timeline, ConvertsBetweenTicksAndSecondsThroughTempoChanges) {
  // 120 for bar 0 (2 s), 60 from bar 1 (4 s a bar), 240 from half-way through bar 2.
  Score score = scoreOf(3, 120, [](auto& b) {
    b[1].tempos.push_back({0, 60});
    b[2].tempos.push_back({2 * kTicksPerQuarter, 240});
  });
  Timeline timeline(score);
  const std::int64_t q = kTicksPerQuarter;
  EXPECT_DOUBLE_EQ(timeline.secondsAt(4 * q), 2.0);
  EXPECT_DOUBLE_EQ(timeline.secondsAt(6 * q), 4.0);
  // Bar 2 starts at 2 + 4 = 6 s and still runs at 60 for two quarters, which gives 8; the last two
  // quarters at 240 add 0.5.
  EXPECT_DOUBLE_EQ(timeline.secondsAt(10 * q), 8.0);
  EXPECT_DOUBLE_EQ(timeline.secondsAt(12 * q), 8.5);
  EXPECT_DOUBLE_EQ(timeline.durationSec(), 8.5);
  // 0.25 s past the change at 8 s is one quarter at 240, so 10 + 1 quarters.
  EXPECT_EQ(timeline.tickAt(8.25), 11 * q);
  EXPECT_EQ(timeline.tickAt(3.0), 5 * q);
  EXPECT_DOUBLE_EQ(timeline.bpmAt(11 * q), 240);
  EXPECT_EQ(timeline.playedBarAt(1.99), 0u);
  // A bar owns its start and not its end; times past the end of the piece give the last bar.
  EXPECT_EQ(timeline.playedBarAt(2.0), 1u);
  EXPECT_EQ(timeline.playedBarAt(100.0), 2u);
}

TEST(Timeline, FindsTheBeatThatSoundsAtATimeOnEveryPass) {
  Score score = scoreOf(2, 120, [](auto& b) { b[0].repeatCount = 2; });
  auto& voice = score.tracks[0].staves[0].bars[0].voices.emplace_back();
  // Two half notes, each 1 s long at 120, fill bar 0, which sounds from 0 to 2 s and again from 2
  // to 4 s.
  for (int i = 0; i < 2; ++i) {
    Beat beat;
    beat.startTicks = i * 2 * kTicksPerQuarter;
    beat.durationTicks = 2 * kTicksPerQuarter;
    beat.duration = 2;
    voice.beats.push_back(beat);
  }
  Timeline timeline(score);
  auto second = timeline.beatAt(score, 2.5, 0);  // second pass of bar 0, its first beat
  ASSERT_TRUE(second);
  EXPECT_EQ(second->playedBar, 1u);
  EXPECT_EQ(second->masterBar, 0);
  EXPECT_EQ(second->beat, 0);
  EXPECT_DOUBLE_EQ(second->startSec, 2.0);
  auto later = timeline.beatAt(score, 3.5, 0);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->beat, 1);
  EXPECT_DOUBLE_EQ(later->startSec, 3.0);
  EXPECT_FALSE(timeline.beatAt(score, 4.5, 0));   // bar 1 has no beats
  EXPECT_FALSE(timeline.beatAt(score, 1.0, 3));   // no such track
}

TEST(Timeline, StopsExpandingAJumpThatWouldLoopForever) {
  // A D.C. on every bar: the first is taken, no other after it, so the order ends.
  Score score = scoreOf(3, 120, [](auto& b) {
    for (auto& bar : b) bar.jump = Jump::daCapo;
  });
  // Bar 0 jumps to itself, hence the two zeros.
  EXPECT_EQ(playedBarOrder(score), (std::vector<int>{0, 0, 1, 2}));
}

}  // namespace
}  // namespace tq::notation
