#pragma once
// How deep an output keeps the sound server's queue, in blocks of the output's buffer size: pure
// rules, so that they can be checked without a server. The playback stream's thread applies them.

#include <cstdint>

namespace tq::audiograph {

// Of a queue of `blocks`, the sink holds one block as its own: a server that asks later than the
// other blocks last runs the stream dry (a wait of 11.7 ms emptied a queue of three blocks of 5 ms).
inline double queueMarginSec(std::uint32_t blocks, double blockSec) {
  return (blocks > 1 ? blocks - 1 : 0) * blockSec;
}

// The queue an output keeps after the server went gapSec without asking for audio, or ran the stream
// dry: unchanged while the waits stay under three quarters of the queue's margin; else deep enough
// for twice the wait and at least half as deep again, up to mostBlocks. A wait that comes near the
// margin deepens the queue before any audio is lost.
std::uint32_t queueBlocksAfterWait(std::uint32_t blocks, double gapSec, double blockSec, bool ranDry,
                                   std::uint32_t mostBlocks);

// The depth the server's waits ask of the queue, from the first at the open (leastBlocks): deeper at
// once by queueBlocksAfterWait, and, once the server is on time again, back down a step at the end of
// each spell in which no wait deepened it: to a queue deep enough for the longest wait of that spell
// and the one before (one that would not have deepened it), never below leastBlocks and never by more
// than two thirds at once. What a shallower queue no longer holds plays out before the server asks
// again, so a step loses nothing; a longer wait deepens it again at once and starts the spells over.
class QueueDepthByWaits {
 public:
  static constexpr double kSpellSec = 0.75;

  QueueDepthByWaits(std::uint32_t leastBlocks, std::uint32_t mostBlocks, double blockSec)
      : least_(leastBlocks), most_(mostBlocks), blockSec_(blockSec), blocks_(leastBlocks) {}

  // The shallowest queue a wait would not deepen: gapSec within three quarters of its margin.
  static std::uint32_t blocksFor(double gapSec, double blockSec, std::uint32_t leastBlocks);
  // One step down from `blocks` at the end of a spell whose longest wait, or the spell's before,
  // was longestGapSec: by at most two thirds, and never below what that wait needs.
  static std::uint32_t stepDown(std::uint32_t blocks, double longestGapSec, double blockSec, std::uint32_t leastBlocks);

  // A wait of gapSec (or an underrun) that ended at atSec on the stream's clock, judged on the queue
  // of `blocks` as it stands (it may still be growing to what the waits asked for): what they ask
  // for from now on.
  std::uint32_t noteWait(double atSec, std::uint32_t blocks, double gapSec, bool ranDry);
  std::uint32_t blocks() const { return blocks_; }

 private:
  std::uint32_t least_, most_;
  double blockSec_;
  std::uint32_t blocks_;
  double spellStart_ = -1;
  double spellLongest_ = 0;
  double lastSpellLongest_ = 0;
};

// A caller's floor under the queue (asked while long material plays) costs its whole depth in
// latency for everything else that sounds, so it waits until the stream has seen the server late: a
// wait past the queue's margin, or an underrun. A wait that only came near the margin deepens the
// queue by a block or so and keeps the latency near its short depth. Until then the queue keeps its
// short depth. Once armed, the floor holds whole until the server has been on time for kHoldSec (a
// second late wake soon after the first is ridden out), then comes back down as the waits' own depth
// does (a step at the end of each spell of QueueDepthByWaits::kSpellSec), never shallower than the
// waits of the last two spells need: those waits, hidden under the floor, never deepened the waits'
// own depth. So a late server does not leave a key sounding the floor's depth late for good. A late
// wait arms it whole again.
class QueueFloorArming {
 public:
  static constexpr double kHoldSec = 2;

  // After each wait the stream judged, or an underrun, of a queue of `blocks`, at atSec on the
  // stream's clock, under a floor of floorBlocks.
  void noteWait(double atSec, std::uint32_t blocks, double gapSec, double blockSec, bool ranDry,
                std::uint32_t floorBlocks);
  bool armed() const { return armed_; }
  // The queue to keep: what the waits asked for, and what is left of the caller's floor while armed.
  std::uint32_t blocks(std::uint32_t waitBlocks, std::uint32_t floorBlocks) const;

 private:
  bool armed_ = false;
  std::uint32_t cap_ = 0;  // what is left of the floor
  double lateAt_ = 0, spellStart_ = 0;
  double spellLongest_ = 0, lastSpellLongest_ = 0;
};

}  // namespace tq::audiograph
