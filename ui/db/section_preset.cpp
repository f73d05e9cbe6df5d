/*
 * Saves a practice section's metronome, trainer and groove settings as JSON text and brings them
 * back. captureSectionPreset picks the settings out of the live state, serializeSectionPreset
 * writes them, and parseSectionPreset checks and repairs stored text before anything uses it. From
 * a preset, sectionPresetPatch builds the object that goes back to the metronome and groove state,
 * and describeSectionPreset builds a short readable summary. Separately, effectiveSectionBpm works
 * out which tempo applies to a section within its song.
 */
#include "db/section_preset.h"
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "js_round.h"

namespace tq::db {
namespace {

// Checks presence and type before reading, so a missing key, a null or a string gives false
// instead of an exception.
bool finite(const tq::Json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_number() && std::isfinite(o[key].get<double>());
}
double storedOr(const tq::Json& o, const char* key, double fallback) {
  return finite(o, key) ? o[key].get<double>() : fallback;
}
// Only a JSON true counts; 1 or "true" gives false.
bool storedTrue(const tq::Json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_boolean() && o[key].get<bool>();
}
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
// Stores whole values as integers, so 90.0 becomes 90 while 0.5 stays as it is. The 9e15 limit
// lies below 2^53, which keeps the cast exact and in range; infinity passes the floor test but
// fails this one.
tq::Json number(double v) {
  if (v == std::floor(v) && std::abs(v) < 9e15) return static_cast<long long>(v);
  return v;
}

// Lanes that are lists, each element that is not a finite number as 0.
tq::Json cleanPattern(const tq::Json& pattern) {
  // Bad elements are replaced rather than dropped so that later steps keep their position: [1,
  // "x", 2] becomes [1, 0, 2]. Lanes that are not lists disappear, and a pattern that is not an
  // object becomes an empty one.
  tq::Json out = tq::Json::object();
  if (!pattern.is_object()) return out;
  for (auto it = pattern.begin(); it != pattern.end(); ++it) {
    if (!it.value().is_array()) continue;
    tq::Json lane = tq::Json::array();
    for (const tq::Json& v : it.value())
      lane.push_back(v.is_number() && std::isfinite(v.get<double>()) ? v : tq::Json(0));
    out[it.key()] = std::move(lane);
  }
  return out;
}

// Unlike cleanPattern, this keeps the elements as they are; they are cleaned when the stored text
// is parsed.
tq::Json copyLanes(const tq::Json& pattern) {
  tq::Json out = tq::Json::object();
  if (!pattern.is_object()) return out;
  for (auto it = pattern.begin(); it != pattern.end(); ++it)
    if (it.value().is_array()) out[it.key()] = it.value();
  return out;
}

// Returns a shared null for anything absent, so lookups can be chained without checks. Otherwise
// the reference points into o and is valid only while o lives unchanged.
const tq::Json& member(const tq::Json& o, const char* key) {
  static const tq::Json null;
  return o.is_object() && o.contains(key) ? o[key] : null;
}

}  // namespace

// Ignores the translation key and fills in the English text: "Swing {{pct}}%" with pct 50 gives
// "Swing 50%".
QString englishText(const QString&, const QString& english, const std::map<QString, QString>& values) {
  QString out = english;
  for (const auto& [name, value] : values) out.replace("{{" + name + "}}", value);
  return out;
}

// Does not validate: settings missing from m are stored as null, and parseSectionPreset later
// supplies their defaults or, for bpm, beatsPerBar and denominator, rejects the text. The
// trainer's minBpm and maxBpm are left out, because sectionPresetPatch takes them from its caller.
SectionPreset captureSectionPreset(const tq::Json& m) {
  SectionPreset p = tq::Json::object();
  p["v"] = SECTION_PRESET_VERSION;
  for (const char* key : {"bpm", "beatsPerBar", "denominator", "subdivision", "subVolume", "swing", "swingUnit",
                          "accentsEnabled", "accents"})
    p[key] = member(m, key);
  const tq::Json& t = member(m, "trainer");
  tq::Json trainer = tq::Json::object();
  for (const char* key : {"mode", "startBpm", "stepBpm", "everyBars", "rampTargetBpm", "rampSeconds", "loop", "bell"})
    trainer[key] = member(t, key);
  p["trainer"] = std::move(trainer);
  const tq::Json& g = member(m, "groove");
  tq::Json groove = tq::Json::object();
  for (const char* key : {"enabled", "grooveId", "volume", "clickVolume", "stepsPerBeat"}) groove[key] = member(g, key);
  groove["bars"] = member(g, "bars").is_null() ? tq::Json(1) : member(g, "bars");
  groove["swingEighth"] = member(g, "swingEighth").is_null() ? tq::Json(false) : member(g, "swingEighth");
  groove["pattern"] = copyLanes(member(g, "pattern"));
  const tq::Json& base = member(g, "base");
  if (base.is_object()) {
    tq::Json b = base;
    b["pattern"] = copyLanes(member(base, "pattern"));
    groove["base"] = std::move(b);
  } else {
    groove["base"] = nullptr;
  }
  p["groove"] = std::move(groove);
  return p;
}

std::string serializeSectionPreset(const SectionPreset& preset) { return tq::toJsJson(preset); }

// Works in two stages. Wrong values for the version, tempo, meter, accents, trainer mode or groove
// object reject the whole text; the remaining fields are clamped or given a default. The result is
// a new object, so unknown keys in the text are not carried over.
std::optional<SectionPreset> parseSectionPreset(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  // The last argument turns exceptions off; malformed text yields a discarded value, tested next.
  tq::Json s = tq::Json::parse(*text, nullptr, false);
  if (s.is_discarded() || !s.is_object()) return std::nullopt;
  if (!s.contains("v") || !s["v"].is_number() || s["v"].get<double>() != SECTION_PRESET_VERSION) return std::nullopt;
  if (!finite(s, "bpm") || s["bpm"].get<double>() <= 0) return std::nullopt;
  if (!finite(s, "beatsPerBar") || s["beatsPerBar"].get<double>() < 1) return std::nullopt;
  if (!finite(s, "denominator") || s["denominator"].get<double>() < 1) return std::nullopt;
  const double bpm = s["bpm"].get<double>();
  const long long beats = static_cast<long long>(jsRound(s["beatsPerBar"].get<double>()));
  if (!s.contains("accents") || !s["accents"].is_array()) return std::nullopt;
  std::vector<double> accents;
  for (const tq::Json& a : s["accents"])
    if (a.is_number()) accents.push_back(a.get<double>());
  // Entries that are not numbers were dropped before this count, so beatsPerBar 4 with accents [2,
  // 1, null, 1] leaves three and is rejected.
  if (static_cast<long long>(accents.size()) != beats) return std::nullopt;
  const tq::Json& t = member(s, "trainer");
  if (!t.is_object() || !member(t, "mode").is_string()) return std::nullopt;
  const std::string mode = t["mode"];
  if (mode != "step" && mode != "ramp" && mode != "off") return std::nullopt;
  const tq::Json& g = member(s, "groove");
  if (!g.is_object()) return std::nullopt;

  SectionPreset p = tq::Json::object();
  p["v"] = SECTION_PRESET_VERSION;
  p["bpm"] = s["bpm"];
  p["beatsPerBar"] = beats;
  p["denominator"] = static_cast<long long>(jsRound(s["denominator"].get<double>()));
  double sub = storedOr(s, "subdivision", 1);
  // These five values are the ones describeSectionPreset has names for; a stored 5 falls back to
  // 1.
  p["subdivision"] = (sub == 1 || sub == 2 || sub == 3 || sub == 4 || sub == 6) ? static_cast<int>(sub) : 1;
  p["subVolume"] = number(clamp01(storedOr(s, "subVolume", 0.5)));
  p["swing"] = number(clamp01(storedOr(s, "swing", 0)));
  p["swingUnit"] = member(s, "swingUnit") == "sixteenth" ? "sixteenth" : "eighth";
  // Defaults to true, the opposite of storedTrue: only an explicit false switches accents off.
  p["accentsEnabled"] = !(member(s, "accentsEnabled").is_boolean() && !s["accentsEnabled"].get<bool>());
  tq::Json acc = tq::Json::array();
  // Levels are held to 0 to 3, so 7 becomes 3 and -1 becomes 0.
  for (double a : accents) acc.push_back(static_cast<int>(std::clamp(jsRound(a), 0.0, 3.0)));
  p["accents"] = std::move(acc);
  tq::Json trainer = tq::Json::object();
  trainer["mode"] = mode;
  // A missing start or ramp target takes the preset's own bpm, so that with both absent the
  // trainer begins and ends at the same tempo.
  trainer["startBpm"] = number(storedOr(t, "startBpm", bpm));
  trainer["stepBpm"] = number(storedOr(t, "stepBpm", 5));
  trainer["everyBars"] = number(storedOr(t, "everyBars", 4));
  trainer["rampTargetBpm"] = number(storedOr(t, "rampTargetBpm", bpm));
  trainer["rampSeconds"] = number(storedOr(t, "rampSeconds", 120));
  trainer["loop"] = storedTrue(t, "loop");
  trainer["bell"] = storedTrue(t, "bell");
  p["trainer"] = std::move(trainer);
  tq::Json groove = tq::Json::object();
  groove["enabled"] = storedTrue(g, "enabled");
  groove["grooveId"] = member(g, "grooveId").is_string() ? g["grooveId"] : tq::Json("rock");
  groove["volume"] = number(clamp01(storedOr(g, "volume", 1)));
  groove["clickVolume"] = number(clamp01(storedOr(g, "clickVolume", 0)));
  // At least 1, so a stored 0 becomes 1.
  groove["stepsPerBeat"] = static_cast<long long>(std::max(1.0, jsRound(storedOr(g, "stepsPerBeat", 4))));
  groove["bars"] = static_cast<long long>(std::max(1.0, jsRound(storedOr(g, "bars", 1))));
  groove["swingEighth"] = storedTrue(g, "swingEighth");
  groove["pattern"] = cleanPattern(member(g, "pattern"));
  const tq::Json& base = member(g, "base");
  // The base is kept only if all three meter fields are finite numbers; otherwise it is null as a
  // whole, never partly filled.
  if (base.is_object() && finite(base, "beatsPerBar") && finite(base, "denominator") && finite(base, "stepsPerBeat")) {
    tq::Json b = tq::Json::object();
    b["pattern"] = cleanPattern(member(base, "pattern"));
    b["beatsPerBar"] = static_cast<long long>(jsRound(base["beatsPerBar"].get<double>()));
    b["denominator"] = static_cast<long long>(jsRound(base["denominator"].get<double>()));
    b["stepsPerBeat"] = static_cast<long long>(std::max(1.0, jsRound(base["stepsPerBeat"].get<double>())));
    groove["base"] = std::move(b);
  } else {
    groove["base"] = nullptr;
  }
  p["groove"] = std::move(groove);
  return p;
}

// Regroups the flat preset: tempo, meter and accent fields go under "metronome" along with the
// trainer, and the groove stays beside it. The version is not passed on.
tq::Json sectionPresetPatch(const SectionPreset& preset, double minBpm, double maxBpm) {
  tq::Json metronome = tq::Json::object();
  for (const char* key : {"bpm", "beatsPerBar", "denominator", "accents", "accentsEnabled", "subdivision",
                          "subVolume", "swing", "swingUnit"})
    metronome[key] = member(preset, key);
  tq::Json trainer = member(preset, "trainer");
  trainer["minBpm"] = number(minBpm);
  trainer["maxBpm"] = number(maxBpm);
  metronome["trainer"] = std::move(trainer);
  tq::Json groove = member(preset, "groove");
  // A null base is removed, so the patch has no such key instead of an explicit null.
  if (groove.is_object() && groove.contains("base") && groove["base"].is_null()) groove.erase("base");
  return tq::Json{{"metronome", std::move(metronome)}, {"groove", std::move(groove)}};
}

// Any denominator other than 2, 8 or 16 uses the quarter-note names.
QString subdivisionKey(int denominator) {
  if (denominator == 16) return "sub16";
  if (denominator == 8) return "sub8";
  if (denominator == 2) return "sub2";
  return "sub";
}

// Joins the parts with dots. With English texts, 4/4 with subdivision 2, swing 0.5 and the groove
// off reads "4/4 · Eighths · Swing 50% · Click". The same subdivision in 6/8 reads "Sixteenths",
// because the name depends on the denominator.
PresetSummary describeSectionPreset(const SectionPreset& p, const Translate& translate) {
  static const std::map<QString, std::map<int, QString>> names = {
      {"sub", {{1, "Quarter"}, {2, "Eighths"}, {3, "Triplet"}, {4, "Sixteenths"}, {6, "16th triplet"}}},
      {"sub2", {{1, "Half"}, {2, "Quarters"}, {3, "Quarter triplet"}, {4, "Eighths"}, {6, "Eighth triplet"}}},
      {"sub8", {{1, "Eighth"}, {2, "Sixteenths"}, {3, "16th triplet"}, {4, "32nds"}, {6, "32nd triplet"}}},
      {"sub16", {{1, "Sixteenth"}, {2, "32nds"}, {3, "32nd triplet"}, {4, "64ths"}, {6, "64th triplet"}}},
  };
  auto num = [](const tq::Json& v) { return QString::number(static_cast<long long>(jsRound(v.is_number() ? v.get<double>() : 0))); };
  const int denominator = member(p, "denominator").is_number() ? p["denominator"].get<int>() : 4;
  const int sub = member(p, "subdivision").is_number() ? p["subdivision"].get<int>() : 1;
  QStringList parts;
  parts << num(member(p, "beatsPerBar")) + "/" + QString::number(denominator);
  if (sub != 1) {
    const QString family = subdivisionKey(denominator);
    // A copy, because operator[] does not work on the const map. at() cannot throw here, since
    // subdivisionKey returns only the four families listed above.
    auto f = names.at(family);
    parts << translate(QString("metronome.%1.%2").arg(family).arg(sub), f.count(sub) ? f[sub] : QString(), {});
  }
  const double swing = member(p, "swing").is_number() ? p["swing"].get<double>() : 0;
  if (swing > 0)
    parts << translate("sections.swingPct", "Swing {{pct}}%", {{"pct", QString::number(static_cast<long long>(jsRound(swing * 100)))}});
  const bool grooveOn = storedTrue(member(p, "groove"), "enabled");
  parts << (grooveOn ? translate("metronome.drums", "Drums", {}) : translate("metronome.sounds.click", "Click", {}));
  PresetSummary out{parts.join(" · "), std::nullopt};
  const tq::Json& t = member(p, "trainer");
  // With mode "off" or no mode at all, neither branch below runs and the trainer text stays empty.
  const std::string mode = member(t, "mode").is_string() ? t["mode"].get<std::string>() : "off";
  if (mode == "step")
    out.trainer = translate("sections.trainerStep", "Trainer {{from}} → {{target}}, +{{step}} every {{bars}} bars",
                            {{"from", num(member(t, "startBpm"))}, {"target", num(member(t, "rampTargetBpm"))},
                             {"step", num(member(t, "stepBpm"))}, {"bars", num(member(t, "everyBars"))}});
  else if (mode == "ramp")
    out.trainer = translate("sections.trainerRamp", "Trainer {{from}} → {{target}} in {{secs}}s",
                            {{"from", num(member(t, "startBpm"))}, {"target", num(member(t, "rampTargetBpm"))},
                             {"secs", num(member(t, "rampSeconds"))}});
  return out;
}

// Current and target are resolved independently. A section with bpmCurrent 70 and no target, in a
// song at 90 aiming for 120, gives current 70 and target 120, with ownCurrent true and ownTarget
// false. A stored 0 counts as the section's own value; null or a missing key falls back to the
// song.
EffectiveBpm effectiveSectionBpm(const tq::Json& section, const tq::Json& song) {
  auto opt = [](const tq::Json& o, const char* key) -> std::optional<long long> {
    if (o.is_object() && o.contains(key) && o[key].is_number()) return o[key].get<long long>();
    return std::nullopt;
  };
  EffectiveBpm e;
  auto ownCurrent = opt(section, "bpmCurrent");
  auto ownTarget = opt(section, "bpmTarget");
  e.ownCurrent = ownCurrent.has_value();
  e.ownTarget = ownTarget.has_value();
  e.current = ownCurrent ? ownCurrent : opt(song, "currentBpm");
  e.target = ownTarget ? ownTarget : opt(song, "targetBpm");
  return e;
}

}  // namespace tq::db
