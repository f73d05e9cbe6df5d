#pragma once
// Chart cells grouped into bars: each `ChartMeasure` with its chords, their eighth-note positions, the
// section, meter, grouping, ending, repeat and navigation marks and its bar lines, and beside it the
// `MeasureSpan` of cells it came from. Also the ending brackets over the bars and the marks written as
// comments ("x3", "D.S. al Coda", "Fine"). Pure; any thread.

#include <QString>
#include <optional>
#include <vector>

#include "charts/chart_file.h"
#include "charts/chord_symbols.h"
#include "charts/meters.h"

namespace tq::charts {

// Ranked as closing bar lines rank: a stronger one replaces a weaker one.
enum class BarLine { plain, doubleBar, finalBar, repeat };

enum class NavMark { DC, DCFine, DCCoda, DS, DSFine, DSCoda };

struct NavEntry {
  NavMark mark;
  const char* id;
  const char* text;
};
inline constexpr NavEntry NAV_TEXT[] = {
    {NavMark::DC, "DC", "D.C."},           {NavMark::DCFine, "DC.Fine", "D.C. al Fine"},
    {NavMark::DCCoda, "DC.Coda", "D.C. al Coda"}, {NavMark::DS, "DS", "D.S."},
    {NavMark::DSFine, "DS.Fine", "D.S. al Fine"}, {NavMark::DSCoda, "DS.Coda", "D.S. al Coda"},
};
QString navId(NavMark mark);
QString navText(NavMark mark);

struct ChartMeasure {
  std::vector<MeasureChord> chords;
  std::optional<QString> section;
  std::optional<QString> timeSig;  // declared here ("3/4", "12/8"); nothing when inherited
  std::optional<Grouping> grouping;
  std::optional<QString> ending;
  bool segno = false;
  bool coda = false;
  bool fine = false;
  std::optional<int> repeats;  // 2 to 32
  std::optional<NavMark> nav;
  BarLine open = BarLine::plain;  // plain, doubleBar or repeat
  std::optional<BarLine> close;
  std::optional<std::vector<int>> eighths;  // one per chord, 0 = downbeat
  bool grid8 = false;
  std::optional<int> repeatBars;  // 1 or 2
  bool repeatCovered = false;
  bool operator==(const ChartMeasure&) const = default;
};

struct MeasureSpan {
  int start = 0;  // first cell, inclusive
  int end = 0;    // last cell, inclusive
  std::vector<int> chordCells;
  bool operator==(const MeasureSpan&) const = default;
};

struct ChartMeasures {
  std::vector<ChartMeasure> measures;
  std::vector<MeasureSpan> spans;
};

ChartMeasures cellsToMeasuresEx(const std::vector<ChartCell>& cells);
std::vector<ChartMeasure> cellsToMeasures(const std::vector<ChartCell>& cells);
// How many measures the cells make, without making them.
int measureCount(const std::vector<ChartCell>& cells);
// The most bars a chart may have: more than any song needs, few enough to show and play at once.
inline constexpr int MAX_CHART_BARS = 4096;

struct EndingGroup {
  int start = 0;  // measure indices, inclusive
  int end = 0;
  QString label;
  bool closeEnd = false;
  bool operator==(const EndingGroup&) const = default;
};

std::vector<EndingGroup> endingGroups(const std::vector<ChartMeasure>& measures);

// The comment without the format's position prefix ("*" and two digits), trimmed.
QString commentText(const QString& comment);
// "x3", "3x", "X 4": a count from 2 to 32.
std::optional<int> parseRepeatMark(const QString& text);
std::optional<NavMark> parseNavMark(const QString& text);
bool isFineMark(const QString& text);

}  // namespace tq::charts
