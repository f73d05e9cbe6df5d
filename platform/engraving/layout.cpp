/*
 * Turns a notation score into the geometry of a page: which staves are shown, where bars break
 * into systems, and where each onset, staff and text row stands. The ScoreLayout constructor runs
 * the whole chain in order: planStaves fills plan_, measureBars fills natural_ with each bar's
 * unscaled widths, and breakSystems scales those into systems_ and then stacks the staves of each
 * one vertically. Later steps index the earlier results without checking them, so the order
 * matters. The queries at the end only read the finished systems, mapping a point to a beat and a
 * tick to a cursor. Bar positions are relative to the system, onset positions to their bar, and
 * staff heights to the system's top.
 */
#include "engraving/layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <map>

#include "engraving/smufl.h"
#include "internal/pitch.h"

namespace tq::engraving {
namespace {

using notation::Clef;
using notation::kTicksPerQuarter;

// Room a beat takes before the next onset, in staff spaces: a fixed part for the head and a part
// that grows with the logarithm of the time to the next onset.
double springSpaces(int gapTicks, double stretch) {
  // At stretch 1 a gap of a sixteenth gives log2(2) = 1 and so 2.4 spaces, a quarter gives
  // log2(5), about 2.32, and so 4.25: four times the time takes less than twice the room. A
  // negative gap counts as zero and leaves the fixed space alone.
  return 1.0 + stretch * 1.4 * std::log2(1.0 + std::max(0, gapTicks) / (kTicksPerQuarter / 4.0));
}

// The fonts the engraving writes chord names, beat texts and lyrics in, at the layout's sizes.
struct TextMetrics {
  // These fonts must match what the engraving draws with, or words measured as clear of each other
  // would meet on the page.
  QFontMetricsF chord, text, lyric, bend;
  static QFont fontOf(const char* family, double pixels, bool italic = false) {
    QFont f(QString::fromLatin1(family));
    // Rounded to whole pixels and held at 1 or more, since QFont rejects a pixel size of zero or
    // below.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    f.setItalic(italic);
    return f;
  }
  explicit TextMetrics(const ScoreLayout& layout)
      : chord(fontOf("sans-serif", layout.chordNamePixels())), text(fontOf("serif", layout.lyricPixels(), true)),
        lyric(fontOf("serif", layout.lyricPixels())), bend(fontOf("serif", layout.bendPixels())) {}
};

using Words = OnsetWords;

// Merges one beat's words into the widest seen at its tick. Several voices and staves share an
// onset, so widths are taken by maximum, verse by verse. A verse with no syllable keeps width 0,
// which WordsClearance reads as nothing written.
void widen(Words& w, const notation::Beat& beat, const TextMetrics& m) {
  if (!beat.chordName.empty()) w.chord = std::max(w.chord, m.chord.horizontalAdvance(QString::fromStdString(beat.chordName)));
  if (!beat.text.empty()) w.text = std::max(w.text, m.text.horizontalAdvance(QString::fromStdString(beat.text)));
  if (beat.lyrics.size() > w.lyrics.size()) w.lyrics.resize(beat.lyrics.size());
  for (std::size_t v = 0; v < beat.lyrics.size(); ++v)
    if (!beat.lyrics[v].empty()) w.lyrics[v] = std::max(w.lyrics[v], m.lyric.horizontalAdvance(QString::fromStdString(beat.lyrics[v])));
}

// Where the words written so far end, from the bar's content start: an onset with words of the same
// row stands clear of them, so two chord names, texts or syllables never meet.
struct WordsClearance {
  // The large negative start means no word yet in that row, so the first one is never pushed.
  double chordEnd = -1e9, textEnd = -1e9, bendEnd = -1e9;
  std::vector<double> lyricEnd;
  // The least x at which an onset with these words clears what place() recorded, row by row. Rows
  // do not hinder each other: a chord name may stand over a long syllable. The result stays hugely
  // negative when nothing constrains the onset, so callers combine it with their own x by maximum.
  double after(const Words& w, double sp) const {
    const double gap = 0.6 * sp;
    double x = -1e9;
    if (w.chord > 0) x = std::max(x, chordEnd + gap);
    if (w.text > 0) x = std::max(x, textEnd + gap);
    // A bend's amount may begin left or right of its onset, so its own offset is taken off: with
    // the last amount ending at 50, a gap of 6 and bendFrom 4, the onset may stand at 52.
    if (w.bendTo > w.bendFrom) x = std::max(x, bendEnd + gap - w.bendFrom);
    // Syllables are centred on their onset, which is why half the width counts here and in
    // place(), while chord names and texts start at it. A verse beyond lyricEnd has no earlier
    // syllable to clear.
    for (std::size_t v = 0; v < w.lyrics.size() && v < lyricEnd.size(); ++v)
      if (w.lyrics[v] > 0) x = std::max(x, lyricEnd[v] + gap + w.lyrics[v] / 2);
    return x;
  }
  // Overwrites the row ends without comparing them, so x should already have been raised to
  // after() for the same words.
  void place(const Words& w, double x) {
    if (w.chord > 0) chordEnd = x + w.chord;
    if (w.text > 0) textEnd = x + w.text;
    if (w.bendTo > w.bendFrom) bendEnd = x + w.bendTo;
    // New verses start at the same far-left mark, so growing the list adds no constraint.
    if (w.lyrics.size() > lyricEnd.size()) lyricEnd.resize(w.lyrics.size(), -1e9);
    for (std::size_t v = 0; v < w.lyrics.size(); ++v)
      if (w.lyrics[v] > 0) lyricEnd[v] = x + w.lyrics[v] / 2;
  }
  // Leaves out beat texts and bend amounts, which do not hold the bar open; only chord names and
  // syllables do.
  double barEnd() const {
    double end = chordEnd;
    for (double e : lyricEnd) end = std::max(end, e);
    return end;
  }
  // Into the next bar's coordinates, this one `width` long.
  void shift(double width) {
    chordEnd -= width, textEnd -= width, bendEnd -= width;
    for (double& e : lyricEnd) e -= width;
  }
};

// A beat with nothing written at it besides its heads, stem and ties: no articulation, ornament,
// tremolo, bend, grace, slur, fermata, roll or tuplet, any of which may stand on the side away from the stem.
bool plainBeat(const notation::Beat& beat) {
  // stackStaves relies on this to reserve room on the stem's side only. A new mark that can stand
  // opposite the stem has to be tested here too, or it may be drawn into the neighbouring staff's
  // room.
  if (beat.tupletNumerator != 1 || beat.fermata || !beat.graces.empty() || beat.slurStarts || beat.slurEnds ||
      beat.stroke != notation::Stroke::none || beat.technique != notation::Technique::none)
    return false;
  return std::all_of(beat.notes.begin(), beat.notes.end(), [](const notation::Note& n) {
    return n.accent == notation::Accent::none && !n.staccato && !n.tenuto && n.ornament.empty() && n.ornamentSign == notation::Ornament::none &&
           !n.trillLine && n.trillPitch < 0 &&
           n.tremoloTicks == 0 && n.bend.empty() && !n.hasGrace && n.harmonic == notation::Harmonic::none &&
           n.slide == notation::Slide::none && !n.vibrato && !n.hammerOrPull;
  });
}

// Decides in order of certainty: percussion first, then a clef the file names (a tab clef says
// nothing about notation), then the tuning, and last the pitch of the notes themselves.
Clef chooseClef(const notation::Track& track, const notation::Staff& staff) {
  if (staff.percussion || track.percussion) return Clef::percussion;
  if (staff.clef != Clef::none && staff.clef != Clef::tab) return staff.clef;
  if (!staff.tuning.empty()) {
    // The lowest string decides: one at 28 gives the bass clef, one at exactly 40 the treble clef
    // an octave down.
    int lowest = *std::min_element(staff.tuning.begin(), staff.tuning.end());
    return lowest < 40 ? Clef::bass : Clef::treble8vb;
  }
  std::vector<int> keys;
  for (const auto& bar : staff.bars)
    for (const auto& voice : bar.voices)
      for (const auto& beat : voice.beats)
        for (const auto& note : beat.notes) keys.push_back(note.pitch);
  if (keys.empty()) return Clef::treble;
  // Only the middle element is needed, so the keys are partly ordered rather than sorted. Keys 48,
  // 60 and 64 give 60 and a treble clef; with an even count the upper of the two middle keys
  // decides. The median keeps a few extreme notes from choosing the clef.
  std::nth_element(keys.begin(), keys.begin() + keys.size() / 2, keys.end());
  return keys[keys.size() / 2] < 57 ? Clef::bass : Clef::treble;
}

// Whether the staff can be shown as tablature: it has a tuning, and each note names a string from
// 1 to the number of strings. A tuned staff without notes passes.
bool notesFitTuning(const notation::Staff& staff) {
  if (staff.tuning.empty()) return false;
  const int strings = static_cast<int>(staff.tuning.size());
  for (const auto& bar : staff.bars)
    for (const auto& voice : bar.voices)
      for (const auto& beat : voice.beats)
        for (const auto& note : beat.notes)
          if (note.string < 1 || note.string > strings) return false;
  return true;
}

// Result in staff spaces, not pixels. The wider of the two numbers counts, as they stand one over
// the other: 12/8 takes the room of "12".
double timeSigWidth(const notation::MasterBar& bar, const MusicFont& font) {
  using Symbol = notation::MasterBar::TimeSymbol;
  if (bar.timeSymbol != Symbol::numbers) return font.advance(bar.timeSymbol == Symbol::common ? Glyph::timeSigCommon : Glyph::timeSigCutCommon);
  auto digitsWidth = [&](int n) {
    double w = 0;
    // A negative number is read as 0, since its minus sign would index a glyph outside the ten
    // digits.
    for (char c : std::to_string(std::max(0, n))) w += font.advance(MusicFont::timeSigDigit(c - '0'));
    return w;
  };
  return std::max(digitsWidth(bar.timeNumerator), digitsWidth(bar.timeDenominator));
}

}  // namespace

// Interpolates between the onsets around the tick, in the bar's own coordinates. With onsets at
// tick 0, x 10 and tick 480, x 40, tick 120 gives 17.5. Ticks outside the onsets take the nearest
// end. The onsets must be in ascending tick order.
double SystemBar::xAt(int tick) const {
  if (onsets.empty()) return contentX;
  if (tick <= onsets.front().tick) return onsets.front().x;
  for (std::size_t i = 1; i < onsets.size(); ++i) {
    // The strict comparison makes a tick that falls on an onset return that onset's x exactly, and
    // it keeps the divisor above zero, because the tick is at or past a and before b.
    if (tick < onsets[i].tick) {
      const Onset& a = onsets[i - 1];
      const Onset& b = onsets[i];
      return a.x + (b.x - a.x) * (tick - a.tick) / double(b.tick - a.tick);
    }
  }
  return onsets.back().x;
}

// Without staves the lines would start just under the band, so both edges fall there and the
// height between them is zero.
double System::staffTop() const { return staves.empty() ? bandTop + bandHeight : staves.front().top; }
double System::staffBottom() const {
  return staves.empty() ? staffTop() : staves.back().top + staves.back().height();
}

// Keeps a pointer to the score, which therefore has to outlive the layout and stay unchanged,
// since the later queries index it with positions found here.
ScoreLayout::ScoreLayout(const notation::Score& score, LayoutOptions options)
    : score_(&score), options_(std::move(options)) {
  options_.barsPerRow = std::clamp(options_.barsPerRow, 0, 12);
  // At least twenty staff spaces wide, so that the fixed room of clef and key leaves something to
  // divide among the notes.
  options_.width = std::max(options_.width, options_.staffSpace * 20);
  options_.stretch = std::clamp(options_.stretch, 0.0, 8.0);
  // Limited both to 86% of the width and to what two insets leave: 1000 wide with an inset of 100
  // gives min(860, 800) = 800.
  if (options_.showTitle)
    title_ = fitTitleToWidth(QString::fromStdString(score.title), options_.titleFontFamily, titleFontPixels(),
                             std::min(options_.width * 0.86, options_.width - 2 * options_.titleInset));
  planStaves();
  if (options_.showTrackNames) {
    // Names are dropped when a single track is shown. The plan is consulted rather than the
    // requested tracks, because planStaves skips numbers the score does not have.
    std::vector<int> shown;
    for (const StaffPlacement& p : plan_)
      if (std::find(shown.begin(), shown.end(), p.track) == shown.end()) shown.push_back(p.track);
    options_.showTrackNames = shown.size() > 1;
  }
  // Both tables are indexed by position in plan_, not by track, and hold the state on entering
  // each bar, with one more entry for the end of the last. They let a system that starts in
  // mid-score know what is still open without scanning back.
  openSlurs_.resize(plan_.size());
  pedalDown_.resize(plan_.size());
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    const auto& staff = score_->tracks[static_cast<std::size_t>(plan_[i].track)].staves[static_cast<std::size_t>(plan_[i].staff)];
    auto& down = pedalDown_[i];
    down.assign(staff.bars.size() + 1, false);
    for (std::size_t b = 0; b < staff.bars.size(); ++b) {
      int lastTick = -1;
      bool held = down[b];
      // The pedal mark with the latest tick sets the state after the bar, whichever voice holds
      // it. On equal ticks the later voice wins, because the comparison admits equality. A bar
      // without marks passes its state on.
      for (const auto& voice : staff.bars[b].voices)
        for (const auto& beat : voice.beats)
          if (beat.pedal != notation::Beat::Pedal::none && beat.startTicks >= lastTick)
            lastTick = beat.startTicks, held = beat.pedal != notation::Beat::Pedal::up;
      down[b + 1] = held;
    }
    std::size_t voices = 0;
    for (const auto& bar : staff.bars) voices = std::max(voices, bar.voices.size());
    auto& open = openSlurs_[i];
    open.assign(voices, std::vector<int>(staff.bars.size() + 1, 0));
    for (std::size_t b = 0; b < staff.bars.size(); ++b)
      for (std::size_t v = 0; v < voices; ++v) {
        int count = open[v][b];
        // Slurs are counted per voice and held at zero, so an end without a start cannot cancel a
        // later slur. A bar that lacks the voice carries the count over: a slur begun in bar 3 and
        // ended in bar 5 gives 1 on entering bars 4 and 5.
        if (v < staff.bars[b].voices.size())
          for (const auto& beat : staff.bars[b].voices[v].beats) count = std::max(0, count + beat.slurStarts - beat.slurEnds);
        open[v][b + 1] = count;
      }
  }
  measureBars();
  breakSystems();
}

