/*
 * Turns short charts into measures and checks the bars, marks, chord positions, repeats and
 * endings that come out. Charts arrive in two ways: as music text, which the tokenizer cuts into
 * cells first, or as cells built by hand when a test needs exact cell counts or annotations. Both
 * meet in cellsToMeasures, and the ending tests pass its result on to endingGroups. Expected
 * indices depend on the tokenizer giving a space after a chord a cell of its own, so a changed
 * space in a text can move spans and bars.
 */
#include "charts/measures.h"

// Before gtest, so failures print texts.
#include "chart_dump.h"

#include <gtest/gtest.h>

#include "charts/ireal_music.h"

using namespace tq::charts;
using namespace tq::charts::testing;

namespace {

std::vector<ChartMeasure> measuresOf(const char* music) { return cellsToMeasures(tokenizeIrealMusic(music)); }

// Cells of one bar: a chord name per cell, "" for an empty cell.
std::vector<ChartCell> bar(std::initializer_list<const char*> chords, QStringList annots = {}) {
  std::vector<ChartCell> cells;
  // The first character is the root and the rest the tail, so "C7" becomes chord("C", "7"). A root
  // with an accidental would be split in the wrong place, so use one-letter roots here.
  for (const char* name : chords) cells.push_back(cellOf(*name ? std::optional(chord(name, name[1] ? name + 1 : "")) : std::nullopt));
  // The opening line goes on the first cell, so the list must hold at least one entry.
  cells.front().bars = "[";
  cells.front().annots = std::move(annots);
  return cells;
}

}  // namespace

TEST(Measures, BarsFromBarLinesAndAfterClosingOnes) {
  ChartMeasures result = cellsToMeasuresEx(tokenizeIrealMusic("{*AT34C^7 D-7 |G7 }[*BE-7 A7 ]C Z"));
  const auto& m = result.measures;
  // The final "Z" leaves one more empty cell behind it, which must not become a fifth bar.
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].open, BarLine::repeat);
  EXPECT_EQ(m[0].section, QString("A"));
  EXPECT_EQ(m[0].timeSig, QString("3/4"));
  EXPECT_EQ(m[0].close, BarLine::plain);
  EXPECT_EQ(m[1].close, BarLine::repeat);
  EXPECT_FALSE(m[1].timeSig.has_value());
  EXPECT_EQ(m[2].open, BarLine::doubleBar);
  EXPECT_EQ(m[2].close, BarLine::doubleBar);
  // A chord right after a closing bar line starts a bar of its own.
  EXPECT_EQ(m[3].open, BarLine::plain);
  EXPECT_EQ(m[3].close, BarLine::finalBar);
  ASSERT_EQ(m[0].chords.size(), 2u);
  EXPECT_EQ(m[0].chords[0].head, "C");
  EXPECT_EQ(m[0].chords[0].tail, "Δ7");
  // The end index is inclusive: C^7 is cell 0, the space cell 1, D-7 cell 2, and cell 3 carries
  // the closing line. The inner list holds the cells with chords, 0 and 2.
  EXPECT_EQ(result.spans[0], (MeasureSpan{0, 3, {0, 2}}));
  EXPECT_EQ(result.spans[3].start, result.spans[2].end + 1);

  EXPECT_TRUE(cellsToMeasures({}).empty());
  // No cells give no bars, but a single empty cell is still a bar.
  EXPECT_EQ(cellsToMeasures({ChartCell{}}).size(), 1u);
}

