/*
 * Keeps the rate, pitch, gain and trim chosen for a take and renders the take with them. Stored
 * JSON, cached values and caller patches all pass through normalizeTakeEdits, which limits the
 * numbers and drops a trim that belongs to another file. The store caches edits by take id and
 * saves them as JSON; without storage they live only in the cache.
 */
#include "recording/take_edits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/render_wrapper.h"
#include "foundation/app_files.h"
#include "waves/gain_scale.h"
#include "webview/key_value_store.h"

namespace tq::recording {

namespace {

// Finite numbers outside the range are clamped, while missing, non-numeric or non-finite ones give
// the fallback. The fallback itself is not clamped, so callers pass one already in range.
double numberOr(const Json& raw, const char* key, double fallback, double lo, double hi) {
  if (!raw.is_object() || !raw.contains(key) || !raw[key].is_number()) return fallback;
  const double v = raw[key].get<double>();
  return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// A trim is kept whole or dropped whole: start 2 with end 2 is rejected because end must be
// greater. The take's length is not known here, so end has no upper check.
std::optional<TakeTrim> validTrim(const Json& raw) {
  if (!raw.is_object() || !raw.contains("trim") || !raw["trim"].is_object()) return std::nullopt;
  const Json& t = raw["trim"];
  if (!t.contains("start") || !t.contains("end") || !t["start"].is_number() || !t["end"].is_number()) return std::nullopt;
  const double start = t["start"].get<double>(), end = t["end"].get<double>();
  if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || !(end > start)) return std::nullopt;
  return TakeTrim{start, end};
}

// Missing and malformed text both become null JSON, which normalizeTakeEdits turns into defaults.
Json parsed(const std::optional<QString>& text) {
  if (!text) return Json();
  try {
    return Json::parse(text->toStdString());
  } catch (...) {
    return Json();
  }
}

}  // namespace

Json TakeEdits::toJson() const {
  Json j = Json::object();
  j["rate"] = rate;
  j["pitch"] = pitch;
  j["gainDb"] = gainDb;
  j["trim"] = trim ? Json{{"start", trim->start}, {"end", trim->end}} : Json();
  j["sourcePath"] = sourcePath.toStdString();
  return j;
}

// Makes paths with different prefixes comparable. "/x/Documents/recordings/a.wav" gives
// "recordings/a.wav", the 11 skipped characters being "/Documents/". Without that marker the
// resolved path is tried, and as a last resort the input comes back unchanged.
QString documentsTail(const QString& path) {
  const qsizetype at = path.lastIndexOf("/Documents/");
  if (at >= 0) return path.mid(at + 11);
  const QString resolved = foundation::resolveAppFile(path);
  return resolved.startsWith(foundation::documentDirectory) ? resolved.mid(int(strlen(foundation::documentDirectory))) : path;
}

TakeEdits normalizeTakeEdits(const Json& raw, const QString& sourcePath, double defaultGainDb) {
  TakeEdits e;
  e.rate = numberOr(raw, "rate", 1, TAKE_RATE_MIN, TAKE_RATE_MAX);
  e.pitch = numberOr(raw, "pitch", 0, -TAKE_PITCH_MAX, TAKE_PITCH_MAX);
  const double fallbackGain = std::isfinite(defaultGainDb) ? std::clamp(defaultGainDb, waves::GAIN_MIN_DB, waves::GAIN_HEADROOM_DB) : 0;
  e.gainDb = numberOr(raw, "gainDb", fallbackGain, waves::GAIN_MIN_DB, waves::GAIN_HEADROOM_DB);
  const QString rawSource = raw.is_object() && raw.contains("sourcePath") && raw["sourcePath"].is_string()
                                ? QString::fromStdString(raw["sourcePath"].get<std::string>())
                                : QString();
  // Trim times only make sense for the file they were set on, so a missing or different source
  // loses the trim but keeps the other edits.
  if (!rawSource.isEmpty() && documentsTail(rawSource) == documentsTail(sourcePath)) e.trim = validTrim(raw);
  e.sourcePath = sourcePath;
  return e;
}

TakeEditsStore& TakeEditsStore::instance() {
  static TakeEditsStore store(&webview::localStorage());
  return store;
}

// Unreadable text counts as 0 dB. Limits are applied here on reading, because setDefaultGainDb
// stores any finite number as given.
double TakeEditsStore::defaultGainDb() const {
  if (!storage_) return 0;
  const auto text = storage_->get(TAKE_GAIN_KEY);
  if (!text) return 0;
  bool ok = false;
  const double v = text->trimmed().toDouble(&ok);
  return ok && std::isfinite(v) ? std::clamp(v, waves::GAIN_MIN_DB, waves::GAIN_HEADROOM_DB) : 0;
}

void TakeEditsStore::setDefaultGainDb(double gainDb) {
  if (!storage_ || !std::isfinite(gainDb)) return;
  (void)storage_->set(TAKE_GAIN_KEY, QString::fromStdString(jsNumber(gainDb)));
}

// Storage is consulted only for a take that is not cached. The default gain fills in when nothing
// usable was saved for it.
TakeEdits TakeEditsStore::read(const QString& takeId, const QString& sourcePath) {
  auto it = known_.find(takeId);
  if (it == known_.end()) {
    const Json raw = storage_ ? parsed(storage_->get(TAKE_EDITS_KEY_PREFIX + takeId)) : Json();
    it = known_.emplace(takeId, normalizeTakeEdits(raw, sourcePath, defaultGainDb())).first;
  }
  // Repeated on cache hits because sourcePath may have changed, which drops the trim. The cached
  // gain serves as its own fallback, and nothing is written to storage here.
  it->second = normalizeTakeEdits(it->second.toJson(), sourcePath, it->second.gainDb);
  return it->second;
}

// The patch is laid over the cached edits, so {"rate": 0.5} leaves pitch and gain alone. Call read
// first for a take with saved edits: an uncached take starts from defaults, and the result
// replaces what was stored.
TakeEdits TakeEditsStore::write(const QString& takeId, const QString& sourcePath, const Json& patch) {
  auto it = known_.find(takeId);
  Json merged = it == known_.end() ? Json::object() : it->second.toJson();
  if (patch.is_object())
    for (const auto& [key, value] : patch.items()) merged[key] = value;
  // Set after the patch so that a trim in it passes the same-source check in normalizeTakeEdits.
  merged["sourcePath"] = sourcePath.toStdString();
  const TakeEdits edits = normalizeTakeEdits(merged, sourcePath, 0);
  known_[takeId] = edits;
  if (storage_) (void)storage_->set(TAKE_EDITS_KEY_PREFIX + takeId, QString::fromStdString(toJsJson(edits.toJson())));
  return edits;
}

void TakeEditsStore::forget(const QString& takeId) { known_.erase(takeId); }

void renderEditedTakeFile(audio::RenderWrapper& renders, const TakeEdits& edits, const QString& sourcePath,
                          const QString& format, RenderAnswer done) {
  const std::string src = sourcePath.toStdString(), fmt = format.toStdString();
  // Pitch is in semitones of 100 cents, so -2 becomes -200.
  const double cents = 100 * edits.pitch;
  // Only gain and trim need the mixdown request below; rate and pitch are handled by this shorter
  // call too.
  if (edits.gainDb == 0 && !edits.trim) return renders.renderBackingFile(src, edits.rate, cents, fmt, std::move(done));
  audio::MixdownFileRequest r;
  // The take is passed as the only backing, which is why its gain goes into backingGain.
  r.backingUris = {src};
  r.backingGain = waves::dbToGain(edits.gainDb);
  r.takeGain = 1;
  r.rate = edits.rate;
  r.pitchCents = cents;
  r.format = fmt;
  if (edits.trim) {
    r.startSec = edits.trim->start;
    r.endSec = edits.trim->end;
  }
  renders.renderMixdownFile(r, std::move(done));
}

}  // namespace tq::recording