// Builds the staves shown, in the order of the requested tracks. One model staff gives up to two
// placements, notation before tablature and next to each other; stackStaves depends on that to put
// dynamics under the first and lyrics under the last.
void ScoreLayout::planStaves() {
  const double sp = options_.staffSpace;
  for (int t : options_.tracks) {
    // Track numbers come from the options and may not exist in this score; such entries are
    // skipped.
    if (t < 0 || static_cast<std::size_t>(t) >= score_->tracks.size()) continue;
    const auto& track = score_->tracks[static_cast<std::size_t>(t)];
    StaffDisplay display = static_cast<std::size_t>(t) < options_.display.size() ? options_.display[static_cast<std::size_t>(t)]
                                                                                  : StaffDisplay::asFile;
    for (std::size_t s = 0; s < track.staves.size(); ++s) {
      const auto& staff = track.staves[s];
      bool tab = display == StaffDisplay::tab || display == StaffDisplay::both ||
                 (display == StaffDisplay::asFile && staff.showTablature);
      bool standard = display == StaffDisplay::standard || display == StaffDisplay::both ||
                      (display == StaffDisplay::asFile && staff.showStandardNotation);
      // Tablature needs a string for each note. Where that fails, or on percussion, a staff asked
      // for as tablature is shown as notation instead of disappearing.
      if (staff.percussion || track.percussion || !notesFitTuning(staff)) {
        if (tab) standard = true;
        tab = false;
      }
      // A staff whose file settings hide both kinds still gets notation, so each staff of a
      // requested track has at least one placement.
      if (!tab) standard = true;
      // Gathered once over the whole staff so that stackStaves can skip the search for a hairpin
      // left open on staves that have none.
      bool hairpins = false;
      for (const auto& bar : staff.bars)
        for (const auto& voice : bar.voices)
          for (const auto& beat : voice.beats) hairpins = hairpins || beat.hairpin != notation::Hairpin::none;
      if (standard) {
        StaffPlacement p;
        p.hairpins = hairpins;
        p.track = t, p.staff = static_cast<int>(s), p.kind = StaffKind::standard;
        p.clef = chooseClef(track, staff), p.lines = 5, p.lineSpacing = sp;
        // p.clef remains the clef the staff begins with; the one in force later is derived from
        // it. A percussion staff ignores clef changes.
        p.clefChanges = p.clef != Clef::percussion &&
                        std::any_of(staff.bars.begin(), staff.bars.end(), [](const notation::Bar& b) { return !b.clefs.empty(); });
        plan_.push_back(p);
      }
      if (tab) {
        StaffPlacement p;
        p.track = t, p.staff = static_cast<int>(s), p.kind = StaffKind::tab;
        // The tuning cannot be empty here, since notesFitTuning refused that case, so there is at
        // least one line.
        p.clef = Clef::tab, p.lines = static_cast<int>(staff.tuning.size()), p.lineSpacing = sp * 1.5;
        p.hairpins = hairpins;
        plan_.push_back(p);
      }
    }
  }
}

