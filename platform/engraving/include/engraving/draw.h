#pragma once
// Engraving one system: the marks it is drawn with (Bravura glyphs from the font's outlines, lines,
// beams, ties and texts), in the layout's pixels from the system's top left, and their painting into
// any QPainter (a window's item, an image, a PDF page) at whatever transform the painter has. A
// system's marks depend on that system alone, so a view builds and paints only what it shows.
//
// Pure data and painting; any thread, one at a time per painter. Text marks use the application's
// fonts, so a QGuiApplication must exist.

#include <QColor>
#include <QLineF>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "engraving/layout.h"
#include "engraving/smufl.h"

class QPainter;

namespace tq::engraving {

struct Mark {
  enum class Kind : std::uint8_t { glyph, line, polygon, path, text, blank };
  enum class Role : std::uint8_t {
    staffLine, ledger, barline, clef, key, time, notehead, accidental, dot, stem, flag, beam, rest,
    tie, tuplet, grace, tabNumber, volta, marker, sign, jump, repeatCount, title, barNumber, chordName, beatText, lyric,
    articulation, effect, slur, dynamic, hairpin, pedal, brace, tempo, ornament, ottava, slide, bend, stroke, diagram, other
  };
  Kind kind = Kind::glyph;
  Role role = Role::other;
  Glyph glyph = Glyph::noteheadBlack;
  QPointF at;           // glyph origin, or a text's baseline start
  double size = 1;      // glyph: pixels per staff space; text: pixel size
  QLineF line;          // line: its centre line
  double thickness = 0; // line
  QPolygonF polygon;    // polygon, blank (a rectangle cleared to the paper)
  QPainterPath path;    // path
  QString text;
  bool bold = false, italic = false;
  int masterBar = -1;   // the bar the mark belongs to, -1 for system-wide marks
};

struct SystemMarks {
  int system = 0;
  std::vector<Mark> marks;
  std::size_t count(Mark::Role role) const;
};

SystemMarks engraveSystem(const ScoreLayout& layout, int system);

// The box a mark's ink fills (a glyph's by the font's box, a line's with its thickness); none for a text
// or a blank.
std::optional<QRectF> inkBox(const Mark& m);

struct PaintStyle {
  QColor ink = QColor(0x10, 0x10, 0x14);
  QColor paper = Qt::white;
  QString textFamily = QStringLiteral("serif");
  QString tabFamily = QStringLiteral("sans-serif");
};

// Paints the marks with the system's top left at `origin`, in the painter's current coordinates.
void paintMarks(QPainter& painter, const SystemMarks& marks, QPointF origin = {}, const PaintStyle& style = {});

}  // namespace tq::engraving
