/*
 * Turns one laid-out system of a score into a flat list of positioned marks (glyphs, lines,
 * polygons, paths, text) and paints such a list with QPainter. engraveSystem() builds a
 * SystemEngraver for a single run: the title, then each staff bar by bar, then what spans the
 * staff, then the system's own lines, tempo marks and bar number. Horizontal places come from the
 * layout's bars and vertical ones from its staff placements. The list's order matters twice: later
 * marks are painted over earlier ones, and passes such as ottavas, dynamics and pedals measure the
 * ink already listed.
 */
#include "engraving/draw.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "internal/pitch.h"

namespace tq::engraving {
namespace {

using notation::Clef;
using Role = Mark::Role;

// From a head's centre to the nearest tremolo stroke, in spaces.
constexpr double kTremoloGap = 1.1;

// Key signature positions on a treble staff (half spaces below the top line), in the order written.
constexpr int kSharpPositions[7] = {0, 3, -1, 2, 5, 1, 4};
// Position 4 is the middle line, where a treble staff has its B, the first flat. prefix() adds a
// shift to both tables for the other clefs.
constexpr int kFlatPositions[7] = {4, 1, 5, 2, 6, 3, 7};

// Halves the value down to an eighth and counts the steps: 8 gives 1, 16 gives 2, 64 gives 4.
// Quarters and longer, and 0 or less, give 0, so the result also tells whether a note can carry a
// flag or beam.
int beamCount(int duration) {
  int n = 0;
  for (int d = duration; d >= 8; d /= 2) ++n;
  return n;
}

// Values shorter than a 32nd all share the 64th rest. Any other value without a case, such as 0 or
// 3, falls back to the quarter rest, so the caller has a glyph to draw whatever the duration
// holds.
Glyph restGlyph(int duration) {
  switch (duration) {
    case 1: return Glyph::restWhole;
    case 2: return Glyph::restHalf;
    case 4: return Glyph::restQuarter;
    case 8: return Glyph::rest8th;
    case 16: return Glyph::rest16th;
    case 32: return Glyph::rest32nd;
    default: return duration > 32 ? Glyph::rest64th : Glyph::restQuarter;
  }
}

// Just three forms exist per shape: durations of 1 or less are whole, 2 is half, and everything
// else is the filled head, since shorter values differ by flags and beams alone.
Glyph headGlyph(int duration, internal::HeadShape shape) {
  if (shape == internal::HeadShape::cross)
    return duration <= 1 ? Glyph::noteheadXWhole : duration == 2 ? Glyph::noteheadXHalf : Glyph::noteheadXBlack;
  return duration <= 1 ? Glyph::noteheadWhole : duration == 2 ? Glyph::noteheadHalf : Glyph::noteheadBlack;
}

Glyph flagGlyph(int duration, bool up) {
  int n = beamCount(duration);
  static constexpr Glyph ups[] = {Glyph::flag8thUp, Glyph::flag16thUp, Glyph::flag32ndUp, Glyph::flag64thUp};
  static constexpr Glyph downs[] = {Glyph::flag8thDown, Glyph::flag16thDown, Glyph::flag32ndDown, Glyph::flag64thDown};
  // Keeps the index inside the two tables. A 128th has 5 beams and is drawn with the 64th's flag;
  // a quarter, with 0, would get the eighth's flag, so callers test for a duration of at least 8
  // first.
  n = std::clamp(n, 1, 4) - 1;
  return up ? ups[n] : downs[n];
}

// Alterations beyond a double sharp or double flat have no glyph. The empty result makes chord()
// leave the accidental out and keep its column free.
std::optional<Glyph> accidentalGlyph(int alter) {
  switch (alter) {
    case 0: return Glyph::natural;
    case 1: return Glyph::sharp;
    case -1: return Glyph::flat;
    case 2: return Glyph::doubleSharp;
    case -2: return Glyph::doubleFlat;
    default: return std::nullopt;
  }
}

QString jumpText(notation::Jump j) {
  using notation::Jump;
  switch (j) {
    case Jump::daCapo: return QStringLiteral("D.C.");
    case Jump::daCapoAlCoda: return QStringLiteral("D.C. al Coda");
    case Jump::daCapoAlDoubleCoda: return QStringLiteral("D.C. al Double Coda");
    case Jump::daCapoAlFine: return QStringLiteral("D.C. al Fine");
    case Jump::daSegno: return QStringLiteral("D.S.");
    case Jump::daSegnoAlCoda: return QStringLiteral("D.S. al Coda");
    case Jump::daSegnoAlDoubleCoda: return QStringLiteral("D.S. al Double Coda");
    case Jump::daSegnoAlFine: return QStringLiteral("D.S. al Fine");
    case Jump::daSegnoSegno: return QStringLiteral("D.S.S.");
    case Jump::daSegnoSegnoAlCoda: return QStringLiteral("D.S.S. al Coda");
    case Jump::daSegnoSegnoAlDoubleCoda: return QStringLiteral("D.S.S. al Double Coda");
    case Jump::daSegnoSegnoAlFine: return QStringLiteral("D.S.S. al Fine");
    case Jump::daCoda: return QStringLiteral("To Coda");
    case Jump::daDoubleCoda: return QStringLiteral("To Double Coda");
    case Jump::none: break;
  }
  return {};
}

// A note head as drawn: where it stands and what belongs to it.
struct Head {
  // Points into the score, which therefore has to outlive the engraving. The same pointer
  // identifies the note when chord accidentals are looked up.
  const notation::Note* note = nullptr;
  internal::PlacedNote placed;
  double x = 0, y = 0;
  Glyph glyph = Glyph::noteheadBlack;
};

// A beat's chord after placement: what its stem and beam need.
struct Chord {
  std::vector<Head> heads;  // by position, top first
  double x = 0;             // the beat's x
  bool up = true;
  // The stem's x, the y where it leaves the far head and the y of its free end. chord() sets a
  // first version and beam() overwrites it for beamed notes, so the stem may be drawn only after
  // beam() has run.
  double stemX = 0, stemBase = 0, stemTip = 0;
  int duration = 4;
  // Index of the beat's group among those beamGroups() returned for the voice, or -1 when the beat
  // stands alone and takes a flag.
  int beamed = -1;
  double left = 0;  // of its heads, brackets and accidentals
  double stemSpaces = 3.5;  // from the near head to the tip, longer to hold tremolo strokes
};

// Tremolo strokes on a beat: as many as the repeated value has beams beyond the note's own; 0 without.
int tremoloStrokes(const notation::Beat& beat) {
  int ticks = 0;
  for (const auto& n : beat.notes) ticks = std::max(ticks, n.tremoloTicks);
  if (ticks <= 0) return 0;
  // Converts the repeated length back to a written value. With q ticks to a quarter, a repeat
  // every q/8 ticks gives 4q / (q/8) = 32, which has 3 beams: 3 strokes on a quarter, 2 on an
  // eighth. In a triplet the ticks are two thirds as long, and the factor 2/3 brings q/12 back to
  // 32. The clamp leaves at least one stroke when the repeat is no shorter than the note.
  const double repeated = 4.0 * notation::kTicksPerQuarter * beat.tupletDenominator / (static_cast<double>(ticks) * beat.tupletNumerator);
  return std::clamp(beamCount(static_cast<int>(std::lround(repeated))) - beamCount(beat.duration), 1, 4);
}

// A beat of a tremolo between two notes: it alternates with the other's key and has no trill of its own.
bool alternates(const notation::Beat& beat) {
  // The emptiness test comes first because all_of is true for an empty list, which would make a
  // rest count as half of a tremolo.
  return !beat.notes.empty() && std::all_of(beat.notes.begin(), beat.notes.end(), [](const notation::Note& n) {
    return n.trillPitch >= 0 && n.ornamentSign == notation::Ornament::none && !n.trillLine;
  });
}

// Relies on the tremolo glyphs following one another in the enum from tremolo1 on. The stroke
// count has to be 1 to 4, which the clamps where it is computed ensure.
Glyph tremoloGlyph(int strokes) { return static_cast<Glyph>(static_cast<int>(Glyph::tremolo1) + strokes - 1); }

// Holds the working state for one system. Helpers append to out_ and stamp each mark with bar_, so
// a method that moves to another bar must set bar_ before it draws. An object serves for one
// run(), which moves the result away.
class SystemEngraver {
 public:
  // The system's index is used unchecked here; engraveSystem() has tested the range. The layout is
  // kept by reference and must live as long as this object.
  SystemEngraver(const ScoreLayout& layout, int system)
      : layout_(layout), score_(layout.score()), sys_(layout.systems()[static_cast<std::size_t>(system)]),
        font_(MusicFont::bravura()), d_(font_.defaults()), sp_(layout.options().staffSpace) {
    out_.system = system;
  }

  // The title belongs to the system with index 0 alone. Staves come before the system's lines,
  // tempo marks and bar number, and each staff measures just its own marks, so what is added after
  // them cannot push a row of dynamics or pedals away.
  SystemMarks run() {
    if (sys_.index == 0 && !layout_.title().isEmpty()) {
      const double px = layout_.titleFontPixels();
      const double w = textWidthOf(layout_.title(), px, QStringLiteral("serif"), true);
      // Centred on the page's width: a short last system is not the page.
      Mark m = text(layout_.title(), {std::max(0.0, (std::max(sys_.width, layout_.options().width) - w) / 2), std::min(sys_.titleHeight, px * 1.8) * 0.62}, px,
                    Role::title);
      m.bold = true;
      out_.marks.push_back(m);
      // The composer at the right, under the title, as a printed score names them.
      if (const QString credit = layout_.credit(); !credit.isEmpty()) {
        const double cpx = layout_.creditPixels(), page = std::max(sys_.width, layout_.options().width);
        // The credit may take 45 % of the page and is shortened to fit. Its width is measured
        // after that, on the shortened text, so that its right end meets the page's edge.
        const QString shown = fitTitleToWidth(credit, QStringLiteral("serif"), cpx, 0.45 * page);
        const double cw = textWidthOf(shown, cpx, QStringLiteral("serif"));
        out_.marks.push_back(text(shown, {page - cw, sys_.titleHeight - 0.45 * cpx}, cpx, Role::title));
      }
    }
    for (std::size_t s = 0; s < sys_.staves.size(); ++s) staff(s);
    if (!sys_.staves.empty()) systemLines();
    tempoMarks();
    // Every system after the first says which bar it starts with, over its clef; a pickup is bar 0.
    if (sys_.index > 0 && !sys_.bars.empty() && !sys_.staves.empty()) {
      bar_ = sys_.bars.front().masterBar;
      // A pickup counts as one only when it is shorter than the full bar: in 4/4 with q ticks to a
      // quarter the bar is 1 × 4 × 4q / 4 = 4q. The bar with index 4 is then numbered 4, and 5 in
      // a score without a pickup.
      const auto& opening = layout_.score().masterBars.front();
      const bool pickup = opening.pickupTicks > 0 && opening.pickupTicks < opening.timeNumerator * 4 * notation::kTicksPerQuarter /
                                                                                  std::max(1, opening.timeDenominator);
      out_.marks.push_back(text(QString::number(bar_ + (pickup ? 0 : 1)), {sys_.bars.front().x + 0.1 * sp_, sys_.staves.front().top - 0.8 * sp_},
                                1.3 * sp_, Role::barNumber));
    }
    return std::move(out_);
  }

 private:
  // ---- marks
  Mark glyph(Glyph g, QPointF at, Role role, double scale = 1) {
    // `at` is the glyph's origin, not its corner. Glyph boxes and outlines are measured in staff
    // spaces, so the size is the number of pixels one space takes, times the scale.
    Mark m;
    m.kind = Mark::Kind::glyph, m.role = role, m.glyph = g, m.at = at, m.size = sp_ * scale, m.masterBar = bar_;
    return m;
  }
  void put(Glyph g, QPointF at, Role role, double scale = 1) { out_.marks.push_back(glyph(g, at, role, scale)); }
  // The points are in pixels but the thickness is in staff spaces. A caller with a thickness in
  // pixels has to divide it by sp_ first, as hyphen() does.
  void line(QPointF a, QPointF b, double thicknessSpaces, Role role) {
    Mark m;
    m.kind = Mark::Kind::line, m.role = role, m.line = QLineF(a, b), m.thickness = thicknessSpaces * sp_, m.masterBar = bar_;
    out_.marks.push_back(m);
  }
  // Returns the mark instead of appending it, so the caller can still set bold or italic. `at` is
  // the left end of the baseline and px the font's pixel size.
  Mark text(const QString& t, QPointF at, double px, Role role) {
    Mark m;
    m.kind = Mark::Kind::text, m.role = role, m.text = t, m.at = at, m.size = px, m.masterBar = bar_;
    return m;
  }
  void polygon(QPolygonF p, Role role) {
    Mark m;
    m.kind = Mark::Kind::polygon, m.role = role, m.polygon = std::move(p), m.masterBar = bar_;
    out_.marks.push_back(m);
  }

  // Positions count half line spacings downwards from the top line: 0 is the top line, 4 the
  // middle and 8 the bottom line of five, and negative values lie above the staff. Even positions
  // are lines and odd ones spaces, a rule that dots, rests and articulations use.
  double yOf(const StaffPlacement& p, int position) const { return p.top + position * p.lineSpacing / 2; }

  // ---- staves
  // The system's staff at `index` (of its staves, the layout's plan).
  void staff(std::size_t index) {
    const StaffPlacement& p = sys_.staves[index];
    const auto& track = score_.tracks[static_cast<std::size_t>(p.track)];
    const auto& model = track.staves[static_cast<std::size_t>(p.staff)];
    // The staff lines and the track's name belong to no bar, so they carry -1.
    bar_ = -1;
    for (int i = 0; i < p.lines; ++i)
      line({sys_.indent, p.top + i * p.lineSpacing}, {sys_.width, p.top + i * p.lineSpacing}, d_.staffLineThickness, Role::staffLine);
    trackName(p);
    // Taken after the staff lines and the name, so that later passes measure just what this
    // staff's music draws, not the staves before it.
    const std::size_t staffStart = out_.marks.size();
    // Ties are keyed by voice and hyphens by verse, without the staff. Left uncleared, a tie or a
    // word could run on from the staff above.
    voiceTies_.clear();
    hyphenAfter_.clear();
    for (const SystemBar& b : sys_.bars) {
      bar_ = b.masterBar;
      const auto& mb = score_.masterBars[static_cast<std::size_t>(b.masterBar)];
      // The clef, key, time and barline come before the test for the bar's existence below, so a
      // staff with fewer bars than the score still shows an empty bar in its place.
      prefix(p, model, b, mb);
      barline(p, b, mb);
      // Voltas, markers and jumps belong to the whole system, hence once, over its first staff.
      if (index == 0) band(p, b, mb);
      texts(p, track, b);
      if (static_cast<std::size_t>(b.masterBar) >= model.bars.size()) continue;
      const auto& bar = model.bars[static_cast<std::size_t>(b.masterBar)];
      if (p.kind == StaffKind::tab) {
        tabBar(p, b, bar);
        // The rhythm goes under the numbers just when no notation staff of the same track and
        // staff stands in this system to show it.
        if (!hasStandard(p)) tabRhythm(p, b, mb, bar);
      }
      else standardBar(p, model, b, mb, bar);
    }
    // What is left here are words that go on in a later system. Their hyphen gets at most 1.2
    // times the lyric size after the syllable and stays inside the system's width.
    for (const auto& after : hyphenAfter_)
      if (after) hyphen(after->x(), std::min(sys_.width, after->x() + 1.2 * layout_.lyricPixels()), after->y());
    // The order from here on runs outwards: slurs first, so that ottava lines clear them, then
    // effects, then dynamics under the lowest ink, and last the pedal line, which has to clear the
    // dynamics as well.
    if (p.kind == StaffKind::standard) notationSlurs(index), ottavas(p, model, staffStart);
    effects(p, model, staffStart);
    if (p.dynamicLine >= 0) dynamics(p, model, staffStart);
    if (p.pedalLine >= 0) pedals(p, index, model, staffStart);
  }

  // The sustain pedal as a line under everything else of the staff: a hook up where it goes down, a
  // notch where it is changed, a hook up where it is let go; running on over the system's edges.
  void pedals(const StaffPlacement& p, std::size_t index, const notation::Staff& model, std::size_t staffStart) {
    // The line stands 1.6 spaces under the staff or 1.4 under the lowest ink, whichever is lower,
    // but not beyond the row the layout reserved, since what follows below has been placed on that
    // assumption.
    const double y = std::min(p.pedalLine, std::max(p.top + p.height() + 1.6 * sp_, lowestInk(staffStart) + 1.4 * sp_));
    const double hook = 0.9 * sp_, t = d_.hairpinThickness;
    const double contentStart = sys_.bars.front().x + sys_.bars.front().contentX - 0.5 * sp_;
    // The x where the line being drawn began; empty while the pedal is up.
    std::optional<double> from;
    if (layout_.pedalDownAt(index, static_cast<std::size_t>(sys_.bars.front().masterBar))) from = contentStart;
    for (const SystemBar& b : sys_.bars) {
      if (static_cast<std::size_t>(b.masterBar) >= model.bars.size()) continue;
      bar_ = b.masterBar;
      // An ordered map: marks have to be handled by time, not voice by voice, because each one
      // changes the state the next depends on. emplace keeps the first entry for a tick.
      std::map<int, notation::Beat::Pedal> at;  // the first voice's mark where voices share a tick
      for (const auto& voice : model.bars[static_cast<std::size_t>(b.masterBar)].voices)
        for (const auto& beat : voice.beats)
          if (beat.pedal != notation::Beat::Pedal::none) at.emplace(beat.startTicks, beat.pedal);
      for (const auto& [tick, pedal] : at) {
        const double x = b.x + b.xAt(tick);
        using Pedal = notation::Beat::Pedal;
        // Closes the running line. A release stops a little before the beat and gets its hook,
        // while a change runs right up to it because the notch starts there.
        if (from && (pedal == Pedal::up || pedal == Pedal::change)) {
          const double end = pedal == Pedal::up ? x - 0.2 * sp_ : x;
          line({*from, y}, {end, y}, t, Role::pedal);
          if (pedal == Pedal::up) line({end, y}, {end, y - hook}, t, Role::pedal);
          from.reset();
        }
        // A change draws its notch and starts a new line after it, even if no line was running.
        if (pedal == Pedal::change) {
          line({x, y}, {x + 0.4 * sp_, y - hook}, t, Role::pedal);
          line({x + 0.4 * sp_, y - hook}, {x + 0.8 * sp_, y}, t, Role::pedal);
          from = x + 0.8 * sp_;
        } else if (pedal == Pedal::down && !from) {
          line({x - 0.2 * sp_, y - hook}, {x - 0.2 * sp_, y}, t, Role::pedal);
          from = x - 0.2 * sp_;
        }
      }
    }
    // A pedal still down at the system's end runs to the edge without a hook. The next system
    // takes it up again through pedalDownAt().
    if (from) line({*from, y}, {sys_.width - 0.5 * sp_, y}, t, Role::pedal);
  }