// Measures each bar at its natural size, in pixels, before any scaling to the row. The widths
// split into fixed parts (prefix when the bar opens a system, inner when it does not, suffix at
// its end) and the content, which breakSystems may stretch or squeeze.
void ScoreLayout::measureBars() {
  const MusicFont& font = MusicFont::bravura();
  const double sp = options_.staffSpace;
  const TextMetrics metrics(*this);
  WordsClearance wordsClear;
  const auto& bars = score_->masterBars;
  natural_.resize(bars.size());
  bool anyStandard = std::any_of(plan_.begin(), plan_.end(), [](const StaffPlacement& p) { return p.kind == StaffKind::standard; });
  for (std::size_t b = 0; b < bars.size(); ++b) {
    const auto& mb = bars[b];
    Natural& n = natural_[b];
    // The widest key of the staves shown, and whether any of them changes key here.
    int keyCount = 0;
    // Barlines run through all staves, so the bar reserves the widest key among them. Going from
    // three sharps to one shows one sharp and two naturals, which makes three glyphs.
    bool keyChange = false;
    for (const StaffPlacement& p : plan_) {
      if (p.kind != StaffKind::standard || p.clef == Clef::percussion) continue;
      const auto& staff = score_->tracks[static_cast<std::size_t>(p.track)].staves[static_cast<std::size_t>(p.staff)];
      const int key = internal::staffKey(staff, mb);
      keyCount = std::max(keyCount, internal::keySignatureGlyphs(staff, bars, b));
      keyChange = keyChange || (b > 0 && internal::staffKey(staff, bars[b - 1]) != key);
    }
    // The same test decides showsTime in placeBars; if the two differ, a time signature is drawn
    // without room or leaves a hole.
    const bool timeChange = b == 0 || bars[b - 1].timeNumerator != mb.timeNumerator || bars[b - 1].timeDenominator != mb.timeDenominator ||
                            bars[b - 1].timeSymbol != mb.timeSymbol;
    const double keyW = anyStandard ? keyCount * font.advance(Glyph::sharp) * sp : 0;
    const double timeW = timeChange ? (timeSigWidth(mb, font) + 1) * sp : 0;
    // The clef's room is always in the prefix, because each system repeats the clef. The key is
    // there even without a change, while inner includes it only when a staff changes key.
    n.prefix = (font.advance(Glyph::gClef) + 1) * sp + (keyW > 0 ? keyW + 0.5 * sp : 0) + timeW;
    n.inner = (keyChange && anyStandard ? keyW + sp : 0) + timeW;
    n.keyWidth = keyW;
    n.keyChange = keyChange && anyStandard;
    // Added to both, since a repeat can open a bar at the start of a system as well as within it.
    if (mb.repeatStart) n.prefix += 1.8 * sp, n.inner += 1.8 * sp;
    // A closing barline is wider than a plain one: its room does not shrink with the notes'.
    if (mb.repeatCount > 0) n.suffix = 1.6 * sp;
    else if (b + 1 == bars.size() || mb.end == notation::MasterBar::End::final) n.suffix = 0.9 * sp;

    // Every onset of the staves shown, with what needs room before it.
    std::map<int, double> extra;  // tick -> staff spaces wanted before the head
    std::map<int, Words> words;   // tick -> the widest texts written at it, in pixels
    for (const StaffPlacement& p : plan_) {
      const auto& staff = score_->tracks[static_cast<std::size_t>(p.track)].staves[static_cast<std::size_t>(p.staff)];
      // A staff may have fewer bars than the score; past its end it asks for no room.
      if (b >= staff.bars.size()) continue;
      for (const auto& voice : staff.bars[b].voices)
        for (const auto& beat : voice.beats) {
          // The test comes first because indexing the map creates an entry, and a tick without
          // words should have none.
          if (!beat.chordName.empty() || !beat.text.empty() || !beat.lyrics.empty()) widen(words[beat.startTicks], beat, metrics);
          // A chord diagram stands under its name, from the onset on: the two keep apart as one.
          if (beat.diagram >= 0 && static_cast<std::size_t>(beat.diagram) < staff.diagrams.size()) {
            Words& w = words[beat.startTicks];
            w.chord = std::max(w.chord, diagramWidth(staff.diagrams[static_cast<std::size_t>(beat.diagram)]));
          }
          for (const auto& note : beat.notes) {
            bool pre = false;
            // pre starts false because bendAmount leaves it untouched when there is no amount to
            // show.
            const QString amount = bendAmount(note, &pre);
            if (amount.isEmpty()) continue;
            // Over the arrow: at the head's centre when bent before, else a space past the head.
            const double centre = (pre ? 0.5 * font.advance(Glyph::noteheadBlack) : font.advance(Glyph::noteheadBlack) + 1.15) * sp;
            const double half = metrics.bend.horizontalAdvance(amount) / 2;
            Words& w = words[beat.startTicks];
            // The first bend at a tick sets the left edge outright; taking the minimum with the
            // initial value could stretch the span back toward the onset.
            w.bendFrom = w.bendTo > w.bendFrom ? std::min(w.bendFrom, centre - half) : centre - half;
            w.bendTo = std::max(w.bendTo, centre + half);
          }
          // Creates the tick's entry even when no extra room is wanted, so each beat, rests
          // included, becomes an onset. It also means that a tick in words is always found in
          // extra.
          double& e = extra[beat.startTicks];
          if (beat.dots > 0) e = std::max(e, 0.6 * beat.dots);
          double accidentals = 0;
          for (const auto& note : beat.notes) {
            if (note.hasGrace) e = std::max(e, 1.6);
            if (p.kind == StaffKind::standard && p.clef != Clef::percussion) {
              const int key = internal::staffKey(staff, mb);
              internal::PlacedNote placed = internal::placeNote(p, staff, note, key);
              // A head takes an accidental when its alteration differs from the key's for that
              // letter: an F natural under one sharp is 0 against 1. A negative step is raised to
              // 0 to stay inside the table. However many heads differ, one accidental's width is
              // kept.
              if (placed.spelling.alter != internal::KeyAlters(key).alter[std::max(0, placed.spelling.step)])
                accidentals = font.advance(Glyph::sharp) + 0.3;
            }
          }
          // Demands at one tick combine by the largest, not the sum: a grace wanting 1.6 spaces
          // and a smaller accidental together take 1.6.
          e = std::max(e, accidentals);
          // A rolled chord's arrow stands left of its accidentals.
          if (beat.stroke != notation::Stroke::none && !beat.notes.empty()) e = std::max(e, accidentals + 1.0);
          if (!beat.graces.empty()) e = std::max(e, 1.6);
        }
      // A clef that changes within the staff stands, small, before the beat it governs.
      if (p.clefChanges)
        for (const auto& change : staff.bars[b].clefs) {
          double& e = extra[change.tick];
          e = std::max(e, 0.7 * font.advance(Glyph::gClef) + 0.6);
        }
    }
    const int length = mb.lengthTicks();
    // A bar without beats still needs one onset, as the code below reads the last one.
    if (extra.empty()) extra[0] = 0;
    std::vector<std::pair<int, double>> onsets(extra.begin(), extra.end());
    // The bar's weight scales its notes' room, not the room its words need.
    const double weight = b < options_.barWeights.size() && options_.barWeights[b] > 0 ? options_.barWeights[b] : 1.0;
    double x = sp * weight;  // a space after the barline
    n.onsets.clear();
    n.words.assign(onsets.size(), Words{});
    for (std::size_t i = 0; i < onsets.size(); ++i) {
      // The room before a head is added ahead of recording its x, so accidentals and graces lie
      // between this onset and the previous one.
      x += onsets[i].second * sp * weight;
      if (auto w = words.find(onsets[i].first); w != words.end()) {
        // The clearance carries over from earlier bars, so a long chord name at a bar's end also
        // pushes the first name of the next.
        x = std::max(x, wordsClear.after(w->second, sp));
        wordsClear.place(w->second, x);
        n.words[i] = w->second;
      }
      n.onsets.push_back({onsets[i].first, x});
      // The last onset's time runs to the bar's end, but at least a sixteenth, so a beat starting
      // at or past the nominal end still has room. With 10-pixel spaces, stretch 1 and no extras,
      // four quarters in 4/4 stand at about 10, 52.5, 95 and 137.5, and the content is 180 wide.
      int next = i + 1 < onsets.size() ? onsets[i + 1].first : std::max(length, onsets[i].first + kTicksPerQuarter / 4);
      x += springSpaces(next - onsets[i].first, options_.stretch) * sp * weight;
    }
    // Chord names and syllables end within their bar, so none runs past a system's end; a beat text may
    // run on over the barline (the engraving keeps it inside the system).
    x = std::max(x, wordsClear.barEnd());
    // A closing entry marks the bar's end for interpolation. It is at least one tick after the
    // last onset, which keeps ticks ascending. It has no entry in n.words, so n.onsets is one
    // longer.
    n.onsets.push_back({std::max(length, onsets.back().first + 1), x});
    wordsClear.shift(x);
    n.content = x;
  }
}

