#pragma once
// Study levels 0 to 10 of songs and sections, and how they map to and from a song's study phase.
// Pure functions.

#include <optional>
#include <string>

#include "base/js_json.h"

namespace tq::db {

inline constexpr int STUDY_LEVEL_MAX = 10;

int phaseToLevel(const std::string& phase);       // unknown phases count as "memorization"
std::string levelToPhase(double level);
// The song row's studyLevel (or study_level), or its phase's level when NULL; rounded, 0..10.
int effectiveLevel(const tq::Json& song);
// A level as the writers store it: rounded and limited to 0..10.
int clampStudyLevel(double level);

}  // namespace tq::db