  // The lowest ink of the staff's own marks drawn since `from` (not its text rows).
  double lowestInk(std::size_t from) const {
    // Far above any staff, so that with nothing drawn the callers' std::max falls back to the
    // distance from the staff itself.
    double lowest = -1e9;
    for (std::size_t i = from; i < out_.marks.size(); ++i) {
      const Mark& m = out_.marks[i];
      switch (m.role) {
        // Text marks have no box from inkBox() either, so tablature numbers do not count here; the
        // callers' distance from the staff's bottom covers them.
        case Role::chordName: case Role::beatText: case Role::lyric: case Role::other: case Role::effect: case Role::barline: continue;
        default: break;
      }
      if (const auto r = inkBox(m)) lowest = std::max(lowest, r->bottom());
    }
    return lowest;
  }

  // The box of the ink drawn since `from` that reaches into the columns x0..x1 (not staff lines, barlines
  // or text rows); an empty box when there is none.
  QRectF inkIn(std::size_t from, double x0, double x1) const {
    // Starts null, which is also the answer for "nothing there". Callers have to test isNull()
    // before they use its edges, or they would measure from y = 0. Staff lines are left out
    // because they run through each column and would hide whether there is other ink.
    QRectF ink;
    for (std::size_t i = from; i < out_.marks.size(); ++i) {
      const Mark& m = out_.marks[i];
      switch (m.role) {
        case Role::staffLine: case Role::barline: case Role::chordName: case Role::beatText: case Role::lyric: case Role::effect:
        case Role::other: continue;
        default: break;
      }
      const auto r = inkBox(m);
      if (!r || r->right() < x0 || r->left() > x1) continue;
      ink = ink.isNull() ? *r : ink.united(*r);
    }
    return ink;
  }

  // A dashed line from x0 to x1 at y, hooked towards the staff at its end (`hook` signed, in y).
  void dashedHook(double x0, double x1, double y, double hook, Role role) {
    // Dashes start one space apart and are 0.6 long, and the last is cut at x1: over 1.3 spaces
    // they cover 0 to 0.6 and 1 to 1.3. A hook of 0 marks a line that goes on in the next system.
    for (double x = x0; x < x1; x += sp_) line({x, y}, {std::min(x + 0.6 * sp_, x1), y}, d_.tupletBracketThickness, role);
    if (hook != 0) line({x1, y}, {x1, y + hook}, d_.tupletBracketThickness, role);
  }

  // Whether a beat of the staff in this system's bars is such.
  template <class Pred>
  bool anyBeat(const notation::Staff& model, Pred&& pred) const {
    for (const SystemBar& b : sys_.bars) {
      if (static_cast<std::size_t>(b.masterBar) >= model.bars.size()) continue;
      for (const auto& voice : model.bars[static_cast<std::size_t>(b.masterBar)].voices)
        for (const auto& beat : voice.beats)
          if (pred(beat)) return true;
    }
    return false;
  }

  // Ottava lines: the sign at the first note of a run written octaves off, a dashed line to the end of
  // its last note and a hook, over the staff's ink (under it for "8vb" and "15mb").
  void ottavas(const StaffPlacement& p, const notation::Staff& model, std::size_t from) {
    struct At {
      double x0 = 0, x1 = 0;
      int ottava = 0, bar = -1;
    };
    // Leaves early for a staff without octave signs, before any list is built.
    if (!anyBeat(model, [](const notation::Beat& beat) { return beat.ottava != 0; })) return;
    std::vector<At> beats;
    const double headW = font_.advance(Glyph::noteheadBlack) * sp_;
    for (const SystemBar& b : sys_.bars) {
      if (static_cast<std::size_t>(b.masterBar) >= model.bars.size()) continue;
      const int length = score_.masterBars[static_cast<std::size_t>(b.masterBar)].lengthTicks();
      // Keyed by onset, so notes of several voices starting together make one entry, and the
      // entries come out in time order whatever order the voices are read in.
      std::map<int, At> at;
      for (const auto& voice : model.bars[static_cast<std::size_t>(b.masterBar)].voices)
        for (const auto& beat : voice.beats) {
          if (beat.notes.empty()) continue;
          At& a = at[beat.startTicks];
          a.x0 = b.x + b.xAt(beat.startTicks), a.bar = b.masterBar;
          // The right end is the longest note's end less 0.6 spaces, at least one head's width.
          // The tick is capped at the bar's length so that a beat running past the bar does not
          // ask for a place outside it.
          a.x1 = std::max({a.x1, a.x0 + headW, b.x + b.xAt(std::min(beat.startTicks + beat.durationTicks, length)) - 0.6 * sp_});
          if (a.ottava == 0) a.ottava = beat.ottava;
        }
      for (auto& [tick, a] : at) beats.push_back(a);
    }
    // Each round takes the longest stretch of equal values from i to e and goes on after it. With
    // values 1, 1, 0, 1 that gives a sign over the first two, nothing over the third and a new
    // sign over the fourth. Rests were not listed, so they do not break a run.
    for (std::size_t i = 0; i < beats.size();) {
      const int ottava = beats[i].ottava;
      std::size_t e = i;
      while (e + 1 < beats.size() && beats[e + 1].ottava == ottava) ++e;
      if (ottava != 0) {
        bar_ = beats[i].bar;
        const double x0 = beats[i].x0, x1 = beats[e].x1;
        const bool above = ottava > 0;
        const Glyph g = ottava == 1 ? Glyph::ottavaAlta : ottava > 1 ? Glyph::quindicesimaAlta
                      : ottava == -1 ? Glyph::ottavaBassaVb : Glyph::quindicesimaBassaMb;
        const double scale = 0.8;
        const QRectF box = font_.box(g);
        const QRectF ink = inkIn(from, x0, x1);
        double baseline = 0;
        // `baseline` is where the sign's lower edge goes. Above the staff it is simply the limit
        // to stay over. Below, the limit is for the upper edge, so the sign's height is added.
        if (above) baseline = std::min(p.top - 1.0 * sp_, (ink.isNull() ? p.top : ink.top()) - 0.5 * sp_);
        else baseline = std::max(p.top + p.height() + 1.0 * sp_, (ink.isNull() ? 0 : ink.bottom()) + 0.5 * sp_) - box.top() * scale * sp_;
        put(g, {x0, baseline - box.bottom() * scale * sp_}, Role::ottava, scale);
        const double lineY = baseline + box.top() * scale * sp_ * (above ? 0.5 : 0.5);
        const double start = x0 + box.right() * scale * sp_ + 0.3 * sp_;
        // A line that goes on in the next system has its hook there.
        bool goesOn = false;
        // Only the system's last run can go on. The first beat with notes in the next bar's first
        // voice decides: the same octave sign there means no hook here.
        if (e + 1 == beats.size()) {
          const std::size_t next = static_cast<std::size_t>(sys_.bars.back().masterBar) + 1;
          if (next < model.bars.size() && !model.bars[next].voices.empty())
            for (const auto& beat : model.bars[next].voices.front().beats)
              if (!beat.notes.empty()) {
                goesOn = beat.ottava == ottava;
                break;
              }
        }
        // A run that ends before its sign does is shown as the sign alone.
        if (x1 > start) dashedHook(start, goesOn ? sys_.width - 0.3 * sp_ : x1, lineY, goesOn ? 0 : (above ? 0.8 : -0.8) * sp_, Role::ottava);
      }
      i = e + 1;
    }
  }

  // The dynamics (in the font's letters) and hairpins of the staff, in one row under its lowest mark.
  void dynamics(const StaffPlacement& p, const notation::Staff& model, std::size_t staffStart) {
    struct At {
      double x = 0;
      int bar = -1;
      std::string dynamic;
      notation::Hairpin hairpin = notation::Hairpin::none;
      bool ends = false;
    };
    std::vector<At> beats;
    const double headW = font_.advance(Glyph::noteheadBlack) * sp_;
    for (const SystemBar& b : sys_.bars) {
      if (static_cast<std::size_t>(b.masterBar) >= model.bars.size()) continue;
      // Voices sharing an onset are merged: the first dynamic and the first hairpin found win, and
      // one voice ending a hairpin is enough to end it.
      std::map<int, At> at;
      for (const auto& voice : model.bars[static_cast<std::size_t>(b.masterBar)].voices)
        for (const auto& beat : voice.beats) {
          if (beat.dynamic.empty() && beat.hairpin == notation::Hairpin::none && !beat.hairpinEnds) continue;
          At& a = at[beat.startTicks];
          a.x = b.x + b.xAt(beat.startTicks) + headW / 2, a.bar = b.masterBar;
          if (a.dynamic.empty()) a.dynamic = beat.dynamic;
          if (a.hairpin == notation::Hairpin::none) a.hairpin = beat.hairpin;
          a.ends = a.ends || beat.hairpinEnds;
        }
      for (auto& [tick, a] : at) beats.push_back(a);
    }
    // As near the lowest ink as a tall letter allows; the layout's row is the farthest that can need.
    const double y = std::max(p.top + p.height() + 2.2 * sp_, lowestInk(staffStart) + 2.2 * sp_);
    const double hairpinY = y - 0.45 * sp_, opening = 0.55 * sp_;
    // A hairpin begun in an earlier system is taken up here and starts at openX, just before the
    // first bar's content.
    notation::Hairpin open = sys_.bars.empty() || !p.hairpins
                                 ? notation::Hairpin::none
                                 : ScoreLayout::openHairpinAt(model, static_cast<std::size_t>(sys_.bars.front().masterBar));
    double openX = sys_.bars.front().x + sys_.bars.front().contentX - 0.5 * sp_;
    // Draws two lines that meet at the point, left for a crescendo and right for a diminuendo. It
    // reads `open` for the direction, so it must be called before `open` is reset. Anything
    // shorter than a space is not drawn.
    auto hairpin = [&](double x0, double x1) {
      if (x1 - x0 < sp_) return;
      const bool cresc = open == notation::Hairpin::crescendo;
      const double point = cresc ? x0 : x1, mouth = cresc ? x1 : x0;
      line({point, hairpinY}, {mouth, hairpinY - opening}, d_.hairpinThickness, Role::hairpin);
      line({point, hairpinY}, {mouth, hairpinY + opening}, d_.hairpinThickness, Role::hairpin);
    };
    for (const At& a : beats) {
      bar_ = a.bar;
      double left = a.x, right = a.x;
      if (!a.dynamic.empty()) {
        std::vector<Glyph> letters;
        // Each letter becomes a glyph of its own, "mf" two of them; characters without a glyph are
        // dropped. The widths are summed first so that the group can be centred on the note head.
        for (char ch : a.dynamic)
          if (auto g = dynamicLetter(ch)) letters.push_back(*g);
        double w = 0;
        for (Glyph g : letters) w += font_.advance(g) * sp_;
        double x = a.x - w / 2;
        // The edges hairpins have to respect, 0.3 spaces off the letters. Without letters both
        // stay at the note's centre.
        if (!letters.empty()) left = x + std::min(0.0, font_.box(letters.front()).left() * sp_) - 0.3 * sp_, right = x + w + 0.3 * sp_;
        for (Glyph g : letters) {
          put(g, {x, y}, Role::dynamic);
          x += font_.advance(g) * sp_;
        }
      }
      // Ending comes before starting, so a beat can close one hairpin and open the next. The other
      // order would close the new one at once.
      if (a.ends && open != notation::Hairpin::none) hairpin(openX, left), open = notation::Hairpin::none;
      // A new hairpin starts after the beat's dynamic, or at the left of the head when there is
      // none.
      if (a.hairpin != notation::Hairpin::none) open = a.hairpin, openX = a.dynamic.empty() ? a.x - headW / 2 : right;
    }
    // Still open at the system's end: it runs to the edge, and the next system finds it again
    // through openHairpinAt().
    if (open != notation::Hairpin::none) hairpin(openX, sys_.width - 0.5 * sp_);
  }

  static std::optional<Glyph> dynamicLetter(char c) {
    switch (c) {
      case 'p': return Glyph::dynamicPiano;
      case 'm': return Glyph::dynamicMezzo;
      case 'f': return Glyph::dynamicForte;
      case 'r': return Glyph::dynamicRinforzando;
      case 's': return Glyph::dynamicSforzando;
      case 'z': return Glyph::dynamicZ;
      case 'n': return Glyph::dynamicNiente;
      default: return std::nullopt;
    }
  }

  // ---- guitar effects
  struct EffectBeat {
    double x0 = 0, x1 = 0;  // the head's left and right
    int bar = -1;
    bool vibrato = false, letRing = false, palmMute = false;
  };

  // A filled arrowhead whose point is at `tip`, pointing up or down.
  void arrowhead(QPointF tip, bool up, Role role) {
    // y grows downwards, so a head pointing up has its base at a larger y than its tip. The length
    // is 0.7 spaces; the shafts in bends() and stroke() stop short of the tip by less than that,
    // so the two overlap.
    const double w = 0.35 * sp_, h = (up ? 0.7 : -0.7) * sp_;
    polygon(QPolygonF({tip, tip + QPointF(-w, h), tip + QPointF(w, h)}), role);
  }

  // Where a note of the staff stands: its centre x, its y, and half the width of its head or number.
  struct NoteAt {
    double cx = 0, y = 0, half = 0;
  };
  NoteAt noteAt(const StaffPlacement& p, const notation::Staff& model, const SystemBar& b, const notation::Beat& beat,
                const notation::Note& note) const {
    const double headW = font_.advance(Glyph::noteheadBlack) * sp_;
    NoteAt n;
    n.cx = b.x + b.xAt(beat.startTicks) + headW / 2;
    // On tablature the string gives the line, string 1 at the top, and the width is that of the
    // number as tabText() writes it. The added margin keeps lines off the digits.
    if (p.kind == StaffKind::tab) {
      n.y = p.top + (note.string - 1) * p.lineSpacing;
      n.half = textWidthOf(tabText(note), 1.35 * sp_, QStringLiteral("sans-serif")) / 2 + 0.1 * sp_;
    } else {
      const auto& mb = score_.masterBars[static_cast<std::size_t>(b.masterBar)];
      // The clef may change within the bar, so the staff is taken as it stands at this beat. With
      // the bar's opening clef a slide after the change would miss its heads.
      const StaffPlacement q = internal::placementAt(p, model, static_cast<std::size_t>(b.masterBar), beat.startTicks);
      n.y = yOf(p, internal::placeNote(q, model, note, internal::staffKey(model, mb), beat.ottava).position);
      n.half = headW / 2 + 0.15 * sp_;
    }
    return n;
  }

  // A zigzag from `a` to `b`, as a glissando is written: half-space waves a third of a space to each side.
  void wavyLine(QPointF a, QPointF b, double thicknessSpaces, Role role) {
    const QLineF along(a, b);
    const double length = along.length();
    if (length <= 0) return;
    const QPointF unit = (b - a) / length, normal(-unit.y(), unit.x());
    const double wave = 0.5 * sp_, amp = 0.3 * sp_;
    QPainterPath path;
    path.moveTo(a);
    int k = 0;
    for (double t = wave / 2; t < length - wave / 2; t += wave, ++k) path.lineTo(a + unit * t + normal * (k % 2 == 0 ? amp : -amp));
    path.lineTo(b);
    // Path marks are filled when painted, so an open line has to be turned into the outline of its
    // stroke. Left as it is, the zigzag would come out as filled triangles. The bends, the vibrato
    // wave, diagram rings and marker frames do the same.
    QPainterPathStroker stroker;
    stroker.setWidth(thicknessSpaces * sp_);
    Mark m;
    m.kind = Mark::Kind::path, m.role = role, m.path = stroker.createStroke(path), m.masterBar = bar_;
    out_.marks.push_back(m);
  }

