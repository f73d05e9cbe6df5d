#pragma once
// The rules of the metronome's settings sheet and its trainer and timer panels, apart from any
// view: the two-segment swing slider, subdivision names, the two-handled tempo range slider, the
// trainer's step meter, steppers, ramp wheels and keypad, the timer's ring and the "Time's Up"
// plate. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "rhythm/metronome_config.h"

namespace tq::metronome {

// ---- Swing

// The slider's two straight segments meet at the shuffle amount in the middle of the track.
double swingAtSliderPosition(double position);  // 0..1 -> swing 0..1
double sliderPositionOfSwing(double swing);      // the inverse, clamped to 0..1
// What a slider move writes: the amount rounded to thousandths.
double swingWrittenAt(double position);
inline constexpr double SWING_SLIDER_MARK = 0.5;
inline constexpr double SWING_SLIDER_SNAP = 0.05;

bool swingApplies(int subdivision);  // 2 and 4
bool swingOn(int subdivision, double swing);
// "—" when swing does not apply, the off-beat's place as "67%" when on, "" when off.
std::string swingValueText(int subdivision, double swing);

// The string group of a denominator's subdivision names: "sub", "sub2", "sub8" or "sub16".
std::string_view subKey(int denominator);
// The English name of a subdivision (1, 2, 3, 4 or 6 pulses) against the denominator; "" for others.
std::string_view subdivisionName(int pulses, int denominator);

// ---- Range slider (two handles on one track)

inline constexpr double RANGE_HANDLE_PX = 22;
enum class RangeHandle { a, b };

struct RangeSliderTrack {
  double min = 0;
  double max = 1;
  double step = 5;
  double width = 0;
  double usable() const;
  // The left edge of a value's handle; its centre is 11 further.
  double handleX(double value) const;
  // The value under a touch at x.
  double valueAt(double x) const;
  // The handle nearer to x takes the press; a on a tie.
  RangeHandle pick(double x, double a, double b) const;
};

// ---- Trainer

struct StepMeterState {
  int every = 1;
  int position = 0;  // 0: nothing played yet
  int segments = 1;
  int filled = 0;
  std::string value;  // "Count-in", "—/8" or "3/8"
};
inline constexpr int STEP_METER_MAX_SEGMENTS = 32;
// `barsPlayed` below 0 while the metronome is stopped.
StepMeterState stepMeter(double everyBars, int barsPlayed, bool countingIn);
// The compact meter's width: 78 % of the row, kept within 170..280.
double compactStepMeterWidth(double rowWidth);

enum class AccelField { stepBpm, everyBars, startBpm, rampTargetBpm };
std::optional<AccelField> accelFieldNamed(std::string_view name);
std::string_view accelFieldName(AccelField field);
std::string_view accelPadTitle(AccelField field);
// JavaScript's parseInt in base 10: leading blanks, a sign, then digits; nothing without a digit.
std::optional<long long> parseLeadingInteger(std::string_view text);
// The value typed into the trainer keypad as the field takes it; nothing for text without a number.
std::optional<double> accelPadValue(AccelField field, std::string_view text);
// A stepper press of the field: -1 or +1 on the increment and the bar count, -5 or +5 on the tempi.
double accelStepped(AccelField field, double current, int direction);

// The ramp's length after a new minute or second value of its wheels.
double rampSecondsWithMinutes(double rampSeconds, int minutes);
double rampSecondsWithSeconds(double rampSeconds, int seconds);
int rampMinutes(double rampSeconds);
int rampSecondsPart(double rampSeconds);

// ---- Timer

// The ring's arc in degrees: the remaining share of the total, never below 0.001.
double timerArcDegrees(double remaining, double total);

struct TimesUpPlate {
  double width, radius, above, tile, icon, beforeTitle, title, beforeTime, time, below;
  double height(bool withTime) const;
};
const TimesUpPlate& timesUpPlate(bool big);

}  // namespace tq::metronome
