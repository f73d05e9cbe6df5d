#pragma once
// The tuner's smoothing: turns the engine's raw pitch frames into steady readings.
// Frames close to the current estimate (40 cents) join a weighted hold of the last eight, from
// which every frame more than 3 cents from the newest leaves: a steady note is averaged, a pitch
// that moves is followed at once instead of trailing the frames it left. A frame far from the
// estimate is held back as a candidate and the jump is taken only when the next frame confirms it
// (within 30 cents), so a single stray octave or harmonic never shows. Trace lines
// go to the audio engine's trace log, a reading's at most every 5 s. Main thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/js_json.h"
#include "tuner/reading.h"

namespace tq::tuner {

inline constexpr double TUNER_MIN_CLARITY = 0.5;
inline constexpr double TUNER_HOLD_CENTS = 40;
inline constexpr double TUNER_JUMP_CENTS = 30;
inline constexpr double TUNER_SETTLE_CENTS = 3;
inline constexpr double TUNER_DRIFT_CENTS = 0.5;
inline constexpr std::size_t TUNER_HOLD_FRAMES = 8;
inline constexpr std::int64_t TUNER_TRACE_EVERY_MS = 5000;

struct PitchFrame {
  double hz = 0;
  std::optional<double> clarity;
  double rms = 0;
  bool refined = false;
  std::optional<double> sampleRate;
  std::optional<double> postedMs;  // when the capture handed the frame's last hop over (steady clock)
};

class TunerSmoother {
 public:
  using Trace = std::function<void(const std::string& line)>;
  explicit TunerSmoother(Trace trace, const Clock* clock = nullptr);
  // A new run against the reference pitch: the estimate, the hold and the candidates start empty.
  void start(double a4Hz);
  void setReference(double a4Hz);
  double reference() const { return refHz_; }
  // A reading for the frame, or nothing when the frame is ignored or held back.
  std::optional<TunerReading> frame(const PitchFrame& f);
  double estimate() const { return estHz_; }

 private:
  struct Held {
    double hz, weight;
  };
  Trace trace_;
  const Clock* clock_;
  double refHz_ = 440;
  double estHz_ = 0;
  double lastHz_ = 0;     // the newest frame taken
  double lastStep_ = 0;   // cents from the frame before it
  std::deque<Held> hold_;
  std::vector<Held> candidates_;
  std::optional<std::int64_t> lastTraceMs_;
};

// An "onTuner" event's payload; missing fields stay empty.
PitchFrame pitchFrameFromEvent(const Json& payload);

}  // namespace tq::tuner
