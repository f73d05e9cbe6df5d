#pragma once
// Lit glass drawn in one cached image per item: the glass shape's layers (drop shadow, glow, body,
// recess, inner light, rim, dividers) and box surfaces with outer and inset shadows. Blur is our
// own (three box passes, close to a Gaussian of that deviation). Rendering is pure and runs on any
// thread; the items are main thread and render again only when an input or their size changes.

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace tq::kit {

// Blurs a premultiplied ARGB image in place with a deviation of `radius` pixels.
void blurImage(QImage& image, double radius);

enum class GlassTint { neutral, amber, knob, slot };
GlassTint glassTint(const QString& name);  // unknown names are neutral

struct GlassOptions {
  QString path;
  double width = 0, height = 0;
  double scale = 1;
  GlassTint tint = GlassTint::neutral;
  bool soft = false;
  std::optional<double> shadowDy, shadowBlur, shadowOpacity;
  std::vector<QLineF> dividers;  // in shape units
};

struct ShadowLayer {
  double dy, blur, opacity;
};
// The drop shadow a pane gets: none for "slot".
std::optional<ShadowLayer> glassShadow(const GlassOptions& options);

// The pane on its canvas, (w + 56) by (h + 56) points at `dpr`; a null image when the path text
// does not parse.
QImage renderGlass(const GlassOptions& options, double dpr = 1);

struct BoxShadow {
  double x = 0, y = 0, blur = 0, spread = 0;
  QColor color;
  bool inset = false;
};
struct BoxSurface {
  QSizeF size;
  double radius = 0;
  QColor fill = Qt::transparent;
  std::optional<std::pair<QColor, QColor>> gradient;  // top to bottom
  std::vector<BoxShadow> shadows;
};
// Outer shadows may reach `margin` beyond the box; the image is that much larger on every side.
double boxMargin(const BoxSurface& surface);
QImage renderBox(const BoxSurface& surface, double dpr = 1);
// The six surface styles of the theme by name; none for an unknown one.
std::optional<BoxSurface> surfaceStyle(const QString& name, QSizeF size, double radius);

class GlassShapeItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString path MEMBER path_ NOTIFY changed)
  Q_PROPERTY(double shapeWidth MEMBER width_ NOTIFY changed)
  Q_PROPERTY(double shapeHeight MEMBER height_ NOTIFY changed)
  Q_PROPERTY(double shapeScale MEMBER scale_ NOTIFY changed)
  Q_PROPERTY(QString tint MEMBER tint_ NOTIFY changed)
  Q_PROPERTY(bool soft MEMBER soft_ NOTIFY changed)
  // {dy, blur, opacity}, each optional.
  Q_PROPERTY(QVariantMap shadow MEMBER shadow_ NOTIFY changed)
  // [{x, y1, y2}] or [{x1, x2, y}] / [{x1, y1, x2, y2}].
  Q_PROPERTY(QVariantList dividers MEMBER dividers_ NOTIFY changed)
  Q_PROPERTY(bool valid READ valid NOTIFY changed)
 public:
  explicit GlassShapeItem(QQuickItem* parent = nullptr);
  bool valid() const;
  GlassOptions options() const;
  void paint(QPainter* painter) override;
  // How often the image was rendered again, for the benchmark.
  static int renders();

 Q_SIGNALS:
  void changed();

 private:
  QString path_;
  double width_ = 0, height_ = 0, scale_ = 1;
  QString tint_ = QStringLiteral("neutral");
  bool soft_ = false;
  QVariantMap shadow_;
  QVariantList dividers_;
  QImage cache_;
  bool dirty_ = true;
};

// A rounded box with the fill, gradient and shadows of a theme surface style (`surface`); the item
// reaches `margin` beyond the box on every side so its shadows are not cut off (GlassSurface.qml
// places it so).
class BoxSurfaceItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString surface MEMBER surface_ NOTIFY changed)
  Q_PROPERTY(double radius MEMBER radius_ NOTIFY changed)
  // Extra outer shadows: [{x, y, blur, spread, color}].
  Q_PROPERTY(QVariantList shadows MEMBER shadows_ NOTIFY changed)
  Q_PROPERTY(QColor fill MEMBER fill_ NOTIFY changed)
  Q_PROPERTY(double margin READ margin NOTIFY marginChanged)
 public:
  explicit BoxSurfaceItem(QQuickItem* parent = nullptr);
  double margin() const;
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();
  void marginChanged();

 private:
  BoxSurface build() const;
  BoxSurface build(QSizeF itemSize) const;
  double margin_ = 0;
  QString surface_;
  double radius_ = 0;
  QVariantList shadows_;
  QColor fill_ = Qt::transparent;
  QImage cache_;
  QSizeF cachedFor_;
  bool dirty_ = true;
};

}  // namespace tq::kit
