/*
 * Turns scheduled parameter changes into a value for each frame of a quantum. AudioParam's
 * scheduling calls build events and post them to the context; when the command runs, the event
 * enters the AutomationTimeline, a list sorted by time with a cursor of what has been played. Once
 * per quantum computeQuantum() moves that cursor forward and fills the value array. Evaluation has
 * to go forward in time, since passed events are not visited again; looking ahead is done on a
 * copy of the cursor.
 */
#include "audiograph/audio_param.h"

#include <algorithm>
#include <cmath>

#include "audiograph/context.h"

namespace tq::audiograph {

using Type = AutomationEvent::Type;

// insert() stops at kCapacity, and the extra slot is left for the hold that cancelAndHold() may
// append. With the storage reserved here, neither has to allocate.
AutomationTimeline::AutomationTimeline(double initial) {
  events_.reserve(kCapacity + 1);
  state_.prevValue = initial;
  state_.value = initial;
}

// Drops the events already played and shifts the cursor by the same amount, so it still points at
// the same event: head 3 and index 4 become 0 and 1. The editing methods call this first and may
// then take events_[0] as the one being played or next.
void AutomationTimeline::compact() {
  if (head_ == 0) return;
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(head_));
  state_.index -= head_;
  head_ = 0;
}

// Returns false without a change when the list is full; the callers report that to the context.
bool AutomationTimeline::insert(const AutomationEvent& e, double nowSec) {
  compact();
  if (events_.size() >= kCapacity) return false;
  if (idle()) {
    // A ramp with nothing before it starts where the value stands now.
    state_.prevTime = std::max(state_.prevTime, nowSec);
    // Example: the value rests at 0.5 and at 2 s a ramp to 1 at 4 s arrives. It starts from 0.5 at
    // 2 s and passes 0.75 at 3 s. Without this the ramp would count from the last event's time and
    // jump on arrival.
    state_.prevValue = state_.value;
  }
  // upper_bound places an event after those with the same time, so events scheduled for one moment
  // are played in the order of their arrival.
  auto at = std::upper_bound(events_.begin(), events_.end(), e.timeSec,
                             [](double t, const AutomationEvent& x) { return t < x.timeSec; });
  // An event before the one being played would rewrite the past; it is placed after it.
  if (at == events_.begin() && !events_.empty() && state_.targetStarted) at = events_.begin() + 1;
  events_.insert(at, e);
  return true;
}

// Removes the events at or after the given time; since the list is sorted, cutting the tail is
// enough.
void AutomationTimeline::cancel(double fromSec) {
  compact();
  std::size_t keep = 0;
  while (keep < events_.size() && events_[keep].timeSec < fromSec) ++keep;
  // Nothing is left, so the event in progress is gone as well. A cancelled ramp falls back to the
  // value it started from, whereas a cancelled target stays at the value it had reached.
  if (keep == 0 && !events_.empty()) {
    const auto t = events_[0].type;
    if (t == Type::linearRamp || t == Type::exponentialRamp) state_.value = state_.prevValue;
    state_.targetStarted = false;
  }
  events_.resize(keep);
}

// Keeps what happens up to the given time, or up to now if that is later, and freezes the value
// reached there.
void AutomationTimeline::cancelAndHold(double atSec, double nowSec) {
  const double t = std::max(atSec, nowSec);
  // Read before the list is cut, since the value depends on the events about to be removed.
  const double v = peekAt(t);
  compact();
  std::size_t k = 0;
  while (k < events_.size() && events_[k].timeSec <= t) ++k;
  // A ramp crossing the hold time is shortened, not removed, so its path up to there is unchanged.
  // A linear ramp from 0 at 0 s to 1 at 4 s, held at 1 s, becomes a ramp to 0.25 at 1 s.
  if (k < events_.size() && (events_[k].type == Type::linearRamp || events_[k].type == Type::exponentialRamp)) {
    AutomationEvent cut = events_[k];
    cut.timeSec = t;
    cut.value = v;
    events_.resize(k);
    events_.push_back(cut);
    return;
  }
  events_.resize(k);
  if (events_.size() == events_.capacity()) {
    // Only a hold fills the spare slot, and after a hold or a ramp's end the value stands still:
    // this hold would change nothing. Anything else last gives way to the hold.
    const auto last = events_.back().type;
    if (last == Type::setValue || last == Type::linearRamp || last == Type::exponentialRamp) return;
    events_.pop_back();
  }
  events_.push_back({Type::setValue, t, v, 0});
}

