#pragma once
// The take's encoder in place of a web view's media recorder: float PCM in, Opus (libopus) in a WebM
// container out, delivered as slices. The container is written for a reader that may see only a
// prefix: the segment and every cluster have the "unknown" size, there are no cues, and each slice
// starts a new cluster, so every prefix that ends on a slice boundary is itself a decodable file.
// The first slice carries the header. A stopped or recovered take is rewritten once with
// `finishedTake`, which gives it the duration and cues that players need to show a length and seek.
//
// Not thread-safe: one thread pushes and cuts (the recorder's worker). Never called on the audio
// thread (it allocates).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace tq::recording {

using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kTakeMime = "audio/webm;codecs=opus";
inline constexpr double kOpusRate = 48000;

// A take this encoder wrote, whole or a prefix ending on a slice boundary, as a finished file: the
// segment and its clusters sized, the duration in the segment's info, a cue for every cluster and a
// seek head pointing at them; the packets are the same bytes. Anything else comes back unchanged.
Bytes finishedTake(std::span<const std::uint8_t> take);

class OpusWebmEncoder {
 public:
  struct Options {
    double inputRate = kOpusRate;  // anything else is resampled to 48 kHz
    int channels = 2;              // 1 or 2
    int bitrate = 128000;          // bits per second
  };
  static Result<std::unique_ptr<OpusWebmEncoder>> create(Options options);
  ~OpusWebmEncoder();
  OpusWebmEncoder(const OpusWebmEncoder&) = delete;
  OpusWebmEncoder& operator=(const OpusWebmEncoder&) = delete;

  // Encodes every whole 20 ms frame it can; the rest waits for more input or for finish. Fails only
  // when libopus refuses a frame (the encoder is then unusable).
  Status push(const float* interleaved, std::size_t frames);
  // The bytes written since the last cut; the next packet opens a new cluster.
  Bytes cut();
  // Pads the last frame with silence and marks the padding as discarded; later pushes are ignored.
  Status finish();

  // Samples at 48 kHz a decoder gets from what was encoded so far (the look-ahead dropped).
  std::int64_t decodableSamples() const;
  int channels() const { return channels_; }
  double inputRate() const { return inputRate_; }
  std::int64_t inputFrames() const { return inputFrames_; }
  double inputSeconds() const { return static_cast<double>(inputFrames_) / inputRate_; }

 private:
  OpusWebmEncoder() = default;
  struct Impl;
  Status encodeFrame(const float* frame, std::int64_t discardSamples);
  Status takeFrame(const float* sample);  // one 48 kHz frame
  Status resample(const float* interleaved, std::size_t frames);
  void writeHeader();
  std::unique_ptr<Impl> impl_;
  int channels_ = 2;
  double inputRate_ = kOpusRate;
  std::int64_t inputFrames_ = 0;
  bool finished_ = false;
};

}  // namespace tq::recording
