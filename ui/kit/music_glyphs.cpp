/*
 * Draws single music glyphs and small note figures as QML items. Glyph outlines come from a
 * constant table and are parsed once into cached paths, while beamedShapes and swingShapes work
 * out a figure's heads, bars, flag and number in pixels without painting. FigureItem takes both
 * its implicit size and its painting from those shapes, so the two agree as long as they use the
 * same properties. MusicSymbolItem scales one glyph to the wanted height.
 */
#include "kit/music_glyphs.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <cmath>

#include "kit/svg_path.h"

namespace tq::kit {

namespace {
const GlyphRecord TABLE[] = {
#include "bravura_glyphs.inc"
};
}  // namespace

std::span<const GlyphRecord> BRAVURA() { return TABLE; }

// Searches the table in order and answers with a pointer into it, which stays valid for the whole
// run, or null for an unknown name.
const GlyphRecord* findGlyph(const QString& name) {
  for (const GlyphRecord& g : TABLE)
    if (name == QLatin1String(g.name)) return &g;
  return nullptr;
}

// An unknown name gives a shared empty path. An outline that does not parse is cached as an empty
// path, so it is not tried again. The reference points into the cache, and a later call that adds
// another glyph may move it: use it before that call or copy it.
const QPainterPath& glyphPath(const QString& name) {
  static QHash<QString, QPainterPath> parsed;
  static const QPainterPath none;
  const GlyphRecord* g = findGlyph(name);
  if (!g) return none;
  auto it = parsed.find(name);
  if (it == parsed.end()) it = parsed.insert(name, parseSvgPath(QString::fromLatin1(g->d)).value_or(QPainterPath()));
  return *it;
}

// Rounds to a whole number and names one glyph per digit: 12.5 becomes 13 and gives ts1, ts3.
// Negative, infinite and NaN values all give ts0.
QStringList numberGlyphs(double value) {
  const long long whole = std::max(0LL, std::llround(std::isfinite(value) ? value : 0));
  QStringList names;
  for (QChar digit : QString::number(whole)) names << QStringLiteral("ts") + digit;
  return names;
}

int beamShift(int denominator) {
  switch (denominator) {
    case 16: return 2;
    case 8: return 1;
    case 2: return -1;
    default: return 0;
  }
}

QString subKey(int denominator) {
  switch (denominator) {
    case 16: return QStringLiteral("sub16");
    case 8: return QStringLiteral("sub8");
    case 2: return QStringLiteral("sub2");
    default: return QStringLiteral("sub");
  }
}

// The subdivision picks the figure and the denominator then shifts its beams. Subdivision 4 over 8
// has 2 + 1 = 3 beams; subdivision 1 over 2 would have -1 and is held at 0. Six is drawn as three
// notes with two beams and the number 3.
SubFigure subFig(int subdivision, int denominator) {
  SubFigure f;
  switch (subdivision) {
    case 2: f = {2, 1, std::nullopt}; break;
    case 3: f = {3, 1, 3}; break;
    case 4: f = {4, 2, std::nullopt}; break;
    case 6: f = {3, 2, 3}; break;
    default: f = {1, 0, std::nullopt}; break;
  }
  f.beams = std::max(0, f.beams + beamShift(denominator));
  return f;
}

namespace {
struct Head {
  // The order of declaration matters: scale is computed from hh, and hw from scale.
  double hh, scale, hw, sw;
  // For s = 100: hh is 28, scale 0.112, hw 33.04 and sw 4.5.
  explicit Head(double s) : hh(0.28 * s), scale(hh / 250), hw(295 * scale), sw(std::max(1.4, 0.045 * s)) {}
};

// The bracket over a tuplet, its number in the gap at the middle.
void bracket(FigureShapes& f, double x0, double x1, double tb, double s, int number) {
  const double lt = std::max(1.3, 0.05 * s);
  // The line runs at half the height of the band tb, and its end strokes reach down to 0.92 tb, so
  // they stay clear of the stems that start below the band.
  const double y = tb / 2, mid = (x0 + x1) / 2, gap = 0.13 * s, end = 0.42 * tb;
  f.fills.push_back({x0, y, lt, end});
  f.fills.push_back({x1 - lt, y, lt, end});
  // A figure narrower than the gap gets empty lines here instead of negative widths.
  f.fills.push_back({x0, y, std::max(0.0, mid - gap - x0), lt});
  f.fills.push_back({mid + gap, y, std::max(0.0, x1 - mid - gap), lt});
  // Text is drawn from its left end and baseline, hence the shift left of the middle and below the
  // line.
  f.numberAt = QPointF(mid - 0.09 * s, tb / 2 + 0.12 * s);
  f.numberSize = 0.32 * s;
  f.number = QString::number(number);
}
}  // namespace

// Two notes with one beam at s = 100: the heads stand 1.95 * 33.04 = 64.43 apart, the width is
// ceil(64.43 + 33.04 + 2) = 100, and the beam runs from the first stem's left side to the last
// stem's right side. A tuplet adds a band of 0.5 s on top, and all else moves down by it.
FigureShapes beamedShapes(int count, int beams, std::optional<int> tuplet, bool dot, bool brokenBeam, double s) {
  count = std::max(1, count);
  beams = std::max(0, beams);
  const Head h(s);
  const double bt = std::max(2.0, 0.12 * s);
  const double z = 1.95 * h.hw;
  const double tb = tuplet ? 0.5 * s : 0;
  const double dotRoom = dot ? 0.85 * h.hw : 0;
  const double flagRoom = count == 1 && beams > 0 ? 0.55 * z : 0;
  FigureShapes f;
  f.width = std::ceil((count - 1) * z + h.hw + dotRoom + flagRoom + 2);
  f.height = std::ceil(s + tb);
  f.headScale = h.scale;
  const double centre = f.height - 0.6 * h.hh;
  const double stemTop = tb + 1;
  // The stem's right side lines up with the right side of its head.
  auto stemX = [&](int i) { return i * z + h.hw - h.sw; };
  for (int i = 0; i < count; ++i) f.heads.push_back({i * z, centre - h.hh / 2});
  if (dot) {
    const double side = 0.24 * h.hw;
    f.fills.push_back({1.22 * h.hw, centre - 0.1 * h.hh, side, side});
  }
  // A lone note without beams gets a shorter stem; in other figures the stems reach stemTop, where
  // the beams start.
  if (count == 1 && beams == 0) {
    f.fills.push_back({stemX(0), centre - 0.72 * s, h.sw, 0.72 * s});
  } else {
    for (int i = 0; i < count; ++i) f.fills.push_back({stemX(i), stemTop, h.sw, centre - stemTop});
  }
  for (int b = 0; b < beams; ++b) {
    const double y = stemTop + b * (bt + 0.85 * bt);
    if (count == 1) {
      // A single note has no partner to join, so each beam becomes a short bar to the right, as
      // long as flagRoom allows for.
      f.fills.push_back({stemX(0), y, h.sw + 0.55 * z, bt});
      continue;
    }
    const double right = stemX(count - 1) + h.sw;
    // With brokenBeam the last beam is only a stub to the left of the last stem; the beams above
    // it keep their full length.
    const double left = brokenBeam && b == beams - 1 ? stemX(count - 1) - 0.42 * z : stemX(0);
    f.fills.push_back({left, y, right - left, bt});
  }
  if (tuplet) bracket(f, stemX(0), stemX(count - 1) + h.sw, tb, s, *tuplet);
  return f;
}

// No beam count is taken, so a single note is given flag room even if it is drawn without beams:
// 71 at size 100, where beamedShapes without beams gives 36.
double beamedWidth(int count, double size) {
  const double hw = Head(size).hw;
  return std::ceil((count - 1) * 1.95 * hw + hw + (count == 1 ? 1.95 * hw * 0.55 : 0) + 2);
}

// Any variant other than "even" and "dotted" gives two separate notes, the second with a flag,
// under a bracket with a 3.
FigureShapes swingShapes(const QString& variant, double s) {
  if (variant == QLatin1String("even")) return beamedShapes(2, 1, std::nullopt, false, false, s);
  if (variant == QLatin1String("dotted")) return beamedShapes(2, 2, std::nullopt, true, true, s);
  const Head h(s);
  const double spacing = 2.3 * h.hw;
  const GlyphRecord* flag = findGlyph(QStringLiteral("flag8thUp"));
  // The flag is scaled to 0.6 s high; without its glyph both its scale and its width are 0.
  const double flagScale = flag ? 0.6 * s / flag->h : 0;
  const double flagW = flag ? flag->w * flagScale : 0;
  FigureShapes f;
  f.width = std::ceil(spacing + h.hw + flagW + 4);
  f.height = std::ceil(1.5 * s);
  f.headScale = h.scale;
  const double centre = f.height - 0.6 * h.hh;
  const double stemTop = 0.5 * s + 1;
  auto stemX = [&](int i) { return i * spacing + h.hw - h.sw; };
  for (int i = 0; i < 2; ++i) {
    f.heads.push_back({i * spacing, centre - h.hh / 2});
    f.fills.push_back({stemX(i), stemTop, h.sw, centre - stemTop});
  }
  f.flag = QPointF(stemX(1), stemTop);
  f.flagScale = flagScale;
  bracket(f, stemX(0) - 0.55 * h.hw, stemX(1) + h.sw + 0.9 * h.hw, 0.5 * s, s, 3);
  return f;
}

MusicSymbolItem::MusicSymbolItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &MusicSymbolItem::changed, this, [this] { update(); });
  relayout();
}

