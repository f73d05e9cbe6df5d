#pragma once
// The outlines of the lit glass shapes (stadium, bite plates, arc capsule, crescent) as SVG path
// text, and the glass layer constants. Pure; any thread.

#include <QString>
#include <optional>

namespace tq::kit {

struct GlassLayers {
  double veilTop, veilBottom;
  double rim[3];
  double inner, shadow, divider;
};
inline constexpr GlassLayers GLASS{0.04, 0.02, {0.2, 0.03, 0.09}, 0.04, 0.6, 0.18};
inline constexpr double GLASS_SOFT = 0.75;
inline constexpr double GLASS_PAD = 28;
// The soft variant multiplies every layer but the divider by GLASS_SOFT.
GlassLayers glassLayers(bool soft);

// A w by h rectangle with its corners rounded to r (h / 2 by default: a stadium).
QString stadiumPath(double w, double h, std::optional<double> r = std::nullopt);
// Left corners rounded, the right edge a round bite of radius `bite`; the right plate is its mirror.
QString bitePlateLeft(double w, double h, double bite, double r);
QString bitePlateRight(double w, double h, double bite, double r);
// A band bent along a circle of mid-line radius R, hanging below the centre, its inner edge
// touching (cx, y) at its middle; coordinates written with two decimals.
QString arcCapsulePath(double length, double thickness, double R, double cx, double y);
// What circle A (radius r1, at distance d to the `left` or right of B) leaves outside circle B
// (radius r2, centred at cx, cy).
QString crescentPath(double cx, double cy, double d, double r1, double r2, bool left);

}  // namespace tq::kit
