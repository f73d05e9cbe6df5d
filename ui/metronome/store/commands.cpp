/*
 * Maps command strings to metronome actions: toggling, tapping a tempo, and changing the tempo by
 * 1 or 10. Each change goes through the transport store, and an unknown command is traced and
 * answered with false.
 */
#include "metronome/commands.h"

#include <numeric>
#include <string>

#include "audio/engine.h"
#include "rhythm/meter.h"
#include "metronome/transport.h"

namespace tq::metronome {

std::optional<double> tapTempo(std::vector<std::int64_t>& taps, std::int64_t nowMs) {
  if (!taps.empty() && nowMs - taps.back() > TAP_RESET_MS) taps.clear();
  taps.push_back(nowMs);
  if (taps.size() > TAP_WINDOW) taps.erase(taps.begin(), taps.end() - TAP_WINDOW);
  if (taps.size() < 2) return std::nullopt;
  // Averages the gaps between the kept taps: 0, 500 and 1000 ms give 1000 / 2 = 500 ms, so 60000 /
  // 500 = 120 bpm.
  const double meanMs = static_cast<double>(taps.back() - taps.front()) / static_cast<double>(taps.size() - 1);
  if (!(meanMs > 0)) return std::nullopt;
  return rhythm::clampBpm(60000 / meanMs);
}

MetronomeCommands::MetronomeCommands(TransportStore& transport, const Clock* clock) : transport_(transport), clock_(clock) {}

bool MetronomeCommands::run(std::string_view command) {
  if (command == "met.toggle") toggle();
  else if (command == "met.tap") tap();
  else if (command == "met.bpm.plus1") nudge(1);
  else if (command == "met.bpm.minus1") nudge(-1);
  else if (command == "met.bpm.plus10") nudge(10);
  else if (command == "met.bpm.minus10") nudge(-10);
  else {
    audio::traceLog("unknown metronome command: " + std::string(command));
    return false;
  }
  return true;
}

void MetronomeCommands::toggle() { transport_.toggleMetronome(); }

void MetronomeCommands::tap() {
  if (auto bpm = tapTempo(taps_, (clock_ ? *clock_ : processClock()).nowMs())) transport_.setMetronome(Json{{"bpm", *bpm}});
}

void MetronomeCommands::nudge(double stepBpm) {
  // Rounds before stepping, so 120.4 plus 1 asks for 121 and not 121.4; the clamp comes last.
  transport_.setMetronome(
      Json{{"bpm", rhythm::clampBpmFine(rhythm::roundHalfUp(transport_.metronome().bpm) + stepBpm)}});
}

}  // namespace tq::metronome
