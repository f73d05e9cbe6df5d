#pragma once
// Laying a score out in systems: which bars share a row, how wide each bar is drawn, where every
// beat stands, and which staves each track shows, stacked track by track in every system. This is
// what the notation view asks of the engine besides the drawing itself: the systems with their
// edges, per bar its master-bar index and drawn width, the beat under a point, the range a drag
// covers, and the cursor's place at a tick.
//
// Units are pixels at scale 1 (a staff space is `staffSpace` of them); y grows downwards from the
// top of the first system. A layout is plain data computed from a Score it does not own: the score
// must outlive it and stay unchanged. Pure; any thread, one at a time.

#include <QRectF>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "notation/score.h"

namespace tq::engraving {

enum class StaffDisplay { asFile, standard, tab, both };
enum class StaffKind { standard, tab };

struct LayoutOptions {
  double width = 1000;          // of a system, from its left edge to its right
  double staffSpace = 8;
  int barsPerRow = 0;           // 1..12; 0 or less: as many as fit
  double stretch = 1;           // how much longer notes take more room than short ones
  bool justifyLastSystem = false;
  std::vector<double> barWeights;  // per master bar, a factor on its natural width (missing: 1)
  std::vector<int> tracks = {0};   // the tracks shown, in that order; out-of-range ones are skipped
  std::vector<StaffDisplay> display;  // per track index (missing: asFile)
  QString titleFontFamily = QStringLiteral("serif");
  bool showTitle = true;
  double titleInset = 0;       // kept clear at each side of the centred title, for a mark drawn over it
  bool showTrackNames = true;  // at the left of every system, when more than one track is shown
  bool showTempo = false;      // the tempo marks over the first staff (a view that draws its own leaves them off)
};

struct StaffPlacement {
  int track = 0;
  int staff = 0;
  StaffKind kind = StaffKind::standard;
  notation::Clef clef = notation::Clef::treble;
  int lines = 5;
  double lineSpacing = 0;   // pixels between two lines
  double top = 0;           // of the top line, from the system's top
  // Baselines of the rows kept for the track's texts in this system, from the system's top; -1 where
  // the system has none: chord names and beat texts above the track's first staff, lyrics (one row a
  // verse, `lyricStep` apart) under the last staff that shows the model staff.
  double chordLine = -1, textLine = -1, lyricLine = -1;
  double diagramTop = -1;  // of the chord diagrams' grids, under their names; -1 without any
  int verses = 0;
  // Rows of the guitar effects over the staff that carries them (the tablature when shown): vibrato, let
  // ring, palm mute, from the top; -1 where the system has none.
  double vibratoLine = -1, letRingLine = -1, palmMuteLine = -1;
  // The row of what is played besides picking (tap, slap, pop) and of the harmonics' names, over the same staff.
  double techniqueLine = -1;
  // The baseline of the dynamics under the staff, below its lowest notes and stems; -1 without any.
  double dynamicLine = -1;
  double pedalLine = -1;  // the sustain pedal's line under the dynamics, -1 without any
  bool clefChanges = false;  // the model staff changes clef somewhere; `clef` is the one at the system's start
  bool hairpins = false;     // the model staff has a hairpin somewhere
  double height() const { return (lines - 1) * lineSpacing; }
};

// Two staves one above the other that a brace and the barlines join: the notation staves of one track's
// several staves (a piano's two hands).
inline bool bracedStaves(const StaffPlacement& upper, const StaffPlacement& lower) {
  return upper.track == lower.track && upper.staff != lower.staff && upper.kind == StaffKind::standard &&
         lower.kind == StaffKind::standard;
}

struct Onset {
  int tick = 0;  // from the bar's start
  double x = 0;  // from the bar's left edge
};

// How wide the chord name and beat text written at an onset are (drawn from the onset on), its
// lyrics (centred on it), per verse, and where its bends' amounts stand, in pixels; the widest over the
// staves shown.
struct OnsetWords {
  double chord = 0, text = 0;
  std::vector<double> lyrics;
  // A bend's amount, from and to these offsets from the onset (it stands over the bend's arrow).
  double bendFrom = 0, bendTo = 0;
  bool empty() const { return chord <= 0 && text <= 0 && lyrics.empty() && bendTo <= bendFrom; }
};

struct SystemBar {
  int masterBar = 0;
  double x = 0;        // from the system's left edge
  double width = 0;    // as drawn
  double contentX = 0; // where the first beat may stand, past clef, key and time, from the bar's left
  std::vector<Onset> onsets;  // every beat start of the staves shown, in tick order, and the bar's end
  bool showsClef = false, showsKey = false, showsTime = false;
  double xAt(int tick) const;  // from the bar's left, between onsets in proportion
};

struct System {
  int index = 0;
  double top = 0;     // in the whole score's coordinates
  double height = 0;
  double width = 0;     // to the right edge of the last bar
  double indent = 0;    // room at the left for the tracks' names; the first bar starts here
  double titleHeight = 0;  // the band above the staves that holds the title (first system only)
  double bandHeight = 0;   // room above the first staff for voltas, markers and signs
  double bandTop = 0;      // where that room starts, under the title and the first track's text rows
  double tempoLine = -1;   // the baseline of the tempo marks over the first staff, -1 without any
  bool justified = false;
  std::vector<SystemBar> bars;
  std::vector<StaffPlacement> staves;
  QRectF rect() const { return {0, top, width, height}; }
  double staffTop() const;    // of the first staff's top line, from the system's top
  double staffBottom() const; // of the last staff's bottom line, from the system's top
};

struct BeatHit {
  int system = 0;
  int masterBar = 0;
  int track = 0, staff = 0, voice = 0;
  int beat = -1;  // index in the voice; -1 when the bar holds no beat there
  int tick = 0;   // in score order: the beat's start, or the bar's start without a beat
};

struct TickRange {
  int startTick = 0, endTick = 0;  // score order, end exclusive
  int firstBar = 0, lastBar = 0;
};

struct CursorGeometry {
  int system = 0;
  int masterBar = 0;
  QRectF line;  // a thin rectangle over the system's staves at the tick
  QRectF bar;   // the bar's box in the system
};

class ScoreLayout {
 public:
  ScoreLayout(const notation::Score& score, LayoutOptions options);

