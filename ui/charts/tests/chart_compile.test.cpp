#include "charts/chart_compile.h"

#include <gtest/gtest.h>

#include "charts/ireal_music.h"
#include "charts/timeline_map.h"

using namespace tq::charts;

namespace {

MeasureChord chordNamed(const QString& name) {
  MeasureChord c;
  c.root = c.head = name;
  return c;
}

// One measure per word: the chord's name, with marks around it:
//   "{" opens a repeat, "}" closes one, "1." an ending, "x3" a repeat count, "S" segno, "Q" coda,
//   "F" fine, "DC.Fine" (any navigation id) a jump, "-" an empty bar, "%2" the bar of a two-bar repeat.
std::vector<ChartMeasure> chart(const QString& form) {
  std::vector<ChartMeasure> out;
  for (QString word : form.split(u' ', Qt::SkipEmptyParts)) {
    ChartMeasure m;
    const QStringList parts = word.split(u',');
    QString name = parts.front();
    for (qsizetype k = 1; k < parts.size(); ++k) {
      const QString& mark = parts[k];
      if (mark == u"S") m.segno = true;
      else if (mark == u"Q") m.coda = true;
      else if (mark == u"F") m.fine = true;
      else if (mark.startsWith(u'x')) m.repeats = mark.mid(1).toInt();
      else if (mark == u"%2") m.repeatBars = 2;
      else if (mark == u"%%") m.repeatCovered = true;
      else
        for (const NavEntry& e : NAV_TEXT)
          if (mark == QLatin1String(e.id)) m.nav = e.mark;
    }
    if (name.startsWith(u'{')) {
      m.open = BarLine::repeat;
      name.remove(0, 1);
    }
    if (name.endsWith(u'}')) {
      m.close = BarLine::repeat;
      name.chop(1);
    }
    if (name.size() > 1 && name[1] == u'.' && name[0].isDigit()) {
      m.ending = name.left(1);
      name.remove(0, 2);
    }
    if (name != u"-") m.chords.push_back(chordNamed(name));
    out.push_back(m);
  }
  return out;
}

QString played(const std::vector<ChartMeasure>& measures, const std::vector<int>& order) {
  QStringList names;
  for (int k : order) {
    const auto& chords = measures[static_cast<size_t>(k)].chords;
    names << (chords.empty() ? QStringLiteral("-") : chords.front().root);
  }
  return names.join(u' ');
}

}  // namespace

TEST(FormOrder, UnrollsRepeatsEndingsAndJumps) {
  const struct {
    const char* form;
    const char* plays;
  } cases[] = {
      {"{A B 1.C} 2.D E", "A B C A B D E"},
      {"{A B},x3 C", "A B A B A B C"},
      {"{A B} C", "A B A B C"},
      // Endings past the second: the repeat plays as often as its endings count.
      {"{A 1.B} 2.C} 3.D E", "A B A C A D E"},
      {"A {B C} {D E} F", "A B C B C D E D E F"},
      // After the jump repeats are no longer taken: of the endings only the last is played.
      {"{A 1.B} 2.C D,DC", "A B A C D A C D"},
      {"A,S {B 1.C} 2.D E,DS", "A B C B D E A B D E"},
      {"{A 1.B} 2.C} 3.D E,DC", "A B A C A D E A D E"},
      // A bar that closes a counted repeat and jumps plays its repeat out before the jump.
      {"A,S {B C},x3,DS D", "A B C B C B C A B C D"},
      {"A B,S {C D},x8,DS.Coda E,Q F,Q {G H},x6", "A B C D C D C D C D C D C D C D C D B C D E F G H G H G H G H G H G H"},
      {"A B,F C D,DC.Fine", "A B C D A B"},
      {"{A B},F C,DC.Fine", "A B A B C A B"},
      {"A B C,DS", "A B C A B C"},
      {"A B,S C D,DS", "A B C D B C D"},
      {"A B,S C,Q D,DS.Coda E,Q F", "A B C D B C E F"},
      // With a single coda mark there is no coda to go to: the jump plays on to the end.
      {"A B,S C,Q D,DS.Coda E", "A B C D B C D E"},
      // Only the first jump ever reached is taken.
      {"A B,DC C,DC", "A B A B C"},
      {"A B,Q C,DC.Coda D,Q E", "A B C A B D E"},
  };
  for (const auto& c : cases) {
    const auto measures = chart(c.form);
    EXPECT_EQ(played(measures, formOrder(measures)), c.plays) << c.form;
  }
}

