/*
 * Draws glass panes and rounded boxes into QImages and shows them through two painted items.
 * renderGlass turns path text into a scaled outline and stacks shadow, glow, body, inner light,
 * rim and dividers; renderBox stacks outer shadows, fill, gradient and inset shadows. Both soften
 * edges with blurImage, which runs box passes in place. A property write on an item raises
 * changed, which marks its cached image dirty, and the next paint renders again if the image is
 * dirty or no longer fits the pixel ratio or, for boxes, the size.
 */
#include "kit/glass_painter.h"

#include <QHash>
#include <QPainter>
#include <QQuickWindow>
#include <cmath>

#include "kit/glass_outlines.h"
#include "kit/svg_path.h"

namespace tq::kit {

namespace {

// One box pass of width 2r + 1 along rows (horizontal) or columns, over `channels` bytes a pixel.
template <int channels>
void boxPass(QImage& img, int r, bool horizontal) {
  if (r < 1) return;
  const int w = img.width(), h = img.height();
  const int lines = horizontal ? h : w, len = horizontal ? w : h;
  uchar* bits = img.bits();
  const qsizetype stride = img.bytesPerLine();
  const qsizetype step = horizontal ? channels : stride;
  // Holds the line as it was before the pass. Results overwrite the image as the window moves, yet
  // the sum must later give back the old values.
  std::vector<uchar> line(static_cast<size_t>(len) * channels);
  const int div = 2 * r + 1;
  for (int l = 0; l < lines; ++l) {
    uchar* start = horizontal ? bits + l * stride : bits + static_cast<qsizetype>(l) * channels;
    for (int i = 0; i < len; ++i)
      for (int c = 0; c < channels; ++c) line[static_cast<size_t>(i * channels + c)] = start[i * step + c];
    int sum[channels] = {};
    // The window for pixel 0 holds pixels 0 to r. Places past the edge count as zero while div
    // stays 2r + 1, so content fades at the image border: a row of 255 with r = 2 starts at 3 *
    // 255 / 5 = 153.
    for (int i = 0; i <= r && i < len; ++i)
      for (int c = 0; c < channels; ++c) sum[c] += line[static_cast<size_t>(i * channels + c)];
    for (int i = 0; i < len; ++i) {
      for (int c = 0; c < channels; ++c) start[i * step + c] = static_cast<uchar>(sum[c] / div);
      // From i to i + 1 the window loses pixel i - r and gains i + r + 1, so the work per pixel
      // does not grow with r.
      const int out = i - r, in = i + r + 1;
      for (int c = 0; c < channels; ++c) {
        if (out >= 0) sum[c] -= line[static_cast<size_t>(out * channels + c)];
        if (in < len) sum[c] += line[static_cast<size_t>(in * channels + c)];
      }
    }
  }
}

// A box n pixels wide has variance (n * n - 1) / 12, and three passes add up to (n * n - 1) / 4.
// Setting that to sigma squared gives n = sqrt(4 * sigma * sigma + 1) and r = (n - 1) / 2: sigma 7
// gives n = 14.04 and r = 6.52, rounded to 7.
int boxRadius(double sigma) {
  // Three box passes of this half-width have close to the deviation asked for.
  return std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
}

// Null when the text does not parse. The pointer leads into the cache, so use it before the next
// call, which may clear or move the entries.
const QPainterPath* parsedOutline(const QString& text, double scale) {
  // Parsed and transformed once per path text and scale.
  static QHash<QString, std::optional<QPainterPath>> cache;
  const QString key = QString::number(scale, 'g', 10) + u'|' + text;
  auto it = cache.find(key);
  if (it == cache.end()) {
    std::optional<QPainterPath> path = parseSvgPath(text);
    if (path) *path = QTransform::fromScale(scale, scale).map(*path);
    // Clearing comes before the insert, so the new entry survives and `it` is set afresh. A failed
    // parse is stored too, as an empty optional, and is not tried again while it stays cached.
    if (cache.size() > 256) cache.clear();
    it = cache.insert(key, path);
  }
  return it->has_value() ? &**it : nullptr;
}

QImage layer(QSize px, double dpr) {
  QImage img(px, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  img.fill(Qt::transparent);
  return img;
}

QColor white(double a) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(a)); }
QColor rgba(int r, int g, int b, double a) { return QColor(r, g, b, static_cast<int>(std::lround(a * 255))); }

}  // namespace

