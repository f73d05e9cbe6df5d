#pragma once
// Sample frames, the graph's one unit of time and length.
//
// Positions on a context's sample clock and counts of frames that can grow past one quantum (a
// render's length, frames dropped or limited) are FrameCount: signed, so "before the start" and
// differences read plainly, and 64 bits, so the clock never wraps. Frames within one quantum or one
// device block are plain `int` (at most kQuantumFrames, or the device's block), and sizes that index
// memory are std::size_t at the point of indexing.
#include <cstdint>

namespace tq::audiograph {

using FrameCount = std::int64_t;

// The graph renders in quanta of 128 frames: small enough that a change posted now sounds within
// 2.7 ms at 48 kHz and that each node's buffers (one quantum per channel) stay in cache; large enough
// that the per-quantum work (applying commands, pulling the graph once, computing automation) costs
// little beside the samples. Device blocks of any size are cut from and into quanta.
inline constexpr int kQuantumFrames = 128;

}  // namespace tq::audiograph
