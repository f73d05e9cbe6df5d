#pragma once
// The music font the engraver draws with: Bravura's own outlines, taken from the font file at run
// time, and its SMuFL metadata (engraving defaults, glyph boxes, advance widths and anchors). Every
// size here is in staff spaces with y growing downwards, the glyph's origin at (0, 0) where SMuFL
// puts it (on the baseline, at the left of the advance).
//
// The font is loaded once, on first use, from the library's own resources; after that every
// function is a read of immutable data. The first call needs a QGuiApplication (for the raw font).

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tq::engraving {

enum class Glyph : std::uint8_t {
  gClef, gClef8vb, fClef, cClef, percussionClef, tabClef6, tabClef4,
  noteheadWhole, noteheadHalf, noteheadBlack, noteheadXWhole, noteheadXHalf, noteheadXBlack,
  parenthesisLeft, parenthesisRight,
  flag8thUp, flag8thDown, flag16thUp, flag16thDown, flag32ndUp, flag32ndDown, flag64thUp, flag64thDown,
  restWhole, restHalf, restQuarter, rest8th, rest16th, rest32nd, rest64th,
  sharp, flat, natural, doubleSharp, doubleFlat,
  dot, repeatDot, segno, coda,
  timeSig0, timeSig1, timeSig2, timeSig3, timeSig4, timeSig5, timeSig6, timeSig7, timeSig8, timeSig9,
  tuplet0, tuplet1, tuplet2, tuplet3, tuplet4, tuplet5, tuplet6, tuplet7, tuplet8, tuplet9,
  graceSlashUp,
  timeSigCommon, timeSigCutCommon,
  articStaccatoAbove, articStaccatoBelow, articAccentAbove, articAccentBelow, articMarcatoAbove, articMarcatoBelow,
  articTenutoAbove, articTenutoBelow, fermataAbove, fermataBelow,
  dynamicPiano, dynamicMezzo, dynamicForte, dynamicRinforzando, dynamicSforzando, dynamicZ, dynamicNiente,
  brace, bracketTop, bracketBottom, metNoteQuarterUp,
  ornamentTrill, wiggleTrill, ornamentMordent, ornamentShortTrill, ornamentTurn, ornamentTurnInverted,
  tremolo1, tremolo2, tremolo3, tremolo4, noteheadDiamondWhole, noteheadDiamondHalf, noteheadDiamondBlack,
  wiggleArpeggiatoUp, ottavaAlta, ottavaBassaVb, quindicesimaAlta, quindicesimaBassaMb, stringsDownBow, stringsUpBow,
  count
};

enum class Anchor : std::uint8_t { stemUpSE, stemDownNW, stemUpNW, stemDownSW };

// The metadata's engraving defaults this engraver uses, in staff spaces.
struct EngravingDefaults {
  double staffLineThickness = 0;
  double stemThickness = 0;
  double legerLineThickness = 0;
  double legerLineExtension = 0;
  double beamThickness = 0;
  double beamSpacing = 0;
  double thinBarlineThickness = 0;
  double thickBarlineThickness = 0;
  double barlineSeparation = 0;
  double repeatBarlineDotSeparation = 0;
  double repeatEndingLineThickness = 0;
  double tupletBracketThickness = 0;
  double tieMidpointThickness = 0;
  double tieEndpointThickness = 0;
  double textEnclosureThickness = 0;
  double hairpinThickness = 0;
};

class MusicFont {
 public:
  static const MusicFont& bravura();

  bool valid() const { return valid_; }
  const EngravingDefaults& defaults() const { return defaults_; }
  const QPainterPath& outline(Glyph g) const { return glyphs_[idx(g)].outline; }
  QRectF box(Glyph g) const { return glyphs_[idx(g)].box; }
  double advance(Glyph g) const { return glyphs_[idx(g)].advance; }
  std::optional<QPointF> anchor(Glyph g, Anchor a) const;
  std::string_view smuflName(Glyph g) const;

  static Glyph timeSigDigit(int d) { return static_cast<Glyph>(static_cast<int>(Glyph::timeSig0) + d); }
  static Glyph tupletDigit(int d) { return static_cast<Glyph>(static_cast<int>(Glyph::tuplet0) + d); }

 private:
  MusicFont();
  static std::size_t idx(Glyph g) { return static_cast<std::size_t>(g); }
  struct Entry {
    QPainterPath outline;
    QRectF box;
    double advance = 0;
    std::optional<QPointF> anchors[4];
  };
  bool valid_ = false;
  EngravingDefaults defaults_;
  Entry glyphs_[static_cast<std::size_t>(Glyph::count)];
};

}  // namespace tq::engraving
