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

// A caller's floor under the queue (asked while long material plays) costs its whole depth in
// latency for everything else that sounds, so it waits until the stream has seen the server late: a
// wait that deepened the queue, or an underrun. Until then the queue keeps its short depth; from
// then on the floor holds for the rest of the stream, asked or lifted as the caller likes, since a
// machine that was loaded once tends to stay loaded.
class QueueFloorArming {
 public:
  // After each wait the stream judged, or an underrun: the queue was `blocks` and the wait rule
  // made it `after`.
  void noteWait(std::uint32_t blocks, std::uint32_t after, bool ranDry) {
    armed_ = armed_ || ranDry || after > blocks;
  }
  bool armed() const { return armed_; }
  // The queue to keep: what the waits asked for, and the caller's floor once armed.
  std::uint32_t blocks(std::uint32_t waitBlocks, std::uint32_t floorBlocks) const {
    return armed_ && floorBlocks > waitBlocks ? floorBlocks : waitBlocks;
  }

 private:
  bool armed_ = false;
};

}  // namespace tq::audiograph
