/*
 * Turns a written chart into the bars as they are played. formOrder walks the measures and returns
 * their indices in playing order, following repeats, endings and one jump. compileChart goes
 * through that order once per chorus and builds the bars, carrying meter, grouping, section and
 * start beat along, with lengths in quarters. placeChords sets where each chord starts, and a
 * measure without chords takes its harmony from bars before it, so the bars have to be built in
 * playing order.
 */
#include "charts/chart_compile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::charts {
namespace {

// The trimmed text must be one whole number: " 2 " gives 2, while "1-2" gives nothing and the
// measure counts as having no ending.
std::optional<int> endingNumber(const ChartMeasure& m) {
  if (!m.ending) return std::nullopt;
  bool ok = false;
  const int n = m.ending->trimmed().toInt(&ok);
  return ok ? std::optional(n) : std::nullopt;
}

bool opensRepeat(const ChartMeasure& m) { return m.open == BarLine::repeat; }
bool closesRepeat(const ChartMeasure& m) { return m.close == BarLine::repeat; }
bool isSegnoJump(NavMark mark) { return mark == NavMark::DS || mark == NavMark::DSFine || mark == NavMark::DSCoda; }
bool isFineJump(NavMark mark) { return mark == NavMark::DCFine || mark == NavMark::DSFine; }
bool isCodaJump(NavMark mark) { return mark == NavMark::DCCoda || mark == NavMark::DSCoda; }

// How often a repeat from `start` to the closing measure `close` plays: as many times as its endings
// count (a third ending after the second one counts too), else its "xN" mark, else twice.
int passesOf(const std::vector<ChartMeasure>& measures, int start, int close) {
  int highestEnding = 0;
  int highestCount = 0;
  for (int k = start; k <= close; ++k) {
    highestEnding = std::max(highestEnding, endingNumber(measures[static_cast<size_t>(k)]).value_or(0));
    highestCount = std::max(highestCount, measures[static_cast<size_t>(k)].repeats.value_or(0));
  }
  if (highestEnding >= 1) {
    // Later endings count while they go up by one and no new repeat opens. With ending 1 at the
    // close and then 2 and 3, the highest climbs from 1 to 3.
    for (size_t k = static_cast<size_t>(close) + 1; k < measures.size() && !opensRepeat(measures[k]); ++k)
      if (endingNumber(measures[k]) == highestEnding + 1) ++highestEnding;
  }
  // A lone first ending says nothing about the passes, so it falls through to the count, which is
  // at least 2.
  if (highestEnding > 1) return highestEnding;
  return std::max(highestCount, 2);
}

// Chords with, optionally, their starts in eighths. The starts are used when there is one for each
// chord.
struct Harmony {
  std::vector<MeasureChord> chords;
  std::optional<std::vector<int>> eighths;
};

// Chord starts in quarters from the bar's start, one per chord.
std::vector<double> placeChords(const Harmony& harmony, double barLength, const QString& timeSig,
                                const std::optional<Grouping>& grouping) {
  const size_t n = harmony.chords.size();
  std::vector<double> starts;
  if (n == 0) return starts;
  // No written start may be later than half a quarter before the bar's end.
  const double lastStart = barLength - 0.5;
  if (harmony.eighths && harmony.eighths->size() == n) {
    for (size_t i = 0; i < n; ++i) {
      // Eighths become quarters, so 3 gives 1.5. The inner max keeps the upper bound from falling
      // below 0, which std::clamp does not allow.
      double at = std::clamp(0.5 * (*harmony.eighths)[i], 0.0, std::max(0.0, lastStart));
      // Starts must not go back: eighths 2 and 2 give 1 and 1.5. At the end of a 4/4 bar, 7 and 7
      // both stay at 3.5.
      if (i > 0 && at <= starts.back()) at = std::min(starts.back() + 0.5, lastStart);
      starts.push_back(at);
    }
    return starts;
  }
  const auto evenSplit = [&] {
    std::vector<double> even;
    for (size_t i = 0; i < n; ++i) even.push_back(static_cast<double>(i) * barLength / static_cast<double>(n));
    return even;
  };
  if (n > 1) {
    std::vector<double> inner;
    for (double at : groupStarts(barGroups(timeSig, grouping)))
      if (at > 0) inner.push_back(at);
    // The first chord takes 0, so n - 1 more group starts are needed; with fewer the bar is split
    // evenly.
    if (inner.size() >= n - 1) {
      starts.push_back(0);
      int previous = -1;
      for (size_t h = 2; h <= n; ++h) {
        // The start an even split would give. Three chords in 4 quarters aim at 1.33 and 2.67;
        // with group starts at 1, 2 and 3 they land on 1 and 3.
        const double target = barLength * static_cast<double>(h - 1) / static_cast<double>(n);
        // Leave enough group starts for the chords still to place.
        const int last = static_cast<int>(inner.size()) - static_cast<int>(n - h) - 1;
        int best = -1;
        for (int j = previous + 1; j <= last; ++j) {
          const double distance = std::abs(inner[static_cast<size_t>(j)] - target);
          // With <= a tie goes to the later start: for a target of 2.5 between 2 and 3 it picks 3.
          if (best < 0 || distance <= std::abs(inner[static_cast<size_t>(best)] - target)) best = j;
        }
        if (best < 0) return evenSplit();
        starts.push_back(inner[static_cast<size_t>(best)]);
        previous = best;
      }
      return starts;
    }
  }
  return evenSplit();
}

// The fallback of -1 can be no real length, so it marks a text that cannot be read.
bool readsAsMeter(const QString& text) { return barQuarters(text, -1) > 0; }

}  // namespace

