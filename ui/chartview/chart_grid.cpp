/*
 * Draws the chart for QML: paintGrid places time signatures and bars, ChartGridItem calls it for
 * its visible window, and ChartPaperItem paints the shaded page. Both items are windows onto a
 * taller page, and viewTop says which page position lies at their top edge. The store supplies
 * measures, geometry and play state, and its signals trigger the grid's repaints.
 * registerChartViewTypes makes the types known to QML, so it has to run before a document imports
 * them.
 */
#include "chartview/chart_grid.h"

#include "scoretakes/wave_lane_item.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <QRadialGradient>
#include <QQmlEngine>

#include "chartview/bar_painter.h"

namespace tq::chartview {

using namespace tq::charts;

ChartGridItem::ChartGridItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  installChartFont();
}

void ChartGridItem::setStoreObject(QObject* store) {
  auto* s = qobject_cast<ChartViewStore*>(store);
  if (s == store_) return;
  if (store_) disconnect(store_, nullptr, this, nullptr);
  store_ = s;
  if (store_) {
    connect(store_, &ChartViewStore::paintChanged, this, [this] { update(); });
    connect(store_, &ChartViewStore::chartChanged, this, [this] { update(); });
  }
  Q_EMIT storeChanged();
  update();
}

void ChartGridItem::setViewTop(double top) {
  if (top == viewTop_) return;
  viewTop_ = top;
  Q_EMIT viewChanged();
  update();
}

void ChartGridItem::paint(QPainter* painter) {
  if (!store_) return;
  // Bar origins are in page coordinates, so the page is shifted up by viewTop_ and the window is
  // passed in those same coordinates.
  painter->translate(0, -viewTop_);
  paintGrid(*painter, *store_, viewTop_, viewTop_ + height());
}

void paintGrid(QPainter& p, const ChartViewStore& store, double top, double bottom) {
  const double s = store.scale();
  const int perRow = std::max(1, store.barsPerRow());
  const double tsColumn = store.timeSigColumn();
  const double pitch = store.rowPitch();
  const double firstTop = store.barCount() > 0 ? store.barOrigin(0).y() : 0;
  // Rows are evenly pitched: those reaching into the window are found without walking the others.
  const int firstRow = pitch > 0 ? std::max(0, static_cast<int>(std::floor((top - firstTop - BAR_ROW_H * s) / pitch))) : 0;
  // Rounding up, plus the extra row in endBar, errs towards a row too many: with firstTop 10,
  // pitch 100, bottom 450 and 4 bars a row, lastRow is 5 and endBar 24. A bottom that isn't finite
  // draws to the chart's end.
  const int lastRow = pitch > 0 && std::isfinite(bottom) ? static_cast<int>(std::ceil((bottom - firstTop) / pitch)) : store.rowCount();
  // Multiplied as long long and then capped, so a very tall window can't overflow int.
  const int endBar = std::min(store.barCount(), static_cast<int>(std::min<long long>(INT_MAX, (static_cast<long long>(lastRow) + 1) * perRow)));
  for (int bar = firstRow * perRow; bar < endBar; ++bar) {
    const ChartMeasure& m = store.measures()[static_cast<size_t>(bar)];
    const QPointF origin = store.barOrigin(bar);
    if (tsColumn > 0 && bar % perRow == 0 && m.timeSig) {
      paintTimeSig(p, *m.timeSig, QRectF(origin.x() - tsColumn, origin.y(), tsColumn - 6 * s, BAR_ROW_H * s), s);
    }
    BarPaint paint;
    paint.current = bar == (store.currentBar() >= 0 ? store.currentBar() : store.startBar());
    paint.inLoop = store.loopFirst() >= 0 && bar >= store.loopFirst() && bar <= store.loopLast();
    // -1 means no cursor in this bar. Outside edit mode the cursor marks a whole bar, so it sits
    // on eighth 0 and hides during playback.
    paint.cursorEighth = bar != store.cursorBar() ? -1
                         : store.editing()   ? store.cursorEighth()
                         : store.cursorShown() && !store.playing() ? 0
                                                                   : -1;
    paint.eighths = store.eighthsAt(bar);
    if (store.editing()) {
      paint.slotGrid = true;
      paint.beatEighths = store.beatEighthsAt(bar);
    }
    paint.rowHeight = BAR_ROW_H * s;
    p.save();
    p.translate(origin);
    paintBar(p, m, store.layoutOf(bar), paint, s);
    p.restore();
  }
}

ChartPaperItem::ChartPaperItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
  connect(this, &ChartPaperItem::viewChanged, this, [this] { update(); });
}

void ChartPaperItem::setViewTop(double top) {
  if (top == viewTop_) return;
  viewTop_ = top;
  Q_EMIT viewChanged();
}

void ChartPaperItem::setPageHeight(double h) {
  if (h == pageHeight_) return;
  pageHeight_ = h;
  Q_EMIT viewChanged();
}

// The shade is the page's, so the window shows the part of it that lies there.
// The shade is smooth: a picture an eighth of the size, drawn scaled up, looks the same and holds
// a sixty-fourth of the memory.
void ChartPaperItem::geometryChange(const QRectF& next, const QRectF& old) {
  QQuickPaintedItem::geometryChange(next, old);
  // Sizes round up and stay at least 1, so an empty item still gets a valid texture; 1200 by 900
  // becomes 150 by 113.
  setTextureSize(QSize(std::max(1, static_cast<int>(std::ceil(next.width() / 8))), std::max(1, static_cast<int>(std::ceil(next.height() / 8)))));
}

void ChartPaperItem::paint(QPainter* painter) {
  const QRectF r = boundingRect();
  const double pageH = pageHeight_ > 0 ? pageHeight_ : r.height();
  painter->fillRect(r, PAGE_COLOR);
  // The centre belongs to the page and moves up as the view scrolls: with a page height of 2000
  // and viewTop_ 500 it lies at y 340 in the item.
  QRadialGradient shade(QPointF(r.width() / 2, pageH * 0.42 - viewTop_), 0.8 * std::max(r.width(), pageH));
  shade.setColorAt(0, QColor(90, 64, 30, 0));
  shade.setColorAt(1, PAGE_SHADE);
  painter->fillRect(r, shade);
}

void registerChartViewTypes() {
  // A function-local static is initialised once, so repeated calls don't register the types again.
  static const bool once = [] {
    const char* uri = "Tarvello.ChartView";
    qmlRegisterType<ChartViewStore>(uri, 1, 0, "ChartViewStore");
    qmlRegisterType<ChartGridItem>(uri, 1, 0, "ChartGrid");
    qmlRegisterType<ChartPaperItem>(uri, 1, 0, "ChartPaper");
    scoretakes::registerScoreTakesTypes();  // the takes over the chart
    return true;
  }();
  (void)once;
}

}  // namespace tq::chartview