// `radius` is multiplied by the image's pixel ratio: 7 at ratio 2 is a deviation of 14 pixels. A
// radius of zero or less, or a null image, changes nothing.
void blurImage(QImage& image, double radius) {
  if (radius <= 0 || image.isNull()) return;
  const int r = boxRadius(radius * image.devicePixelRatio());
  if (image.format() == QImage::Format_Alpha8) {
    for (int pass = 0; pass < 3; ++pass) {
      boxPass<1>(image, r, true);
      boxPass<1>(image, r, false);
    }
    return;
  }
  // Averaging needs premultiplied bytes, or the hidden colour of transparent pixels would bleed
  // into the edges. The caller's image keeps the new format.
  if (image.format() != QImage::Format_ARGB32_Premultiplied) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int pass = 0; pass < 3; ++pass) {
    boxPass<4>(image, r, true);
    boxPass<4>(image, r, false);
  }
}

GlassTint glassTint(const QString& name) {
  if (name == QLatin1String("amber")) return GlassTint::amber;
  if (name == QLatin1String("knob")) return GlassTint::knob;
  if (name == QLatin1String("slot")) return GlassTint::slot;
  return GlassTint::neutral;
}

std::optional<ShadowLayer> glassShadow(const GlassOptions& o) {
  if (o.tint == GlassTint::slot) return std::nullopt;
  const GlassLayers g = glassLayers(o.soft);
  ShadowLayer s = o.tint == GlassTint::knob ? ShadowLayer{3 * o.scale, 3.5, 0.6} : ShadowLayer{12 * o.scale, 6, g.shadow};
  // dy is in shape units and scales with the pane, while blur and opacity are taken as given: a
  // neutral pane at scale 0.5 gets dy 6 but still blur 6.
  if (o.shadowDy) s.dy = *o.shadowDy * o.scale;
  if (o.shadowBlur) s.blur = *o.shadowBlur;
  if (o.shadowOpacity) s.opacity = *o.shadowOpacity;
  return s;
}

