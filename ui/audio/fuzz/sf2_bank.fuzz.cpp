// libFuzzer target: any bytes through the SoundFont reader, then every preset's zones, picks,
// sample buffers and zone functions. Build and run: ui/audio/fuzz/run (clang with AddressSanitizer;
// not part of the normal build or of CI).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/sf2_bank.h"

using namespace tq::audio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bank = Sf2Bank::fromBytes(std::vector<std::uint8_t>(data, data + size));
  if (!bank) {
    if (bank.reason().empty()) std::abort();
    return 0;
  }
  for (const Sf2Preset& p : (*bank)->presets()) {
    for (const auto& z : (*bank)->zones(p.program, p.bank)) {
      if (z->start >= z->end || z->loopStart < z->start || z->loopEnd > z->end) std::abort();
      auto b = (*bank)->buffer(z);
      if (!b || b->frames() == 0) std::abort();
      (void)zoneRate(*z, 60, 440);
      (void)zonePan(*z);
      (void)zoneFilter(*z, 60, 100);
      (void)zoneVelGain(*z, 100);
    }
    (void)(*bank)->pickCell(p.program, 60, 100, p.bank);
    (void)(*bank)->pickAll(p.program, 60, 1, p.bank);
  }
  return 0;
}
