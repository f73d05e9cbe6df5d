#pragma once
// The built-in drum grooves and how each is fitted to any meter, custom grooves re-barred over a new
// meter, the groove editor's step cycle, swing positions, and the drum hits of one step. Pure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rhythm/metronome_config.h"

namespace tq::rhythm {

struct GrooveDefinition {
  std::string_view id;
  std::string_view name;
  std::string_view genre;
  int stepsPerBeat;
  int bars;
  bool defaultShuffle;
  bool swingEighth;
  std::string_view kick, snare, hihat;  // letter notation
};

const std::vector<GrooveDefinition>& grooves();
const GrooveDefinition* getGroove(std::string_view id);

// "x" 1, "o" 0.7, "." 0.35, anything else 0; blanks are dropped.
std::vector<double> parseLane(std::string_view letters);

struct ResolvedGroove {
  GroovePattern pattern;
  int stepsPerBeat = 4;
  int bars = 1;
  bool swingEighth = false;
};

// A built-in groove fitted to the meter; nothing for an id that is not built in.
std::optional<ResolvedGroove> resolveGroove(std::string_view grooveId, double beatsPerBar, int denominator,
                                            const std::optional<std::vector<int>>& grouping = std::nullopt);
// The setting fitted to the meter; nothing when a custom groove has no steps.
std::optional<GrooveConfig> fitGroove(const GrooveConfig& groove, double beatsPerBar, int denominator,
                                      const std::optional<std::vector<int>>& grouping = std::nullopt);

struct RebarredPattern {
  GroovePattern pattern;
  int stepsPerBeat = 1;
};
RebarredPattern rebarPattern(const GroovePattern& pattern, int beatsPerBar, int stepsPerBeat, int denominator,
                             int newBeatsPerBar, int newDenominator);

GroovePattern emptyPattern(const std::vector<std::string>& lanes, int beatsPerBar = 4,
                           int stepsPerBeat = CUSTOM_STEPS_PER_BEAT);
double nextStepVelocity(double velocity);
int stepLevel(double velocity);  // 0..3
double snapGain(double velocity);

struct DrumHit {
  DrumSlot slot;
  double gain;
  bool operator==(const DrumHit&) const = default;
};
// In the order kick, snare, hi-hat.
std::vector<DrumHit> grooveStepHits(double kick, double snare, double hihat, int stepInBeat, int stepsPerBeat);
// Appends the hits without allocating once `out` has room for three.
void appendGrooveStepHits(std::vector<DrumHit>& out, double kick, double snare, double hihat, int stepInBeat,
                          int stepsPerBeat);

// Position of a step as a fraction of its beat, 0..0.999999.
double grooveStepFrac(int step, int stepsPerBeat, bool swingEighth, double swing);

}  // namespace tq::rhythm