  // Slides: a line from a note to the next one of its voice (on its string), or a short one into or out of it.
  void slides(const StaffPlacement& p, const notation::Staff& model) {
    struct Placed {
      const SystemBar* bar;
      const notation::Beat* beat;
    };
    if (!anyBeat(model, [](const notation::Beat& beat) {
          return std::any_of(beat.notes.begin(), beat.notes.end(), [](const notation::Note& n) { return n.slide != notation::Slide::none; });
        }))
      return;
    // Beats with notes per voice, over all bars of the system, so that the next entry is the
    // slide's target even across a barline or a rest. The pointers refer to the layout and the
    // score, which do not change meanwhile.
    std::map<std::size_t, std::vector<Placed>> voices;
    for (const SystemBar& b : sys_.bars) {
      if (static_cast<std::size_t>(b.masterBar) >= model.bars.size()) continue;
      const auto& vs = model.bars[static_cast<std::size_t>(b.masterBar)].voices;
      for (std::size_t v = 0; v < vs.size(); ++v)
        for (const auto& beat : vs[v].beats)
          if (!beat.notes.empty()) voices[v].push_back({&b, &beat});
    }
    const double th = 0.16;
    for (const auto& [v, beats] : voices)
      for (std::size_t i = 0; i < beats.size(); ++i)
        for (const auto& note : beats[i].beat->notes) {
          using notation::Slide;
          if (note.slide == Slide::none) continue;
          bar_ = beats[i].bar->masterBar;
          const NoteAt a = noteAt(p, model, *beats[i].bar, *beats[i].beat, note);
          const double rise = 0.3 * sp_;
          switch (note.slide) {
            case Slide::shift:
            case Slide::legato:
            case Slide::glissando: {
              if (i + 1 >= beats.size()) break;
              const auto& next = beats[i + 1].beat->notes;
              // Starts with the next beat's first note as a fallback. With a string number, a note
              // on that string is taken; without one, the nearest in pitch: from 60 to a chord of
              // 55 and 62 the distances are 5 and 2, so the slide goes to 62.
              const notation::Note* to = &next.front();
              for (const auto& n : next)
                if (note.string > 0 ? n.string == note.string : std::abs(n.pitch - note.pitch) < std::abs(to->pitch - note.pitch)) to = &n;
              const NoteAt z = noteAt(p, model, *beats[i + 1].bar, *beats[i + 1].beat, *to);
              const double dir = to->pitch > note.pitch ? -1 : to->pitch < note.pitch ? 1 : 0;
              // On tablature both numbers stand on one line, so the direction has to be drawn in:
              // an upward slide starts 0.3 spaces below the line and ends 0.3 above it. On a
              // notation staff the heads' own heights show it.
              const double y0 = p.kind == StaffKind::tab ? a.y - dir * rise : a.y, y1 = p.kind == StaffKind::tab ? z.y + dir * rise : z.y;
              // No room between the two heads or numbers: a line here would run backwards.
              if (z.cx - z.half <= a.cx + a.half) break;
              if (note.slide == Slide::glissando) wavyLine({a.cx + a.half, y0}, {z.cx - z.half, y1}, th, Role::slide);
              else line({a.cx + a.half, y0}, {z.cx - z.half, y1}, th, Role::slide);
              // "gliss." over the middle of a line long enough to hold it.
              const QString gliss = QStringLiteral("gliss.");
              const double px = 1.0 * sp_, w = textWidthOf(gliss, px, QStringLiteral("serif"));
              if (note.slide == Slide::glissando && z.cx - z.half - a.cx - a.half > w + sp_) {
                Mark m = text(gliss, {(a.cx + a.half + z.cx - z.half - w) / 2, std::min(y0, y1) - 0.3 * sp_}, px, Role::slide);
                m.italic = true;
                out_.marks.push_back(m);
              }
              break;
            }
            case Slide::intoFromBelow: line({a.cx - a.half - 1.4 * sp_, a.y + 2 * rise}, {a.cx - a.half, a.y}, th, Role::slide); break;
            case Slide::intoFromAbove: line({a.cx - a.half - 1.4 * sp_, a.y - 2 * rise}, {a.cx - a.half, a.y}, th, Role::slide); break;
            case Slide::outDown: line({a.cx + a.half, a.y}, {a.cx + a.half + 1.4 * sp_, a.y + 2 * rise}, th, Role::slide); break;
            case Slide::outUp: line({a.cx + a.half, a.y}, {a.cx + a.half + 1.4 * sp_, a.y - 2 * rise}, th, Role::slide); break;
            case Slide::none: break;
          }
        }
  }

  // Bends over the tablature (over the notation shown without one): from the number or head up to an
  // arrow over the first string (over everything of the note) with the amount over it, and down again to a
  // second arrow where the bend is let go.
  void bends(const StaffPlacement& p, const notation::Staff& model, std::size_t from) {
    const double px = layout_.bendPixels();
    for (const SystemBar& b : sys_.bars) {
      if (static_cast<std::size_t>(b.masterBar) >= model.bars.size()) continue;
      bar_ = b.masterBar;
      for (const auto& voice : model.bars[static_cast<std::size_t>(b.masterBar)].voices)
        for (const auto& beat : voice.beats)
          for (const auto& note : beat.notes) {
            if (note.bend.empty()) continue;
            bool pre = false;
            // `pre` is filled in by this call and tells whether the string is bent before it is
            // struck, which decides the curve's shape below.
            const QString amount = ScoreLayout::bendAmount(note, &pre);
            if (amount.isEmpty()) continue;
            double most = 0;
            for (const auto& point : note.bend) most = std::max(most, point.semitones);
            const NoteAt a = noteAt(p, model, b, beat, note);
            // Let go when the last point lies more than 0.1 semitones under the highest; the
            // margin keeps tiny differences between the points from counting as a release.
            const bool released = note.bend.back().semitones < most - 0.1;
            // A pre-bend goes straight up from the note. An ordinary one starts at the right of
            // the number or head and peaks a space further on.
            const double x0 = a.cx + a.half, peakX = pre ? a.cx : x0 + 1.0 * sp_;
            // The default height is over the first string. On a notation staff, stems or ledger
            // notes may reach higher, so the peak is lifted one space over the ink it finds there;
            // a smaller y is higher.
            double peakY = p.top - 1.4 * sp_;
            if (p.kind == StaffKind::standard)
              if (const QRectF ink = inkIn(from, a.cx - a.half, peakX + 1.5 * sp_); !ink.isNull()) peakY = std::min(peakY, ink.top() - 1.0 * sp_);
            const double start = a.y - 0.5 * sp_;
            QPainterPath curve;
            // Both forms stop 0.6 spaces under the peak. The arrowhead is 0.7 long, so it covers
            // the shaft's end and keeps its own point sharp.
            if (pre) {
              curve.moveTo(peakX, a.y - 0.6 * sp_);
              curve.lineTo(peakX, peakY + 0.6 * sp_);
            } else {
              curve.moveTo(x0, start);
              curve.quadTo(peakX, start, peakX, peakY + 0.6 * sp_);
            }
            // The way down ends 1.1 spaces above the note and its arrow's tip stands 0.5 above it,
            // so this shaft too ends inside its arrowhead.
            if (released) {
              curve.moveTo(peakX, peakY);
              curve.quadTo(peakX + 1.0 * sp_, peakY, peakX + 1.0 * sp_, a.y - 1.1 * sp_);
            }
            QPainterPathStroker stroker;
            stroker.setWidth(0.12 * sp_);
            Mark m;
            m.kind = Mark::Kind::path, m.role = Role::bend, m.path = stroker.createStroke(curve), m.masterBar = bar_;
            out_.marks.push_back(m);
            arrowhead({peakX, peakY}, true, Role::bend);
            if (released) arrowhead({peakX + 1.0 * sp_, a.y - 0.5 * sp_}, false, Role::bend);
            out_.marks.push_back(text(amount, {peakX - textWidthOf(amount, px, QStringLiteral("serif")) / 2, peakY - 0.3 * sp_}, px, Role::bend));
          }
    }
  }

  // What is played besides picking, the harmonics' names and the pick's strokes, in their row over the staff.
  void techniques(const StaffPlacement& p, const notation::Staff& model) {
    // A negative row means the layout kept no room for it. The same holds for the other rows, such
    // as those for chords, lyrics, dynamics and the pedal.
    if (p.techniqueLine < 0) return;
    const double headW = font_.advance(Glyph::noteheadBlack) * sp_, px = 1.2 * sp_;
    for (const SystemBar& b : sys_.bars) {
      if (static_cast<std::size_t>(b.masterBar) >= model.bars.size()) continue;
      bar_ = b.masterBar;
      // One text and one stroke sign per onset. The first voice that has one wins, since two at
      // the same x would be printed over each other.
      std::map<int, QString> at;
      std::map<int, bool> picked;
      for (const auto& voice : model.bars[static_cast<std::size_t>(b.masterBar)].voices)
        for (const auto& beat : voice.beats) {
          QString t;
          using notation::Technique;
          if (beat.technique != Technique::none)
            t = beat.technique == Technique::tap ? QStringLiteral("T") : beat.technique == Technique::slap ? QStringLiteral("S") : QStringLiteral("P");
          for (const auto& n : beat.notes) {
            using notation::Harmonic;
            const QString h = n.harmonic == Harmonic::artificial ? QStringLiteral("A.H.") : n.harmonic == Harmonic::tapped ? QStringLiteral("T.H.")
                            : n.harmonic == Harmonic::pinch ? QStringLiteral("P.H.") : n.harmonic == Harmonic::semi ? QStringLiteral("S.H.") : QString();
            // A name is added once, however many notes of the chord share it: three pinch
            // harmonics give "P.H.", and a tapped beat with one gives "T P.H.".
            if (!h.isEmpty() && !t.contains(h)) t += (t.isEmpty() ? QString() : QStringLiteral(" ")) + h;
          }
          if (!t.isEmpty() && !at.count(beat.startTicks)) at[beat.startTicks] = t;
          if (beat.pickStroke != notation::Beat::PickStroke::none && !picked.count(beat.startTicks)) {
            picked[beat.startTicks] = true;
            const Glyph g = beat.pickStroke == notation::Beat::PickStroke::down ? Glyph::stringsDownBow : Glyph::stringsUpBow;
            const QRectF box = font_.box(g);
            // The sign's lower edge stands on the row and its box is centred on the head. Its
            // origin need not be its middle, hence the correction by the box's centre.
            put(g, {b.x + b.xAt(beat.startTicks) + headW / 2 - box.center().x() * sp_, p.techniqueLine - box.bottom() * sp_}, Role::effect);
          }
        }
      for (const auto& [tick, t] : at) {
        const double cx = b.x + b.xAt(tick) + headW / 2;
        out_.marks.push_back(text(t, {cx - textWidthOf(t, px, QStringLiteral("serif")) / 2, p.techniqueLine}, px, Role::effect));
      }
    }
  }

  void effects(const StaffPlacement& p, const notation::Staff& model, std::size_t staffStart) {
    // On a notation staff notationSlurs() has already drawn the hammer-ons and pull-offs. Bends go
    // on the tablature if it is shown, else on the notation, so that they do not appear twice.
    if (p.kind == StaffKind::tab) slurs(p, model);
    if (p.kind == StaffKind::tab || !hasTab(p)) bends(p, model, staffStart);
    slides(p, model);
    techniques(p, model);
    if (p.vibratoLine < 0 && p.letRingLine < 0 && p.palmMuteLine < 0) return;
    // Per onset of the system, whether any note sounding from it has each effect.
    std::vector<EffectBeat> beats;
    const double headW = font_.advance(Glyph::noteheadBlack) * sp_;
    for (const SystemBar& b : sys_.bars) {
      if (static_cast<std::size_t>(b.masterBar) >= model.bars.size()) continue;
      std::map<int, EffectBeat> at;
      for (const auto& voice : model.bars[static_cast<std::size_t>(b.masterBar)].voices)
        for (const auto& beat : voice.beats) {
          // An entry is made for rests too, with all flags off. That is what breaks a run: a rest
          // between two palm-muted notes gives two labels.
          EffectBeat& e = at[beat.startTicks];
          e.x0 = b.x + b.xAt(beat.startTicks), e.x1 = e.x0 + headW, e.bar = b.masterBar;
          for (const auto& n : beat.notes) e.vibrato |= n.vibrato, e.letRing |= n.letRing, e.palmMute |= n.palmMute;
        }
      for (auto& [tick, e] : at) beats.push_back(e);
    }
    // Finds the stretches of consecutive onsets with one flag set and calls `draw` with the left
    // of the first and the right of the last. Flags 1, 1, 0, 1 give two calls. The member pointer
    // lets the three effects share this loop, and runs go over barlines because all bars are in
    // one list.
    auto runs = [&](bool EffectBeat::*flag, auto&& draw) {
      for (std::size_t i = 0; i < beats.size();) {
        if (!(beats[i].*flag)) {
          ++i;
          continue;
        }
        std::size_t e = i;
        while (e + 1 < beats.size() && beats[e + 1].*flag) ++e;
        bar_ = beats[i].bar;
        draw(beats[i].x0, beats[e].x1);
        i = e + 1;
      }
    };
    const double px = 1.2 * sp_;
    auto textLine = [&](const QString& label, double y) {
      // The label and y are copied because they are parameters of the outer lambda and end with
      // its call, while the returned one is used afterwards. The rest lives in effects() and may
      // be held by reference.
      return [&, label, y](double x0, double x1) {
        Mark m = text(label, {x0, y}, px, Role::effect);
        m.italic = true;
        out_.marks.push_back(m);
        // A dashed line from the text to the run's last note, hooked down at its end.
        // A run shorter than its text is the text alone.
        const double lineY = y - 0.35 * px, start = x0 + textWidthOf(label, px, QStringLiteral("serif"), false) + 0.4 * sp_;
        if (x1 <= start) return;
        for (double x = start; x < x1; x += sp_)
          line({x, lineY}, {std::min(x + 0.6 * sp_, x1), lineY}, d_.tupletBracketThickness, Role::effect);
        line({x1, lineY}, {x1, lineY + 0.6 * sp_}, d_.tupletBracketThickness, Role::effect);
      };
    };
    if (p.letRingLine >= 0) runs(&EffectBeat::letRing, textLine(QStringLiteral("let ring"), p.letRingLine));
    if (p.palmMuteLine >= 0) runs(&EffectBeat::palmMute, textLine(QStringLiteral("P.M."), p.palmMuteLine));
    if (p.vibratoLine >= 0)
      runs(&EffectBeat::vibrato, [&](double x0, double x1) {
        // A wave of half-space steps over the run, one step at least.
        const double wave = 0.5 * sp_, amp = 0.3 * sp_;
        QPainterPath path;
        path.moveTo(x0, p.vibratoLine);
        int k = 0;
        // Each step is half a space wide and its end lies in turn above and below the row. The
        // small allowance keeps rounding from adding a further step at x1, and the inner maximum
        // lets the first step have its full width in a very short run.
        for (double x = x0; x < x1 - 1e-6; x += wave, ++k) path.lineTo(std::min(x + wave, std::max(x1, x0 + wave)), p.vibratoLine + (k % 2 == 0 ? -amp : amp));
        QPainterPathStroker stroker;
        stroker.setWidth(d_.stemThickness * 1.5 * sp_);
        Mark m;
        m.kind = Mark::Kind::path, m.role = Role::effect, m.path = stroker.createStroke(path), m.masterBar = bar_;
        out_.marks.push_back(m);
      });
  }

  // Hammer-ons and pull-offs: an arc from the note to the next one on its string, "H" or "P" over it.
  void slurs(const StaffPlacement& p, const notation::Staff& model) {
    struct Placed {
      const notation::Note* note;
      double x;
      int bar;
    };
    std::map<std::pair<std::size_t, int>, Placed> open;  // (voice, string) -> a note that slurs on
    const double headW = font_.advance(Glyph::noteheadBlack) * sp_;
    for (const SystemBar& b : sys_.bars) {
      if (static_cast<std::size_t>(b.masterBar) >= model.bars.size()) continue;
      const auto& voices = model.bars[static_cast<std::size_t>(b.masterBar)].voices;
      for (std::size_t v = 0; v < voices.size(); ++v)
        for (const auto& beat : voices[v].beats) {
          const double cx = b.x + b.xAt(beat.startTicks) + headW / 2;
          for (const auto& n : beat.notes) {
            const auto key = std::make_pair(v, n.string);
            // A note first closes the arc waiting on its string and voice, then may open one
            // itself further down. In that order a chain of hammer-ons gives one arc per pair.
            // Without the erase the same arc would be drawn again from its old start.
            if (auto it = open.find(key); it != open.end()) {
              bar_ = it->second.bar;
              const double x0 = it->second.x + 0.5 * sp_, x1 = cx - 0.5 * sp_;
              const double y = p.top + (n.string - 1) * p.lineSpacing - 0.6 * p.lineSpacing;
              if (x1 - x0 > 0.3 * sp_) {
                // The arc rises by a quarter of its length, one space at most: half a space over 2
                // spaces, a whole one from 4 on.
                const double bulge = -std::min(1.0 * sp_, 0.25 * (x1 - x0));
                QPainterPath path;
                path.moveTo(x0, y);
                path.cubicTo(x0 + (x1 - x0) * 0.25, y + bulge, x1 - (x1 - x0) * 0.25, y + bulge, x1, y);
                // The path returns along a second curve shifted by this much in the middle but
                // meeting the first at both ends. Filled, the two give an arc that swells in the
                // middle and tapers.
                const double mid = (d_.tieMidpointThickness - d_.tieEndpointThickness) * sp_;
                path.cubicTo(x1 - (x1 - x0) * 0.25, y + bulge - mid, x0 + (x1 - x0) * 0.25, y + bulge - mid, x0, y);
                Mark m;
                m.kind = Mark::Kind::path, m.role = Role::effect, m.path = path, m.masterBar = bar_;
                out_.marks.push_back(m);
                // A legato slide is slurred without a letter.
                const QString hp = n.pitch >= it->second.note->pitch ? QStringLiteral("H") : QStringLiteral("P");
                const double px = 1.1 * sp_;
                if (it->second.note->hammerOrPull)
                  out_.marks.push_back(text(hp, {(x0 + x1) / 2 - textWidthOf(hp, px, QStringLiteral("serif")) / 2, y + bulge - 0.3 * sp_},
                                            px, Role::effect));
              }
              open.erase(it);
            }
            // The map keeps a pointer to the note, so that the next note on the string can compare
            // pitches and see whether a letter is wanted.
            if (n.hammerOrPull || n.slide == notation::Slide::legato) open[key] = {&n, cx, b.masterBar};
          }
        }
    }
  }

