#pragma once
// Reads the note-ons, pitch bends and tempo changes of a Standard MIDI File, to compare with MIDI exported by
// other programs. Test use only: it trusts its input.

#include <cstdint>
#include <vector>

namespace tq::notation::testing {

struct SmfNote {
  std::int64_t tick;
  int track, channel, key, velocity;
};

struct SmfTempo {
  std::int64_t tick;
  double bpm;
};

// A pitch bend, in semitones over the range registered parameter 0 set on its channel (2 before).
struct SmfBend {
  std::int64_t tick;
  int track, channel;
  double semitones;
};

struct Smf {
  int ticksPerQuarter = 480;
  std::vector<SmfNote> notes;  // note-ons with a velocity above 0
  std::vector<SmfTempo> tempos;
  std::vector<SmfBend> bends;  // in file order per track
};

Smf readSmf(const std::vector<std::uint8_t>& bytes);

}  // namespace tq::notation::testing
