#pragma once
// The metronome's commands as the menu, the Ctrl shortcuts and the window's Space key give them:
// "met.toggle", "met.tap" and the four tempo nudges, all performed on the transport store. The tap
// history is shared by every caller. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace tq::metronome {

class TransportStore;

inline constexpr std::int64_t TAP_RESET_MS = 2000;
inline constexpr std::size_t TAP_WINDOW = 5;

// Appends a tap (emptying a history whose last tap is older than TAP_RESET_MS, keeping the last
// TAP_WINDOW); from the second tap on, the tempo of the mean interval, whole and within 1..300.
std::optional<double> tapTempo(std::vector<std::int64_t>& taps, std::int64_t nowMs);

class MetronomeCommands {
 public:
  explicit MetronomeCommands(TransportStore& transport, const Clock* clock = nullptr);
  // A "met." command; any other text beginning "met." is traced as unknown. False when the text is
  // not one of the six.
  bool run(std::string_view command);
  void toggle();
  void tap();
  void nudge(double stepBpm);

 private:
  TransportStore& transport_;
  const Clock* clock_;
  std::vector<std::int64_t> taps_;
};

}  // namespace tq::metronome
