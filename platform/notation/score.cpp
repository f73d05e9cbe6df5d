/*
 * Numbers the master bars and lays them end to end in ticks; also scales sixteenths to MIDI
 * values.
 */
#include "notation/score.h"

#include <algorithm>

namespace tq::notation {

void finishMasterBars(Score& score) {
  int tick = 0;
  for (std::size_t i = 0; i < score.masterBars.size(); ++i) {
    auto& bar = score.masterBars[i];
    bar.index = static_cast<int>(i);
    bar.startTick = tick;
    std::stable_sort(bar.tempos.begin(), bar.tempos.end(),
                     [](const TempoMark& a, const TempoMark& b) { return a.offsetTicks < b.offsetTicks; });
    tick += bar.lengthTicks();
  }
}

// 0 stays 0, 8 gives 64, and 16 gives 128, clamped to 127.
int midiFromSixteenth(int value) { return std::clamp(std::max(8 * value - 1, -1) + 1, 0, 127); }

}  // namespace tq::notation
