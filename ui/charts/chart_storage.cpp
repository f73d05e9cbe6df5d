/*
 * Creates charts on disk: it names the file, writes the JSON text through AppFiles and builds the
 * cells of an empty chart. createChartFile makes the folder first and then goes through
 * chartFilePath and writeChartFile; an existing chart can be saved with writeChartFile alone.
 */
#include "charts/chart_storage.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "foundation/app_files.h"

namespace tq::charts {

// A run of other characters becomes one underscore: "Blue in Green?" gives "Blue_in_Green_".
// Different titles can give the same name, so uniqueness rests on the time and index in the path.
QString safeChartTitle(const QString& title) {
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.\\-]+"));
  QString safe = (title.isEmpty() ? QStringLiteral("chart") : title);
  safe.replace(unsafe, QStringLiteral("_"));
  return safe.isEmpty() ? QStringLiteral("chart") : safe;
}

// The title goes in last and has no percent signs left by then, so it cannot disturb the
// placeholders.
QString chartFilePath(std::int64_t epochMs, int index, const QString& title) {
  return QString::fromLatin1(foundation::documentDirectory) + QStringLiteral("scores/%1_%2_%3.ireal.json")
                                                                   .arg(epochMs)
                                                                   .arg(index)
                                                                   .arg(safeChartTitle(title));
}

std::optional<QString> createChartFile(const foundation::AppFiles& files, const Clock& clock, const ChartFile& chart) {
  // A failure here shows up as the write's failure below.
  (void)files.makeDirectory(QString::fromLatin1(foundation::documentDirectory) + QStringLiteral("scores"));
  const QString path = chartFilePath(clock.nowMs(), 0, chart.title);
  if (!writeChartFile(files, path, chart)) return std::nullopt;
  return path;
}

tq::Status writeChartFile(const foundation::AppFiles& files, const QString& path, const ChartFile& chart) {
  const std::string text = chartFileText(chart);
  return files.writeAsBytes(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

std::vector<ChartCell> newChartCells(double bars, const QString& timeSig, const std::optional<Grouping>& grouping) {
  // A count that is not finite gives 1 bar, 0 also gives 1, and 12.7 gives 12.
  const int count = std::isfinite(bars) ? static_cast<int>(std::clamp(std::trunc(bars), 1.0, double(kMaxNewChartBars))) : 1;
  QStringList firstAnnots = {QStringLiteral("*A"), timeAnnot(timeSig)};
  if (grouping && groupingFits(*grouping, timeSig)) {
    QStringList parts;
    for (int n : *grouping) parts.push_back(QString::number(n));
    const QString text = parts.join(u'+');
    QStringList defaults;
    for (const BeatGroup& g : barGroups(timeSig, std::nullopt)) defaults.push_back(QString::number(g.pulses));
    // A grouping is noted only if it differs from what barGroups gives by default for the meter;
    // {2, 3} is then written as "G2+3".
    if (text != defaults.join(u'+')) firstAnnots.push_back(u'G' + text);
  }
  // Four cells per bar whatever the meter. Two bars give 8 cells, with "[" on cell 0, "(" on cell
  // 4 and "Z" on cell 7.
  std::vector<ChartCell> cells(static_cast<size_t>(count) * 4);
  for (int bar = 0; bar < count; ++bar) cells[static_cast<size_t>(bar) * 4].bars = QStringLiteral("(");
  // Must follow the loop, which has already put "(" on the first cell. At least one bar exists, so
  // front and back are valid.
  cells.front().bars = QStringLiteral("[");
  cells.front().annots = firstAnnots;
  cells.back().bars += u'Z';
  return cells;
}

}  // namespace tq::charts
