/*
 * Computes, from plain rectangles and sizes, how far a camera zooms in on a target, where a
 * callout card goes beside it and how an arrow runs from card to target. The camera functions
 * share one transform, a scaling about the centre of the frame followed by an offset, which
 * unprojectRect reverses. Card placement prefers a clean spot but always yields a box, whereas
 * calloutArrow gives nothing when the two are too close. CARD_EST guesses card sizes from
 * character counts, without font metrics.
 */
#include "tour/geometry.h"

#include <QSizeF>
#include <algorithm>
#include <cmath>

namespace tq::tour {
namespace {

// Between lo and hi, with lo winning when the range is empty.
double clampBetween(double v, double lo, double hi) { return std::max(lo, std::min(std::max(lo, hi), v)); }

double overlapArea(const QRectF& a, const QRectF& b) {
  const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
  const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
  return (w > 0 && h > 0) ? w * h : 0;
}

bool finiteWithArea(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()) &&
         r.width() > 0 && r.height() > 0;
}

const QStringList kDockAnchors{"dockPlay", "dockScores", "dockJournal", "dockTakes"};
const QStringList kPillAnchors{"pillRow", "pillTs", "pillSub", "pillAccel", "pillTimer"};

}  // namespace

const QStringList& CAMERA_ANCHORS() {
  static const QStringList anchors{"pillRow",  "banner",      "bannerClose", "pillTs",     "pillSub",    "pillAccel",
                                   "pillTimer", "dockPlay", "dockScores",  "dockJournal", "homeRecord", "dockTakes"};
  return anchors;
}

// With panels beside, dockPlay is refused and pillTs is allowed only in a phone window, while
// banner is not affected.
bool cameraZoomable(const QString& anchor, bool panelsBeside, bool phoneWindow) {
  if (!CAMERA_ANCHORS().contains(anchor)) return false;
  if (panelsBeside && kDockAnchors.contains(anchor)) return false;
  if (panelsBeside && !phoneWindow && kPillAnchors.contains(anchor)) return false;
  return true;
}

Camera cameraForRect(const QRectF& rect, double W, double H) {
  const double scale = std::clamp((W - 48) / rect.width(), 1.0, 2.15);
  const double maxX = (scale - 1) * W / 2;
  const double maxY = (scale - 1) * H / 2;
  const QPointF c = rect.center();
  Camera cam;
  cam.scale = scale;
  cam.x = std::clamp(-scale * (c.x() - W / 2), -maxX, maxX);
  cam.y = std::clamp(0.29 * H - H / 2 - scale * (c.y() - H / 2), -maxY, maxY);
  return cam;
}

QRectF unprojectRect(const QRectF& rect, const Camera& camera, double W, double H) {
  const double s = camera.scale;
  return {(rect.x() - W / 2 - camera.x) / s + W / 2, (rect.y() - H / 2 - camera.y) / s + H / 2, rect.width() / s,
          rect.height() / s};
}

// The camera is relative to the frame's own corner, so unprojectRectIn must be given the same
// frame to undo it.
Camera cameraForRectIn(const QRectF& rect, const QRectF& frame) {
  return cameraForRect(rect.translated(-frame.topLeft()), frame.width(), frame.height());
}

QRectF unprojectRectIn(const QRectF& rect, const Camera& camera, const QRectF& frame) {
  return unprojectRect(rect.translated(-frame.topLeft()), camera, frame.width(), frame.height())
      .translated(frame.topLeft());
}

bool roomyCallouts(double W, double H) { return W >= 700 && H >= 600; }

double calloutGap(double W, double H, double gap) {
  // A height of 600 gives 72, 900 gives 90, and from 1040 on it stays at 104.
  return roomyCallouts(W, H) ? std::max(72.0, std::min(104.0, 0.1 * H)) : gap;
}

QRectF placeMeasuredCard(const std::optional<QRectF>& target, QSizeF card, const QRectF& area, CardSide side,
                         double dx, double gap) {
  const double w = std::min(card.width(), area.width());
  const double h = card.height();
  const double wantLeft = target ? target->center().x() + dx - w / 2 : area.center().x() - w / 2;
  const double left = clampBetween(wantLeft, area.left(), area.right() - w);
  if (!target) return {left, clampBetween(area.center().y() - h / 2, area.top(), area.bottom() - h), w, h};

  const CardSide other = side == CardSide::above ? CardSide::below : CardSide::above;
  std::optional<QRectF> best;
  double bestCost = 0;
  // Tries ever smaller gaps, the wanted side first, and takes the first box that neither overlaps
  // nor had to be moved. In an area from 0 to 600, with a target from 100 to 160, a card 150 high
  // and a gap of 72, above would start at -122 and is pushed onto the target, so below at 232 is
  // returned.
  for (double g : {gap, std::min(gap, 24.0), 12.0}) {
    for (CardSide s : {side, other}) {
      const double wantTop = s == CardSide::above ? target->top() - g - h : target->bottom() + g;
      const QRectF box(left, clampBetween(wantTop, area.top(), area.bottom() - h), w, h);
      const double moved = std::abs(box.top() - wantTop);
      const double overlap = overlapArea(box, *target);
      if (overlap == 0 && moved == 0) return box;
      // When nothing fits cleanly, covering the target weighs far more than being moved. On a tie
      // the earlier try stays.
      const double cost = 100 * overlap + moved;
      if (!best || cost < bestCost) {
        best = box;
        bestCost = cost;
      }
    }
  }
  return *best;
}

