#pragma once
// The sounds the metronome record names: click samples per sound, drum samples per slot, the
// count-in words with their measured onsets. Paths are relative to the program's asset folder
// ("sounds/click.wav" is the asset "/assets/sounds/click.wav").

#include <array>
#include <optional>
#include <string_view>

#include "rhythm/metronome_config.h"

namespace tq::rhythm {

inline constexpr std::array<std::string_view, 7> BUILT_IN_SOUNDS = {"click", "wood",   "main", "digital",
                                                                     "hihat", "kick", "sticks"};

struct ClickSamples {
  std::string_view normal;
  std::string_view accent;  // empty: the sound has none
};

// Nothing for "custom" and for ids that are not built in.
std::optional<ClickSamples> builtInClickSamples(std::string_view soundId);

std::string_view drumSamplePath(DrumSlot slot);

// Onsets (ms from the file's start to its audible start) of the words one to six and of "and".
inline constexpr std::array<double, 6> COUNT_IN_WORD_ONSET_MS = {37.7, 81.4, 93, 83.9, 44.5, 101.2};
inline constexpr double COUNT_IN_AND_ONSET_MS = 27.1;
inline constexpr double COUNT_IN_MAX_ONSET_MS = 101.2;
inline constexpr std::array<std::string_view, 6> COUNT_IN_WORD_FILES = {"one.wav",  "two.wav",  "three.wav",
                                                                        "four.wav", "five.wav", "six.wav"};
inline constexpr std::string_view COUNT_IN_AND_FILE = "and.wav";
inline constexpr std::string_view COUNT_IN_VOICE_FOLDER = "sounds/voice/";
inline constexpr std::string_view COUNT_IN_STICK_PATH = "sounds/clicks/sticks_accent.wav";
inline constexpr std::string_view TIMER_TING_PATH = "sounds/timer_ting.wav";

// The frozen map from word file name ("and.wav" included) to its onset in ms.
std::optional<double> countInOnsetMs(std::string_view fileName);

}  // namespace tq::rhythm
