/*
 * Checks the chart editing calls by writing a short chart as iReal text, editing its cells and
 * reading the result back. music tokenizes the text, an edit answers an EditResult with new cells
 * or an error, and cellsToMeasures parses the new cells again for the expectations about bars.
 * Where the exact layout matters, the tests look at single cells instead. An edit leaves its input
 * as it was, so one const chart serves several edits, and a chain passes the cells of one result
 * to the next. The cursor tests at the end need no chart, only a function giving the eighths of
 * each bar.
 */
#include "charts/chart_edit.h"

#include <gtest/gtest.h>

#include "chart_dump.h"
#include "charts/chord_symbols.h"
#include "charts/ireal_music.h"

using namespace tq::charts;
using tq::charts::testing::dumpCells;

namespace {

// As a chart file holds them: no empty cell after the final bar line.
Cells music(const char* text) {
  Cells cells = tokenizeIrealMusic(QString::fromUtf8(text));
  // The size check keeps a lone empty cell, so a chart that is nothing else does not lose its only
  // cell.
  if (cells.size() > 1 && cells.back() == ChartCell{}) cells.pop_back();
  return cells;
}
// Without a bass argument the chord has no slash bass; the root "n" asks for "no chord".
ChordInput in(const char* root, const char* qual = "", std::optional<QString> bass = std::nullopt) {
  return {QString::fromUtf8(root), QString::fromUtf8(qual), std::move(bass)};
}
// A bar past the end answers a marker text instead of being indexed, so the comparison fails with
// a readable value. The bar must not be negative.
std::vector<QString> chordsOf(const Cells& cells, int bar) {
  std::vector<QString> out;
  const auto measures = cellsToMeasures(cells);
  if (bar >= static_cast<int>(measures.size())) return {QStringLiteral("no such bar")};
  for (const MeasureChord& c : measures[static_cast<size_t>(bar)].chords) out.push_back(c.root + c.qual);
  return out;
}
// Positions count eighths from the start of the bar: in 4/4 beat 1 is 0, beat 3 is 4 and the last
// eighth is 7.
std::vector<int> positions(const Cells& cells, int bar) { return barEighthPositions(cellsToMeasures(cells), bar); }

}  // namespace

// Several requests sit just past a limit: bar 2 of a two-bar chart, eighth 8 of a bar whose
// eighths run from 0 to 7, counts of 1 and 33. The bar-full cases depend on the call: by slot a
// fifth chord is refused, on the grid a ninth.
TEST(ChartEdit, EveryImpossibleRequestAnswersItsErrorAndLeavesTheCells) {
  const Cells two = music("{C7   |F7   }");
  const Cells one = music("[C   Z");
  Cells eight = music("T64[C D E F G A B C Z");  // 6/4: twelve eighths, eight chords
  struct Case {
    const char* name;
    EditResult result;
    const char* error;
  } cases[] = {
      {"bar past the end", setChord(two, 2, 0, in("C")), "no such bar"},
      {"negative bar", setRepeatEnd(two, -1, true), "no such bar"},
      {"slot past the chords", setChord(two, 0, 2, in("C")), "no such slot"},
      {"clear a slot that is not there", clearSlot(two, 0, 3), "no such slot"},
      {"eighth past the bar", setChordAtEighth(two, 0, 8, in("C")), "no such eighth"},
      {"fifth chord by slot", setChord(music("[C D E F Z"), 0, 4, in("G")), "bar full"},
      {"ninth chord on the grid", setChordAtEighth(eight, 0, 1, in("G")), "bar full"},
      {"clear signs of a bare bar", clearSlot(music("[C |  Z"), 1, 0), "empty bar"},
      {"clear where nothing stands", clearAtEighth(two, 0, 3), "nothing here"},
      {"delete the only bar", deleteBar(one, 0), "last bar"},
      {"two-letter section", setSection(two, 0, QStringLiteral("AB")), "bad section"},
      {"count of one", setRepeatCount(two, 0, 1), "bad count"},
      {"count of 33", setRepeatCount(two, 0, 33), "bad count"},
      {"unknown directive", setNav(two, 0, QStringLiteral("DC.Segno")), "bad directive"},
      {"33 beats", setTimeSig(two, 0, QStringLiteral("33/4"), std::nullopt), "bad meter"},
      {"a third note", setTimeSig(two, 0, QStringLiteral("3/3"), std::nullopt), "bad meter"},
      {"no meter at all", setTimeSig(two, 0, QStringLiteral("waltz"), std::nullopt), "bad meter"},
  };
  // A refused edit carries no cells, so a caller must look at the error before replacing its own
  // chart with the result.
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.error, QString::fromUtf8(c.error)) << c.name;
    EXPECT_TRUE(c.result.cells.empty()) << c.name;
  }
}

