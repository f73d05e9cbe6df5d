/*
 * Turns touches and mouse presses on a strip of keys into notes for a voice, and tells a swipe
 * from a tap. Touch and mouse notes pass through start and release, which share held_, so a note
 * is sounding exactly once however many fingers rest on it. MIDI notes are kept apart and only
 * light keys. Delays run on borrowed timers, while two timers of their own free the voice when it
 * falls idle. Input sets the voice up on demand, and hidden tears it down.
 */
#include "piano/strip_player.h"

#include <cmath>

#include "foundation/timers.h"

namespace tq::piano {

StripPlayer::StripPlayer(StripVoice voice, StripEvents events, TimerFactory makeTimer)
    : voice_(std::move(voice)), events_(std::move(events)), makeTimer_(std::move(makeTimer)) {
  // These two stay outside timers_, so dropAll can cancel the pool without stopping a planned idle
  // check.
  idle_ = makeTimer_();
  warm_ = makeTimer_();
}

StripPlayer::~StripPlayer() {
  // The callbacks capture this, so none may fire once the player is gone.
  idle_->cancel();
  warm_->cancel();
  for (auto& t : timers_) t->cancel();
}

int StripPlayer::pendingTaps() const {
  int n = 0;
  for (const auto& [id, t] : touches_) n += t.pending ? 1 : 0;
  return n;
}

// Reuses a returned timer before making one. timers_ keeps ownership and only grows, so the lent
// pointer stays valid for the player's life.
foundation::OneShotTimer* StripPlayer::borrowTimer() {
  if (free_.empty()) {
    timers_.push_back(makeTimer_());
    return timers_.back().get();
  }
  foundation::OneShotTimer* t = free_.back();
  free_.pop_back();
  return t;
}

// Null is ignored, so hidden and dropAll can pass the timer of a touch that isn't waiting.
void StripPlayer::returnTimer(foundation::OneShotTimer* timer) {
  if (!timer) return;
  timer->cancel();
  free_.push_back(timer);
}

void StripPlayer::ensureSetUp() {
  if (!setUp_) {
    if (voice_.setUp) voice_.setUp();
    setUp_ = true;
  }
  idle_->cancel();
}

// Loads the bank now so the first real touch finds it ready, and frees the voice again if nobody plays.
void StripPlayer::shown() {
  ensureSetUp();
  warm_->start(kStripWarmMs, [this] {
    // Playing doesn't cancel warm_, so the check on held_ keeps it from stopping a voice in use.
    if (held_.empty() && voice_.stopIfIdle) voice_.stopIfIdle();
  });
}

void StripPlayer::hidden() {
  for (auto& [id, t] : touches_) returnTimer(t.timer);
  touches_.clear();
  for (auto& t : timers_) t->cancel();
  // Rebuilt from timers_ because some timers are lent to tap notes that no touch refers to; this
  // way each is listed exactly once.
  free_.clear();
  for (auto& t : timers_) free_.push_back(t.get());
  idle_->cancel();
  warm_->cancel();
  held_.clear();
  mouseNote_ = -1;
  if (setUp_ && voice_.teardown) voice_.teardown();
  setUp_ = false;
  if (events_.litChanged) events_.litChanged();
}

void StripPlayer::start(int note) {
  if (held_.count(note)) return;
  held_.insert(note);
  idle_->cancel();
  if (voice_.on) voice_.on(note, kStripVelocity);
  if (events_.played) events_.played();
  if (events_.litChanged) events_.litChanged();
}

void StripPlayer::release(int note) {
  // Only the first release of a note counts. A second finger lifting later, or a tap's timer
  // firing late, finds nothing to erase and sends no second off.
  if (!held_.erase(note)) return;
  if (voice_.off) voice_.off(note);
  if (events_.litChanged) events_.litChanged();
  afterRelease();
}

void StripPlayer::afterRelease() {
  if (!held_.empty()) return;
  idle_->start(kStripIdleMs, [this] {
    if (held_.empty() && voice_.stopIfIdle) voice_.stopIfIdle();
  });
}

void StripPlayer::touchStart(int point, int note, double x, double y, bool bottomEdge) {
  ensureSetUp();
  // A point number that is still in use means its end never arrived, so the old touch is cancelled
  // first and its note doesn't hang.
  if (touches_.count(point)) touchCancel(point);
  Touch t;
  t.note = note;
  t.x0 = x;
  t.y0 = t.y = y;
  if (note >= 0 && bottomEdge) {
    // Held back: the finger may be starting a swipe up rather than playing.
    t.pending = true;
    t.timer = borrowTimer();
    t.timer->start(kStripEdgeHoldMs, [this, point] {
      // Looked up again by number, since the touch may have ended or turned into a swipe during
      // the wait.
      auto it = touches_.find(point);
      if (it == touches_.end() || !it->second.pending) return;
      Touch& held = it->second;
      held.pending = false;
      returnTimer(held.timer);
      held.timer = nullptr;
      // Must be read before start, which adds the note to held_. It is true only for the finger
      // that began the note, so a swipe by another finger on that key doesn't silence it.
      held.sounding = !held_.count(held.note);
      start(held.note);
    });
  } else if (note >= 0) {
    t.sounding = !held_.count(note);
    start(note);
  }
  touches_[point] = t;
}

void StripPlayer::touchMove(int point, double x, double y) {
  auto it = touches_.find(point);
  if (it == touches_.end()) return;
  Touch& t = it->second;
  t.y = y;
  if (t.swiping) return;
  // y grows downwards, so a swipe counts upwards on the strip and downwards on the sheet. From y0
  // 90 to y 40, along is 50 on the strip and -50 on the sheet.
  const double along = sheet_ ? y - t.y0 : t.y0 - y;
  const double across = x - t.x0;
  if (along > kSwipeTakeOverPx && std::abs(along) > kSwipeSlope * std::abs(across)) {
    t.swiping = true;
    if (t.pending) {
      t.pending = false;
      returnTimer(t.timer);
      t.timer = nullptr;
    }
    if (t.sounding) {
      t.sounding = false;
      release(t.note);
    }
  }
}

void StripPlayer::endTouch(int point, bool allowTap) {
  auto it = touches_.find(point);
  if (it == touches_.end()) return;
  const Touch t = it->second;
  touches_.erase(it);
  if (t.swiping) {
    const double along = sheet_ ? t.y - t.y0 : t.y0 - t.y;
    if (allowTap && along > kSwipeCommitPx && events_.swiped) events_.swiped();
    return;
  }
  if (t.pending) {
    returnTimer(t.timer);
    // Moving up too far spoils the tap. A note that is already held is left alone, as the tap's
    // own off would cut it short.
    if (!allowTap || t.y0 - t.y >= kStripTapCancelPx || held_.count(t.note)) return;
    // A quick tap at the edge: a short note of its own.
    start(t.note);
    foundation::OneShotTimer* off = borrowTimer();
    const int note = t.note;
    off->start(kStripTapMs, [this, off, note] {
      returnTimer(off);
      release(note);
    });
    return;
  }
  // Any finger lifted from a key releases it, even when another finger still rests there.
  if (t.note >= 0 && t.note != mouseNote_) release(t.note);
}

void StripPlayer::touchEnd(int point) { endTouch(point, true); }
void StripPlayer::touchCancel(int point) { endTouch(point, false); }

void StripPlayer::mouseDown(int note) {
  ensureSetUp();
  // Repeated calls for the same key are harmless, so a moving pointer can report its key each
  // time; a negative note means no key and just releases the last one.
  if (note == mouseNote_) return;
  mouseUp();
  if (note < 0) return;
  mouseNote_ = note;
  start(note);
}

void StripPlayer::mouseUp() {
  if (mouseNote_ < 0) return;
  const int note = mouseNote_;
  mouseNote_ = -1;
  release(note);
}

void StripPlayer::midiNote(int note, bool on) {
  // The engine already sounds MIDI notes; the strip only lights them.
  const bool changed = on ? midi_.insert(note).second : midi_.erase(note) > 0;
  if (on && events_.played) events_.played();
  if (changed && events_.litChanged) events_.litChanged();
}

void StripPlayer::dropAll() {
  for (auto& [id, t] : touches_) {
    returnTimer(t.timer);
    t.timer = nullptr;
    t.pending = false;
    t.sounding = false;
  }
  touches_.clear();
  mouseNote_ = -1;
  for (auto& t : timers_) t->cancel();
  free_.clear();
  for (auto& t : timers_) free_.push_back(t.get());
  // A copy, because release erases from held_ during the loop.
  const std::set<int> notes = held_;
  for (int n : notes) release(n);
}

}  // namespace tq::piano
