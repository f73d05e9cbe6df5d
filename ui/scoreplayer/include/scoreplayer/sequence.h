#pragma once
// What the score player plays: the notation layer's MIDI of every track merged into one list in
// played ticks, each event on a synth channel of its own track. A channel is a (track, MIDI channel)
// pair, so a score may use any number of them (the dead-note channels lie past 15) and a track's
// mute, solo and volume reach every channel it owns. The tempo map turns ticks into seconds.
// Plain data: built on the control thread, then read by the audio thread.

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "notation/midi.h"

namespace tq::scoreplayer {

struct SeqEvent {
  enum class Kind : std::uint8_t { noteOn, noteOff, control, program, pitchBend };
  std::int64_t tick = 0;
  std::uint16_t channel = 0;  // index into PlaySequence::channels
  Kind kind = Kind::noteOn;
  std::uint8_t data1 = 0;  // key, controller or program; a pitch bend's low seven bits
  std::uint8_t data2 = 0;  // velocity or value; a pitch bend's high seven bits
};

struct SeqChannel {
  int track = 0;
  int midiChannel = 0;  // 9 is the General MIDI drum channel
};

struct TempoPoint {
  std::int64_t tick = 0;
  double sec = 0;
  double bpm = 120;
};

struct PlaySequence {
  int ticksPerQuarter = notation::kTicksPerQuarter;
  std::vector<SeqEvent> events;  // by tick; events of one tick keep their track's order
  std::vector<SeqChannel> channels;
  std::vector<TempoPoint> tempo;  // at least one point, the first at tick 0
  std::int64_t endTick = 0;
  int trackCount = 0;

  double secondsAt(double tick) const;  // at speed 1
  double tickAt(double sec) const;
  const TempoPoint& tempoAt(double tick) const;
  double durationSec() const { return secondsAt(static_cast<double>(endTick)); }
  // Index of the first event at or after the tick.
  std::size_t firstEventAt(double tick) const;
  // The (bank, program) pairs the channels select over the piece, the drum channel's as bank 128.
  std::set<std::pair<int, int>> presetsUsed() const;
};

// The bank a channel plays: the drum bank 128 on the drum channel; elsewhere a coarse bank select
// of 1 is the drum bank (as the dead-note ticks ask for it) and any other coarse value a melodic
// variation bank.
int channelBank(int midiChannel, int coarse, int fine);

PlaySequence makeSequence(const notation::ScoreMidi& midi, std::int64_t endTick);

}  // namespace tq::scoreplayer