  // Chord names and beat texts of the whole track over its first staff, lyrics under the staff that holds them.
  void texts(const StaffPlacement& p, const notation::Track& track, const SystemBar& b) {
    const double headW = font_.advance(Glyph::noteheadBlack) * sp_;
    const std::size_t bi = static_cast<std::size_t>(b.masterBar);
    auto eachBeat = [&](const notation::Staff& staff, auto&& f) {
      if (bi >= staff.bars.size()) return;
      for (const auto& voice : staff.bars[bi].voices)
        for (const auto& beat : voice.beats) f(beat);
    };
    // Looking up a tick that is not there inserts false, so the first voice or staff to ask gets
    // through and sets it to true for the others.
    std::map<int, bool> chordAt, textAt;  // one of each per tick, the first voice's
    for (const auto& staff : track.staves)
      eachBeat(staff, [&](const notation::Beat& beat) {
        const double x = b.x + b.xAt(beat.startTicks);
        // Words that would run past the system's end end at it.
        auto within = [&](const QString& t, double px, const char* family, bool italic) {
          // Measured with the pixel size rounded as paintMarks() rounds it, so that the width
          // found here is close to what is painted.
          QFont f(QString::fromLatin1(family));
          f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
          f.setItalic(italic);
          return std::max(0.0, std::min(x, layout_.options().width - QFontMetricsF(f).horizontalAdvance(t)));
        };
        const bool diagram = beat.diagram >= 0 && static_cast<std::size_t>(beat.diagram) < staff.diagrams.size();
        // A beat counts with a name, a diagram or both, and takes the tick either way: a second
        // chord at that moment in another voice or staff is not shown.
        if (p.chordLine >= 0 && (!beat.chordName.empty() || diagram) && !chordAt[beat.startTicks]) {
          chordAt[beat.startTicks] = true;
          if (!beat.chordName.empty()) {
            const QString name = QString::fromStdString(beat.chordName);
            out_.marks.push_back(text(name, {within(name, layout_.chordNamePixels(), "sans-serif", false), p.chordLine},
                                      layout_.chordNamePixels(), Role::chordName));
          }
          if (p.diagramTop >= 0 && diagram) chordDiagram(staff.diagrams[static_cast<std::size_t>(beat.diagram)], x, p.diagramTop);
        }
        if (p.textLine >= 0 && !beat.text.empty() && !textAt[beat.startTicks]) {
          textAt[beat.startTicks] = true;
          const QString words = QString::fromStdString(beat.text);
          Mark m = text(words, {within(words, layout_.lyricPixels(), "serif", true), p.textLine}, layout_.lyricPixels(), Role::beatText);
          m.italic = true;
          out_.marks.push_back(m);
        }
      });
    if (p.lyricLine < 0) return;
    // Lyrics come from this staff alone, unlike the chord names and texts above, which are
    // gathered from all staves of the track.
    eachBeat(track.staves[static_cast<std::size_t>(p.staff)], [&](const notation::Beat& beat) {
      const double cx = b.x + b.xAt(beat.startTicks) + headW / 2;
      for (std::size_t v = 0; v < beat.lyrics.size(); ++v) {
        if (beat.lyrics[v].empty()) continue;
        QString t = QString::fromStdString(beat.lyrics[v]);
        // A word sung over several notes: its hyphen stands between its syllables, not after the first.
        const bool continued = t.size() > 1 && t.endsWith(u'-');
        // The file's hyphen is taken off before measuring, so the syllable is centred on its note
        // by its own letters. A text of just "-" is left as it is.
        if (continued) t.chop(1);
        const double w = textWidthOf(t, layout_.lyricPixels(), QStringLiteral("serif"));
        const double y = p.lyricLine + static_cast<double>(v) * layout_.lyricStep();
        // The waiting hyphen is drawn when the next syllable's left edge is known, then cleared.
        // This comes before the current syllable may set a new one, so a word of three syllables
        // gets two hyphens.
        if (v < hyphenAfter_.size() && hyphenAfter_[v]) hyphen(hyphenAfter_[v]->x(), cx - w / 2, y), hyphenAfter_[v].reset();
        out_.marks.push_back(text(t, {cx - w / 2, y}, layout_.lyricPixels(), Role::lyric));
        if (continued) {
          if (hyphenAfter_.size() <= v) hyphenAfter_.resize(v + 1);
          hyphenAfter_[v] = QPointF(cx + w / 2, y);
        }
      }
    });
  }

  // A lyric hyphen centred between a syllable ending at `from` and the next starting at `to`; where the
  // next is on a later system, just after the syllable.
  void hyphen(double from, double to, double baseline) {
    const double px = layout_.lyricPixels(), w = 0.45 * px, y = baseline - 0.28 * px;
    // Without room for the hyphen and a little air nothing is drawn. With a lyric size of 10 the
    // hyphen is 4.5 wide and needs a gap of 6.5.
    if (to - from < w + 0.2 * px) return;
    const double mid = (from + to) / 2;
    // line() multiplies the thickness by the staff space; dividing here makes it follow the size
    // of the lyrics instead.
    line({mid - w / 2, y}, {mid + w / 2, y}, 0.08 * px / sp_, Role::lyric);
  }
  std::vector<std::optional<QPointF>> hyphenAfter_;  // per verse, the end of a syllable its word goes on from, on its baseline

  // A chord diagram's grid from `left`, `top`: the lowest string at the left, a dot where a string is
  // stopped, "o" over an open one and "×" over one not played; the nut, or the first fret's number.
  void chordDiagram(const notation::ChordDiagram& d, double left, double top) {
    const double sw = layout_.diagramString(), fh = layout_.diagramFret(), th = 0.1;
    const int strings = static_cast<int>(d.frets.size()), frets = ScoreLayout::kDiagramFrets;
    const double right = left + (strings - 1) * sw, bottom = top + frets * fh;
    for (int i = 0; i < strings; ++i) line({left + i * sw, top}, {left + i * sw, bottom}, th, Role::diagram);
    // One line more than there are frets. The top one is drawn thick, as the nut, when the grid
    // begins at the first fret; otherwise a label gives the fret number.
    for (int f = 0; f <= frets; ++f) line({left, top + f * fh}, {right, top + f * fh}, f == 0 && d.firstFret == 1 ? 0.4 : th, Role::diagram);
    if (d.firstFret > 1) {
      const QString label = QString::number(d.firstFret) + QStringLiteral("fr");
      out_.marks.push_back(text(label, {right + 0.4 * sp_, top + 0.75 * fh}, 1.0 * sp_, Role::diagram));
    }
    const double r = 0.3 * sw;
    for (int i = 0; i < strings; ++i) {
      // The frets are stored from the highest string on, the reverse of the drawing: with six
      // strings, column 0 reads entry 5.
      const int fret = d.frets[static_cast<std::size_t>(strings - 1 - i)];  // from the lowest string
      const double x = left + i * sw;
      Mark m;
      m.kind = Mark::Kind::path, m.role = Role::diagram, m.masterBar = bar_;
      if (fret < 0) {
        const double y = top - 0.55 * sp_, k = 0.25 * sp_;
        line({x - k, y - k}, {x + k, y + k}, th, Role::diagram);
        line({x - k, y + k}, {x + k, y - k}, th, Role::diagram);
        continue;
      }
      if (fret == 0) {
        QPainterPath ring;
        ring.addEllipse(QPointF(x, top - 0.55 * sp_), r, r);
        QPainterPathStroker stroker;
        stroker.setWidth(th * sp_);
        m.path = stroker.createStroke(ring);
      } else {
        // The row within the grid: fret 5 in a grid from fret 3 is row 2, its dot 2.5 frets below
        // the top. A fret outside the grid is drawn at its edge instead of beyond it.
        const int row = std::clamp(fret - d.firstFret, 0, frets - 1);
        m.path.addEllipse(QPointF(x, top + (row + 0.5) * fh), r * 1.1, r * 1.1);
      }
      out_.marks.push_back(m);
    }
  }

  void prefix(const StaffPlacement& p, const notation::Staff& model, const SystemBar& b, const notation::MasterBar& mb) {
    const int staffKey = internal::staffKey(model, mb);
    // Where a clef is shown the key is stated if it has any accidentals. Elsewhere it is written
    // only if it differs from the bar before, and bar 0 has none to compare with.
    const bool keyHere = b.showsClef ? staffKey != 0
                                     : b.masterBar > 0 &&
                                           internal::staffKey(model, score_.masterBars[static_cast<std::size_t>(b.masterBar - 1)]) != staffKey;
    double x = b.x + 0.5 * sp_;
    if (b.showsClef) {
      const auto [g, y] = clefGlyph(p, p.clef);
      put(g, {x, y}, Role::clef);
      // The treble clef's width is used whatever clef was drawn, so that what follows starts in
      // one column on all staves.
      x = b.x + (font_.advance(Glyph::gClef) + 1) * sp_;
    }
    const bool keyed = p.kind == StaffKind::standard && p.clef != Clef::percussion;
    const int keyCount = std::min(7, std::abs(staffKey));
    if (b.showsKey && keyed) {
      // Every staff keeps the room of the widest key, so the time signatures stand in one column.
      const double keyStart = b.showsClef ? x : b.x + 0.5 * sp_;
      // The tables are for the treble clef. F sharp on its top line, position 0, stands at 2 in
      // the bass clef, 1 in the alto and -1 in the tenor.
      const int shift = p.clef == Clef::bass ? 2 : p.clef == Clef::alto ? 1 : p.clef == Clef::tenor ? -1 : 0;
      double keyX = keyStart;
      // A change of key first cancels, with naturals, what the old key had and the new one has not.
      if (b.masterBar > 0) {
        const int previous = internal::staffKey(model, score_.masterBars[static_cast<std::size_t>(b.masterBar - 1)]);
        const int cancelled = internal::cancelledByKey(previous, staffKey);
        // Where the naturals begin in the old key's order. From three sharps to one, with two
        // cancelled, the first sharp stays and the naturals take entries 1 and 2. If all of the
        // old key goes, as from sharps to flats, they begin at 0.
        const int kept = cancelled == std::min(7, std::abs(previous)) ? 0 : std::min(7, std::abs(staffKey));
        for (int i = kept; i < kept + cancelled; ++i) {
          put(Glyph::natural, {keyX, yOf(p, (previous > 0 ? kSharpPositions[i] : kFlatPositions[i]) + shift)}, Role::key);
          keyX += font_.advance(Glyph::sharp) * sp_;
        }
      }
      if (keyHere && keyCount > 0) {
        const Glyph g = staffKey > 0 ? Glyph::sharp : Glyph::flat;
        for (int i = 0; i < keyCount; ++i)
          put(g, {keyX + i * font_.advance(Glyph::sharp) * sp_, yOf(p, (staffKey > 0 ? kSharpPositions[i] : kFlatPositions[i]) + shift)},
              Role::key);
      }
      // Moves on by the widest key of all staves, not by what was drawn here.
      x = keyStart + layoutKeyWidth(b) + 0.5 * sp_;
    }
    if (b.showsTime) {
      if (!b.showsClef && !(b.showsKey && keyed)) x = b.x + 0.5 * sp_;
      // A staff without a key signature leaves the same room empty. Both branches end where the
      // keyed staves end: without a clef, 0.5 + key width + 0.5 spaces after the bar's start.
      if (b.showsKey && !keyed) x = b.showsClef ? x + layoutKeyWidth(b) + 0.5 * sp_ : b.x + layoutKeyWidth(b) + sp_;
      auto digits = [&](int n, double y) {
        const std::string s = std::to_string(std::max(0, n));
        double w = 0;
        for (char c : s) w += font_.advance(MusicFont::timeSigDigit(c - '0'));
        // Centres the number in the width of the wider of the two: in 12/8 the 8 stands under the
        // middle of the 12.
        double dx = x + (timeWidth(mb) - w) * sp_ / 2;
        for (char c : s) {
          put(MusicFont::timeSigDigit(c - '0'), {dx, y}, Role::time);
          dx += font_.advance(MusicFont::timeSigDigit(c - '0')) * sp_;
        }
      };
      const double mid = p.top + p.height() / 2;
      using Symbol = notation::MasterBar::TimeSymbol;
      if (mb.timeSymbol != Symbol::numbers) {
        put(mb.timeSymbol == Symbol::common ? Glyph::timeSigCommon : Glyph::timeSigCutCommon, {x, mid}, Role::time);
      } else {
        // The digits' origins lie one space over and under the middle, the centres of the upper
        // and lower halves of a five-line staff.
        digits(mb.timeNumerator, mid - sp_);
        digits(mb.timeDenominator, mid + sp_);
      }
    }
    if (mb.repeatStart) {
      // The sign ends 0.1 spaces before the bar's first beat, for which it counts back 1.6 spaces
      // for its width.
      const double right = b.x + b.contentX - 0.1 * sp_;
      repeatSign(p, right - 1.6 * sp_, true);
    }
  }

  // The room the layout kept for key signatures in this bar.
  double layoutKeyWidth(const SystemBar& b) const {
    // Looks at all staves of the system, skipping those without a key signature, and takes the
    // largest glyph count. prefix() advances by it on each staff, so it has to be the same for
    // all.
    int widest = 0;
    for (const StaffPlacement& s : sys_.staves) {
      if (s.kind != StaffKind::standard || s.clef == Clef::percussion) continue;
      const auto& staff = score_.tracks[static_cast<std::size_t>(s.track)].staves[static_cast<std::size_t>(s.staff)];
      widest = std::max(widest, internal::keySignatureGlyphs(staff, score_.masterBars, static_cast<std::size_t>(b.masterBar)));
    }
    return widest * font_.advance(Glyph::sharp) * sp_;
  }

  // A clef's glyph and the y of its origin on the staff.
  std::pair<Glyph, double> clefGlyph(const StaffPlacement& p, Clef clef) const {
    // The y is that of the line the clef names: G at position 6, F at 2, C at 4 for the alto and 2
    // for the tenor. The tablature sign names no line and is centred by its box.
    switch (clef) {
      case Clef::treble8vb: return {Glyph::gClef8vb, yOf(p, 6)};
      case Clef::bass: return {Glyph::fClef, yOf(p, 2)};
      case Clef::alto: return {Glyph::cClef, yOf(p, 4)};
      case Clef::tenor: return {Glyph::cClef, yOf(p, 2)};
      case Clef::percussion: return {Glyph::percussionClef, yOf(p, 4)};
      case Clef::tab: {
        const Glyph g = p.lines <= 4 ? Glyph::tabClef4 : Glyph::tabClef6;
        return {g, p.top + p.height() / 2 - font_.box(g).center().y() * sp_};
      }
      default: return {Glyph::gClef, yOf(p, 6)};
    }
  }

  // In staff spaces, not pixels; digits() in prefix() relies on this being the wider of the two
  // numbers or the symbol's width.
  double timeWidth(const notation::MasterBar& mb) const {
    auto w = [&](int n) {
      double t = 0;
      for (char c : std::to_string(std::max(0, n))) t += font_.advance(MusicFont::timeSigDigit(c - '0'));
      return t;
    };
    using Symbol = notation::MasterBar::TimeSymbol;
    if (mb.timeSymbol != Symbol::numbers) return font_.advance(mb.timeSymbol == Symbol::common ? Glyph::timeSigCommon : Glyph::timeSigCutCommon);
    return std::max(w(mb.timeNumerator), w(mb.timeDenominator));
  }

  // A thick-thin-dots sign from `left` (start) or dots-thin-thick ending at `left` + its width (end).
  void repeatSign(const StaffPlacement& p, double left, bool start) {
    const double top = p.top, bottom = p.top + p.height();
    const double thick = d_.thickBarlineThickness, thin = d_.thinBarlineThickness;
    const double sep = d_.barlineSeparation, dotSep = d_.repeatBarlineDotSeparation;
    const double dotW = font_.advance(Glyph::repeatDot);
    const double mid = (top + bottom) / 2;
    // The dots sit in the spaces either side of the middle. On five lines that is half a space
    // from the middle line. On six tablature lines the middle falls within a space, so the dots go
    // one line spacing away, into the next spaces.
    const double dy = p.kind == StaffKind::tab ? p.lineSpacing : sp_ / 2;
    auto dots = [&](double x) {
      put(Glyph::repeatDot, {x, mid - dy}, Role::barline);
      put(Glyph::repeatDot, {x, mid + dy}, Role::barline);
    };
    // x runs from left to right over the parts, and each line is drawn half its thickness further
    // in, so that its ink fills exactly the width counted for it.
    if (start) {
      double x = left;
      line({x + thick * sp_ / 2, top}, {x + thick * sp_ / 2, bottom}, thick, Role::barline);
      x += (thick + sep) * sp_;
      line({x + thin * sp_ / 2, top}, {x + thin * sp_ / 2, bottom}, thin, Role::barline);
      dots(x + (thin + dotSep) * sp_);
    } else {
      double x = left;
      dots(x);
      x += (dotW + dotSep) * sp_;
      line({x + thin * sp_ / 2, top}, {x + thin * sp_ / 2, bottom}, thin, Role::barline);
      x += (thin + sep) * sp_;
      line({x + thick * sp_ / 2, top}, {x + thick * sp_ / 2, bottom}, thick, Role::barline);
    }
  }

  void barline(const StaffPlacement& p, const SystemBar& b, const notation::MasterBar& mb) {
    const double right = b.x + b.width;
    const double top = p.top;
    // Through the gap to the next staff where a brace joins them.
    double bottom = p.top + p.height();
    // `p` has to be an element of sys_.staves, as the next staff is found by address. The test for
    // the last staff stands before the use of `next`, which would otherwise point past the end.
    if (const StaffPlacement* next = &p + 1; &p != &sys_.staves.back() && bracedStaves(p, *next)) bottom = next->top;
    const double thin = d_.thinBarlineThickness, thick = d_.thickBarlineThickness, sep = d_.barlineSeparation;
    const std::size_t next = static_cast<std::size_t>(b.masterBar) + 1;
    const bool last = next >= score_.masterBars.size();
    // A repeat's end goes first and returns: in the score's last bar it takes the place of the
    // final barline.
    if (mb.repeatCount > 0) {
      const double w = (font_.advance(Glyph::repeatDot) + d_.repeatBarlineDotSeparation + thin + sep + thick) * sp_;
      repeatSign(p, right - w, false);
      return;
    }
    if (last || mb.end == notation::MasterBar::End::final) {
      line({right - (thick + sep + thin / 2) * sp_, top}, {right - (thick + sep + thin / 2) * sp_, bottom}, thin, Role::barline);
      line({right - thick * sp_ / 2, top}, {right - thick * sp_ / 2, bottom}, thick, Role::barline);
      return;
    }
    // Within range, because the last bar has returned above.
    const auto& n = score_.masterBars[next];
    const bool dbl = mb.end == notation::MasterBar::End::doubleBar || n.keySignature != mb.keySignature || !n.marker.empty() ||
                     n.timeNumerator != mb.timeNumerator || n.timeDenominator != mb.timeDenominator;
    // The second line of a double bar is left out where the next bar opens with a repeat, whose
    // own sign stands right after this barline.
    if (dbl && !n.repeatStart) {
      line({right - (thin * 1.5 + sep) * sp_, top}, {right - (thin * 1.5 + sep) * sp_, bottom}, thin, Role::barline);
    }
    line({right - thin * sp_ / 2, top}, {right - thin * sp_ / 2, bottom}, thin, Role::barline);
  }

