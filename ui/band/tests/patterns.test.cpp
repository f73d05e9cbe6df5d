/*
 * Covers the path from pattern data to playable notes. Patterns enter a global registry from
 * placeholders, a JSON index or single calls; planPatterns and planFill then lay them over a span
 * as runs, and runEvents turns a run into timed notes. Meter cells take a parallel path: planCells
 * says what a bar wants, and meterDrumRuns finds registered cells and returns runs of the same
 * kind. The registry, the cells and the asset reader outlast a test, so tests reset the state they
 * need.
 */
#include "band/patterns.h"

#include <gtest/gtest.h>

#include "band/cells.h"
#include "band_fixtures.h"

using namespace tq::band;
using tq::charts::BeatGroup;

namespace {

// Hands out fixed draws and counts them.
struct Draws {
  std::vector<double> values;
  mutable size_t used = 0;
  Rng rng() const {
    // The returned Rng points back at this object, which must outlive it; a temporary Draws lasts
    // just long enough for the call it is written in. Values repeat once used up, and the list
    // must not be empty. The counter is mutable so that a const Draws can still count.
    return [this] { return values.at(used++ % values.size()); };
  }
};

ArrangerPattern pattern(const char* style, Instrument instrument, PatternSlot slot, double len, int variant,
                        double weight, std::vector<NoteEvent> events) {
  return fixtures::patternOf(style, instrument, slot, len, std::move(events), variant, weight);
}

// Has no weight of its own, so a weight can come only from the index's weights table or the
// default.
nlohmann::json entry(const char* style, const char* instrument, const char* slot, double len, int variant) {
  return {{"style", style}, {"instrument", instrument}, {"slot", slot}, {"lenBeats", len}, {"variant", variant},
          {"events", nlohmann::json::array({{{"t", 0}, {"dur", 1}, {"note", 36}, {"vel", 100}}})}};
}

}  // namespace

TEST(Patterns, IdsAndThePlaceholdersBeforeAnyLoad) {
  resetRegistry();
  EXPECT_EQ(PLACEHOLDER_PATTERNS().size(), 40u);
  ArrangerPattern p = pattern("bossa", Instrument::bass, PatternSlot::A, 4, 1, 65, {});
  // The weight of 65 appears in none of the three names; style, instrument, slot, length and
  // variant identify a pattern.
  EXPECT_EQ(patternId(p), "bossa.bass.A4v1");
  EXPECT_EQ(patternFile(p), "bossa.bass.A4v1.json");
  EXPECT_EQ(patternSource(p), "bossa/bass/A_4_1.mid");
  p.slot = PatternSlot::fill;
  EXPECT_EQ(patternId(p), "bossa.bass.fill4v1");
  EXPECT_TRUE(hasPatterns("swing", Instrument::drums));
  EXPECT_FALSE(hasPatterns("swing", Instrument::bass));  // its bass walks
  EXPECT_TRUE(hasPatterns("pop", Instrument::bass));
  // Lengths come longest first, the order in which planning tries them.
  EXPECT_EQ(availableLengths("swing", Instrument::piano, PatternSlot::A), (std::vector<double>{4, 2, 1}));
  EXPECT_EQ(availableLengths("bossa", Instrument::drums, PatternSlot::A), (std::vector<double>{8}));
  // Every placeholder keeps to its length and to valid keys and velocities.
  for (const ArrangerPattern& ph : PLACEHOLDER_PATTERNS()) {
    for (const NoteEvent& e : ph.events) {
      EXPECT_GE(e.t, 0) << patternId(ph).toStdString();
      EXPECT_LT(e.t, ph.lenBeats) << patternId(ph).toStdString();
      EXPECT_TRUE(e.vel >= 1 && e.vel <= 127) << patternId(ph).toStdString();
    }
  }
}

