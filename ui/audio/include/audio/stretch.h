#pragma once
// Offline tempo and pitch change of decoded channels with Rubber Band's R3, as the live player
// stretches, in one call. Worker threads (or the caller's thread for a short sample); never the
// audio thread. The stretched frames come out block by block, so an export writes them straight into its file's bytes; only stretchChannels
// keeps the whole output, in arrays allocated once at their final length.

#include <cstddef>
#include <functional>
#include <stop_token>
#include <vector>

namespace tq::audio {

using Channels = std::vector<std::vector<float>>;
using FractionProgress = std::function<void(double fraction)>;
// Interleaved stereo frames, at most kStretchBlockFrames at a time.
using StereoBlockSink = std::function<void(const float* interleaved, std::size_t frames)>;
inline constexpr std::size_t kStretchBlockFrames = 8192;

double clampStretchRate(double rate);  // 0.1..2.5; missing or 0 counts as 1
bool needsStretch(double rate, double pitchCents);
std::size_t stretchedFrames(std::size_t frames, double rate);  // max(1, round(frames / clamped rate))
// How far ahead of its place R3 puts a click's onset at a time ratio (output over input length):
// stretched slower, the frames before a transient carry its start out ahead of it, 6 ms at a
// ratio of 2 (half speed) and more beyond, in a saw-tooth of about 4 ms across R3's hops (a smooth
// tone burst stays in place). Measured on a click track (bench/audio/render-grid-vs-rubberband,
// `rubberband -3` the same), the middle of each ratio's saw-tooth; held at ratio 4 beyond it.
// 0 at speed 91 % and faster. R3 on its short window (a stem set's) has its own lead, at faster
// speeds too (3.5 ms at 150 %), and a wider saw-tooth (8 ms at 200 %, 3.4 ms at 150 %).
double stretchOnsetLeadSec(double timeRatio, bool shortWindow = false);
// Hands stretchedFrames(n, rate) stereo frames to `sink` unless `stop` is requested first (then
// fewer), held back by stretchOnsetLeadSec so clicks land on their beats. Progress runs 0, then after each block, then 1 when all came out.
void stretchBlocks(const Channels& channels, double sampleRate, double rate, double pitchCents,
                   const StereoBlockSink& sink, const FractionProgress& progress = {}, std::stop_token stop = {});
// Answers the input unchanged when no stretch is needed, else two channels of round(n / rate) frames.
Channels stretchChannels(const Channels& channels, double sampleRate, double rate, double pitchCents,
                         const FractionProgress& progress = {});

}  // namespace tq::audio