// Plays events until it meets one that is not over at time t. A finished event updates the state
// and the loop continues; an unfinished one returns the value. It changes nothing but the state
// passed in, which lets peekAt() use it on a copy.
double AutomationTimeline::evaluate(State& s, double t) const {
  while (s.index < events_.size()) {
    const AutomationEvent& e = events_[s.index];
    switch (e.type) {
      case Type::setValue:
        if (t < e.timeSec) return s.value;
        s.prevTime = e.timeSec;
        s.prevValue = s.value = e.value;
        ++s.index;
        continue;
      case Type::linearRamp:
      case Type::exponentialRamp: {
        if (t >= e.timeSec) {
          s.prevTime = e.timeSec;
          s.prevValue = s.value = e.value;
          ++s.index;
          continue;
        }
        const double span = e.timeSec - s.prevTime;
        // Share of the ramp that has passed, held within 0 and 1. From 1 s to 3 s, the time 1.5 s
        // gives 0.25. A ramp without a positive span counts as complete, which also avoids
        // dividing by zero.
        const double f = span > 0 ? std::clamp((t - s.prevTime) / span, 0.0, 1.0) : 1.0;
        if (e.type == Type::linearRamp) {
          s.value = s.prevValue + (e.value - s.prevValue) * f;
        } else if (s.prevValue * e.value > 0) {
          // Equal times multiply by equal factors: halfway from 100 to 400 the value is 200, not
          // 250.
          s.value = s.prevValue * std::pow(e.value / s.prevValue, f);
        } else {
          s.value = s.prevValue;  // no exponential path through zero or a sign change
        }
        return s.value;
      }
      case Type::setTarget: {
        if (t < e.timeSec) return s.value;
        // The start value is taken once. Later calls compute from it and the time since the start,
        // so the result does not depend on how often the timeline is evaluated.
        if (!s.targetStarted) {
          s.targetStarted = true;
          s.targetStartValue = s.prevValue;
        }
        auto at = [&](double x) {
          const double tau = e.timeConstantSec;
          // A time constant of zero means a jump to the target, and must not reach the division
          // below.
          if (tau <= 0) return e.value;
          // After one time constant about 37 percent of the distance is left: from 1 towards 0 the
          // value is then about 0.37.
          return e.value + (s.targetStartValue - e.value) * std::exp(-(x - e.timeSec) / tau);
        };
        // A target has no end of its own; the next event ends it. A set or another target does so
        // at its own time, a ramp at once.
        if (s.index + 1 < events_.size()) {
          const AutomationEvent& next = events_[s.index + 1];
          const bool ramp = next.type == Type::linearRamp || next.type == Type::exponentialRamp;
          if (ramp || t >= next.timeSec) {
            // A ramp after a running target starts from the target's value now.
            const double endT = ramp ? std::max(e.timeSec, std::min(t, next.timeSec)) : next.timeSec;
            s.prevTime = endT;
            s.prevValue = s.value = at(endT);
            s.targetStarted = false;
            ++s.index;
            continue;
          }
        }
        s.value = at(t);
        return s.value;
      }
    }
  }
  return s.value;
}

// Advances the shared cursor, and head_ records how many events compact() may drop. Call it with
// times that do not go back.
double AutomationTimeline::valueAt(double tSec) {
  state_.index = std::max(state_.index, head_);
  const double v = evaluate(state_, tSec);
  head_ = state_.index;
  return v;
}

// True if a single running decay covers everything up to tEndSec, and then gives its parameters.
// The target must already have started, so valueAt() has to be called for the quantum's first
// frame beforehand.
bool AutomationTimeline::steadyTarget(double tEndSec, double& target, double& startValue, double& startSec,
                                      double& tau) const {
  if (head_ >= events_.size() || !state_.targetStarted) return false;
  const AutomationEvent& e = events_[head_];
  if (e.type != Type::setTarget || e.timeConstantSec <= 0) return false;
  if (head_ + 1 < events_.size()) {
    const AutomationEvent& next = events_[head_ + 1];
    if (next.type == Type::linearRamp || next.type == Type::exponentialRamp || next.timeSec <= tEndSec) return false;
  }
  target = e.value;
  startValue = state_.targetStartValue;
  startSec = e.timeSec;
  tau = e.timeConstantSec;
  return true;
}

