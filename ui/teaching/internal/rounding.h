#pragma once
#include <cmath>
#include <cstdint>

namespace tq::teaching {

// Math.round: to the nearest whole number, halves up.
inline double jsRound(double v) { return std::floor(v + 0.5); }
inline std::int64_t roundCents(double v) { return static_cast<std::int64_t>(jsRound(v)); }

}  // namespace tq::teaching
