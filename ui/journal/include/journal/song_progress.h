#pragma once
// How a song's level and tempo follow from its sections, the colour of a study level, and the
// geometry of the two tempo charts of the song page (the sparkline and the tempo-history plot).
// Song and section rows are keyed as the repository answers them (studyLevel, currentBpm, bpmCurrent).
// Pure functions apart from the local time zone of the date labels.

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/js_json.h"

namespace tq::journal {

inline constexpr int PROGRESS_LEVEL_MAX = 10;

int songLevel(const tq::Json& song, const std::vector<tq::Json>& sections);

struct SongBpm {
  std::optional<long long> current;
  long long target = 0;
  bool fromSections = false;
  bool operator==(const SongBpm&) const = default;
};
SongBpm songBpm(const tq::Json& song, const std::vector<tq::Json>& sections);

// Song id to its sections in the given order; songs without sections are absent (NO_SECTIONS).
std::map<std::string, std::vector<tq::Json>> groupSectionsByPiece(const std::vector<tq::Json>& sections);
const std::vector<tq::Json>& NO_SECTIONS();

// "#" and six upper-case hexadecimal digits, from "#F4554A" (level 1 and below) to "#4ADE80" (10).
QString progressColor(double level);

struct ChartPoint {
  double x = 0, y = 0;
  bool operator==(const ChartPoint&) const = default;
};

// The sparkline's points; empty (nothing drawn) without width or with fewer than two values.
std::vector<ChartPoint> sparklinePoints(const std::vector<double>& values, double width, double height = 56);

struct BpmPoint {
  double bpm = 0;
  std::int64_t date = 0;
};
struct DateLabel {
  double x = 0;     // the tick's position
  double left = 0;  // the 56-point box, kept inside the plot
  QString text;
};
struct HistoryChart {
  bool drawn = false;
  double x0 = 40, x1 = 0, baseY = 176;
  double lo = 0, hi = 0;
  std::vector<ChartPoint> points;  // dots radius 3, the last 4.5
  double targetY = 0;
  bool targetLabelBelow = false;
  std::vector<DateLabel> dateLabels;
};
inline constexpr double HISTORY_PLOT_HEIGHT = 200;
HistoryChart historyChart(const std::vector<BpmPoint>& points, double targetBpm, double width);

}  // namespace tq::journal
