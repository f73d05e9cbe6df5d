/*
 * Turns keys, typed digits, keypad texts and drags into tempo changes and home screen actions.
 * Texts pass through one strict number reader and are then clamped, so callers get either a usable
 * value or none. TypedTempo is the one part with state: digits gather in a buffer that commits
 * when full or when poll finds the deadline passed, so its owner has to keep calling poll.
 */
#include "home/tempo_entry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "rhythm/meter.h"

namespace tq::home {

namespace {

// A whole text as a decimal number (optional sign, digits, one point); none for anything else.
std::optional<double> decimalNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Text of nothing but spaces ends here as none.
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The end check refuses leftovers, such as "12a" or the exponent in "1e3", and isfinite refuses
  // "inf" and "nan".
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A keypad's text with a comma read as the point.
std::string keypadPointed(std::string_view text) {
  std::string t(text);
  // Only the first comma changes, so "1,2,3" becomes "1.2,3" and is refused as a number.
  if (const auto comma = t.find(','); comma != std::string::npos) t[comma] = '.';
  return t;
}

}  // namespace

// Ctrl wins over shift, and both count for arrows only: "up" with ctrl gives 10, "+" gives 1.
std::optional<int> bpmKeyDelta(std::string_view key, bool shift, bool ctrl) {
  const bool up = key == "+" || key == "=" || key == "up" || key == "plus" || key == "arrowup";
  const bool down = key == "-" || key == "down" || key == "minus" || key == "arrowdown";
  if (!up && !down) return std::nullopt;
  const bool arrow = key == "up" || key == "down" || key == "arrowup" || key == "arrowdown";
  const int step = arrow ? (ctrl ? 10 : shift ? 5 : 1) : 1;
  return up ? step : -step;
}

// Rounds before adding, so 120.4 and a step of 1 give 121 and not 121.4.
double keyedTempo(double bpm, int delta) { return rhythm::clampBpmFine(rhythm::roundHalfUp(bpm) + delta); }

std::optional<double> TypedTempo::digit(char d, std::int64_t nowMs) {
  if (d < '0' || d > '9' || buffer_.size() >= TYPED_MAX_DIGITS) return std::nullopt;
  buffer_.push_back(d);
  deadline_.reset();
  // A full buffer commits at once; a shorter one restarts the wait with each digit.
  if (buffer_.size() >= TYPED_MAX_DIGITS) return commit();
  deadline_ = nowMs + TYPED_COMMIT_MS;
  return std::nullopt;
}

// Leaves the deadline as the last digit set it; if nothing is left in the buffer by then, the
// commit yields none.
void TypedTempo::backspace() {
  if (!buffer_.empty()) buffer_.pop_back();
}

void TypedTempo::clear() {
  buffer_.clear();
  deadline_.reset();
}

std::optional<double> TypedTempo::commit() {
  // Copied first, because clear() empties the buffer.
  const std::string typed = buffer_;
  clear();
  return typedTempoValue(typed);
}

std::optional<double> TypedTempo::poll(std::int64_t nowMs) {
  if (!deadline_ || nowMs < *deadline_) return std::nullopt;
  return commit();
}

// Zero and negative numbers give none here, whereas bpmFromKeypad clamps them into range.
std::optional<double> typedTempoValue(std::string_view buffer) {
  const auto value = decimalNumber(buffer);
  if (!value || !(*value > 0)) return std::nullopt;
  return rhythm::clampBpm(*value);
}

// One decimal is kept: 120.04 becomes 1200.4, rounds to 1200 and shows as "120.0".
std::string bpmKeypadInitial(double bpm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", rhythm::roundHalfUp(bpm * 10) / 10);
  return text;
}

std::optional<double> bpmFromKeypad(std::string_view text) {
  const auto value = decimalNumber(keypadPointed(text));
  if (!value) return std::nullopt;
  return rhythm::clampBpmFine(*value);
}

std::optional<double> panelBpmFromKeypad(std::string_view text) { return typedTempoValue(keypadPointed(text)); }

int tempoPercentStep(int percent, int delta) { return std::clamp(percent + delta, TEMPO_PCT_MIN, TEMPO_PCT_MAX); }

int tempoPercentFromSlider(double value) {
  if (!std::isfinite(value)) return 100;
  // Values near 100 snap to it, so the normal tempo is easy to hit on the slider.
  if (std::abs(value - 100) <= TEMPO_PCT_SNAP) return 100;
  return std::clamp(static_cast<int>(rhythm::roundHalfUp(value)), TEMPO_PCT_MIN, TEMPO_PCT_MAX);
}

std::optional<int> tempoPercentFromKeypad(std::string_view text) {
  const auto value = decimalNumber(text);
  // Whole numbers only: "90.0" passes, "90.5" gives none.
  if (!value || std::floor(*value) != *value) return std::nullopt;
  return std::clamp(static_cast<int>(*value), TEMPO_PCT_MIN, TEMPO_PCT_MAX);
}

// Keeps 11 free at both ends: the minimum lands at 11 and the maximum at trackWidth - 11.
double tempoPercentScaleX(double value, double trackWidth) {
  return 11 + (value - TEMPO_PCT_MIN) / (TEMPO_PCT_MAX - TEMPO_PCT_MIN) * (trackWidth - 22);
}

SheetPan sheetPan(double dx, double dy) {
  // Tested first, so a drag that is far enough both sideways and down fails.
  if (std::abs(dx) > SHEET_PAN_FAIL_SIDEWAYS_PX) return SheetPan::failed;
  if (dy > SHEET_PAN_START_PX) return SheetPan::dragging;
  return SheetPan::undecided;
}

bool sheetDragCloses(double travelDown, double velocityDown) {
  return travelDown > SHEET_CLOSE_TRAVEL_PX || velocityDown > SHEET_CLOSE_VELOCITY;
}

// While a tour is running no key acts on the home screen.
HomeKeyAction homeKey(std::string_view name, bool shift, bool tourIdle) {
  if (!tourIdle) return {};
  if (name == "space") return {HomeKey::space};
  if (name == "r") return {HomeKey::record};
  if (name == "t") return {HomeKey::tap};
  if (name == "escape") return {HomeKey::clearTyped};
  if (name == "enter") return {HomeKey::commitTyped};
  if (name == "backspace") return {HomeKey::eraseTyped};
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return {HomeKey::digit, 0, name[0]};
  // Ctrl combinations never reach the home screen: they are the desktop shortcuts'.
  if (const auto delta = bpmKeyDelta(name, shift, false)) return {HomeKey::nudge, *delta};
  return {};
}

}  // namespace tq::home