QImage renderGlass(const GlassOptions& o, double dpr) {
  const QPainterPath* outline = parsedOutline(o.path, o.scale);
  if (!outline) return {};
  const double w = o.width * o.scale, h = o.height * o.scale;
  const QSizeF canvas(w + 2 * GLASS_PAD, h + 2 * GLASS_PAD);
  const QSize px(static_cast<int>(std::ceil(canvas.width() * dpr)), static_cast<int>(std::ceil(canvas.height() * dpr)));
  if (px.isEmpty()) return {};
  const QPainterPath shape = outline->translated(GLASS_PAD, GLASS_PAD);
  const GlassLayers g = glassLayers(o.soft);
  const double top = GLASS_PAD, bottom = GLASS_PAD + h;

  QImage out = layer(px, dpr);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  // A blurred layer of one colour: its coverage drawn alone, blurred at half resolution (a blur
  // hides the difference and it costs a quarter), tinted, then laid on at an offset and opacity.
  auto blurred = [&](double blur, double dy, double opacity, bool clip, QColor color, auto draw) {
    // k is mask pixels per point: at dpr 2 a blur of 7 uses k = 1, and a blur below 2 would keep k
    // = 2.
    const double k = dpr * (blur >= 2 ? 0.5 : 1);
    QImage mask(QSize(static_cast<int>(std::ceil(canvas.width() * k)), static_cast<int>(std::ceil(canvas.height() * k))),
                QImage::Format_Alpha8);
    mask.fill(0);
    {
      // q must end before the mask is blurred and read, hence the scope.
      QPainter q(&mask);
      q.setRenderHint(QPainter::Antialiasing);
      q.scale(k, k);
      draw(q);
    }
    // Set after painting, because q already scales by k and would otherwise scale twice. blurImage
    // multiplies by this ratio, so blur 7 at k = 0.5 becomes 3.5 mask pixels.
    mask.setDevicePixelRatio(k);
    blurImage(mask, blur);
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb rgb = color.rgba();
    for (int y = 0; y < mask.height(); ++y) {
      const uchar* a = mask.constScanLine(y);
      auto* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
      for (int x = 0; x < mask.width(); ++x) {
        const int alpha = qAlpha(rgb) * a[x] / 255;
        out[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), alpha));
      }
    }
    p.save();
    if (clip) p.setClipPath(shape);
    p.setOpacity(opacity);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, dy, canvas.width(), canvas.height()), tinted);
    p.restore();
  };
  // Coverage only: the colour comes with the layer.
  auto stroke = [&](QPainter& q, double width) {
    q.strokePath(shape, QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  };

  // The black already has alpha 179, so opacity 0.6 gives about 0.42 at full coverage (179 / 255 *
  // 0.6). With no clip, the shadow also lies under the pane and shows through a translucent body.
  if (const auto s = glassShadow(o))
    blurred(s->blur, s->dy, s->opacity, false, QColor(0, 0, 0, 179), [&](QPainter& q) { q.fillPath(shape, Qt::black); });
  if (o.tint == GlassTint::amber) blurred(7, 0, 1, false, rgba(226, 163, 60, 0.16), [&](QPainter& q) { stroke(q, 3); });

  QLinearGradient body(0, top, 0, bottom);
  switch (o.tint) {
    case GlassTint::slot: body.setStops({{0, QColor(0x05, 0x05, 0x07)}, {1, QColor(0x05, 0x05, 0x07)}}); break;
    case GlassTint::knob: body.setStops({{0, white(0.16)}, {1, white(0.07)}}); break;
    case GlassTint::amber: body.setStops({{0, rgba(226, 163, 60, 0.20)}, {1, rgba(226, 163, 60, 0.09)}}); break;
    case GlassTint::neutral: body.setStops({{0, white(g.veilTop)}, {1, white(g.veilBottom)}}); break;
  }
  p.fillPath(shape, body);

  // Moved down and clipped, the dark stroke reaches deeper at the top edge than at the bottom,
  // which makes the slot look sunk.
  if (o.tint == GlassTint::slot)
    blurred(3, 2 * o.scale, 1, true, rgba(0, 0, 0, 0.9), [&](QPainter& q) { stroke(q, 8); });
  else
    blurred(3, 0, 1, true, o.tint == GlassTint::amber ? rgba(255, 225, 170, 0.16) : white(g.inner),
            [&](QPainter& q) { stroke(q, 6); });

  QLinearGradient rim(GLASS_PAD, top, GLASS_PAD + 0.6 * w, bottom);
  switch (o.tint) {
    case GlassTint::slot: rim.setStops({{0, white(0.08)}, {0.55, white(0.06)}, {1, white(0.08)}}); break;
    case GlassTint::knob: rim.setStops({{0, white(0.45)}, {0.55, white(0.12)}, {1, white(0.14)}}); break;
    case GlassTint::amber:
      rim.setStops({{0, rgba(255, 225, 170, 0.45)}, {0.55, rgba(226, 163, 60, 0.22)}, {1, rgba(226, 163, 60, 0.35)}});
      break;
    case GlassTint::neutral: rim.setStops({{0, white(g.rim[0])}, {0.55, white(g.rim[1])}, {1, white(g.rim[2])}}); break;
  }
  p.strokePath(shape, QPen(QBrush(rim), 1));

  p.setPen(QPen(white(g.divider), 1));
  // A divider at x = 10 with scale 2 lands at 10 * 2 + 28 = 48. The line stays one point wide and
  // is not clipped to the shape.
  for (const QLineF& line : o.dividers)
    p.drawLine(QLineF(line.p1() * o.scale, line.p2() * o.scale).translated(GLASS_PAD, GLASS_PAD));
  return out;
}

