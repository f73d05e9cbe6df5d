#pragma once
// The trained separation network: from the log magnitudes of a stretch of analysis frames, grouped
// in bands, left and right, one soft mask per stem and band for each frame, the four masks of a band
// summing to one. A stack of 1-D convolutions over time, each frame seeing `radius()` frames either
// side, so a block of frames with that much context on both sides gives the same masks however the
// song is cut. Trained by tools/stems-training/train.py, which writes the weights file read here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"

namespace tq::separation {

class Network {
 public:
  // Fails with "model_load" for anything but a whole, consistent weights file.
  static Result<std::shared_ptr<const Network>> parse(const std::uint8_t* data, std::size_t size);
  ~Network();

  int bands() const { return bands_; }
  int fftSize() const { return fftSize_; }
  int hop() const { return hop_; }
  int radius() const { return radius_; }
  // edges[b] .. edges[b + 1] - 1 are the bins of band b; edges.back() is the bin count.
  const std::vector<int>& edges() const { return edges_; }

  // `frames` frames of bin magnitudes per channel (left, right; one channel stands for both),
  // frame-major, edges().back() bins each. Answers masks for the frames radius() .. frames -
  // radius() - 1, as masks[(f * 4 + stem) * bands() + band].
  std::vector<float> masks(const std::vector<const float*>& channelMagnitudes, int frames) const;

 private:
  struct Layer;
  Network();
  int bands_ = 0, hidden_ = 0, fftSize_ = 0, hop_ = 0, radius_ = 0;
  float floor_ = 0;
  std::vector<int> edges_;
  std::vector<float> mean_, invStd_;
  std::vector<Layer> layers_;  // input, residual..., output
};

}  // namespace tq::separation
