#pragma once
// What the engraving tests ask of a system's marks: the first system of a score, the marks of a role,
// and where a mark puts its ink.

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engraving/draw.h"
#include "test_support/qt_app.h"

namespace tq::engraving {

// The engraving's tests, each with the one application the fonts need.
class Engraving : public ::testing::Test {
 protected:
  void SetUp() override { test_support::qtApp(); }
};

}  // namespace tq::engraving

namespace tq::engraving::testing {

inline SystemMarks firstSystem(const notation::Score& score, LayoutOptions o = {}) {
  const ScoreLayout layout(score, std::move(o));
  return engraveSystem(layout, 0);
}

// A score laid out and its first system engraved.
struct Engraved {
  ScoreLayout layout;
  SystemMarks marks;
  Engraved(const notation::Score& score, LayoutOptions o) : layout(score, std::move(o)), marks(engraveSystem(layout, 0)) {}
  const System& system() const { return layout.systems()[0]; }
};

inline std::vector<const Mark*> of(const SystemMarks& m, Mark::Role role) {
  std::vector<const Mark*> out;
  for (const Mark& k : m.marks)
    if (k.role == role) out.push_back(&k);
  return out;
}

inline QRectF boxOf(const Mark& m) {
  switch (m.kind) {
    case Mark::Kind::line: return QRectF(m.line.p1(), m.line.p2()).normalized();
    case Mark::Kind::polygon:
    case Mark::Kind::blank: return m.polygon.boundingRect();
    case Mark::Kind::path: return m.path.boundingRect();
    default: return QRectF(m.at, QSizeF(0, 0));
  }
}

// A glyph's ink as drawn.
inline QRectF glyphRect(const Mark& m) {
  const QRectF r = MusicFont::bravura().outline(m.glyph).boundingRect();
  return {m.at.x() + r.x() * m.size, m.at.y() + r.y() * m.size, r.width() * m.size, r.height() * m.size};
}

// Where a mark puts ink, texts measured in the font they are painted with.
inline QRectF inkOf(const Mark& m) {
  if (m.kind == Mark::Kind::glyph) return glyphRect(m);
  if (m.kind == Mark::Kind::text) {
    QFont f(m.role == Mark::Role::tabNumber || m.role == Mark::Role::chordName ? QStringLiteral("sans-serif") : QStringLiteral("serif"));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(m.size))));
    f.setBold(m.bold), f.setItalic(m.italic);
    const QFontMetricsF fm(f);
    return {m.at.x(), m.at.y() - fm.ascent(), fm.horizontalAdvance(m.text), fm.ascent() + fm.descent()};
  }
  return boxOf(m);
}

}  // namespace tq::engraving::testing