TEST(Patterns, WeightedChoiceDrawsOnceForSeveralAndNeverForOne) {
  const auto a = std::make_shared<const ArrangerPattern>(pattern("x", Instrument::drums, PatternSlot::A, 4, 1, 60, {}));
  const auto b = std::make_shared<const ArrangerPattern>(pattern("x", Instrument::drums, PatternSlot::A, 4, 2, 40, {}));
  const auto zero = std::make_shared<const ArrangerPattern>(pattern("x", Instrument::drums, PatternSlot::A, 4, 3, 0, {}));
  // The weights 60 and 40 add up to 100, so 0.59 lands at 59, inside the first pattern's share,
  // and 0.61 at 61, in the second's. The single-candidate call must not use up a draw, or the two
  // after it would see the wrong values.
  Draws draws{{0.59, 0.61}};
  EXPECT_EQ(weightedFrom(std::vector<PatternRef>{a}, draws.rng()), a);
  EXPECT_EQ(draws.used, 0u);
  EXPECT_EQ(weightedFrom(std::vector<PatternRef>{a, b}, draws.rng()), a);
  EXPECT_EQ(weightedFrom(std::vector<PatternRef>{a, b}, draws.rng()), b);
  EXPECT_EQ(draws.used, 2u);
  // A weight of zero is never chosen; with no weight at all the draw picks by place.
  EXPECT_EQ(weightedFrom(std::vector<PatternRef>{zero, b}, Draws{{0.01}}.rng()), b);
  const auto zero2 = std::make_shared<const ArrangerPattern>(pattern("x", Instrument::drums, PatternSlot::A, 4, 4, 0, {}));
  // Two candidates without weight split the draw evenly: 0.75 * 2 = 1.5, which is place 1, the
  // second one.
  EXPECT_EQ(weightedFrom(std::vector<PatternRef>{zero, zero2}, Draws{{0.75}}.rng()), zero2);
  EXPECT_EQ(weightedFrom(std::vector<PatternRef>{}, Draws{{0.5}}.rng()), nullptr);
}

TEST(Patterns, AnIndexReplacesThePlaceholdersOnlyWhenItHoldsAValidEntry) {
  resetRegistry();
  nlohmann::json broken = {{"patterns", {{{"style", "pop"}, {"instrument", "kazoo"}, {"slot", "A"}, {"lenBeats", 4}, {"events", nlohmann::json::array()}},
                                         {{"style", "pop"}, {"instrument", "bass"}, {"slot", "A"}, {"lenBeats", 0}, {"events", nlohmann::json::array()}},
                                         {{"style", 3}, {"instrument", "bass"}, {"slot", "A"}, {"lenBeats", 4}, {"events", nlohmann::json::array()}}}}};
  // One entry has an unknown instrument, one a length of 0 and one a number as its style. With
  // nothing valid to register, the call returns 0 and the placeholders stay.
  EXPECT_EQ(registerIndex(broken), 0);
  EXPECT_TRUE(hasPatterns("swing", Instrument::drums));

  nlohmann::json index = {{"generatedAt", "x"},
                          {"patterns", {entry("soul", "bass", "A", 4, 1), entry("soul", "bass", "A", 4, 2), entry("soul", "bass", "A", 4, 1), 7}},
                          {"weights", {{"soul.bass.A4v2", 80}}}};
  // Three of the four entries are accepted, since the bare 7 is not an entry. The count includes
  // the repeated variant 1, although it replaces the earlier one and the list ends up with two.
  EXPECT_EQ(registerIndex(index), 3);
  EXPECT_FALSE(hasPatterns("swing", Instrument::drums));
  const auto list = listPatterns("soul", Instrument::bass, PatternSlot::A, 4);
  ASSERT_EQ(list.size(), 2u);  // the same variant again replaced the first
  EXPECT_EQ(list[1]->weight, 80);
  EXPECT_EQ(list[0]->weight, 1);

  const auto before = patternGeneration();
  registerPattern(pattern("soul", Instrument::bass, PatternSlot::A, 4, 3, 5, {}));
  EXPECT_GT(patternGeneration(), before);
  // Registering a valid index replaces the whole set, including the soul pattern added singly just
  // before.
  EXPECT_EQ(registerIndex(nlohmann::json::array({entry("reggae", "piano", "B", 2, 1)})), 1);  // a bare list
  EXPECT_TRUE(listPatterns("soul", Instrument::bass, PatternSlot::A, 4).empty());
}

