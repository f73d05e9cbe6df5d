/*
 * Turns written measures into what the piano playback steps through: bars in playing order, with
 * start, length and timed chord notes in quarter notes. pianoForm takes the meters from
 * metersInForce, and formIndexOf leads from a written bar back to its place in that order.
 */
#include "chartview/chart_playback.h"

#include <algorithm>
#include <cmath>

#include "charts/chart_compile.h"
#include "charts/meters.h"

namespace tq::chartview {

using namespace tq::charts;

// Gives one meter per measure, carrying the last declared one forward: none, 3/4, none becomes
// 4/4, 3/4, 3/4.
std::vector<QString> metersInForce(const std::vector<ChartMeasure>& measures) {
  std::vector<QString> out;
  QString meter = QStringLiteral("4/4");
  for (const ChartMeasure& m : measures) {
    if (m.timeSig) meter = *m.timeSig;
    out.push_back(meter);
  }
  return out;
}

int eighthsOfMeter(const QString& meter) { return std::clamp(int(std::lround(2 * barQuarters(meter))), 2, 16); }

PianoForm pianoForm(const std::vector<ChartMeasure>& measures, bool expandRepeats, Extensions extensions) {
  PianoForm form;
  const std::vector<QString> meters = metersInForce(measures);
  std::vector<int> order;
  if (expandRepeats) {
    FormOptions options;
    options.expandRepeats = true;
    order = formOrder(measures, options);
  } else {
    for (size_t i = 0; i < measures.size(); ++i) order.push_back(static_cast<int>(i));
  }
  std::optional<std::vector<PianoEvent>> lastWithChords;
  double at = 0;
  for (int index : order) {
    const ChartMeasure& m = measures[static_cast<size_t>(index)];
    PianoBar bar;
    bar.measure = index;
    bar.startQ = at;
    bar.lengthQ = barQuarters(meters[static_cast<size_t>(index)]);
    bar.beatQ = 4.0 / parseTimeSig(meters[static_cast<size_t>(index)]).den;
    std::vector<int> played;  // chords other than "N.C."
    for (size_t k = 0; k < m.chords.size(); ++k) {
      if (m.chords[k].head != u"N.C.") played.push_back(static_cast<int>(k));
    }
    // Written positions count when there is one for each chord; eighth 3 then starts at quarter
    // 1.5. Otherwise the chords share the bar evenly, so three in a 4-quarter bar start at 0, 1.33
    // and 2.67.
    const bool allPlaced = m.eighths && m.eighths->size() == m.chords.size();
    for (size_t j = 0; j < played.size(); ++j) {
      const MeasureChord& chord = m.chords[static_cast<size_t>(played[j])];
      const double offset = allPlaced ? std::clamp((*m.eighths)[static_cast<size_t>(played[j])] / 2.0, 0.0,
                                                   std::max(0.0, bar.lengthQ - 0.5))
                                      : j * bar.lengthQ / static_cast<double>(played.size());
      auto notes = chordMidiNotes(chord, extensions == Extensions::on ? Tensions::keep : Tensions::drop);
      if (!notes.empty()) bar.events.push_back(PianoEvent{offset, std::move(notes)});
    }
    // A bar without chords repeats earlier events: the bar two back in playing order for a two-bar
    // repeat, else the last bar that had chords. An "N.C." bar counts as having chords, so the
    // silence is what gets repeated.
    if (m.chords.empty()) {
      const size_t n = form.bars.size();
      const bool twoBar = m.repeatBars == 2 || m.repeatCovered;
      if (twoBar && n >= 2) {
        bar.events = form.bars[n - 2].events;
      } else if (lastWithChords) {
        bar.events = *lastWithChords;
      }
    } else {
      lastWithChords = bar.events;
    }
    at += bar.lengthQ;
    form.bars.push_back(std::move(bar));
  }
  form.totalQ = at;
  return form;
}

// Returns the first pass through a repeated bar. The result is 0 when nothing fits, even for an
// empty form, so callers check for bars before indexing.
int formIndexOf(const PianoForm& form, int measure) {
  for (size_t i = 0; i < form.bars.size(); ++i) {
    if (form.bars[i].measure == measure) return static_cast<int>(i);
  }
  // A bar that never plays takes the place of the next bar that does.
  int best = -1;
  for (size_t i = 0; i < form.bars.size(); ++i) {
    const int m = form.bars[i].measure;
    if (m > measure && (best < 0 || m < form.bars[static_cast<size_t>(best)].measure)) best = static_cast<int>(i);
  }
  return std::max(0, best);
}

}  // namespace tq::chartview
