#pragma once
// The score model the notation view, the player and score takes read: master bars (time signature,
// repeats, endings, jumps, tempo marks), tracks with their playback information, staves with tuning,
// and bars -> voices -> beats -> notes. Readers fill it; nothing in it refers to a file format.
//
// Positions are ticks, kTicksPerQuarter to a quarter note. Tempo always counts quarter notes per
// minute. A Score is plain data: build it on any thread, then read it from one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tq::notation {

inline constexpr int kTicksPerQuarter = 960;

// Signs a bar carries, as bits of MasterBar::signs.
enum class Sign : std::uint8_t { segno = 1, segnoSegno = 2, coda = 4, doubleCoda = 8, fine = 16 };

// A jump taken at the end of a bar.
enum class Jump : std::uint8_t {
  none,
  daCapo,
  daCapoAlCoda,
  daCapoAlDoubleCoda,
  daCapoAlFine,
  daSegno,
  daSegnoAlCoda,
  daSegnoAlDoubleCoda,
  daSegnoAlFine,
  daSegnoSegno,
  daSegnoSegnoAlCoda,
  daSegnoSegnoAlDoubleCoda,
  daSegnoSegnoAlFine,
  daCoda,        // "To Coda": taken only on the way back after an "al Coda" jump
  daDoubleCoda,  // "To Double Coda"
};

struct TempoMark {
  int offsetTicks = 0;  // from the start of the bar
  double bpm = 0;       // quarter notes per minute
};

struct MasterBar {
  int index = 0;
  int startTick = 0;  // in score order, repeats not expanded
  int timeNumerator = 4;
  int timeDenominator = 4;
  // How the time signature is written: its numbers, or the common-time "C" (4/4) or cut-time sign (2/2).
  enum class TimeSymbol : std::uint8_t { numbers, common, cut };
  TimeSymbol timeSymbol = TimeSymbol::numbers;
  int keySignature = 0;  // sharps above 0, flats below
  bool repeatStart = false;
  int repeatCount = 0;          // plays of the repeated section when a repeat closes here, else 0
  std::uint32_t endings = 0;    // bit n set: this bar belongs to ending n + 1
  std::uint8_t signs = 0;       // Sign bits
  Jump jump = Jump::none;
  std::string marker;           // section name
  // How a bar's straight eighths (or sixteenths) are played: each pair as a triplet's two thirds and
  // one third, as a dotted note and the next shorter one, or that reversed (a Scottish snap).
  enum class Feel : std::uint8_t { straight, triplet8th, triplet16th, dotted8th, dotted16th, scottish8th, scottish16th };
  Feel tripletFeel = Feel::straight;
  // How the bar ends as the file draws it; a repeat's end is drawn as such whatever this says.
  enum class End : std::uint8_t { single, doubleBar, final } end = End::single;
  int pickupTicks = 0;            // the bar is this long rather than its time signature (a pickup, a short or overfull bar)
  std::vector<TempoMark> tempos;  // in offset order

  int lengthTicks() const { return pickupTicks > 0 ? pickupTicks : timeNumerator * 4 * kTicksPerQuarter / timeDenominator; }
  bool has(Sign s) const { return (signs & static_cast<std::uint8_t>(s)) != 0; }
};

struct BendPoint {
  double position = 0;  // 0..1 of the note's length
  double semitones = 0;
};

enum class Slide : std::uint8_t { none, shift, legato, intoFromBelow, intoFromAbove, outDown, outUp };
enum class Harmonic : std::uint8_t { none, natural, artificial, tapped, pinch, semi };
enum class Accent : std::uint8_t { none, normal, heavy };

// The order a rolled chord (a stroke or an arpeggio) sounds its notes in.
enum class Stroke : std::uint8_t { none, lowToHigh, highToLow };

struct GraceNote {
  int fret = 0;
  int pitch = -1;  // the key it sounds; -1: the main note's key moved by the difference of frets
  int velocity = 95;
  int durationTicks = kTicksPerQuarter / 8;
  bool onBeat = false;
  bool dead = false;
};

// A note as the file spells it: its letter, alteration and octave (C4 the middle C).
struct Spelling {
  int step = -1;  // 0 C, 1 D ... 6 B; -1 when the file does not spell the note
  int alter = 0;  // semitones: 1 sharp, -1 flat
  int octave = 4;
  bool operator==(const Spelling&) const = default;
};

struct Note {
  int string = 0;  // 1 = first (highest) string; 0 on staves without strings
  int fret = -1;   // -1 off a stringed staff
  int pitch = 60;  // the MIDI key that sounds (tuning, capo and transposition applied)
  int velocity = 95;
  bool tieDestination = false;  // continues the note before it on the same string or pitch
  bool tieOrigin = false;
  bool dead = false;
  bool ghost = false;
  Accent accent = Accent::none;
  bool palmMute = false;
  bool letRing = false;
  bool staccato = false;
  bool tenuto = false;
  bool hammerOrPull = false;  // legato to the next note
  bool vibrato = false;
  Slide slide = Slide::none;
  Harmonic harmonic = Harmonic::none;
  int trillFret = -1;
  int trillPitch = -1;   // the key a trill (or a two-note tremolo) alternates with, -1 without
  int trillTicks = 0;    // each note of the trill
  bool trillFromOther = false;  // the alternation starts on trillPitch (a two-note tremolo's second note)
  int tremoloTicks = 0;  // tremolo picking: the note repeats at this length, 0 without
  // A turn's or a mordent's notes, sounded in turn from the note's start, each ornamentTicks long
  // (less on a short note), before the note's own key holds the rest.
  std::vector<int> ornament;
  int ornamentTicks = 0;
  std::vector<BendPoint> bend;
  bool hasGrace = false;
  GraceNote grace;
  Spelling spelling;  // written, before any transposition to the sounding key
};