TEST(Patterns, BundledSetIsReadThroughTheAssetReader) {
  resetRegistry();
  setArrangerAssetReader([](const QString& key) -> std::optional<QByteArray> {
    if (key != "/assets/arranger/patterns/index.json") return std::nullopt;
    return QByteArray::fromStdString(nlohmann::json::array({entry("latin", "drums", "A", 8, 1)}).dump());
  });
  ensurePatternsLoaded();
  EXPECT_TRUE(hasPatterns("latin", Instrument::drums));
  ensurePatternsLoaded();  // once a process
  setArrangerAssetReader([](const QString&) { return std::optional<QByteArray>("not json"); });
  // Called directly because ensurePatternsLoaded no longer reads anything by now. Unreadable data
  // returns 0 and leaves the latin set in place.
  EXPECT_EQ(loadBundledPatterns(), 0);
  EXPECT_TRUE(hasPatterns("latin", Instrument::drums));
  // The reader is global, so it is cleared to keep later tests from reading through this one.
  setArrangerAssetReader({});
}

TEST(Patterns, SpansFillWithTheLongestLengthThatFitsAndCutTheLast) {
  resetRegistry();
  Draws draws{{0.5}};
  // Seven quarters become 4 + 2 + 1, as the longest length that still fits is taken each time.
  std::vector<PatternRun> runs = planPatterns("swing", Instrument::piano, PatternSlot::A, 7, draws.rng());
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].offsetBeats, 0);
  EXPECT_EQ(runs[0].lenBeats, 4);
  EXPECT_EQ(runs[1].offsetBeats, 4);
  EXPECT_EQ(runs[1].lenBeats, 2);
  EXPECT_EQ(runs[2].pattern->lenBeats, 1);
  EXPECT_EQ(draws.used, 1u);  // only the length 4 has two patterns to choose from

  // Pop's bass has only four-quarter patterns: six quarters play one and the first half of another.
  runs = planPatterns("pop", Instrument::bass, PatternSlot::A, 6, draws.rng());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].offsetBeats, 4);
  EXPECT_EQ(runs[1].lenBeats, 2);
  EXPECT_EQ(runs[1].pattern->lenBeats, 4);
  // A span of 0.4 is too short to plan, and swing has no bass patterns at all; both give an empty
  // list, not an error.
  EXPECT_TRUE(planPatterns("pop", Instrument::bass, PatternSlot::A, 0.4, draws.rng()).empty());
  EXPECT_TRUE(planPatterns("swing", Instrument::bass, PatternSlot::A, 4, draws.rng()).empty());
}

TEST(Patterns, RunsPlayTheirSliceCutAtTheirEnd) {
  auto p = std::make_shared<const ArrangerPattern>(pattern("x", Instrument::drums, PatternSlot::fill, 4, 1, 1,
      {{0, 1, 36, 90}, {2, 0.25, 38, 80}, {2.5, 3, 38, 100}, {3.99, 1, 49, 70}}));
  // The run starts at beat 3, lasts 1 and reads the pattern from 2, so it takes t from 2 up to 3.
  // The hit at 2.5 moves to 2.5 - 2 + 3 = 3.5 and loses all but 0.5 of its length. Hits at 0 and
  // 3.99 fall outside.
  const std::vector<NoteEvent> events = runEvents({p, 3, 1, 2, {}});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (NoteEvent{3, 0.25, 38, 80}));
  EXPECT_EQ(events[1], (NoteEvent{3.5, 0.5, 38, 100}));  // cut at the run's end
  // A note just before the run's end keeps the shortest length rather than vanishing.
  const std::vector<NoteEvent> tail = runEvents({p, 0, 4, 0, {}});
  // Cutting the note at 3.99 would leave 0.01, so the minimum of 0.05 wins and the note ends at
  // 4.04, slightly past the run.
  EXPECT_EQ(tail.back().dur, 0.05);
}