TEST(ChartEdit, AChordOnTheGridFillsAFreeQuarterCellOrRebuildsTheBarInEighths) {
  const Cells bar = music("[C7   Z");  // four cells, C7 on beat 1
  // Each of the four cells lasts a quarter, or two eighths, so eighth 4 is the start of cell 4 / 2
  // = 2. That cell is free, and the number of cells stays the same.
  EditResult onBeat = setChordAtEighth(bar, 0, 4, in("F", "7"));
  ASSERT_TRUE(onBeat.ok());
  EXPECT_EQ(onBeat.cells.size(), bar.size());
  EXPECT_EQ(onBeat.cells[2].chord->note, "F");
  EXPECT_EQ(positions(onBeat.cells, 0), (std::vector<int>{0, 4}));

  // Eighth 3 lies between the quarter cells starting at 2 and 4, so no cell can hold it. The bar
  // is rebuilt as eight cells marked E8, where the cell index is the eighth itself: F7 lands in
  // cell 3.
  EditResult offBeat = setChordAtEighth(bar, 0, 3, in("F", "7"));
  ASSERT_TRUE(offBeat.ok());
  const auto measures = cellsToMeasuresEx(offBeat.cells);
  ASSERT_EQ(measures.spans.size(), 1u);
  // The end of a span is its last cell, not one past it, hence the + 1.
  EXPECT_EQ(measures.spans[0].end - measures.spans[0].start + 1, 8);
  EXPECT_TRUE(offBeat.cells[0].annots.contains("E8"));
  EXPECT_EQ(offBeat.cells[0].chord->note + offBeat.cells[0].chord->modifiers, "C7");
  EXPECT_EQ(offBeat.cells[3].chord->note + offBeat.cells[3].chord->modifiers, "F7");
  // The rebuild has to carry the bar lines along: the opening stays on the first cell and the
  // final one moves to the new last cell.
  EXPECT_TRUE(offBeat.cells[0].bars.startsWith(u'['));
  EXPECT_TRUE(offBeat.cells[7].bars.contains(u'Z'));
  EXPECT_EQ(positions(offBeat.cells, 0), (std::vector<int>{0, 3}));

  // A chord that is there is replaced, keeping its editorial text.
  Cells written = bar;
  written[0].chord->editorial = "opt";
  EditResult replaced = setChordAtEighth(written, 0, 0, in("D", "-7"));
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(replaced.cells[0].chord->note + replaced.cells[0].chord->modifiers, "D-7");
  EXPECT_EQ(replaced.cells[0].chord->editorial, "opt");
}

TEST(ChartEdit, ClearingOnTheGridKeepsTheOtherChordsWhereTheyStand) {
  // The off-beat D at 3 forces the eighth grid, and the edits after it leave chords at 0, 2 and 6
  // on that grid.
  Cells grid = setChordAtEighth(music("[C   Z"), 0, 3, in("D")).cells;
  ASSERT_TRUE(grid[0].annots.contains("E8"));
  grid = setChordAtEighth(grid, 0, 6, in("E")).cells;
  grid = clearAtEighth(grid, 0, 3).cells;
  grid = setChordAtEighth(grid, 0, 2, in("D")).cells;
  ASSERT_EQ(positions(grid, 0), (std::vector<int>{0, 2, 6}));
  EditResult cleared = clearAtEighth(grid, 0, 2);
  ASSERT_TRUE(cleared.ok());
  // E must stay on eighth 6. Spreading the two remaining chords evenly would move it to 4.
  EXPECT_EQ(positions(cleared.cells, 0), (std::vector<int>{0, 6}));
  EXPECT_EQ(chordsOf(cleared.cells, 0), (std::vector<QString>{"C", "E"}));

  // In four quarter cells, clearing beat 2 of three chords leaves beats 1 and 3 where they were.
  EditResult quarters = clearAtEighth(music("[C,D,E, Z"), 0, 2);
  ASSERT_TRUE(quarters.ok());
  EXPECT_EQ(positions(quarters.cells, 0), (std::vector<int>{0, 4}));
}

