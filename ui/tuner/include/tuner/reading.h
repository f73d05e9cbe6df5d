#pragma once
// One tuner reading: the nearest equal-tempered note to a frequency, against a chosen A4.

#include <optional>
#include <string_view>

namespace tq::tuner {

inline constexpr double TUNER_TOLERANCE_CENTS = 3;

struct TunerReading {
  double hz = 0;             // the frequency the reading is for (the smoothed estimate)
  std::string_view note;     // C, C#, ... B (sharps only)
  int octave = 0;            // scientific: middle C is C4
  double cents = 0;          // -50..+50, positive when sharp
  double clarity = 0;
  bool inTune = false;
  std::optional<double> rawCents;  // the unsmoothed frequency against the same note; may pass ±50
};

// A pitch exactly between two notes belongs to the upper one, at -50 cents.
TunerReading hzToTunerReading(double hz, double a4Hz, double clarity, double rawHz = 0);

}  // namespace tq::tuner
