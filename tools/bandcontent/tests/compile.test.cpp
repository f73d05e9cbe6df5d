/*
 * Compiles band sources given as name and text pairs, and checks both outcomes. One well-formed
 * source must give the expected pattern and cell JSON, and the same text when compiled again. Then
 * a table of broken sources must each be refused with a reason that opens with file and line. The
 * well-formed text serves both tests, since each broken source is compiled after it.
 */
#include <gtest/gtest.h>

#include "bandcontent/compile.h"

using tq::bandcontent::compileSources;

namespace {

// Grid 2 means two steps a beat, so the four-beat bass rows have 8 steps and X-- lasts 3 * 0.5 =
// 1.5. X gets a new velocity after the piano block: that block must keep 100 while the cell's kick
// takes 90.
const char* kGood = R"(# two blocks and a cell
velocity X 100
velocity x 60
pattern test.bass.A4v1 weight 65
grid 2
C2   X--.|....
G1   ...X|X--.
36   ....|...x
pattern test.piano.A1v1
grid 2
block X.
velocity X 90
cell test.B.p3Ktv2 weight 50
grid 2
kick X-....
hat  ..x.x.
)";

}  // namespace

TEST(BandContent, WrittenBlocksBecomeIndexEntries) {
  const auto out = compileSources({{"test.txt", kGood}});
  ASSERT_TRUE(out.ok()) << out.reason();
  const auto& patterns = out->patterns;
  EXPECT_EQ(patterns["generatedAt"], "2026-01-01T00:00:00Z");
  ASSERT_EQ(patterns["count"], 2);
  const auto& bass = patterns["patterns"][0];
  EXPECT_EQ(bass["id"], "test.bass.A4v1");
  EXPECT_EQ(bass["source"], "test/bass/A_4_1.mid");
  EXPECT_EQ(bass["file"], "test.bass.A4v1.json");
  EXPECT_EQ(bass["weight"], 65);
  EXPECT_EQ(bass["timeSig"], "4/4");
  EXPECT_EQ(bass["warnings"], 0);
  const auto ev = [](double t, double dur, int note, int vel) {
    return nlohmann::ordered_json{{"t", t}, {"dur", dur}, {"note", note}, {"vel", vel}};
  };
  EXPECT_EQ(bass["events"], (nlohmann::ordered_json{ev(0, 1.5, 36, 100), ev(1.5, 0.5, 31, 100), ev(2, 1.5, 31, 100),
                                                     ev(3.5, 0.5, 36, 60)}));
  const auto& piano = patterns["patterns"][1];
  EXPECT_EQ(piano["weight"], 1);
  ASSERT_EQ(piano["events"].size(), 4u);
  EXPECT_EQ(piano["events"][3], ev(0, 0.5, 70, 100));

  const auto& cells = out->cells;
  EXPECT_EQ(cells["generatedBy"], "tq_bandcontent");
  ASSERT_EQ(cells["count"], 1);
  const auto& cell = cells["cells"][0];
  EXPECT_EQ(cell["slot"], "B");
  EXPECT_EQ(cell["level"], "p");
  EXPECT_EQ(cell["pulses"], 3);
  EXPECT_EQ(cell["role"], "K");
  EXPECT_EQ(cell["push"], false);
  EXPECT_EQ(cell["tail"], true);
  EXPECT_EQ(cell["variant"], 2);
  // Cell hits are short whatever the grid: the kick's X- gives 0.2, where two steps of a pattern
  // would give 1.0, and each single x gives 0.1.
  EXPECT_EQ(cell["events"], (nlohmann::ordered_json{ev(0, 0.2, 36, 90), ev(1, 0.1, 42, 60), ev(2, 0.1, 42, 60)}));

  const auto again = compileSources({{"test.txt", kGood}});
  EXPECT_EQ(again->patterns.dump(), patterns.dump());
  EXPECT_EQ(again->cells.dump(), cells.dump());
}

TEST(BandContent, MalformedLinesAreRefusedWithTheirPlace) {
  const std::string head = "velocity X 100\npattern s.drums.A1v1\ngrid 4\n";
  struct Case {
    std::string text, error;
  } cases[] = {
      {head + "kick X...X", "f.txt:4: the row has 5 steps, the pattern 4"},
      {head + "kick Xy..", "f.txt:4: 'y' has no velocity line"},
      {head + "kick .-..", "f.txt:4: '-' holds no note at step 2"},
      {head + "bongos X...", "f.txt:4: \"bongos\" is no note or drum name"},
      {"velocity X 100\npattern s.bass.A1v1\ngrid 4\nH2 X...", "f.txt:4: \"H2\" is no note or drum name"},
      {"velocity X 100\npattern s.piano.A1v1\ngrid 4\n60 X...", "f.txt:4: a piano row is the block"},
      {"pattern s.drums.C4v1\n", "f.txt:1: the slot is A, B or fill"},
      {"pattern s.horns.A4v1\n", "f.txt:1: unknown instrument \"horns\""},
      {"pattern s.drums.A4\n", "f.txt:1: the slot is followed by a length"},
      {"pattern s.drums.A4v1 weight heavy\n", "f.txt:1: a weight is a whole number"},
      {"cell s.A.q2Kv1\n", "f.txt:1: a cell at level q is one pulse long"},
      {"cell s.A.p3Xv1\n", "f.txt:1: a cell's role is head, K, S or -"},
      {"cell s.C.p3Kv1\n", "f.txt:1: a cell's slot is A or B"},
      {"velocity . 80\n", "f.txt:1: '.' is a grid mark"},
      {"velocity X 200\n", "f.txt:1: velocity takes one character and a value 1..127"},
      {"kick X...\n", "f.txt:1: a row outside a pattern or cell"},
      {"velocity X 100\npattern s.drums.A1v1\nkick X...\n", "f.txt:3: a row before the grid line"},
      {head + "kick X...\npattern s.drums.A1v1\ngrid 4\nkick X...", "f.txt:5: \"s.drums.A1v1\" is written twice"},
      {"pattern s.drums.A1v1\n\n", "f.txt:1: \"s.drums.A1v1\" has no grid line"},
      {head + "\n# nothing\n", "f.txt:2: \"s.drums.A1v1\" plays no note"},
      {"tempo 120\n", "f.txt:1: "},
  };
  for (const Case& c : cases) {
    const auto out = compileSources({{"good.txt", kGood}, {"f.txt", c.text}});
    ASSERT_FALSE(out.ok()) << c.text;
    // rfind from position 0 finds the text only at the very start, so a case may give just the
    // beginning of the reason; the tempo case checks the place alone.
    EXPECT_EQ(out.reason().rfind(c.error, 0), 0u) << out.reason() << "\n for:\n" << c.text;
  }
}
