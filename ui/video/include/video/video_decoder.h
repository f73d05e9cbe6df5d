#pragma once
// A video file's pictures, decoded with FFmpeg in order from a seek point and scaled to fit a
// bounding size, as 32-bit RGB images with their presentation time from the stream's start.
// One thread at a time.

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

#include "base/result.h"

namespace tq::video {

struct VideoFrame {
  double ptsSec = 0;
  QImage image;
};

class VideoDecoder {
 public:
  // `fit`: the largest picture handed out; the file's own size when it is smaller.
  static Result<std::unique_ptr<VideoDecoder>> open(const QString& path, QSize fit = {1280, 720});
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  std::optional<double> durationSec() const;
  double frameSec() const { return frameSec_; }  // one frame's length at the stream's rate
  QSize size() const { return out_; }

  // The next picture, or nothing at the end (or on a broken stream). Pictures that end at or
  // before `lateBefore` are decoded but not scaled: a newer one is due already.
  std::optional<VideoFrame> next(double lateBefore = -1);
  // The next picture will be the one showing at `sec`.
  void seek(double sec);

 private:
  struct Impl;
  explicit VideoDecoder(std::unique_ptr<Impl> impl);
  std::optional<VideoFrame> decodeOne(double lateBefore);
  std::unique_ptr<Impl> d_;
  QSize out_;
  double frameSec_ = 0.04;
  double skipBefore_ = -1;  // after a seek: pictures ending before it are dropped
};

}  // namespace tq::video
