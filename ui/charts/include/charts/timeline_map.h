#pragma once
// Seconds against played bars, for takes recorded over a chart or the click: one pass of played entries
// (a chart measure with its start and end in quarters), repeated when the playback loops. Built either
// from the measures in written order (plain click playback) or from an arranger's compiled chorus (band
// playback). Queries are bisections; a measure that is not played answers -1 or nothing. Pure; any thread.

#include <optional>
#include <vector>

#include "charts/chart_compile.h"

namespace tq::charts {

enum class TimelineKind { arithmetic, arranger };

struct PlayedBar {
  int bar = 0;  // chart measure
  double startQ = 0;
  double endQ = 0;
  bool operator==(const PlayedBar&) const = default;
};

struct BarSegment {
  int bar = 0;
  double tStart = 0;  // seconds
  double tEnd = 0;
  int pass = 0;
  bool operator==(const BarSegment&) const = default;
};

struct TimelineFields {
  TimelineKind kind = TimelineKind::arithmetic;
  std::vector<PlayedBar> played;  // one pass, in order
  double passQ = 0;
  int barCount = 0;
  double bpm = 120;  // quarter notes a minute
  bool loops = true;
  bool swingExact = true;
};

class TimelineMap {
 public:
  explicit TimelineMap(TimelineFields fields);

  TimelineKind kind() const { return fields_.kind; }
  const std::vector<PlayedBar>& played() const { return fields_.played; }
  double passQ() const { return fields_.passQ; }
  int barCount() const { return fields_.barCount; }
  double bpm() const { return fields_.bpm; }
  bool loops() const { return fields_.loops; }
  bool swingExact() const { return fields_.swingExact; }
  double secPerQuarterBeat() const { return 60.0 / fields_.bpm; }
  double passSeconds() const { return fields_.passQ * secPerQuarterBeat(); }

  TimelineMap withBpm(double bpm) const;
  double secondsForQ(double q) const { return q * secPerQuarterBeat(); }
  double qForSeconds(double sec) const { return sec / secPerQuarterBeat(); }
  double secondsForBar(int measure) const;
  double secondsAfterBar(int measure) const;
  int barAtSeconds(double sec) const;
  int passAtSeconds(double sec) const;
  std::optional<BarSegment> playedAtSeconds(double sec) const;
  std::vector<BarSegment> segments(double fromSec, double toSec) const;
  // Segments in the take's own time: the take started at `takeStartSec` of music time, `leadSec` of it
  // before the music (a count-in) holds no bar.
  std::vector<BarSegment> takeSegments(double takeStartSec, double durationSec, double leadSec = 0) const;

 private:
  TimelineFields fields_;
  std::vector<int> firstEntry_;  // per measure: index of its first played entry, or -1
};

// Quarter length of every measure, the meter carried forward from `defaultMeter`.
std::vector<double> barLengthsQ(const std::vector<ChartMeasure>& measures, const QString& defaultMeter = QStringLiteral("4/4"));
// Every running sum of the lengths falls on a whole beat of the denominator.
bool barsAreSwingExact(const std::vector<double>& lengthsQ, int denominator);

struct ArithmeticTimeline {
  std::vector<ChartMeasure> measures;
  double bpm = 120;
  std::optional<int> denominator;
  bool loops = true;
};
TimelineMap arithmeticTimelineMap(const ArithmeticTimeline& input);

struct ArrangerChorus {
  std::vector<CompiledBar> bars;
  double totalQ = 0;
  double beatQ = 1;  // quarters a beat of the chart's meter
};
struct ArrangerTimeline {
  ArrangerChorus arranger;
  int barCount = 0;
  double bpm = 120;
  bool loops = true;
  std::optional<std::vector<double>> barQ;  // the chart's bar lengths, when known
  std::optional<int> denominator;
};
TimelineMap arrangerTimelineMap(const ArrangerTimeline& input);

}  // namespace tq::charts