  const notation::Score& score() const { return *score_; }
  const LayoutOptions& options() const { return options_; }
  const std::vector<System>& systems() const { return systems_; }
  double height() const;
  QString title() const { return title_; }  // fitted to the width
  double titleFontPixels() const { return options_.staffSpace * 3; }
  double creditPixels() const { return options_.staffSpace * 1.5; }  // the composer's line under the title
  QString credit() const;  // the composer (or else the artist) named under the title; empty without a title
  double trackNamePixels() const { return options_.staffSpace * 1.5; }
  double chordNamePixels() const { return options_.staffSpace * 1.7; }
  double lyricPixels() const { return options_.staffSpace * 1.5; }
  double lyricStep() const { return options_.staffSpace * 2; }
  double effectRow() const { return options_.staffSpace * 1.8; }
  // A chord diagram's grid: the room between two strings and between two frets, and the frets it shows.
  double diagramString() const { return options_.staffSpace * 0.8; }
  double diagramFret() const { return options_.staffSpace * 0.9; }
  static constexpr int kDiagramFrets = 5;
  // How wide a chord diagram is drawn, its first fret's number beside it included.
  double diagramWidth(const notation::ChordDiagram& diagram) const;
  // A bend's amount, over its arrow, in the serif at these pixels.
  double bendPixels() const { return options_.staffSpace * 1.1; }
  // A note's bend as guitarists write its amount, in whole tones ("full", "½", "1½"); empty where the
  // note bends less than a quarter tone. `pre`: bent before the note is struck.
  static QString bendAmount(const notation::Note& note, bool* pre = nullptr);
  // A track's name as the systems show it: the full name first, the short one after (if any).
  QString trackLabel(int track, bool firstSystem) const;
  // Per staff of the layout: what the track shows there (after the fall-back of tab to standard
  // notation when notes lie outside the tuning).
  const std::vector<StaffPlacement>& staffPlan() const { return plan_; }

