/*
 * Reads meters and beat groupings and derives from them what a bar looks like in time. Positions
 * and lengths are in quarter notes, while group sizes are in pulses of the counted meter.
 * barGroups lays the groups out along the bar, barMeterOf packs them into a BarMeter, and the
 * walking slots, back beats and metric grid are computed from that. A grouping that does not fit
 * its meter is ignored in favour of the default one.
 */
#include "charts/meters.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>

#include "internal/numbers.h"
#include "rhythm/meter.h"

namespace tq::charts {
namespace {

// Positions are sums and products of doubles, so they are compared with this tolerance.
constexpr double kEpsilon = 1e-9;

// Checks the form only; zero passes here, and callers that divide by the denominator test for it
// first.
std::optional<TimeSig> readMeter(const QString& text) {
  const qsizetype slash = text.indexOf(u'/');
  if (slash < 0) return std::nullopt;
  auto num = internal::readDigits(QStringView(text).left(slash).trimmed());
  auto den = internal::readDigits(QStringView(text).mid(slash + 1).trimmed());
  if (!num || !den) return std::nullopt;
  return TimeSig{*num, *den};
}

// Half-note meters are counted in quarters: n/2 reads as 2n/4.
TimeSig countedMeter(const QString& meter) {
  TimeSig ts = parseTimeSig(meter);
  // So 3/2 is counted as 6/4, and a grouping for it has to add up to 6.
  if (ts.den == 2) return TimeSig{ts.num * 2, 4};
  return ts;
}

// Looked up by the meter as written. An entry whose sum does not match the meter would be dropped
// by groupingOptions.
const std::map<QString, std::vector<Grouping>>& presets() {
  static const std::map<QString, std::vector<Grouping>> table = {
      {"5/8", {{3, 2}}},
      {"6/8", {{2, 2, 2}}},
      {"7/8", {{3, 2, 2}, {2, 3, 2}}},
      {"8/8", {{2, 2, 2, 2}}},
      {"9/8", {{2, 2, 2, 3}}},
      {"10/8", {{2, 2, 3, 3}, {3, 2, 3, 2}}},
      {"11/8", {{2, 2, 3, 2, 2}, {4, 4, 3}}},
      {"12/8", {{4, 4, 4}}},
      {"5/4", {{2, 3}}},
      {"7/4", {{3, 4}}},
      {"9/4", {{4, 5}, {2, 2, 2, 3}}},
      {"10/4", {{5, 5}}},
      {"11/4", {{3, 4, 4}, {4, 3, 4}}},
  };
  return table;
}

// The point nearest the middle of [lo, hi) (the later on a tie), then both halves the same way,
// interleaved.
std::vector<double> bisectOrder(const std::vector<double>& points, double lo, double hi) {
  if (points.empty()) return {};
  const double middle = (lo + hi) / 2;
  size_t pick = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    // With points 1 and 2 in a span of 0 to 3, both lie 0.5 from the middle, and the "<=" picks 2.
    if (std::abs(points[i] - middle) <= std::abs(points[pick] - middle) + kEpsilon) pick = i;
  }
  const double chosen = points[pick];
  // Splitting by index works only if the points are sorted, which addLayer does beforehand.
  std::vector<double> left(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(pick));
  std::vector<double> right(points.begin() + static_cast<std::ptrdiff_t>(pick) + 1, points.end());
  left = bisectOrder(left, lo, chosen);
  right = bisectOrder(right, chosen, hi);
  std::vector<double> out{chosen};
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    if (i < left.size()) out.push_back(left[i]);
    if (i < right.size()) out.push_back(right[i]);
  }
  return out;
}

}  // namespace

// Tries the text, then the fallback, then a default TimeSig; a part that is zero counts as
// unreadable.
TimeSig parseTimeSig(const QString& text, const QString& fallback) {
  auto read = readMeter(text);
  if (read && read->num > 0 && read->den > 0) return *read;
  auto backup = readMeter(fallback);
  if (backup && backup->num > 0 && backup->den > 0) return *backup;
  return TimeSig{};
}

double barQuarters(const QString& text, double fallback) {
  auto read = readMeter(text);
  if (!read || read->num <= 0 || read->den <= 0) return fallback;
  // "6/8" gives 6 * 4 / 8 = 3 and "7/8" gives 3.5.
  return read->num * 4.0 / read->den;
}

double pulseQuarters(int denominator) { return 4.0 / denominator; }

// The metronome counts its beat groups by the same rules.
Grouping groups8(int pulses) { return rhythm::compoundGroups(pulses); }
Grouping groups4(int pulses) { return rhythm::meterGroups(pulses, 4); }
Grouping meterGroups(double numerator, int denominator) { return rhythm::meterGroups(numerator, denominator); }

bool groupingFits(const Grouping& grouping, const QString& meter) {
  if (grouping.empty()) return false;
  // The wide type keeps the sum of large group sizes from overflowing an int.
  long long sum = 0;
  for (int pulses : grouping) {
    if (pulses < 1) return false;
    sum += pulses;
  }
  return sum == countedMeter(meter).num;
}

