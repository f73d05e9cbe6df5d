#pragma once
// The studio's video backing as the engine's video element: a clock of its own (position, rate,
// play state) that the engine's video sync keeps on the player's transport, and a worker thread
// that decodes the pictures ahead of it. The views ask for the picture showing now. Control
// (interface) thread for everything but the worker.

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/video_sync.h"
#include "video/video_decoder.h"

namespace tq::video {

class VideoPlayer : public QObject, public audio::VideoElement {
  Q_OBJECT
  Q_PROPERTY(bool hasSource READ hasSource NOTIFY sourceChanged)
  Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
 public:
  using NowSec = std::function<double()>;
  // `now`: seconds on a steady clock (the tests' fake clock).
  explicit VideoPlayer(NowSec now = {}, QObject* parent = nullptr);
  ~VideoPlayer() override;

  // Opens a video file (an empty path closes it). A file that cannot be read leaves no source.
  Status setSource(const QString& path);
  QString source() const { return source_; }

  bool hasSource() const override { return decoderOpen_; }
  std::optional<double> durationSec() const override { return duration_; }
  double currentTime() const override;
  void seek(double sec) override;
  // The clock only: the pictures decoded ahead stay, so a step of a frame or two costs no decode.
  void retime(double sec) override;
  double playbackRate() const override { return rate_; }
  void setPlaybackRate(double rate) override;
  bool paused() const override { return !playing_ || holdAt_.has_value(); }
  std::optional<std::string> play() override;
  void pause() override;
  // The clock and the pictures go on until it reaches the place; the first picture asked for
  // there pauses it.
  void pauseAt(double sec) override;
  bool playing() const { return playing_; }

  // The latest decoded picture at or before the position (a null image before the first); the
  // serial changes whenever that picture does. While playing, `leadSec` of the wall clock ahead:
  // the time a chosen picture takes to reach the screen.
  QImage frameNow(double leadSec = 0);
  quint64 frameSerial() const { return serial_; }
  // For tests: waits until the worker holds a picture at or after the position (or ended).
  bool waitForFrameAt(double sec, int timeoutMs);

 Q_SIGNALS:
  void sourceChanged();
  void playingChanged();
  // A picture arrived while paused (a seek's target): views refresh once.
  void frameReady();

 private:
  void startWorker(std::unique_ptr<VideoDecoder> decoder);
  void stopWorker();
  void work();
  double clamp(double sec) const;

  NowSec now_;
  QString source_;
  bool decoderOpen_ = false;
  std::optional<double> duration_;
  double anchorPos_ = 0, anchorWall_ = 0, rate_ = 1;
  bool playing_ = false;
  std::optional<double> holdAt_;  // where a pause that runs on holds
  std::atomic<bool> playingForWorker_{false};
  // The latest time a view asked for (none after a seek or a retime): the worker skips the
  // pictures that end before it, so a picture behind its clock catches up at once.
  std::atomic<double> askedSec_{-1};

  std::mutex lock_;
  std::condition_variable wake_;
  std::unique_ptr<VideoDecoder> decoder_;  // the worker's while it runs
  std::deque<VideoFrame> ahead_;
  std::optional<double> seekTo_;
  std::uint64_t generation_ = 0;
  bool ended_ = false, stop_ = false;
  std::thread worker_;

  QImage current_;
  double currentPts_ = -1;
  quint64 serial_ = 0;
};

}  // namespace tq::video