std::optional<CalloutArrow> calloutArrow(const QRectF& card, const QRectF& target) {
  if (!finiteWithArea(card) || !finiteWithArea(target)) return std::nullopt;
  const bool above = card.bottom() <= target.top() - 20;
  const bool below = card.top() >= target.bottom() + 20;
  if (!above && !below) return std::nullopt;

  const double startY = above ? card.bottom() + 4 : card.top() - 4;
  const double free = above ? target.top() - startY : startY - target.bottom();
  // The card is at least 20 away, so free is at least 16 and the grown box still leaves about 12
  // for the arrow.
  const double grow = std::max(3.5, std::min(EDGE_GAP, free - 12));
  const QRectF aim = target.adjusted(-grow, -grow, grow, grow);

  const double lo = card.left() + 12, hi = card.right() - 12;
  const double footX = clampBetween(target.center().x(), lo, hi);
  // The start is moved up to 18 toward the card's middle while the aim is still taken from foot,
  // which gives the arrow its bend.
  const double towardCentre = card.center().x() > footX ? 18 : (card.center().x() < footX ? -18 : 0);
  const QPointF start(clampBetween(footX + towardCentre, lo, hi), startY);
  const QPointF foot(footX, startY);
  const QPointF centre = target.center();

  // The first t in [0, 1] at which foot + t * (centre - foot) enters the aim box.
  const QPointF d = centre - foot;
  // Clips the line against the four sides: a negative p means it is entering past that side, a
  // positive one leaving. With foot at y 54, centre at 120 and the box top at 90, t is 36 / 66 and
  // the end lands on y 90.
  double tEnter = 0, tExit = 1;
  const double p[4] = {-d.x(), d.x(), -d.y(), d.y()};
  const double q[4] = {foot.x() - aim.left(), aim.right() - foot.x(), foot.y() - aim.top(), aim.bottom() - foot.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return std::nullopt;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) tEnter = std::max(tEnter, t);
    else tExit = std::min(tExit, t);
  }
  if (tEnter <= 0 || tEnter > tExit) return std::nullopt;  // the foot is inside already, or no crossing
  const QPointF end = foot + tEnter * d;

  const QPointF span = end - start;
  const double dist = std::hypot(span.x(), span.y());
  if (dist < 6) return std::nullopt;
  QPointF toCentre = centre - end;
  double len = std::hypot(toCentre.x(), toCentre.y());
  // The end can coincide with the target's centre, which gives no direction to divide by; the
  // arrow's own span serves instead.
  if (len == 0) {
    toCentre = span;
    len = dist;
  }
  const QPointF dir = toCentre / len;
  // Lies straight behind the end as seen from the target's centre, so a quadratic curve through it
  // arrives pointing at that centre.
  const QPointF control = end - dir * (dist / 2);
  const double head = std::min(9.0, 0.45 * dist);
  auto rotated = [](QPointF v, double a) {
    return QPointF(v.x() * std::cos(a) - v.y() * std::sin(a), v.x() * std::sin(a) + v.y() * std::cos(a));
  };
  const QPointF back = -dir;
  return CalloutArrow{start, control, end, end + rotated(back, 0.5) * head, end + rotated(back, -0.5) * head};
}

bool visibleTarget(const QRectF& r, double W, double H, double top) {
  if (!finiteWithArea(r)) return false;
  // Without a usable window size the edge tests are skipped and the target counts as visible.
  if (W <= 0 || H <= 0) return true;
  return r.x() < W && r.y() < H && r.x() + r.width() > 0 && r.y() + r.height() > top;
}

namespace CARD_EST {
namespace {
// Empty text still takes one line.
double lines(double chars, double charW, double width) { return std::max(1.0, std::ceil(chars * charW / width)); }
}  // namespace

double promptW(const QString& command) { return std::min(320.0, 24 + std::ceil(8.6 * command.size())); }

// A command of 40 characters needs 344 of the 296 available, so two lines and a height of 58.
double promptH(const QString& command, const QString& second) {
  double h = 14 + 22 * lines(command.size(), 8.6, 296);
  if (!second.isEmpty()) h += 20 * lines(second.size(), 7.6, 296);
  return h;
}

double lineW(bool hasEyebrow) { return hasEyebrow ? 300 : 320; }

// Sixty characters without an eyebrow make three lines and 172 in height; with one, the smaller
// type needs two lines and 176.
double lineH(const QString& text, bool hasEyebrow) {
  const double w = lineW(hasEyebrow) - 36;
  const double charW = hasEyebrow ? 8.6 : 9.6;
  const double lineHeight = hasEyebrow ? 24 : 26;
  return 36 + (hasEyebrow ? 34 : 0) + lines(text.size(), charW, w) * lineHeight + 14 + 44;
}
}  // namespace CARD_EST

}  // namespace tq::tour