TEST(ChartEdit, SlotsFillFreeCellsThenGrowTheBarBeforeItsClosing) {
  // Bar one is "C" and three empty cells; a second chord takes the next free cell.
  EditResult second = setChord(music("[C   |F   Z"), 0, 1, in("G", "7"));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(chordsOf(second.cells, 0), (std::vector<QString>{"C", "G7"}));
  // By slot the chord goes into the cell right after C, not to cell 2 in the middle of the bar.
  EXPECT_EQ(second.cells[1].chord->note, "G");

  // A bar of one cell with its closing grows a cell that takes the closing with it.
  EditResult grown = setChord(music("[C]"), 0, 1, in("D"));
  ASSERT_TRUE(grown.ok());
  // The checks below index both cells, so a wrong count stops the test here and prints the cells.
  // The closing has to move to the second cell, or the bar would end before D.
  ASSERT_EQ(grown.cells.size(), 2u) << dumpCells(grown.cells).toStdString();
  EXPECT_FALSE(grown.cells[0].bars.contains(u']'));
  EXPECT_TRUE(grown.cells[1].bars.contains(u']'));
  EXPECT_EQ(chordsOf(grown.cells, 0), (std::vector<QString>{"C", "D"}));

  // A one-bar repeat sign gives its cell to the first chord; clearing a bare bar empties its signs.
  EditResult overSign = setChord(music("[C   |x   Z"), 1, 0, in("A", "-"));
  ASSERT_TRUE(overSign.ok());
  EXPECT_EQ(chordsOf(overSign.cells, 1), (std::vector<QString>{"A-"}));
  EditResult bare = clearSlot(music("[C   |x   Z"), 1, 0);
  ASSERT_TRUE(bare.ok());
  // The bar has no chord, but its repeat sign is something to clear, so this succeeds where a bar
  // with neither answers "empty bar".
  EXPECT_TRUE(cellsToMeasures(bare.cells)[1].chords.empty());
  EXPECT_FALSE(cellsToMeasures(bare.cells)[1].repeatBars);

  // No chord: the root "n" with no quality or bass.
  EditResult nc = setChord(music("[C   Z"), 0, 0, in("n", "7", QStringLiteral("G")));
  // The input carries a quality "7" and a bass G on purpose: both must be dropped.
  ASSERT_TRUE(nc.ok());
  EXPECT_EQ(nc.cells[0].chord->note, "n");
  EXPECT_TRUE(nc.cells[0].chord->modifiers.isEmpty());
  EXPECT_FALSE(nc.cells[0].chord->over);
}

TEST(ChartEdit, InsertingAndDeletingBarsCarryTheirMarks) {
  // The final bar line moves to a bar appended after it.
  EditResult appended = insertBar(music("[C   |F   Z"), 2);
  // Index 2 is one past the last of the two bars, which appends instead of failing.
  ASSERT_TRUE(appended.ok());
  auto m = cellsToMeasures(appended.cells);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_NE(m[1].close, BarLine::finalBar);
  EXPECT_EQ(m[2].close, BarLine::finalBar);

  // Inserting before the first bar takes its meter along.
  EditResult first = insertBar(music("T34[C  |F  Z"), 0);
  ASSERT_TRUE(first.ok());
  m = cellsToMeasures(first.cells);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].timeSig, "3/4");
  // The meter is moved, not copied: the old first bar now takes 3/4 from the bar before it.
  EXPECT_FALSE(m[1].timeSig);
  EXPECT_EQ(insertBar(music("[C Z"), 3).error, "no such bar");

  // A repeat end moves to the bar before; a section moves on unless the next bar has its own.
  EditResult endGone = deleteBar(music("{C   |F   }[G   Z"), 1);
  ASSERT_TRUE(endGone.ok());
  m = cellsToMeasures(endGone.cells);
  ASSERT_EQ(m.size(), 2u);
  // Without the moved repeat end, the repeat opened at C would have no close. The double bar that
  // opens G is left alone.
  EXPECT_EQ(m[0].close, BarLine::repeat);
  EXPECT_EQ(m[1].open, BarLine::doubleBar);

  EditResult sectionMoves = deleteBar(music("*A[C   |*BF   |G   Z"), 1);
  m = cellsToMeasures(sectionMoves.cells);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].section, "B");
  EditResult sectionStays = deleteBar(music("*A[C   |*BF   |*CG   Z"), 1);
  m = cellsToMeasures(sectionStays.cells);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].section, "C");
}