bool isNoChord(const MeasureChord& chord) { return chord.root == u"N.C."; }

// Walks the chart with d as the measure to play next. It ends after the last measure, at a Fine
// once a jump has asked for it, or at the bar limit.
std::vector<int> formOrder(const std::vector<ChartMeasure>& measures, const FormOptions& options) {
  const int count = static_cast<int>(measures.size());
  std::vector<int> order;
  if (!options.expandRepeats) {
    for (int k = 0; k < count; ++k) order.push_back(k);
    return order;
  }
  // The limit keeps a form with many repeats from growing without bound: 4 measures may give 64
  // bars, 12 may give 96.
  const int maxBars = options.maxBarsPerChorus.value_or(std::max(64, 8 * count));
  const auto at = [&](int k) -> const ChartMeasure& { return measures[static_cast<size_t>(k)]; };

  int segno = -1, fine = -1, toCoda = -1, coda = -1;
  // The first of each sign counts. Of the coda signs the first is where the player leaves and the
  // second where the coda begins.
  for (int k = 0; k < count; ++k) {
    if (at(k).segno && segno < 0) segno = k;
    if (at(k).fine && fine < 0) fine = k;
    if (at(k).coda) {
      if (toCoda < 0) toCoda = k;
      else if (coda < 0) coda = k;
    }
  }

  // pass counts from 1. passes is the total for the repeat under way, and stays 0 until its
  // closing bar is first reached.
  int d = 0, repeatStart = 0, pass = 1, passes = 0, lastClose = -1;
  bool jumpTaken = false, repeatsOff = false, alFine = false, alCoda = false;
  while (d >= 0 && d < count && static_cast<int>(order.size()) < maxBars) {
    const ChartMeasure& m = at(d);
    // A coda's own repeats are taken again, so the open sign counts wherever repeats are taken.
    if (!repeatsOff && opensRepeat(m) && d != repeatStart) {
      // Returning to the same open sign must not come here, or pass would start at 1 again on
      // every round.
      repeatStart = d;
      pass = 1;
      passes = 0;
    }
    const std::optional<int> ending = endingNumber(m);
    // After a jump the form is played through once: of a repeat's endings only its last.
    if (ending && repeatsOff) {
      int last = d, highest = *ending;
      for (int k = d + 1; k < count && !opensRepeat(at(k)); ++k)
        if (const auto e = endingNumber(at(k)); e && *e > highest) {
          highest = *e;
          last = k;
        }
      if (last != d) {
        d = last;
        continue;
      }
    } else if (ending && *ending != pass) {
      // On pass 2, a measure with ending 1 is skipped for the next one with ending 2. If there is
      // none, this measure is played after all.
      int next = -1;
      for (int k = d + 1; k < count && next < 0; ++k)
        if (endingNumber(at(k)) == pass) next = k;
      if (next >= 0) {
        d = next;
        continue;
      }
    }
    if (ending && *ending == pass && passes > 0 && pass == passes && d > lastClose) {
      // The last ending lies behind the closing bar, so the repeat is finished here. Measures 0 to
      // 3, with the repeat from 0, ending 1 closing at 2 and ending 2 at 3, play as 0 1 2 0 1 3.
      passes = 0;
      pass = 1;
      repeatStart = d;
      lastClose = -1;
    }
    order.push_back(d);
    // The bar with the Fine has been played by now; before the jump the sign has no effect.
    if (alFine && m.fine) break;
    if (alCoda && d == toCoda) {
      d = coda;
      alCoda = false;
      // Repeats count again in the coda, but jumpTaken stays set, so no second jump can follow.
      repeatsOff = false;
      repeatStart = d;
      pass = 1;
      passes = 0;
      continue;
    }
    // A bar that closes a repeat and jumps plays its repeat out first.
    if (closesRepeat(m) && !repeatsOff) {
      lastClose = d;
      // Counted on the first arrival and kept for the later passes.
      if (passes == 0) passes = passesOf(measures, repeatStart, d);
      if (pass < passes) {
        ++pass;
        d = repeatStart;
        continue;
      }
      // A later closing sign without an open sign of its own goes back to here.
      repeatStart = d + 1;
      passes = 0;
      pass = 1;
    }
    if (m.nav && !jumpTaken) {
      jumpTaken = true;
      const NavMark mark = *m.nav;
      // Without a segno the jump goes to the top. If the Fine or the coda pair is missing, its
      // flag stays off and the form plays on to the end.
      d = isSegnoJump(mark) && segno >= 0 ? segno : 0;
      alFine = isFineJump(mark) && fine >= 0;
      alCoda = isCodaJump(mark) && coda > toCoda && toCoda >= 0;
      repeatsOff = true;
      repeatStart = d;
      pass = 1;
      continue;
    }
    ++d;
  }
  return order;
}

