#pragma once
// A take's playback settings (`TakeEdits`: speed, pitch, gain and a non-destructive trim) kept per
// take in key-value storage under "tq_takeEdits_v1:<id>", the shared default playback gain
// ("tq_takePlaybackGainDb") a take starts with, and the bounce of a take with its edits applied,
// so an export sounds as the take was last heard. The speed keeps the slider's whole range
// (0.4 to 2.0), so what plays is what is stored and exported. Main thread.

#include <QString>
#include <functional>
#include <map>
#include <optional>

#include "base/js_json.h"

namespace tq::webview {
class KeyValueStore;
}
namespace tq::audio {
class RenderWrapper;
struct RenderResult;
}

namespace tq::recording {

inline constexpr const char* TAKE_EDITS_KEY_PREFIX = "tq_takeEdits_v1:";
inline constexpr const char* TAKE_GAIN_KEY = "tq_takePlaybackGainDb";
inline constexpr double TAKE_RATE_MIN = 0.4;
inline constexpr double TAKE_RATE_MAX = 2.0;
inline constexpr double TAKE_PITCH_MAX = 12;

struct TakeTrim {
  double start = 0, end = 0;
  bool operator==(const TakeTrim&) const = default;
};

struct TakeEdits {
  double rate = 1;
  double pitch = 0;
  double gainDb = 0;
  std::optional<TakeTrim> trim;
  QString sourcePath;
  bool operator==(const TakeEdits&) const = default;
  Json toJson() const;
};

// Missing or non-finite numbers take their defaults, others are clamped (rate 0.4..2.0, pitch
// -12..12, gain -24..12 dB); the trim survives only with valid bounds and a `sourcePath` naming the
// same file as `sourcePath` (compared after "/Documents/"); `sourcePath` becomes the current path.
TakeEdits normalizeTakeEdits(const Json& raw, const QString& sourcePath, double defaultGainDb = 0);
// The part of a path after its last "/Documents/", else the path.
QString documentsTail(const QString& path);

class TakeEditsStore {
 public:
  explicit TakeEditsStore(webview::KeyValueStore* storage) : storage_(storage) {}
  // The program's store over the page's key-value storage.
  static TakeEditsStore& instance();

  // From memory when known, else from storage (the take's record with the shared default gain);
  // kept in memory, normalised against `sourcePath`.
  TakeEdits read(const QString& takeId, const QString& sourcePath);
  // The patch over the take's edits in memory, normalised with a default gain of 0, kept at once
  // and written in call order. A failed write is ignored.
  TakeEdits write(const QString& takeId, const QString& sourcePath, const Json& patch);
  double defaultGainDb() const;
  void setDefaultGainDb(double gainDb);
  void forget(const QString& takeId);

 private:
  webview::KeyValueStore* storage_;
  std::map<QString, TakeEdits> known_;
};

// The take bounced with its edits: a plain speed-and-pitch render with no gain and no trim, else a
// mixdown of the take alone with its gain and trim. Nothing when the engine answers nothing.
using RenderAnswer = std::function<void(std::optional<audio::RenderResult>)>;
void renderEditedTakeFile(audio::RenderWrapper& renders, const TakeEdits& edits, const QString& sourcePath,
                          const QString& format, RenderAnswer done);

}  // namespace tq::recording
