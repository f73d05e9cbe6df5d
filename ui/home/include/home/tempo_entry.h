#pragma once
// Every way the home screen enters a tempo apart from the dial: the tempo keys and their steps, the
// typed-tempo buffer with its commit deadline, the BPM and practice-tempo keypads, the practice-tempo
// panel's buttons, slider and scale, and which home key does what. Pure rules on explicit times, so
// that tests run them on a fake clock; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq::home {

// The step of a tempo key ("+", "=", "up", "plus", "arrowup" up; "-", "down", "minus", "arrowdown"
// down): on the arrows 10 with Ctrl, else 5 with Shift, else 1; always 1 on the others. None for any
// other key.
std::optional<int> bpmKeyDelta(std::string_view key, bool shift, bool ctrl);
// The tempo after a tempo key: the tempo rounded to a whole BPM plus the step, within 1..300 in
// 0.1 steps.
double keyedTempo(double bpm, int delta);

inline constexpr std::int64_t TYPED_COMMIT_MS = 1200;
inline constexpr std::size_t TYPED_MAX_DIGITS = 3;
inline constexpr const char* TYPED_HINT = "BPM \u23ce";

// The digits typed on the home screen: committed at the third digit, by Enter, or 1200 ms after the
// last digit (Backspace keeps the deadline).
class TypedTempo {
 public:
  // Answers the tempo a third digit commits.
  std::optional<double> digit(char d, std::int64_t nowMs);
  void backspace();
  void clear();  // Escape: nothing commits
  std::optional<double> commit();
  // The commit that is due at `nowMs`, when there is one.
  std::optional<double> poll(std::int64_t nowMs);
  const std::string& buffer() const { return buffer_; }
  bool pillShown() const { return !buffer_.empty(); }
  std::optional<std::int64_t> deadlineMs() const { return deadline_; }

 private:
  std::string buffer_;
  std::optional<std::int64_t> deadline_;
};
// A typed buffer as a tempo: a finite number above 0, whole within 1..300.
std::optional<double> typedTempoValue(std::string_view buffer);

// The BPM keypad: opened with the tempo written with one decimal ("120.0"); its text read with a
// comma as the point, within 1..300 in 0.1 steps; none for anything else.
std::string bpmKeypadInitial(double bpm);
std::optional<double> bpmFromKeypad(std::string_view text);
// The studio panel's BPM keypad: the same text, a value above 0 taken whole within 1..300.
std::optional<double> panelBpmFromKeypad(std::string_view text);

inline constexpr int TEMPO_PCT_MIN = 25;
inline constexpr int TEMPO_PCT_MAX = 200;
inline constexpr int TEMPO_PCT_SNAP = 4;
int tempoPercentStep(int percent, int delta);  // floored at 25, capped at 200
// A slider value, rounded and clamped, snapped to 100 within 4.
int tempoPercentFromSlider(double value);
// The keypad's text as a whole percentage within 25..200; none for anything else.
std::optional<int> tempoPercentFromKeypad(std::string_view text);
// Where a scale label sits over the track: 11 + (value − 25) / 175 × (track width − 22).
double tempoPercentScaleX(double value, double trackWidth);

// The bottom sheet's drag to dismiss.
inline constexpr double SHEET_PAN_START_PX = 12;
inline constexpr double SHEET_PAN_FAIL_SIDEWAYS_PX = 20;
inline constexpr double SHEET_CLOSE_TRAVEL_PX = 90;
inline constexpr double SHEET_CLOSE_VELOCITY = 700;  // pixels per second, downward
inline constexpr int SHEET_RESET_MS = 350;
enum class SheetPan { undecided, dragging, failed };
// From the gesture's travel so far (down and sideways positive either way).
SheetPan sheetPan(double dx, double dy);
bool sheetDragCloses(double travelDown, double velocityDown);
// The sheet's offset while dragged: never above its rest position.
inline double sheetDragOffset(double dy) { return dy > 0 ? dy : 0; }

// What a key does on the home screen (only while the tour is idle).
enum class HomeKey {
  none,
  space,       // stop a recording take, else start or stop the metronome
  record,      // start a take when none records
  tap,         // tap tempo
  nudge,       // a tempo key
  clearTyped,  // Escape
  commitTyped, // Enter
  eraseTyped,  // Backspace
  digit,
};
struct HomeKeyAction {
  HomeKey key = HomeKey::none;
  int delta = 0;   // nudge
  char digit = 0;  // digit
};
// `name` as the key capture reports it ("space", "r", "t", "enter", "backspace", "escape", "+",
// "-", "=", "up", "down", "0".."9").
HomeKeyAction homeKey(std::string_view name, bool shift, bool tourIdle);

}  // namespace tq::home