// The reach is the offset, the growth and three deviations of blur, each half of `blur`. For
// glassSoft that is 6 + 3 * 14 / 2 + 0 = 27: its negative spread counts as 0 and does not shrink
// the margin. Inset shadows need no room.
double boxMargin(const BoxSurface& s) {
  double m = 0;
  for (const BoxShadow& b : s.shadows)
    if (!b.inset) m = std::max(m, std::abs(b.x) + std::abs(b.y) + 3 * b.blur / 2 + std::max(0.0, b.spread));
  return std::ceil(m);
}

QImage renderBox(const BoxSurface& s, double dpr) {
  const double m = boxMargin(s);
  const QSize px(static_cast<int>(std::ceil((s.size.width() + 2 * m) * dpr)),
                 static_cast<int>(std::ceil((s.size.height() + 2 * m) * dpr)));
  if (px.isEmpty()) return {};
  const QRectF box(m, m, s.size.width(), s.size.height());
  auto rounded = [&](const QRectF& r, double radius) {
    QPainterPath path;
    // A radius of 999 on a 40 by 20 box becomes 10, and one pushed below zero by a negative spread
    // becomes 0.
    const double rr = std::max(0.0, std::min(radius, std::min(r.width(), r.height()) / 2));
    path.addRoundedRect(r, rr, rr);
    return path;
  };
  const QPainterPath shape = rounded(box, s.radius);
  QImage out = layer(px, dpr);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  // Blur in the CSS sense: the edge spreads over `blur` pixels, a deviation of half of it.
  for (const BoxShadow& b : s.shadows) {
    if (b.inset) continue;
    QImage img = layer(px, dpr);
    {
      QPainter q(&img);
      q.setRenderHint(QPainter::Antialiasing);
      // Spread moves each side and the corner radius by the same amount, so -10 makes the shadow's
      // box 20 smaller in width and height.
      q.fillPath(rounded(box.adjusted(-b.spread, -b.spread, b.spread, b.spread).translated(b.x, b.y), s.radius + b.spread),
                 b.color);
    }
    blurImage(img, b.blur / 2);
    p.save();
    // An outer shadow shows only outside the box.
    QPainterPath outside;
    outside.addRect(QRectF(0, 0, px.width() / dpr, px.height() / dpr));
    // Without this clip the shadow would darken the box through a translucent fill.
    p.setClipPath(outside.subtracted(shape));
    p.drawImage(QPointF(0, 0), img);
    p.restore();
  }
  p.fillPath(shape, s.fill);
  if (s.gradient) {
    QLinearGradient g(0, box.top(), 0, box.bottom());
    g.setStops({{0, s.gradient->first}, {1, s.gradient->second}});
    p.fillPath(shape, g);
  }
  for (const BoxShadow& b : s.shadows) {
    if (!b.inset) continue;
    // An inset shadow is the box's outside, grown by the spread, moved and blurred, seen inside.
    QImage img = layer(px, dpr);
    {
      QPainter q(&img);
      q.setRenderHint(QPainter::Antialiasing);
      QPainterPath ring;
      // With y = 1, no spread and no blur the hole sits one point lower, which leaves a one-point
      // line along the top inside edge; a spread of 0.75 with no offset leaves a thin ring all
      // round.
      ring.addRect(box.adjusted(-40, -40, 40, 40).translated(b.x, b.y));
      ring = ring.subtracted(rounded(box.adjusted(b.spread, b.spread, -b.spread, -b.spread).translated(b.x, b.y),
                                     std::max(0.0, s.radius - b.spread)));
      q.fillPath(ring, b.color);
    }
    blurImage(img, b.blur / 2);
    p.save();
    p.setClipPath(shape);
    p.drawImage(QPointF(0, 0), img);
    p.restore();
  }
  return out;
}