TEST(ChartEdit, MarksAndMetersAreWrittenAsTheFormatWritesThem) {
  const Cells bars = music("[C   |F   |G   Z");
  // Reads the edited bar back through the parser, so the checks below test what the written cells
  // mean and not how they are spelled.
  auto at = [](const EditResult& r, int bar) {
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    return cellsToMeasures(r.cells)[static_cast<size_t>(bar)];
  };
  EXPECT_EQ(at(setRepeatStart(bars, 1, true), 1).open, BarLine::repeat);
  // Taking the repeat start off the first bar leaves a double bar line, not a plain one.
  EXPECT_EQ(at(setRepeatStart(setRepeatStart(bars, 0, true).cells, 0, false), 0).open, BarLine::doubleBar);
  EXPECT_EQ(at(setRepeatEnd(bars, 1, true), 1).close, BarLine::repeat);
  EXPECT_EQ(at(setRepeatCount(bars, 1, 3), 1).repeats, 3);
  EXPECT_FALSE(at(setRepeatCount(setRepeatCount(bars, 1, 3).cells, 1, std::nullopt), 1).repeats);
  EXPECT_EQ(at(setEnding(bars, 2, QStringLiteral("2")), 2).ending, "2");
  EXPECT_EQ(at(setSection(setSection(bars, 1, QStringLiteral("A")).cells, 1, QStringLiteral("B")), 1).section, "B");
  EXPECT_TRUE(at(setSegno(bars, 1, true), 1).segno);
  EXPECT_TRUE(at(setCoda(bars, 2, true), 2).coda);
  EXPECT_TRUE(at(setFine(bars, 2, true), 2).fine);
  EXPECT_EQ(at(setNav(bars, 2, QStringLiteral("DS.Coda")), 2).nav, NavMark::DSCoda);
  // Each bar has four cells, so bar 2 begins at cell 4 + 4 = 8. The jump is stored there as a
  // comment in words, not as its id.
  EXPECT_TRUE(setNav(bars, 2, QStringLiteral("DS.Coda")).cells[4 + 4 + 0].comments.contains("D.S. al Coda"));

  // 7/8 with 3+2+2 writes both; with its default 2+2+3 only the meter.
  EditResult odd = setTimeSig(bars, 1, QStringLiteral("7/8"), Grouping{3, 2, 2});
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(odd.cells[4].annots, (QStringList{"T78", "G3+2+2"}));
  EditResult plain = setTimeSig(bars, 1, QStringLiteral("7/8"), Grouping{2, 2, 3});
  EXPECT_EQ(plain.cells[4].annots, (QStringList{"T78"}));
  // Removing the meter takes its grouping along, so neither T78 nor G3+2+2 stays behind.
  EditResult removed = setTimeSig(odd.cells, 1, std::nullopt, std::nullopt);
  EXPECT_TRUE(removed.cells[4].annots.isEmpty());
  // The new meter sets the eighths of that bar and those after it.
  const auto measures = cellsToMeasures(odd.cells);
  EXPECT_EQ(eighthsPerBar(measures, 0), 8);
  EXPECT_EQ(eighthsPerBar(measures, 1), 7);
  EXPECT_EQ(eighthsPerBar(measures, 2), 7);
}

TEST(ChartEdit, TheCursorStepsByEighthBarAndRowWithinTheChart) {
  // The shorter middle bar shows which bar's length is used: stepping back from the start of bar 2
  // lands on eighth 6 - 1 = 5, not 7. At both ends of the chart the cursor stays put.
  const auto eighths = [](int bar) { return bar == 1 ? 6 : 8; };
  struct Case {
    EditorCursor from;
    int dir;
    EditorCursor to;
  } eighthCases[] = {
      {{0, 0}, -1, {0, 0}}, {{0, 7}, 1, {1, 0}}, {{1, 0}, -1, {0, 7}}, {{2, 0}, -1, {1, 5}}, {{2, 7}, 1, {2, 7}},
  };
  for (const Case& c : eighthCases) EXPECT_EQ(stepCursor(c.from, c.dir, 3, eighths), c.to) << c.from.bar << ":" << c.from.eighth;
  // A bar step goes to the start of the bar, even at the last bar, where only the eighth changes.
  EXPECT_EQ(stepCursorBar({1, 5}, 1, 3), (EditorCursor{2, 0}));
  EXPECT_EQ(stepCursorBar({2, 5}, 1, 3), (EditorCursor{2, 0}));
  // Ten bars in rows of four: a row step moves by 4 bars. From bar 5 up is bar 1, whose six
  // eighths limit 7 to 5; from bar 7 down would be 11, so it stops at bar 9.
  EXPECT_EQ(stepCursorRow({1, 7}, -1, 10, 4, eighths), (EditorCursor{1, 7}));  // before bar 1: stays
  EXPECT_EQ(stepCursorRow({5, 7}, -1, 10, 4, eighths), (EditorCursor{1, 5}));  // eighth limited to the bar
  EXPECT_EQ(stepCursorRow({7, 3}, 1, 10, 4, eighths), (EditorCursor{9, 3}));   // past the end: the last bar
}