CompiledChart compileChart(const std::vector<ChartMeasure>& measures, const CompileOptions& options) {
  CompiledChart out;
  out.chorusCount = std::max(1, options.chorusCount);
  if (!measures.empty() && measures.front().timeSig && readsAsMeter(*measures.front().timeSig))
    out.timeSig = *measures.front().timeSig;
  out.beatsPerBar = barQuarters(out.timeSig);
  const std::vector<int> order = formOrder(measures, options.form);
  out.barsPerChorus = static_cast<int>(order.size());
  if (order.empty()) return out;

  QString timeSig = QStringLiteral("4/4");
  std::optional<Grouping> grouping;
  std::optional<QString> section;
  std::optional<Harmony> lastWritten;  // the last measure that had chords of its own
  std::vector<Harmony> played;         // the harmony each played bar took
  double startBeat = 0;

  for (int chorus = 1; chorus <= out.chorusCount; ++chorus) {
    for (size_t k = 0; k < order.size(); ++k) {
      const ChartMeasure& m = measures[static_cast<size_t>(order[k])];
      if (m.timeSig && readsAsMeter(*m.timeSig)) {
        // A grouping fits one meter, so a new meter drops it. This has to come before the
        // measure's own grouping is taken.
        if (*m.timeSig != timeSig) grouping.reset();
        timeSig = *m.timeSig;
      }
      if (m.grouping && !m.grouping->empty()) grouping = m.grouping;
      if (m.section) section = m.section;

      CompiledBar bar;
      bar.index = static_cast<int>(out.bars.size());
      bar.sourceBar = order[k];
      bar.chorus = chorus;
      bar.section = section;
      bar.timeSig = timeSig;
      bar.grouping = grouping;
      bar.beats = barQuarters(timeSig);
      bar.startBeat = startBeat;
      bar.lastBarOfChorus = k + 1 == order.size();

      Harmony harmony;
      if (!m.chords.empty()) {
        harmony = {m.chords, m.eighths};
      } else if ((m.repeatBars == 2 || m.repeatCovered) && played.size() >= 2) {
        // played also holds borrowed harmonies, so this is the bar two back as played. After C and
        // G, a two-bar repeat takes C and the bar it covers takes G.
        harmony = played[played.size() - 2];
      } else if (lastWritten) {
        // An empty bar takes the whole last written harmony, not just its final chord.
        harmony = *lastWritten;
      }
      // Placed anew even when borrowed, so the starts fit this bar's own length and groups.
      const std::vector<double> starts = placeChords(harmony, bar.beats, timeSig, grouping);
      // The harmony before sustains over the bar line until this bar's first chord.
      if (lastWritten && !lastWritten->chords.empty() && !starts.empty() && starts.front() > 0)
        bar.chords.push_back({lastWritten->chords.back(), 0, starts.front()});
      for (size_t i = 0; i < starts.size(); ++i) {
        // A chord lasts until the next one starts or the bar ends. Starts at 0 and 2.5 in four
        // quarters give lengths of 2.5 and 1.5.
        const double end = i + 1 < starts.size() ? starts[i + 1] : bar.beats;
        bar.chords.push_back({harmony.chords[i], starts[i], std::max(0.0, end - starts[i])});
      }
      // Set after the chords are placed, because the sustained chord above needs the harmony from
      // before this bar.
      if (!m.chords.empty()) lastWritten = Harmony{m.chords, m.eighths};
      played.push_back(std::move(harmony));
      startBeat += bar.beats;
      out.bars.push_back(std::move(bar));
    }
  }
  // A second pass, since a section's end shows only in the bar that follows. A change of section
  // ends it, and so does any step other than to the next written measure, such as going back for a
  // repeat.
  for (size_t i = 0; i < out.bars.size(); ++i) {
    CompiledBar& bar = out.bars[i];
    const bool last = i + 1 == out.bars.size();
    bar.lastBarOfSection = last || bar.lastBarOfChorus || out.bars[i + 1].section != bar.section ||
                           out.bars[i + 1].sourceBar != bar.sourceBar + 1;
  }
  out.totalBeats = startBeat;
  return out;
}

}  // namespace tq::charts
