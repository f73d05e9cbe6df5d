#pragma once
// The small pieces of music notation the interface draws itself: the glyph table taken from the
// Bravura font at build time (outlines in font units, y down, origin at the top left of the glyph's
// box), the subdivision figures, and the geometry of beamed note figures and swing figures. The
// table and geometry are pure; the items are main thread.

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

namespace tq::kit {

struct GlyphRecord {
  const char* name;
  const char* d;
  double w;
  double h;
  double bl;  // from the box's top to the baseline, as a fraction of h
};
std::span<const GlyphRecord> BRAVURA();
const GlyphRecord* findGlyph(const QString& name);
// Parsed once per name; empty for an unknown one.
const QPainterPath& glyphPath(const QString& name);
inline constexpr double GLYPH_PAD = 0;

// The digit glyphs of max(0, round(value)).
QStringList numberGlyphs(double value);

struct SubFigure {
  int count = 1;
  int beams = 0;
  std::optional<int> tuplet;
  bool operator==(const SubFigure&) const = default;
};
int beamShift(int denominator);
QString subKey(int denominator);
SubFigure subFig(int subdivision, int denominator);

// What a figure draws, in pixels from its top left.
struct FigureShapes {
  double width = 0, height = 0;
  double headScale = 0;
  std::vector<QPointF> heads;  // top-left corners of the note-head outlines
  std::vector<QRectF> fills;   // stems, beams, the dot, bracket lines
  std::optional<QPointF> flag;  // top left of a flag outline
  double flagScale = 0;
  std::optional<QPointF> numberAt;  // left end of the tuplet number's baseline
  double numberSize = 0;
  QString number;
};
FigureShapes beamedShapes(int count, int beams, std::optional<int> tuplet, bool dot, bool brokenBeam, double size);
double beamedWidth(int count, double size);
// "even", "dotted", else the triplet figure.
FigureShapes swingShapes(const QString& variant, double size);

// Draws one glyph `size` high in its box scaled by size / h; an unknown name draws nothing.
class MusicSymbolItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString glyph MEMBER glyph_ WRITE setGlyph NOTIFY changed)
  Q_PROPERTY(double size MEMBER size_ WRITE setSize NOTIFY changed)
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
 public:
  explicit MusicSymbolItem(QQuickItem* parent = nullptr);
  void setGlyph(const QString& glyph);
  void setSize(double size);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 private:
  void relayout();
  QString glyph_;
  double size_ = 24;
  QColor color_ = QColor(0xF2, 0xF2, 0xF4);
};

// Draws a beamed note figure, or a swing figure when `swing` is set.
class FigureItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(int count MEMBER count_ NOTIFY changed)
  Q_PROPERTY(int beams MEMBER beams_ NOTIFY changed)
  Q_PROPERTY(int tuplet MEMBER tuplet_ NOTIFY changed)  // 0: none
  Q_PROPERTY(bool dot MEMBER dot_ NOTIFY changed)
  Q_PROPERTY(bool brokenBeam MEMBER brokenBeam_ NOTIFY changed)
  Q_PROPERTY(double size MEMBER size_ NOTIFY changed)
  Q_PROPERTY(QString swing MEMBER swing_ NOTIFY changed)
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
 public:
  explicit FigureItem(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 private:
  FigureShapes shapes() const;
  void relayout();
  int count_ = 1, beams_ = 0, tuplet_ = 0;
  bool dot_ = false, brokenBeam_ = false;
  double size_ = 34;
  QString swing_;
  QColor color_ = QColor(0xF2, 0xF2, 0xF4);
};

}  // namespace tq::kit
