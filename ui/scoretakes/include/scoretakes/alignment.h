#pragma once
// Where a take recorded over a score or chart holds its music, and how several such takes play
// together. All times are seconds on the audio clock unless named otherwise. The musical zero is the
// audio time the first beat of the take's start measure is scheduled to sound; a take's start
// (`takeStartSec`) is the file position of that zero, shifted by the round trip of output and input,
// and its origin (`originSec`) is where the start measure lies in the take's timeline map. Musical
// time m then sits at file position takeStartSec + m - originSec. Pure; any thread.

#include <QString>
#include <optional>
#include <vector>

#include "base/js_json.h"

namespace tq::scoretakes {

inline constexpr double MAX_CAPTURE_LEAD_SEC = 2;
inline constexpr double ORIGIN_SLOP_SEC = 0.05;
inline constexpr int REC_FADER_STEPS = 1000;
inline constexpr const char* BASE_TAKE_ID = "__base__";

// From the engine's timing diagnostics: a latency in ms counts only as a finite number in 0..<1000.
double scoreRoundTripSec(const Json& diagnostics);
double scoreOutputLatencySec(const Json& diagnostics);

struct AnchorInput {
  double captureStartSec = 0;
  std::optional<double> captureEndSec, durationSec;
  double musicalZeroSec = 0;
  double roundTripSec = 0;
  std::optional<double> captureLeadSec;  // file origin - capture start, when the engine told it
};
struct Anchor {
  double takeStartSec = 0;
  double captureLeadSec = 0;
  bool measured = false;
};
// Uses the capture lead when it lies in -0.05..2 s, else estimates it from the capture's end and
// duration (the missing audio taken as missing at the file's start), else takes none.
Anchor anchorTakeStart(const AnchorInput& in);

struct MixEntry {
  QString id;
  bool muted = false;
  bool solo = false;
  double volume = 1;  // 0..1
};
bool anySolo(const std::vector<MixEntry>& entries);
// With a solo anywhere only soloed, unmuted entries sound; otherwise unmuted ones.
double takeGate(const MixEntry& entry, bool anySolo);
std::vector<double> takeGains(const std::vector<MixEntry>& entries);
struct ScoreGains {
  double base = 1;
  std::vector<double> takes;
};
// The score's own entry takes part in the solo test with the takes.
ScoreGains scoreGains(const MixEntry& base, const std::vector<MixEntry>& takes);

struct TakeAlignment {
  std::vector<double> offsets;  // player offset of each take's track
  double musicalZeroSec = 0;    // player time of musical time 0
};
// Every take plays the same musical time at once: the latest start sets the player's zero.
TakeAlignment alignTakes(const std::vector<double>& takeStarts, const std::vector<double>& origins);


// The recording fader: above 100 % allowed (maxPercent > 100) the lower half covers 0..100 % and the
// upper half 100 %..max.
double recFaderPos(double volumePercent, double maxPercent);
int recFaderVolume(double pos, double maxPercent);

}  // namespace tq::scoretakes