// Changes a file ties to a beat. Tempo changes of every format are also in MasterBar::tempos, which
// is what the timeline reads; a beat carries one only where the file puts it on the beat.
struct Automation {
  enum class Kind : std::uint8_t { tempo, instrument, volume, balance };
  Kind kind = Kind::tempo;
  double value = 0;  // bpm, program 0..127, or 0..16
};

// Grace notes of a beat that belong to no single note (a group, a grace chord), played in order
// before the beat, on it (the beat sounds after them) or at its end (after the beat's notes).
struct GraceChord {
  enum class Place : std::uint8_t { beforeBeat, onBeat, afterBeat };
  std::vector<int> keys;
  int velocity = 95;
  int durationTicks = kTicksPerQuarter / 8;
  Place place = Place::beforeBeat;
};

// A crescendo or diminuendo hairpin: it opens at one beat and closes at a later one of the staff.
enum class Hairpin : std::uint8_t { none, crescendo, diminuendo };

struct Beat {
  int startTicks = 0;     // from the start of the bar
  int durationTicks = kTicksPerQuarter;
  int duration = 4;       // note value: 1 whole, 2 half, 4 quarter ... 128
  int dots = 0;
  int tupletNumerator = 1;  // 3 in 3:2
  int tupletDenominator = 1;
  bool tupletStart = false;  // the file marks this beat as a tuplet's first (most files leave it to the lengths)
  bool rest = false;      // a rest, or an empty beat; it has no notes either way
  std::vector<Note> notes;
  std::vector<Automation> automations;
  std::vector<GraceChord> graces;
  Stroke stroke = Stroke::none;
  int strokeTicks = 0;    // from the roll's first note to its last
  std::string text;
  std::string chordName;
  // Per verse, the syllable sung on the beat ("" where that verse has none); a syllable the next one
  // continues (a word sung over several beats) ends in "-".
  std::vector<std::string> lyrics;
  // What is written at the beat beside its notes: a dynamic as the file names it ("p", "mf", "sfz"),
  // a hairpin that opens here or the one that closes here, slurs that begin or end here, a fermata.
  std::string dynamic;
  Hairpin hairpin = Hairpin::none;
  bool hairpinEnds = false;
  std::uint8_t slurStarts = 0, slurEnds = 0;
  bool fermata = false;
  // The sustain pedal pressed here, let go here, or let go and pressed again at once.
  enum class Pedal : std::uint8_t { none, down, up, change } pedal = Pedal::none;
};

struct Voice {
  std::vector<Beat> beats;
};

// The clef a file gives a staff; none lets the engraver choose from the instrument and range.
enum class Clef : std::uint8_t { none, treble, treble8vb, bass, alto, percussion, tab, tenor };

// A clef that takes over within a staff from a tick of the bar on.
struct ClefChange {
  int tick = 0;
  Clef clef = Clef::treble;
};

struct Bar {
  std::vector<Voice> voices;
  std::vector<ClefChange> clefs;  // in tick order
  // The key this staff is written in where the part gives its own (a transposing instrument's
  // written key); none: the master bar's.
  std::optional<int> keySignature;
  // Under a percussion clef on a staff that is otherwise pitched: the bar plays on the drum channel.
  bool percussion = false;
};

struct Staff {
  Clef clef = Clef::none;
  bool showTablature = false;
  bool showStandardNotation = true;
  bool percussion = false;
  std::vector<int> tuning;  // MIDI keys, first (highest) string first
  int capo = 0;
  std::vector<Bar> bars;    // one per master bar
};

struct Playback {
  int program = 0;         // General MIDI 0..127
  int bank = 0;
  bool mute = false;
  bool solo = false;
  int volume = 16;         // 0..16; full when the file gives none
  int balance = 8;         // 0..16, 8 centre
  int primaryChannel = 0;  // 0-based MIDI channels
  int secondaryChannel = 1;
};

struct Track {
  int index = 0;
  std::string name;
  std::string shortName;
  bool percussion = false;
  bool hasPlayback = true;
  Playback playback;
  std::vector<Staff> staves;
};

// Tracks the file joins at the left of every system: a bracket over a family of instruments, a brace
// over one instrument written as several parts.
struct TrackGroup {
  int first = 0, last = 0;  // track indices, inclusive
  enum class Symbol : std::uint8_t { bracket, brace } symbol = Symbol::bracket;
};

struct Score {
  std::string title, subtitle, artist, album, words, music, copyright, tab;
  double tempo = 0;  // quarter notes per minute at the start, 0 when the file has none
  std::string tempoLabel;
  std::vector<MasterBar> masterBars;
  std::vector<Track> tracks;
  std::vector<TrackGroup> groups;
  // What the reader could not place and left out of an otherwise readable file, in words for the log.
  std::vector<std::string> leftOut;
};

// Numbers master bars, sets their start ticks in score order and sorts their tempo marks. Readers
// call it last.
void finishMasterBars(Score& score);

// MIDI units of a 0..16 volume or balance: 16 -> 127, 8 -> 64, 0 -> 0.
int midiFromSixteenth(int value);

}  // namespace tq::notation
