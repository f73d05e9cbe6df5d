#include "audio/video_sync.h"

#include <algorithm>
#include <cmath>

namespace tq::audio {

VideoSync::VideoSync(std::function<VideoTransport()> transport, Warn warn)
    : transport_(std::move(transport)), warn_(std::move(warn)) {}

void VideoSync::mount(VideoElement* element) {
  if (element && std::find(elements_.begin(), elements_.end(), element) == elements_.end()) elements_.push_back(element);
}

void VideoSync::unmount(VideoElement* element) {
  const auto it = std::find(elements_.begin(), elements_.end(), element);
  if (it == elements_.end()) return;
  elements_.erase(it);
  element->pause();
}

void VideoSync::sync(bool force) {
  if (!hasSource_ || elements_.empty()) return;
  if (force) refused_ = false;
  const VideoTransport t = transport_();
  for (VideoElement* e : elements_) {
    if (!e->hasSource()) continue;
    double target = t.positionSec;
    if (const auto d = e->durationSec(); d && std::isfinite(*d)) target = std::min(target, *d);
    target = std::max(0.0, target);
    if (!t.playing) {
      e->pause();
      if (force) e->seek(target);
      continue;
    }
    const double drift = std::abs(e->currentTime() - target);
    if (force || drift > kVideoDriftSec) e->seek(target);
    else if (drift > kVideoRetimeSec * t.rate) e->retime(target);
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
