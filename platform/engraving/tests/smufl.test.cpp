/*
 * Checks the Bravura music font against its own metadata, one test comparing the drawn outline of
 * each glyph in the enumeration with the declared box, the other pinning a few engraving defaults
 * and stem anchors to exact numbers.
 */
#include "engraving/smufl.h"

#include <gtest/gtest.h>

#include "test_support/qt_app.h"

namespace tq::engraving {
namespace {

TEST(MusicFont, EveryGlyphsOutlineFillsTheBoxTheMetadataGivesIt) {
  test_support::qtApp();
  const MusicFont& font = MusicFont::bravura();
  ASSERT_TRUE(font.valid());
  // Glyph::count ends the enumeration, so a glyph added before it is tested without touching this
  // loop.
  for (int i = 0; i < static_cast<int>(Glyph::count); ++i) {
    const Glyph g = static_cast<Glyph>(i);
    const QRectF outline = font.outline(g).boundingRect();
    const QRectF box = font.box(g);
    SCOPED_TRACE(std::string(font.smuflName(g)));
    // A code point that names another glyph would show here as a box of another shape.
    EXPECT_NEAR(outline.left(), box.left(), 0.06);
    EXPECT_NEAR(outline.right(), box.right(), 0.06);
    EXPECT_NEAR(outline.top(), box.top(), 0.06);
    EXPECT_NEAR(outline.bottom(), box.bottom(), 0.06);
    EXPECT_GT(font.advance(g), 0);
  }
}

TEST(MusicFont, TakesEngravingDefaultsAndStemAnchorsFromTheMetadata) {
  test_support::qtApp();
  const MusicFont& font = MusicFont::bravura();
  EXPECT_DOUBLE_EQ(font.defaults().staffLineThickness, 0.13);
  EXPECT_DOUBLE_EQ(font.defaults().beamThickness, 0.5);
  EXPECT_DOUBLE_EQ(font.defaults().stemThickness, 0.12);
  auto up = font.anchor(Glyph::noteheadBlack, Anchor::stemUpSE);
  // The anchor is optional and is dereferenced next, so its absence has to stop the test here.
  ASSERT_TRUE(up);
  EXPECT_DOUBLE_EQ(up->x(), 1.18);
  EXPECT_DOUBLE_EQ(up->y(), -0.168);  // SMuFL's y up becomes y down
  // A clef has no stem, so asking for its stem anchor must give nothing rather than a default
  // point.
  EXPECT_FALSE(font.anchor(Glyph::gClef, Anchor::stemUpSE));
}

}  // namespace
}  // namespace tq::engraving