// True if the current ramp ends after tEndSec. The change is a difference for a linear ramp and a
// ratio for an exponential one: from 100 to 400 it is 300 or 4.
bool AutomationTimeline::steadyRamp(double tEndSec, bool& exponential, double& change, double& spanSec) const {
  const std::size_t i = std::max(state_.index, head_);
  if (i >= events_.size() || i != state_.index) return false;
  const AutomationEvent& e = events_[i];
  if ((e.type != Type::linearRamp && e.type != Type::exponentialRamp) || e.timeSec <= tEndSec) return false;
  spanSec = e.timeSec - state_.prevTime;
  if (spanSec <= 0) return false;
  exponential = e.type == Type::exponentialRamp;
  // evaluate() holds the value in this case, so a constant factor would not describe it.
  if (exponential && state_.prevValue * e.value <= 0) return false;
  change = exponential ? e.value / state_.prevValue : e.value - state_.prevValue;
  return true;
}

// True if the value cannot move up to tEndSec: either no event is left, or the next one is a set
// or a target that begins later.
bool AutomationTimeline::steadyHold(double tEndSec) const {
  const std::size_t i = std::max(state_.index, head_);
  if (i != state_.index) return false;
  if (i >= events_.size()) return true;
  // Before its time a set or a target leaves the value where it stands; a ramp moves it at once.
  const AutomationEvent& e = events_[i];
  return (e.type == Type::setValue || e.type == Type::setTarget) && !state_.targetStarted && tEndSec < e.timeSec;
}

// Works on a copy of the state, so a look ahead does not use up events.
double AutomationTimeline::peekAt(double tSec) const {
  State copy = state_;
  return evaluate(copy, tSec);
}

AudioParam::AudioParam(std::weak_ptr<Context> context, float defaultValue, float minValue, float maxValue,
                       AutomationRate rate, float initialValue)
    : context_(std::move(context)),
      default_(defaultValue),
      min_(minValue),
      max_(maxValue),
      rate_(rate),
      timeline_(std::make_shared<AutomationTimeline>(initialValue)),
      lastValue_(initialValue) {
  std::fill(std::begin(values_), std::end(values_), initialValue);
}

// The command shares ownership of the timeline and so can run after the AudioParam is gone. A
// refused event is counted at the context, as the caller has long returned by then.
void AudioParam::post(AutomationEvent e) {
  auto ctx = context_.lock();
  if (!ctx) return;
  ctx->post([t = timeline_, e, c = ctx.get()] {
    if (!t->insert(e, c->currentTime())) c->noteRefusedEvent();
  });
}

// Takes the time when the command runs, not when the method is called, so the glide starts without
// a jump however long the command waited.
AudioParam& AudioParam::glideFromArrival(const Glide& g) {
  auto ctx = context_.lock();
  if (!ctx) return *this;
  ctx->post([t = timeline_, g, c = ctx.get()] {
    const double now = c->currentTime();
    // The hold goes in first. The target has the same time and is therefore placed behind it,
    // which makes the held value the start of the decay.
    if (g.hold == HoldFirst::yes) t->cancelAndHold(now, now);
    if (!t->insert({Type::setTarget, now, g.target, std::max(0.0, g.timeConstantSec)}, now)) c->noteRefusedEvent();
    // A decay only approaches its target. With a time constant of 0.01 s and a pin after 0.05 s,
    // under 1 percent of the distance is left, and the pin closes it. A negative pin time means
    // none.
    if (g.pinAfterSec >= 0 && !t->insert({Type::setValue, now + g.pinAfterSec, g.target, 0}, now)) c->noteRefusedEvent();
  });
  return *this;
}

void AudioParam::setValue(float v) {
  auto ctx = context_.lock();
  if (!ctx) return;
  // Stored at once, before the event is played; computeQuantum() later replaces it with the
  // rendered value.
  lastValue_.store(v);
  setValueAtTime(v, ctx->currentTime());
}

// This and the other scheduling methods raise negative times to 0 and return the parameter for
// chaining. The value is not limited here; the range is applied when a quantum is computed.
AudioParam& AudioParam::setValueAtTime(float v, double timeSec) {
  post({AutomationEvent::Type::setValue, std::max(0.0, timeSec), v, 0});
  return *this;
}
AudioParam& AudioParam::linearRampToValueAtTime(float v, double timeSec) {
  post({AutomationEvent::Type::linearRamp, std::max(0.0, timeSec), v, 0});
  return *this;
}
AudioParam& AudioParam::exponentialRampToValueAtTime(float v, double timeSec) {
  post({AutomationEvent::Type::exponentialRamp, std::max(0.0, timeSec), v, 0});
  return *this;
}
// A negative time constant becomes 0, which evaluate() treats as a jump.
AudioParam& AudioParam::setTargetAtTime(float target, double startSec, double timeConstantSec) {
  post({AutomationEvent::Type::setTarget, std::max(0.0, startSec), target, std::max(0.0, timeConstantSec)});
  return *this;
}
AudioParam& AudioParam::cancelScheduledValues(double fromSec) {
  if (auto ctx = context_.lock()) ctx->post([t = timeline_, fromSec] { t->cancel(fromSec); });
  return *this;
}
AudioParam& AudioParam::cancelAndHoldAtTime(double atSec) {
  if (auto ctx = context_.lock())
    ctx->post([t = timeline_, atSec, c = ctx.get()] { t->cancelAndHold(atSec, c->currentTime()); });
  return *this;
}

