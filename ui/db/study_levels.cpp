/*
 * Turns a song's JSON into a whole study level, and a level into a phase name; effectiveLevel
 * prefers a numeric level, falls back to the phase text, and passes both through clampStudyLevel.
 */
#include "db/study_levels.h"

#include <algorithm>
#include <cmath>

namespace tq::db {

int clampStudyLevel(double level) {
  // NaN or infinity gives 0, since neither converts to int; halves round up, so 2.5 gives 3.
  if (!std::isfinite(level)) return 0;
  return static_cast<int>(std::clamp(std::floor(level + 0.5), 0.0, static_cast<double>(STUDY_LEVEL_MAX)));
}

int phaseToLevel(const std::string& phase) {
  if (phase == "speeding-up") return 5;
  if (phase == "refinement") return 7;
  if (phase == "review") return 9;
  return 0;
}

std::string levelToPhase(double level) {
  if (level <= 3) return "memorization";
  if (level <= 6) return "speeding-up";
  if (level <= 8) return "refinement";
  return "review";
}

int effectiveLevel(const tq::Json& song) {
  const tq::Json* level = nullptr;
  // No break on a hit: study_level wins when both hold numbers.
  for (const char* key : {"studyLevel", "study_level"})
    if (song.contains(key) && song[key].is_number()) level = &song[key];
  if (level) return clampStudyLevel(level->get<double>());
  const char* phaseKey = song.contains("phase") ? "phase" : nullptr;
  std::string phase = phaseKey && song[phaseKey].is_string() ? song[phaseKey].get<std::string>() : "";
  return clampStudyLevel(phaseToLevel(phase));
}

}  // namespace tq::db
