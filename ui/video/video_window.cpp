/*
 * Keeps the open state and the rectangle of the video window. Moving, resizing and keeping within
 * bounds are plain functions from one rectangle to the next. The store applies them and signals
 * only when its value changes.
 */
#include "video/video_window.h"

#include <algorithm>
#include <cmath>

namespace tq::video {

namespace {

// A NaN or infinite drag step thus moves nothing, and such a bound counts as unknown.
double finite(double v) { return std::isfinite(v) ? v : 0; }

// Left and top at least 0; the right and bottom only so far that the title bar can still be held.
QRectF within(QRectF r, QSizeF bounds) {
  double left = std::max(0.0, r.x()), top = std::max(0.0, r.y());
  // A bound of 0 sets no limit on that side. The inner max keeps the limit from going negative
  // when the bounds are narrower than the reachable strip.
  if (bounds.width() > 0) left = std::min(left, std::max(0.0, bounds.width() - VIDEO_WINDOW_REACHABLE));
  if (bounds.height() > 0) top = std::min(top, std::max(0.0, bounds.height() - VIDEO_WINDOW_TITLE_HEIGHT));
  return {left, top, r.width(), r.height()};
}

}  // namespace

QRectF movedVideoWindow(QRectF window, double dx, double dy, QSizeF bounds) {
  return within(window.translated(finite(dx), finite(dy)), bounds);
}

// The top left corner stays, and only the least size is enforced.
QRectF resizedVideoWindow(QRectF window, double dx, double dy) {
  return {window.x(), window.y(), std::max(VIDEO_WINDOW_MIN_WIDTH, window.width() + finite(dx)),
          std::max(VIDEO_WINDOW_MIN_HEIGHT, window.height() + finite(dy))};
}

void VideoWindowStore::setOpen(bool on) {
  if (on == open_) return;
  open_ = on;
  Q_EMIT openChanged();
}

void VideoWindowStore::set(QRectF r) {
  if (r == rect_) return;
  rect_ = r;
  Q_EMIT geometryChanged();
}

void VideoWindowStore::moveBy(double dx, double dy, double boundsWidth, double boundsHeight) {
  set(movedVideoWindow(rect_, dx, dy, {finite(boundsWidth), finite(boundsHeight)}));
}

void VideoWindowStore::resizeBy(double dx, double dy) { set(resizedVideoWindow(rect_, dx, dy)); }

void VideoWindowStore::keepWithin(double boundsWidth, double boundsHeight) {
  set(within(rect_, {finite(boundsWidth), finite(boundsHeight)}));
}

}  // namespace tq::video
