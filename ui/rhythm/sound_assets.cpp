/*
 * Maps sound ids, drum slots and count-in file names to bundled sample paths and onset times
 * through fixed tables, so no lookup here touches the disk.
 */
#include "rhythm/sound_assets.h"

namespace tq::rhythm {

std::optional<ClickSamples> builtInClickSamples(std::string_view soundId) {
  static constexpr std::array<std::pair<std::string_view, ClickSamples>, 7> table = {{
      {"click", {"sounds/click.wav", ""}},
      {"wood", {"sounds/wood.wav", ""}},
      {"main", {"sounds/clicks/main_normal.wav", "sounds/clicks/main_accent.wav"}},
      {"digital", {"sounds/clicks/digital_normal.wav", "sounds/clicks/digital_accent.wav"}},
      {"hihat", {"sounds/clicks/hihat_normal.wav", "sounds/clicks/hihat_accent.wav"}},
      {"kick", {"sounds/clicks/kick_normal.wav", "sounds/clicks/kick_accent.wav"}},
      {"sticks", {"sounds/clicks/sticks_normal.wav", "sounds/clicks/sticks_accent.wav"}},
  }};
  for (const auto& [id, samples] : table)
    if (id == soundId) return samples;
  return std::nullopt;
}

std::string_view drumSamplePath(DrumSlot slot) {
  // The slot's numeric value is the index, so the paths must stay in the order of the DrumSlot
  // values.
  static constexpr std::array<std::string_view, kDrumSlotCount> paths = {
      "sounds/drums/kick_loud.wav",   "sounds/drums/kick_soft.wav",   "sounds/drums/snare.wav",
      "sounds/drums/hihat_kick.wav",  "sounds/drums/hihat_snare.wav", "sounds/drums/hihat_alone.wav",
      "sounds/drums/hihat_16th.wav"};
  return paths[static_cast<std::size_t>(slot)];
}

std::optional<double> countInOnsetMs(std::string_view fileName) {
  if (fileName == COUNT_IN_AND_FILE) return COUNT_IN_AND_ONSET_MS;
  // Names and onsets sit in two parallel arrays: entry k of one belongs to entry k of the other,
  // so both must change together. Unknown names give nullopt.
  for (std::size_t k = 0; k < COUNT_IN_WORD_FILES.size(); ++k)
    if (COUNT_IN_WORD_FILES[k] == fileName) return COUNT_IN_WORD_ONSET_MS[k];
  return std::nullopt;
}

}  // namespace tq::rhythm