// Fills rows greedily, or by a set number of bars, and gives each a factor by which the content
// widths are scaled. Fixed widths are left out of the scaling, which is why the two sums are kept
// apart.
void ScoreLayout::breakSystems() {
  const std::size_t count = natural_.size();
  std::size_t b = 0;
  double previousFactor = 1;
  while (b < count) {
    // The first system may show full track names and later ones short names, so the width left for
    // music differs between them.
    const double indent = nameIndent(systems_.empty());
    const double width = options_.width - indent;
    std::size_t n = 0;
    double fixed = natural_[b].prefix, content = natural_[b].content;
    if (options_.barsPerRow > 0) {
      n = std::min<std::size_t>(static_cast<std::size_t>(options_.barsPerRow), count - b);
      fixed += natural_[b].suffix;
      for (std::size_t i = 1; i < n; ++i) fixed += natural_[b + i].inner + natural_[b + i].suffix, content += natural_[b + i].content;
    } else {
      // A row takes at least one bar even if that bar alone is too wide; without this the outer
      // loop would not advance.
      n = 1;
      fixed += natural_[b].suffix;
      while (b + n < count && fixed + content + natural_[b + n].inner + natural_[b + n].suffix + natural_[b + n].content <= width) {
        fixed += natural_[b + n].inner + natural_[b + n].suffix;
        content += natural_[b + n].content;
        ++n;
      }
    }
    const bool last = b + n == count;
    const bool full = options_.barsPerRow > 0 && n == static_cast<std::size_t>(options_.barsPerRow);
    // A width of 1000 with 200 fixed and 640 of content gives 800 / 640 = 1.25. The floor of 0.05
    // keeps onsets in order when the fixed parts alone use up the width.
    const double fit = content > 0 ? std::max(0.05, (width - fixed) / content) : 1;
    System system;
    system.index = static_cast<int>(systems_.size());
    system.justified = !last || options_.justifyLastSystem || full;
    // A last system that is not justified keeps the spacing of the one before, so a lone bar is
    // not pulled across the page, and takes the smaller fit if that would overflow. When it is
    // also the first system, the starting factor of 1 gives natural widths at most.
    const double factor = system.justified ? fit : std::min(previousFactor, fit);
    system.indent = indent;
    placeSystem(system, b, n, factor);
    previousFactor = factor;
    systems_.push_back(std::move(system));
    b += n;
  }
  double top = 0;
  // Heights depend on which bars share a system, so staves are stacked only after the breaks are
  // settled. Each top is the sum of the heights before it.
  for (System& s : systems_) {
    stackStaves(s);
    s.top = top;
    top += s.height;
  }
}

// Later systems use the short name, unless the file has none.
QString ScoreLayout::trackLabel(int track, bool first) const {
  const auto& t = score_->tracks[static_cast<std::size_t>(track)];
  const std::string& name = first || t.shortName.empty() ? t.name : t.shortName;
  return QString::fromStdString(name).trimmed();
}

double ScoreLayout::braceRoom() const {
  // Braced staves are neighbours in the plan, so comparing adjacent pairs is enough. One brace
  // anywhere reserves the room on all systems, which keeps their left edges in line.
  for (std::size_t i = 1; i < plan_.size(); ++i)
    if (bracedStaves(plan_[i - 1], plan_[i])) return 1.6 * options_.staffSpace;
  return 0;
}

std::vector<ScoreLayout::ShownGroup> ScoreLayout::shownGroups() const {
  std::vector<ShownGroup> out;
  for (const notation::TrackGroup& g : score_->groups) {
    // Shown when its first and last tracks are, with only its own tracks' staves between them.
    std::size_t first = plan_.size(), last = 0;
    for (std::size_t i = 0; i < plan_.size(); ++i)
      if (plan_[i].track >= g.first && plan_[i].track <= g.last) first = std::min(first, i), last = i;
    // The size test must come first: a group with no shown track leaves first past the end of
    // plan_.
    if (first >= plan_.size() || plan_[first].track != g.first || plan_[last].track != g.last) continue;
    bool contiguous = true;
    // The plan follows the requested order, not track numbers. Tracks shown as 0, 5, 1 break up a
    // group of 0 to 1, and a bracket would then enclose a stranger.
    for (std::size_t i = first; i <= last; ++i) contiguous = contiguous && plan_[i].track >= g.first && plan_[i].track <= g.last;
    // A group reduced to one track gets no bracket, even when that track has several staves.
    if (contiguous && plan_[first].track != plan_[last].track) out.push_back({first, last, g.symbol});
  }
  return out;
}

double ScoreLayout::joinRoom() const { return braceRoom() + (shownGroups().empty() ? 0 : 1.4 * options_.staffSpace); }

double ScoreLayout::nameIndent(bool first) const {
  // Braces and brackets join staves left of the system's line, the names left of them.
  const double braceRoom = joinRoom();
  if (!options_.showTrackNames) return braceRoom;
  double widest = 0;
  int previous = -1;
  for (const StaffPlacement& p : plan_) {
    // Placements of one requested track follow each other, so looking at the previous one is
    // enough to measure a label once.
    if (p.track == previous) continue;
    previous = p.track;
    widest = std::max(widest, textWidthOf(trackLabel(p.track, first), trackNamePixels(), options_.titleFontFamily));
  }
  // Names take at most a quarter of the width: 800 wide allows 200, plus the room for braces. If
  // all labels are blank, only that room remains.
  return (widest > 0 ? std::min(widest + options_.staffSpace, options_.width / 4) : 0) + braceRoom;
}

void ScoreLayout::placeSystem(System& system, std::size_t firstBar, std::size_t count, double factor) const {
  // Squeezed to fit (more bars than the width holds at their own spacing), the notes move closer but
  // their words keep apart: the words' room is taken from the squeeze, a few times at most. Words
  // wider together than the row crowd instead: the row never runs past the width, where it is cut.
  double content = 0;
  for (std::size_t i = 0; i < count; ++i) content += natural_[firstBar + i].content;
  const double fit = factor;
  for (int round = 0; round < 3; ++round) {
    system.bars.clear();
    // placeBars appends to system.bars, which is why the list is cleared before each attempt.
    const double over = placeBars(system, firstBar, count, factor) - options_.width;
    // Half a pixel of overrun is accepted as rounding. A stretched or natural row is accepted as
    // it stands, since only a squeeze makes words need more than their measured share.
    if (factor >= 1 || over <= 0.5 || content <= 0) return;
    // Takes the overrun out of the notes' room: 50 pixels over with 1000 of content lowers 0.8 to
    // 0.75. Words may then push again, hence the repeated rounds.
    factor = std::max(0.05, factor - over / content);
  }
  system.bars.clear();
  if (placeBars(system, firstBar, count, factor) - options_.width <= 0.5) return;
  system.bars.clear();
  // The original factor is used here, not the reduced one, because with words ignored the notes
  // alone fit at it, unless the 0.05 floor was reached.
  placeBars(system, firstBar, count, fit, false);
}

