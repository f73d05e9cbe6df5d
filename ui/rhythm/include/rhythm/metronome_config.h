#pragma once
// The metronome's settings record with its defaults and the constants of its rules. Plain data: the
// transport store keeps and persists it, the engine adapter flattens it for the audio engine.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq::rhythm {

inline constexpr double BPM_MIN = 1;
inline constexpr double BPM_MAX = 300;
inline constexpr double SHUFFLE_SWING = 0.667;
inline constexpr int CUSTOM_STEPS_PER_BEAT = 4;
inline constexpr std::array<double, 4> STEP_CYCLE = {0, 0.7, 1, 0.35};
inline constexpr double VEL_EPS = 0.001;
inline constexpr double LEGACY_TRAINER_MIN_BPM = 30;
inline constexpr double LEGACY_GROOVE_VOLUME = 0.9;

// Lane name to step velocities, one per step: bar, then beat, then step within the beat.
using GroovePattern = std::map<std::string, std::vector<double>>;
inline constexpr std::array<std::string_view, 3> DRUM_LANES = {"kick", "snare", "hihat"};
inline constexpr std::array<std::string_view, 3> CUSTOM_LANES = DRUM_LANES;

enum class DrumSlot { kickLoud, kickSoft, snare, hihatKick, hihatSnare, hihatAlone, hihat16th };
inline constexpr int kDrumSlotCount = 7;

enum class TrainerMode { off, step, ramp };
enum class CountInMode { voice, sticks };
enum class CountInPlacement { extraBar, lastBar };
enum class SwingUnit { eighth, sixteenth };

struct TrainerConfig {
  TrainerMode mode = TrainerMode::off;
  double startBpm = 80;
  double stepBpm = 5;
  int everyBars = 4;
  double rampTargetBpm = 160;
  double rampSeconds = 120;
  double maxBpm = 300;
  double minBpm = 1;
  bool loop = false;
  bool bell = false;
};

// A custom groove as drawn, kept so that it can be fitted again after a meter change.
struct DrawnGroove {
  GroovePattern pattern;
  int beatsPerBar = 4;
  int denominator = 4;
  int stepsPerBeat = CUSTOM_STEPS_PER_BEAT;
};

struct GrooveConfig {
  bool enabled = false;
  std::string grooveId = "rock";
  double volume = 1;
  double clickVolume = 0;
  double bareClickVolume = 1;
  int stepsPerBeat = 4;
  int bars = 1;
  GroovePattern pattern;  // already fitted to the current meter
  bool swingEighth = false;
  std::optional<DrawnGroove> base;
};

struct MetronomeConfig {
  double bpm = 120;
  int bpmEditSeq = 0;
  double tempoPercent = 100;
  int beatsPerBar = 4;
  int denominator = 4;
  int subdivision = 1;
  double subVolume = 0.5;
  double swing = 0;
  SwingUnit swingUnit = SwingUnit::eighth;
  bool accentsEnabled = true;
  std::vector<double> accents = {3, 1, 1, 1};
  std::string soundId = "click";
  std::optional<std::string> customSoundPath;
  std::optional<std::string> customSoundName;
  bool countIn = false;
  CountInMode countInMode = CountInMode::voice;
  bool countInEachStep = false;
  CountInPlacement countInPlacement = CountInPlacement::extraBar;
  TrainerConfig trainer;
  GrooveConfig groove;
};

inline const MetronomeConfig DEFAULT_METRONOME{};

}  // namespace tq::rhythm
