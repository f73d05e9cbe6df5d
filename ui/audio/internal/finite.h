#pragma once
// What a setter takes from the page: a number that is not finite counts as the fallback.
#include <cmath>

namespace tq::audio {

inline double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace tq::audio
