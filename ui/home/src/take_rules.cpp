/*
 * Sums up the metronome for a take: running at either end counts as with click, and the tempo at
 * the stop is preferred.
 */
#include "home/take_rules.h"

#include "rhythm/meter.h"

namespace tq::home {

TakeClick takeClick(const MetronomeMoment& atStart, const MetronomeMoment& atStop) {
  TakeClick t;
  t.withClick = atStart.running || atStop.running;
  if (!t.withClick) return t;
  t.bpm = static_cast<int>(rhythm::roundHalfUp(atStop.running ? atStop.bpm : atStart.bpm));
  t.accompaniment = atStart.drums || atStop.drums ? "drums" : "click";
  return t;
}

}  // namespace tq::home
