#pragma once
// The band's bassist for pattern styles: each chord's share of the bar plays the style's bass patterns
// re-pitched to the chord (slash chords keep their bass on the root degree), or, in meters of several
// beat groups, a figure on the groups in the character of those patterns; then every note is shaped by
// the style's articulation and cut where the harmony changes. Also the chord-quality reader the piano
// shares. Interface thread; every random choice draws from the band stream it is handed.

#include <QString>
#include <optional>
#include <vector>

#include "band/drums.h"
#include "band/styles.h"
#include "charts/chart_compile.h"

namespace tq::band {

using charts::MeasureChord;

inline constexpr int BASS_LO = 28;
inline constexpr int BASS_HI = 48;
inline constexpr int BASS_HOME = 36;
inline constexpr int PATTERN_C = 60;

struct Quality {
  bool minor = false, dim = false, half = false, sus = false, sus2 = false, maj7 = false, sixth = false,
       alt = false, add9 = false, hasSeventh = false;
  int third = 4, fifth = 7, seventh = 10;  // semitones
  // Written alterations (7alt has them all); a minor seventh with a flat fifth is half-diminished.
  bool flat9 = false, sharp9 = false, sharp11 = false, flat13 = false;
};

Quality parseQuality(const QString& quality);
std::vector<int> chordToneSemitones(const Quality& q);
// The chord's scale, with its written alterations in place of the plain degrees.
std::vector<int> scaleSemitones(const Quality& q);
bool inScale(const Quality& q, int semitones);
// The tone of the chord's scale nearest the given one (itself when it is in the scale; the lower on a tie).
int nearestScaleTone(const Quality& q, int semitones);
int degreeSemitone(const Quality& q, int degree);
std::optional<int> bassRootPc(const MeasureChord& chord);     // the slash bass, else the root
std::optional<int> harmonyRootPc(const MeasureChord& chord);  // the root
int foldIntoRange(int note, int lo = BASS_LO, int hi = BASS_HI);
int fitRange(int pitchClass, int near, int lo = BASS_LO, int hi = BASS_HI);
int bassRootPitch(int pitchClass);  // G1 (31) to F#2 (42)
int bassPatternBaseOctave(const std::vector<NoteEvent>& events);
int bassPatternSpan(const std::vector<NoteEvent>& events, int baseOctave);

struct BassMapping {
  const MeasureChord* chord = nullptr;
  const MeasureChord* next = nullptr;
  int baseOctave = -2;
  int span = 0;
  int hi = BASS_HI;
};
std::optional<int> bassNoteForEvent(const NoteEvent& event, const BassMapping& mapping);

struct BassArticulation {
  QString id;
  double legato = 0.9;
  double minBeats = 0.11;
  double maxBeats = 2;
};
struct BassFeel {
  BassArticulation a, b;
  bool accentBackBeats = false;  // +12 within half a pulse of a back beat
  int hiCap = BASS_HI;
  int accentVel(double position, const std::vector<double>& backBeats, double halfPulse) const;
};
BassFeel bassFeelFor(const QString& styleId);
const BassArticulation& bassArticulationFor(const BassFeel& feel, PatternSlot slot);
double bassSoundingLength(const BassArticulation& artic, double gapBeats);
// `notes` are one bar's bass notes; lengths follow the gaps to the next onset.
void applyBassArticulation(std::vector<ArrangerEvent>& notes, double barBeats, const BassArticulation& artic);

struct BassGrammar {
  double density = 0;  // onsets a quarter
  int velHead = 96;
  int velInner = 88;
  bool headless = false;
};
std::optional<BassGrammar> bassGrammarFor(const QString& style, PatternSlot slot);
bool meterNeedsBassGrammar(const charts::BarMeter& meter);
enum class BassTier { heads, groups, pulse };
BassTier bassTierFor(double density);
// Events written against the C at 36, from the span's start.
std::vector<NoteEvent> meterBassFigure(const charts::BarMeter& meter, double from, double durBeats,
                                       const BassGrammar& grammar, bool changes);

struct ChordEntry {
  int bar = 0;
  MeasureChord chord;
  double startBeat = 0;  // in the bar
  double durBeats = 0;
  const MeasureChord* next = nullptr;  // the next entry that is a chord
};

struct BassBar {
  int bar = 0;
  charts::BarMeter meter;
  PatternSlot slot = PatternSlot::A;
  std::vector<const ChordEntry*> chords;  // this bar's entries, in order
};

// Alternation of the shuffle's quarter lines, carried across bars while the chord stays.
struct PatternBassState {
  int alternation = 0;
  std::optional<QString> lastChord;
};

void patternBassStep(const Style& style, const BassBar& bar, const Rng& bandStream, PatternBassState& state,
                     std::vector<ArrangerEvent>& out);
// Cuts every note (not an anticipation) at the first later chord entry of the bar with other harmony.
void cutBassAtChordChanges(std::vector<ArrangerEvent>& notes, const BassBar& bar);

}  // namespace tq::band

namespace tq::band {

// The walking bassist's memory across chords; its previous root is cleared at every chorus start.
struct WalkState {
  std::optional<int> last;  // last note
  int dir = 1;
  std::optional<int> prevRootPc;
  std::optional<int> prev2;  // the note before last
  int runLen = 0;
  double beatPos = 0;  // quarters from the arrangement's start
  bool ledIn = false;  // the last note leads a step into the next chord's root, which must follow
};

struct WalkNote {
  double beat = 0;  // quarters from the chord's start
  int note = 36;
  double durBeats = 1;
  int vel = 84;
};

struct WalkSpan {
  const MeasureChord* chord = nullptr;
  const MeasureChord* next = nullptr;
  double lengthBeats = 0;
  double absStart = 0;
  charts::BarMeter meter;
  double posInBar = 0;
  bool noLastBeatSkip = false;
};

std::vector<WalkNote> walkSpan(const WalkSpan& span, WalkState& state, const Rng& rng);

}  // namespace tq::band
