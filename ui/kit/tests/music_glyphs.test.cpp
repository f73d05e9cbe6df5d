/*
 * Checks the music glyph table and the figures built from it. The table's sizes are compared with
 * fixed numbers and then with the bounding boxes of its own outlines. A subdivision and a meter's
 * denominator go through subFig to a note count, beams and tuplet, which beamedShapes turns into
 * heads and filled rectangles; the geometry tests check those against proportions of the requested
 * size.
 */
#include <gtest/gtest.h>

#include "kit/music_glyphs.h"
#include "kit/svg_path.h"

namespace tq::kit {
namespace {

TEST(MusicGlyphs, TheTableMatchesBravurasBoxesAtTheirCodePoints) {
  struct Row {
    const char* name;
    double w, h, bl;
  };
  const Row rows[] = {
      {"noteheadBlack", 295, 250, 0.5}, {"flag8thUp", 264, 819.2, 0.011}, {"gClef", 671, 1756, 0.6253},
      {"fClef", 689, 897, 0.2921},      {"sharp", 249, 698, 0.5014},      {"flat", 226, 614, 0.715},
      {"ts0", 430, 501, 0.501},         {"ts1", 294, 501, 0.501},         {"ts2", 406, 511, 0.4971},
      {"ts3", 381, 500, 0.498},         {"ts4", 430, 501, 0.501},         {"ts5", 363, 497, 0.495},
      {"ts6", 394, 500, 0.502},         {"ts7", 401, 499, 0.499},         {"ts8", 396, 518, 0.5},
      {"ts9", 394, 500, 0.502},         {"majorSeventh", 558, 476, 1.0021},
  };
  // Comparing the counts first means that an entry added to the table without a row here fails the
  // test, since the loop looks up only the names listed.
  ASSERT_EQ(BRAVURA().size(), std::size(rows));
  for (const Row& r : rows) {
    const GlyphRecord* g = findGlyph(QString::fromLatin1(r.name));
    ASSERT_TRUE(g) << r.name;
    EXPECT_NEAR(g->w, r.w, 0.5) << r.name;
    EXPECT_NEAR(g->h, r.h, 0.5) << r.name;
    EXPECT_NEAR(g->bl, r.bl, 0.0006) << r.name;
    // The outline fills its box: origin at the top left, y down.
    const auto path = parseSvgPath(QString::fromLatin1(g->d));
    ASSERT_TRUE(path) << r.name;
    const QRectF box = path->boundingRect();
    EXPECT_NEAR(box.left(), 0, 3) << r.name;
    EXPECT_NEAR(box.top(), 0, 3) << r.name;
    EXPECT_NEAR(box.width(), g->w, 6) << r.name;
    EXPECT_NEAR(box.height(), g->h, 6) << r.name;
  }
  EXPECT_FALSE(findGlyph(QStringLiteral("cClef")));
  EXPECT_TRUE(glyphPath(QStringLiteral("cClef")).isEmpty());
}

TEST(MusicGlyphs, NumbersAreWholeAndNeverNegative) {
  // Numbers become one glyph name per digit. A negative one is clamped to 0, and a fraction is
  // rounded, so 7.6 gives 8.
  EXPECT_EQ(numberGlyphs(120), (QStringList{"ts1", "ts2", "ts0"}));
  EXPECT_EQ(numberGlyphs(-3), QStringList{"ts0"});
  EXPECT_EQ(numberGlyphs(7.6), QStringList{"ts8"});
}

TEST(MusicGlyphs, SubdivisionFiguresFollowTheBeatsNoteValue) {
  struct Row {
    int denominator;
    int beams[5];
  };
  // subs and notes run in parallel with the beams of a row. Six parts are drawn as three notes
  // with a tuplet 3, like three parts but with one beam more.
  const int subs[] = {1, 2, 3, 4, 6};
  const int notes[] = {1, 2, 3, 4, 3};
  // Over 8 there is one beam more than over 4, over 16 two more, and over 2 one fewer but never
  // below zero. A denominator of 7 is treated like 4.
  const Row rows[] = {{4, {0, 1, 1, 2, 2}}, {7, {0, 1, 1, 2, 2}}, {8, {1, 2, 2, 3, 3}},
                      {16, {2, 3, 3, 4, 4}}, {2, {0, 0, 0, 1, 1}}};
  for (const Row& r : rows) {
    for (int i = 0; i < 5; ++i) {
      const SubFigure f = subFig(subs[i], r.denominator);
      EXPECT_EQ(f.count, notes[i]) << r.denominator << "/" << subs[i];
      EXPECT_EQ(f.beams, r.beams[i]) << r.denominator << "/" << subs[i];
      EXPECT_EQ(f.tuplet, subs[i] == 3 || subs[i] == 6 ? std::optional(3) : std::nullopt);
    }
  }
  EXPECT_EQ(subFig(5, 4), (SubFigure{1, 0, std::nullopt}));  // a plain quarter
  EXPECT_EQ(subKey(16), "sub16");
  EXPECT_EQ(subKey(3), "sub");
}

TEST(MusicGlyphs, BeamedFigureGeometry) {
  const FigureShapes two = beamedShapes(2, 1, std::nullopt, false, false, 34);
  // A head is 0.28 of the size high: 0.28 * 34 = 9.52. The black notehead is 295 by 250, so its
  // width is 9.52 * 295 / 250 = 11.2336.
  EXPECT_NEAR(295 * two.headScale, 11.2336, 1e-9);
  // Two heads are spaced 1.95 head widths apart: 11.2336 + 1.95 * 11.2336 + 2 is about 35.1,
  // rounded up to 36.
  EXPECT_EQ(two.width, 36);
  EXPECT_EQ(beamedWidth(2, 34), 36);
  EXPECT_EQ(two.height, 34);
  ASSERT_EQ(two.heads.size(), 2u);
  EXPECT_EQ(two.fills.size(), 3u);  // two stems, one beam
  // Stems come first in fills and beams after them, so back() is the beam and the first two
  // entries are the stems it has to join edge to edge.
  const QRectF beam = two.fills.back();
  EXPECT_DOUBLE_EQ(beam.left(), two.fills[0].left());
  EXPECT_DOUBLE_EQ(beam.right(), two.fills[1].right());

  // Four notes with four beams for a sixteenth beat in a meter over 16.
  const SubFigure f = subFig(4, 16);
  const FigureShapes sixteen = beamedShapes(f.count, f.beams, f.tuplet, false, false, 34);
  EXPECT_EQ(sixteen.heads.size(), 4u);
  // Four stems and four beams make the eight rectangles.
  EXPECT_EQ(sixteen.fills.size(), 8u);

  // A single note without beams is one stem 0.72 s long down to the heads' centre line.
  const FigureShapes quarter = beamedShapes(1, 0, std::nullopt, false, false, 34);
  ASSERT_EQ(quarter.fills.size(), 1u);
  EXPECT_NEAR(quarter.fills[0].height(), 0.72 * 34, 1e-9);
  EXPECT_NEAR(quarter.fills[0].bottom(), quarter.height - 0.6 * 0.28 * 34, 1e-9);
  EXPECT_EQ(beamedWidth(1, 34), std::ceil(11.2336 + 1.95 * 11.2336 * 0.55 + 2));

  // A broken last beam starts 0.42 note spacings before the last stem.
  const FigureShapes dotted = swingShapes(QStringLiteral("dotted"), 26);
  const QRectF second = dotted.fills.back();
  // Index 2 is the last stem here because the stems precede the beams; back() above is the broken
  // second beam.
  const QRectF lastStem = dotted.fills[2];
  EXPECT_NEAR(second.left(), lastStem.left() - 0.42 * 1.95 * 295 * dotted.headScale, 1e-9);

  const FigureShapes triplet = swingShapes(QStringLiteral("triplet"), 26);
  EXPECT_EQ(triplet.number, "3");
  EXPECT_TRUE(triplet.flag);
  EXPECT_EQ(triplet.height, std::ceil(1.5 * 26));
}

}  // namespace
}  // namespace tq::kit
