#pragma once
// The section preset: a snapshot of the metronome settings that a song section keeps as JSON text
// in piece_sections.preset. Pure functions over JSON values.

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/js_json.h"

namespace tq::db {

inline constexpr int SECTION_PRESET_VERSION = 1;

using SectionPreset = tq::Json;

// Looks a text up by its dotted key, with its English default and {{name}} values filled in.
using Translate = std::function<QString(const QString& key, const QString& english,
                                        const std::map<QString, QString>& values)>;
// Fills the values into the English default.
QString englishText(const QString& key, const QString& english, const std::map<QString, QString>& values);

SectionPreset captureSectionPreset(const tq::Json& metronomeRecord);
std::string serializeSectionPreset(const SectionPreset& preset);
std::optional<SectionPreset> parseSectionPreset(const std::optional<std::string>& text);

// {metronome, groove}: what the transport store applies; the trainer gains minBpm and maxBpm.
tq::Json sectionPresetPatch(const SectionPreset& preset, double minBpm, double maxBpm);

struct PresetSummary {
  QString line;
  std::optional<QString> trainer;
};
PresetSummary describeSectionPreset(const SectionPreset& preset, const Translate& translate = englishText);

QString subdivisionKey(int denominator);

struct EffectiveBpm {
  std::optional<long long> current;
  std::optional<long long> target;
  bool ownCurrent = false;
  bool ownTarget = false;
};
// section and song rows by query-builder keys (bpmCurrent, bpmTarget; currentBpm, targetBpm).
EffectiveBpm effectiveSectionBpm(const tq::Json& section, const tq::Json& song);

}  // namespace tq::db
