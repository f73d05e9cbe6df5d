#pragma once
// Meters and beat grouping of chart bars: meter texts ("7/8"), the default and preset groupings of their
// pulses (7/8 as 2 + 2 + 3), and the bar meter with its slots, back beats and onset grid that the band
// plays from. Half-note meters count as twice as many quarters (3/2 is 6/4). Pure functions, any thread.

#include <QString>
#include <optional>
#include <vector>

namespace tq::charts {

struct TimeSig {
  int num = 4;
  int den = 4;
  bool operator==(const TimeSig&) const = default;
};

// Pulse counts of the groups of a bar, in order (2 + 2 + 3).
using Grouping = std::vector<int>;

// "n/d" with spaces allowed around the numbers and the slash; `fallback` when the text does not read or
// holds a zero, 4/4 when the fallback does not read either.
TimeSig parseTimeSig(const QString& text, const QString& fallback = QStringLiteral("4/4"));
double barQuarters(const QString& text, double fallback = 4);
double pulseQuarters(int denominator);

Grouping groups8(int pulses);
Grouping groups4(int pulses);
Grouping meterGroups(double numerator, int denominator);

bool groupingFits(const Grouping& grouping, const QString& meter);
std::optional<Grouping> parseGrouping(const QString& text);
QString formatGrouping(const Grouping& grouping);
QString groupingLabel(const QString& meter, const std::optional<Grouping>& grouping);
// The default grouping, the meter's presets, then rotations of a mixed default; at most `max`.
std::vector<Grouping> groupingOptions(const QString& meter, int max = 3);

enum class GroupRole { head, S, K };

struct BeatGroup {
  double at = 0;   // quarters from the bar start
  double len = 0;  // quarters
  int pulses = 0;
  GroupRole role = GroupRole::head;
  bool tail = false;  // the bar's last group
  bool operator==(const BeatGroup&) const = default;
};

std::vector<BeatGroup> barGroups(const QString& meter, const std::optional<Grouping>& grouping);
std::vector<double> groupStarts(const std::vector<BeatGroup>& groups);

struct BarMeter {
  double beats = 4;  // bar length in quarters
  double pulse = 1;  // quarters per pulse
  int pulses = 4;
  std::vector<BeatGroup> cells;
  std::optional<Grouping> grouping;  // the grouping asked for, when it fits
};

BarMeter barMeterOf(const QString& meter, const std::optional<Grouping>& grouping);
const BarMeter& fourFour();
// Pulses shorter than a quarter (eighth and sixteenth meters).
bool isPulseMeter(const BarMeter& meter);

struct Slot {
  double at = 0;  // quarters from the walk's start
  double len = 0;
  bool operator==(const Slot&) const = default;
};

std::vector<Slot> walkSlotsFor(const BarMeter& meter, double fromQuarters, double lengthQuarters);
std::vector<double> backBeatsOf(const BarMeter& meter);
// The bar's onset points from strongest to weakest.
std::vector<double> metricGrid(const BarMeter& meter);
double barSplitOf(const BarMeter& meter);
int barsPerCycleFor(double cycleBeats, double barBeats);

// The chart annotation of a meter: "T34", "T12" for 12/8, "TS7/16" where two digits cannot hold it,
// "T44" for a text that is no meter.
QString timeAnnot(const QString& meter);
// a × 4 / b for "a/b" with both above 0, else `fallback`.
double quarterBeats(const QString& meter, double fallback = 4);

}  // namespace tq::charts
