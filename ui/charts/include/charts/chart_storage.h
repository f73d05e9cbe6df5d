#pragma once
// Chart files in the app files: "scores/<ms>_<index>_<safe title>.ireal.json" in the documents folder,
// written whole through a temporary file and a rename (the app files' writes), and the cells of a new
// empty chart. Main thread (blocking file calls).

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "charts/chart_file.h"
#include "charts/meters.h"

namespace tq {
class Clock;
}
namespace tq::foundation {
class AppFiles;
}

namespace tq::charts {

inline constexpr int kMaxNewChartBars = 96;
// The names `chartFilePath` gives, as a whole-name pattern.
inline constexpr const char* kChartFileNames = "[0-9]{10,}_[0-9]+_[A-Za-z0-9_.\\-]+\\.ireal\\.json";

// The title with every run of characters other than ASCII letters, digits, "_", "." and "-" made "_";
// "chart" for an empty title.
QString safeChartTitle(const QString& title);
// "opfs://Documents/scores/<ms>_<index>_<safe title>.ireal.json".
QString chartFilePath(std::int64_t epochMs, int index, const QString& title);

// A new chart file named from the clock's time and index 0; its path, or nothing on any failure.
std::optional<QString> createChartFile(const foundation::AppFiles& files, const Clock& clock, const ChartFile& chart);
// Replaces the chart file at `path`; the failure's reason when not (the old file then stays as it was).
tq::Status writeChartFile(const foundation::AppFiles& files, const QString& path, const ChartFile& chart);

// Bars of four empty cells (1 to 96 bars), the first opening section A with the meter and, when it is
// not the meter's default, the grouping; the last closing with the final bar line.
std::vector<ChartCell> newChartCells(double bars, const QString& timeSig, const std::optional<Grouping>& grouping);

}  // namespace tq::charts
