/*
 * Turns a stored database row into BackingSettings, and markers into JSON text and back. Reading
 * is lenient: a column that is missing or of the wrong type leaves a default, and a marker without
 * a usable time is skipped while the others are kept. markersText() writes the shape
 * parseMarkers() reads, and both sort by time, so the order in memory and in the store agrees.
 */
#include "studio/backing_settings.h"

#include <algorithm>
#include <cmath>

namespace tq::studio {
namespace {

// Null and text count as absent, which lets a caller tell a missing value from a stored 0.
std::optional<double> numberAt(const Json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A missing or non-finite gain means unchanged volume, 1. A negative one becomes 0, and a high one
// stops at GAIN_MAX_LINEAR.
double laneGain(const Json& row, const char* key) {
  const auto v = numberAt(row, key);
  if (!v || !std::isfinite(*v)) return 1;
  return std::clamp(*v, 0.0, GAIN_MAX_LINEAR);
}

}  // namespace

// The first non-empty identifier wins: recording, then backing, then the uri. An empty id counts
// as none, so such requests do not all share one key.
QString backingKeyOf(const LoadRequest& r) {
  if (r.recordingId && !r.recordingId->isEmpty()) return *r.recordingId;
  if (r.backingId && !r.backingId->isEmpty()) return *r.backingId;
  return r.uri;
}

std::vector<StudioMarker> parseMarkers(const std::optional<std::string>& text) {
  std::vector<StudioMarker> out;
  if (!text) return out;
  // With exceptions off, broken text gives a discarded value, which the array test below turns
  // away.
  const Json list = Json::parse(*text, nullptr, false);
  if (!list.is_array()) return out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& e = list[i];
    if (!e.is_object()) continue;
    const auto t = numberAt(e, "timeSec");
    // A NaN time would also break the ordering that the sort at the end relies on.
    if (!t || !std::isfinite(*t)) continue;
    StudioMarker m;
    m.timeSec = *t;
    auto id = e.find("id");
    // A numeric id keeps its JSON text, so 7 becomes "7". Without a usable id the entry's position
    // in the stored list stands in.
    m.id = id != e.end() && id->is_string() ? QString::fromStdString(id->get<std::string>())
           : id != e.end() && id->is_number() ? QString::fromStdString(id->dump())
                                             : QString::number(i);
    // A list written before ids were unique may repeat one: the later entries get a suffix, so a
    // delete or a move reaches one marker only.
    if (std::any_of(out.begin(), out.end(), [&](const StudioMarker& o) { return o.id == m.id; }))
      for (int n = 2;; ++n)
        if (QString id = m.id + u'-' + QString::number(n);
            std::none_of(out.begin(), out.end(), [&](const StudioMarker& o) { return o.id == id; })) {
          // Three entries "a" come out as "a", "a-2" and "a-3"; a later entry stored as "a-2" then
          // becomes "a-2-2".
          m.id = id;
          break;
        }
    auto label = e.find("label");
    if (label != e.end() && label->is_string()) m.label = QString::fromStdString(label->get<std::string>());
    out.push_back(std::move(m));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.timeSec < b.timeSec; });
  return out;
}

std::string markersText(std::vector<StudioMarker> markers) {
  std::stable_sort(markers.begin(), markers.end(), [](const auto& a, const auto& b) { return a.timeSec < b.timeSec; });
  Json list = Json::array();
  for (const auto& m : markers)
    list.push_back(Json{{"id", m.id.toStdString()}, {"timeSec", m.timeSec}, {"label", m.label.toStdString()}});
  return toJsJson(list);
}

BackingSettings readBackingSettings(const std::optional<Json>& row) {
  BackingSettings s;
  if (!row || !row->is_object()) return s;
  const Json& r = *row;
  // lround takes halves away from zero: 99.5 becomes 100 and -1.5 becomes -2.
  if (auto v = numberAt(r, "speedPercent")) s.speedPercent = static_cast<int>(std::lround(*v));
  if (auto v = numberAt(r, "pitchSemitones")) s.pitchSemitones = static_cast<int>(std::lround(*v));
  if (auto v = numberAt(r, "pitchCents")) s.pitchCents = static_cast<int>(std::lround(*v));
  s.loopStartSec = numberAt(r, "loopStartSec");
  s.loopEndSec = numberAt(r, "loopEndSec");
  const auto enabled = numberAt(r, "loopEnabled");
  // Needs a stored 1 and both ends. The ends are kept even when the loop is off.
  s.loopEnabled = enabled && *enabled == 1 && s.loopStartSec && s.loopEndSec;
  auto markers = r.find("markers");
  s.markers = parseMarkers(markers != r.end() && markers->is_string() ? std::optional(markers->get<std::string>()) : std::nullopt);
  s.detectedBpm = numberAt(r, "detectedBpm");
  s.detectedBpmConfidence = numberAt(r, "detectedBpmConfidence").value_or(0);
  s.volumeBacking = laneGain(r, "volumeBacking");
  s.volumeTake = laneGain(r, "volumeTake");
  const auto nudge = numberAt(r, "takeNudgeMs");
  // Rounded to a whole number before clamping, so 12.6 is taken as 13. The finite test comes first
  // because lround has no defined result for NaN.
  s.takeNudgeMs = nudge && std::isfinite(*nudge) ? std::clamp(static_cast<double>(std::lround(*nudge)), -kTakeNudgeMaxMs, kTakeNudgeMaxMs) : 0;
  return s;
}

}  // namespace tq::studio
