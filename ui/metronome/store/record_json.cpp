/*
 * Turns the metronome record into JSON and merges JSON patches back into it. Writing gives the
 * full record, while reading changes a field only when its key holds a usable value, so a partial
 * or damaged patch leaves the other fields as they were. The small read helpers carry that rule,
 * and the merge functions apply them field by field, going down into the trainer and groove
 * objects. Musical ranges aren't checked here, so callers clamp or refit what they need.
 */
#include "metronome/record_json.h"

#include <array>
#include <cmath>
#include <string>

namespace tq::metronome {
namespace {

// Pairs enum values with their JSON names and is searched in both directions, so one table serves
// reading and writing. The order matters: the first entry is also the fallback.
template <class E, std::size_t N>
struct Names {
  std::array<std::pair<E, std::string_view>, N> items;
  std::string_view name(E e) const {
    for (const auto& [v, n] : items)
      if (v == e) return n;
    // A value that isn't listed is written under the first name, so the output still holds a name
    // that read accepts.
    return items[0].second;
  }
  // A value that isn't text, or a text not in the table, leaves out unchanged.
  void read(const Json& j, E& out) const {
    if (!j.is_string()) return;
    for (const auto& [v, n] : items)
      if (j.get_ref<const std::string&>() == n) out = v;
  }
};

constexpr Names<rhythm::TrainerMode, 3> kModes{{{{rhythm::TrainerMode::off, "off"}, {rhythm::TrainerMode::step, "step"}, {rhythm::TrainerMode::ramp, "ramp"}}}};
constexpr Names<rhythm::CountInMode, 2> kCountInModes{{{{rhythm::CountInMode::voice, "voice"}, {rhythm::CountInMode::sticks, "sticks"}}}};
constexpr Names<rhythm::CountInPlacement, 2> kPlacements{
    {{{rhythm::CountInPlacement::extraBar, "extraBar"}, {rhythm::CountInPlacement::lastBar, "lastBar"}}}};
constexpr Names<rhythm::SwingUnit, 2> kSwingUnits{{{{rhythm::SwingUnit::eighth, "eighth"}, {rhythm::SwingUnit::sixteenth, "sixteenth"}}}};

// Treats an explicit null like a missing key, and a patch that isn't an object like an empty one.
// The result points into patch, so it is valid only while patch lives and keeps that entry.
const Json* member(const Json& patch, std::string_view key) {
  if (!patch.is_object()) return nullptr;
  auto it = patch.find(std::string(key));
  if (it == patch.end() || it->is_null()) return nullptr;
  return &*it;
}

void readNumber(const Json& patch, std::string_view key, double& out) {
  if (const Json* v = member(patch, key); v && v->is_number()) {
    const double d = v->get<double>();
    if (std::isfinite(d)) out = d;
  }
}

void readInt(const Json& patch, std::string_view key, int& out) {
  if (const Json* v = member(patch, key); v && v->is_number()) {
    const double d = v->get<double>();
    // The bound keeps the rounded value inside the range of int before the cast; 1e9 itself is
    // already refused. Fractions round to the nearest whole number, halves away from zero: 3.5
    // gives 4 and -2.5 gives -3.
    if (std::isfinite(d) && std::abs(d) < 1e9) out = static_cast<int>(std::lround(d));
  }
}

void readBool(const Json& patch, std::string_view key, bool& out) {
  if (const Json* v = member(patch, key); v && v->is_boolean()) out = v->get<bool>();
}

void readString(const Json& patch, std::string_view key, std::string& out) {
  if (const Json* v = member(patch, key); v && v->is_string()) out = v->get<std::string>();
}

// Optional texts: a text sets, an explicit null removes, anything else is skipped.
void readOptionalString(const Json& patch, std::string_view key, std::optional<std::string>& out) {
  if (!patch.is_object()) return;
  auto it = patch.find(std::string(key));
  if (it == patch.end()) return;
  if (it->is_null()) out.reset();
  else if (it->is_string()) out = it->get<std::string>();
}

template <class E, std::size_t N>
void readEnum(const Json& patch, std::string_view key, const Names<E, N>& names, E& out) {
  if (const Json* v = member(patch, key)) names.read(*v, out);
}

// Starts from a fresh DrawnGroove, so a key that is missing or unusable keeps that type's default
// rather than the value of the base being replaced. Only a value that isn't an object is refused
// outright.
std::optional<rhythm::DrawnGroove> parseBase(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  rhythm::DrawnGroove b;
  // A missing pattern comes through as null, which parsePattern refuses, so the default pattern
  // stays.
  if (auto p = parsePattern(j.value("pattern", Json()))) b.pattern = std::move(*p);
  readInt(j, "beatsPerBar", b.beatsPerBar);
  readInt(j, "denominator", b.denominator);
  readInt(j, "stepsPerBeat", b.stepsPerBeat);
  return b;
}

}  // namespace

std::string_view trainerModeName(rhythm::TrainerMode mode) { return kModes.name(mode); }

bool patchHas(const Json& patch, std::string_view key) { return member(patch, key) != nullptr; }

// Writes the lanes named in DRUM_LANES first and then the remaining lanes of the pattern, so a
// lane outside that list isn't lost when a record is written.
Json patternJson(const rhythm::GroovePattern& pattern) {
  Json out = Json::object();
  for (std::string_view lane : rhythm::DRUM_LANES)
    if (auto it = pattern.find(std::string(lane)); it != pattern.end()) out[std::string(lane)] = it->second;
  for (const auto& [lane, steps] : pattern)
    if (!out.contains(lane)) out[lane] = steps;
  return out;
}

Json trainerJson(const rhythm::TrainerConfig& t) {
  return Json{{"mode", kModes.name(t.mode)}, {"startBpm", t.startBpm},   {"stepBpm", t.stepBpm},
              {"everyBars", t.everyBars},    {"rampTargetBpm", t.rampTargetBpm}, {"rampSeconds", t.rampSeconds},
              {"maxBpm", t.maxBpm},          {"minBpm", t.minBpm},       {"loop", t.loop},
              {"bell", t.bell}};
}

Json grooveJson(const rhythm::GrooveConfig& g) {
  Json out{{"enabled", g.enabled},         {"grooveId", g.grooveId},         {"volume", g.volume},
           {"clickVolume", g.clickVolume}, {"bareClickVolume", g.bareClickVolume}, {"stepsPerBeat", g.stepsPerBeat},
           {"bars", g.bars},               {"pattern", patternJson(g.pattern)}, {"swingEighth", g.swingEighth}};
  // Left out when there is no base. mergeGroove reads a missing key as no change, so merging this
  // output into a groove that has a base keeps that base; only an explicit null removes it.
  if (g.base)
    out["base"] = Json{{"pattern", patternJson(g.base->pattern)},
                       {"beatsPerBar", g.base->beatsPerBar},
                       {"denominator", g.base->denominator},
                       {"stepsPerBeat", g.base->stepsPerBeat}};
  return out;
}

Json recordJson(const rhythm::MetronomeConfig& m) {
  Json out{{"bpm", m.bpm},
           {"bpmEditSeq", m.bpmEditSeq},
           {"tempoPercent", m.tempoPercent},
           {"beatsPerBar", m.beatsPerBar},
           {"denominator", m.denominator},
           {"subdivision", m.subdivision},
           {"subVolume", m.subVolume},
           {"swing", m.swing},
           {"swingUnit", kSwingUnits.name(m.swingUnit)},
           {"accentsEnabled", m.accentsEnabled},
           {"accents", m.accents},
           {"soundId", m.soundId}};
  // As with the groove base, an unset text is left out rather than written as null.
  if (m.customSoundPath) out["customSoundPath"] = *m.customSoundPath;
  if (m.customSoundName) out["customSoundName"] = *m.customSoundName;
  out["countIn"] = m.countIn;
  out["countInMode"] = kCountInModes.name(m.countInMode);
  out["countInEachStep"] = m.countInEachStep;
  out["countInPlacement"] = kPlacements.name(m.countInPlacement);
  out["trainer"] = trainerJson(m.trainer);
  out["groove"] = grooveJson(m.groove);
  return out;
}

// All or nothing: one lane that isn't an array, or one step that isn't a number, refuses the whole
// pattern. An empty object is accepted and gives an empty pattern, which callers must tell apart
// from a refusal.
std::optional<rhythm::GroovePattern> parsePattern(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  rhythm::GroovePattern out;
  for (const auto& [lane, steps] : value.items()) {
    if (!steps.is_array()) return std::nullopt;
    std::vector<double> v;
    v.reserve(steps.size());
    for (const Json& s : steps) {
      if (!s.is_number()) return std::nullopt;
      v.push_back(s.get<double>());
    }
    out[lane] = std::move(v);
  }
  return out;
}

void mergeTrainer(rhythm::TrainerConfig& t, const Json& p) {
  readEnum(p, "mode", kModes, t.mode);
  readNumber(p, "startBpm", t.startBpm);
  readNumber(p, "stepBpm", t.stepBpm);
  readInt(p, "everyBars", t.everyBars);
  readNumber(p, "rampTargetBpm", t.rampTargetBpm);
  readNumber(p, "rampSeconds", t.rampSeconds);
  readNumber(p, "maxBpm", t.maxBpm);
  readNumber(p, "minBpm", t.minBpm);
  readBool(p, "loop", t.loop);
  readBool(p, "bell", t.bell);
}

// A patch merges key by key, but a pattern is replaced whole: lanes absent from the new pattern
// are gone afterwards. A refused pattern leaves the old one in place.
void mergeGroove(rhythm::GrooveConfig& g, const Json& p) {
  readBool(p, "enabled", g.enabled);
  readString(p, "grooveId", g.grooveId);
  readNumber(p, "volume", g.volume);
  readNumber(p, "clickVolume", g.clickVolume);
  readNumber(p, "bareClickVolume", g.bareClickVolume);
  readInt(p, "stepsPerBeat", g.stepsPerBeat);
  readInt(p, "bars", g.bars);
  if (const Json* v = member(p, "pattern"))
    if (auto pattern = parsePattern(*v)) g.pattern = std::move(*pattern);
  readBool(p, "swingEighth", g.swingEighth);
  // Looked up directly because member hides null, and here null has a meaning of its own: it
  // removes the base.
  if (p.is_object() && p.contains("base")) {
    if (p["base"].is_null()) g.base.reset();
    else if (auto b = parseBase(p["base"])) g.base = std::move(*b);
  }
}

void mergeRecord(rhythm::MetronomeConfig& m, const Json& p) {
  readNumber(p, "bpm", m.bpm);
  readInt(p, "bpmEditSeq", m.bpmEditSeq);
  readNumber(p, "tempoPercent", m.tempoPercent);
  readInt(p, "beatsPerBar", m.beatsPerBar);
  readInt(p, "denominator", m.denominator);
  readInt(p, "subdivision", m.subdivision);
  readNumber(p, "subVolume", m.subVolume);
  readNumber(p, "swing", m.swing);
  readEnum(p, "swingUnit", kSwingUnits, m.swingUnit);
  readBool(p, "accentsEnabled", m.accentsEnabled);
  if (const Json* v = member(p, "accents"); v && v->is_array()) {
    std::vector<double> accents;
    // An entry that isn't a number becomes NaN instead of being dropped, so later accents keep
    // their beats: [3, "x", 1] gives 3, NaN, 1 and not 3, 1.
    for (const Json& a : *v) accents.push_back(a.is_number() ? a.get<double>() : std::nan(""));
    m.accents = std::move(accents);
  }
  readString(p, "soundId", m.soundId);
  readOptionalString(p, "customSoundPath", m.customSoundPath);
  readOptionalString(p, "customSoundName", m.customSoundName);
  readBool(p, "countIn", m.countIn);
  readEnum(p, "countInMode", kCountInModes, m.countInMode);
  readBool(p, "countInEachStep", m.countInEachStep);
  readEnum(p, "countInPlacement", kPlacements, m.countInPlacement);
  // Nested objects merge too, so a trainer patch holding only "loop" leaves the trainer's mode and
  // tempos alone.
  if (const Json* v = member(p, "trainer")) mergeTrainer(m.trainer, *v);
  if (const Json* v = member(p, "groove")) mergeGroove(m.groove, *v);
}

}  // namespace tq::metronome
