#pragma once
// The tempo dial: a 270° ring dragged round to set the tempo, with the start/stop button in its
// middle. Its geometry (hit test, angle to tempo, progress, knob) is pure; `DialGesture` is the
// press/move/release state machine on an injected clock, so that the store is told at most once per
// 40 ms while a finger moves and once more when it lifts. Angles are clockwise from the positive x
// axis with y growing downwards, so the ring's gap sits at the bottom. Main thread for the gesture;
// the functions are pure.

#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"

namespace tq::metronome {

inline constexpr double DIAL_START_DEG = 135;
inline constexpr double DIAL_SWEEP_DEG = 270;
inline constexpr double DIAL_RING_INSET_PX = 14;
inline constexpr double DIAL_DEFAULT_SIZE_PX = 260;
inline constexpr double DIAL_DEFAULT_MAX_BPM = 280;
inline constexpr double DIAL_MIN_BPM = 1;
inline constexpr double DIAL_MIN_PROGRESS = 0.004;
// A centre press that wanders farther than this becomes a ring drag.
inline constexpr double DIAL_TAP_SLOP_PX = 22;
inline constexpr double DIAL_COMMIT_INTERVAL_MS = 40;

enum class DialHit { none, centre, ring };

DialHit dialHitTest(double size, double x, double y);
// The angle past the sweep's start, with the bottom gap snapped to the nearer end (0..270).
double dialRelativeAngle(double size, double x, double y);
// Unrounded, 1..max, whatever the distance from the centre.
double dialTempoAt(double size, double maxBpm, double x, double y);
double dialProgress(double bpm, double maxBpm);
double dialRingRadius(double size);
struct DialPoint {
  double x = 0, y = 0;
};
DialPoint dialKnobAt(double size, double progress);

// The centre label ("START"/"STOP"): font size min(md, max(11, round(0.075 × size))) and its
// letter spacing, 3 at the md size and 2 below.
double dialLabelFontSize(double size, double fontMd);
double dialLabelSpacing(double size, double fontMd);
double dialIconSize(double size);

// The tempo number: whole while spinning, the value itself when whole, else one decimal.
std::string bpmWheelText(double value, bool spinning);

enum class DialMode { none, tap, ring };

struct DialCallbacks {
  std::function<void(int)> change;   // each committed tempo
  std::function<void(double)> live;  // the unrounded tempo on every ring move
  std::function<void(bool)> spin;    // a ring drag starts (true) or ends (false)
  std::function<void()> toggle;      // a tap on the centre button
  std::function<void()> tick;        // a tens crossing while haptics are on
};

class DialGesture {
 public:
  explicit DialGesture(const Clock& clock) : clock_(clock) {}
  void setCallbacks(DialCallbacks callbacks) { callbacks_ = std::move(callbacks); }
  void setSize(double size) { size_ = size; }
  void setMaxBpm(double maxBpm) { max_ = maxBpm; }
  void setHaptics(bool on) { haptics_ = on; }
  // The store's tempo; the first one also seeds the tens bucket.
  void setBpm(double bpm);

  // True when the dial takes the press.
  bool press(double x, double y);
  void move(double x, double y);
  void release();
  // The system took the gesture away.
  void cancel();

  DialMode mode() const { return mode_; }
  bool pressedLook() const { return pressed_; }
  bool spinning() const { return spinning_; }
  std::optional<double> dragValue() const { return drag_; }
  // What the ring shows: the drag value while dragging, else the store's tempo.
  double progress() const;

 private:
  void startRing(double x, double y);
  void ringMove(double x, double y);
  void endRing();

  const Clock& clock_;
  DialCallbacks callbacks_;
  double size_ = DIAL_DEFAULT_SIZE_PX;
  double max_ = DIAL_DEFAULT_MAX_BPM;
  bool haptics_ = false;
  double bpm_ = 0;
  bool seeded_ = false;
  DialMode mode_ = DialMode::none;
  bool pressed_ = false;
  bool spinning_ = false;
  std::optional<double> drag_;
  std::optional<double> lastCommitMs_;
  int lastBucket_ = 0;
  double pressX_ = 0, pressY_ = 0;
};

}  // namespace tq::metronome
