#pragma once
// The band's pianist: chord voicings chosen by a voice-leading cost from templates per chord quality
// (jazz shells with a right hand above, or pop triads and sevenths), and comping rhythms phrased in
// two-bar call-and-answer units from the style's piano patterns, thinned or varied by phrase position,
// chorus and what the bass plays, with anticipations of the next chord and guide-tone ghosts. Interface
// thread; every random choice draws from the band stream it is handed, in a fixed order.

#include <QString>
#include <optional>
#include <set>
#include <vector>

#include "band/bass.h"
#include "band/drums.h"
#include "band/styles.h"

namespace tq::band {

inline constexpr int COMP_LO = 48, COMP_HI = 74, LH_LO = 48, LH_HI = 64, RH_LO = 55, RH_HI = 74;
inline constexpr int CHORUS_VOICES[3] = {3, 4, 5};
inline constexpr int ANTICIPATION_ACCENT = 10;

struct Voicing {
  std::vector<int> notes;  // ascending
  std::vector<int> guide;  // the left hand or guide tones
  std::vector<int> guideTones;  // the notes on the chord's third and seventh (or sixth), what a ghost hit plays
  std::vector<int> rh;
  std::vector<int> degrees;  // pitch class of each note above the root
  bool rootless = false;
  bool operator==(const Voicing&) const = default;
};

struct CompState {
  std::vector<int> prev;
  std::vector<int> prevDeg;
  std::optional<int> prevTop;
  int topRun = 0;
  QString prevShell;  // "third", "seventh" or empty
  std::optional<int> prevRootPc;
  int topDir = -1;
};

struct VoicingOptions {
  bool bassOwnsRoot = true;
  std::optional<int> slashPc;
  CompRole role = CompRole::jazz;
  std::optional<int> voices;
  const MeasureChord* next = nullptr;
  bool plain = false;  // extensions off
};

Voicing compVoicingForChord(const MeasureChord& chord, CompFamily family, CompState& state, const Rng& rng,
                            const VoicingOptions& options);
int voicingDistance(const std::vector<int>& a, const std::vector<int>& b);
// Top note + 6, lowest - 5, the others as they are; a single note counts as the top.
std::vector<int> hitVelocities(const std::vector<int>& notes, int velocity);
int compAccentPoints(CompAccent table, double t, int velocity);

struct CompOnset {
  double t = 0;
  double dur = 0;
  int vel = 0;
  bool operator==(const CompOnset&) const = default;
};

struct CompCell {
  std::vector<CompOnset> onsets;
  std::optional<std::vector<CompOnset>> answer;
  double weight = 1;
  QString id;
  bool locked = false;
};

struct CompHit {
  double t = 0;
  double dur = 0;
  int vel = 0;
  QString id;
  enum class Role { only, head, inner, last } role = Role::only;
  bool push = false;
};

struct CompPhraseState {
  std::optional<CompCell> cell;
  int cellAge = 0;
  int unitPos = 0;  // 0 the call bar, 1 the answer bar
  QString poolKey;
  bool tied = false;
  bool pushed = false;
  std::optional<std::vector<double>> dropped;  // hits dropped for colliding with the bass, once a cell
};

std::vector<CompCell> compCellsFor(const QString& style, PatternSlot slot, const charts::BarMeter& meter, CompRole role,
                                   PadShape padShape);

struct CompBarContext {
  double barBeats = 4;
  charts::BarMeter meter;
  int phrasePos = 0;
  bool isSectionStart = false;
  bool isFillBar = false;
  int chorusArc = 0;
  CompRole role = CompRole::jazz;
  std::vector<double> bassSlots;
  std::vector<double> protectedSlots;
  std::vector<double> chordSlots;
  bool exactChordOnsets = false;
  bool carriesFirstChord = false;
  bool walking = false;
  bool noAdjacentSixteenths = false;
  std::optional<CompHold> compHold;
  std::optional<double> downbeatBias;
};
std::vector<CompHit> compBarHits(const std::vector<CompCell>& pool, CompPhraseState& state, const Rng& rng,
                                 const CompBarContext& bar);
void markTied(CompPhraseState& state);

}  // namespace tq::band

namespace tq::band {

struct PianoBar {
  int bar = 0;
  charts::BarMeter meter;
  PatternSlot slot = PatternSlot::A;
  std::vector<const ChordEntry*> entries;  // this bar's, N.C. included
  int barInChorus = 0;
  bool sectionStart = false;
  bool fillBar = false;
  int chorusArc = 0;
  bool bassOn = true;
  bool walking = false;
  std::vector<ArrangerEvent> bassNotes;  // this bar's
  bool plain = false;
};

// What the pianist carries from bar to bar, one per arrangement.
struct PianoState {
  CompState voicing;
  CompPhraseState phrase;
  std::set<QString> heard;  // chord names (root and quality) already played
  std::optional<MeasureChord> carried;
  std::optional<Voicing> anticipated;
  bool carriedReachesEnd = false;
};

void pianoStep(const Style& style, const PianoBar& bar, const Rng& bandStream, PianoState& state,
               std::vector<ArrangerEvent>& out);

}  // namespace tq::band