// Expects at least 1 and at most kQuantumFrames frames. Clamping applies to the output alone, so
// the timeline keeps running on unclamped values and a ramp beyond the range keeps its slope.
void AudioParam::computeQuantum(FrameCount startFrame, int frames, double sampleRate) {
  auto clampV = [&](double v) { return static_cast<float>(std::clamp(v, double{min_}, double{max_})); };
  if (timeline_->idle()) {
    const float v = clampV(timeline_->current());
    // constant_ promises that the whole array equals its first value, so comparing that one value
    // is enough to skip the fill.
    if (!constant_ || values_[0] != v) std::fill(values_, values_ + kQuantumFrames, v);
    constant_ = true;
  } else if (rate_ == AutomationRate::control) {
    // At control rate the value at the first frame stands for the whole quantum.
    const float v = clampV(timeline_->valueAt(static_cast<double>(startFrame) / sampleRate));
    std::fill(values_, values_ + kQuantumFrames, v);
    constant_ = true;
  } else {
    // Both are saved because the next lines overwrite them, and the hold case needs them to decide
    // whether the array must be refilled.
    const bool wasConstant = constant_;
    const float was = values_[0];
    constant_ = false;
    const double t0 = static_cast<double>(startFrame) / sampleRate;
    const double tLast = static_cast<double>(startFrame + frames - 1) / sampleRate;
    // Has to come before the steady checks: it plays the events due by the first frame, and the
    // checks judge the state that results.
    const double first = timeline_->valueAt(t0);
    values_[0] = clampV(first);
    double target = 0, v0 = 0, start = 0, tau = 1, change = 0, span = 1;
    bool exponential = false;
    if (frames > 1 && timeline_->steadyHold(tLast)) {
      // Held (before the next event): every frame is the first, as it would be frame by frame.
      if (!wasConstant || was != values_[0]) std::fill(values_ + 1, values_ + kQuantumFrames, values_[0]);
      constant_ = true;
    } else if (frames > 1 && timeline_->steadyRamp(tLast, exponential, change, span)) {
      // Inside one ramp for the whole quantum: a constant step (linear) or factor (exponential)
      // per frame instead of a power per frame.
      double v = first;
      // The share of the ramp that one frame covers: for 0.5 s at 48000 Hz it is 1/24000. A linear
      // change of 1 then adds 1/24000 per frame; an exponential ratio of 4 multiplies by the
      // 24000th root of 4.
      const double frameShare = 1 / (span * sampleRate);
      const double step = exponential ? std::pow(change, frameShare) : change * frameShare;
      // The running value stays unclamped, so that limiting one frame does not bend the next. The
      // valueAt() call after the loop brings the timeline's own state to the last frame.
      for (int i = 1; i < frames; ++i) {
        v = exponential ? v * step : v + step;
        values_[i] = clampV(v);
      }
      (void)timeline_->valueAt(tLast);
    } else if (frames > 1 && timeline_->steadyTarget(tLast, target, v0, start, tau)) {
      // The decay advances by one constant factor per frame.
      double decay = std::exp(-(t0 - start) / tau);
      const double step = std::exp(-1 / (tau * sampleRate));
      for (int i = 1; i < frames; ++i) {
        decay *= step;
        values_[i] = clampV(target + (v0 - target) * decay);
      }
      (void)timeline_->valueAt(tLast);
    } else {
      // An event starts or ends within the quantum, so each frame asks the timeline.
      for (int i = 1; i < frames; ++i)
        values_[i] = clampV(timeline_->valueAt(static_cast<double>(startFrame + i) / sampleRate));
    }
    // With the last event played the list is emptied right away, and the next quantum takes the
    // cheap idle path.
    if (timeline_->idle()) timeline_->compact();
  }
  // Publishes the last rendered value. Relaxed order is enough for a single number that guards no
  // other data.
  lastValue_.store(values_[frames - 1], std::memory_order_relaxed);
}

}  // namespace tq::audiograph
