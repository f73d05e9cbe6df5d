/*
 * Turns a take's peaks and the score's timeline map into what is drawn and shown: columns per bar,
 * the runs those bars form on each row, and the stretches of file time behind them. Both lane
 * builders go through lanesOf, which asks the map which parts of the take fall in which bar and
 * folds each part into that bar's columns; waveRuns then groups the finished lanes by row. The
 * remaining functions are plain conversions for layout, the level meter and clock text. Nothing
 * here keeps state between calls.
 */
#include "scoretakes/lanes.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tq::scoretakes {

// A window without positive length falls back to the decoded length. With start 1, duration 0 and
// decoded 4 it becomes 1 to 4; with start 5 the start lies past the audio, so it becomes 0 to 4.
// If decoded is unusable too, the empty window is returned without the repaired mark.
TakeWindow drawableTakeWindow(double start, double duration, double decoded) {
  TakeWindow w;
  w.takeStartSec = std::isfinite(start) ? std::max(0.0, start) : 0;
  w.durationSec = std::isfinite(duration) ? duration : 0;
  if (w.durationSec - w.takeStartSec > 0) return w;
  if (std::isfinite(decoded) && decoded > 0) {
    w.durationSec = decoded;
    if (!(w.takeStartSec < decoded)) w.takeStartSec = 0;
    w.repaired = true;
  }
  return w;
}

namespace {

// The lanes of the bars `only` admits, at `cols` columns.
std::vector<BarLane> lanesOf(const BarLaneInput& in, int cols, const std::function<bool(int)>& only) {
  if (!in.map) return {};
  const std::vector<charts::BarSegment> segments = in.map->takeSegments(in.takeStartSec, in.durationSec, in.originSec);
  if (segments.empty()) return {};
  const bool peaks = in.peaks && in.peaks->bins > 0;
  // Segments are in take seconds, while the peaks have their own length. Peaks of 9.8 s for a 10 s
  // take put second 5 at 4.9.
  const double scale = peaks && in.durationSec > 0 ? in.peaks->durationSec / in.durationSec : 1;
  const double gain = peaks ? waves::waveViewGain(*in.peaks) : 1;
  std::map<int, BarLane> lanes;
  std::vector<waves::PeakColumn> columns;
  for (const charts::BarSegment& s : segments) {
    if (s.bar < 0 || !only(s.bar)) continue;
    // A bar played more than once has several segments, and they share one lane. The ordered map
    // also hands the lanes out by rising bar number, which waveRuns needs to join neighbours.
    auto [it, fresh] = lanes.try_emplace(s.bar);
    BarLane& lane = it->second;
    if (fresh) {
      lane.bar = s.bar;
      lane.max.assign(cols, 0);
      lane.min.assign(cols, 0);
      lane.rms.assign(cols, 0);
    }
    // Without peaks the bar still gets its lane, with every column at zero.
    if (!peaks) continue;
    waves::columnsForView(*in.peaks, s.tStart * scale, s.tEnd * scale, cols, columns);
    for (int k = 0; k < cols; ++k) {
      const waves::PeakColumn& c = columns[k];
      // Passes are merged by their extremes: 0.3 over an earlier 0.5 leaves 0.5. The gain is
      // applied first, then the result is held within full scale.
      lane.max[k] = std::max(lane.max[k], static_cast<float>(std::min(1.0, c.max * gain)));
      lane.min[k] = std::min(lane.min[k], static_cast<float>(std::max(-1.0, c.min * gain)));
      lane.rms[k] = std::max(lane.rms[k], static_cast<float>(std::min(1.0, std::abs(c.rms) * gain)));
    }
  }
  std::vector<BarLane> out;
  out.reserve(lanes.size());
  for (auto& [bar, lane] : lanes) out.push_back(std::move(lane));
  return out;
}

}  // namespace

std::vector<BarLane> buildBarLanes(const BarLaneInput& in) {
  return lanesOf(in, std::max(4, in.colsPerBar > 0 ? in.colsPerBar : LANE_COLS_PER_BAR), [](int) { return true; });
}

std::optional<BarLane> buildBarLane(const BarLaneInput& in, int bar) {
  std::vector<BarLane> one = lanesOf(in, std::max(1, in.colsPerBar), [bar](int b) { return b == bar; });
  if (one.empty()) return std::nullopt;
  return std::move(one.front());
}