// Lays the bars out from left to right at the given factor and returns the row's right edge. The
// clearance works in system coordinates while onsets are stored relative to their bar, so x is
// added or subtracted at each crossing.
double ScoreLayout::placeBars(System& system, std::size_t firstBar, std::size_t count, double factor, bool wordsApart) const {
  const double sp = options_.staffSpace;
  WordsClearance clear;
  double x = system.indent;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t b = firstBar + i;
    const auto& mb = score_->masterBars[b];
    const Natural& n = natural_[b];
    SystemBar bar;
    bar.masterBar = static_cast<int>(b);
    bar.x = x;
    bar.showsClef = i == 0;
    bar.showsKey = i == 0 ? natural_[b].keyWidth > 0 : natural_[b].keyChange;
    bar.showsTime = b == 0 || score_->masterBars[b - 1].timeNumerator != mb.timeNumerator ||
                    score_->masterBars[b - 1].timeDenominator != mb.timeDenominator ||
                    score_->masterBars[b - 1].timeSymbol != mb.timeSymbol;
    // Only the first bar of a system has clef room; showsClef, showsKey and this choice between
    // prefix and inner have to agree.
    bar.contentX = i == 0 ? n.prefix : n.inner;
    double pushed = 0;  // how far the words have moved this bar's onsets so far
    for (std::size_t k = 0; k < n.onsets.size(); ++k) {
      double at = bar.contentX + n.onsets[k].x * factor + pushed;
      // The closing entry has no words, so the index is checked before n.words is read.
      if (wordsApart && k < n.words.size() && !n.words[k].empty()) {
        const double clearAt = clear.after(n.words[k], sp) - x;
        // A push moves this onset and all later ones in the bar: an onset at 30 that must clear 42
        // adds 12 to each that follows, which preserves the spacing between them.
        if (at < clearAt) pushed += clearAt - at, at = clearAt;
        clear.place(n.words[k], x + at);
      }
      bar.onsets.push_back({n.onsets[k].tick, at});
    }
    double contentEnd = bar.contentX + n.content * factor + pushed;
    // Scaling moves onsets but not the width of words, so a squeezed or pushed bar may have to
    // widen for its last name or syllable. At a factor of 1 or more without a push, the natural
    // content already covers it.
    if (wordsApart && (pushed > 0 || factor < 1)) contentEnd = std::max(contentEnd, clear.barEnd() - x);
    bar.width = contentEnd + n.suffix;
    // The closing onset follows a widened bar, so a cursor moving through the last beat reaches
    // the barline's room instead of stopping short.
    if (!bar.onsets.empty()) bar.onsets.back().x = std::max(bar.onsets.back().x, contentEnd);
    x += bar.width;
    system.bars.push_back(std::move(bar));
  }
  system.width = x;
  return x;
}