  std::optional<BeatHit> beatAt(QPointF point) const;
  TickRange rangeBetween(const BeatHit& from, const BeatHit& to) const;
  std::optional<CursorGeometry> cursorAt(int scoreTick) const;
  // The system that holds a master bar.
  std::optional<int> systemOfBar(int masterBar) const;
  // Room left of the system's line for the braces of tracks of several staves, and for the file's groups.
  double braceRoom() const;
  double joinRoom() const;
  // The file's groups of tracks that the systems show together: their first and last staff (indices
  // into every system's staves).
  struct ShownGroup {
    std::size_t firstStaff = 0, lastStaff = 0;
    notation::TrackGroup::Symbol symbol = notation::TrackGroup::Symbol::bracket;
  };
  std::vector<ShownGroup> shownGroups() const;
  // Whether a hairpin begun before the bar is still open at its start.
  static notation::Hairpin openHairpinAt(const notation::Staff& staff, std::size_t bar);
  // Of a staff of the plan (at the same index in every system's staves), where the bar starts: whether its
  // sustain pedal is down, and how many slurs of the voice are open.
  bool pedalDownAt(std::size_t staff, std::size_t bar) const;
  int openSlursAt(std::size_t staff, std::size_t voice, std::size_t bar) const;

 private:
  void planStaves();
  void measureBars();
  void breakSystems();
  void placeSystem(System& system, std::size_t firstBar, std::size_t count, double factor) const;
  // The system's width; `wordsApart` moves notes on to keep their words from running into each other.
  double placeBars(System& system, std::size_t firstBar, std::size_t count, double factor, bool wordsApart = true) const;
  void stackStaves(System& system) const;
  double nameIndent(bool firstSystem) const;
  bool hasTempoMark(const System& system) const;

  const notation::Score* score_;
  LayoutOptions options_;
  QString title_;
  std::vector<StaffPlacement> plan_;
  struct Natural {
    double prefix = 0;   // clef/key/time room when the bar opens a system
    double inner = 0;    // key or time change inside a row
    double content = 0;  // beats, at the natural spacing, times the bar's weight
    double suffix = 0;   // the closing barline's room beyond a plain one, kept at any spacing
    double keyWidth = 0;  // of the widest key signature of the staves shown
    bool keyChange = false;
    std::vector<Onset> onsets;  // x from the content's start, natural
    std::vector<OnsetWords> words;  // per onset but the bar's end
  };
  std::vector<Natural> natural_;
  // Per placement, voice and bar: the slurs open where the bar starts.
  std::vector<std::vector<std::vector<int>>> openSlurs_;
  std::vector<std::vector<bool>> pedalDown_;  // per placement and bar: the pedal down where the bar starts
  std::vector<System> systems_;
};

double textWidthOf(const QString& text, double pixelSize, const QString& fontFamily, bool bold = false);

// The longest prefix of `text` that fits `maxWidth` with "…" appended (the text itself when it
// fits, "…" alone when nothing does), measured in the given font. Empty or no width: the trimmed text.
QString fitTitleToWidth(const QString& text, const QString& fontFamily, double pixelSize, double maxWidth);

// Beam groups of one voice of a bar: runs of beat indices drawn under one beam, by the meter's
// beat groups (4/4 in halves unless sixteenths or shorter, 6/8 and other compound meters in dotted
// quarters, 7/8 as 2+2+3, 5/8 as 3+2), never across a rest or a tuplet's edge.
std::vector<std::vector<int>> beamGroups(const notation::Voice& voice, const notation::MasterBar& bar);
// Tuplet groups: runs of beat indices that make one complete tuplet.
std::vector<std::vector<int>> tupletGroups(const notation::Voice& voice);

}  // namespace tq::engraving
