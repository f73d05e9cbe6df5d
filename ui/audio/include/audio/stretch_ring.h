#pragma once
// Stereo frames between a stretch worker (the one writer) and the audio thread (the one reader),
// addressed by the output frame they are heard at: frame f lives in slot f mod capacity. The writer
// writes in order from written() on and never past what the reader still needs (readFrom() +
// capacity); the reader takes any range and gets silence for every frame not written yet, so a ring
// that runs dry plays silence, never a slot's older frames. A writer that fell behind skips to a
// later frame; the frames it skipped read as silence.
//
// No locks and no allocation after construction; each side stores its own position with release
// after touching the slots and loads the other's with acquire.

#include <atomic>
#include <cstddef>
#include <vector>

#include "audiograph/frames.h"

namespace tq::audio {

class StretchRing {
 public:
  using FrameCount = audiograph::FrameCount;
  explicit StretchRing(std::size_t capacityFrames);  // rounded up to a power of two
  std::size_t capacity() const { return mask_ + 1; }

  // Writer.
  FrameCount written() const { return written_.load(std::memory_order_relaxed); }
  FrameCount readFrom() const { return read_.load(std::memory_order_acquire); }
  // Frames the writer may write now without touching one the reader may still read.
  FrameCount room() const;
  // Writes at most room() frames at written(); answers how many.
  int write(const float* left, const float* right, int frames);
  // Moves the write position forward to `frame` (not past room()); the frames between read as silence.
  void skipTo(FrameCount frame);
  // Starts over at `frame`, nothing written: only while the reader reads another ring.
  void restartAt(FrameCount frame);

  // Reader: copies [frame, frame + frames) into left and right, silence for what is not written
  // yet, and releases every frame before the range's end. Answers the frames that were there.
  int read(FrameCount frame, int frames, float* left, float* right);
  // Whether every frame of [frame, frame + frames) is written; releases nothing.
  bool holds(FrameCount frame, int frames) const {
    return written_.load(std::memory_order_acquire) >= frame + frames;
  }

 private:
  std::vector<float> left_, right_;
  std::size_t mask_;
  alignas(64) std::atomic<FrameCount> written_{0};
  alignas(64) std::atomic<FrameCount> read_{0};
};

}  // namespace tq::audio
