#pragma once
// A backing in the studio: the request that loads it, the key that names it everywhere (its settings
// row, its split stems, its tab, its video, its overdubs), and its settings row read with the
// defaults and clamps every load applies. Pure rules; any thread.

#include <QString>
#include <optional>
#include <vector>

#include "base/js_json.h"

namespace tq::studio {

struct LoadRequest {
  QString uri, name;
  std::optional<QString> recordingId, backingId;
  bool silent = false;
};
// The recording's id, else the backing's id, else the file path.
QString backingKeyOf(const LoadRequest& r);

struct StudioMarker {
  QString id;
  double timeSec = 0;
  QString label;
  bool operator==(const StudioMarker&) const = default;
};
// Entries without an id get their index as text, without a label an empty one; text that is not a
// JSON list reads as no markers.
std::vector<StudioMarker> parseMarkers(const std::optional<std::string>& text);
// Sorted by time.
std::string markersText(std::vector<StudioMarker> markers);

inline constexpr double GAIN_MAX_LINEAR = 3.9810717055349722;  // +12 dB
inline constexpr double kTakeNudgeMaxMs = 250;

struct BackingSettings {
  int speedPercent = 100;
  int pitchSemitones = 0;
  int pitchCents = 0;
  std::optional<double> loopStartSec, loopEndSec;
  bool loopEnabled = false;
  std::vector<StudioMarker> markers;
  std::optional<double> detectedBpm;
  double detectedBpmConfidence = 0;
  double volumeBacking = 1, volumeTake = 1;
  double takeNudgeMs = 0;
};
// The row as the repository answers it (camel-case keys), or none: the defaults.
BackingSettings readBackingSettings(const std::optional<Json>& row);

}  // namespace tq::studio
