/*
 * Computes what the settings sheet's sliders, trainer controls and timer show, and what their
 * input writes back. Most conversions come in pairs that must stay inverse to each other: slider
 * position and swing, handle place and range value, ramp seconds and their wheel parts. Nothing is
 * stored between calls; the trainer functions share one constant table, and tempi pass through the
 * rhythm library's clamp before they are returned.
 */
#include "metronome/sheet_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "rhythm/meter.h"

namespace tq::metronome {

// Each half of the track has its own slope, and both segments give SHUFFLE_SWING at 0.5, so there
// is no jump. A change to either slope must be repeated in sliderPositionOfSwing.
double swingAtSliderPosition(double position) {
  const double p = std::clamp(position, 0.0, 1.0);
  if (p <= 0.5) return p / 0.5 * rhythm::SHUFFLE_SWING;
  return rhythm::SHUFFLE_SWING + (p - 0.5) / 0.5 * (1 - rhythm::SHUFFLE_SWING);
}

double sliderPositionOfSwing(double swing) {
  const double s = std::clamp(swing, 0.0, 1.0);
  // Both divisions need SHUFFLE_SWING to lie strictly between 0 and 1.
  if (s <= rhythm::SHUFFLE_SWING) return 0.5 * s / rhythm::SHUFFLE_SWING;
  return 0.5 + 0.5 * (s - rhythm::SHUFFLE_SWING) / (1 - rhythm::SHUFFLE_SWING);
}

double swingWrittenAt(double position) {
  return rhythm::roundHalfUp(swingAtSliderPosition(position) * 1000) / 1000;
}

bool swingApplies(int subdivision) {
  return subdivision == 2 || subdivision == 4;
}

bool swingOn(int subdivision, double swing) {
  return swingApplies(subdivision) && swing > 0;
}

std::string swingValueText(int subdivision, double swing) {
  if (!swingApplies(subdivision)) return "\u2014";
  if (!(swing > 0)) return "";
  // The off-beat moves from 50% of the beat towards 75% at full swing: 0.6 gives 0.5 + 0.15, shown
  // as "65%".
  return std::to_string(static_cast<long long>(rhythm::roundHalfUp(100 * (0.5 + 0.25 * swing)))) + "%";
}

std::string_view subKey(int denominator) {
  switch (denominator) {
    case 2:
      return "sub2";
    case 8:
      return "sub8";
    case 16:
      // Other denominators share the quarter-note names.
      return "sub16";
    default:
      return "sub";
  }
}

std::string_view subdivisionName(int pulses, int denominator) {
  static constexpr std::array<int, 5> kPulses = {1, 2, 3, 4, 6};
  // Rows by pulses, columns by denominator 4, 2, 8, 16.
  static constexpr std::array<std::array<std::string_view, 4>, 5> kNames = {{
      {"Quarter", "Half", "Eighth", "Sixteenth"},
      {"Eighths", "Quarters", "Sixteenths", "32nds"},
      {"Triplet", "Quarter triplet", "16th triplet", "32nd triplet"},
      {"Sixteenths", "Eighths", "32nds", "64ths"},
      {"16th triplet", "Eighth triplet", "32nd triplet", "64th triplet"},
  }};
  const auto row = std::find(kPulses.begin(), kPulses.end(), pulses);
  if (row == kPulses.end()) return "";
  const std::string_view key = subKey(denominator);
  // These indices follow the column order 4, 2, 8, 16 of the table, not numeric order. For 3
  // pulses against 8, row 2 and column 2 give "16th triplet".
  const int column = key == "sub2" ? 1 : key == "sub8" ? 2 : key == "sub16" ? 3 : 0;
  return kNames[static_cast<std::size_t>(row - kPulses.begin())][static_cast<std::size_t>(column)];
}

// ---- Range slider

double RangeSliderTrack::usable() const {
  // At least 1, so valueAt can divide by it before the view has a width.
  return std::max(1.0, width - RANGE_HANDLE_PX);
}

double RangeSliderTrack::handleX(double value) const {
  // An empty or reversed range puts the handle at the left edge; the test must come before the
  // clamp, which needs min not above max.
  if (!(max > min)) return 0;
  return (std::clamp(value, min, max) - min) / (max - min) * usable();
}

double RangeSliderTrack::valueAt(double x) const {
  // Subtracts half a handle because the touch means the handle's centre while the track is
  // measured by left edges.
  const double pos = std::clamp(x - RANGE_HANDLE_PX / 2, 0.0, usable());
  const double raw = min + pos / usable() * (max - min);
  const double s = step > 0 ? step : 1;
  // Steps count from zero, not from min, and the clamp afterwards keeps ends that are no multiple
  // reachable. With 40 to 240, step 5 and width 222, x = 74 gives 103, written as 105; a min of 42
  // rounds to 40 and returns to 42.
  return std::clamp(rhythm::roundHalfUp(raw / s) * s, min, max);
}

RangeHandle RangeSliderTrack::pick(double x, double a, double b) const {
  const double da = std::abs(x - (handleX(a) + RANGE_HANDLE_PX / 2));
  const double db = std::abs(x - (handleX(b) + RANGE_HANDLE_PX / 2));
  return db < da ? RangeHandle::b : RangeHandle::a;
}

// ---- Trainer

StepMeterState stepMeter(double everyBars, int barsPlayed, bool countingIn) {
  StepMeterState m;
  m.every = std::max(1, static_cast<int>(rhythm::roundHalfUp(std::isfinite(everyBars) ? everyBars : 1)));
  // Counts from 1 within the cycle: with every = 8, 10 bars played gives 10 % 8 + 1 = 3, shown as
  // "3/8".
  m.position = barsPlayed < 0 ? 0 : barsPlayed % m.every + 1;
  m.segments = std::min(m.every, STEP_METER_MAX_SEGMENTS);
  // Scales the position to the capped segments and lights at least one once playing: bar 1 of 100
  // is 0.32 of a segment, yet shows 1. A count-in shows none, whatever the position.
  m.filled = countingIn || m.position == 0
                 ? 0
                 : std::max(1, static_cast<int>(rhythm::roundHalfUp(double(m.position) / m.every * m.segments)));
  const std::string every = std::to_string(m.every);
  m.value = countingIn ? "Count-in" : m.position == 0 ? "\u2014/" + every : std::to_string(m.position) + "/" + every;
  return m;
}

double compactStepMeterWidth(double rowWidth) {
  return std::clamp(0.78 * rowWidth, 170.0, 280.0);
}

namespace {
struct AccelFieldInfo {
  AccelField field;
  std::string_view name, title;
};
// Rows must stay in the enum's order, because accelInfo uses the enum value as the index.
constexpr std::array<AccelFieldInfo, 4> kAccelFields = {{
    {AccelField::stepBpm, "stepBpm", "Increment"},
    {AccelField::everyBars, "everyBars", "Every (bars)"},
    {AccelField::startBpm, "startBpm", "Starting BPM"},
    {AccelField::rampTargetBpm, "rampTargetBpm", "Target"},
}};
const AccelFieldInfo& accelInfo(AccelField f) {
  return kAccelFields[static_cast<std::size_t>(f)];
}
}  // namespace

std::optional<AccelField> accelFieldNamed(std::string_view name) {
  for (const AccelFieldInfo& i : kAccelFields)
    if (i.name == name) return i.field;
  return std::nullopt;
}
std::string_view accelFieldName(AccelField field) {
  return accelInfo(field).name;
}
std::string_view accelPadTitle(AccelField field) {
  return accelInfo(field).title;
}

std::optional<long long> parseLeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // The sign is read and stepped over in one expression; a sign without a digit after it still
  // gives nothing.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long n = 0;
  bool any = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    any = true;
    // Further digits are consumed but ignored once the number reaches 10^12, so long input cannot
    // overflow. " -12bpm" gives -12 and "12.7" gives 12.
    if (n < 1'000'000'000'000LL) n = n * 10 + (text[i] - '0');
  }
  if (!any) return std::nullopt;
  return negative ? -n : n;
}