// Works down the system with y as the running height, adding each row before the staff under it.
// Rows are reserved only for marks found in this system's own bars or still open on entering it,
// so heights vary from system to system. The bars must already be placed.
void ScoreLayout::stackStaves(System& system) const {
  const double sp = options_.staffSpace;
  // A mark drawn over the title line (the view's tempo) keeps the title's band even without a title.
  system.titleHeight = system.index == 0 && (!title_.isEmpty() || options_.titleInset > 0) ? titleFontPixels() * 1.8 : 0;
  if (system.index == 0 && !credit().isEmpty()) system.titleHeight += creditPixels() * 1.3;
  // A starting value, replaced once the first staff's text rows are known.
  system.bandTop = system.titleHeight;
  bool band = false;
  for (const SystemBar& b : system.bars) {
    const auto& mb = score_->masterBars[static_cast<std::size_t>(b.masterBar)];
    // One band serves the whole system if a single bar has endings, a marker, signs or a jump. A
    // repeat count of 2 or less does not ask for it by itself.
    band = band || mb.endings != 0 || !mb.marker.empty() || mb.signs != 0 || mb.jump != notation::Jump::none || mb.repeatCount > 2;
  }
  system.bandHeight = band ? 3.5 * sp : 0;
  double y = system.titleHeight;
  int previousTrack = -1;
  // Whether any beat of a model staff in this system's bars has a chord name, a text, or lyrics (how many verses).
  struct Texts {
    bool chords = false, text = false, diagrams = false;
    int verses = 0;
    bool vibrato = false, letRing = false, palmMute = false, slurs = false;
    bool ornaments = false, bends = false, technique = false;
    int ottavaAbove = 0, ottavaBelow = 0;  // beats written under an ottava line over or under the staff
  };
  auto textsOf = [&](int track, int staffIndex) {
    Texts t;
    const auto& staff = score_->tracks[static_cast<std::size_t>(track)].staves[static_cast<std::size_t>(staffIndex)];
    for (const SystemBar& b : system.bars) {
      if (static_cast<std::size_t>(b.masterBar) >= staff.bars.size()) continue;
      for (const auto& voice : staff.bars[static_cast<std::size_t>(b.masterBar)].voices)
        for (const auto& beat : voice.beats) {
          t.chords = t.chords || !beat.chordName.empty();
          t.diagrams = t.diagrams || beat.diagram >= 0;
          t.text = t.text || !beat.text.empty();
          // Verses count up to the highest one with a syllable, so text only in the third verse
          // still keeps three rows and stays on its own line.
          for (std::size_t v = 0; v < beat.lyrics.size(); ++v)
            if (!beat.lyrics[v].empty()) t.verses = std::max(t.verses, static_cast<int>(v) + 1);
          for (const auto& note : beat.notes) {
            t.vibrato = t.vibrato || note.vibrato, t.letRing = t.letRing || note.letRing, t.palmMute = t.palmMute || note.palmMute,
            t.slurs = t.slurs || note.hammerOrPull || note.slide == notation::Slide::legato;
            t.ornaments = t.ornaments || note.ornamentSign != notation::Ornament::none;
            t.bends = t.bends || !note.bend.empty();
            t.technique = t.technique || (note.harmonic != notation::Harmonic::none && note.harmonic != notation::Harmonic::natural);
          }
          t.technique = t.technique || beat.technique != notation::Technique::none || beat.pickStroke != notation::Beat::PickStroke::none;
          if (!beat.notes.empty() && beat.ottava > 0) ++t.ottavaAbove;
          if (!beat.notes.empty() && beat.ottava < 0) ++t.ottavaBelow;
        }
    }
    return t;
  };
  const std::size_t firstBar = system.bars.empty() ? 0 : static_cast<std::size_t>(system.bars.front().masterBar);
  for (std::size_t index = 0; index < plan_.size(); ++index) {
    // A copy, so that the clef at this system's start and the row heights stay with the system;
    // plan_ keeps the starting clef for other systems.
    StaffPlacement p = plan_[index];
    const auto& modelStaff = score_->tracks[static_cast<std::size_t>(p.track)].staves[static_cast<std::size_t>(p.staff)];
    if (p.clefChanges) p.clef = internal::clefAt(modelStaff, firstBar, 0, p.clef);
    const Texts own = textsOf(p.track, p.staff);
    // Within each of these comma pairs y moves first and the line is then set back from the row's
    // lower edge; swapping the halves would put the mark in the row above.
    if (index == 0 && options_.showTempo && hasTempoMark(system)) y += 2.8 * sp, system.tempoLine = y - 0.6 * sp;
    if (index == 0 || plan_[index - 1].track != p.track) {
      // The track's text rows above its first staff, above the band too, so they clear every mark of the bar.
      Texts any;
      // Text from any staff of the track counts, since its names and texts are written once, over
      // the first staff.
      for (const StaffPlacement& q : plan_)
        if (q.track == p.track) {
          const Texts t = textsOf(q.track, q.staff);
          any.chords = any.chords || t.chords, any.text = any.text || t.text, any.diagrams = any.diagrams || t.diagrams;
        }
      if (previousTrack >= 0 && previousTrack != p.track) y += sp;
      if (any.chords) y += chordNamePixels() * 1.3, p.chordLine = y - 0.3 * chordNamePixels();
      // A diagram's grid under its name, the open and unplayed strings' marks over the grid.
      if (any.diagrams) p.diagramTop = y + 1.0 * sp, y += 1.5 * sp + kDiagramFrets * diagramFret();
      if (any.text) y += lyricPixels() * 1.4, p.textLine = y - 0.4 * lyricPixels();
      // The band lies between the first track's text rows and its first staff, so bandTop is fixed
      // only here.
      if (index == 0) system.bandTop = y, y += system.bandHeight;
    }
    // Minimum room, which the passes below can only increase. Notation gets the same on both
    // sides, tablature less above.
    double above = p.kind == StaffKind::tab ? 1.5 * sp : 2.5 * sp, below = p.kind == StaffKind::tab ? 2 * sp : 2.5 * sp;
    const bool tabAlone = p.kind == StaffKind::tab && std::none_of(plan_.begin(), plan_.end(), [&](const StaffPlacement& q) {
      return q.kind == StaffKind::standard && q.track == p.track && q.staff == p.staff;
    });
    if (tabAlone) below = 4 * sp;  // the rhythm under the lines
    if (p.kind == StaffKind::standard) {
      const auto& staff = score_->tracks[static_cast<std::size_t>(p.track)].staves[static_cast<std::size_t>(p.staff)];
      // The extent in half spaces, starting with the staff itself from its top line, 0, to its
      // bottom line, 8. Heads, stems and accidentals can only widen it.
      int minPos = 0, maxPos = 8;
      for (const SystemBar& b : system.bars) {
        if (static_cast<std::size_t>(b.masterBar) >= staff.bars.size()) continue;
        const int key = internal::staffKey(staff, score_->masterBars[static_cast<std::size_t>(b.masterBar)]);
        const auto& voices = staff.bars[static_cast<std::size_t>(b.masterBar)].voices;
        // With two sounding voices, stem sides are not decided by the heads alone, so no beat
        // counts as plain and room is kept on both sides.
        const bool oneVoice = std::count_if(voices.begin(), voices.end(), [](const notation::Voice& v) {
                                return std::any_of(v.beats.begin(), v.beats.end(), [](const notation::Beat& beat) { return !beat.notes.empty(); });
                              }) <= 1;
        const auto& mb = score_->masterBars[static_cast<std::size_t>(b.masterBar)];
        for (std::size_t v = 0; v < voices.size(); ++v) {
          const auto& voice = voices[v];
          // Per beat, its beam group's heads (or its own, unbeamed) when every beat of it is plain, so its
          // stems' side is known as the engraving decides it: room for them on that side only. A slur
          // arches over the beats it spans, whatever side their stems take.
          std::vector<bool> plainAt(voice.beats.size()), slurredAt(voice.beats.size());
          // Starts from the slurs carried in from the previous bar. Each beat is judged before its
          // own ends are subtracted, so the beat where a slur finishes still counts as under it.
          int open = openSlursAt(index, v, static_cast<std::size_t>(b.masterBar));
          for (std::size_t i = 0; i < voice.beats.size(); ++i) {
            const auto& beat = voice.beats[i];
            slurredAt[i] = open > 0 || beat.slurStarts > 0 || beat.slurEnds > 0;
            plainAt[i] = oneVoice && !slurredAt[i] && plainBeat(beat);
            open = std::max(0, open + beat.slurStarts - beat.slurEnds);
          }
          std::vector<int> groupOf(voice.beats.size(), -1);
          const auto groups = oneVoice ? beamGroups(voice, mb) : std::vector<std::vector<int>>{};
          for (std::size_t g = 0; g < groups.size(); ++g)
            for (int i : groups[g]) groupOf[static_cast<std::size_t>(i)] = static_cast<int>(g);
          auto placedOf = [&](const notation::Beat& beat, const notation::Note& note) {
            // Uses the plan's placement, not p: placementAt works out the clef from the staff's
            // starting clef, and p already has this system's.
            return internal::placeNote(internal::placementAt(plan_[index], staff, static_cast<std::size_t>(b.masterBar), beat.startTicks),
                                       staff, note, key, beat.ottava);
          };
          // The inverted starting pair marks a beat without heads; it drops out of the minimum and
          // maximum when a beam group is measured.
          const internal::KeyAlters keyAlters(key);
          // Each beat's highest and lowest head, placed once.
          std::vector<std::pair<int, int>> spans(voice.beats.size(), {1000, -1000});
          for (std::size_t i = 0; i < voice.beats.size(); ++i)
            for (const auto& note : voice.beats[i].notes) {
              const internal::PlacedNote placed = placedOf(voice.beats[i], note);
              const int pos = placed.position;
              // An accidental off the key reaches higher than its head: a flat's top near two spaces over it.
              const int step = placed.spelling.step;
              // A step outside the seven letters has no key alteration to compare with and is
              // taken as showing no accidental.
              const bool accidental = step >= 0 && step < 7 && placed.spelling.alter != keyAlters.alter[step];
              spans[i] = {std::min(spans[i].first, pos), std::max(spans[i].second, pos)};
              if (accidental) minPos = std::min(minPos, pos - 2);
            }
          // A beam group's stems all point one way, from its heads, when every beat of it is plain.
          std::vector<int> groupDir(groups.size(), 0);  // 1 up, -1 down, 0 not plain
          for (std::size_t g = 0; g < groups.size(); ++g) {
            int lo = 1000, hi = -1000;
            bool plain = true;
            for (int j : groups[g]) {
              const auto k = static_cast<std::size_t>(j);
              plain = plain && plainAt[k];
              lo = std::min(lo, spans[k].first), hi = std::max(hi, spans[k].second);
            }
            // Position 4 is the middle line, and the head farther from it decides. Heads from 2 to
            // 7 reach 3 below and 2 above, so the stems go up. A tie sends a group up, whereas a
            // lone beat below goes down on a tie.
            if (plain) groupDir[g] = (hi - 4) >= (4 - lo) ? 1 : -1;
          }
          for (std::size_t i = 0; i < voice.beats.size(); ++i) {
            const auto& beat = voice.beats[i];
            if (beat.notes.empty()) continue;
            int beams = 0;
            // Counts beams or flags by halving the note value: 8 gives one, 16 two, 32 three.
            for (int d = beat.duration; d >= 8; d /= 2) ++beams;
            // A stem reaches three and a half spaces from its head; a beamed one up to a space further,
            // where the beam slopes or is raised to clear another head, and its lower beams beyond.
            // Tremolo strokes lengthen it by up to the strokes and a flag (past a whole note's head, where its stem would be).
            const bool tremolo = std::any_of(beat.notes.begin(), beat.notes.end(), [](const notation::Note& n) { return n.tremoloTicks > 0; });
            // In half spaces: a quarter reaches 7, an eighth 9, a sixteenth 11, a thirty-second
            // 12, and a whole note 0 unless tremolo strokes add their 8.
            const int reach = (beat.duration <= 1 ? 0 : 7 + (beams > 0 ? 2 + (3 * (beams - 1) + 1) / 2 : 0)) + (tremolo ? 8 : 0);
            const int g = groupOf[i];
            const bool plain = g >= 0 ? groupDir[static_cast<std::size_t>(g)] != 0 : plainAt[i];
            const auto [top, bottom] = spans[i];
            // The stem's side is unknown or something may stand opposite it, so both sides get the
            // full reach, at least 7 even for a whole note.
            if (!plain) {
              // A slur runs a little beyond the stems it passes, on either side.
              const int room = std::max(reach, 7) + (slurredAt[i] ? 2 : 0);
              minPos = std::min(minPos, top - room);
              maxPos = std::max(maxPos, bottom + room);
              continue;
            }
            const bool up = g >= 0 ? groupDir[static_cast<std::size_t>(g)] > 0 : (bottom - 4) > (4 - top);
            // The side away from the stem needs just the head's own half. A plain quarter at -3
            // has its stem down and sets minPos to -4, which makes 4 × 0.5 + 1 = 3 spaces above.
            minPos = std::min(minPos, up ? top - reach : top - 1);
            maxPos = std::max(maxPos, up ? bottom + 1 : bottom + reach);
          }
        }
      }
      above = std::max(above, -minPos * 0.5 * sp + sp);
      below = std::max(below, (maxPos - 8) * 0.5 * sp + sp);
      // Ornaments over everything of their beat, an ottava's line over (or under) those.
      if (own.ornaments) above += 2 * sp;
      if (own.ottavaAbove > 0) above += 2.4 * sp;
      if (own.ottavaBelow > 0) below += 2.4 * sp;
    }
    // Dynamics and hairpins in a row under the model staff's first placement (its notation when shown).
    const bool firstOfStaff = std::none_of(plan_.begin(), plan_.begin() + static_cast<std::ptrdiff_t>(index),
                                           [&](const StaffPlacement& q) { return q.track == p.track && q.staff == p.staff; });
    bool dynamics = false;
    for (const SystemBar& b : system.bars) {
      if (!firstOfStaff || static_cast<std::size_t>(b.masterBar) >= modelStaff.bars.size()) break;
      for (const auto& voice : modelStaff.bars[static_cast<std::size_t>(b.masterBar)].voices)
        for (const auto& beat : voice.beats) dynamics = dynamics || !beat.dynamic.empty() || beat.hairpin != notation::Hairpin::none;
    }
    // A hairpin begun in an earlier system may run through this one with no mark in its bars, and
    // still needs the row.
    if (p.hairpins && firstOfStaff && !dynamics && openHairpinAt(modelStaff, firstBar) != notation::Hairpin::none) dynamics = true;
    double dynamicBelow = -1;
    // The offset is kept relative to the staff's bottom line, because the staff's top is not known
    // until the effect rows above it are added. The pedal's offset works the same way.
    if (dynamics) dynamicBelow = below + 2.2 * sp, below += 3 * sp;
    // The sustain pedal's line in a row of its own under them.
    bool pedal = firstOfStaff && pedalDownAt(index, firstBar);
    for (const SystemBar& b : system.bars) {
      if (!firstOfStaff || pedal || static_cast<std::size_t>(b.masterBar) >= modelStaff.bars.size()) break;
      for (const auto& voice : modelStaff.bars[static_cast<std::size_t>(b.masterBar)].voices)
        for (const auto& beat : voice.beats) pedal = pedal || beat.pedal != notation::Beat::Pedal::none;
    }
    double pedalBelow = -1;
    if (pedal) pedalBelow = below + 1.6 * sp, below += 2.4 * sp;
    previousTrack = p.track;
    // The effects stand over the tablature when there is one, else over the notation.
    const bool carriesEffects = p.kind == StaffKind::tab || std::none_of(plan_.begin(), plan_.end(), [&](const StaffPlacement& q) {
      return q.kind == StaffKind::tab && q.track == p.track && q.staff == p.staff;
    });
    if (const Texts& t = own; carriesEffects) {
      const double row = effectRow();
      // Each effect present takes its own row, in this fixed order from the top, so two effects
      // never share a line. They move y directly and so lie above the room reserved for stems and
      // heads.
      if (t.vibrato) y += row, p.vibratoLine = y - 0.5 * row;
      if (t.letRing) y += row, p.letRingLine = y - 0.3 * row;
      if (t.palmMute) y += row, p.palmMuteLine = y - 0.3 * row;
      if (t.technique) y += row, p.techniqueLine = y - 0.3 * row;
      if (t.slurs && p.kind == StaffKind::tab) above += 1.5 * sp;  // an arc and its letter over the first string
      if (t.bends) above += (p.kind == StaffKind::tab ? 2.6 : 3.0) * sp;  // a bend's arrow and amount over the staff
    }
    y += above;
    // Settled only after all changes to above; the dynamic and pedal lines below are derived from
    // it.
    p.top = y;
    if (dynamicBelow >= 0) p.dynamicLine = p.top + p.height() + dynamicBelow;
    if (pedalBelow >= 0) p.pedalLine = p.top + p.height() + pedalBelow;
    y += p.height() + below;
    const bool lastOfStaff = std::none_of(plan_.begin() + static_cast<std::ptrdiff_t>(index) + 1, plan_.end(),
                                          [&](const StaffPlacement& q) { return q.track == p.track && q.staff == p.staff; });
    // Lyrics go under the last placement of the staff, so with tablature shown they stand below it
    // and not between the two.
    if (const Texts& t = own; lastOfStaff && t.verses > 0) {
      y += 0.5 * sp;
      p.lyricLine = y + lyricPixels();
      p.verses = t.verses;
      y += lyricPixels() * 0.4 + t.verses * lyricStep();
    }
    // Exactly one entry for each placement in plan_, in the same order.
    system.staves.push_back(p);
  }
  system.height = y + 2 * sp;
}

