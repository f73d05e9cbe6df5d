/*
 * Turns one bar of a style into drum notes, appended to the band's event list. The step first
 * chooses runs (a groove, a groove head plus fill, or one bar's slice of a longer cycle), then
 * turns each run into notes with the style's dynamics, thins crowded hits and adds a seam crash.
 * Bars must be passed in playing order, because the carried state holds the cycle position and the
 * previous bar's length and accents, which place the next crash.
 */
#include "band/drums.h"

#include <algorithm>
#include <cmath>

#include "band/cells.h"

namespace tq::band {
namespace {

// Tolerance in quarters: positions are sums and products of doubles, so equal beats may differ in
// the last digits.
constexpr double kSame = 1e-9;

bool isRide(int key) { return key == 51 || key == 53 || key == 59; }
bool isKick(int key) { return key == 35 || key == 36; }
bool isSnare(int key) { return key == 37 || key == 38 || key == 40; }
// Timekeeping keys are exempt from thinning and are not recorded as accents.
bool isTimekeeping(int key) { return key == 42 || key == 44 || key == 46 || isRide(key); }

int clampVelocity(double v) { return static_cast<int>(std::clamp(std::round(v), 1.0, 127.0)); }

QChar slotChar(PatternSlot slot) { return slot == PatternSlot::B ? u'B' : u'A'; }

// The slot travels with the run because a fill bar mixes two: its groove head keeps the bar's slot
// while its fill runs are marked fill.
struct SlottedRun {
  PatternRun run;
  PatternSlot slot;
};

std::vector<SlottedRun> inSlot(std::vector<PatternRun> runs, PatternSlot slot) {
  std::vector<SlottedRun> out;
  for (PatternRun& r : runs) out.push_back({std::move(r), slot});
  return out;
}

// `length` can be shorter than the bar, as it is for the groove before a fill. Meter cells are
// tried first, and patterns serve when they return nothing.
std::vector<SlottedRun> groove(const Style& style, const DrumBar& bar, double length, const Rng& rng) {
  const QString id = QString::fromLatin1(style.id);
  if (auto cells = meterDrumRuns(id, slotChar(bar.slot), bar.meter, rng, length)) return inSlot(std::move(*cells), bar.slot);
  return inSlot(planPatterns(id, Instrument::drums, bar.slot, length, rng), bar.slot);
}

std::vector<ArrangerEvent> runNotes(const Style& style, const DrumBar& bar, const SlottedRun& slotted) {
  std::vector<ArrangerEvent> notes;
  const PatternRun& run = slotted.run;
  const QString id = run.id.isEmpty() && run.pattern ? patternId(*run.pattern) : run.id;
  // Only runs marked B are shaped, so the fill inside a B bar keeps its written keys and dynamics.
  const SlotDrums* shaping = slotted.slot == PatternSlot::B && style.slotDrumsB ? &*style.slotDrumsB : nullptr;
  for (const NoteEvent& e : runEvents(run)) {
    // A note starting exactly on the next bar line is dropped too.
    if (!(e.t < bar.meter.beats)) continue;
    int key = e.note;
    if (shaping)
      if (const auto to = shaping->remap.find(key); to != shaping->remap.end()) key = to->second;
    notes.push_back({bar.bar, e.t, Instrument::drums, key, e.vel, e.dur, slotted.slot, id});
  }
  if (style.rideHand) {
    // Pulls each ride note towards this run's mean, then scales it. With soften 0.5 and gain 0.8,
    // velocities 80 and 100 (mean 90) become 68 and 76.
    double sum = 0;
    int count = 0;
    for (const ArrangerEvent& n : notes)
      if (isRide(n.note)) sum += n.vel, ++count;
    const double mean = count ? sum / count : 0;
    for (ArrangerEvent& n : notes)
      if (isRide(n.note))
        n.vel = clampVelocity((mean + (n.vel - mean) * style.rideHand->soften) * style.rideHand->gain);
  }
  if (shaping) {
    for (ArrangerEvent& n : notes) {
      // Keys are tested after the remap, and ride notes get this factor on top of the ride-hand
      // change. Kicks off the ghost positions, toms and crashes stay at 1.
      double factor = 1;
      if (isKick(n.note)) {
        if (shaping->kickGhost &&
            std::any_of(shaping->kickGhost->at.begin(), shaping->kickGhost->at.end(),
                        [&](double at) { return std::abs(at - n.beatFrac) < kSame; }))
          factor = shaping->kickGhost->gain;
      } else if (isSnare(n.note)) {
        factor = shaping->accent;
      } else if (isTimekeeping(n.note)) {
        factor = shaping->timekeeping;
      }
      n.vel = clampVelocity(n.vel * factor);
    }
  }
  return notes;
}

// Velocity is judged after shaping: a kick of 90 ghosted by 0.3 becomes 27 and no longer counts.
bool counts(const ArrangerEvent& n) { return !isTimekeeping(n.note) && n.vel > 30; }

// Drops a note that starts a sixteenth or less after (or before) one already kept.
void thinSixteenths(std::vector<ArrangerEvent>& notes, double pulse) {
  std::vector<double> kept;
  std::vector<ArrangerEvent> out;
  for (ArrangerEvent& n : notes) {
    if (!counts(n)) {
      out.push_back(std::move(n));
      continue;
    }
    // Notes struck together have no gap and both stay. With a pulse of 1, hits at 0, 0.25 and 0.5
    // keep 0 and 0.5, since a dropped note blocks nothing. List order, not time, decides which of
    // two close notes wins.
    const bool crowded = std::any_of(kept.begin(), kept.end(), [&](double k) {
      const double gap = std::abs(k - n.beatFrac);
      return gap > kSame && gap <= pulse / 4 + kSame;
    });
    if (crowded) continue;
    kept.push_back(n.beatFrac);
    out.push_back(std::move(n));
  }
  notes = std::move(out);
}

}  // namespace

const std::vector<GmDrum>& GM_DRUMS() {
  static const std::vector<GmDrum> drums = {
      {"kickAcoustic", 35}, {"kick", 36},        {"sideStick", 37},  {"snare", 38},      {"handClap", 39},
      {"snareElectric", 40}, {"lowFloorTom", 41}, {"closedHat", 42},  {"highFloorTom", 43}, {"pedalHat", 44},
      {"lowTom", 45},       {"openHat", 46},     {"lowMidTom", 47},  {"hiMidTom", 48},   {"crash", 49},
      {"highTom", 50},      {"ride", 51},        {"chinaCymbal", 52}, {"rideBell", 53},  {"tambourine", 54},
      {"splash", 55},       {"cowbell", 56},     {"crash2", 57},     {"vibraslap", 58},  {"ride2", 59},
      {"highTimbale", 65},  {"lowTimbale", 66},  {"cabasa", 69},     {"maracas", 70},
  };
  return drums;
}

// Tests the range only, so 60 passes although GM_DRUMS has no entry for it; fractions and NaN
// fail.
bool isGmDrumNote(double note) { return std::floor(note) == note && note >= GM_DRUM_MIN && note <= GM_DRUM_MAX; }

void drumStep(const Style& style, const DrumBar& bar, const Rng& bandStream, DrumState& state,
              std::vector<ArrangerEvent>& out) {
  const QString id = QString::fromLatin1(style.id);
  const double length = bar.meter.beats;
  std::vector<SlottedRun> runs;
  bool played = false;
  if (bar.fillBar) {
    if (auto fill = planFill(id, length, bar.meter.cells, bandStream)) {
      runs = groove(style, bar, fill->grooveHead, bandStream);
      for (PatternRun& r : fill->runs) runs.push_back({std::move(r), PatternSlot::fill});
      played = true;
    }
    // Runs even when no fill was found, so the next cycle begins with a fresh pattern at its first
    // bar.
    state.forgetCycle();
  } else if (style.cycleBeats > 4 && !charts::isPulseMeter(bar.meter)) {
    const int perCycle = charts::barsPerCycleFor(style.cycleBeats, length);
    if (perCycle > 1) {
      // Draws a new pattern when the last cycle is complete or the slot changes midway. If none is
      // found, the bar falls through to the groove.
      if (state.cyclePosition == 0 || !state.cycle || state.cycle->slot != bar.slot) {
        state.cycle = pickCyclePattern(id, Instrument::drums, bar.slot, style.cycleBeats, bandStream);
        state.cyclePosition = 0;
      }
      if (state.cycle) {
        // With two bars of 4 quarters to a cycle, the first plays from 0 and the second from 4,
        // then the position wraps to 0.
        runs.push_back({{state.cycle, 0, length, state.cyclePosition * length, {}}, bar.slot});
        state.cyclePosition = (state.cyclePosition + 1) % perCycle;
        played = true;
      }
    }
  }
  if (!played) runs = groove(style, bar, length, bandStream);

  std::vector<ArrangerEvent> notes;
  for (const SlottedRun& r : runs) {
    std::vector<ArrangerEvent> more = runNotes(style, bar, r);
    notes.insert(notes.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  // Thinning waits until the runs are joined, so it also sees hits crowded across the groove and
  // fill boundary.
  if (style.noAdjacentSixteenths) thinSixteenths(notes, bar.meter.pulse);
  // Copied rather than moved, because the accents are read from `notes` below.
  out.insert(out.end(), notes.begin(), notes.end());

  if ((state.previousWasFill || bar.firstOfChorus) && !bar.fillBar) {
    const int vel = id == u"bossa" ? 86 : 96;
    // Half a pulse before the previous bar's end: 3.5 for 4 quarters with a pulse of 1.
    const double offBeat = state.previousLength - state.previousPulse / 2;
    const bool pushed =
        style.noAdjacentSixteenths && state.havePrevious &&
        std::any_of(state.previousAccents.begin(), state.previousAccents.end(), [&](double at) { return std::abs(at - offBeat) < kSame; });
    // When the previous bar already accents that off-beat, the crash joins it there and lasts to
    // the bar line. The event then belongs to the earlier bar, so `out` is not in time order.
    if (pushed)
      out.push_back({state.previousBar, offBeat, Instrument::drums, 49, vel, state.previousLength - offBeat, bar.slot,
                     QStringLiteral("seam:crash") + QLatin1String(ANTICIPATION_MARK)});
    else
      out.push_back({bar.bar, 0, Instrument::drums, 49, vel, 0.5, bar.slot, QStringLiteral("seam:crash")});
  }

  // Must follow the crash, which still needs the previous bar's values. The accents come from the
  // thinned notes and leave the crash out.
  state.havePrevious = true;
  state.previousBar = bar.bar;
  state.previousWasFill = bar.fillBar;
  state.previousLength = length;
  state.previousPulse = bar.meter.pulse;
  state.previousAccents.clear();
  for (const ArrangerEvent& n : notes)
    if (counts(n)) state.previousAccents.push_back(n.beatFrac);
}

}  // namespace tq::band