void MusicSymbolItem::setGlyph(const QString& glyph) {
  if (glyph == glyph_) return;
  glyph_ = glyph;
  // The size is set before the signal, so listeners already read the new one.
  relayout();
  Q_EMIT changed();
}

void MusicSymbolItem::setSize(double size) {
  if (size == size_) return;
  size_ = size;
  relayout();
  Q_EMIT changed();
}

void MusicSymbolItem::relayout() {
  const GlyphRecord* g = findGlyph(glyph_);
  if (!g) {
    setImplicitSize(0, 0);
    return;
  }
  const double scale = size_ / g->h;
  setImplicitSize(std::max(1.0, std::ceil(g->w * scale)), std::ceil(size_));
}

void MusicSymbolItem::paint(QPainter* painter) {
  const GlyphRecord* g = findGlyph(glyph_);
  if (!g) return;
  const double scale = size_ / g->h;
  painter->setRenderHint(QPainter::Antialiasing);
  painter->scale(scale, scale);
  painter->fillPath(glyphPath(glyph_), color_);
}

FigureItem::FigureItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &FigureItem::changed, this, [this] {
    relayout();
    update();
  });
  relayout();
}

// A swing variant overrides count, beams, tuplet and dots. A tuplet of 0 or less means none.
FigureShapes FigureItem::shapes() const {
  if (!swing_.isEmpty()) return swingShapes(swing_, size_);
  return beamedShapes(count_, beams_, tuplet_ > 0 ? std::optional(tuplet_) : std::nullopt, dot_, brokenBeam_, size_);
}