TEST(Patterns, FillsCoverTheBarsLastGroup) {
  resetRegistry();
  const Draws draws{{0.3}};
  // 4/4 in two halves: the fill plays the last half of a four-quarter fill.
  auto fill = planFill("pop", 4, {BeatGroup{0, 2, 2}, BeatGroup{2, 2, 2}}, draws.rng());
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->grooveHead, 2);
  ASSERT_EQ(fill->runs.size(), 1u);
  EXPECT_EQ(fill->runs[0].offsetBeats, 2);
  EXPECT_EQ(fill->runs[0].lenBeats, 2);
  EXPECT_EQ(fill->runs[0].sliceFrom, 2);
  // A last group shorter than half a quarter takes the one before it too.
  fill = planFill("pop", 4, {BeatGroup{0, 3.75, 3}, BeatGroup{3.75, 0.25, 1}}, draws.rng());
  EXPECT_EQ(fill->runs[0].offsetBeats, 0);
  EXPECT_EQ(fill->runs[0].sliceFrom, 0);
  // A group longer than every fill: the fill starts its own length before the bar's end.
  fill = planFill("pop", 6, {BeatGroup{0, 6, 6}}, draws.rng());
  EXPECT_EQ(fill->grooveHead, 2);
  EXPECT_EQ(fill->runs[0].lenBeats, 4);
  // An empty bar, or a style without fill patterns, gives no plan, and callers must test the
  // result before using it.
  EXPECT_FALSE(planFill("pop", 0, {}, draws.rng()));
  EXPECT_FALSE(planFill("reggae", 4, {BeatGroup{0, 4, 4}}, draws.rng()));
}

namespace {

MeterCell cell(const char* style, QChar slot, CellLevel level, int pulses, CellRole role, bool push, bool tail, int variant = 1) {
  MeterCell c;
  c.style = style;
  c.slot = slot;
  c.level = level;
  c.pulses = pulses;
  c.role = role;
  c.push = push;
  c.tail = tail;
  c.variant = variant;
  // Times and lengths here are in pulses, not quarters; the conversion depends on the meter the
  // cell is played in.
  c.events = {{0, 0.1, 36, 100}, {1, 0.2, 38, 90}};
  return c;
}

// Writes a plan as short text: 3Kt is a K cell of three pulses marked as a tail, and 1Kp is a K
// cell of one pulse marked as a push.
QString roles(const std::vector<PlannedCell>& planned) {
  QStringList out;
  for (const PlannedCell& c : planned)
    out << QString::number(c.pulses) + roleChar(c.role) + (c.push ? "p" : "") + (c.tail ? "t" : "");
  return out.join(u' ');
}

}  // namespace

TEST(MeterCells, BarsAskForCellsByGroupOrQuarter) {
  using tq::charts::barMeterOf;
  // In these rows the meters over 8 ask for one cell per beat group and those over 4 for one per
  // quarter. The three 3/4 rows differ only in style, which shows that the style also decides the
  // roles.
  const struct {
    const char* meter;
    std::optional<tq::charts::Grouping> grouping;
    const char* style;
    const char* wants;
  } cases[] = {
      {"6/8", std::nullopt, "pop", "3h 3S"},
      {"7/8", tq::charts::Grouping{2, 2, 3}, "pop", "2h 2S 3Kt"},
      {"4/4", std::nullopt, "pop", "1h 1S 1Kp 1S"},
      {"5/4", std::nullopt, "pop", "1h 1S 1Kp 1S 1Kt"},
      {"2/4", std::nullopt, "pop", "1hp 1S"},
      {"3/4", std::nullopt, "swing", "1h 1S 1Kt"},
      {"3/4", std::nullopt, "shuffle", "1h 1S 1S"},
      {"3/4", std::nullopt, "soul", "1h 1- 1S"},
  };
  for (const auto& c : cases) EXPECT_EQ(roles(planCells(barMeterOf(c.meter, c.grouping), c.style)), c.wants) << c.meter;
}

