/*
 * Plays hand-made bars through drumStep and checks the events it appends. The helpers build bars,
 * run a list of them through one shared DrumState and pick one bar's events out of the result.
 * Patterns and meter cells live in global registries, so a test resets the ones it relies on and
 * registers its own before playing. The draw is fixed at 0.5, which keeps weighted choices
 * repeatable.
 */
#include "band/drums.h"

#include <gtest/gtest.h>

#include "band/cells.h"
#include "band_fixtures.h"

using namespace tq::band;
using tq::charts::barMeterOf;

namespace {

Rng fixedDraw(double value = 0.5) {
  return [value] { return value; };
}

ArrangerPattern drumPattern(const char* style, PatternSlot slot, double len, std::vector<NoteEvent> events) {
  return fixtures::patternOf(style, Instrument::drums, slot, len, std::move(events));
}

DrumBar barOf(int index, const char* meter, PatternSlot slot = PatternSlot::A, bool fill = false, bool first = false) {
  return DrumBar{index, barMeterOf(meter, std::nullopt), slot, fill, first};
}

// One DrumState lives through the whole list, because a bar can depend on the one before, as the
// crash after a fill does. The style id must be a known one: the lookup is dereferenced at once.
std::vector<ArrangerEvent> play(const char* style, const std::vector<DrumBar>& bars) {
  DrumState state;
  std::vector<ArrangerEvent> out;
  for (const DrumBar& bar : bars) drumStep(*styleById(style), bar, fixedDraw(), state, out);
  return out;
}

std::vector<ArrangerEvent> ofBar(const std::vector<ArrangerEvent>& all, int bar) {
  std::vector<ArrangerEvent> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const ArrangerEvent& e) { return e.bar == bar; });
  return out;
}

}  // namespace

TEST(Drums, TwoBarCyclesPlayInHalvesAndOtherMetersPlayCells) {
  resetRegistry();
  resetCells();
  auto events = play("bossa", {barOf(0, "4/4"), barOf(1, "4/4"), barOf(2, "4/4")});
  const auto second = ofBar(events, 1);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.front().patternId, "bossa.drums.A8v1");
  // The second bar plays the pattern's second half, moved to the bar's start.
  const auto& pattern = listPatterns("bossa", Instrument::drums, PatternSlot::A, 8).front()->events;
  // The pattern is 8 quarters long, so the second 4/4 bar covers t from 4 up to 8; a hit at t =
  // 4.5 would sound at beat 0.5. The comparison relies on events coming out in pattern order.
  const auto firstInSecondHalf = std::find_if(pattern.begin(), pattern.end(), [](const NoteEvent& e) { return e.t >= 4; });
  EXPECT_EQ(second.front().beatFrac, firstInSecondHalf->t - 4);
  // The third bar starts the cycle again.
  EXPECT_EQ(ofBar(events, 2), [&] {
    auto again = ofBar(events, 0);
    for (ArrangerEvent& e : again) e.bar = 2;
    return again;
  }());

  // 3/4 holds no whole number of bars of an 8-quarter cycle: one cell a beat.
  MeterCell hit;
  hit.style = "bossa";
  hit.events = {{0, 0.1, 37, 80}};
  // Only K is marked as a tail, because the last beat of this 3/4 bar asks for a closing K cell,
  // as q1Kt in the id below shows. With one hit per cell, three events mean three cells.
  for (CellRole role : {CellRole::head, CellRole::S, CellRole::K}) {
    hit.role = role;
    hit.tail = role == CellRole::K;
    registerCells({hit});
  }
  events = play("bossa", {barOf(0, "3/4")});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].patternId, "cell:bossa.A.q1Ktv1");
  EXPECT_EQ(events[1].beatFrac, 1);

  // 4/4 never asks for cells; 6/8 without cells plays a slice of the 4/4 pattern.
  events = play("pop", {barOf(0, "6/8")});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().patternId, "pop.drums.A4v1");
  EXPECT_TRUE(std::all_of(events.begin(), events.end(), [](const ArrangerEvent& e) { return e.beatFrac < 3; }));
}

TEST(Drums, TheRideHandSoftensTowardsTheRunsMeanAndSlotBShapesTheKit) {
  resetRegistry(false);
  resetCells();
  registerPattern(drumPattern("swing", PatternSlot::A, 4, {{0, 0.3, 51, 115}, {1, 0.3, 51, 123}, {2, 0.3, 51, 106}, {0, 0.2, 36, 40}}));
  auto events = play("swing", {barOf(0, "4/4")});
  std::vector<int> ride;
  for (const ArrangerEvent& e : events)
    if (e.note == 51) ride.push_back(e.vel);
  // The three ride hits average about 114.7. They go in between 106 and 123, 17 apart, and come
  // out between 56 and 61, 5 apart: softer and closer together, with their order of loudness kept.
  EXPECT_EQ(ride, (std::vector<int>{59, 61, 56}));

  registerPattern(drumPattern("funk_pocket", PatternSlot::B, 4,
                              {{0, 0.2, 36, 100}, {1.75, 0.2, 36, 100}, {1, 0.2, 38, 100}, {0.5, 0.2, 51, 100}, {2, 0.2, 49, 100}}));
  events = play("funk_pocket", {barOf(0, "4/4", PatternSlot::B)});
  ASSERT_EQ(events.size(), 5u);
  // A missing hit gives -1, which matches no expected velocity, so a dropped or moved event fails
  // the check.
  const auto velocityOf = [&](int key, double at) {
    for (const ArrangerEvent& e : events)
      if (e.note == key && e.beatFrac == at) return e.vel;
    return -1;
  };
  EXPECT_EQ(velocityOf(36, 0), 100);
  EXPECT_EQ(velocityOf(36, 1.75), 75);  // a kick ghost
  EXPECT_EQ(velocityOf(38, 1), 73);
  EXPECT_EQ(velocityOf(42, 0.5), 73);   // the ride became a closed hat
  EXPECT_EQ(velocityOf(49, 2), 100);
  EXPECT_EQ(events.front().slot, PatternSlot::B);
}

