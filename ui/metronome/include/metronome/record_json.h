#pragma once
// The settings record as the JSON the transport store persists under "tq.metronome.config", and
// patches in the same shape: the partial records that screens, presets and the store hand to
// each other. Keys are written in the record's own field order. Merging is field by field for
// `trainer` and `groove`; a member of the wrong type is skipped (the record keeps its value), a
// null member counts as absent, except for `customSoundPath`, `customSoundName` and the groove's
// `base`, where null removes the field. Pure; any thread.

#include <optional>
#include <string_view>

#include "base/js_json.h"
#include "rhythm/metronome_config.h"

namespace tq::metronome {

Json recordJson(const rhythm::MetronomeConfig& record);
Json grooveJson(const rhythm::GrooveConfig& groove);
Json trainerJson(const rhythm::TrainerConfig& trainer);
// Lanes in the order kick, snare, hi-hat, then any others.
Json patternJson(const rhythm::GroovePattern& pattern);

void mergeRecord(rhythm::MetronomeConfig& record, const Json& patch);
void mergeGroove(rhythm::GrooveConfig& groove, const Json& patch);
void mergeTrainer(rhythm::TrainerConfig& trainer, const Json& patch);
// Nothing unless an object of lanes that are lists of numbers.
std::optional<rhythm::GroovePattern> parsePattern(const Json& value);

// True when the patch carries the member with a value (null counts as absent).
bool patchHas(const Json& patch, std::string_view key);

std::string_view trainerModeName(rhythm::TrainerMode mode);

}  // namespace tq::metronome