TEST(MeterCells, DrumRunsFromCellsWithRoleFallbacksOrNothing) {
  using tq::charts::barMeterOf;
  resetCells();
  EXPECT_FALSE(hasCells("pop", u'A'));
  registerCells({cell("pop", u'A', CellLevel::p, 2, CellRole::head, false, false),
                 cell("pop", u'A', CellLevel::p, 2, CellRole::S, false, false),
                 cell("pop", u'A', CellLevel::p, 3, CellRole::K, false, true),
                 cell("pop", u'A', CellLevel::p, 3, CellRole::head, false, false),
                 cell("", u'A', CellLevel::p, 3, CellRole::head, false, false)});
  const Draws draws{{0.5}};
  // The limit of 99 is longer than any bar here, so it cuts nothing. 4/4 is left to the patterns,
  // and slot B has no cells registered.
  EXPECT_FALSE(meterDrumRuns("pop", u'A', barMeterOf("4/4", std::nullopt), draws.rng(), 99));
  EXPECT_FALSE(meterDrumRuns("pop", u'B', barMeterOf("7/8", std::nullopt), draws.rng(), 99));

  auto runs = meterDrumRuns("pop", u'A', barMeterOf("7/8", tq::charts::Grouping{2, 2, 3}), draws.rng(), 99);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 3u);
  EXPECT_EQ((*runs)[2].id, "cell:pop.A.p3Ktv1");
  EXPECT_EQ((*runs)[0].id, "cell:pop.A.p2headv1");
  EXPECT_EQ((*runs)[2].offsetBeats, 2);
  EXPECT_EQ((*runs)[2].lenBeats, 1.5);
  // Pulses become quarters: the second hit of a 7/8 cell sits an eighth in.
  EXPECT_EQ(runEvents((*runs)[1]).at(1), (NoteEvent{1.5, 0.1, 38, 90}));

  // 6/8 asks for an S group of three, which falls back to K (here a tail cell) and then head.
  runs = meterDrumRuns("pop", u'A', barMeterOf("6/8", std::nullopt), draws.rng(), 99);
  ASSERT_TRUE(runs);
  // The id carries the role the bar asked for, S, although no S cell of three pulses was
  // registered.
  EXPECT_EQ((*runs)[1].id, "cell:pop.A.p3Sv1");
  // A limit drops the groups that start after it and shortens the one it cuts.
  runs = meterDrumRuns("pop", u'A', barMeterOf("7/8", tq::charts::Grouping{2, 2, 3}), draws.rng(), 2.5);
  ASSERT_EQ(runs->size(), 3u);
  EXPECT_EQ(runs->back().lenBeats, 0.5);
  // The last group starts exactly at 2, so a limit of 2 drops it altogether instead of leaving a
  // run of length 0.
  runs = meterDrumRuns("pop", u'A', barMeterOf("7/8", tq::charts::Grouping{2, 2, 3}), draws.rng(), 2);
  EXPECT_EQ(runs->size(), 2u);
  // A group with no cell at all leaves the whole bar to the patterns.
  EXPECT_FALSE(meterDrumRuns("pop", u'A', barMeterOf("9/8", std::nullopt), draws.rng(), 99) &&
               meterDrumRuns("pop", u'A', barMeterOf("5/8", tq::charts::Grouping{1, 4}), draws.rng(), 99));
  // Nothing registered is one or four pulses long. The result is then empty as a whole, never a
  // list with gaps.
  EXPECT_FALSE(meterDrumRuns("pop", u'A', barMeterOf("5/8", tq::charts::Grouping{1, 4}), draws.rng(), 99));
}
