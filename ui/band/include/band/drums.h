#pragma once
// The drummer's bar: the groove of the bar's slot from patterns or (outside 4/4) meter cells, two-bar
// cycles played in halves, fills at phrase ends, ride-hand softening and per-slot dynamics, sixteenth
// thinning, and the crash at the seam after a fill or at a chorus's start. Called by the bar loop for
// every bar while the drums are on; every random choice comes from the band stream it is handed.
// Interface thread.

#include <QString>
#include <vector>

#include "band/patterns.h"
#include "band/styles.h"
#include "charts/meters.h"

namespace tq::band {

inline constexpr const char* ANTICIPATION_MARK = "~ant";

// One generated note of the band, in the order the bar loop produced it.
struct ArrangerEvent {
  int bar = 0;          // compiled bar
  double beatFrac = 0;  // quarters from that bar's start
  Instrument inst = Instrument::drums;
  int note = 0;
  int vel = 100;
  double durBeats = 0;
  PatternSlot slot = PatternSlot::A;
  QString patternId;
  bool operator==(const ArrangerEvent&) const = default;
};

struct GmDrum {
  const char* name;
  int key;
};
const std::vector<GmDrum>& GM_DRUMS();
inline constexpr int GM_DRUM_MIN = 35;
inline constexpr int GM_DRUM_MAX = 81;
bool isGmDrumNote(double note);

struct DrumBar {
  int bar = 0;
  charts::BarMeter meter;
  PatternSlot slot = PatternSlot::A;  // A or B
  bool fillBar = false;
  bool firstOfChorus = false;
};

// What the drummer carries from bar to bar.
struct DrumState {
  PatternRef cycle;  // the two-bar pattern being played, if any
  int cyclePosition = 0;
  bool havePrevious = false;
  int previousBar = 0;
  bool previousWasFill = false;
  double previousLength = 4;
  double previousPulse = 1;
  std::vector<double> previousAccents;  // starts of the previous bar's kept notes that are not timekeeping
  void forgetCycle() {
    cycle.reset();
    cyclePosition = 0;
  }
};

void drumStep(const Style& style, const DrumBar& bar, const Rng& bandStream, DrumState& state,
              std::vector<ArrangerEvent>& out);

}  // namespace tq::band
