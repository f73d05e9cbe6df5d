/*
 * Loads the engraving font and its SMuFL metadata from Qt resources and serves each glyph's
 * outline, bounding box, advance and anchors in staff spaces, with y growing downwards. The
 * constructor does all the work: it takes the engraving defaults, then walks the glyph table,
 * using the code point to reach the font's outline and the SMuFL name to reach the metadata.
 * Lookups afterwards only index what was stored, so the glyph table, the stored entries and the
 * Glyph enum must share one order.
 */
#include "engraving/smufl.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRawFont>
#include <QTransform>

namespace tq::engraving {
namespace {

struct GlyphName {
  const char* smufl;
  char32_t codePoint;  // the glyph's SMuFL code point: the font maps it, the metadata names it
};

// A row's position is its identity: idx(g) picks both the row here and the slot in glyphs_. A new
// glyph goes in at the same place in this table and in the enum.
constexpr GlyphName kGlyphNames[] = {
    {"gClef", 0xE050}, {"gClef8vb", 0xE052}, {"fClef", 0xE062}, {"cClef", 0xE05C},
    {"unpitchedPercussionClef1", 0xE069}, {"6stringTabClef", 0xE06D}, {"4stringTabClef", 0xE06E},
    {"noteheadWhole", 0xE0A2}, {"noteheadHalf", 0xE0A3}, {"noteheadBlack", 0xE0A4},
    {"noteheadXWhole", 0xE0A7}, {"noteheadXHalf", 0xE0A8}, {"noteheadXBlack", 0xE0A9},
    {"noteheadParenthesisLeft", 0xE0F5}, {"noteheadParenthesisRight", 0xE0F6},
    {"flag8thUp", 0xE240}, {"flag8thDown", 0xE241}, {"flag16thUp", 0xE242}, {"flag16thDown", 0xE243},
    {"flag32ndUp", 0xE244}, {"flag32ndDown", 0xE245}, {"flag64thUp", 0xE246}, {"flag64thDown", 0xE247},
    {"restWhole", 0xE4E3}, {"restHalf", 0xE4E4}, {"restQuarter", 0xE4E5}, {"rest8th", 0xE4E6},
    {"rest16th", 0xE4E7}, {"rest32nd", 0xE4E8}, {"rest64th", 0xE4E9},
    {"accidentalSharp", 0xE262}, {"accidentalFlat", 0xE260}, {"accidentalNatural", 0xE261},
    {"accidentalDoubleSharp", 0xE263}, {"accidentalDoubleFlat", 0xE264},
    {"augmentationDot", 0xE1E7}, {"repeatDot", 0xE044}, {"segno", 0xE047}, {"coda", 0xE048},
    {"timeSig0", 0xE080}, {"timeSig1", 0xE081}, {"timeSig2", 0xE082}, {"timeSig3", 0xE083},
    {"timeSig4", 0xE084}, {"timeSig5", 0xE085}, {"timeSig6", 0xE086}, {"timeSig7", 0xE087},
    {"timeSig8", 0xE088}, {"timeSig9", 0xE089},
    {"tuplet0", 0xE880}, {"tuplet1", 0xE881}, {"tuplet2", 0xE882}, {"tuplet3", 0xE883},
    {"tuplet4", 0xE884}, {"tuplet5", 0xE885}, {"tuplet6", 0xE886}, {"tuplet7", 0xE887},
    {"tuplet8", 0xE888}, {"tuplet9", 0xE889},
    {"graceNoteSlashStemUp", 0xE564},
    {"timeSigCommon", 0xE08A}, {"timeSigCutCommon", 0xE08B},
    {"articStaccatoAbove", 0xE4A2}, {"articStaccatoBelow", 0xE4A3}, {"articAccentAbove", 0xE4A0},
    {"articAccentBelow", 0xE4A1}, {"articMarcatoAbove", 0xE4AC}, {"articMarcatoBelow", 0xE4AD},
    {"articTenutoAbove", 0xE4A4}, {"articTenutoBelow", 0xE4A5}, {"fermataAbove", 0xE4C0}, {"fermataBelow", 0xE4C1},
    {"dynamicPiano", 0xE520}, {"dynamicMezzo", 0xE521}, {"dynamicForte", 0xE522}, {"dynamicRinforzando", 0xE523},
    {"dynamicSforzando", 0xE524}, {"dynamicZ", 0xE525}, {"dynamicNiente", 0xE526},
    {"brace", 0xE000}, {"bracketTop", 0xE003}, {"bracketBottom", 0xE004}, {"metNoteQuarterUp", 0xECA5},
    {"ornamentTrill", 0xE566}, {"wiggleTrill", 0xEAA4}, {"ornamentMordent", 0xE56D}, {"ornamentShortTrill", 0xE56C},
    {"ornamentTurn", 0xE567}, {"ornamentTurnInverted", 0xE568},
    {"tremolo1", 0xE220}, {"tremolo2", 0xE221}, {"tremolo3", 0xE222}, {"tremolo4", 0xE223},
    {"noteheadDiamondWhole", 0xE0D8}, {"noteheadDiamondHalf", 0xE0D9}, {"noteheadDiamondBlack", 0xE0DB},
    {"wiggleArpeggiatoUp", 0xEAA9}, {"ottavaAlta", 0xE511}, {"ottavaBassaVb", 0xE51C}, {"quindicesimaAlta", 0xE515},
    {"quindicesimaBassaMb", 0xE51D}, {"stringsDownBow", 0xE610}, {"stringsUpBow", 0xE612},
};
// Catches a row missing from or added to one side only. Two swapped rows still compile and would
// give each glyph the other's shape.
static_assert(std::size(kGlyphNames) == static_cast<std::size_t>(Glyph::count));

// In the order of the Anchor enum, because anchor() uses the enum's value as the index that the
// loading loop fills by position here.
constexpr const char* kAnchorNames[] = {"stemUpSE", "stemDownNW", "stemUpNW", "stemDownSW"};

// SMuFL's em is four staff spaces; the outline is taken at a size where that is exact.
constexpr double kPixelsPerSpace = 250;

// Turns a metadata pair into a point with y growing downwards: [1.18, 0.5] becomes (1.18, -0.5). A
// missing value reads as an empty array and so gives the origin.
QPointF pointOf(const QJsonValue& v) {
  const QJsonArray a = v.toArray();
  return {a.at(0).toDouble(), -a.at(1).toDouble()};  // SMuFL's y grows upwards
}

}  // namespace

// Built on the first call and shared from then on. The resources must be available by that call,
// since a failed load is not tried again.
const MusicFont& MusicFont::bravura() {
  static const MusicFont font;
  return font;
}

MusicFont::MusicFont() {
  QFile fontFile(QStringLiteral(":/tq/engraving/bravura.otf"));
  QFile metaFile(QStringLiteral(":/tq/engraving/bravura-metadata.json"));
  if (!fontFile.open(QIODevice::ReadOnly) || !metaFile.open(QIODevice::ReadOnly)) return;
  // Four spaces of 250 pixels make an em of 1000 pixels, so a path 500 pixels wide comes out as 2
  // spaces once toSpaces has scaled it.
  QRawFont raw(fontFile.readAll(), 4 * kPixelsPerSpace);
  const QJsonObject meta = QJsonDocument::fromJson(metaFile.readAll()).object();
  if (!raw.isValid() || meta.isEmpty()) return;

  const QJsonObject d = meta.value(QStringLiteral("engravingDefaults")).toObject();
  // A key the metadata lacks yields 0 rather than an error. The values below are matched to the
  // fields of defaults_ by position, so their order matters.
  auto def = [&](const char* key) { return d.value(QLatin1String(key)).toDouble(); };
  defaults_ = {def("staffLineThickness"),        def("stemThickness"),
               def("legerLineThickness"),        def("legerLineExtension"),
               def("beamThickness"),             def("beamSpacing"),
               def("thinBarlineThickness"),      def("thickBarlineThickness"),
               def("barlineSeparation"),         def("repeatBarlineDotSeparation"),
               def("repeatEndingLineThickness"), def("tupletBracketThickness"),
               def("tieMidpointThickness"),      def("tieEndpointThickness"),
               def("textEnclosureThickness"),    def("hairpinThickness")};

  const QJsonObject boxes = meta.value(QStringLiteral("glyphBBoxes")).toObject();
  const QJsonObject advances = meta.value(QStringLiteral("glyphAdvanceWidths")).toObject();
  const QJsonObject anchors = meta.value(QStringLiteral("glyphsWithAnchors")).toObject();
  const QTransform toSpaces = QTransform::fromScale(1 / kPixelsPerSpace, 1 / kPixelsPerSpace);
  bool all = true;
  for (std::size_t i = 0; i < std::size(kGlyphNames); ++i) {
    const QString name = QString::fromLatin1(kGlyphNames[i].smufl);
    Entry& e = glyphs_[i];
    const QString text = QString::fromUcs4(&kGlyphNames[i].codePoint, 1);
    const QList<quint32> indexes = raw.glyphIndexesForString(text);
    // Index 0 is the font's "missing glyph" shape, so it counts as not found. The entry is then
    // left as it was and the loop goes on, but one such glyph is enough to make the whole font
    // invalid.
    if (indexes.size() != 1 || indexes[0] == 0 || !boxes.contains(name)) {
      all = false;
      continue;
    }
    // The raw font's path already has y growing downwards, so it is only scaled; the metadata's
    // points need the flip in pointOf.
    e.outline = toSpaces.map(raw.pathForGlyph(indexes[0]));
    const QJsonObject box = boxes.value(name).toObject();
    const QPointF ne = pointOf(box.value(QStringLiteral("bBoxNE"))), sw = pointOf(box.value(QStringLiteral("bBoxSW")));
    // QRectF wants top left and bottom right, while the metadata gives the other two corners. With
    // NE [1.2, 0.5] and SW [0, -0.5] the flipped corners give a box from (0, -0.5) to (1.2, 0.5),
    // with a positive height.
    e.box = QRectF(QPointF(sw.x(), ne.y()), QPointF(ne.x(), sw.y()));
    // A glyph without a listed advance moves on by the width of its box.
    e.advance = advances.value(name).toDouble(e.box.width());
    const QJsonObject a = anchors.value(name).toObject();
    for (std::size_t k = 0; k < std::size(kAnchorNames); ++k)
      if (a.contains(QLatin1String(kAnchorNames[k]))) e.anchors[k] = pointOf(a.value(QLatin1String(kAnchorNames[k])));
  }
  // Set last, so an early return above never reports the font as valid.
  valid_ = all;
}

// Empty when the metadata gives this glyph no such anchor, so callers need a fallback.
std::optional<QPointF> MusicFont::anchor(Glyph g, Anchor a) const {
  return glyphs_[idx(g)].anchors[static_cast<std::size_t>(a)];
}

// Reads the static table, not the loaded data, so it works even when the font failed to load; the
// view stays good for the program's life.
std::string_view MusicFont::smuflName(Glyph g) const { return kGlyphNames[idx(g)].smufl; }

}  // namespace tq::engraving
