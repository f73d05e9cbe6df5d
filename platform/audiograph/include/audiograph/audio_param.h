#pragma once
// A parameter of a node with an automation timeline: set, linear and exponential ramps, set-target,
// cancel and cancel-and-hold, each placed at an exact sample frame. The control thread schedules
// (the calls post commands); the audio thread owns the timeline and computes one value per frame.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audiograph/frames.h"

namespace tq::audiograph {

class Context;

enum class AutomationRate { audio, control };

struct AutomationEvent {
  enum class Type { setValue, linearRamp, exponentialRamp, setTarget };
  Type type = Type::setValue;
  double timeSec = 0;
  double value = 0;
  double timeConstantSec = 0;
};

// The audio thread's half: sorted events and the state of the segment being played. Its storage is
// reserved once: an insert into a full timeline is refused (the caller counts it) rather than
// allocate, and one spare slot lets a hold always be placed.
class AutomationTimeline {
 public:
  static constexpr std::size_t kCapacity = 64;
  explicit AutomationTimeline(double initial);

  bool insert(const AutomationEvent& e, double nowSec);  // false: full, the event was refused
  void cancel(double fromSec);
  void cancelAndHold(double atSec, double nowSec);

  double valueAt(double tSec);  // advances: times must not decrease between calls
  double peekAt(double tSec) const;
  // When a started set-target runs on unchanged through tEndSec: its target, start value, start
  // time and time constant, so a quantum can be filled without an exponential per frame.
  bool steadyTarget(double tEndSec, double& target, double& startValue, double& startSec, double& tau) const;
  // When the value at the last valueAt() lies on a ramp that runs on through tEndSec: the ramp's
  // whole change (linear) or factor (exponential) and its length, so a quantum can be filled with
  // one add or one multiply per frame.
  bool steadyRamp(double tEndSec, bool& exponential, double& change, double& spanSec) const;
  // When the value at the last valueAt() holds unchanged through tEndSec (nothing before then
  // changes it), so a quantum is filled with that one value.
  bool steadyHold(double tEndSec) const;
  bool idle() const { return head_ == events_.size(); }
  double current() const { return state_.value; }
  void compact();

 private:
  struct State {
    std::size_t index = 0;
    double prevTime = 0;
    double prevValue = 0;
    double value = 0;
    bool targetStarted = false;
    double targetStartValue = 0;
  };
  double evaluate(State& s, double t) const;
  std::vector<AutomationEvent> events_;
  std::size_t head_ = 0;
  State state_;
};

class AudioParam {
 public:
  AudioParam(std::weak_ptr<Context> context, float defaultValue, float minValue, float maxValue,
             AutomationRate rate)
      : AudioParam(std::move(context), defaultValue, minValue, maxValue, rate, defaultValue) {}
  // Stands at `initialValue` until its first event. Unlike a setValue() at the clock's time, which
  // a clock read earlier (a voice's start, before a waking output's burst) would schedule after.
  AudioParam(std::weak_ptr<Context> context, float defaultValue, float minValue, float maxValue,
             AutomationRate rate, float initialValue);

  // Control thread.
  float value() const { return lastValue_.load(std::memory_order_relaxed); }
  float defaultValue() const { return default_; }
  void setValue(float v);  // as setValueAtTime(v, currentTime)
  AudioParam& setValueAtTime(float v, double timeSec);
  AudioParam& linearRampToValueAtTime(float v, double timeSec);
  AudioParam& exponentialRampToValueAtTime(float v, double timeSec);
  AudioParam& setTargetAtTime(float target, double startSec, double timeConstantSec);
  AudioParam& cancelScheduledValues(double fromSec);
  AudioParam& cancelAndHoldAtTime(double atSec);

  // A glide placed on the audio clock when it reaches the audio thread: optionally a hold of the
  // value there, a set-target from there, and optionally the target pinned exactly pinAfterSec
  // later. One command, so every event moves with its arrival however late that is.
  enum class HoldFirst { no, yes };
  struct Glide {
    float target = 0;
    double timeConstantSec = 0;
    HoldFirst hold = HoldFirst::no;
    double pinAfterSec = -1;  // negative: no pin
  };
  AudioParam& glideFromArrival(const Glide& glide);

  // Audio thread: fills the values of one quantum; k-rate params hold the first frame's value.
  void computeQuantum(FrameCount startFrame, int frames, double sampleRate);
  bool constant() const { return constant_; }
  const float* values() const { return values_; }
  float first() const { return values_[0]; }

 private:
  void post(AutomationEvent e);
  std::weak_ptr<Context> context_;
  float default_, min_, max_;
  AutomationRate rate_;
  // Shared with queued commands, so a node dropped before they run leaves nothing dangling.
  std::shared_ptr<AutomationTimeline> timeline_;
  bool constant_ = true;
  float values_[kQuantumFrames] = {};
  // The audio thread writes each quantum's last value and setValue() the one it set; value() reads it
  // relaxed, as a lone number with nothing else to order.
  std::atomic<float> lastValue_;
};

}  // namespace tq::audiograph
