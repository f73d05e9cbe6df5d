#pragma once
// Math.round as the stored values were rounded: halves go up, -2.5 to -2.

#include <cmath>

namespace tq::db {

inline double jsRound(double v) { return std::floor(v + 0.5); }

}  // namespace tq::db