void FigureItem::relayout() {
  const FigureShapes f = shapes();
  setImplicitSize(f.width, f.height);
}

void FigureItem::paint(QPainter* painter) {
  const FigureShapes f = shapes();
  painter->setRenderHint(QPainter::Antialiasing);
  // This reference is last used before the flag's path is looked up, since that lookup may move
  // the cache's entries.
  const QPainterPath& head = glyphPath(QStringLiteral("noteheadBlack"));
  for (const QPointF& at : f.heads) {
    // Each head is placed from the item's own origin; without save and restore the scales would
    // multiply and the bars below would be drawn scaled.
    painter->save();
    painter->translate(at);
    painter->scale(f.headScale, f.headScale);
    painter->fillPath(head, color_);
    painter->restore();
  }
  for (const QRectF& r : f.fills) painter->fillRect(r, color_);
  if (f.flag) {
    painter->save();
    painter->translate(*f.flag);
    painter->scale(f.flagScale, f.flagScale);
    painter->fillPath(glyphPath(QStringLiteral("flag8thUp")), color_);
    painter->restore();
  }
  if (f.numberAt) {
    QFont font(QStringLiteral("Georgia"));
    font.setStyleHint(QFont::Serif);
    font.setFamilies({QStringLiteral("Georgia"), QStringLiteral("Times New Roman"), QStringLiteral("serif")});
    font.setItalic(true);
    font.setBold(true);
    // Qt refuses a pixel size of 0, so a tiny figure keeps at least 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(f.numberSize))));
    painter->setFont(font);
    painter->setPen(color_);
    painter->drawText(*f.numberAt, f.number);
  }
}

}  // namespace tq::kit