// Within the outer and the inset group, shadows are painted in list order, so a later one lies
// over an earlier one.
std::optional<BoxSurface> surfaceStyle(const QString& name, QSizeF size, double radius) {
  BoxSurface s{size, radius, Qt::transparent, std::nullopt, {}};
  auto sh = [](double x, double y, double blur, double spread, QColor c, bool inset) {
    return BoxShadow{x, y, blur, spread, c, inset};
  };
  const QColor amber(0xE2, 0xA3, 0x3C);
  if (name == QLatin1String("glassSoft")) {
    s.fill = white(0.045);
    s.gradient = {{white(0.055), white(0.022)}};
    s.shadows = {sh(0, 1, 0, 0, white(0.18), true), sh(0, 0, 0, 0.75, white(0.10), true),
                 sh(0, 6, 14, -10, rgba(0, 0, 0, 0.80), false)};
  } else if (name == QLatin1String("glassPrimary")) {
    s.fill = amber;
    s.gradient = {{QColor(0xEC, 0xB2, 0x50), QColor(0xD6, 0x96, 0x30)}};
    s.shadows = {sh(0, 1, 0, 0, rgba(255, 240, 200, 0.55), true), sh(0, -1, 0, 0, rgba(120, 75, 10, 0.25), true),
                 sh(0, 0, 14, 0, rgba(226, 163, 60, 0.22), false), sh(0, 8, 16, -12, rgba(0, 0, 0, 0.85), false)};
  } else if (name == QLatin1String("glassArmed") || name == QLatin1String("glassArmedNoRing")) {
    s.fill = rgba(226, 163, 60, 0.12);
    s.gradient = {{rgba(226, 163, 60, 0.16), rgba(226, 163, 60, 0.07)}};
    s.shadows = {sh(0, 1, 0, 0, rgba(255, 230, 180, 0.28), true)};
    // This ring is all that sets glassArmed apart from glassArmedNoRing.
    if (name == QLatin1String("glassArmed")) s.shadows.push_back(sh(0, 0, 0, 0.75, rgba(226, 163, 60, 0.40), true));
    s.shadows.push_back(sh(0, 8, 16, -12, rgba(0, 0, 0, 0.80), false));
  } else if (name == QLatin1String("glassRecFill")) {
    s.fill = QColor(0xF4, 0x55, 0x4A);
    s.gradient = {{QColor(0xF8, 0x67, 0x5C), QColor(0xE9, 0x48, 0x3C)}};
    s.shadows = {sh(0, 1, 0, 0, rgba(255, 220, 215, 0.50), true), sh(0, 0, 14, 0, rgba(244, 85, 74, 0.30), false),
                 sh(0, 8, 16, -12, rgba(0, 0, 0, 0.85), false)};
  } else if (name == QLatin1String("glassRecRing")) {
    s.fill = rgba(244, 85, 74, 0.05);
    s.shadows = {sh(0, 1, 0, 0, white(0.22), true), sh(0, 0, 0, 2, QColor(0xF4, 0x55, 0x4A), true),
                 sh(0, 0, 12, 0, rgba(244, 85, 74, 0.22), false)};
  } else {
    return std::nullopt;
  }
  return s;
}

namespace {
// Shared by both item classes, so GlassShapeItem::renders() counts box renders too.
int renderCount = 0;
double itemDpr(QQuickItem* item) { return item->window() ? item->window()->effectiveDevicePixelRatio() : 1; }
}  // namespace

GlassShapeItem::GlassShapeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(this, &GlassShapeItem::changed, this, [this] {
    dirty_ = true;
    const GlassOptions o = options();
    setImplicitSize(o.width * o.scale + 2 * GLASS_PAD, o.height * o.scale + 2 * GLASS_PAD);
    update();
  });
}

int GlassShapeItem::renders() { return renderCount; }

bool GlassShapeItem::valid() const { return parsedOutline(path_, scale_) != nullptr; }

