#pragma once
// How deep an output keeps the sound server's queue, in blocks of the output's buffer size: pure
// rules, so that they can be checked without a server. The playback stream's thread applies them.

#include <cstdint>

namespace tq::audiograph {

// The queue an output keeps after the server went gapSec without asking for audio, or ran the stream
// dry: unchanged while the waits stay under three quarters of the queue; else deep enough for twice
// the wait and at least half as deep again, up to mostBlocks. A wait that comes near the queue's
// length deepens it before any audio is lost.
std::uint32_t queueBlocksAfterWait(std::uint32_t blocks, double gapSec, double blockSec, bool ranDry,
                                   std::uint32_t mostBlocks);

}  // namespace tq::audiograph
