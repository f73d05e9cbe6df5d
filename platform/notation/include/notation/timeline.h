#pragma once
// The order bars are played in and where they fall in time: repeats, alternate endings and the
// D.C./D.S./Coda/Fine jumps expanded; ticks to seconds through every tempo change; bar and beat
// lookup by time for the cursor and for lining takes up with the score.
//
// Conventions: a repeat goes back to the last repeat start since the previous repeat closed, and
// without one to the start of the piece; a repeat closing in a run of endings goes back while a later
// ending remains, the endings chosen by the pass of that repeat (a bar that is both an ending and a
// repeat start plays on its pass; a repeat inside an ending plays by its count); after a D.C. or D.S.
// repeats are not taken again, endings play their last ending only and no other D.C. or D.S. is taken; a repeat
// that starts and ends inside an ending plays within it. The tempo a played
// bar starts with is the tempo in force at that bar in score order, so a bar sounds the same on
// every pass. A score without a tempo plays at 120.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "notation/score.h"

namespace tq::notation {

inline constexpr double kDefaultBpm = 120;
inline constexpr std::size_t kMaxPlayedBars = 100000;

struct PlayedBar {
  int masterBar = 0;
  int pass = 1;              // which time through its repeat
  std::int64_t startTick = 0;  // in played order
  int lengthTicks = 0;
  double startSec = 0;
  double endSec = 0;
};

struct BeatPosition {
  std::size_t playedBar = 0;
  int masterBar = 0;
  int beat = 0;  // index in the voice
  std::int64_t startTick = 0;
  double startSec = 0;
};

class Timeline {
 public:
  explicit Timeline(const Score& score);

  const std::vector<PlayedBar>& bars() const { return bars_; }
  std::int64_t totalTicks() const { return bars_.empty() ? 0 : bars_.back().startTick + bars_.back().lengthTicks; }
  double durationSec() const { return bars_.empty() ? 0 : bars_.back().endSec; }

  double secondsAt(std::int64_t playedTick) const;
  std::int64_t tickAt(double sec) const;
  double bpmAt(std::int64_t playedTick) const;

  // The played bar that holds the time (the last one at or past the end).
  std::optional<std::size_t> playedBarAt(double sec) const;
  // The beat of one voice that sounds at the time: the last beat starting at or before it.
  std::optional<BeatPosition> beatAt(const Score& score, double sec, int track, int staff = 0, int voice = 0) const;

  struct TempoSegment {
    std::int64_t startTick = 0;
    double startSec = 0;
    double bpm = kDefaultBpm;
  };
  const std::vector<TempoSegment>& tempoSegments() const { return segments_; }

 private:
  std::vector<PlayedBar> bars_;
  std::vector<TempoSegment> segments_;
};

// The master-bar order alone, as the timeline plays it.
std::vector<int> playedBarOrder(const Score& score);

}  // namespace tq::notation