GlassOptions GlassShapeItem::options() const {
  GlassOptions o{path_, width_, height_, scale_, glassTint(tint_), soft_, std::nullopt, std::nullopt, std::nullopt, {}};
  auto opt = [this](const char* key) -> std::optional<double> {
    const QVariant v = shadow_.value(QLatin1String(key));
    // A missing or null key leaves the option unset, so glassShadow keeps its default; a 0 is a
    // real override.
    return v.isValid() && !v.isNull() ? std::optional(v.toDouble()) : std::nullopt;
  };
  o.shadowDy = opt("dy");
  o.shadowBlur = opt("blur");
  o.shadowOpacity = opt("opacity");
  for (const QVariant& v : dividers_) {
    const QVariantMap d = v.toMap();
    // An `x` marks a vertical line. Otherwise y1 and y2 each fall back to `y`: {x1: 10, x2: 50, y:
    // 20} runs from (10, 20) to (50, 20).
    if (d.contains("x")) {
      const double x = d.value("x").toDouble();
      o.dividers.emplace_back(x, d.value("y1").toDouble(), x, d.value("y2").toDouble());
    } else {
      const double y1 = d.value(d.contains("y1") ? "y1" : "y").toDouble();
      const double y2 = d.value(d.contains("y2") ? "y2" : "y").toDouble();
      o.dividers.emplace_back(d.value("x1").toDouble(), y1, d.value("x2").toDouble(), y2);
    }
  }
  return o;
}

void GlassShapeItem::paint(QPainter* painter) {
  const double dpr = itemDpr(this);
  // The item's own size is not compared, because the image depends on the shape properties alone.
  if (dirty_ || cache_.devicePixelRatio() != dpr) {
    cache_ = renderGlass(options(), dpr);
    dirty_ = false;
    ++renderCount;
  }
  if (!cache_.isNull()) painter->drawImage(QPointF(0, 0), cache_);
}

BoxSurfaceItem::BoxSurfaceItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(this, &BoxSurfaceItem::changed, this, [this] {
    dirty_ = true;
    update();
    const double m = margin();
    // margin_ holds the last value announced, so marginChanged fires just when the margin moves,
    // though changed fires for other properties too.
    if (m != margin_) {
      margin_ = m;
      Q_EMIT marginChanged();
    }
  });
}

BoxSurface BoxSurfaceItem::build() const { return build(QSizeF(width(), height())); }

BoxSurface BoxSurfaceItem::build(QSizeF itemSize) const {
  BoxSurface s = surfaceStyle(surface_, {}, radius_).value_or(BoxSurface{{}, radius_, fill_, std::nullopt, {}});
  // A fill with some alpha replaces the style's fill but leaves its gradient on top; a fully
  // transparent one counts as not set.
  if (fill_.alpha() > 0) s.fill = fill_;
  for (const QVariant& v : shadows_) {
    const QVariantMap m = v.toMap();
    s.shadows.push_back({m.value("x").toDouble(), m.value("y").toDouble(), m.value("blur").toDouble(),
                         m.value("spread").toDouble(), m.value("color").value<QColor>(), m.value("inset").toBool()});
  }
  // The margin depends on the full list of shadows, so it is taken after the extra ones are added.
  // An item 200 wide with margin 27 gets a box of 146.
  const double m = boxMargin(s);
  s.size = QSizeF(std::max(0.0, itemSize.width() - 2 * m), std::max(0.0, itemSize.height() - 2 * m));
  return s;
}

// Size plays no part in the margin, so an invalid size will do here; build clamps it to 0.
double BoxSurfaceItem::margin() const { return boxMargin(build(QSizeF())); }

void BoxSurfaceItem::paint(QPainter* painter) {
  const BoxSurface s = build();
  const double dpr = itemDpr(this);
  // A resize does not raise changed, so the box size is compared here.
  if (dirty_ || cachedFor_ != s.size || cache_.devicePixelRatio() != dpr) {
    cache_ = renderBox(s, dpr);
    cachedFor_ = s.size;
    dirty_ = false;
    ++renderCount;
  }
  if (!cache_.isNull()) painter->drawImage(QPointF(0, 0), cache_);
}

}  // namespace tq::kit