  // Voltas, section markers, signs and jumps above the system's first staff.
  void band(const StaffPlacement& p, const SystemBar& b, const notation::MasterBar& mb) {
    const double y0 = sys_.bandTop;
    const double textPx = 1.6 * sp_;
    double x = b.x + 0.3 * sp_;
    if (!mb.marker.empty()) {
      const QString t = QString::fromStdString(mb.marker);
      Mark m = text(t, {x + 0.3 * sp_, y0 + 1.9 * sp_}, textPx, Role::marker);
      m.bold = true;
      const double w = textWidthOf(t, textPx, QStringLiteral("serif"), true);
      QPolygonF box(QRectF(x, y0 + 0.1 * sp_, w + 0.6 * sp_, 2.3 * sp_));
      // The frame is a separate mark around the text. It is put together after the text, since the
      // width of the box depends on it, and x then moves past the box for the signs.
      Mark frame;
      frame.kind = Mark::Kind::path, frame.role = Role::marker, frame.masterBar = bar_;
      QPainterPathStroker stroker;
      stroker.setWidth(d_.textEnclosureThickness * sp_);
      QPainterPath outline;
      outline.addPolygon(box);
      outline.closeSubpath();
      frame.path = stroker.createStroke(outline);
      out_.marks.push_back(frame);
      out_.marks.push_back(m);
      x += w + 1.2 * sp_;
    }
    const double signY = y0 + 3.0 * sp_;
    if (mb.has(notation::Sign::segno) || mb.has(notation::Sign::segnoSegno)) {
      put(Glyph::segno, {x, signY}, Role::sign, 0.8);
      x += font_.advance(Glyph::segno) * 0.8 * sp_;
      if (mb.has(notation::Sign::segnoSegno)) put(Glyph::segno, {x, signY}, Role::sign, 0.8), x += font_.advance(Glyph::segno) * 0.8 * sp_;
      x += 0.4 * sp_;
    }
    if (mb.has(notation::Sign::coda) || mb.has(notation::Sign::doubleCoda)) {
      put(Glyph::coda, {x, signY}, Role::sign, 0.7);
      x += font_.advance(Glyph::coda) * 0.7 * sp_;
      if (mb.has(notation::Sign::doubleCoda)) put(Glyph::coda, {x, signY}, Role::sign, 0.7);
    }
    QStringList right;
    if (mb.has(notation::Sign::fine)) right << QStringLiteral("Fine");
    if (mb.jump != notation::Jump::none) right << jumpText(mb.jump);
    if (!right.isEmpty()) {
      const QString t = right.join(QStringLiteral("  "));
      Mark m = text(t, {b.x + b.width - textWidthOf(t, textPx, QStringLiteral("serif")) - 0.3 * sp_, y0 + 3.0 * sp_}, textPx,
                    Role::jump);
      m.italic = true;
      out_.marks.push_back(m);
    }
    // A repeat played twice is understood from the sign alone, so the count shows from 3 on.
    if (mb.repeatCount > 2) {
      const QString t = QStringLiteral("x%1").arg(mb.repeatCount);
      out_.marks.push_back(text(t, {b.x + b.width - textWidthOf(t, textPx, QStringLiteral("serif")) - 0.2 * sp_,
                                    p.top - 0.6 * sp_}, textPx, Role::repeatCount));
    }
    if (mb.endings != 0) {
      const std::size_t i = static_cast<std::size_t>(b.masterBar);
      // The bracket opens where the set of endings changes and again at the start of a system, so
      // that a volta broken over two systems has its number on both.
      const bool opens = i == 0 || score_.masterBars[i - 1].endings != mb.endings || b.masterBar == sys_.bars.front().masterBar;
      const bool closes = i + 1 >= score_.masterBars.size() || score_.masterBars[i + 1].endings != mb.endings;
      const double top = y0 + 0.6 * sp_;
      // One bracket over the ending's bars: only its ends stand in from the barlines.
      const double l = b.x + (opens ? 0.2 * sp_ : 0), r = b.x + b.width - (closes ? 0.3 * sp_ : 0);
      const double th = d_.repeatEndingLineThickness;
      line({l, top}, {r, top}, th, Role::volta);
      if (opens) {
        line({l, top}, {l, top + 2.2 * sp_}, th, Role::volta);
        QStringList labels;
        // The endings are a bit set: bit 0 is the first ending. A value of 5 has bits 0 and 2 and
        // reads "1. 3.".
        for (int n = 0; n < 32; ++n)
          if (mb.endings & (1u << n)) labels << QStringLiteral("%1.").arg(n + 1);
        out_.marks.push_back(text(labels.join(QStringLiteral(" ")), {l + 0.5 * sp_, top + 1.8 * sp_}, textPx, Role::volta));
      }
      // The closing hook stands only where the ending leads back through a repeat; otherwise the
      // bracket stays open at its right.
      if (closes && mb.repeatCount > 0) line({r, top}, {r, top + 2.2 * sp_}, th, Role::volta);
    }
  }

  // ---- tablature
  bool hasStandard(const StaffPlacement& p) const {
    return std::any_of(sys_.staves.begin(), sys_.staves.end(), [&](const StaffPlacement& q) {
      return q.kind == StaffKind::standard && q.track == p.track && q.staff == p.staff;
    });
  }

  bool hasTab(const StaffPlacement& p) const {
    return std::any_of(sys_.staves.begin(), sys_.staves.end(), [&](const StaffPlacement& q) {
      return q.kind == StaffKind::tab && q.track == p.track && q.staff == p.staff;
    });
  }

  // A tablature shown alone carries the rhythm under its lines: stems, flags and beams of the first voice.
  void tabRhythm(const StaffPlacement& p, const SystemBar& b, const notation::MasterBar& mb, const notation::Bar& bar) {
    if (bar.voices.empty()) return;
    const auto& voice = bar.voices[0];
    const double top = p.top + p.height() + 0.6 * sp_, tip = p.top + p.height() + 3.0 * sp_;
    const double headW = font_.advance(Glyph::noteheadBlack) * sp_;
    const auto groups = beamGroups(voice, mb);
    // The reverse of `groups`, from beat to group, with -1 for a beat without a beam, which then
    // gets a flag.
    std::vector<int> groupOf(voice.beats.size(), -1);
    for (std::size_t g = 0; g < groups.size(); ++g)
      for (int i : groups[g]) groupOf[static_cast<std::size_t>(i)] = static_cast<int>(g);
    auto stemX = [&](const notation::Beat& beat) { return b.x + b.xAt(beat.startTicks) + headW / 2; };
    for (std::size_t i = 0; i < voice.beats.size(); ++i) {
      const auto& beat = voice.beats[i];
      if (beat.notes.empty()) continue;
      const double x = stemX(beat);
      // There is no head to tell values apart here, so the stem does: none for a whole note, a
      // shorter one starting 1.2 spaces lower for a half, the full length from a quarter on.
      if (beat.duration >= 2) line({x, beat.duration == 2 ? top + 1.2 * sp_ : top}, {x, tip}, d_.stemThickness, Role::stem);
      if (const int strokes = tremoloStrokes(beat); strokes > 0) {
        const Glyph g = tremoloGlyph(strokes);
        put(g, {x, ((beat.duration == 2 ? top + 1.2 * sp_ : top) + tip) / 2}, Role::ornament, 0.8);
      }
      if (groupOf[i] < 0 && beat.duration >= 8) {
        const Glyph f = flagGlyph(beat.duration, false);
        // The anchor is the point of the flag that belongs on the stem's left edge at its tip.
        // Subtracting it from that point gives the glyph's origin.
        const auto anchor = font_.anchor(f, Anchor::stemDownSW).value_or(QPointF());
        put(f, {x - d_.stemThickness * sp_ / 2 - anchor.x() * sp_, tip - anchor.y() * sp_}, Role::flag);
      }
      for (int k = 0; k < beat.dots; ++k) put(Glyph::dot, {x + (0.4 + 0.5 * k) * sp_, tip - 0.5 * sp_}, Role::dot);
    }
    const double th = d_.beamThickness * sp_, step = (d_.beamThickness + d_.beamSpacing) * sp_;
    for (const auto& group : groups) {
      // Level 0 is the eighth's beam. At each level the notes with more beams than that are joined
      // in runs: an eighth and two sixteenths give one beam over all three and a second over the
      // last two.
      for (int level = 0; level < 4; ++level) {
        std::size_t k = 0;
        while (k < group.size()) {
          const auto& a = voice.beats[static_cast<std::size_t>(group[k])];
          if (beamCount(a.duration) <= level) {
            ++k;
            continue;
          }
          std::size_t e = k;
          while (e + 1 < group.size() && beamCount(voice.beats[static_cast<std::size_t>(group[e + 1])].duration) > level) ++e;
          double x0 = stemX(a), x1 = stemX(voice.beats[static_cast<std::size_t>(group[e])]);
          // A lone note at this level gets a stub of 1.2 spaces, towards the next note or, for the
          // group's last, back towards the one before. x1 has to be set first because it uses x0
          // before that is moved.
          if (e == k) x1 = k + 1 < group.size() ? x0 + 1.2 * sp_ : x0, x0 = k + 1 < group.size() ? x0 : x0 - 1.2 * sp_;
          // Further beams go up from the tip towards the staff, since these stems hang down.
          const double y = tip - level * step;
          polygon(QPolygonF(QRectF(QPointF(x0 - d_.stemThickness * sp_ / 2, y - th), QPointF(x1 + d_.stemThickness * sp_ / 2, y))), Role::beam);
          k = e + 1;
        }
      }
    }
  }

  // A rolled chord's arrow left of it, from `low` (the lowest note's y) to `high`, pointing as the file writes it.
  void stroke(double x, double low, double high, bool arrowDown) {
    const bool up = !arrowDown;
    // The shaft ends 0.5 spaces before the chord's edge and the arrow's tip stands 0.2 beyond it,
    // which makes room for a head 0.7 long.
    line({x, up ? low : high}, {x, up ? high + 0.5 * sp_ : low - 0.5 * sp_}, 0.14, Role::stroke);
    arrowhead({x, up ? high - 0.2 * sp_ : low + 0.2 * sp_}, up, Role::stroke);
  }

  // A note's number in tablature: "x" for a dead note, a natural harmonic in angle brackets, a ghost note
  // or a tied one in parentheses.
  static QString tabText(const notation::Note& note) {
    QString t = note.dead ? QStringLiteral("x") : QString::number(std::max(0, note.fret));
    // The angle brackets go on before the parentheses: a ghosted natural harmonic at fret 12 reads
    // "(<12>)". A dead note keeps its plain "x", and gets parentheses only as a ghost note.
    if (note.harmonic == notation::Harmonic::natural && !note.dead) t = u'<' + t + u'>';
    if (note.ghost || (note.tieDestination && !note.dead)) t = u'(' + t + u')';
    return t;
  }

  void tabBar(const StaffPlacement& p, const SystemBar& b, const notation::Bar& bar) {
    const double px = 1.35 * sp_;
    for (const auto& voice : bar.voices)
      for (const auto& beat : voice.beats) {
        if (beat.stroke != notation::Stroke::none && !beat.notes.empty()) {
          // Strings are numbered from the top, so the lowest one is the largest number. The two
          // starting values lie outside the strings in use, so the first note replaces both.
          int lowString = 0, highString = 99;
          for (const auto& n : beat.notes) lowString = std::max(lowString, n.string), highString = std::min(highString, n.string);
          const double cx = b.x + b.xAt(beat.startTicks) + font_.advance(Glyph::noteheadBlack) * sp_ / 2;
          stroke(cx - 1.2 * sp_, p.top + (lowString - 1) * p.lineSpacing + 0.8 * sp_, p.top + (highString - 1) * p.lineSpacing - 0.8 * sp_,
                 beat.strokeArrowDown);
        }
        for (const auto& note : beat.notes) {
          const QString t = tabText(note);
          const double w = textWidthOf(t, px, QStringLiteral("sans-serif"));
          const double cx = b.x + b.xAt(beat.startTicks) + font_.advance(Glyph::noteheadBlack) * sp_ / 2;
          const double y = p.top + (note.string - 1) * p.lineSpacing;
          // A patch in the paper's colour goes under each number so that the staff line does not
          // run through it. It has to be listed before the text, or it would cover the digits.
          Mark clear;
          clear.kind = Mark::Kind::blank, clear.role = Role::tabNumber, clear.masterBar = bar_;
          clear.polygon = QPolygonF(QRectF(cx - w / 2 - 0.15 * sp_, y - px * 0.45, w + 0.3 * sp_, px * 0.9));
          out_.marks.push_back(clear);
          out_.marks.push_back(text(t, {cx - w / 2, y + px * 0.36}, px, Role::tabNumber));
        }
      }
  }

  // ---- standard notation
  void standardBar(const StaffPlacement& p, const notation::Staff& model, const SystemBar& b, const notation::MasterBar& mb,
                   const notation::Bar& bar) {
    // Ornaments measure the ink from here on, so that those of this bar clear what all its voices
    // have drawn up to then.
    const std::size_t barStart = out_.marks.size();
    int voicesWithNotes = 0;
    for (const auto& v : bar.voices)
      if (std::any_of(v.beats.begin(), v.beats.end(), [](const notation::Beat& x) { return !x.notes.empty(); })) ++voicesWithNotes;
    const int keySignature = internal::staffKey(model, mb);
    const internal::KeyAlters key(keySignature);
    const std::size_t barIndex = static_cast<std::size_t>(b.masterBar);
    auto at = [&](int tick) { return internal::placementAt(p, model, barIndex, tick); };
    // A clef that changes here stands small before the beat it governs.
    for (const auto& change : bar.clefs) {
      // A change at the very start of the system's first bar is already shown by the full-sized
      // clef in prefix().
      if (!p.clefChanges || (change.tick <= 0 && b.masterBar == sys_.bars.front().masterBar)) continue;
      const auto [g, y] = clefGlyph(p, change.clef);
      put(g, {b.x + b.xAt(change.tick) - (0.7 * font_.advance(Glyph::gClef) + 0.4) * sp_, y}, Role::clef, 0.7);
    }
    // Worked out for the whole bar in advance. An accidental depends on all voices in time order,
    // while the drawing below goes voice by voice.
    const std::vector<const notation::Note*> accidentalNotes = notesWithAccidentals(bar, key, at, model, keySignature, p);
    // Where each voice's notes sound, so another voice's rest keeps clear of them.
    sounding_.clear();
    for (std::size_t v = 0; v < bar.voices.size(); ++v)
      for (const auto& beat : bar.voices[v].beats)
        for (const auto& note : beat.notes)
          sounding_.push_back({static_cast<int>(v), beat.startTicks, beat.startTicks + beat.durationTicks,
                               internal::placeNote(at(beat.startTicks), model, note, keySignature, beat.ottava).position});
    // A bar with no beat at all in its first voice rests for the whole bar, unless another voice plays in it.
    if ((bar.voices.empty() || bar.voices.front().beats.empty()) && voicesWithNotes == 0) {
      notation::Beat whole;
      whole.rest = true;
      whole.durationTicks = mb.lengthTicks();
      voice_ = 0;
      rest(p, b, mb, whole, b.x + b.contentX, 0, true);
    }
    for (std::size_t v = 0; v < bar.voices.size(); ++v) {
      const auto& voice = bar.voices[v];
      const bool hasNotes = std::any_of(voice.beats.begin(), voice.beats.end(), [](const notation::Beat& x) { return !x.notes.empty(); });
      // A further voice without any notes draws nothing at all, not even its rests.
      if (v > 0 && !hasNotes) continue;
      // With two or more sounding voices the first one's stems go up and the others' down whatever
      // their pitch, so that they can be told apart. Rests, slurs and ties follow the same choice.
      const int fixedDir = voicesWithNotes > 1 ? (v == 0 ? 1 : -1) : 0;  // 1 up, -1 down, 0 by the notes
      std::vector<Chord> chords(voice.beats.size());
      const auto groups = beamGroups(voice, mb);
      std::vector<int> groupOf(voice.beats.size(), -1);
      for (std::size_t g = 0; g < groups.size(); ++g)
        for (int i : groups[g]) groupOf[static_cast<std::size_t>(i)] = static_cast<int>(g);

      for (std::size_t i = 0; i < voice.beats.size(); ++i) {
        const auto& beat = voice.beats[i];
        const double x = b.x + b.xAt(beat.startTicks);
        Chord& c = chords[i];
        c.x = x;
        c.duration = beat.duration;
        if (const int strokes = tremoloStrokes(beat); strokes > 0 && beat.duration >= 2) {
          // Room past the head for the strokes, then for the flag or the beams.
          const double flag = groupOf[i] >= 0 ? beamCount(beat.duration) * 0.75 : beat.duration >= 8 ? font_.box(flagGlyph(beat.duration, true)).height() : 0;
          c.stemSpaces = std::max(3.5, kTremoloGap + font_.box(tremoloGlyph(strokes)).height() + 0.3 + flag);
        }
        c.beamed = groupOf[i];
        // Points to the voice's entry in a map, whose elements stay where they are when others are
        // added. It has to be set before rest handling and chord(), which use it.
        ties_ = &voiceTies_[v];
        if (beat.notes.empty()) {
          // Forgets the last heads, so that a tie cannot reach over the rest. `started` then stops
          // tie() from drawing one in from the system's edge.
          ties_->last.clear();
          ties_->started = true;
          voice_ = static_cast<int>(v);
          // A voice of one empty beat is an empty bar (as Guitar Pro stores one): a whole-bar rest.
          if (v == 0 || hasNotes) rest(p, b, mb, beat, x, fixedDir, voice.beats.size() == 1 && beat.startTicks == 0);
          continue;
        }
        const StaffPlacement q = at(beat.startTicks);
        for (const auto& note : beat.notes) {
          Head h;
          h.note = &note;
          h.placed = internal::placeNote(q, model, note, keySignature, beat.ottava);
          h.glyph = headGlyph(beat.duration, h.placed.shape);
          if (note.harmonic == notation::Harmonic::natural && h.placed.shape == internal::HeadShape::normal)
            h.glyph = beat.duration <= 1 ? Glyph::noteheadDiamondWhole : beat.duration == 2 ? Glyph::noteheadDiamondHalf : Glyph::noteheadDiamondBlack;
          c.heads.push_back(h);
        }
        // The top note first. The stem, the columns for seconds, ties, slurs and tuplets all take
        // front() as the highest and back() as the lowest head.
        std::sort(c.heads.begin(), c.heads.end(), [](const Head& a, const Head& h) { return a.placed.position < h.placed.position; });
        // Pointers to the heads are collected only now, once the list has its final size and
        // order; adding or sorting heads afterwards would make them point to the wrong ones.
        // chord() uses them up and clears the list.
        for (Head& h : c.heads)
          if (std::binary_search(accidentalNotes.begin(), accidentalNotes.end(), h.note)) accidentalsWanted_.push_back(&h);
        // A chord as far above the middle line as below it, a lone note on it too, takes its stem down.
        c.up = fixedDir != 0 ? fixedDir > 0 : (c.heads.back().placed.position - 4) > (4 - c.heads.front().placed.position);
        // The group's direction replaces the chord's own before chord() draws, as seconds, ties
        // and articulations are placed by it.
        if (fixedDir == 0 && c.beamed >= 0) c.up = groupUp(voice, groups[static_cast<std::size_t>(c.beamed)], p, model, mb, barIndex);
        ties_->next.clear();
        chord(p, q, model, mb, beat, c);
        // The heads just drawn become the ones the next beat's ties may start from.
        ties_->last = std::move(ties_->next);
        ties_->next.clear();
        ties_->started = true;
      }
      // Beams need the stems of all chords in the group and then change their tips, so they come
      // after the chords and before the stems are drawn. Tuplets, ornaments and slurs below rely
      // on the final tips in turn.
      for (std::size_t g = 0; g < groups.size(); ++g) beam(chords, groups[g]);
      for (std::size_t i = 0; i < voice.beats.size(); ++i) {
        const Chord& c = chords[i];
        if (c.heads.empty() || c.duration < 2) continue;
        line({c.stemX, c.stemBase}, {c.stemX, c.stemTip}, d_.stemThickness, Role::stem);
        if (c.beamed < 0 && c.duration >= 8) {
          const Glyph f = flagGlyph(c.duration, c.up);
          // The flag hangs by its own anchor point, a different one for each direction, from the
          // stem's left edge at the tip.
          const auto anchor = font_.anchor(f, c.up ? Anchor::stemUpNW : Anchor::stemDownSW).value_or(QPointF());
          const double left = c.stemX - d_.stemThickness * sp_ / 2;
          put(f, {left - anchor.x() * sp_, c.stemTip - anchor.y() * sp_}, Role::flag);
        }
      }
      tuplets(voice, chords, p);
      // The pair is taken together: after a tremolo the counter skips its second beat, so that
      // this one is not joined to a third.
      for (std::size_t i = 0; i + 1 < voice.beats.size(); ++i)
        if (alternates(voice.beats[i]) && alternates(voice.beats[i + 1]) && !chords[i].heads.empty() && !chords[i + 1].heads.empty())
          tremoloBetween(voice.beats[i], chords[i], chords[i + 1]), ++i;
      for (std::size_t i = 0; i < voice.beats.size(); ++i) {
        const Chord& c = chords[i];
        if (c.heads.empty()) continue;
        ornaments(p, b, mb, voice.beats[i], c, barStart);
        if (voice.beats[i].stroke != notation::Stroke::none)
          stroke(c.left - 0.5 * sp_, c.heads.back().y + 0.5 * sp_, c.heads.front().y - 0.5 * sp_, voice.beats[i].strokeArrowDown);
      }
      // What the slurs of the system need of each chord, once its stem is final.
      for (std::size_t i = 0; i < voice.beats.size(); ++i) {
        const Chord& c = chords[i];
        const auto& beat = voice.beats[i];
        if (c.heads.empty()) continue;
        SlurChord sc;
        sc.x = c.x, sc.headW = font_.advance(c.heads.front().glyph) * sp_;
        sc.top = c.heads.front().y, sc.bottom = c.heads.back().y;
        // A whole note has no stem, so its tip is put on its outer head. slur() recognises that
        // and ends at the head.
        sc.up = c.up, sc.stemX = c.stemX, sc.stemTip = c.duration >= 2 ? c.stemTip : (c.up ? sc.top : sc.bottom);
        sc.starts = beat.slurStarts, sc.ends = beat.slurEnds;
        sc.hammer = std::any_of(beat.notes.begin(), beat.notes.end(),
                                [](const notation::Note& n) { return n.hammerOrPull || n.slide == notation::Slide::legato; });
        sc.fixedDir = fixedDir, sc.bar = b.masterBar;
        slurChords_[v].push_back(sc);
      }
    }
  }

