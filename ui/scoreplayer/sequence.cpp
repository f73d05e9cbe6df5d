/*
 * Flattens a score's per-track MIDI into one list of events ordered by tick, and answers time and
 * position queries on it. makeSequence builds the list, a table of channels and a tempo table
 * whose points carry both a tick and the second it falls on. The const queries search those tables
 * by bisection or walk them, so they rely on the order makeSequence leaves. The tempo queries also
 * need at least one tempo point.
 */
#include "scoreplayer/sequence.h"

#include <algorithm>
#include <map>

namespace tq::scoreplayer {

namespace {
constexpr int kSeqDrumChannel = 9;
constexpr int kSeqBankCoarse = 0, kSeqBankFine = 32;
}  // namespace

// Bank 128 stands for percussion here: channel 9 gets it whatever its bank select, other channels
// only with a coarse value of 1.
int channelBank(int midiChannel, int coarse, int /*fine*/) {
  if (midiChannel == kSeqDrumChannel) return 128;
  if (coarse == 1) return 128;
  return std::clamp(coarse, 0, 127);
}

const TempoPoint& PlaySequence::tempoAt(double tick) const {
  // The search finds the first point after the tick, so the one before it is in force; a tick
  // before every point uses the first.
  auto it = std::upper_bound(tempo.begin(), tempo.end(), tick,
                             [](double t, const TempoPoint& p) { return t < static_cast<double>(p.tick); });
  return it == tempo.begin() ? tempo.front() : *(it - 1);
}

double PlaySequence::secondsAt(double tick) const {
  const TempoPoint& p = tempoAt(tick);
  // At 120 bpm and 480 ticks per quarter, 960 ticks past the point add 960 * 60 / (120 * 480) = 1
  // second.
  return p.sec + (tick - static_cast<double>(p.tick)) * 60.0 / (p.bpm * ticksPerQuarter);
}

double PlaySequence::tickAt(double sec) const {
  auto it = std::upper_bound(tempo.begin(), tempo.end(), sec, [](double s, const TempoPoint& p) { return s < p.sec; });
  const TempoPoint& p = it == tempo.begin() ? tempo.front() : *(it - 1);
  return static_cast<double>(p.tick) + (sec - p.sec) * p.bpm * ticksPerQuarter / 60.0;
}

std::size_t PlaySequence::firstEventAt(double tick) const {
  // Events exactly on the tick are included; past the last event the result is the event count.
  auto it = std::lower_bound(events.begin(), events.end(), tick,
                             [](const SeqEvent& e, double t) { return static_cast<double>(e.tick) < t; });
  return static_cast<std::size_t>(it - events.begin());
}

std::set<std::pair<int, int>> PlaySequence::presetsUsed() const {
  struct State {
    int coarse = 0, fine = 0, program = 0;
  };
  std::vector<State> state(channels.size());
  std::set<std::pair<int, int>> out;
  auto note = [&](std::size_t c) {
    out.insert({channelBank(channels[c].midiChannel, state[c].coarse, state[c].fine), state[c].program});
  };
  for (const SeqEvent& e : events) {
    // State follows event order, so a program or bank change affects only later notes; a channel
    // without one plays program 0.
    State& s = state[e.channel];
    if (e.kind == SeqEvent::Kind::control && e.data1 == kSeqBankCoarse) s.coarse = e.data2;
    if (e.kind == SeqEvent::Kind::control && e.data1 == kSeqBankFine) s.fine = e.data2;
    if (e.kind == SeqEvent::Kind::program) s.program = e.data1;
    if (e.kind == SeqEvent::Kind::noteOn && e.data2 > 0) note(e.channel);
  }
  return out;
}

PlaySequence makeSequence(const notation::ScoreMidi& midi, std::int64_t endTick) {
  PlaySequence seq;
  seq.ticksPerQuarter = midi.ticksPerQuarter > 0 ? midi.ticksPerQuarter : notation::kTicksPerQuarter;
  seq.trackCount = static_cast<int>(midi.tracks.size());
  std::map<std::pair<int, int>, std::uint16_t> channelOf;
  std::size_t total = 0;
  for (const auto& t : midi.tracks) total += t.size();
  seq.events.reserve(total);
  for (std::size_t t = 0; t < midi.tracks.size(); ++t) {
    for (const notation::MidiEvent& m : midi.tracks[t]) {
      if (m.kind == notation::MidiEvent::Kind::tempo) continue;
      // The same MIDI channel in two tracks becomes two sequence channels, keeping their programs
      // and controllers apart.
      const auto key = std::make_pair(static_cast<int>(t), m.channel);
      auto it = channelOf.find(key);
      if (it == channelOf.end()) {
        it = channelOf.emplace(key, static_cast<std::uint16_t>(seq.channels.size())).first;
        seq.channels.push_back({static_cast<int>(t), m.channel});
      }
      SeqEvent e;
      e.tick = m.tick;
      e.channel = it->second;
      e.data1 = static_cast<std::uint8_t>(std::clamp(m.data1, 0, 127));
      e.data2 = static_cast<std::uint8_t>(std::clamp(m.data2, 0, 127));
      switch (m.kind) {
        case notation::MidiEvent::Kind::noteOn: e.kind = m.data2 > 0 ? SeqEvent::Kind::noteOn : SeqEvent::Kind::noteOff; break;
        case notation::MidiEvent::Kind::noteOff: e.kind = SeqEvent::Kind::noteOff; break;
        case notation::MidiEvent::Kind::controlChange: e.kind = SeqEvent::Kind::control; break;
        case notation::MidiEvent::Kind::programChange: e.kind = SeqEvent::Kind::program; break;
        case notation::MidiEvent::Kind::pitchBend: {
          // The 14-bit bend is split low 7 bits first: 8192 gives data1 0 and data2 64.
          const int value = std::clamp(m.data1, 0, 16383);
          e.kind = SeqEvent::Kind::pitchBend;
          e.data1 = static_cast<std::uint8_t>(value & 0x7f);
          e.data2 = static_cast<std::uint8_t>(value >> 7);
          break;
        }
        case notation::MidiEvent::Kind::tempo: break;
      }
      seq.events.push_back(e);
    }
  }
  // Stability keeps a program change ahead of the note it precedes on the same tick.
  std::stable_sort(seq.events.begin(), seq.events.end(), [](const SeqEvent& a, const SeqEvent& b) { return a.tick < b.tick; });
  for (const notation::MidiEvent& m : midi.tempo) {
    if (!(m.bpm > 0)) continue;
    // On a shared tick the last tempo wins, and its time is then counted from the point before.
    if (!seq.tempo.empty() && seq.tempo.back().tick == m.tick) seq.tempo.pop_back();
    TempoPoint p{m.tick, 0, m.bpm};
    if (!seq.tempo.empty()) {
      const TempoPoint& q = seq.tempo.back();
      p.sec = q.sec + static_cast<double>(p.tick - q.tick) * 60.0 / (q.bpm * seq.ticksPerQuarter);
    }
    seq.tempo.push_back(p);
  }
  // Time must start at tick 0, so the first tempo is extended back and later seconds are
  // recomputed. A first point at tick 960, 120 bpm and 480 ticks per quarter moves from 0 to 1
  // second.
  if (seq.tempo.empty() || seq.tempo.front().tick > 0) {
    const double bpm = seq.tempo.empty() ? notation::kDefaultBpm : seq.tempo.front().bpm;
    seq.tempo.insert(seq.tempo.begin(), TempoPoint{0, 0, bpm});
    for (std::size_t i = 1; i < seq.tempo.size(); ++i) {
      const TempoPoint& q = seq.tempo[i - 1];
      seq.tempo[i].sec = q.sec + static_cast<double>(seq.tempo[i].tick - q.tick) * 60.0 / (q.bpm * seq.ticksPerQuarter);
    }
  }
  seq.endTick = std::max<std::int64_t>(endTick, seq.events.empty() ? 0 : seq.events.back().tick);
  return seq;
}

}  // namespace tq::scoreplayer
