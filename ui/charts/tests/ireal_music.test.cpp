#include "charts/ireal_music.h"

// Before gtest, so failures print texts.
#include "chart_dump.h"

#include <gtest/gtest.h>

#include "charts/chart_storage.h"

using namespace tq::charts;
using namespace tq::charts::testing;

TEST(MusicTokenizer, Table) {
  const struct { const char* music; const char* cells; } cases[] = {
      {"", "_"},
      {"   ", "_"},
      {"[C7 |F7 Z", "b=[ C:7 | b=) _ | b=( F:7 | b=Z _ | _"},
      // one chord between plain bar lines: both bar lines in one cell
      {"|C7|", "b=() C:7 | b=( _"},
      {"[C7 Kcl Z", "b=[ C:7 | b=) _ | b=( _ | x | b=Z _ | _"},
      {"C7LZF7", "C:7 | b=) _ | b=( F:7"},
      {"C7XyQF7", "C:7 | _ | _ | _ | F:7"},
      {"C7,*AD7", "C:7 | a=*A D:7"},
      {"C-7*alt*/Bb(G7b9)", "C:-7*alt/Bb(G:7b9)"},
      {"C7*a**b*", "C:7*ab"},
      {"Bb^7#11 Ebsus Cadd9", "Bb:^7#11 | _ | Eb:sus | _ | C:add9"},
      {"W/C p /E n", "W/C | _ | p |  /E | _ | n"},
      {"C(xyz)D", "C | D"},
      {"{*AT34N1C^7 }YN2<3x>D7 Z", "b={ a=*A,T34,N1 C:^7 | b=} _ | b=( a=N2 c=3x y=1 D:7 | b=Z _ | _"},
      // a space after a closing bar line cancels the pending plain bar
      {"C7 Z D7", "C:7 | b=Z _ | _ | D:7"},
      {"C7 ZD7", "C:7 | b=Z _ | b=( D:7"},
      {"x r", "x | _ | r"},
      {"C7 Y|D7", "C:7 | _ | b=( y=1 D:7"},
      {"<D.C. al Fine>SQUslf*", "a=S,Q,U,s,l,f,* c=D.C. al Fine _"},
      {"C<", "C | c= _"},
      {"T5N", "a=T _ | a=N _"},
  };
  for (const auto& c : cases) EXPECT_EQ(dumpCells(tokenizeIrealMusic(c.music)), c.cells) << c.music;
}