std::optional<double> accelPadValue(AccelField field, std::string_view text) {
  const std::optional<long long> n = parseLeadingInteger(text);
  if (!n) return std::nullopt;
  const double v = static_cast<double>(*n);
  switch (field) {
    case AccelField::stepBpm:
    case AccelField::everyBars:
      // Zero and negative entries become 1, so the increment and bar count stay positive.
      return std::max(1.0, v);
    case AccelField::startBpm:
    case AccelField::rampTargetBpm:
      return rhythm::clampBpm(v);
  }
  return std::nullopt;
}

double accelStepped(AccelField field, double current, int direction) {
  // Only the sign of direction counts, and zero steps up.
  const int d = direction < 0 ? -1 : 1;
  switch (field) {
    case AccelField::stepBpm:
    case AccelField::everyBars:
      return std::max(1.0, current + d);
    case AccelField::startBpm:
    case AccelField::rampTargetBpm:
      return rhythm::clampBpm(current + 5 * d);
  }
  return current;
}

int rampMinutes(double rampSeconds) {
  return static_cast<int>(std::floor(std::max(0.0, rampSeconds) / 60));
}
int rampSecondsPart(double rampSeconds) {
  // Drops the fraction and treats a negative length as 0, as rampMinutes does, so 150.7 splits
  // into 2 min and 30 s.
  return static_cast<int>(std::fmod(std::max(0.0, std::floor(rampSeconds)), 60.0));
}
double rampSecondsWithMinutes(double rampSeconds, int minutes) {
  // Keeps the seconds part and replaces the minutes: 150 with 5 minutes gives 330. Any fraction of
  // a second is lost.
  return 60.0 * minutes + rampSecondsPart(rampSeconds);
}
double rampSecondsWithSeconds(double rampSeconds, int seconds) {
  return 60.0 * rampMinutes(rampSeconds) + seconds;
}

// ---- Timer

double timerArcDegrees(double remaining, double total) {
  // A total of zero gives no share instead of a division by zero; 45 of 60 gives 270 degrees.
  const double share = total > 0 ? std::clamp(remaining / total, 0.0, 1.0) : 0;
  return std::max(0.001, 360 * share);
}

double TimesUpPlate::height(bool withTime) const {
  // Text rows count as 1.2 times their font size, rounded to whole pixels. The phone plate is 24 +
  // 56 + 14 + 24 + 22 = 140 high, and 180 with the time row's 6 + 34. The icon size adds nothing.
  double h = above + tile + beforeTitle + rhythm::roundHalfUp(1.2 * title) + below;
  if (withTime) h += beforeTime + rhythm::roundHalfUp(1.2 * time);
  return h;
}

const TimesUpPlate& timesUpPlate(bool big) {
  // Values are positional and follow the member order of TimesUpPlate. Static storage keeps the
  // returned reference valid after the call.
  static constexpr TimesUpPlate phone{268, 28, 24, 56, 28, 14, 20, 6, 28, 22};
  static constexpr TimesUpPlate large{340, 34, 30, 68, 34, 18, 24, 8, 34, 28};
  return big ? large : phone;
}

}  // namespace tq::metronome
