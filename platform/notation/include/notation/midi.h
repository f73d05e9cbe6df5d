#pragma once
// The MIDI a score plays, track by track, in played order (repeats and jumps expanded by the
// timeline): note-ons with velocities and note-offs, program changes from the tracks and their
// instrument automations, volume and pan, and the tempo map. Grace notes sound before their beat
// (on it at the very start, or where the file says so), rolled chords one note after another,
// tremolo picking and trills as the notes they repeat, bends as pitch bends, the straight eighths or
// sixteenths of a bar with a triplet feel long-short as the feel says; a unison of strings or voices is one
// note, and a tie continues the note of its staff that still sounds (after a rest it adds nothing).
//
// Dead notes of a tablature score are played as a short, quiet note of the instrument plus a short
// percussive tick on extra channels beyond the score's own; the table of those channels lets the
// player mirror a track's mute, solo and volume on them. Percussion staves keep their notes as they
// are. Pure; any thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "notation/score.h"
#include "notation/timeline.h"

namespace tq::notation {

inline constexpr int DEAD_CUT_MS = 50;
inline constexpr int DEAD_KEY_OFFSET = 0;
inline constexpr int DEAD_VELOCITY_DROP = 20;
inline constexpr double DEAD_VOLUME_FACTOR = 0.25;
inline constexpr int DEAD_TICK_PROGRAM = 0;
inline constexpr int DEAD_TICK_BANK = 128;
inline constexpr int DEAD_TICK_KEY = 28;
inline constexpr int DEAD_TICK_VELOCITY = 110;
inline constexpr double DEAD_TICK_VOLUME_FACTOR = 0.74;
inline constexpr int DEAD_TICK_CUT_MS = 45;

// A bent note bends its channel from its bend points on (a channel of a track with bends has its
// bend range set to this many semitones first), and the bend comes back to rest as the note ends.
inline constexpr int kBendRangeSemitones = 12;
inline constexpr int kPitchBendCentre = 8192;

struct MidiEvent {
  enum class Kind : std::uint8_t { noteOn, noteOff, controlChange, programChange, tempo, pitchBend };
  std::int64_t tick = 0;  // played ticks, kTicksPerQuarter to a quarter note
  Kind kind = Kind::noteOn;
  int channel = 0;        // 0-based; dead-note channels may lie past 15
  int data1 = 0;          // key, controller, program, or a pitch bend 0..16383 (kPitchBendCentre at rest)
  int data2 = 0;          // velocity or controller value
  double bpm = 0;         // tempo events only
  bool operator==(const MidiEvent&) const = default;
};

struct DeadNoteReport {
  int dead = 0;             // dead notes found
  int events = 0;           // MIDI events moved or added
  int cuts = 0;             // note ends shortened
  std::vector<int> channels;  // extra channels set up, sorted
  int noteEvents = 0;       // note events of the score's own
  std::vector<int> regKeys;   // tick keys registered
  std::string skipped;      // why nothing was done, empty when it was
};

// Per score track index, the sorted extra channels that carry its dead notes and ticks.
using DeadNoteChannels = std::map<int, std::vector<int>>;

// The most notes one score's MIDI holds: a small file whose bars repeat a hundred times each could
// otherwise ask for billions.
inline constexpr std::size_t kMaxMidiNotes = 1'000'000;

struct ScoreMidi {
  int ticksPerQuarter = kTicksPerQuarter;
  bool complete = true;  // false when the notes past kMaxMidiNotes were left out
  std::vector<MidiEvent> tempo;
  std::vector<std::vector<MidiEvent>> tracks;  // one per score track, by tick
  DeadNoteChannels deadNoteChannels;
  DeadNoteReport deadNotes;
};

ScoreMidi generateMidi(const Score& score, const Timeline& timeline, std::size_t maxNotes = kMaxMidiNotes);

}  // namespace tq::notation