// One column for every two pixels, so a width of 100 asks for 50 before the cap.
int notationLaneColumns(double barWidthPx) {
  if (!std::isfinite(barWidthPx)) return 1;
  return static_cast<int>(std::clamp<long>(std::lround(barWidthPx / 2), 1, NOTATION_LANE_MAX_COLS));
}

namespace {
int perRowCount(double perRow) { return perRow > 0 && std::isfinite(perRow) ? std::max(1, static_cast<int>(std::floor(perRow))) : 1; }
}  // namespace

// Width 420, gutter 20 and 4 bars a row give bars 100 wide starting at x 20. A gutter wider than
// the item is cut to its width, leaving bars of width 0.
BarPlacement barLaneX(double width, double perRow, double gutter) {
  const int n = perRowCount(perRow);
  const double w = std::isfinite(width) ? std::max(0.0, width) : 0;
  const double g = std::isfinite(gutter) && gutter > 0 ? std::min(gutter, w) : 0;
  return {std::max(0.0, w - g) / n, g};
}

// With 4 bars a row, bars 2, 3, 4 and 6 give three runs: 2 and 3 on row 0, then 4 alone and 6
// alone on row 1. A run ends at a row's edge or at a missing bar.
std::vector<WaveRun> waveRuns(const std::vector<BarLane>& lanes, double perRow) {
  const int n = perRowCount(perRow);
  std::vector<WaveRun> runs;
  int last = -2;
  for (const BarLane& lane : lanes) {
    if (lane.bar < 0) continue;
    const int row = lane.bar / n, col = lane.bar % n;
    if (!runs.empty() && runs.back().row == row && lane.bar == last + 1 && col == runs.back().col0 + runs.back().bars)
      ++runs.back().bars;
    else
      runs.push_back({row, col, 1});
    last = lane.bar;
  }
  return runs;
}

std::vector<WaveSegment> waveSegments(const charts::TimelineMap& map, const TakeWindow& window, double originSec,
                                      double decoded) {
  const double ratio = decoded > 0 && window.durationSec > 0 ? decoded / window.durationSec : 1;
  std::vector<WaveSegment> out;
  for (const charts::BarSegment& s : map.takeSegments(window.takeStartSec, window.durationSec, originSec))
    if (s.bar >= 0) out.push_back({s.bar, s.tStart * ratio, s.tEnd * ratio});
  return out;
}

QString waveShipSig(int bins, int dataLength, const std::vector<WaveSegment>& segments) {
  const auto end = [](const WaveSegment* s, bool first) {
    if (!s) return QStringLiteral("-");
    return QString::number(s->bar) + QLatin1Char('@') + QString::number(first ? s->tStart : s->tEnd, 'f', 3);
  };
  return QString::number(bins) + QLatin1Char(':') + QString::number(dataLength) + QLatin1Char(':') +
         QString::number(segments.size()) + QLatin1Char(':') + end(segments.empty() ? nullptr : &segments.front(), true) +
         QLatin1Char(':') + end(segments.empty() ? nullptr : &segments.back(), false);
}

int recMeterLit(double level) {
  if (!std::isfinite(level)) return 0;
  return static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * REC_METER_SEGMENTS));
}

MeterColour recMeterColour(int segment) {
  if (segment >= 23) return MeterColour::red;
  if (segment >= 19) return MeterColour::amber;
  return MeterColour::green;
}

// Levels up to 0.0005, about -66 dB, read as minus infinity, which also keeps zero out of the
// logarithm. A level of 0.5 gives -6 dB.
QString recMeterText(double level) {
  if (!(std::isfinite(level) && level > 0.0005)) return QStringLiteral("\u2212\u221e");
  // Halves round up, as the interface's rounding does.
  const long db = static_cast<long>(std::floor(20 * std::log10(level) + 0.5));
  return QString::number(db) + QStringLiteral(" dB");
}

// Seconds are cut, not rounded: 65.9 reads 1:05. Minutes run on past 59, so an hour reads 60:00.
QString clockText(double sec) {
  const long s = std::isfinite(sec) ? static_cast<long>(std::floor(std::max(0.0, sec))) : 0;
  return QString::number(s / 60) + QLatin1Char(':') + QString::number(s % 60).rightJustified(2, QLatin1Char('0'));
}

}  // namespace tq::scoretakes