TEST(Measures, AnnotationsAndCommentMarks) {
  std::vector<ChartCell> cells = bar({"C", "", "", ""}, {"*i", "TS7/16", "G3+2+2", "N2", "S", "Q", "U"});
  cells[1].comments = {"x3", "*12 X 4", "D.S. al Coda"};
  cells[2].comments = {"fine."};
  cells[2].annots = {"T12", "N", "*"};
  const ChartMeasure m = cellsToMeasures(cells).at(0);
  EXPECT_EQ(m.section, QString("i"));
  EXPECT_EQ(m.timeSig, QString("12/8"));  // a later annotation overwrites an earlier one
  // The grouping stays as written although its sum of 7 no longer fits the 12/8 that replaced
  // 7/16; reading does not check one against the other.
  EXPECT_EQ(m.grouping, (Grouping{3, 2, 2}));
  // The bare "N" in the third cell does not erase the "2" read earlier, just as the bare "*"
  // leaves the section "i" in place.
  EXPECT_EQ(m.ending, QString("2"));
  EXPECT_TRUE(m.segno);
  EXPECT_TRUE(m.coda);
  EXPECT_TRUE(m.fine);
  // "x3" is read first and "*12 X 4" then replaces it; the star and its two digits are not part of
  // the count.
  EXPECT_EQ(m.repeats, 4);
  EXPECT_EQ(m.nav, NavMark::DSCoda);
  EXPECT_EQ(navText(*m.nav), "D.S. al Coda");
  EXPECT_EQ(navId(*m.nav), "DS.Coda");

  const struct { const char* annot; std::optional<QString> meter; } meters[] = {
      {"T44", "4/4"}, {"T68", "6/8"}, {"T12", "12/8"}, {"TS7/16", "7/16"}, {"TS11/4", "11/4"},
      {"TS0/4", std::nullopt}, {"TS123/4", std::nullopt}, {"T4", std::nullopt}, {"Tx4", std::nullopt},
  };
  for (const auto& c : meters) {
    // An annotation that can't be read as a meter leaves the field empty instead of setting 4/4.
    EXPECT_EQ(cellsToMeasures(bar({"C"}, {c.annot})).at(0).timeSig, c.meter) << c.annot;
  }
}

TEST(CommentMarks, RepeatCountsDirectionsAndFine) {
  const struct { const char* text; std::optional<int> count; } counts[] = {
      {"x3", 3}, {"3x", 3}, {"X 4", 4}, {"x32", 32}, {"x1", std::nullopt}, {"x40", std::nullopt},
      {"x", std::nullopt}, {"3", std::nullopt}, {"x123", std::nullopt},
  };
  // A count needs an "x" on one side, and both 1 and 40 are refused while 32 is still read.
  for (const auto& c : counts) EXPECT_EQ(parseRepeatMark(c.text), c.count) << c.text;

  const struct { const char* text; std::optional<NavMark> mark; } navs[] = {
      {"D.S. al Coda", NavMark::DSCoda}, {"DS al coda", NavMark::DSCoda}, {"d.s. al coda.", NavMark::DSCoda},
      {"D.C.", NavMark::DC},             {"DC al Fine", NavMark::DCFine}, {"D. C.  al   Fine", NavMark::DCFine},
      {"DS", NavMark::DS},               {"D.S. al Segno", std::nullopt}, {"Coda", std::nullopt},
  };
  // Case, periods and extra spaces don't matter, but the whole text has to match: "D.S. al Segno"
  // gives nothing, not a plain DS.
  for (const auto& c : navs) EXPECT_EQ(parseNavMark(c.text), c.mark) << c.text;

  EXPECT_TRUE(isFineMark("Fine"));
  EXPECT_TRUE(isFineMark("FINE."));
  EXPECT_FALSE(isFineMark("Fine!"));
  EXPECT_EQ(commentText("*36  D.C. al Fine "), "D.C. al Fine");
  // One digit after the star is no position prefix, so the text stays whole; "*36" above is cut
  // off.
  EXPECT_EQ(commentText("*3x"), "*3x");
}

