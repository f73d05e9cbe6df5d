/*
 * Shows a score as a zoomable page by laying its engraving out again at the width the page
 * geometry gives. Toggling, zooming, refreshing and, after a pause, resizing all end in `layOut`,
 * which works out the geometry from the viewport and zoom and then runs the print relayout. The
 * undo function from the first successful layout is kept until `leave` or a failed layout spends
 * it.
 */
#include "scoreprint/page_fit.h"

#include <algorithm>
#include <cmath>

#include "engraving/quick.h"

namespace tq::scoreprint {

PageGeometry pageGeometry(double vw, double vh, double zoom) {
  PageGeometry g;
  // The tighter side decides, and the page is never enlarged beyond 1 before zoom. A 1200 x 800
  // viewport at zoom 1 gives 788 / 1122.67 = 0.702, so a page 557 wide with side margins of 34 and
  // a content width of 487.
  const double fit = std::min({1.0, (vw - 12) / PAGE_FIT_PX_W, (vh - 12) / PAGE_FIT_PX_H});
  g.unit = std::max(0.08, fit) * zoom;
  g.pageWidth = static_cast<int>(std::lround(PAGE_FIT_PX_W * g.unit));
  g.pageHeight = static_cast<int>(std::lround(PAGE_FIT_PX_H * g.unit));
  g.sideMargin = static_cast<int>(std::lround(48 * g.unit));
  g.topMargin = static_cast<int>(std::lround(56 * g.unit));
  g.contentWidth = std::max(40.0, static_cast<double>(g.pageWidth - 2 * g.sideMargin - 2));
  return g;
}

ScorePageFit::ScorePageFit(QObject* parent) : QObject(parent) {
  resize_.setSingleShot(true);
  resize_.setInterval(120);
  connect(&resize_, &QTimer::timeout, this, [this] {
    if (active_) layOut();
  });
}

ScorePageFit::~ScorePageFit() { dispose(); }

QObject* ScorePageFit::engravingObject() const { return engraving_; }

void ScorePageFit::setEngravingObject(QObject* e) {
  auto* engraving = qobject_cast<engraving::ScoreEngraving*>(e);
  if (engraving == engraving_) return;
  // Leave while `engraving_` is still the old score, since the kept undo belongs to it.
  if (active_) leave(std::nullopt);
  engraving_ = engraving;
  Q_EMIT changed();
}

void ScorePageFit::toggle() {
  if (disposed_ || !engraving_) return;
  if (active_ && zoom_ > 1.001) {
    zoom_ = 1;
  } else if (active_) {
    leave(std::nullopt);
    return;
  } else {
    active_ = true;
    zoom_ = 1;
  }
  Q_EMIT scrollToTopRequested();
  layOut();
}

void ScorePageFit::bars(int n) { leave(n); }

void ScorePageFit::refresh() {
  if (active_) layOut();
}

void ScorePageFit::setViewport(double width, double height) {
  if (width == viewportW_ && height == viewportH_) return;
  viewportW_ = width;
  viewportH_ = height;
  // Starting a running timer restarts it, so a drag of the window edge costs one layout at its
  // end.
  if (active_) resize_.start();
}

void ScorePageFit::wheel(double deltaY) {
  if (!active_ || !std::isfinite(deltaY)) return;
  // Exponential steps make equal wheel turns equal ratios: a delta of -100 multiplies the zoom by
  // about 1.35.
  zoom_ = std::clamp(zoom_ * std::exp(-0.003 * deltaY), 1.0, 5.0);
  layOut();
}

void ScorePageFit::layOut() {
  if (disposed_ || !engraving_) return;
  busy_ = true;
  geometry_ = pageGeometry(viewportW_, viewportH_, zoom_);
  PrintRestore restore = relayoutForPrint(*engraving_, geometry_.contentWidth, {FITA4_PRINT_SCALE * geometry_.unit, {}});
  busy_ = false;
  if (!restore) {
    // A failed layout ends the mode with the screen's layout back.
    active_ = false;
    zoom_ = 1;
    if (restore_) std::exchange(restore_, {})(Rerender::yes);
    Q_EMIT changed();
    Q_EMIT failed();
    return;
  }
  // The first restore holds the screen's own settings; later ones would hold the page's.
  if (!restore_) restore_ = std::move(restore);
  Q_EMIT changed();
}

void ScorePageFit::leave(std::optional<int> barsPerRow) {
  resize_.stop();
  const bool was = active_;
  active_ = false;
  zoom_ = 1;
  // Undo without laying out, because the bars per row may still change; the single layout below
  // covers both.
  if (restore_) std::exchange(restore_, {})(Rerender::no);
  if (engraving_) {
    if (barsPerRow) engraving_->setBarsPerRow(*barsPerRow);
    if (was || barsPerRow) engraving_->layout();
  }
  Q_EMIT changed();
}

void ScorePageFit::dispose() {
  if (disposed_) return;
  if (active_) leave(std::nullopt);
  disposed_ = true;
}

}  // namespace tq::scoreprint