// For 7/8 grouped 3, 2, 2 the pulse is 0.5, so the groups start at 0, 1.5 and 2.5 with lengths
// 1.5, 1 and 1. Their roles are head, S and K, and the last one is marked as the tail.
std::vector<BeatGroup> barGroups(const QString& meter, const std::optional<Grouping>& grouping) {
  const TimeSig ts = countedMeter(meter);
  const double pulse = pulseQuarters(ts.den);
  const Grouping sizes = grouping && groupingFits(*grouping, meter) ? *grouping : meterGroups(ts.num, ts.den);
  std::vector<BeatGroup> out;
  int before = 0;
  for (size_t k = 0; k < sizes.size(); ++k) {
    BeatGroup g;
    g.at = before * pulse;
    g.len = sizes[k] * pulse;
    g.pulses = sizes[k];
    g.role = k == 0 ? GroupRole::head : (k % 2 == 1 ? GroupRole::S : GroupRole::K);
    g.tail = k + 1 == sizes.size();
    out.push_back(g);
    before += sizes[k];
  }
  return out;
}

std::vector<double> groupStarts(const std::vector<BeatGroup>& groups) {
  std::vector<double> out;
  for (const BeatGroup& g : groups) out.push_back(g.at);
  return out;
}

std::optional<Grouping> parseGrouping(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  QStringList parts;
  static const QRegularExpression separators(QStringLiteral("[+,\\s]+"));
  if (trimmed.contains(separators)) {
    parts = trimmed.split(separators);
  } else {
    // Without separators each character is its own group: "322" is 3, 2, 2. A group of 10 or more
    // therefore needs a separator, as in "10+2".
    for (QChar c : trimmed) parts.push_back(QString(c));
  }
  Grouping out;
  for (const QString& part : parts) {
    auto n = internal::readDigits(part);
    if (!n || *n < 1) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

QString formatGrouping(const Grouping& grouping) {
  QStringList parts;
  for (int n : grouping) parts.push_back(QString::number(n));
  return parts.join(QStringLiteral(" + "));
}

QString groupingLabel(const QString& meter, const std::optional<Grouping>& grouping) {
  Grouping sizes;
  for (const BeatGroup& g : barGroups(meter, grouping)) sizes.push_back(g.pulses);
  return formatGrouping(sizes);
}

// Offers the default grouping first, then the presets, then rotations of the default. The order
// matters because the list stops growing at the maximum.
std::vector<Grouping> groupingOptions(const QString& meter, int max) {
  const TimeSig ts = parseTimeSig(meter);
  const TimeSig counted = countedMeter(meter);
  const Grouping first = meterGroups(counted.num, counted.den);
  std::vector<Grouping> out;
  auto offer = [&](const Grouping& g) {
    if (static_cast<int>(out.size()) >= max) return;
    // Fit is checked against the counted meter, and a grouping already in the list is not added
    // twice.
    if (!groupingFits(g, meter)) return;
    if (std::find(out.begin(), out.end(), g) != out.end()) return;
    out.push_back(g);
  };
  offer(first);
  auto found = presets().find(QStringLiteral("%1/%2").arg(ts.num).arg(ts.den));
  if (found != presets().end()) {
    for (const Grouping& g : found->second) offer(g);
  }
  // Rotating equal groups changes nothing, so this runs only when two neighbours differ. A default
  // of 3, 2, 2 would add 2, 2, 3 and 2, 3, 2.
  const bool mixed = std::adjacent_find(first.begin(), first.end(), std::not_equal_to<>()) != first.end();
  if (mixed) {
    for (size_t k = 1; k < first.size(); ++k) {
      Grouping rotated = first;
      std::rotate(rotated.begin(), rotated.begin() + static_cast<std::ptrdiff_t>(k), rotated.end());
      offer(rotated);
    }
  }
  return out;
}

BarMeter barMeterOf(const QString& meter, const std::optional<Grouping>& grouping) {
  const TimeSig ts = countedMeter(meter);
  BarMeter out;
  out.pulse = pulseQuarters(ts.den);
  out.pulses = ts.num;
  out.beats = ts.num * out.pulse;
  out.cells = barGroups(meter, grouping);
  // Stored only when it fits, so a BarMeter with a grouping set has cells that follow it.
  if (grouping && groupingFits(*grouping, meter)) out.grouping = grouping;
  return out;
}

const BarMeter& fourFour() {
  static const BarMeter meter = barMeterOf(QStringLiteral("4/4"), std::nullopt);
  return meter;
}

// True for pulses shorter than a quarter, as in 7/8. Half-note meters were already counted in
// quarters and give false.
bool isPulseMeter(const BarMeter& meter) { return meter.pulse < 1 - kEpsilon; }

// Splits a stretch of the bar into slots whose starts count from the beginning of that stretch,
// not from the bar line.
std::vector<Slot> walkSlotsFor(const BarMeter& meter, double from, double length) {
  std::vector<Slot> out;
  if (!isPulseMeter(meter)) {
    // One slot per whole quarter, with at least one; a length of 2.5 gives two slots.
    const int count = std::max(1, static_cast<int>(std::floor(length + kEpsilon)));
    for (int i = 0; i < count; ++i) out.push_back(Slot{static_cast<double>(i), 1});
    return out;
  }
  const double end = from + length;
  auto inside = [&](double p) { return p >= from - kEpsilon && p < end - kEpsilon; };
  std::vector<double> points;
  for (const BeatGroup& g : meter.cells) {
    if (inside(g.at)) points.push_back(g.at);
    const double split = g.at + 2 * meter.pulse;
    // A group of four pulses is split in the middle, while other sizes stay whole.
    if (g.pulses == 4 && inside(split)) points.push_back(split);
  }
  std::sort(points.begin(), points.end());
  // A stretch that begins inside a group needs a slot from its own start. In 7/8 grouped 3, 2, 2,
  // from 1 for 2.5 quarters, the points 1.5 and 2.5 get 1 put in front, giving slots at 0, 0.5 and
  // 1.5 with lengths 0.5, 1 and 1.
  if (points.empty() || std::abs(points.front() - from) > kEpsilon) points.insert(points.begin(), from);
  for (size_t i = 0; i < points.size(); ++i) {
    const double next = i + 1 < points.size() ? points[i + 1] : end;
    out.push_back(Slot{points[i] - from, next - points[i]});
  }
  return out;
}

std::vector<double> backBeatsOf(const BarMeter& meter) {
  std::vector<double> out;
  if (!isPulseMeter(meter)) {
    // Positions count from 0, so a bar of four quarters gives 1 and 3.
    for (double q = 1; q < meter.beats - kEpsilon; q += 2) out.push_back(q);
    return out;
  }
  for (size_t k = 1; k < meter.cells.size(); k += 2) out.push_back(meter.cells[k].at);
  return out;
}

// Lists the positions in a bar from strongest to weakest: group starts, the third pulse of longer
// groups, the remaining pulses, then the half pulses. A 4/4 bar held as one group of four gives 0,
// 2, 1, 3, 0.5, 2.5, 1.5, 3.5.
std::vector<double> metricGrid(const BarMeter& meter) {
  std::vector<double> listed;
  auto addLayer = [&](std::vector<double> layer) {
    std::sort(layer.begin(), layer.end());
    std::vector<double> fresh;
    for (double p : layer) {
      if (p >= meter.beats - kEpsilon) continue;
      auto seen = [&](double q) { return std::abs(q - p) < kEpsilon; };
      // A position belongs to the first layer that names it, so the layers must be added from
      // strong to weak.
      if (std::any_of(listed.begin(), listed.end(), seen) || std::any_of(fresh.begin(), fresh.end(), seen)) continue;
      fresh.push_back(p);
    }
    if (fresh.empty()) return;
    // The earliest new point leads its layer, and only the rest are ordered by bisection.
    listed.push_back(fresh.front());
    std::vector<double> rest(fresh.begin() + 1, fresh.end());
    for (double p : bisectOrder(rest, 0, meter.beats)) listed.push_back(p);
  };
  std::vector<double> starts, inner, pulses, halves;
  for (const BeatGroup& g : meter.cells) {
    starts.push_back(g.at);
    if (g.pulses >= 3) inner.push_back(g.at + 2 * meter.pulse);
  }
  for (int k = 0; k < meter.pulses; ++k) {
    pulses.push_back(k * meter.pulse);
    halves.push_back((k + 0.5) * meter.pulse);
  }
  addLayer(starts);
  addLayer(inner);
  addLayer(pulses);
  addLayer(halves);
  return listed;
}

double barSplitOf(const BarMeter& meter) {
  const std::vector<double> grid = metricGrid(meter);
  // The second strongest position is the split: 1.5 for 7/8 grouped 3, 2, 2, whose middle is 1.75.
  return grid.size() >= 2 ? grid[1] : meter.beats / 2;
}

int barsPerCycleFor(double cycleBeats, double barBeats) {
  if (barBeats <= 0) return 1;
  const double ratio = cycleBeats / barBeats;
  const double whole = std::round(ratio);
  // Only a whole ratio counts: 8 beats over bars of 4 give 2, while 6 over 4 is 1.5 and gives 1.
  if (std::abs(ratio - whole) < kEpsilon && whole >= 1) return static_cast<int>(whole);
  return 1;
}

// Writes the annotation that annotMeter reads: "3/4" becomes "T34", and "10/4", which does not fit
// two digits, becomes "TS10/4". Unreadable text gives "T44".
QString timeAnnot(const QString& meter) {
  auto read = readMeter(meter.trimmed());
  if (!read) return QStringLiteral("T44");
  if (read->num == 12 && read->den == 8) return QStringLiteral("T12");
  if (read->num >= 1 && read->num <= 9 && read->den >= 2 && read->den <= 9) {
    return QStringLiteral("T%1%2").arg(read->num).arg(read->den);
  }
  return QStringLiteral("TS%1/%2").arg(read->num).arg(read->den);
}

double quarterBeats(const QString& meter, double fallback) { return barQuarters(meter, fallback); }

}  // namespace tq::charts
