#include "audio/video_sync.h"

#include <algorithm>
#include <cmath>

namespace tq::audio {

VideoSync::VideoSync(std::function<VideoTransport()> transport, Warn warn)
    : transport_(std::move(transport)), warn_(std::move(warn)) {}

void VideoSync::mount(VideoElement* element) {
  if (!element) return;
  if (std::none_of(elements_.begin(), elements_.end(), [&](const Follow& f) { return f.element == element; }))
    elements_.push_back({element});
}

void VideoSync::unmount(VideoElement* element) {
  const auto it = std::find_if(elements_.begin(), elements_.end(), [&](const Follow& f) { return f.element == element; });
  if (it == elements_.end()) return;
  elements_.erase(it);
  element->pause();
}

void VideoSync::sync(bool force) {
  if (!hasSource_ || elements_.empty()) return;
  if (force) refused_ = false;
  const VideoTransport t = transport_();
  for (Follow& f : elements_) {
    VideoElement* e = f.element;
    if (!e->hasSource()) continue;
    double target = t.positionSec;
    if (const auto d = e->durationSec(); d && std::isfinite(*d)) target = std::min(target, *d);
    target = std::max(0.0, target);
    if (!t.playing) {
      // A pause's place is where the rendered sound ends: what the output still holds of it is
      // heard first, so the picture goes on with it rather than jumping there.
      const double ahead = target - e->currentTime();
      if (f.holdAt && (!force || *f.holdAt == target)) {
        // It runs on to its place and holds there by itself.
      } else if (force && !e->paused() && ahead >= 0 && ahead <= kVideoJumpSec * t.rate) {
        e->pauseAt(target);
        f.holdAt = target;
      } else {
        e->pause();
        if (force) e->seek(target);
        f.holdAt.reset();
      }
      f.driftSec = 0;
      f.settleDriftSec = 0;
      f.waitAt.reset();
      continue;
    }
    f.holdAt.reset();
    const double at = e->currentTime();
    const double drift = target - at;
    if (!force && f.waitAt && *f.waitAt == target) {
      // Nothing is heard yet (the start's lead and the output's queue): the picture waits.
      if (at != target) e->retime(target);
    } else if (force || std::abs(drift) > kVideoJumpSec) {
      e->seek(target);
      f.driftSec = 0;
      f.settleDriftSec = 0;
      f.waitAt = target;
    } else {
      f.waitAt.reset();
      f.driftSec += kVideoDriftSmoothing * (drift - f.driftSec);
      f.settleDriftSec += kVideoSettleSmoothing * (drift - f.settleDriftSec);
      const bool far = std::abs(f.driftSec) > kVideoRetimeSec * t.rate;
      if (far || std::abs(f.settleDriftSec) > kVideoSettleSec * t.rate) {
        e->retime(std::max(0.0, at + (far ? f.driftSec : f.settleDriftSec)));
        f.driftSec = 0;
        f.settleDriftSec = 0;
      }
    }
    if (std::abs(e->playbackRate() - t.rate) > kVideoRateSlack) e->setPlaybackRate(t.rate);
    if (e->paused() && !refused_) {
      if (const auto error = e->play()) {
        refused_ = true;
        if (warn_) warn_("videoPlay", "the movie refused to start — " + *error);
      }
    }
  }
}

}  // namespace tq::audio
