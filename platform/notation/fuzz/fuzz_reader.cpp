// libFuzzer entry for one reader, chosen at build time by TQ_FUZZ_READER; scores that are read
// also go through the timeline and the MIDI, with the played order bounded.
#include <cstddef>
#include <cstdint>
#include <span>

#include "notation/midi.h"
#include "notation/read.h"
#include "notation/timeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto score = tq::notation::TQ_FUZZ_READER(bytes);
  if (score && score->masterBars.size() <= 512) {
    tq::notation::Timeline timeline(*score);
    if (timeline.bars().size() <= 4096) {
      auto midi = tq::notation::generateMidi(*score, timeline);
      (void)midi;
      (void)timeline.beatAt(*score, timeline.durationSec() / 2, 0);
    }
  }
  return 0;
}
