#pragma once
// Compressed-audio decoding with FFmpeg, in place of a web view's decoder and its fallback: bytes in
// (WAV, MP3, FLAC, Ogg, M4A, WebM/Opus and whatever else FFmpeg reads), planar float channels out,
// resampled to the rate asked for. Runs on any thread but the audio thread; holds no global state.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace tq::decoder {

struct DecodedAudio {
  double sampleRate = 0;        // the rate the channels are at (the target rate when one was given)
  double sourceSampleRate = 0;  // the file's own rate
  std::vector<std::vector<float>> channels;
  std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// targetRate 0 keeps the file's rate. Fails with a reason on empty, unreadable or audio-less input.
Result<DecodedAudio> decodeAudio(std::span<const std::uint8_t> bytes, double targetRate);

}  // namespace tq::decoder
