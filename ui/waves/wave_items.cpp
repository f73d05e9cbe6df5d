/*
 * Paints a waveform and a time ruler as Qt Quick items. In WaveShape, changes that affect the bars
 * mark the geometry dirty and request a repaint, and paint() then turns peaks into columns and
 * columns into rectangles, so several changes before a frame cost one rebuild. Colour changes
 * repaint from the stored rectangles. RulerPaint stores no geometry: its setters emit changed,
 * which schedules an update, and its ticks are computed on each paint.
 */
#include "waves/wave_items.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "waves/peaks_source.h"

namespace tq::waves {

// Makes one envelope and one core rectangle per column, reusing the vectors in out. With width
// 100, two columns, midY 20 and scale 16, a column with max 0.5, min -0.25 and rms 0.25 is 50
// wide; its envelope spans y 12 to 24 and its core 16 to 24. No columns leaves both lists empty.
void buildWaveGeometry(const std::vector<PeakColumn>& columns, double width, double midY, double scale,
                       WaveGeometry& out) {
  const std::size_t n = columns.size();
  out.envelope.resize(n);
  out.core.resize(n);
  if (n == 0) return;
  const double step = width / static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) * step;
    const PeakColumn& c = columns[i];
    // The clamp gives a flat bar rather than an inverted one when min exceeds max or the scale is
    // negative.
    out.envelope[i] = QRectF(x, midY - c.max * scale, step, std::max(0.0, static_cast<double>(c.max - c.min) * scale));
    out.core[i] = QRectF(x, midY - c.rms * scale, step, std::max(0.0, 2.0 * c.rms * scale));
  }
}

WaveShape::WaveShape(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(false);
  setOpaquePainting(false);
}

QObject* WaveShape::peaksObject() const { return peaksObject_; }

void WaveShape::setPeaks(QObject* peaks) {
  auto* typed = qobject_cast<WavePeaks*>(peaks);
  // Compares the data as well as the object, so the same object with new data is picked up, and
  // passing null still clears peaks that came from setPeaksData().
  if (typed == peaksObject_ && (typed ? typed->data() == peaks_ : !peaks_)) return;
  peaksObject_ = typed;
  peaks_ = typed ? typed->data() : nullptr;
  emit peaksChanged();
  invalidate();
}

void WaveShape::setPeaksData(std::shared_ptr<const DecodedPeaks> peaks) {
  peaksObject_ = nullptr;
  peaks_ = std::move(peaks);
  emit peaksChanged();
  invalidate();
}

void WaveShape::setFromSec(double sec) {
  if (sec == fromSec_) return;
  fromSec_ = sec;
  emit rangeChanged();
  invalidate();
}

void WaveShape::setToSec(double sec) {
  if (sec == toSec_) return;
  toSec_ = sec;
  emit rangeChanged();
  invalidate();
}

void WaveShape::setGain(double gain) {
  // NaN never equals the stored gain, so without the finite check it would get through and spoil
  // every rectangle.
  if (gain == gain_ || !std::isfinite(gain)) return;
  gain_ = gain;
  emit rangeChanged();
  invalidate();
}

void WaveShape::setInset(double px) {
  if (px == inset_) return;
  inset_ = px;
  emit rangeChanged();
  invalidate();
}

void WaveShape::setEnvelopeColor(const QColor& c) {
  if (c == envelope_) return;
  envelope_ = c;
  emit colorsChanged();
  update();
}

void WaveShape::setCoreColor(const QColor& c) {
  if (c == core_) return;
  core_ = c;
  emit colorsChanged();
  update();
}

void WaveShape::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  // Moving the item leaves its bars valid; only a new size needs a rebuild.
  if (newGeometry.size() != oldGeometry.size()) invalidate();
}

void WaveShape::invalidate() {
  dirty_ = true;
  update();
}

void WaveShape::rebuild() {
  if (!dirty_) return;
  // Cleared before the early exit, so an item without peaks or size does no more work until the
  // next invalidate(). The negated comparisons also catch NaN.
  dirty_ = false;
  const double w = width(), h = height();
  if (!peaks_ || !(w > 0) || !(h > 0)) {
    geometry_ = {};
    return;
  }
  columnsForView(*peaks_, fromSec_, toSec_, columnCount(w), columns_);
  // Height 40, inset 4 and gain 1.5 give (20 - 4) * 1.5 = 24. An inset beyond half the height
  // gives 0.
  const double scale = std::max(0.0, h / 2 - inset_) * gain_;
  buildWaveGeometry(columns_, w, h / 2, scale, geometry_);
  ++rebuilds_;
  // Emitted from inside paint(), which Qt Quick may run on the render thread.
  emit rebuilt();
}

void WaveShape::paint(QPainter* painter) {
  ++paints_;
  rebuild();
  if (geometry_.envelope.empty()) return;
  // Bars tile edge to edge only without antialiasing; with it, neighbours' edges would blend twice.
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(Qt::NoPen);
  painter->setBrush(envelope_);
  painter->drawRects(geometry_.envelope.data(), static_cast<int>(geometry_.envelope.size()));
  // Drawn second so that the core lies on top of the envelope.
  painter->setBrush(core_);
  painter->drawRects(geometry_.core.data(), static_cast<int>(geometry_.core.size()));
}

RulerPaint::RulerPaint(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(this, &RulerPaint::changed, this, [this] { update(); });
}

void RulerPaint::setViewStartSec(double s) {
  if (s == view_.startSec) return;
  view_.startSec = s;
  emit changed();
}

void RulerPaint::setViewEndSec(double s) {
  if (s == view_.endSec) return;
  view_.endSec = s;
  emit changed();
}

void RulerPaint::setBand(bool on) {
  if (on == band_) return;
  band_ = on;
  emit changed();
}

void RulerPaint::setGridTop(double y) {
  if (y == gridTop_) return;
  gridTop_ = y;
  emit changed();
}

void RulerPaint::paint(QPainter* painter) {
  ++paints_;
  const double w = width(), h = height();
  if (!(w > 0)) return;
  QFont font(fontFamily_);
  font.setPixelSize(9);
  painter->setFont(font);
  for (const RulerTick& tick : rulerTicks(view_, w)) {
    // Without the band, a tick at the right edge is pulled in to stay visible: at width 200, x 200
    // becomes 199.
    const double markX = band_ ? tick.x : std::min(tick.x, w - 1);
    // Grid lines closer than one pixel to the left edge are skipped.
    if (band_ && tick.x >= 1) painter->fillRect(QRectF(tick.x, gridTop_, 1, h - gridTop_), gridColor_);
    painter->fillRect(QRectF(markX, band_ ? 14 : h - 6, 1, 6), markColor_);
    if (tick.labelled) {
      painter->setPen(labelColor_);
      painter->drawText(QRectF(tick.x + 3, band_ ? 1 : 0, 40, 11), Qt::AlignLeft | Qt::AlignTop, fmtTick(tick.sec));
    }
  }
}

}  // namespace tq::waves
