/*
 * Turns tempos into bar lengths in milliseconds and builds from them, on first use, the one shared
 * table of the tour's delays.
 */
#include "tour/timing.h"

#include <cmath>

namespace tq::tour {

// At 120 bpm a bar of 4 beats lasts 60000 / 120 * 4 = 2000 ms.
double barMs(double bpm, int beats) { return std::round(60000.0 / bpm * beats); }

const AfterTimes& AFTER() {
  static const AfterTimes times = [] {
    const double bar = barMs(HOME_BPM);
    const double gpBar = barMs(GP_DEMO_BPM);
    return AfterTimes{bar,  bar + 1000, 2 * bar - 500, 4500, 3200, 4400, 3 * gpBar, tourTransitionMs(1500),
                      tourTransitionMs(1100), tourTransitionMs(500)};
  }();
  return times;
}

}  // namespace tq::tour