TEST(Drums, SwingDropsAdjacentSixteenthsButKeepsTimeAndGhosts) {
  resetRegistry(false);
  registerPattern(drumPattern("swing", PatternSlot::A, 4,
                              {{2.5, 0.2, 38, 80}, {2.75, 0.2, 38, 80}, {2.75, 0.2, 51, 90}, {2.75, 0.2, 36, 30}, {3, 0.2, 38, 80}, {2.5, 0.2, 36, 80}}));
  const auto events = play("swing", {barOf(0, "4/4")});
  std::vector<std::pair<int, double>> kept;
  for (const ArrangerEvent& e : events) kept.push_back({e.note, e.beatFrac});
  // The snare at 2.75 comes a sixteenth after the one at 2.5 and goes. The ride at 2.75 stays, as
  // does the kick there, a ghost at velocity 30. The snare at 3 stays, since its dropped neighbour
  // no longer counts. Events keep pattern order, not time order, so the kick at 2.5 is last.
  EXPECT_EQ(kept, (std::vector<std::pair<int, double>>{{38, 2.5}, {51, 2.75}, {36, 2.75}, {38, 3}, {36, 2.5}}));
}

TEST(Drums, CrashesAtTheSeamAfterAFillAndAtTheChorusStart) {
  resetRegistry();
  resetCells();
  const auto crashes = [](const std::vector<ArrangerEvent>& events) {
    std::vector<std::pair<int, double>> out;
    for (const ArrangerEvent& e : events)
      if (e.patternId.startsWith("seam:crash")) out.push_back({e.bar, e.beatFrac});
    return out;
  };
  // First bar of the chorus, a fill bar, the bar after it, a fill bar right after, another fill.
  auto events = play("pop", {barOf(0, "4/4", PatternSlot::A, false, true), barOf(1, "4/4", PatternSlot::A, true),
                             barOf(2, "4/4"), barOf(3, "4/4", PatternSlot::A, true), barOf(4, "4/4", PatternSlot::A, true),
                             barOf(5, "4/4")});
  // Bar 4 follows a fill but gets no crash, because it is a fill bar itself; the crash waits for
  // bar 5. Bar 0 gets one as the chorus start.
  EXPECT_EQ(crashes(events), (std::vector<std::pair<int, double>>{{0, 0}, {2, 0}, {5, 0}}));
  for (const ArrangerEvent& e : events) {
    if (e.note == 49 && e.patternId.startsWith("seam")) {
      EXPECT_EQ(e.vel, 96);
    }
  }
  // The fill bar plays its groove up to its last beat group, then the fill.
  const double fillFrom = barMeterOf("4/4", std::nullopt).cells.back().at;
  for (const ArrangerEvent& e : ofBar(events, 1)) {
    EXPECT_EQ(e.slot, e.beatFrac < fillFrom ? PatternSlot::A : PatternSlot::fill) << e.beatFrac;
  }
  events = play("pop", {barOf(0, "7/8", PatternSlot::A, true)});
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const ArrangerEvent& e) { return e.slot == PatternSlot::A; }));
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const ArrangerEvent& e) { return e.slot == PatternSlot::fill; }));

  EXPECT_EQ(play("bossa", {barOf(0, "4/4", PatternSlot::A, false, true)}).back().vel, 86);

  // Swing pushes the crash onto the last off-beat of the fill when the fill hits there.
  resetRegistry(false);
  registerPattern(drumPattern("swing", PatternSlot::A, 4, {{0, 0.3, 51, 90}}));
  registerPattern(drumPattern("swing", PatternSlot::fill, 4, {{3, 0.2, 38, 90}, {3.5, 0.2, 38, 100}}));
  // The crash due on bar 1 lands in bar 0 at 3.5 instead, where the fill has a snare. Its length
  // of 0.5 carries it just to the barline.
  events = play("swing", {barOf(0, "4/4", PatternSlot::A, true), barOf(1, "4/4")});
  const auto crash = std::find_if(events.begin(), events.end(), [](const ArrangerEvent& e) { return e.note == 49; });
  ASSERT_NE(crash, events.end());
  EXPECT_EQ(crash->bar, 0);
  EXPECT_EQ(crash->beatFrac, 3.5);
  EXPECT_EQ(crash->durBeats, 0.5);
  EXPECT_EQ(crash->patternId, "seam:crash~ant");
}

TEST(Drums, GeneralMidiKeys) {
  // Both ends of the range count as inside and a fractional key is refused. The table has 29
  // entries, fewer than the 47 keys from 35 to 81.
  EXPECT_TRUE(isGmDrumNote(35));
  EXPECT_TRUE(isGmDrumNote(81));
  EXPECT_FALSE(isGmDrumNote(34));
  EXPECT_FALSE(isGmDrumNote(42.5));
  EXPECT_EQ(GM_DRUMS().size(), 29u);
}
