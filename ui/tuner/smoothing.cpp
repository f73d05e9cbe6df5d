/*
 * Turns raw pitch frames into steady tuner readings. A clear frame near the running estimate joins
 * a short hold, whose weighted mean becomes the new estimate; a far one waits as a candidate until
 * the next frame agrees with it. The estimate is then read against the reference A4, along with
 * the frame's own frequency. start() sets the reference and clears the state carried between
 * frames, while setReference() changes the reference alone.
 */
#include "tuner/smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/js_json.h"

namespace tq::tuner {
namespace {

double centsBetween(double a, double b) { return 1200 * std::log2(a / b); }

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

TunerSmoother::TunerSmoother(Trace trace, const Clock* clock) : trace_(std::move(trace)), clock_(clock) {}

void TunerSmoother::start(double a4Hz) {
  refHz_ = a4Hz;
  lastTraceMs_.reset();
  estHz_ = lastHz_ = lastStep_ = 0;
  hold_.clear();
  candidates_.clear();
  if (trace_) trace_("tuner start: A4=" + jsNumber(a4Hz) + " Hz");
}

void TunerSmoother::setReference(double a4Hz) {
  refHz_ = a4Hz;
  if (trace_) trace_("tuner reference: A4=" + jsNumber(a4Hz) + " Hz");
}

std::optional<TunerReading> TunerSmoother::frame(const PitchFrame& f) {
  if (!std::isfinite(f.hz) || f.hz <= 0) return std::nullopt;
  const double raw = f.clarity && std::isfinite(*f.clarity) ? *f.clarity : 0;
  const double clarity = std::clamp(raw, 0.0, 1.0);
  if (clarity < TUNER_MIN_CLARITY) return std::nullopt;
  // Squaring lets clear frames dominate: at clarity 0.5 a frame weighs 0.25, at 1 it weighs 1, and
  // refinement doubles either.
  const double weight = clarity * clarity * (f.refined ? 2 : 1);

  if (estHz_ == 0 || std::abs(centsBetween(f.hz, estHz_)) <= TUNER_HOLD_CENTS) {
    candidates_.clear();
    const double step = lastHz_ > 0 ? centsBetween(f.hz, lastHz_) : 0;
    // Two steps running in the same direction mean the pitch is moving, so older frames must not
    // drag the mean. Frames at 3.6, 3.0 and 2.4 cents step by -0.6 twice, and the third is read at
    // 2.4; 0, 0.6, 0 turns back and stays averaged.
    const bool drifting = std::abs(step) >= TUNER_DRIFT_CENTS && std::abs(lastStep_) >= TUNER_DRIFT_CENTS &&
                          (step > 0) == (lastStep_ > 0);
    lastHz_ = f.hz;
    lastStep_ = step;
    if (drifting) hold_.clear();
    hold_.push_back({f.hz, weight});
    while (hold_.size() > TUNER_HOLD_FRAMES) hold_.pop_front();
    // The newest frame is 0 cents from itself, so it survives and the mean has something to work
    // on.
    std::erase_if(hold_, [&](const Held& h) { return std::abs(centsBetween(h.hz, f.hz)) > TUNER_SETTLE_CENTS; });
    double sum = 0, weighted = 0;
    for (const Held& h : hold_) {
      sum += h.weight;
      weighted += h.hz * h.weight;
    }
    estHz_ = sum > 0 ? weighted / sum : f.hz;
  } else if (!candidates_.empty() && std::abs(centsBetween(f.hz, candidates_.back().hz)) <= TUNER_JUMP_CENTS) {
    estHz_ = f.hz;
    // The confirming step is kept, so a further step the same way already counts as drift.
    lastStep_ = centsBetween(f.hz, candidates_.back().hz);
    lastHz_ = f.hz;
    hold_.assign(1, {f.hz, weight});
    candidates_.clear();
  } else {
    // Replaces an older candidate: after 220 Hz, a stray 330 gives way to 262, which 263 then
    // confirms.
    candidates_.assign(1, {f.hz, weight});
    return std::nullopt;
  }

  TunerReading reading = hzToTunerReading(estHz_, refHz_, clarity, f.hz);
  const std::int64_t now = (clock_ ? *clock_ : processClock()).nowMs();
  if (trace_ && (!lastTraceMs_ || now - *lastTraceMs_ >= TUNER_TRACE_EVERY_MS)) {
    lastTraceMs_ = now;
    trace_("tuner reading: rawHz=" + fixed(f.hz, 4) + " A4=" + jsNumber(refHz_) + " cents=" + fixed(reading.cents, 2) +
           " rawCents=" + fixed(reading.rawCents.value_or(0), 2) +
           " sr=" + (f.sampleRate ? jsNumber(*f.sampleRate) : std::string("unknown")) +
           " refined=" + (f.refined ? "true" : "false"));
  }
  return reading;
}

PitchFrame pitchFrameFromEvent(const Json& p) {
  PitchFrame f;
  if (!p.is_object()) return f;
  auto number = [&](const char* key) -> std::optional<double> {
    if (p.contains(key) && p[key].is_number()) return p[key].get<double>();
    return std::nullopt;
  };
  f.hz = number("hz").value_or(0);
  f.clarity = number("clarity");
  f.rms = number("rms").value_or(0);
  f.refined = p.contains("refined") && p["refined"].is_boolean() && p["refined"].get<bool>();
  f.sampleRate = number("sampleRate");
  f.postedMs = number("postedMs");
  return f;
}

}  // namespace tq::tuner
