/*
 * Maps between playing time and the bars of a chart. Two builders lay the bars out as entries in
 * quarters, one in written order and one from a compiled arrangement, and the TimelineMap
 * constructor cleans the fields and indexes them. Lookups convert seconds to quarters, find the
 * pass, and search the entries within it; looping repeats the same entries with an offset of whole
 * passes. The entries must be sorted by start, because both the search and the early exit in
 * segments depend on it.
 */
#include "charts/timeline_map.h"

#include <algorithm>
#include <cmath>

namespace tq::charts {
namespace {

// Bounds the work and the result size when a looping map is asked for a very long range.
constexpr int kMaxPassesAfterFirst = 4096;

TimelineFields sane(TimelineFields f) {
  // Written as a negated comparison so that NaN fails it too. A passQ of 0 then means that there
  // is no pass to search or divide by.
  if (!(f.passQ > 0)) f.passQ = 0;
  f.barCount = std::max(0, f.barCount);
  if (!(f.bpm > 0) || !std::isfinite(f.bpm)) f.bpm = 120;
  return f;
}

}  // namespace

TimelineMap::TimelineMap(TimelineFields fields) : fields_(sane(std::move(fields))) {
  // -1 marks a bar that is never played. Only the first entry of a bar is kept: if bars 0, 1, 0, 2
  // are played, the index holds 0, 1, 3.
  firstEntry_.assign(static_cast<size_t>(fields_.barCount), -1);
  for (size_t i = 0; i < fields_.played.size(); ++i) {
    const int bar = fields_.played[i].bar;
    if (bar >= 0 && bar < fields_.barCount && firstEntry_[static_cast<size_t>(bar)] < 0)
      firstEntry_[static_cast<size_t>(bar)] = static_cast<int>(i);
  }
}

TimelineMap TimelineMap::withBpm(double bpm) const {
  // A tempo that is zero, negative or NaN keeps the current one. Entries are stored in quarters,
  // so a new tempo needs no other change.
  if (!(bpm > 0) || bpm == fields_.bpm) return *this;
  TimelineFields f = fields_;
  f.bpm = bpm;
  return TimelineMap(std::move(f));
}

// Gives the bar's first playing in the first pass, or -1 when the index is out of range or the bar
// is never played.
double TimelineMap::secondsForBar(int measure) const {
  if (measure < 0 || measure >= fields_.barCount || firstEntry_[static_cast<size_t>(measure)] < 0) return -1;
  return secondsForQ(fields_.played[static_cast<size_t>(firstEntry_[static_cast<size_t>(measure)])].startQ);
}

double TimelineMap::secondsAfterBar(int measure) const {
  if (measure < 0 || measure >= fields_.barCount || firstEntry_[static_cast<size_t>(measure)] < 0) return -1;
  // This is the end of the same first playing, not of a later repeat.
  return secondsForQ(fields_.played[static_cast<size_t>(firstEntry_[static_cast<size_t>(measure)])].endQ);
}

// With 16 quarters per pass, quarter 35 is in pass floor(35 / 16) = 2. Negative or NaN times give
// -1, as does any time past the first pass when the map does not loop.
int TimelineMap::passAtSeconds(double sec) const {
  if (!(sec >= 0)) return -1;
  if (fields_.passQ <= 0) return 0;
  const int pass = static_cast<int>(std::floor(qForSeconds(sec) / fields_.passQ));
  if (!fields_.loops && pass > 0) return -1;
  return pass;
}

std::optional<BarSegment> TimelineMap::playedAtSeconds(double sec) const {
  const int pass = passAtSeconds(sec);
  // passAtSeconds answers 0 for an empty pass length, so that case has to be caught here as well.
  if (pass < 0 || fields_.passQ <= 0 || fields_.played.empty()) return std::nullopt;
  const double offsetQ = pass * fields_.passQ;
  const double q = qForSeconds(sec) - offsetQ;
  const auto& played = fields_.played;
  // Finds the first entry that starts after q; the one before it is the only candidate. In the
  // example of quarter 35, q is 3 after taking off two passes.
  auto after = std::upper_bound(played.begin(), played.end(), q, [](double v, const PlayedBar& p) { return v < p.startQ; });
  if (after == played.begin()) return std::nullopt;
  const PlayedBar& entry = *std::prev(after);
  // Ends are exclusive, so a time on a bar line belongs to the next bar, and a gap between entries
  // has no bar.
  if (!(q < entry.endQ)) return std::nullopt;
  return BarSegment{entry.bar, secondsForQ(offsetQ + entry.startQ), secondsForQ(offsetQ + entry.endQ), pass};
}

int TimelineMap::barAtSeconds(double sec) const {
  const auto at = playedAtSeconds(sec);
  return at ? at->bar : -1;
}

std::vector<BarSegment> TimelineMap::segments(double fromSec, double toSec) const {
  std::vector<BarSegment> out;
  if (!(toSec > fromSec) || fields_.played.empty() || fields_.passQ <= 0) return out;
  fromSec = std::max(fromSec, 0.0);
  if (!(toSec > fromSec)) return out;
  const double passSec = passSeconds();
  int first = static_cast<int>(std::floor(fromSec / passSec));
  // The small step back keeps a range that ends exactly on a pass boundary from including the next
  // pass.
  int last = static_cast<int>(std::floor((toSec - 1e-9) / passSec));
  if (!fields_.loops) {
    if (first > 0) return out;
    last = 0;
  }
  last = std::min(last, first + kMaxPassesAfterFirst);
  for (int pass = first; pass <= last; ++pass) {
    const double offsetQ = pass * fields_.passQ;
    for (const PlayedBar& entry : fields_.played) {
      const double start = secondsForQ(offsetQ + entry.startQ);
      // Later entries start no earlier, so nothing more in this pass can overlap. The check below
      // only skips, since an entry after an unusable one may still count.
      if (start >= toSec) break;
      const double end = secondsForQ(offsetQ + entry.endQ);
      if (entry.bar < 0 || entry.bar >= fields_.barCount || end <= fromSec) continue;
      // Clipped to the asked range, so the first and last segment can be shorter than their bars.
      out.push_back({entry.bar, std::max(start, fromSec), std::min(end, toSec), pass});
    }
  }
  return out;
}

// Music begins at leadSec on the timeline and at takeStartSec in the take, so shift converts the
// first clock to the second. With start 3, lead 2 and duration 10, shift is 1: timeline 2 to 9 is
// searched and returned as 3 to 10. The lower limit of -shift drops whatever would fall before the
// take's own zero.
std::vector<BarSegment> TimelineMap::takeSegments(double takeStartSec, double durationSec, double leadSec) const {
  const double lead = std::isfinite(leadSec) && leadSec > 0 ? leadSec : 0;
  const double shift = takeStartSec - lead;
  std::vector<BarSegment> out = segments(std::max(lead, -shift), durationSec - shift);
  for (BarSegment& s : out) {
    s.tStart += shift;
    s.tEnd += shift;
  }
  return out;
}

std::vector<double> barLengthsQ(const std::vector<ChartMeasure>& measures, const QString& defaultMeter) {
  std::vector<double> out;
  out.reserve(measures.size());
  QString meter = defaultMeter;
  for (const ChartMeasure& m : measures) {
    // A meter holds until the next readable one; -1 is the fallback that exposes unreadable text.
    // Bars with no meter, 3/4 and no meter give 4, 3, 3 when the default is 4/4.
    if (m.timeSig && barQuarters(*m.timeSig, -1) > 0) meter = *m.timeSig;
    out.push_back(barQuarters(meter));
  }
  return out;
}

// True when each bar line falls on a whole beat counted from the start. One 7/8 bar is 3.5 quarter
// beats and fails, and a second one that brings the sum to 7 does not help; with denominator 8 it
// is 7 beats and passes.
bool barsAreSwingExact(const std::vector<double>& lengthsQ, int denominator) {
  const double beat = denominator > 0 ? 4.0 / denominator : 4.0;
  double sum = 0;
  for (double length : lengthsQ) {
    sum += length;
    const double beats = sum / beat;
    if (std::abs(beats - std::round(beats)) > 1e-6) return false;
  }
  return true;
}

TimelineMap arithmeticTimelineMap(const ArithmeticTimeline& input) {
  const std::vector<double> lengths = barLengthsQ(input.measures);
  TimelineFields f;
  f.kind = TimelineKind::arithmetic;
  double at = 0;
  for (size_t k = 0; k < lengths.size(); ++k) {
    // Every written bar is played once, in order: 4/4 then 3/4 gives 0 to 4 and 4 to 7, with a
    // pass of 7.
    f.played.push_back({static_cast<int>(k), at, at + lengths[k]});
    at += lengths[k];
  }
  f.passQ = at;
  f.barCount = static_cast<int>(input.measures.size());
  f.bpm = input.bpm;
  f.loops = input.loops;
  f.swingExact = barsAreSwingExact(lengths, input.denominator.value_or(4));
  return TimelineMap(std::move(f));
}

TimelineMap arrangerTimelineMap(const ArrangerTimeline& input) {
  TimelineFields f;
  f.kind = TimelineKind::arranger;
  std::vector<double> lengths;
  for (const CompiledBar& bar : input.arranger.bars) {
    // The same source bar may appear several times, so entries follow the playing order and
    // barCount is supplied separately.
    f.played.push_back({bar.sourceBar, bar.startBeat, bar.startBeat + bar.beats});
    lengths.push_back(bar.beats);
  }
  f.passQ = input.arranger.totalQ;
  f.barCount = input.barCount;
  f.bpm = input.bpm;
  f.loops = input.loops;
  // Without a given denominator it comes from the beat length: a beat of 0.5 quarters gives 8.
  const int denominator = input.denominator.value_or(
      input.arranger.beatQ > 0 ? static_cast<int>(std::lround(4.0 / input.arranger.beatQ)) : 4);
  // Supplied bar lengths replace the compiled ones for this check only; the entries keep the
  // compiled beats.
  f.swingExact = barsAreSwingExact(input.barQ ? *input.barQ : lengths, denominator);
  return TimelineMap(std::move(f));
}

}  // namespace tq::charts