// Names the music's author, or the artist when the file gives none. Without a title there is no
// credit, so its row is not reserved either.
QString ScoreLayout::credit() const {
  if (title_.isEmpty()) return {};
  const std::string& who = score_->music.empty() ? score_->artist : score_->music;
  return QString::fromStdString(who).trimmed();
}

// The first system shows the score's starting tempo when it is above zero; any system also needs
// the row if one of its bars has tempo entries.
bool ScoreLayout::hasTempoMark(const System& system) const {
  if (system.index == 0 && score_->tempo > 0) return true;
  return std::any_of(system.bars.begin(), system.bars.end(), [&](const SystemBar& b) {
    return !score_->masterBars[static_cast<std::size_t>(b.masterBar)].tempos.empty();
  });
}

// The hairpin still open when the given bar begins. Walks back from the bar before it and stops at
// the nearest one with a hairpin event.
notation::Hairpin ScoreLayout::openHairpinAt(const notation::Staff& staff, std::size_t bar) {
  for (std::size_t b = std::min(bar, staff.bars.size()); b-- > 0;) {
    int lastTick = -1;
    notation::Hairpin open = notation::Hairpin::none;
    for (const auto& voice : staff.bars[b].voices)
      for (const auto& beat : voice.beats)
        if ((beat.hairpinEnds || beat.hairpin != notation::Hairpin::none) && beat.startTicks >= lastTick)
          lastTick = beat.startTicks, open = beat.hairpin;
    if (lastTick >= 0) return open;
  }
  return notation::Hairpin::none;
}

// Six strings have five gaps between them, hence the count less one. A diagram that starts above
// the first fret also needs its label, such as "5fr".
double ScoreLayout::diagramWidth(const notation::ChordDiagram& diagram) const {
  double w = std::max(0.0, static_cast<double>(diagram.frets.size()) - 1) * diagramString() + 0.3 * options_.staffSpace;
  if (diagram.firstFret > 1)
    w += 0.4 * options_.staffSpace +
         QFontMetricsF(TextMetrics::fontOf("serif", options_.staffSpace)).horizontalAdvance(QString::number(diagram.firstFret) + QStringLiteral("fr"));
  return w;
}

// The label over a bend's arrow, from its highest point. An empty result means nothing is to be
// drawn, and pre is then left as the caller set it.
QString ScoreLayout::bendAmount(const notation::Note& note, bool* pre) {
  if (note.bend.empty()) return {};
  double most = 0;
  for (const auto& point : note.bend) most = std::max(most, point.semitones);
  if (most < 0.25) return {};
  // Bent before it sounds if the first point is already within a tenth of a semitone of the peak.
  if (pre) *pre = note.bend.front().semitones >= most - 0.1;
  // Counted in quarter tones: 1 semitone gives 2 and "½", 2 give 4 and "full", 3 give 6 and "1½".
  // The smallest bend let through, 0.25, rounds up to 1, so the label is not empty.
  const int quarters = static_cast<int>(std::lround(most * 2));
  if (quarters == 4) return QStringLiteral("full");
  static const QString kFractions[] = {QString(), QStringLiteral("¼"), QStringLiteral("½"), QStringLiteral("¾")};
  return (quarters >= 4 ? QString::number(quarters / 4) : QString()) + kFractions[quarters % 4];
}

// The staff argument is a position in plan_. Bars past the staff's own end count as pedal up.
bool ScoreLayout::pedalDownAt(std::size_t staff, std::size_t bar) const {
  const auto& down = pedalDown_[staff];
  return bar < down.size() && down[bar];
}