TEST(MusicTokenizer, AlternatesKeepTheirCells) {
  const struct { const char* music; const char* cells; } cases[] = {
      // an alternate that names only its bass
      {"C7(W/A)", "C:7(W/A)"},
      {"D-7(p) G7", "D:-7(p) | _ | G:7"},
      // after a repeat or no-chord sign, in the sign's own cell
      {"|x(C7) |n(D-7)Z", "b=( x(C:7) | b=) _ | b=(Z n(D:-7) | _"},
      {"r(W/G)", "r(W/G)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dumpCells(tokenizeIrealMusic(c.music)), c.cells) << c.music;
    // and they are written back where they were
    const QString again = cellsToIrealMusic(tokenizeIrealMusic(c.music));
    EXPECT_EQ(dumpCells(tokenizeIrealMusic(again)), c.cells) << c.music;
  }
}

TEST(MusicTokenizer, StopsAfterTheTokenBound) {
  // Every "Y" is one token that makes no cell; a chord after the bound is never reached.
  const QString music = QString(kMaxMusicTokens, u'Y') + QStringLiteral("C7");
  std::vector<ChartCell> cells = tokenizeIrealMusic(music);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].spacer, kMaxMusicTokens);
  EXPECT_FALSE(cells[0].chord.has_value());
  // Half a million chords: the cells stop at the bound, one per token.
  EXPECT_EQ(tokenizeIrealMusic(QString(500'000, u'C')).size(), size_t(kMaxMusicTokens) + 1);
}

TEST(MusicTokenizer, UnclosedCommentsAndAlternatesStayCheap) {
  // Each "<" or "(" looks for its closing bracket; without one the text is still read once, not once
  // per token.
  std::vector<ChartCell> comments = tokenizeIrealMusic(QString(100'000, u'<') + QStringLiteral("C"));
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].comments, QStringList(100'000, QString()));
  EXPECT_EQ(dumpChord(*comments[0].chord), "C");
  std::vector<ChartCell> alternates = tokenizeIrealMusic(QStringLiteral("C(").repeated(50'000));
  ASSERT_EQ(alternates.size(), 100'000u);
  EXPECT_EQ(dumpCells({alternates[0], alternates[1]}), "C | _");
  // Comments do not nest: the first "<" runs to the first ">".
  EXPECT_EQ(dumpCells(tokenizeIrealMusic("<<a>b>C")), "c=<a _ | _ | C");
}

TEST(MusicWriter, Table) {
  ChartChord fancy = chord("C", "-7");
  fancy.editorial = "alt";
  fancy.over = ChordBass{"Bb", ""};
  fancy.alternate = std::make_shared<const ChartChord>(chord("G", "7b9"));
  ChartChord invisible = chord("W");
  invisible.over = ChordBass{"C", ""};

  const struct {
    const char* name;
    std::vector<ChartCell> cells;
    const char* music;
  } cases[] = {
      {"new chart", newChartCells(2, "4/4", std::nullopt), "[*AT44    |    Z"},
      {"section after a chord", {cellOf(chord("C", "7")), cellOf(chord("D", "7"), "", {"*A"})}, "C7,*AD7"},
      {"section after a bar line", {cellOf(chord("C", "7"), ")"), cellOf(chord("D", "7"), "(", {"*B"})}, "C7|*BD7"},
      {"own marks dropped",
       {cellOf(chord("C"), "[", {"E8", "G3+2+2", "TS7/16", "TS3/4", "TS12/8", "TS", "N1"})},
       "[T34T12N1C"},
      {"signs and chords",
       {cellOf(std::nullopt), cellOf(chord("n")), cellOf(chord("x", "7")), cellOf(fancy), cellOf(invisible),
        cellOf(chord("p"))},
       " nxC-7*alt*/Bb(G7b9)W/Cp"},
      {"closing bar lines", {cellOf(chord("C"), "[]Z}"), cellOf(chord("D"), "(]"), cellOf(chord("E"), "(Z)")}, "[C}|D]|EZ"},
  };
  for (const auto& c : cases) EXPECT_EQ(cellsToIrealMusic(c.cells), c.music) << c.name;
}

TEST(MusicWriter, SpacersStandBeforeABarLineUnlessTheBarClosedPlainly) {
  ChartCell closedHard = cellOf(chord("C"), "]");
  ChartCell closedPlainly = cellOf(chord("C"), ")");
  ChartCell next = cellOf(chord("D"), "[", {"*B"});
  next.spacer = 2;
  EXPECT_EQ(cellsToIrealMusic({closedHard, next}), "C]YY[*BD");
  EXPECT_EQ(cellsToIrealMusic({closedPlainly, next}), "C[*BYYD");
  ChartCell inside = cellOf(chord("E"));
  inside.spacer = 1;
  inside.comments = {"Fine"};
  EXPECT_EQ(cellsToIrealMusic({inside}), "<Fine>YE");
}

TEST(MusicText, WritingWhatWasReadGivesTheSameText) {
  // Texts as this system writes them: reading and writing again changes nothing.
  const char* texts[] = {
      "[*AT44C^7 D-7 |E-7 A7 |D-7 G7 |C^7   Z ",
      "{*AT34N1C^7   |x  }Y|N2D-7 G7 |C^7   Z ",
      "[*iT68C#-7b5/G  |W/C   |p   |n   |r   |   Z ",
      "[*AC7,*BD7  <D.S. al Coda>E7 |SQF7(Bb7)  ]Y[*CG7  Z ",
      "{C-7*alt*/Eb(F7)   } ",
  };
  for (const char* text : texts) {
    EXPECT_EQ(cellsToIrealMusic(tokenizeIrealMusic(text)), text) << text;
  }
}

TEST(MusicText, WritingSettlesAfterOneRead) {
  // Texts from elsewhere may change once (trailing cells, "Kcl", "XyQ"), then hold.
  const char* texts[] = {"[C7 Kcl Z", "C7LZF7XyQ", "{C7 |F7 }", "C7 Z D7 ", "[T44C7,,*AF7|Y|", "  C7*x* Q"};
  for (const char* text : texts) {
    const QString once = cellsToIrealMusic(tokenizeIrealMusic(text));
    EXPECT_EQ(cellsToIrealMusic(tokenizeIrealMusic(once)), once) << text;
  }
}

TEST(MusicText, AChartKeepsItsMusicThroughTheText) {
  std::vector<ChartCell> cells = newChartCells(3, "3/4", std::nullopt);
  cells[0].chord = chord("C", "^7");
  cells[4].chord = chord("D", "-7");
  cells[4].annots = {"N1"};
  cells[4].comments = {"x3"};
  cells[5].chord = chord("G", "7");
  cells[8].annots = {"*B", "S", "Q"};
  cells[8].chord = chord("F", "7");
  // The text ends in a final bar line, after which the reader keeps one empty cell.
  std::vector<ChartCell> back = tokenizeIrealMusic(cellsToIrealMusic(cells));
  ASSERT_EQ(back.size(), cells.size() + 1);
  back.pop_back();
  // Plain bar lines come back as the closing ")" of the cell before each "|".
  cells[3].bars = ")";
  cells[7].bars = ")";
  EXPECT_EQ(dumpCells(back), dumpCells(cells));
}

TEST(BlockPermutation, SwapsInsideFullBlocksOnly) {
  const QString fifty = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX");
  ASSERT_EQ(fifty.size(), 50);
  EXPECT_EQ(permuteMusicBlocks(fifty), fifty);
  EXPECT_EQ(permuteMusicBlocks(fifty + "1"), fifty + "1");
  const QString permuted = permuteMusicBlocks(fifty + "12");
  EXPECT_EQ(permuted, QStringLiteral("XWVUTfghijNMLKJIHGFEDCBAyzxwvutsrqponmlkOPQRSedcba12"));
  EXPECT_EQ(permuted.mid(50), "12");
  QString longer;
  for (int i = 0; i < 237; ++i) longer += QChar(u'!' + i % 90);
  EXPECT_NE(permuteMusicBlocks(longer), longer);
  EXPECT_EQ(permuteMusicBlocks(permuteMusicBlocks(longer)), longer);
  EXPECT_EQ(permuteMusicBlocks(""), "");
}
