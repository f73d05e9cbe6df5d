#pragma once
// Compressed-audio decoding with FFmpeg, in place of a web view's decoder and its fallback: bytes in
// (WAV, MP3, FLAC, Ogg, M4A, WebM/Opus and whatever else FFmpeg reads), planar float channels out,
// resampled to the rate asked for. Runs on any thread but the audio thread. Its only global state is
// FFmpeg's: log output off, and no single allocation of FFmpeg's above 128 MiB in the process.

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

// What real audio files carry; a header claiming more (a 1.9 GHz rate) is hostile or damaged, and
// resampling it would abort inside the resampler or take gigabytes.
inline constexpr int kMinSampleRate = 1'000;
inline constexpr int kMaxSampleRate = 768'000;
inline constexpr int kMaxChannels = 32;

// How much audio one use takes. The default is the longest anything here plays or records (a long
// take, a concert to play along with); a click sample asks for seconds. It bounds memory too: no
// more samples than that long in stereo at 48 kHz, so more channels or a higher rate get less time.
struct DecodeLimits {
  double maxSeconds = 3 * 3600;
};

// targetRate 0 keeps the file's rate. Fails with a reason on empty, unreadable or audio-less input,
// on a rate or channel count outside the bounds above, and on audio longer than `limits` allow:
// refused from the header when it states its length, else as soon as the decoded audio passes it.
// Why a decode failed, for a caller that answers audio beyond the limits (or a header no real file
// has) otherwise than audio it cannot read.
enum class DecodeFailure { unreadable, beyondLimits };
Result<DecodedAudio> decodeAudio(std::span<const std::uint8_t> bytes, double targetRate, DecodeLimits limits = {},
                                 DecodeFailure* failure = nullptr);

}  // namespace tq::decoder