  // What slur() needs of a chord once the beat's own data is gone. It is gathered per voice over
  // all bars of the system, because a slur may cross barlines.
  struct SlurChord {
    double x = 0, headW = 0, top = 0, bottom = 0, stemX = 0, stemTip = 0;
    bool up = true, hammer = false;
    int starts = 0, ends = 0, fixedDir = 0, bar = -1;
  };
  std::map<std::size_t, std::vector<SlurChord>> slurChords_;  // per voice, the staff's chords in this system

  // Slurs (and hammer-ons and pull-offs) of the staff in this system: over the heads unless every stem
  // of the span points up (then under them), curved far enough to clear every head and stem between.
  void notationSlurs(std::size_t index) {
    const double contentStart = sys_.bars.front().x + sys_.bars.front().contentX - 0.5 * sp_;
    for (auto& [voice, chords] : slurChords_) {
      // The slurs open where the system starts; those that end in none of its chords pass over all of them.
      int through = layout_.openSlursAt(index, voice, static_cast<std::size_t>(sys_.bars.front().masterBar));
      // A stack of the chords where slurs began. An end closes the latest: with starts at chords 0
      // and 1 and one end at 2, the slur from 1 is drawn and the outer one stays open.
      std::vector<int> open;
      for (std::size_t i = 0; i < chords.size(); ++i) {
        // An end with nothing open belongs to a slur from an earlier system and is drawn from the
        // system's start, which leaves one fewer passing through. Ends come before starts, so one
        // chord can close a slur and begin the next.
        for (int e = 0; e < chords[i].ends; ++e) {
          if (open.empty()) slur(chords, -1, static_cast<int>(i), contentStart), --through;
          else slur(chords, open.back(), static_cast<int>(i), contentStart), open.pop_back();
        }
        for (int k = 0; k < chords[i].starts; ++k) open.push_back(static_cast<int>(i));
        // A hammer-on's arc, unless a slur already covers it.
        if (chords[i].hammer && open.empty())
          slur(chords, static_cast<int>(i), i + 1 < chords.size() ? static_cast<int>(i) + 1 : -1, contentStart);
      }
      // Slurs still open run to the system's right edge; openSlursAt() tells the next system about
      // them.
      for (int i : open) slur(chords, i, -1, contentStart);
      if (through > 0 && !chords.empty()) slur(chords, -1, -1, contentStart);
    }
    // Emptied for the next staff, which uses the same voice numbers.
    slurChords_.clear();
  }

  // One slur from chord `from` to chord `to`; -1 for the system's start or end.
  void slur(const std::vector<SlurChord>& chords, int from, int to, double contentStart) {
    // The span of chords to look at; an open end reaches to the first or last chord of the system.
    const int lo = from >= 0 ? from : 0, hi = to >= 0 ? to : static_cast<int>(chords.size()) - 1;
    bool above = false;
    const SlurChord& any = chords[static_cast<std::size_t>(from >= 0 ? from : to >= 0 ? to : lo)];
    // Where two voices share the staff, the slur goes to its voice's own side. A single voice puts
    // it above as soon as one stem in the span points down.
    if (any.fixedDir != 0) above = any.fixedDir > 0;
    else
      for (int i = lo; i <= hi; ++i) above = above || !chords[static_cast<std::size_t>(i)].up;
    const double dir = above ? -1 : 1;  // the way the slur bulges, in y
    auto end = [&](const SlurChord& c, bool start) {
      // From the stem's tip where the stem stands on the slur's side, else just off the head.
      if (c.up == above && c.stemTip != (above ? c.top : c.bottom))
        return QPointF(c.stemX + (start ? 0.1 : -0.1) * sp_, c.stemTip + dir * 0.3 * sp_);
      return QPointF(c.x + c.headW / 2, (above ? c.top : c.bottom) + dir * 0.8 * sp_);
    };
    QPointF a, z;
    if (from >= 0) a = end(chords[static_cast<std::size_t>(from)], true);
    if (to >= 0) z = end(chords[static_cast<std::size_t>(to)], false);
    // Where it runs on over the system's edge, it runs level just off the heads and the stems on its side
    // of the chords it passes, so it need not bulge out of the system to clear them.
    double level = above ? 1e9 : -1e9;
    for (int i = lo; i <= hi; ++i) {
      const SlurChord& c = chords[static_cast<std::size_t>(i)];
      const double edge = c.up == above ? c.stemTip : (above ? c.top : c.bottom);
      level = above ? std::min({level, c.top, edge}) : std::max({level, c.bottom, edge});
    }
    level += dir * 0.8 * sp_;
    // Picks whichever of y and the level lies further from the notes, so an end at the system's
    // edge does not cut into a chord it passes.
    auto outer = [&](double y) { return above ? std::min(y, level) : std::max(y, level); };
    if (from < 0 && to < 0) a = QPointF(contentStart, level), z = QPointF(sys_.width - 0.3 * sp_, level);
    // An end at the edge is taken from the other end's height, which has been set by now.
    if (from < 0) a = QPointF(contentStart, outer(z.y()));
    if (to < 0) z = QPointF(sys_.width - 0.3 * sp_, outer(a.y()));
    const double len = z.x() - a.x();
    if (len < 0.5 * sp_) return;
    bar_ = chords[static_cast<std::size_t>(from >= 0 ? from : to >= 0 ? to : lo)].bar;
    // The control points a third and two thirds along: at t the curve stands 3t(1-t) of the bulge off the chord.
    double bulge = std::clamp(0.12 * len, 0.6 * sp_, 1.6 * sp_);
    // Raises the bulge until the curve clears both sides of each chord between the ends. With the
    // control points at thirds x grows evenly, so t is just the share of the length. In the middle
    // 3t(1-t) is 0.75, so clearing 3 spaces takes a bulge of 4.
    for (int i = lo; i <= hi; ++i) {
      if (i == from || i == to) continue;
      const SlurChord& c = chords[static_cast<std::size_t>(i)];
      const double head = (above ? c.top : c.bottom) + dir * 0.9 * sp_;
      const double reach = c.up == above ? (above ? std::min(head, c.stemTip - 0.4 * sp_) : std::max(head, c.stemTip + 0.4 * sp_)) : head;
      for (double x : {c.x, c.x + c.headW}) {
        // Kept off 0 and 1, where the divisor below would vanish. At 0.05 it is 0.1425, which
        // limits what a head close to an end can demand.
        const double t = std::clamp((x - a.x()) / len, 0.05, 0.95);
        const double chordY = a.y() + (z.y() - a.y()) * t;
        bulge = std::max(bulge, dir * (reach - chordY) / (3 * t * (1 - t)));
      }
    }
    // A cap, so that one extreme note cannot send the curve far off the staff.
    bulge = std::min(bulge, 10 * sp_);
    const QPointF c1(a.x() + len / 3, a.y() + (z.y() - a.y()) / 3 + dir * bulge);
    const QPointF c2(a.x() + 2 * len / 3, a.y() + 2 * (z.y() - a.y()) / 3 + dir * bulge);
    const double mid = (d_.tieMidpointThickness - d_.tieEndpointThickness) * sp_ * 1.3;
    QPainterPath path;
    path.moveTo(a);
    path.cubicTo(c1, c2, z);
    path.cubicTo(c2 + QPointF(0, dir * mid), c1 + QPointF(0, dir * mid), a);
    Mark m;
    m.kind = Mark::Kind::path, m.role = Role::slur, m.path = path, m.masterBar = bar_;
    out_.marks.push_back(m);
  }

  // The notes of the bar that write their accidental (sorted, for a search): against the key and what the
  // bar already showed, in time order over all voices.
  template <class At>
  static std::vector<const notation::Note*> notesWithAccidentals(const notation::Bar& bar, const internal::KeyAlters& key, At&& at,
                                                                 const notation::Staff& model, int keySignature, const StaffPlacement& p) {
    std::vector<const notation::Note*> out;
    if (p.clef == Clef::percussion) return out;
    std::vector<std::pair<const notation::Beat*, const notation::Note*>> notes;
    for (const auto& voice : bar.voices)
      for (const auto& beat : voice.beats)
        for (const auto& note : beat.notes) notes.push_back({&beat, &note});
    // In time order, as a reader meets them. The stable sort keeps the voices' order for notes
    // that start together.
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first->startTicks < b.first->startTicks; });
    std::map<int, int> shown;      // diatonic number -> alteration in force in this bar
    std::map<int, bool> tiedOver;  // diatonic numbers an altered note tied into the bar holds, not yet written again
    for (const auto& [beat, note] : notes) {
      const notation::Spelling spelling = internal::placeNote(at(beat->startTicks), model, *note, keySignature, beat->ottava).spelling;
      // One number per letter and octave, 7 to the octave: octave 4, step 2 is 30. An accidental
      // therefore holds for that octave alone, whatever the pitch's spelling in others.
      const int dia = spelling.octave * 7 + spelling.step;
      auto it = shown.find(dia);
      // What the bar has already shown comes before the key. In C major a first F sharp gets its
      // sign, a second does not, and an F natural after them gets a natural.
      const int inForce = it != shown.end() ? it->second : key.alter[std::max(0, spelling.step)];
      // A note tied over the barline writes no accidental and sets none: the next note of its letter
      // says its own, even the key's (a courtesy).
      if (note->tieDestination) {
        if (it == shown.end() && spelling.alter != inForce) tiedOver[dia] = true;
        continue;
      }
      if (spelling.alter != inForce || tiedOver.erase(dia) > 0) out.push_back(note);
      shown[dia] = spelling.alter;
    }
    // Ordered by address, the order the binary search in standardBar() needs.
    std::sort(out.begin(), out.end());
    return out;
  }

  // One direction for a whole beam, from its highest and lowest note together. Positions 1 and 5
  // lie 3 above and 1 below the middle line, so the stems go down; 2 and 6 balance, and go up.
  bool groupUp(const notation::Voice& voice, const std::vector<int>& group, const StaffPlacement& p, const notation::Staff& model,
               const notation::MasterBar& mb, std::size_t barIndex) const {
    int lo = 99, hi = -99;
    for (int i : group)
      for (const auto& n : voice.beats[static_cast<std::size_t>(i)].notes) {
        const StaffPlacement q = internal::placementAt(p, model, barIndex, voice.beats[static_cast<std::size_t>(i)].startTicks);
        int pos = internal::placeNote(q, model, n, internal::staffKey(model, mb), voice.beats[static_cast<std::size_t>(i)].ottava).position;
        lo = std::min(lo, pos), hi = std::max(hi, pos);
      }
    return (hi - 4) >= (4 - lo);
  }

  void rest(const StaffPlacement& p, const SystemBar& b, const notation::MasterBar& mb, const notation::Beat& beat, double x,
            int dir, bool loneBeat) {
    const bool wholeBar = loneBeat || (beat.startTicks == 0 && beat.durationTicks >= mb.lengthTicks());
    const Glyph g = wholeBar ? Glyph::restWhole : restGlyph(beat.duration);
    // The whole rest hangs from the line at position 2, the others are centred on the middle line.
    // With two voices the rest then moves two spaces to its voice's side.
    int pos = g == Glyph::restWhole ? 2 : 4;
    pos += dir > 0 ? -4 : dir < 0 ? 4 : 0;
    // Clear of the other voices' heads sounding under the rest: above them for the upper voice, below
    // for the lower, on a line.
    const int end = wholeBar ? mb.lengthTicks() : beat.startTicks + beat.durationTicks;
    const int start = wholeBar ? 0 : beat.startTicks;
    for (const Sounding& n : sounding_) {
      // The spans are half open: a note ending just where the rest begins does not disturb it. The
      // voice's own notes are left out.
      if (n.voice == voice_ || n.endTick <= start || n.startTick >= end) continue;
      if (dir > 0) pos = std::min(pos, n.position - (g == Glyph::restWhole ? 4 : 6));
      else if (dir < 0) pos = std::max(pos, n.position + (g == Glyph::restWhole ? 4 : 6));
    }
    // Rests go on lines, the even positions. An odd one moves on away from the other voice: an
    // upper rest over a note at position 3 goes to -3 and then to -4.
    if (pos % 2 != 0) pos += dir > 0 ? -1 : 1;
    double rx = x;
    // A rest for the full bar stands in the middle of its content, not at its first beat.
    if (wholeBar) {
      const double left = b.x + b.contentX, right = b.x + b.width;
      rx = (left + right) / 2 - font_.advance(g) * sp_ / 2;
    }
    put(g, {rx, yOf(p, pos)}, Role::rest);
    if (beat.fermata) fermata(p, rx + font_.advance(g) * sp_ / 2, yOf(p, pos) + font_.box(g).top() * sp_);
    if (beat.dots > 0 && !wholeBar)
      for (int k = 0; k < beat.dots; ++k)
        put(Glyph::dot, {rx + (font_.advance(g) + 0.3 + 0.5 * k) * sp_, yOf(p, 3)}, Role::dot);
  }

  struct Sounding {
    // `endTick` is the first tick after the note, and `position` counts half spaces from the top
    // line.
    int voice = 0, startTick = 0, endTick = 0, position = 0;
  };
  std::vector<Sounding> sounding_;  // the bar being drawn
  int voice_ = 0;