TEST(FormOrder, WrittenOrderCapAndEmptyChart) {
  const auto measures = chart("{A B} C");
  EXPECT_EQ(formOrder(measures, {.expandRepeats = false}), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(formOrder(measures, {.maxBarsPerChorus = 3}).size(), 3u);
  EXPECT_TRUE(formOrder({}).empty());
  const CompiledChart empty = compileChart({});
  EXPECT_TRUE(empty.bars.empty());
  EXPECT_EQ(empty.totalBeats, 0);
  EXPECT_EQ(empty.barsPerChorus, 0);
}

TEST(CompileChart, EmptyBarsAndBarRepeatsTakeTheHarmonyTheyStandFor) {
  auto measures = chart("A B - C D - -,%2 -,%%");
  const CompiledChart compiled = compileChart(measures);
  QStringList firstChords;
  for (const CompiledBar& bar : compiled.bars) firstChords << bar.chords.front().chord.root;
  EXPECT_EQ(firstChords.join(u' '), "A B B C D D D D");
  // The two-bar repeat copies what was played two and three bars back: C D D D → D D.
  measures = chart("A B C D -,%2 -,%%");
  const CompiledChart repeated = compileChart(measures);
  EXPECT_EQ(repeated.bars[4].chords.front().chord.root, "C");
  EXPECT_EQ(repeated.bars[5].chords.front().chord.root, "D");
}

TEST(CompileChart, PlacesChordsByPositionGroupsOrEvenSplit) {
  const auto starts = [](const CompiledBar& bar) {
    std::vector<double> out;
    for (const CompiledChord& c : bar.chords) out.push_back(c.startBeat);
    return out;
  };
  const auto durations = [](const CompiledBar& bar) {
    std::vector<double> out;
    for (const CompiledChord& c : bar.chords) out.push_back(c.durBeats);
    return out;
  };
  std::vector<ChartMeasure> measures = chart("G C");
  measures[1].eighths = std::vector<int>{4};  // the only chord on beat 3
  CompiledChart compiled = compileChart(measures);
  ASSERT_EQ(compiled.bars[1].chords.size(), 2u);
  EXPECT_EQ(compiled.bars[1].chords[0].chord.root, "G");
  EXPECT_EQ(starts(compiled.bars[1]), (std::vector<double>{0, 2}));
  EXPECT_EQ(durations(compiled.bars[1]), (std::vector<double>{2, 2}));

  // Positions out of order or past the bar are pulled in half a quarter apart.
  ChartMeasure crowded = chart("A")[0];
  crowded.chords = {chordNamed("A"), chordNamed("B"), chordNamed("C")};
  crowded.eighths = std::vector<int>{0, 0, 20};
  compiled = compileChart({crowded});
  EXPECT_EQ(starts(compiled.bars[0]), (std::vector<double>{0, 0.5, 3.5}));
  EXPECT_EQ(durations(compiled.bars[0]), (std::vector<double>{0.5, 3, 0.5}));

  ChartMeasure seven = crowded;
  seven.eighths.reset();
  seven.timeSig = QStringLiteral("7/8");
  seven.grouping = Grouping{2, 2, 3};
  compiled = compileChart({seven});
  EXPECT_EQ(compiled.bars[0].beats, 3.5);
  EXPECT_EQ(starts(compiled.bars[0]), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(durations(compiled.bars[0]), (std::vector<double>{1, 1, 1.5}));

  ChartMeasure two = crowded;
  two.eighths.reset();
  two.chords.pop_back();
  compiled = compileChart({two});
  EXPECT_EQ(starts(compiled.bars[0]), (std::vector<double>{0, 2}));

  // Five chords in a 4/4 bar: more than its groups can hold, so an even split.
  ChartMeasure five = two;
  five.chords.assign(5, chordNamed("A"));
  compiled = compileChart({five});
  EXPECT_EQ(starts(compiled.bars[0]), (std::vector<double>{0, 0.8, 1.6, 2.4, 3.2}));
}

TEST(CompileChart, CarriesMeterSectionAndMarksChorusAndSectionEnds) {
  auto measures = chart("{A B} C D");
  measures[0].section = QStringLiteral("A");
  measures[0].timeSig = QStringLiteral("3/4");
  measures[0].grouping = Grouping{1, 2};
  measures[2].section = QStringLiteral("B");
  measures[3].timeSig = QStringLiteral("6/8");
  const CompiledChart compiled = compileChart(measures, {.chorusCount = 2});
  EXPECT_EQ(compiled.timeSig, "3/4");
  EXPECT_EQ(compiled.beatsPerBar, 3);
  EXPECT_EQ(compiled.barsPerChorus, 6);
  ASSERT_EQ(compiled.bars.size(), 12u);
  EXPECT_EQ(compiled.chorusCount, 2);
  EXPECT_EQ(compiled.totalBeats, 2 * 6 * 3);  // 6/8 is three quarters too

  const auto& b = compiled.bars;
  EXPECT_EQ(b[2].sourceBar, 0);
  EXPECT_EQ(b[3].grouping, (Grouping{1, 2}));  // carried while the meter stays
  EXPECT_EQ(b[4].section, QString("B"));
  EXPECT_EQ(b[5].timeSig, "6/8");
  EXPECT_FALSE(b[5].grouping.has_value());  // a new meter clears the grouping
  EXPECT_EQ(b[5].startBeat, 15);
  EXPECT_EQ(b[6].chorus, 2);
  EXPECT_EQ(b[6].index, 6);
  EXPECT_EQ(b[6].timeSig, "3/4");
  EXPECT_EQ(b[6].grouping, (Grouping{1, 2}));
  EXPECT_EQ(b[6].section, QString("A"));

  std::vector<int> sectionEnds, chorusEnds;
  for (const CompiledBar& bar : b) {
    if (bar.lastBarOfSection) sectionEnds.push_back(bar.index);
    if (bar.lastBarOfChorus) chorusEnds.push_back(bar.index);
  }
  EXPECT_EQ(chorusEnds, (std::vector<int>{5, 11}));
  // Before the repeat back, at the change of section and at the chorus ends.
  EXPECT_EQ(sectionEnds, (std::vector<int>{1, 3, 5, 7, 9, 11}));
}

TEST(TimelineMap, PassesLoopOrEndAndMissingBarsAnswerMinusOne) {
  const auto measures = chart("A B C D");
  const TimelineMap once = arithmeticTimelineMap({.measures = measures, .bpm = 120, .loops = false});
  const TimelineMap looping = arithmeticTimelineMap({.measures = measures, .bpm = 120});
  EXPECT_EQ(once.passSeconds(), 8);
  EXPECT_EQ(once.passAtSeconds(9), -1);
  EXPECT_EQ(looping.passAtSeconds(9), 1);
  EXPECT_EQ(looping.passAtSeconds(-0.1), -1);
  EXPECT_EQ(once.barAtSeconds(9), -1);
  EXPECT_EQ(looping.barAtSeconds(9), 0);
  EXPECT_EQ(looping.playedAtSeconds(13.5), (BarSegment{2, 12, 14, 1}));
  EXPECT_EQ(looping.secondsForBar(2), 4);
  EXPECT_EQ(looping.secondsAfterBar(2), 6);
  EXPECT_EQ(looping.secondsForBar(4), -1);
  EXPECT_EQ(looping.secondsForBar(-1), -1);
  EXPECT_EQ(looping.withBpm(60).secondsForBar(2), 8);
  EXPECT_EQ(looping.withBpm(0).bpm(), 120);
  EXPECT_EQ(TimelineMap({.bpm = -5}).bpm(), 120);
  EXPECT_EQ(TimelineMap({.passQ = -3, .barCount = -2}).passAtSeconds(5), 0);
}

TEST(TimelineMap, SegmentsClipToTheRangeAndMoveIntoTakeTime) {
  const TimelineMap map = arithmeticTimelineMap({.measures = chart("A B C"), .bpm = 60});  // 4 s a bar
  EXPECT_EQ(map.segments(3, 9), (std::vector<BarSegment>{{0, 3, 4, 0}, {1, 4, 8, 0}, {2, 8, 9, 0}}));
  EXPECT_EQ(map.segments(11, 13), (std::vector<BarSegment>{{2, 11, 12, 0}, {0, 12, 13, 1}}));
  EXPECT_TRUE(map.segments(5, 5).empty());
  EXPECT_EQ(map.segments(-4, 1), (std::vector<BarSegment>{{0, 0, 1, 0}}));

  // The music starts 2 s into the take: its bars move 2 s later, the last cut at the take's end.
  std::vector<BarSegment> take = map.takeSegments(2, 10);
  EXPECT_EQ(take, (std::vector<BarSegment>{{0, 2, 6, 0}, {1, 6, 10, 0}}));
  // A 1 s lead (a count-in) before the music holds no bar.
  take = map.takeSegments(1, 6, 1);
  EXPECT_EQ(take.front(), (BarSegment{0, 1, 4, 0}));
  EXPECT_EQ(take.back(), (BarSegment{1, 4, 6, 0}));
}

TEST(TimelineMap, ArrangerMapFollowsThePlayedBarsAndSwingExactness) {
  auto measures = chart("{A B} C");
  const CompiledChart compiled = compileChart(measures);
  const TimelineMap map = arrangerTimelineMap(
      {.arranger = {compiled.bars, compiled.totalBeats, 1}, .barCount = 3, .bpm = 120});
  EXPECT_EQ(map.kind(), TimelineKind::arranger);
  EXPECT_EQ(map.passQ(), 20);
  EXPECT_EQ(map.barAtSeconds(4.5), 0);  // the repeat's second pass
  EXPECT_EQ(map.secondsForBar(1), 2);   // the first time it plays
  EXPECT_EQ(map.secondsForBar(2), 8);

  EXPECT_TRUE(barsAreSwingExact({3.5, 3.5}, 8));
  EXPECT_FALSE(barsAreSwingExact({3.5, 3.5}, 4));
  EXPECT_FALSE(barsAreSwingExact({3.5, 4.5}, 4));  // every running sum counts
  EXPECT_TRUE(barsAreSwingExact({2, 3}, 4));
  EXPECT_TRUE(barsAreSwingExact({8}, 0));
  measures[0].timeSig = QStringLiteral("7/8");
  EXPECT_EQ(barLengthsQ(measures), (std::vector<double>{3.5, 3.5, 3.5}));
  EXPECT_FALSE(arithmeticTimelineMap({.measures = measures}).swingExact());
  EXPECT_TRUE(arithmeticTimelineMap({.measures = measures, .denominator = 8}).swingExact());
}

TEST(FormOrder, ReadsTheMarksOfAnIrealChart) {
  const struct {
    const char* music;
    const char* plays;
  } cases[] = {
      {"{C |D |N1E }|N2F |G Z", "C D E C D F G"},
      {"[C |<Fine>D |E |<D.C. al Fine>F Z", "C D E F C D"},
      {"{C |<x3>D }G Z", "C D C D C D G"},
      // A final vamp, its count on the closing bar or the first, and after a jump to the coda.
      {"[C |D {E |F }<x6>Z", "C D E F E F E F E F E F E F"},
      {"[C |D {<x6>E |F }", "C D E F E F E F E F E F E F"},
      {"[C |Q D |<D.C. al Coda>E ]Q{F |G <x6>}", "C D E C D F G F G F G F G F G F G"},
  };
  for (const auto& c : cases) {
    const auto measures = cellsToMeasures(tokenizeIrealMusic(c.music));
    EXPECT_EQ(played(measures, formOrder(measures)), c.plays) << c.music;
  }
}
