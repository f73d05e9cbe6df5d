#pragma once
// The count-in that leads into a take, a score or a chart: one click a beat from `startAt`, the
// first beat of each bar accented, and a tail of clicks after the musical zero that carries the bar
// on. Playing starts at the go point, the first beat of the last count-in bar, so a sound that
// needs a moment to start is already running when the zero comes. Pure; any thread.

#include <vector>

namespace tq::rhythm {

inline constexpr double COUNTIN_ACCENT_GAIN = 1.0;
inline constexpr double COUNTIN_NORMAL_GAIN = 0.62;

struct CountInClick {
  double atSec = 0;
  int slot = 1;  // 2 on the first beat of a bar, else 1
  double gain = COUNTIN_NORMAL_GAIN;
};

struct CountInPlan {
  std::vector<CountInClick> clicks;
  double zeroTime = 0;  // the musical zero: where bar one begins
  double goTime = 0;
  double endTime = 0;   // the last tail click
  int total = 0;        // count-in beats before the zero
  int goAt = 1;         // 1-based beat of the go point
  double secPerBeat = 0;
};

struct CountInRequest {
  double bars = 1;
  double beatsPerBar = 4;
  double secPerBeat = 0.5;
  double startAt = 0;
  double tailBeats = 2;
  double accentGain = COUNTIN_ACCENT_GAIN;
  double normalGain = COUNTIN_NORMAL_GAIN;
};

CountInPlan standardCountInPlan(const CountInRequest& request);

// The beat counts alone: beats before the zero, the 1-based go beat, and the beat after the tail.
struct CountInBeats {
  int total = 0;
  int goAt = 1;
  int endAt = 1;
};
CountInBeats countInPlan(double bars, double beatsPerBar, double tailBeats = 2);

// A bounce of a band render (its musical zero at bandZeroSec of the render) with takes (each one's
// zero at its start minus its origin in its file) after a count-in of preRollMinSec: musical time 0
// falls at the latest of them, so the count-in ends there and every take and the band reach it.
// Starts below 0 or not numbers count as 0; origins only when above 0.
struct BounceAlignment {
  double preRollSec = 0;          // output time of musical time 0
  double bandShiftSec = 0;        // how far the band's render moves right
  std::vector<double> takeAtSec;  // output time where each take's file begins
};
BounceAlignment alignBounce(double bandZeroSec, const std::vector<double>& takeStarts,
                            const std::vector<double>& origins, double preRollMinSec = 0);

}  // namespace tq::rhythm