  // `q` is the staff with the clef in force at the beat, which places grace notes.
  void chord(const StaffPlacement& p, const StaffPlacement& q, const notation::Staff& model, const notation::MasterBar& mb,
             const notation::Beat& beat, Chord& c) {
    const Glyph headG = c.heads.front().glyph;
    const double headW = font_.advance(headG) * sp_;
    // Seconds: the upper note of a second goes right of an up stem, the lower left of a down one.
    std::vector<int> column(c.heads.size(), 0);
    // Works from the stem's base outwards and moves a head only if its neighbour has not moved.
    // Three heads in a row, at 4, 3 and 2, thus stand normal, shifted, normal, and no two adjacent
    // ones share a column.
    if (c.up) {
      for (int i = static_cast<int>(c.heads.size()) - 2; i >= 0; --i)
        if (c.heads[static_cast<std::size_t>(i + 1)].placed.position - c.heads[static_cast<std::size_t>(i)].placed.position == 1 &&
            column[static_cast<std::size_t>(i + 1)] == 0)
          column[static_cast<std::size_t>(i)] = 1;
    } else {
      for (std::size_t i = 1; i < c.heads.size(); ++i)
        if (c.heads[i].placed.position - c.heads[i - 1].placed.position == 1 && column[i - 1] == 0) column[i] = -1;
    }
    // The outer edges of all heads: accidentals start left of minX, and dots right of maxX, so
    // that neither runs into a head moved aside for a second.
    double minX = c.x, maxX = c.x + headW;
    for (std::size_t i = 0; i < c.heads.size(); ++i) {
      Head& h = c.heads[i];
      h.x = c.x + column[i] * headW;
      h.y = yOf(p, h.placed.position);
      minX = std::min(minX, h.x);
      maxX = std::max(maxX, h.x + headW);
      put(h.glyph, {h.x, h.y}, Role::notehead);
      if (h.note->ghost) {
        const double left = h.x - font_.advance(Glyph::parenthesisLeft) * sp_ - 0.1 * sp_;
        put(Glyph::parenthesisLeft, {left, h.y}, Role::notehead);
        put(Glyph::parenthesisRight, {h.x + headW + 0.25 * sp_, h.y}, Role::notehead);
        minX = std::min(minX, left);  // the accidental stands outside the brackets
      }
      ledgers(p, h.placed.position, h.x, headW);
      // Ties curve away from the stem; in a chord the upper half curves up and the lower half down, so
      // they never cross.
      const std::size_t n = c.heads.size();
      // With three notes the top one ties upwards, the bottom one downwards, and the middle one
      // away from the stem. With two, one goes each way.
      const bool below = n == 1 || (n % 2 == 1 && i == n / 2) ? c.up : i >= n / 2;
      tie(p, h, below);
    }
    // Accidentals, in columns leftwards when they would collide.
    double accRight = minX - 0.2 * sp_;
    std::vector<std::pair<int, double>> placedAcc;  // position, x of its column
    for (Head& h : c.heads) {
      auto wanted = std::find(accidentalsWanted_.begin(), accidentalsWanted_.end(), &h);
      if (wanted == accidentalsWanted_.end()) continue;
      accidentalsWanted_.erase(wanted);
      auto g = accidentalGlyph(h.placed.spelling.alter);
      if (!g) continue;
      double x = accRight - font_.advance(*g) * sp_;
      // Signs less than 6 positions, or three spaces, apart would touch, so the later one goes
      // left of the earlier. Signs at 0, 2 and 8 take two columns: the second moves over, the
      // third is 6 from it and returns to the first column.
      for (auto& [pos, ax] : placedAcc)
        if (std::abs(pos - h.placed.position) < 6) x = std::min(x, ax - font_.advance(*g) * sp_ - 0.1 * sp_);
      put(*g, {x, h.y}, Role::accidental);
      placedAcc.push_back({h.placed.position, x});
    }
    // Where the chord with brackets and accidentals begins; a rolled chord's arrow is set left of
    // it.
    c.left = minX;
    for (const auto& [pos, ax] : placedAcc) c.left = std::min(c.left, ax);
    accidentalsWanted_.clear();
    // Dots, in the space above a note on a line.
    for (const Head& h : c.heads)
      for (int k = 0; k < beat.dots; ++k) {
        // Even positions are lines, so the dot moves up by one into the space. A head in a space
        // keeps its own height.
        const int pos = h.placed.position % 2 == 0 ? h.placed.position - 1 : h.placed.position;
        put(Glyph::dot, {maxX + (0.3 + 0.5 * k) * sp_, yOf(p, pos)}, Role::dot);
      }
    // Stem from the far head to three and a half spaces past the near one, reaching the middle line.
    const Head& top = c.heads.front();
    const Head& bottom = c.heads.back();
    if (c.up) {
      const auto a = font_.anchor(headG, Anchor::stemUpSE).value_or(QPointF(font_.advance(headG), 0));
      c.stemX = c.x + a.x() * sp_ - d_.stemThickness * sp_ / 2;
      c.stemBase = bottom.y + a.y() * sp_;
      // Usually the near head sets the tip. For notes far under the staff the middle line is
      // higher, so the stem is drawn out to it; the down stem below does the mirror image.
      c.stemTip = std::min(top.y - c.stemSpaces * sp_, yOf(p, 4));
    } else {
      const auto a = font_.anchor(headG, Anchor::stemDownNW).value_or(QPointF(0, 0));
      c.stemX = c.x + a.x() * sp_ + d_.stemThickness * sp_ / 2;
      c.stemBase = top.y + a.y() * sp_;
      c.stemTip = std::max(bottom.y + c.stemSpaces * sp_, yOf(p, 4));
    }
    // Grace notes are placed with `q`, as the clef may have changed within the bar, while `p` is
    // enough for heights that depend on the lines alone.
    graces(q, model, mb, beat, c);
    articulations(p, c);
    if (beat.fermata) fermata(p, c.x + headW / 2, c.up ? std::min(c.stemTip, top.y - 0.5 * sp_) : top.y - 0.5 * sp_);
  }

  // Staccato next to the head, in a space when inside the staff, an accent or marcato beyond it, on the
  // side away from the stem.
  void articulations(const StaffPlacement& p, const Chord& c) {
    bool staccato = false, tenuto = false;
    notation::Accent accent = notation::Accent::none;
    for (const Head& h : c.heads) {
      staccato = staccato || h.note->staccato;
      tenuto = tenuto || h.note->tenuto;
      // Takes the largest enum value of the chord's notes, so the enum's order decides which
      // accent is shown.
      accent = std::max(accent, h.note->accent);
    }
    if (!staccato && !tenuto && accent == notation::Accent::none) return;
    const bool below = c.up;
    const int dir = below ? 1 : -1;
    int pos = (below ? c.heads.back() : c.heads.front()).placed.position;
    const double cx = c.x + font_.advance(c.heads.front().glyph) * sp_ / 2;
    // An accent or marcato is taller than a space: it stands outside the staff.
    auto place = [&](Glyph g, bool outside) {
      // Moves a space outwards and, inside the staff, off a line into the next space. Under a head
      // at 4 the dot would come to 6, a line, and goes to 7; under one at 5 it lands on 7
      // directly.
      pos += 2 * dir;
      if (pos >= 0 && pos <= 8 && pos % 2 == 0) pos += dir;
      // At 10 below and -2 above, the sign is clear of the five lines, which lie from 0 to 8.
      if (outside) pos = below ? std::max(pos, 10) : std::min(pos, -2);
      const QRectF box = font_.box(g);
      put(g, {cx - box.center().x() * sp_, yOf(p, pos) - box.center().y() * sp_}, Role::articulation);
      pos += dir;  // the next one stands clear of this one
    };
    if (staccato) place(below ? Glyph::articStaccatoBelow : Glyph::articStaccatoAbove, false);
    if (tenuto) place(below ? Glyph::articTenutoBelow : Glyph::articTenutoAbove, false);
    if (accent == notation::Accent::normal) place(below ? Glyph::articAccentBelow : Glyph::articAccentAbove, true);
    if (accent == notation::Accent::heavy) place(below ? Glyph::articMarcatoBelow : Glyph::articMarcatoAbove, true);
  }

  // A fermata over the staff and over everything of the beat that reaches above `highest`, centred on `cx`.
  void fermata(const StaffPlacement& p, double cx, double highest) {
    const QRectF box = font_.box(Glyph::fermataAbove);
    // The higher of two limits, 0.6 spaces over the staff and 0.4 over the beat's highest point.
    // The sign's lower edge is put there.
    const double bottom = std::min(p.top - 0.6 * sp_, highest - 0.4 * sp_);
    put(Glyph::fermataAbove, {cx - box.center().x() * sp_, bottom - box.bottom() * sp_}, Role::articulation);
  }

  // Tremolo strokes across the stem (where the stem would be on a head without one), and an ornament over everything of the
  // chord; a trill's wavy line runs on to the end of its note.
  void ornaments(const StaffPlacement& p, const SystemBar& b, const notation::MasterBar& mb, const notation::Beat& beat,
                 const Chord& c, std::size_t from) {
    notation::Ornament sign = notation::Ornament::none;
    for (const Head& h : c.heads)
      if (sign == notation::Ornament::none) sign = h.note->ornamentSign;
    const double headW = font_.advance(c.heads.front().glyph) * sp_;
    if (const int strokes = tremoloStrokes(beat); strokes > 0) {
      // Just past the near head, the stem made long enough to hold them before its flag or beams.
      const Glyph g = tremoloGlyph(strokes);
      const double half = font_.box(g).height() * sp_ / 2, gap = kTremoloGap * sp_;
      // The strokes start 1.1 spaces past the near head, the same gap that went into stemSpaces,
      // so the lengthened stem holds them before its flag or beams.
      if (beat.duration >= 2) put(g, {c.stemX, c.up ? c.heads.front().y - gap - half : c.heads.back().y + gap + half}, Role::ornament);
      else put(g, {c.x + headW / 2, c.up ? c.heads.front().y - gap - half : c.heads.back().y + gap + half}, Role::ornament);  // where a stem would be
    }
    const bool wavy = std::any_of(c.heads.begin(), c.heads.end(), [](const Head& h) { return h.note->trillLine; });
    // A wavy line without a sign is a trill going on from the note before. The glyph then stays
    // the trill's and serves to find the line's height, but is not drawn.
    if (sign == notation::Ornament::none && !wavy) return;
    Glyph g = Glyph::ornamentTrill;
    switch (sign) {
      case notation::Ornament::mordent: g = Glyph::ornamentMordent; break;
      case notation::Ornament::shortTrill: g = Glyph::ornamentShortTrill; break;
      case notation::Ornament::turn: g = Glyph::ornamentTurn; break;
      case notation::Ornament::invertedTurn: g = Glyph::ornamentTurnInverted; break;
      default: break;
    }
    const QRectF box = font_.box(g);
    const QRectF ink = inkIn(from, c.x, c.x + headW);
    const double bottom = std::min(p.top - 0.6 * sp_, (ink.isNull() ? p.top : ink.top()) - 0.4 * sp_);
    const double x = g == Glyph::ornamentTrill ? c.x : c.x + headW / 2 - box.center().x() * sp_;
    if (sign != notation::Ornament::none) put(g, {x, bottom - box.bottom() * sp_}, Role::ornament);
    if (g != Glyph::ornamentTrill || !wavy) return;
    // The wavy line from the sign (or on from the note before) to the end of the note.
    const double end = b.x + b.xAt(std::min(beat.startTicks + beat.durationTicks, mb.lengthTicks())) - 0.4 * sp_;
    const double step = font_.advance(Glyph::wiggleTrill) * sp_;
    const double y = bottom - box.height() * sp_ * 0.35 - font_.box(Glyph::wiggleTrill).center().y() * sp_;
    const double start = sign == notation::Ornament::none ? c.x - 0.4 * sp_ : x + box.right() * sp_ + 0.2 * sp_;
    // Whole waves only, so the line ends at or before the note's end, and a very short note gets
    // none.
    for (double wx = start; wx + step <= end; wx += step) put(Glyph::wiggleTrill, {wx, y}, Role::ornament);
  }

  // A tremolo between two notes: strokes from the one's stem towards the other's, half-way along their stems
  // (clear of both where they have none or a half note's), as many as the alternation has beams beyond the notes'.
  void tremoloBetween(const notation::Beat& beat, const Chord& a, const Chord& z) {
    // Without a length for the alternation there is no telling how many strokes to draw.
    const int step = beat.notes.front().trillTicks;
    if (step <= 0) return;
    // With q ticks to a quarter, a change every q/4 ticks is a sixteenth, 4q / (q/4) = 16, with 2
    // beams: two strokes between quarters, one between eighths.
    const int strokes = std::clamp(beamCount(4 * notation::kTicksPerQuarter / step) - beamCount(beat.duration), 1, 4);
    auto middle = [&](const Chord& c) {
      if (c.duration < 2) return QPointF(c.x + font_.advance(c.heads.front().glyph) * sp_ / 2, c.up ? c.heads.front().y - 2 * sp_ : c.heads.back().y + 2 * sp_);
      return QPointF(c.stemX, (c.stemBase + c.stemTip) / 2);
    };
    const bool touch = beat.duration >= 4;  // a quarter's strokes meet its stems, a half note's float
    QPointF from = middle(a), to = middle(z);
    const double inset = touch ? 0 : 0.6 * sp_;
    const double dx = to.x() - from.x();
    if (dx <= 2 * inset) return;
    const double slope = (to.y() - from.y()) / dx;
    // Both ends move inwards along the line between them, so the strokes keep their slope when
    // they are shortened.
    from += QPointF(inset, slope * inset), to -= QPointF(inset, slope * inset);
    const double th = d_.beamThickness * sp_, gap = (d_.beamThickness + d_.beamSpacing) * sp_;
    for (int k = 0; k < strokes; ++k) {
      // Spreads the strokes evenly about the line: three of them lie at -gap, 0 and +gap. Half a
      // thickness is taken off because the polygon is drawn downwards from its upper edge.
      const double off = (k - (strokes - 1) / 2.0) * gap - th / 2;
      polygon(QPolygonF({from + QPointF(0, off), to + QPointF(0, off), to + QPointF(0, off + th), from + QPointF(0, off + th)}), Role::ornament);
    }
  }

  void graces(const StaffPlacement& p, const notation::Staff& model, const notation::MasterBar& mb, const notation::Beat& beat,
              const Chord& c) {
    // Grace notes come either with a main note or with the beat. The former may have just a fret,
    // and the pitch is then reckoned on the same string: main note 64 at fret 5, grace at fret 7,
    // gives 66. All of them are drawn as one small chord.
    std::vector<int> keys;
    for (const auto& n : beat.notes)
      if (n.hasGrace) keys.push_back(n.grace.pitch >= 0 ? n.grace.pitch : n.pitch + (n.grace.fret - n.fret));
    for (const auto& g : beat.graces)
      if (!g.keys.empty()) keys.push_back(g.keys.front());
    if (keys.empty()) return;
    const double scale = 0.6;
    const double headW = font_.advance(Glyph::noteheadBlack) * sp_ * scale;
    const double x = c.x - 1.5 * sp_;
    double topY = 1e9, bottomY = -1e9;
    for (int k : keys) {
      const int pos = internal::placeKey(p, model, k, internal::staffKey(model, mb));
      const double y = yOf(p, pos);
      put(Glyph::noteheadBlack, {x, y}, Role::grace, scale);
      topY = std::min(topY, y), bottomY = std::max(bottomY, y);
    }
    // One stem for all the small heads, up whatever the main chord does, from the lowest to 2.5
    // spaces over the highest.
    const double stemX = x + headW - d_.stemThickness * sp_ * scale / 2;
    const double tip = topY - 2.5 * sp_;
    line({stemX, bottomY}, {stemX, tip}, d_.stemThickness * scale, Role::grace);
    const auto anchor = font_.anchor(Glyph::flag8thUp, Anchor::stemUpNW).value_or(QPointF());
    put(Glyph::flag8thUp, {stemX - anchor.x() * sp_ * scale, tip - anchor.y() * sp_ * scale}, Role::grace, scale);
    line({stemX - 0.6 * sp_, tip + 1.6 * sp_}, {stemX + 0.8 * sp_, tip + 0.6 * sp_}, d_.stemThickness * scale, Role::grace);
  }

  // Lines are added outwards from the five-line staff, at -2, -4 and so on above and 10, 12 below.
  // A head at 11 gets the one at 10, a head at 12 gets both, and heads from -1 to 9 get none.
  void ledgers(const StaffPlacement& p, int position, double x, double headW) {
    const double ext = d_.legerLineExtension * sp_;
    for (int l = -2; l >= position; l -= 2)
      line({x - ext, yOf(p, l)}, {x + headW + ext, yOf(p, l)}, d_.legerLineThickness, Role::ledger);
    for (int l = 10; l <= position; l += 2)
      line({x - ext, yOf(p, l)}, {x + headW + ext, yOf(p, l)}, d_.legerLineThickness, Role::ledger);
  }

  void tie(const StaffPlacement& p, const Head& h, bool below) {
    const int key = h.note->pitch;
    const double headW = font_.advance(h.glyph) * sp_;
    if (h.note->tieDestination) {
      // From the same key in the beat before, or from the system's start when the voice's first beat
      // here continues the system before; a tie after a rest has nothing to start from.
      double fromX = sys_.bars.front().x + sys_.bars.front().contentX - 0.5 * sp_;
      // Looked up by pitch, so a tie joins heads of the same key even if the chords differ. When
      // the beat before lacks the key, starting at the head itself gives no length and so no tie.
      auto it = ties_->last.find(key);
      if (it != ties_->last.end()) fromX = it->second;
      else if (ties_->started) fromX = h.x;
      const double toX = h.x - 0.1 * sp_;
      if (toX - fromX > 0.5 * sp_) {
        const double y = h.y + (below ? 0.6 : -0.6) * sp_;
        const double bulge = std::min(1.2 * sp_, 0.2 * (toX - fromX)) * (below ? 1 : -1);
        QPainterPath path;
        path.moveTo(fromX, y);
        path.cubicTo(fromX + (toX - fromX) * 0.25, y + bulge, toX - (toX - fromX) * 0.25, y + bulge, toX, y);
        const double mid = (d_.tieMidpointThickness - d_.tieEndpointThickness) * sp_;
        path.cubicTo(toX - (toX - fromX) * 0.25, y + bulge + (below ? mid : -mid), fromX + (toX - fromX) * 0.25,
                     y + bulge + (below ? mid : -mid), fromX, y);
        Mark m;
        m.kind = Mark::Kind::path, m.role = Role::tie, m.path = path, m.masterBar = bar_;
        out_.marks.push_back(m);
      }
    }
    (void)p;
    // Noted for each head, tied or not, since it is the later note that says it is tied back.
    ties_->next[key] = h.x + headW + 0.1 * sp_;
  }

