/*
 * Keeps a list of recorders that can be stopped and lets one key press stop the newest active one.
 * A true result from spaceStops means the press was used up.
 */
#include "recording/stoppers.h"

#include "base/clock.h"

namespace tq::recording {

namespace {

// A missing or throwing check counts as inactive, so one broken entry cannot block the others.
bool reportsActive(const RecordingStopperOps& ops) {
  if (!ops.isActive) return false;
  try {
    return ops.isActive();
  } catch (...) {
    return false;
  }
}

}  // namespace

RecordingStoppers::RecordingStoppers(const Clock* clock) : clock_(clock) {}

std::int64_t RecordingStoppers::nowMs() const { return (clock_ ? *clock_ : processClock()).nowMs(); }

std::function<void()> RecordingStoppers::add(RecordingStopperOps stopper) {
  const std::uint64_t id = ++next_;
  stoppers_.push_back({id, std::move(stopper)});
  // Removal goes by id, so calling it twice does no harm. It captures this and must not run after
  // the registry is destroyed.
  return [this, id] { stoppers_.remove_if([id](const Entry& e) { return e.id == id; }); };
}

bool RecordingStoppers::anyActive() const {
  for (const Entry& e : stoppers_)
    if (reportsActive(e.ops)) return true;
  return false;
}

bool RecordingStoppers::spaceStops() {
  const std::int64_t now = nowMs();
  // Presses shortly after a stop are swallowed, so they do not stop a second recorder. A negative
  // time means there is no recent stop.
  if (lastStopMs_ >= 0 && now - lastStopMs_ < SPACE_SWALLOW_MS) return true;
  lastStopMs_ = -1;
  for (auto it = stoppers_.rbegin(); it != stoppers_.rend(); ++it) {
    if (!reportsActive(it->ops)) continue;
    lastStopMs_ = now;
    // A copy: the stop may remove its own entry.
    const auto stop = it->ops.stop;
    try {
      if (stop) stop();
    } catch (...) {
    }
    // Leave at once, since the stop may have erased the entry the iterator points to.
    return true;
  }
  return false;
}

RecordingStoppers& recordingStoppers() {
  static RecordingStoppers stoppers;
  return stoppers;
}

}  // namespace tq::recording
