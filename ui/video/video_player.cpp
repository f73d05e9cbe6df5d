/*
 * Plays a video against a clock and hands out the picture that is due. The position is not stepped
 * but worked out from an anchor, the clock time since then and the rate, so seeks, pauses and rate
 * changes set the anchor anew. A worker thread decodes a few pictures ahead into a queue, and
 * frameNow takes out those whose time has come. The queue, the pending seek and the generation are
 * shared under lock_, while the anchor and the current picture are left to the calling thread.
 */
#include "video/video_player.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace tq::video {

namespace {

constexpr std::size_t kPicturesAhead = 6;

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

VideoPlayer::VideoPlayer(NowSec now, QObject* parent) : QObject(parent), now_(now ? std::move(now) : NowSec(steadySeconds)) {}

VideoPlayer::~VideoPlayer() { stopWorker(); }

Status VideoPlayer::setSource(const QString& path) {
  // The worker uses decoder_ without the lock while decoding, so it must be gone before anything
  // is replaced.
  stopWorker();
  const bool had = decoderOpen_;
  source_.clear();
  decoderOpen_ = false;
  duration_.reset();
  current_ = {};
  currentPts_ = -1;
  // The old picture is gone, so a viewer that compares serials notices before a new one arrives.
  ++serial_;
  anchorPos_ = 0;
  anchorWall_ = now_();
  holdAt_.reset();
  Status result;
  if (!path.isEmpty()) {
    auto opened = VideoDecoder::open(path);
    if (opened) {
      source_ = path;
      decoderOpen_ = true;
      duration_ = (*opened)->durationSec();
      startWorker(std::move(*opened));
    } else {
      result = tq::fail(opened.reason());
    }
  }
  if (had || decoderOpen_) Q_EMIT sourceChanged();
  return result;
}

// The previous worker must have been joined, since assigning over a joinable std::thread ends the
// program.
void VideoPlayer::startWorker(std::unique_ptr<VideoDecoder> decoder) {
  std::lock_guard g(lock_);
  decoder_ = std::move(decoder);
  ahead_.clear();
  seekTo_.reset();
  ended_ = false;
  stop_ = false;
  ++generation_;
  worker_ = std::thread([this] { work(); });
}

void VideoPlayer::stopWorker() {
  {
    std::lock_guard g(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  // Joined without the lock, which the worker needs in order to see stop_. A decode in progress is
  // waited for.
  if (worker_.joinable()) worker_.join();
  std::lock_guard g(lock_);
  decoder_.reset();
  ahead_.clear();
}

// Holds the lock except while seeking or decoding, so callers are not held up by slow pictures. A
// pending seek goes before filling the queue, and with a full queue or at the end the thread
// sleeps.
void VideoPlayer::work() {
  std::unique_lock g(lock_);
  for (;;) {
    wake_.wait(g, [this] { return stop_ || seekTo_ || (!ended_ && ahead_.size() < kPicturesAhead); });
    if (stop_) return;
    const std::uint64_t generation = generation_;
    if (seekTo_) {
      const double to = *seekTo_;
      seekTo_.reset();
      ahead_.clear();
      ended_ = false;
      g.unlock();
      decoder_->seek(to);
      g.lock();
      continue;
    }
    g.unlock();
    // Passing the time last asked for lets the decoder skip pictures already overdue and catch up.
    std::optional<VideoFrame> picture = decoder_->next(askedSec_.load());
    g.lock();
    if (generation != generation_ || seekTo_) continue;  // a seek came while it decoded
    if (!picture) {
      ended_ = true;
    } else {
      ahead_.push_back(std::move(*picture));
      // While paused the view's timer is stopped, so this call is what makes it fetch the picture;
      // it is queued to run on the player's own thread.
      if (!playingForWorker_.load()) QMetaObject::invokeMethod(this, &VideoPlayer::frameReady, Qt::QueuedConnection);
    }
    wake_.notify_all();
  }
}

double VideoPlayer::clamp(double sec) const {
  sec = std::max(0.0, std::isfinite(sec) ? sec : 0.0);
  return duration_ ? std::min(sec, *duration_) : sec;
}

// With the anchor at 10 s and a rate of 1.5, 4 s of clock time give 16 s; a hold at 15 s keeps it
// at 15.
double VideoPlayer::currentTime() const {
  if (!playing_) return clamp(anchorPos_);
  const double at = anchorPos_ + (now_() - anchorWall_) * rate_;
  return clamp(holdAt_ ? std::min(at, *holdAt_) : at);
}

void VideoPlayer::seek(double sec) {
  if (holdAt_) pause();
  anchorPos_ = clamp(sec);
  anchorWall_ = now_();
  if (!decoderOpen_) return;
  {
    std::lock_guard g(lock_);
    // The time asked for before may lie past the target, and the decoder would then drop the
    // wanted pictures as late.
    askedSec_ = -1;
    seekTo_ = anchorPos_;
    // Marks a picture that is being decoded right now as belonging to the old place.
    ++generation_;
  }
  wake_.notify_all();
}

// Moves only the clock and leaves the decoder and the queue as they are, unlike seek.
void VideoPlayer::retime(double sec) {
  if (holdAt_) pause();
  anchorPos_ = clamp(sec);
  anchorWall_ = now_();
  askedSec_ = -1;  // a step back keeps the pictures it comes back to
}

void VideoPlayer::setPlaybackRate(double rate) {
  if (!std::isfinite(rate) || rate <= 0) return;
  // Taken at the old rate; after the change, the time already played would be counted at the new
  // one.
  anchorPos_ = currentTime();
  anchorWall_ = now_();
  rate_ = rate;
}

std::optional<std::string> VideoPlayer::play() {
  if (!decoderOpen_) return std::string("no video is attached");
  if (holdAt_) pause();
  if (playing_) return std::nullopt;
  anchorWall_ = now_();
  playing_ = true;
  playingForWorker_ = true;
  Q_EMIT playingChanged();
  return std::nullopt;
}

void VideoPlayer::pause() {
  if (!playing_) return;
  // Must be read while playing_ and holdAt_ are still set, or the old anchor would come back.
  anchorPos_ = currentTime();
  holdAt_.reset();
  playing_ = false;
  playingForWorker_ = false;
  Q_EMIT playingChanged();
}

void VideoPlayer::pauseAt(double sec) {
  if (!playing_ || currentTime() >= clamp(sec)) {
    pause();
    if (currentTime() != clamp(sec)) seek(sec);
    return;
  }
  // Only notes the place; frameNow does the pause once the clock gets there.
  holdAt_ = clamp(sec);
}

QImage VideoPlayer::frameNow(double leadSec) {
  if (holdAt_ && currentTime() >= *holdAt_) pause();
  // The lead is clock time, so at rate 2 a lead of 0.02 s looks 0.04 s ahead in the video.
  double t = currentTime() + (playing_ && leadSec > 0 ? leadSec * rate_ : 0);
  t = clamp(holdAt_ ? std::min(t, *holdAt_) : t);
  askedSec_ = t;
  bool changed = false, took = false;
  {
    std::lock_guard g(lock_);
    // A picture shows from its time on; the slack absorbs rounding of the stream's timestamps.
    while (!ahead_.empty() && ahead_.front().ptsSec <= t + 1e-3) {
      // If several pictures are due, the last one stays. One with the same time as the picture
      // shown does not raise the serial.
      if (ahead_.front().ptsSec != currentPts_ || current_.isNull()) changed = true;
      currentPts_ = ahead_.front().ptsSec;
      current_ = std::move(ahead_.front().image);
      ahead_.pop_front();
      took = true;
    }
  }
  if (took) wake_.notify_all();
  if (changed) ++serial_;
  return current_;
}

// Blocks the caller, and also returns true when the stream ended without such a picture. It takes
// nothing from the queue, so if a full queue holds only earlier pictures, the wait runs out unless
// someone else takes them.
bool VideoPlayer::waitForFrameAt(double sec, int timeoutMs) {
  std::unique_lock g(lock_);
  return wake_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    return !seekTo_ && (ended_ || std::any_of(ahead_.begin(), ahead_.end(), [&](const VideoFrame& f) { return f.ptsSec >= sec - 1e-3; }));
  });
}

}  // namespace tq::video