  // Expects a group that is not empty and whose beats all have heads. It straightens the stems to
  // one line, writes the new tips into the chords and draws the beams; standardBar() draws the
  // stems afterwards.
  void beam(std::vector<Chord>& chords, const std::vector<int>& group) {
    Chord& first = chords[static_cast<std::size_t>(group.front())];
    Chord& last = chords[static_cast<std::size_t>(group.back())];
    const bool up = first.up;
    for (int i : group) chords[static_cast<std::size_t>(i)].up = up;
    // Stems of a group all point one way: recompute those that turned.
    for (int i : group) {
      Chord& c = chords[static_cast<std::size_t>(i)];
      const Glyph g = c.heads.front().glyph;
      if (up) {
        const auto a = font_.anchor(g, Anchor::stemUpSE).value_or(QPointF(font_.advance(g), 0));
        c.stemX = c.x + a.x() * sp_ - d_.stemThickness * sp_ / 2;
        c.stemBase = c.heads.back().y + a.y() * sp_;
        c.stemTip = c.heads.front().y - c.stemSpaces * sp_;
      } else {
        const auto a = font_.anchor(g, Anchor::stemDownNW).value_or(QPointF());
        c.stemX = c.x + a.x() * sp_ + d_.stemThickness * sp_ / 2;
        c.stemBase = c.heads.front().y + a.y() * sp_;
        c.stemTip = c.heads.back().y + c.stemSpaces * sp_;
      }
    }
    const double dx = last.stemX - first.stemX;
    double slope = dx > 0 ? (last.stemTip - first.stemTip) / dx : 0;
    // The beam rises or falls by one space at most over its whole length, however far apart the
    // outer notes lie. The minimum of 1 guards the division when both stems share an x.
    slope = std::clamp(slope, -sp_ / std::max(dx, 1.0), sp_ / std::max(dx, 1.0));
    // Shift the beam so no stem is shorter than three spaces.
    double shift = 0;
    // Stems may come out half a space shorter than planned, 3 instead of 3.5. With 10 pixels to a
    // space and a near head at 100, an up stem has to reach 70; where the line runs at 75, the
    // whole beam moves up by 5.
    for (int i : group) {
      const Chord& c = chords[static_cast<std::size_t>(i)];
      const double lineY = first.stemTip + slope * (c.stemX - first.stemX);
      const double nearHead = up ? c.heads.front().y : c.heads.back().y;
      if (up) shift = std::min(shift, (nearHead - (c.stemSpaces - 0.5) * sp_) - lineY);
      else shift = std::max(shift, (nearHead + (c.stemSpaces - 0.5) * sp_) - lineY);
    }
    // From the first stem's tip before any stem is moved: the loop below moves it too.
    const double baseTip = first.stemTip, baseX = first.stemX;
    auto beamY = [&](double x) { return baseTip + shift + slope * (x - baseX); };
    for (int i : group) {
      Chord& c = chords[static_cast<std::size_t>(i)];
      c.stemTip = beamY(c.stemX);
    }
    const double th = d_.beamThickness * sp_;
    // Further beams go from the tip towards the heads: downwards with stems up, upwards with stems
    // down.
    const double step = (d_.beamThickness + d_.beamSpacing) * sp_ * (up ? 1 : -1);
    auto segment = [&](double x0, double x1, int level) {
      const double off = step * level;
      const double y0 = beamY(x0) + off, y1 = beamY(x1) + off;
      const double h = up ? th : -th;
      polygon(QPolygonF({QPointF(x0, y0), QPointF(x1, y1), QPointF(x1, y1 + h), QPointF(x0, y0 + h)}), Role::beam);
    };
    // The beam covers the full thickness of its outer stems, so that no corner stands out at
    // either end.
    const double half = d_.stemThickness * sp_ / 2;
    segment(first.stemX - half, last.stemX + half, 0);
    int maxLevel = 0;
    for (int i : group) maxLevel = std::max(maxLevel, beamCount(chords[static_cast<std::size_t>(i)].duration));
    for (int level = 1; level < maxLevel; ++level) {
      std::size_t k = 0;
      while (k < group.size()) {
        // The same search for runs as in tabRhythm(), from level 1 on because the main beam has
        // already been drawn.
        if (beamCount(chords[static_cast<std::size_t>(group[k])].duration) <= level) {
          ++k;
          continue;
        }
        std::size_t e = k;
        while (e + 1 < group.size() && beamCount(chords[static_cast<std::size_t>(group[e + 1])].duration) > level) ++e;
        const Chord& a = chords[static_cast<std::size_t>(group[k])];
        const Chord& z = chords[static_cast<std::size_t>(group[e])];
        if (e > k) segment(a.stemX - half, z.stemX + half, level);
        else if (k + 1 < group.size()) segment(a.stemX - half, a.stemX + 1.2 * sp_, level);  // a stub towards the next
        else segment(a.stemX - 1.2 * sp_, a.stemX + half, level);
        k = e + 1;
      }
    }
  }

  void tuplets(const notation::Voice& voice, const std::vector<Chord>& chords, const StaffPlacement& p) {
    for (const auto& group : tupletGroups(voice)) {
      // The two notes of a tremolo between them are written at their whole length: no tuplet.
      if (std::all_of(group.begin(), group.end(), [&](int i) { return alternates(voice.beats[static_cast<std::size_t>(i)]); })) continue;
      const auto& firstBeat = voice.beats[static_cast<std::size_t>(group.front())];
      const Chord& a = chords[static_cast<std::size_t>(group.front())];
      const Chord& z = chords[static_cast<std::size_t>(group.back())];
      // One common beam holds the group together by itself, so the number goes without a bracket.
      // A rest or an unbeamed note among them makes this false.
      const bool allBeamed = a.beamed >= 0 && std::all_of(group.begin(), group.end(), [&](int i) {
        return chords[static_cast<std::size_t>(i)].beamed == a.beamed;
      });
      // On the side most of its stems point to, beyond their tips, as MuseScore and LilyPond place it.
      int ups = 0, downs = 0;
      for (int i : group)
        if (!chords[static_cast<std::size_t>(i)].heads.empty()) ++(chords[static_cast<std::size_t>(i)].up ? ups : downs);
      const bool above = ups >= downs;
      // Starts half a space off the staff and is then pushed out by heads and by the stems on this
      // side. Both stem-less cases use a huge value that the min or max ignores.
      double edge = above ? p.top - 0.5 * sp_ : p.top + p.height() + 0.5 * sp_;
      for (int i : group) {
        const Chord& c = chords[static_cast<std::size_t>(i)];
        if (c.heads.empty()) continue;
        const bool stem = c.duration >= 2 && c.up == above;
        if (above) edge = std::min({edge, c.heads.front().y - sp_, stem ? c.stemTip : 1e9});
        else edge = std::max({edge, c.heads.back().y + sp_, stem ? c.stemTip : -1e9});
      }
      // The number's origin. It stands upwards from there, so below the staff it needs the larger
      // distance to leave its height free.
      const double y = above ? edge - 0.6 * sp_ : edge + 1.8 * sp_;
      const std::string digits = std::to_string(firstBeat.tupletNumerator);
      double w = 0;
      for (char ch : digits) w += font_.advance(MusicFont::tupletDigit(ch - '0')) * 0.8;
      const double left = a.x, right = z.x + font_.advance(Glyph::noteheadBlack) * sp_;
      double x = (left + right) / 2 - w * sp_ / 2;
      for (char ch : digits) {
        put(MusicFont::tupletDigit(ch - '0'), {x, y}, Role::tuplet, 0.8);
        x += font_.advance(MusicFont::tupletDigit(ch - '0')) * 0.8 * sp_;
      }
      if (!allBeamed) {
        const double by = y - 0.6 * sp_;
        const double gap = w * sp_ / 2 + 0.3 * sp_, mid = (left + right) / 2;
        // The bracket's ends turn towards the notes: down when it is above them, up when it is
        // below.
        const double hook = (above ? 0.6 : -0.6) * sp_;
        const double th = d_.tupletBracketThickness;
        line({left, by + hook}, {left, by}, th, Role::tuplet);
        line({left, by}, {mid - gap, by}, th, Role::tuplet);
        line({mid + gap, by}, {right, by}, th, Role::tuplet);
        line({right, by}, {right, by + hook}, th, Role::tuplet);
      }
    }
  }

  void systemLines() {
    // The system's left edge joins all its staves.
    bar_ = -1;
    const double top = sys_.staves.front().top, bottom = sys_.staves.back().top + sys_.staves.back().height();
    const double x = sys_.indent + d_.thinBarlineThickness * sp_ / 2;
    line({x, top}, {x, bottom}, d_.thinBarlineThickness, Role::barline);
    // A brace joins the notation staves of a track of several staves (a piano's two hands).
    for (std::size_t i = 0; i < sys_.staves.size();) {
      // Extends over neighbours that belong together pair by pair. A staff alone gets no brace, as
      // its run has length one.
      std::size_t e = i;
      while (e + 1 < sys_.staves.size() && bracedStaves(sys_.staves[e], sys_.staves[e + 1])) ++e;
      if (e > i) brace(sys_.staves[i].top, sys_.staves[e].top + sys_.staves[e].height(), sys_.indent - 0.35 * sp_);
      i = e + 1;
    }
    // The file's groups further left: a bracket (a thick line ending in hooks), or a brace.
    for (const ScoreLayout::ShownGroup& g : layout_.shownGroups()) {
      const double t = sys_.staves[g.firstStaff].top, bt = sys_.staves[g.lastStaff].top + sys_.staves[g.lastStaff].height();
      // Leaves the room the layout set aside for the inner braces, so that a group's bracket does
      // not touch them.
      const double right = sys_.indent - layout_.braceRoom() - 0.35 * sp_;
      if (g.symbol == notation::TrackGroup::Symbol::brace) {
        brace(t, bt, right);
        continue;
      }
      // The thickness in pixels, for the places of the line and its hooks; the same half space is
      // passed to line() in its own unit.
      const double th = 0.5 * sp_, x = right - 0.4 * sp_ - th / 2;
      line({x, t - 0.1 * sp_}, {x, bt + 0.1 * sp_}, 0.5, Role::brace);
      put(Glyph::bracketTop, {x - th / 2, t - 0.1 * sp_}, Role::brace);
      put(Glyph::bracketBottom, {x - th / 2, bt + 0.1 * sp_}, Role::brace);
    }
  }

  // A brace from `top` to `bottom` whose right edge stands at `right`.
  void brace(double top, double bottom, double right) {
    // Stretched to the height asked for. The width grows with it up to a limit, so that a brace
    // over many staves does not become clumsy.
    const double sy = (bottom - top) / font_.box(Glyph::brace).height(), sx = std::min(sy, 3 * sp_);
    Mark m;
    m.kind = Mark::Kind::path, m.role = Role::brace, m.masterBar = -1;
    // The glyph is scaled about its origin, then moved so that its right edge meets `right` and
    // its origin stands at `bottom`.
    m.path = QTransform::fromScale(sx, sy).map(font_.outline(Glyph::brace)).translated(right - font_.box(Glyph::brace).right() * sx, bottom);
    out_.marks.push_back(m);
  }


  // The tempo marks of the system's bars over its first staff: a quarter note and its count.
  void tempoMarks() {
    if (sys_.tempoLine < 0) return;
    const double px = 1.5 * sp_;
    for (const SystemBar& b : sys_.bars) {
      bar_ = b.masterBar;
      const auto& mb = score_.masterBars[static_cast<std::size_t>(b.masterBar)];
      std::vector<notation::TempoMark> marks = mb.tempos;
      // The score's opening tempo is added to the first bar unless a mark already stands at its
      // very start, so it is not shown twice.
      if (b.masterBar == 0 && score_.tempo > 0 && (marks.empty() || marks.front().offsetTicks > 0))
        marks.insert(marks.begin(), {0, score_.tempo});
      for (const auto& t : marks) {
        // At the system's start the mark stands over the first beat, after the clef, key and time.
        double x = b.x + (t.offsetTicks == 0 && b.masterBar == sys_.bars.front().masterBar ? b.contentX : b.xAt(t.offsetTicks));
        if (b.masterBar == 0 && t.offsetTicks == 0 && !score_.tempoLabel.empty()) {
          const QString label = QString::fromStdString(score_.tempoLabel) + u' ';
          Mark m = text(label, {x, sys_.tempoLine}, px, Role::tempo);
          m.bold = true;
          out_.marks.push_back(m);
          x += textWidthOf(label, px, QStringLiteral("serif"), true);
        }
        put(Glyph::metNoteQuarterUp, {x, sys_.tempoLine}, Role::tempo, 0.75);
        x += font_.advance(Glyph::metNoteQuarterUp) * 0.75 * sp_;
        out_.marks.push_back(text(QStringLiteral(" = %1").arg(std::lround(t.bpm)), {x, sys_.tempoLine}, px, Role::tempo));
      }
    }
  }

  // The track's name left of its staves, once per track, centred on them.
  void trackName(const StaffPlacement& p) {
    // No indent means no room to the left of the staves, so nothing can be written there.
    if (sys_.indent <= 0 || !layout_.options().showTrackNames) return;
    // Like barline(), this needs `p` to be an element of sys_.staves. The comparison with the
    // first staff comes first, or the look at the staff before would leave the vector.
    const bool firstOfTrack = &p == &sys_.staves.front() || (&p)[-1].track != p.track;
    if (!firstOfTrack) return;
    double bottom = p.top + p.height();
    for (const StaffPlacement* q = &p; q <= &sys_.staves.back() && q->track == p.track; ++q) bottom = q->top + q->height();
    const QString label = layout_.trackLabel(p.track, sys_.index == 0);
    const double px = layout_.trackNamePixels();
    const double w = textWidthOf(label, px, QStringLiteral("serif"));
    out_.marks.push_back(text(label, {sys_.indent - layout_.joinRoom() - sp_ - w, (p.top + bottom) / 2 + px * 0.35}, px, Role::other));
  }

  // Members are set up in this order: d_ is read from font_ and sp_ from layout_, so those two
  // have to stay ahead of them.
  const ScoreLayout& layout_;
  const notation::Score& score_;
  const System& sys_;
  const MusicFont& font_;
  const EngravingDefaults& d_;
  // Pixels per staff space, by which distances given in spaces are multiplied.
  const double sp_;
  SystemMarks out_;
  // The bar that new marks are stamped with; -1 for what belongs to no single bar.
  int bar_ = -1;
  struct VoiceTies {
    std::map<int, double> last, next;  // key -> right edge of its head in the beat before, in this beat
    bool started = false;              // the voice has had a beat in this system
  };
  std::map<std::size_t, VoiceTies> voiceTies_;
  // The entry of the voice being drawn, set anew for each beat in standardBar().
  VoiceTies* ties_ = nullptr;
  // Heads of the chord about to be drawn that want their sign. The pointers lead into that chord's
  // list and hold until chord() clears them.
  std::vector<Head*> accidentalsWanted_;
};

}  // namespace

std::size_t SystemMarks::count(Mark::Role role) const {
  return static_cast<std::size_t>(std::count_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.role == role; }));
}

// Text has no box here, and a blank patch is not ink, so both give nothing. Callers skip such
// marks, which means that text cannot push other marks away.
std::optional<QRectF> inkBox(const Mark& m) {
  switch (m.kind) {
    case Mark::Kind::glyph: {
      const QRectF box = MusicFont::bravura().box(m.glyph);
      return QRectF(m.at + box.topLeft() * m.size, box.size() * m.size);
    }
    case Mark::Kind::line:
      // A line may be drawn from right to left or upwards, as hairpins are, hence normalized().
      // Half the thickness is added all round, since a level line would otherwise have no height.
      return QRectF(m.line.p1(), m.line.p2()).normalized().adjusted(-m.thickness / 2, -m.thickness / 2, m.thickness / 2, m.thickness / 2);
    case Mark::Kind::polygon: return m.polygon.boundingRect();
    case Mark::Kind::path: return m.path.boundingRect();
    case Mark::Kind::text:
    case Mark::Kind::blank: break;
  }
  return std::nullopt;
}

// An index outside the layout gives an empty list that still carries the index, so a caller can
// paint the result without a test of its own.
SystemMarks engraveSystem(const ScoreLayout& layout, int system) {
  if (system < 0 || static_cast<std::size_t>(system) >= layout.systems().size()) return {system, {}};
  return SystemEngraver(layout, system).run();
}

// Paints the marks in list order, which lets a blank patch hide the staff line under a tablature
// number. The painter's state is saved and restored around it.
void paintMarks(QPainter& painter, const SystemMarks& marks, QPointF origin, const PaintStyle& style) {
  const MusicFont& font = MusicFont::bravura();
  painter.save();
  painter.translate(origin);
  painter.setRenderHint(QPainter::Antialiasing);
  // Holds the caller's transform together with the origin. Glyphs are painted under their own
  // transform built on it, and it is put back after each.
  const QTransform base = painter.transform();
  const QBrush ink(style.ink);
  QFont textFont(style.textFamily), tabFont(style.tabFamily);
  for (const Mark& m : marks.marks) {
    switch (m.kind) {
      case Mark::Kind::glyph: {
        // Read from left to right: the outline is scaled from spaces to pixels, moved to its
        // place, then taken through the caller's transform. In another order the move would be
        // scaled too.
        QTransform t = QTransform::fromScale(m.size, m.size) * QTransform::fromTranslate(m.at.x(), m.at.y()) * base;
        painter.setTransform(t);
        painter.fillPath(font.outline(m.glyph), ink);
        painter.setTransform(base);
        break;
      }
      case Mark::Kind::line: {
        // Flat caps end the line exactly at its points; other caps would lengthen stems, staff
        // lines and barlines by half their thickness.
        QPen pen(style.ink, m.thickness, Qt::SolidLine, Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(m.line);
        break;
      }
      case Mark::Kind::polygon:
        // Without a pen, or the outline of an earlier line mark would make the polygon larger than
        // its points.
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPolygon(m.polygon);
        break;
      case Mark::Kind::blank:
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.paper);
        painter.drawPolygon(m.polygon);
        break;
      case Mark::Kind::path: painter.fillPath(m.path, ink); break;
      case Mark::Kind::text: {
        // One of two fonts that are used again for each text, so size, bold and italic are all set
        // each time. Widths were measured with "serif" and "sans-serif", so centring holds for
        // style families with like metrics.
        QFont& f = m.role == Mark::Role::tabNumber || m.role == Mark::Role::chordName ? tabFont : textFont;
        // At least 1, as Qt does not accept a pixel size of 0, which a strongly reduced score
        // could round to.
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(m.size))));
        f.setBold(m.bold);
        f.setItalic(m.italic);
        painter.setFont(f);
        painter.setPen(style.ink);
        painter.drawText(m.at, m.text);
        break;
      }
    }
  }
  painter.restore();
}

}  // namespace tq::engraving
