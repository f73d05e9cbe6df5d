#pragma once
// A take drawn under the bars it covers: which span of the take file falls in which bar (through the
// take's timeline map), reduced to a fixed number of columns per bar, and how those bar lanes sit in
// rows of bars. A bar played in several passes shows the loudest of them. Also the input meter's
// 24 segments. Pure; any thread.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "charts/timeline_map.h"
#include "waves/peaks.h"

namespace tq::scoretakes {

inline constexpr double LANE_H = 16;
inline constexpr double LANE_TOP = 8;
inline constexpr int LANE_COLS_PER_BAR = 24;
inline constexpr int REC_METER_SEGMENTS = 24;
inline constexpr const char* BASE_LANE_LABEL = "Backing Track";

struct BarLane {
  int bar = 0;
  std::vector<float> max, min, rms;  // one per column, display gain applied, within -1..1
};

struct TakeWindow {
  double takeStartSec = 0;
  double durationSec = 0;
  bool repaired = false;  // the stored duration was unusable; the decoded one is taken
};
TakeWindow drawableTakeWindow(double takeStartSec, double durationSec, double decodedDurationSec);

struct BarLaneInput {
  const waves::DecodedPeaks* peaks = nullptr;  // none: lanes of zeros
  const charts::TimelineMap* map = nullptr;
  double takeStartSec = 0;
  double durationSec = 0;
  double originSec = 0;
  int colsPerBar = LANE_COLS_PER_BAR;
};
std::vector<BarLane> buildBarLanes(const BarLaneInput& in);
// One bar's lane at exactly `in.colsPerBar` columns (at least 1), none when the take misses the bar:
// the notation view draws a column for every two pixels of an engraved bar.
std::optional<BarLane> buildBarLane(const BarLaneInput& in, int bar);
inline constexpr int NOTATION_LANE_MAX_COLS = 400;
int notationLaneColumns(double barWidthPx);

struct BarPlacement {
  double barW = 0;
  double gutter = 0;
  double x(double column) const { return gutter + column * barW; }
};
BarPlacement barLaneX(double width, double perRow, double gutter = 0);

struct WaveRun {
  int row = 0;
  int col0 = 0;
  int bars = 0;
};
// Lanes of neighbouring bars in one row join one run.
std::vector<WaveRun> waveRuns(const std::vector<BarLane>& lanes, double perRow);

// What the notation view gets of a take: its bars with the span of peaks time each covers.
struct WaveSegment {
  int bar = 0;
  double tStart = 0, tEnd = 0;
};
std::vector<WaveSegment> waveSegments(const charts::TimelineMap& map, const TakeWindow& window, double originSec,
                                      double decodedDurationSec);
// Equal signatures: the lane need not be sent again.
QString waveShipSig(int bins, int dataLength, const std::vector<WaveSegment>& segments);

// The 24-segment input meter: segments lit, the zone of segment i (1-based), the value shown.
enum class MeterColour { green, amber, red };
int recMeterLit(double level);
MeterColour recMeterColour(int segment);
QString recMeterText(double level);

// "m:ss" of a non-negative number of seconds.
QString clockText(double sec);

}  // namespace tq::scoretakes