// Positions count eighths from the start of the bar. Six cells of 4/4 are 2/3 of a beat each, so
// G7 in cell 4 lies at beat 2.67 and is expected on beat 3, eighth 6. In the 2/4 case D lies at
// beat 1.5 but has to stay on the last beat, eighth 2. With "E8" each cell is one eighth, so D in
// cell 3 is eighth 3 even in 7/8.
TEST(EighthPositions, InferredInSimpleMetersOnly) {
  const struct {
    const char* name;
    std::vector<ChartCell> cells;
    std::optional<std::vector<int>> eighths;
  } cases[] = {
      {"4/4 C7 - F7 -", bar({"C7", "", "F7", ""}), std::vector<int>{0, 4}},
      {"4/4 in six cells", bar({"C7", "", "F7", "", "G7", ""}), std::vector<int>{0, 2, 6}},
      {"3/4 three chords", bar({"C", "D", "E", ""}, {"T34"}), std::vector<int>{0, 2, 4}},
      {"3/4 three chords, two cells each", bar({"C", "", "D", "", "E", ""}, {"T34"}), std::vector<int>{0, 2, 4}},
      {"one chord", bar({"C7", "", "", ""}), std::nullopt},
      {"6/8", bar({"C", "", "D", ""}, {"T68"}), std::nullopt},
      {"5/4", bar({"C", "", "D", ""}, {"TS5/4"}), std::nullopt},
      {"7/8", bar({"C", "", "D", ""}, {"TS7/8"}), std::nullopt},
      {"4/4 grouped 2 + 2", bar({"C", "", "D", ""}, {"G2+2"}), std::nullopt},
      {"more chords than beats", bar({"C", "D", "E", "F", "G"}), std::nullopt},
      {"2/4 with a second chord late", bar({"C", "", "", "D"}, {"T24"}), std::vector<int>{0, 2}},
      {"eighth grid", bar({"C", "", "", "D", "", "", "", ""}, {"E8", "TS7/8"}), std::vector<int>{0, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(cellsToMeasures(c.cells).at(0).eighths, c.eighths) << c.name;

  EXPECT_TRUE(cellsToMeasures(bar({"C", "D"}, {"E8"})).at(0).grid8);
  // The meter carries to later bars.
  std::vector<ChartCell> two = bar({"C", "", ""}, {"T34"});
  std::vector<ChartCell> next = bar({"C", "D", "E"});
  // The first bar has no closing line, so this "(" is all that separates the two. Three cells of
  // 3/4 give 0, 2, 4; the same thirds of a 4/4 bar give 0, 2, 6 in the table above, so the result
  // shows which meter was used.
  next.front().bars = "(";
  two.insert(two.end(), next.begin(), next.end());
  EXPECT_EQ(cellsToMeasures(two).at(1).eighths, (std::vector<int>{0, 2, 4}));
}

TEST(RepeatBars, OneAndTwoBarRepeats) {
  auto twoBar = measuresOf("[C7   |r   |    |F7   Z ");
  ASSERT_EQ(twoBar.size(), 4u);
  // "r" stands for two bars: the sign's bar holds the count, and the empty bar after it is only
  // marked as covered.
  EXPECT_EQ(twoBar[1].repeatBars, 2);
  EXPECT_TRUE(twoBar[2].repeatCovered);
  EXPECT_FALSE(twoBar[2].repeatBars.has_value());
  EXPECT_TRUE(twoBar[1].chords.empty());

  auto beforeEnding = measuresOf("[C7   |r   |N2    |F7   Z ");
  // The next bar begins an ending, so the sign can't reach into it and shrinks to one bar.
  EXPECT_EQ(beforeEnding[1].repeatBars, 1);
  EXPECT_FALSE(beforeEnding[2].repeatCovered);

  auto closed = measuresOf("[C7   |r   }    |F7   Z ");
  // A closing repeat line right after the sign limits it in the same way.
  EXPECT_EQ(closed[1].repeatBars, 1);

  auto oneBar = measuresOf("[C7   Kcl Z ");
  // The tokenizer expands "Kcl" into a closing line, a new bar and an "x", which is why a second
  // bar exists here.
  EXPECT_EQ(oneBar[1].repeatBars, 1);
  // A bar with a chord of its own is no repeat bar.
  auto ownChord = measuresOf("[C7   |x  G7 Z ");
  EXPECT_FALSE(ownChord[1].repeatBars.has_value());
}

TEST(Endings, BracketsAndTheirClosedEnds) {
  auto measures = measuresOf("{C7   |N1F7   |G7   }|N2G7   |C7   ]|D7   Z ");
  auto groups = endingGroups(measures);
  ASSERT_EQ(groups.size(), 2u);
  // The fields are first bar, last bar, ending number and whether the bracket's right end is
  // closed. Both bar indices are inclusive, so ending 1 covers F7 and G7.
  EXPECT_EQ(groups[0], (EndingGroup{1, 2, "1", true}));
  EXPECT_EQ(groups[1], (EndingGroup{3, 4, "2", false}));

  // A gap breaks the chain; an ending left open runs to the last bar.
  auto apart = endingGroups(measuresOf("[N1C   ]|D   |N3E   |F   "));
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[0], (EndingGroup{0, 0, "1", false}));
  EXPECT_EQ(apart[1], (EndingGroup{2, 3, "3", false}));

  auto chain = endingGroups(measuresOf("[N1C   }|N3D   }|N2E   Z "));
  ASSERT_EQ(chain.size(), 3u);
  // A following ending is not enough to close a bracket: 1 before 3 is closed, 3 before 2 stays
  // open, and 2 is closed at the final bar line.
  EXPECT_TRUE(chain[0].closeEnd);
  EXPECT_FALSE(chain[1].closeEnd);
  EXPECT_TRUE(chain[2].closeEnd);
}
