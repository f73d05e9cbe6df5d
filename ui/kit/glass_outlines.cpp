/*
 * Builds SVG path strings for the glass shapes and scales the opacity of their layers. Plain
 * shapes print their sizes through n, while arcs and crescents compute points and round them
 * through d2. The y axis points down, so sweep flag 1 turns clockwise on screen.
 */
#include "kit/glass_outlines.h"

#include <algorithm>
#include <QRegularExpression>
#include <cmath>

namespace tq::kit {
namespace {

// As given: the shortest text that reads back as the same number.
QString n(double v) { return QString::number(v, 'g', 12); }
// Computed coordinates: two decimals, trailing zeros dropped (46.05, 83.7, 12).
QString d2(double v) {
  double r = std::round(v * 100) / 100;
  // Small negative values round to -0, which would print with a minus sign; this makes it a plain
  // 0.
  if (r == 0) r = 0;
  return QString::number(r, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

}  // namespace

GlassLayers glassLayers(bool soft) {
  if (!soft) return GLASS;
  const double k = GLASS_SOFT;
  // The divider alone keeps its full strength in the soft variant.
  return {GLASS.veilTop * k, GLASS.veilBottom * k, {GLASS.rim[0] * k, GLASS.rim[1] * k, GLASS.rim[2] * k},
          GLASS.inner * k,   GLASS.shadow * k,     GLASS.divider};
}

QString stadiumPath(double w, double h, std::optional<double> radius) {
  // Without a radius the ends are half circles: a height of 40 gives 20. The width should be at
  // least twice the radius.
  const double r = radius.value_or(h / 2);
  const QString a = QStringLiteral(" A%1 %1 0 0 1 ").arg(n(r));
  return QStringLiteral("M%1 0 L%2 0").arg(n(r), n(w - r)) + a + QStringLiteral("%1 %2").arg(n(w), n(r)) +
         QStringLiteral(" L%1 %2").arg(n(w), n(h - r)) + a + QStringLiteral("%1 %2").arg(n(w - r), n(h)) +
         QStringLiteral(" L%1 %2").arg(n(r), n(h)) + a + QStringLiteral("0 %1").arg(n(h - r)) +
         QStringLiteral(" L0 %1").arg(n(r)) + a + QStringLiteral("%1 0 Z").arg(n(r));
}

// The right edge is an arc with sweep 0, which curves inward; bitePlateRight mirrors this on the
// left. SVG enlarges a bite radius smaller than h / 2 until it spans the edge.
QString bitePlateLeft(double w, double h, double bite, double r) {
  return QStringLiteral("M%1 0 L%2 0 A%3 %3 0 0 0 %2 %4 L%1 %4 A%5 %5 0 0 1 0 %6 L0 %5 A%5 %5 0 0 1 %1 0 Z")
      .arg(n(r), n(w), n(bite), n(h), n(r), n(h - r));
}

QString bitePlateRight(double w, double h, double bite, double r) {
  return QStringLiteral("M0 0 L%1 0 A%2 %2 0 0 1 %3 %2 L%3 %4 A%2 %2 0 0 1 %1 %5 L0 %5 A%6 %6 0 0 0 0 0 Z")
      .arg(n(w - r), n(r), n(w), n(h - r), n(h), n(bite));
}

QString arcCapsulePath(double length, double thickness, double R, double cx, double y) {
  // Half the angle covered, in radians: length 100 on radius 100 gives 0.5. The length is measured
  // along the middle line, without the caps. The large-arc flags are 0, so length must not exceed
  // pi times R.
  const double a = length / R / 2;
  const double ri = R - thickness / 2, ro = R + thickness / 2, cap = thickness / 2;
  // Places the lowest point of the inner edge at y, from where the thickness extends downward.
  const double cy = y - ri;
  auto at = [&](double rho, double theta) {
    return d2(cx + rho * std::sin(theta)) + QLatin1Char(' ') + d2(cy + rho * std::cos(theta));
  };
  return QStringLiteral("M%1 A%2 %2 0 0 0 %3 A%4 %4 0 0 1 %5 A%6 %6 0 0 1 %7 A%4 %4 0 0 1 %1 Z")
      .arg(at(ri, -a), d2(ri), at(ri, a), d2(cap), at(ro, a), d2(ro), at(ro, -a));
}

QString crescentPath(double cx, double cy, double d, double r1, double r2, bool left) {
  const double s = left ? -1 : 1;
  // Distance from the r2 centre to the line through both crossing points, for centres d apart; d
  // must not be 0. With d, r1 and r2 all 10, k is 5 and e about 8.66.
  const double k = (d * d + r2 * r2 - r1 * r1) / (2 * d);
  // Circles that do not cross would give a negative root; clamping makes the end points coincide
  // instead of yielding NaN.
  const double e = std::sqrt(std::max(0.0, r2 * r2 - k * k));
  const double x = cx + s * k;
  const int outer = left ? 0 : 1;
  return QStringLiteral("M%1 %2 A%3 %3 0 1 %4 %1 %5 A%6 %6 0 0 %7 %1 %2 Z")
      .arg(d2(x), d2(cy - e), d2(r1), QString::number(outer), d2(cy + e), d2(r2), QString::number(1 - outer));
}

}  // namespace tq::kit
