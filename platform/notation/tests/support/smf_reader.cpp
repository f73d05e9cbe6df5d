/*
 * Walks a MIDI file's header and then each track chunk, turning delta times into absolute ticks
 * and collecting tempos, note starts and pitch bends in one Smf. Results stand in track order, not
 * merged by time. Cut-off data makes at() throw std::out_of_range.
 */
#include "support/smf_reader.h"

#include <array>
#include <stdexcept>

namespace tq::notation::testing {

Smf readSmf(const std::vector<std::uint8_t>& b) {
  auto be = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
  };
  if (b.size() < 14 || b[0] != 'M' || b[1] != 'T' || b[2] != 'h' || b[3] != 'd') throw std::runtime_error("no MThd");
  Smf smf;
  int tracks = static_cast<int>(be(10, 2));
  smf.ticksPerQuarter = static_cast<int>(be(12, 2));
  std::size_t pos = 8 + be(4, 4);
  for (int t = 0; t < tracks; ++t) {
    std::size_t length = be(pos + 4, 4);
    std::size_t i = pos + 8, end = i + length;
    pos = end;
    std::int64_t tick = 0;
    int running = 0;
    std::array<int, 16> rpnCoarse{}, rpnFine{};
    std::array<double, 16> range{};
    // 127 means no parameter is selected, so a data entry before any selection leaves the range at
    // 2 semitones.
    rpnCoarse.fill(127);
    rpnFine.fill(127);
    range.fill(2);
    // Seven bits a byte, highest group first: 81 48 gives 128 + 72 = 200.
    auto vlq = [&] {
      std::uint32_t v = 0;
      for (;;) {
        std::uint8_t c = b.at(i++);
        v = (v << 7) | (c & 0x7F);
        if (c < 0x80) return v;
      }
    };
    while (i < end) {
      tick += vlq();
      int status = b.at(i);
      if (status == 0xFF) {
        int type = b.at(i + 1);
        i += 2;
        std::uint32_t n = vlq();
        // Microseconds a quarter become beats a minute: 500000 gives 120.
        if (type == 0x51) smf.tempos.push_back({tick, 60e6 / be(i, 3)});
        i += n;
        continue;
      }
      if (status == 0xF0 || status == 0xF7) {
        ++i;
        i += vlq();
        continue;
      }
      // Without a status byte the last channel status still holds, and i already points at the
      // data.
      if (status & 0x80) {
        running = status;
        ++i;
      }
      int kind = running >> 4;
      int bytes = kind == 0xC || kind == 0xD ? 1 : 2;
      const int channel = running & 15, d1 = b.at(i), d2 = bytes == 2 ? b.at(i + 1) : 0;
      if (kind == 0x9 && d2 > 0) smf.notes.push_back({tick, t, channel, d1, d2});
      if (kind == 0xB && d1 == 101) rpnCoarse[static_cast<std::size_t>(channel)] = d2;
      if (kind == 0xB && d1 == 100) rpnFine[static_cast<std::size_t>(channel)] = d2;
      if (kind == 0xB && d1 == 6 && rpnCoarse[static_cast<std::size_t>(channel)] == 0 &&
          rpnFine[static_cast<std::size_t>(channel)] == 0)
        range[static_cast<std::size_t>(channel)] = d2;
      // 8192 is the centre: d1 = 0 and d2 = 96 give 4096 / 8192 * 2 = 1 semitone at the default
      // range.
      if (kind == 0xE)
        smf.bends.push_back(
            {tick, t, channel, (d1 + 128 * d2 - 8192) / 8192.0 * range[static_cast<std::size_t>(channel)]});
      i += static_cast<std::size_t>(bytes);
    }
  }
  return smf;
}

}  // namespace tq::notation::testing