int ScoreLayout::openSlursAt(std::size_t staff, std::size_t voice, std::size_t bar) const {
  const auto& open = openSlurs_[staff];
  if (voice >= open.size()) return 0;
  // A bar past the staff's end reads the state after its last bar; the list always has that entry.
  return open[voice][std::min(bar, open[voice].size() - 1)];
}

double ScoreLayout::height() const { return systems_.empty() ? 0 : systems_.back().top + systems_.back().height; }

// A system holds consecutive bars, so its first and last are enough to test.
std::optional<int> ScoreLayout::systemOfBar(int masterBar) const {
  for (const System& s : systems_)
    if (!s.bars.empty() && masterBar >= s.bars.front().masterBar && masterBar <= s.bars.back().masterBar) return s.index;
  return std::nullopt;
}

// Finds the system by height, the bar by x, the staff by nearest lines, and then the beat by
// nearest onset. No result means the point misses a system or its bars; a hit without a beat still
// names the bar.
std::optional<BeatHit> ScoreLayout::beatAt(QPointF point) const {
  auto sys = std::find_if(systems_.begin(), systems_.end(),
                          [&](const System& s) { return point.y() >= s.top && point.y() < s.top + s.height; });
  if (sys == systems_.end() || sys->bars.empty() || sys->staves.empty()) return std::nullopt;
  // Bars run from left to right without gaps, so the first whose right edge lies beyond the point
  // contains it. Points in the name margin are refused separately.
  auto bar = std::find_if(sys->bars.begin(), sys->bars.end(), [&](const SystemBar& b) { return point.x() < b.x + b.width; });
  if (point.x() < sys->indent || bar == sys->bars.end()) return std::nullopt;
  // The staff whose lines are nearest the point.
  const double y = point.y() - sys->top;
  const StaffPlacement* staff = &sys->staves.front();
  double best = 1e300;
  for (const StaffPlacement& p : sys->staves) {
    double d = y < p.top ? p.top - y : y > p.top + p.height() ? y - p.top - p.height() : 0;
    // Inside a staff the distance is 0. A point midway between two staves goes to the upper one,
    // because only a strictly smaller distance replaces the best.
    if (d < best) best = d, staff = &p;
  }
  BeatHit hit;
  hit.system = sys->index;
  hit.masterBar = bar->masterBar;
  hit.track = staff->track;
  hit.staff = staff->staff;
  const auto& mb = score_->masterBars[static_cast<std::size_t>(bar->masterBar)];
  // Stands for the whole bar until a beat is found, which also serves bars the staff lacks.
  hit.tick = mb.startTick;
  const auto& modelStaff = score_->tracks[static_cast<std::size_t>(staff->track)].staves[static_cast<std::size_t>(staff->staff)];
  if (static_cast<std::size_t>(bar->masterBar) >= modelStaff.bars.size()) return hit;
  const double localX = point.x() - bar->x;
  double nearest = 1e300;
  const auto& voices = modelStaff.bars[static_cast<std::size_t>(bar->masterBar)].voices;
  for (std::size_t v = 0; v < voices.size(); ++v)
    for (std::size_t i = 0; i < voices[v].beats.size(); ++i) {
      const auto& beat = voices[v].beats[i];
      // Beats with neither notes nor a rest are placeholders that cannot be picked.
      if (beat.notes.empty() && beat.rest == false) continue;
      double d = std::abs(bar->xAt(beat.startTicks) - localX);
      // When two voices have a beat at the same x, the first voice keeps the hit.
      if (d < nearest) {
        nearest = d;
        hit.voice = static_cast<int>(v);
        hit.beat = static_cast<int>(i);
        hit.tick = mb.startTick + beat.startTicks;
      }
    }
  return hit;
}

// Accepts the two hits in either order. The range runs from the earlier start to the end of the
// later-starting beat: one at tick 960 lasting 480 ends it at 1440. The hits must come from this
// layout's score, as their indices are used unchecked.
TickRange ScoreLayout::rangeBetween(const BeatHit& from, const BeatHit& to) const {
  const BeatHit& a = from.tick <= to.tick ? from : to;
  const BeatHit& b = from.tick <= to.tick ? to : from;
  TickRange r;
  r.startTick = a.tick;
  r.firstBar = a.masterBar;
  r.lastBar = b.masterBar;
  const auto& mb = score_->masterBars[static_cast<std::size_t>(b.masterBar)];
  // Used when the later hit has no beat: the range then covers its bar to the end.
  r.endTick = mb.startTick + mb.lengthTicks();
  if (b.beat >= 0) {
    const auto& beat = score_->tracks[static_cast<std::size_t>(b.track)].staves[static_cast<std::size_t>(b.staff)]
                           .bars[static_cast<std::size_t>(b.masterBar)].voices[static_cast<std::size_t>(b.voice)]
                           .beats[static_cast<std::size_t>(b.beat)];
    r.endTick = b.tick + beat.durationTicks;
  }
  return r;
}

std::optional<CursorGeometry> ScoreLayout::cursorAt(int scoreTick) const {
  const auto& bars = score_->masterBars;
  if (bars.empty()) return std::nullopt;
  // Finds the last bar starting at or before the tick, so the bars must be in tick order. With
  // starts at 0 and 1920, tick 1919 is in the first bar and 1920 in the second. A tick before all
  // bars falls back to the first.
  auto it = std::upper_bound(bars.begin(), bars.end(), scoreTick, [](int t, const notation::MasterBar& b) { return t < b.startTick; });
  const int masterBar = it == bars.begin() ? 0 : static_cast<int>(it - bars.begin()) - 1;
  auto sys = systemOfBar(masterBar);
  if (!sys) return std::nullopt;
  const System& s = systems_[static_cast<std::size_t>(*sys)];
  const SystemBar& bar = s.bars[static_cast<std::size_t>(masterBar - s.bars.front().masterBar)];
  // Clamped to the bar, so a tick past the score's end leaves the cursor at the end of the last
  // bar.
  const int local = std::clamp(scoreTick - bars[static_cast<std::size_t>(masterBar)].startTick, 0, bars[static_cast<std::size_t>(masterBar)].lengthTicks());
  const double x = bar.x + bar.xAt(local);
  const double sp = options_.staffSpace;
  const double top = s.top + s.staffTop() - sp, bottom = s.top + s.staffBottom() + sp;
  CursorGeometry c;
  c.system = s.index;
  c.masterBar = masterBar;
  // A strip 0.3 spaces wide centred on the tick, reaching one space beyond the outer staves.
  // Unlike the system's own positions, its coordinates are for the whole page.
  c.line = QRectF(x - sp * 0.15, top, sp * 0.3, bottom - top);
  c.bar = QRectF(bar.x, top, bar.width, bottom - top);
  return c;
}

double textWidthOf(const QString& text, double pixelSize, const QString& fontFamily, bool bold) {
  if (text.isEmpty()) return 0;
  QFont font(fontFamily);
  // Rounded to a whole pixel in the same way as fitTitleToWidth, so both measure a given size
  // alike.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  font.setBold(bold);
  return QFontMetricsF(font).horizontalAdvance(text);
}

// Cuts the text to the longest beginning that fits together with an ellipsis. A width of zero or
// less means no limit can be applied, and the trimmed text comes back whole.
QString fitTitleToWidth(const QString& text, const QString& fontFamily, double pixelSize, double maxWidth) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || maxWidth <= 0) return trimmed;
  QFont font(fontFamily);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  const QFontMetricsF metrics(font);
  if (metrics.horizontalAdvance(trimmed) <= maxWidth) return trimmed;
  const QString ellipsis = QStringLiteral("…");
  int lo = 0, hi = static_cast<int>(trimmed.size());  // longest prefix that fits lies in [lo, hi)
  // Halves the interval between a length taken as fitting and one that does not, which assumes
  // that a longer beginning is not narrower. For 20 characters the first try is 10.
  while (lo + 1 < hi) {
    const int mid = (lo + hi) / 2;
    // Trimmed before measuring, exactly as in the result, so that a cut after a word leaves no
    // blank before the ellipsis.
    if (metrics.horizontalAdvance(trimmed.left(mid).trimmed() + ellipsis) <= maxWidth) lo = mid;
    else hi = mid;
  }
  // Not even one character fits, so the ellipsis stands alone, whatever its own width.
  if (lo == 0) return ellipsis;
  return trimmed.left(lo).trimmed() + ellipsis;
}

}  // namespace tq::engraving
