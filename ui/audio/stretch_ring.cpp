/*
 * Keeps stereo samples in two arrays addressed by absolute frame number, masked to a slot. write
 * and skipTo fill slots before publishing the new end with a release store, which read's acquire
 * load pairs with. read moves the read mark that bounds how far ahead both may fill.
 */
#include "audio/stretch_ring.h"

#include <algorithm>
#include <bit>

namespace tq::audio {

// Rounding up to a power of two lets a mask replace the modulo: 1000 frames give 1024 slots, mask
// 1023.
StretchRing::StretchRing(std::size_t capacityFrames)
    : left_(std::bit_ceil(std::max<std::size_t>(capacityFrames, 2))),
      right_(left_.size()),
      mask_(left_.size() - 1) {}

StretchRing::FrameCount StretchRing::room() const {
  return std::max<FrameCount>(0, readFrom() + static_cast<FrameCount>(capacity()) - written());
}

int StretchRing::write(const float* left, const float* right, int frames) {
  const FrameCount w = written();
  const int n = static_cast<int>(std::clamp<FrameCount>(room(), 0, frames));
  for (int i = 0; i < n; ++i) {
    const auto slot = static_cast<std::size_t>(w + i) & mask_;
    left_[slot] = left[i];
    right_[slot] = right[i];
  }
  written_.store(w + n, std::memory_order_release);
  return n;
}

void StretchRing::skipTo(FrameCount frame) {
  const FrameCount w = written();
  // May stop short of the request: with 1024 slots and reading from 500, skipTo(2000) ends at
  // 1524.
  const FrameCount to = std::min(frame, readFrom() + static_cast<FrameCount>(capacity()));
  if (to <= w) return;
  // Only frames the reader may still ask for need clearing, and at most one lap of slots.
  const FrameCount from = std::max({w, readFrom(), to - static_cast<FrameCount>(capacity())});
  for (FrameCount f = from; f < to; ++f) {
    const auto slot = static_cast<std::size_t>(f) & mask_;
    left_[slot] = 0.f;
    right_[slot] = 0.f;
  }
  written_.store(to, std::memory_order_release);
}

void StretchRing::restartAt(FrameCount frame) {
  read_.store(frame, std::memory_order_release);
  written_.store(frame, std::memory_order_release);
}

int StretchRing::read(FrameCount frame, int frames, float* left, float* right) {
  const FrameCount w = written_.load(std::memory_order_acquire);
  // Older frames are overwritten: with 1024 slots, w = 3000 and frames 1900 to 2100 asked, lo is
  // 1976 and 76 zeros lead.
  const FrameCount lo = std::clamp<FrameCount>(w - static_cast<FrameCount>(capacity()), frame, frame + frames);
  const FrameCount hi = std::clamp<FrameCount>(w, lo, frame + frames);
  std::fill(left, left + frames, 0.f);
  std::fill(right, right + frames, 0.f);
  for (FrameCount f = lo; f < hi; ++f) {
    const auto slot = static_cast<std::size_t>(f) & mask_;
    left[f - frame] = left_[slot];
    right[f - frame] = right_[slot];
  }
  const FrameCount end = frame + frames;
  // Advances by the frames asked for, even if some were missing; rereading earlier frames leaves
  // the mark alone.
  if (end > read_.load(std::memory_order_relaxed)) read_.store(end, std::memory_order_release);
  return static_cast<int>(hi - lo);
}

}  // namespace tq::audio
