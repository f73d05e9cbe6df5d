// The lanes over the backing: mute, solo and faders of the backing and the take lane, the takes
// menu (choose, delete, hide, show) and the take lane's own peaks.
#include <QDateTime>

#include "audio/player_wrapper.h"
#include "db/repository.h"
#include "foundation/app_files.h"
#include "foundation/date_formats.h"
#include "foundation/platform_flags.h"
#include "studio/studio_controller.h"
#include "studio/studio_layout.h"
#include "studio/studio_panels.h"
#include "studio/studio_tabs.h"
#include "waves/gain_scale.h"
#include "waves/peaks_source.h"
#include "webview/key_value_store.h"

namespace tq::studio {
namespace {

// A name other than "take" counts as the backing, so a mistyped lane name moves the backing's
// switch or fader.
bool isTakeLane(const QString& lane) { return lane == QLatin1String("take"); }

}  // namespace

// Each fader goes out in three forms: the stored gain, that gain as dB text, and that gain as a
// plain dB number. The dim flags come from laneMixNow, and the take's flag is held back while the
// lane is empty.
QVariantMap StudioController::lanesVariant() const {
  const LaneMix m = laneMixNow();
  QVariantMap out{{"backingVolume", volumeBacking_},
                  {"takeVolume", volumeTake_},
                  {"backingDb", waves::fmtGainDb(waves::gainToDb(volumeBacking_))},
                  {"takeDb", waves::fmtGainDb(waves::gainToDb(volumeTake_))},
                  {"backingFaderDb", waves::gainToDb(volumeBacking_)},
                  {"takeFaderDb", waves::gainToDb(volumeTake_)},
                  {"backingMute", switches_.backingMute},
                  {"backingSolo", switches_.backingSolo},
                  {"takeMute", switches_.takeMute},
                  {"takeSolo", switches_.takeSolo},
                  {"backingDim", m.backingDim},
                  {"takeDim", m.takeDim && lane_.has_value()}};
  if (lane_) {
    out.insert({{"takeId", lane_->id},
                {"takeName", lane_->name},
                {"takeLabel", takeLabel(lane_->name)},
                {"takeDurationSec", lane_->durationSec},
                {"takeOffsetSec", lane_->offsetSec(nudgeMs_)}});
  } else {
    // The same keys go out with blank values when no take is loaded, so a reader of the map finds
    // them in both cases.
    out.insert({{"takeId", QString()}, {"takeName", QString()}, {"takeLabel", QStringLiteral("Your take")},
                {"takeDurationSec", 0.0}, {"takeOffsetSec", 0.0}});
  }
  return out;
}

QObject* StudioController::tabsObject() const { return deps_.tabs; }

bool StudioController::desktopHost() const { return foundation::IS_DESKTOP; }

QVariantMap StudioController::layoutOf(const QVariantMap& window) const { return studioLayoutMap(window); }

QVariantList StudioController::panelTabs() const {
  QVariantList out;
  for (const PanelTab& t : STUDIO_PANEL_TABS()) out << QVariantMap{{"id", t.id}, {"label", t.label}};
  return out;
}

// Emits no changed signal, unlike the toggles below, so a caller that needs the view refreshed
// must see to that itself.
void StudioController::resetLaneSwitches() {
  switches_ = {};
  applyGains(1);
}

void StudioController::toggleLaneMute(const QString& lane) {
  if (!backing_) return;
  // The reference picks the member to flip, so the next line writes straight into switches_.
  // applyGains comes after the flip because it must work from the new switches.
  bool& on = isTakeLane(lane) ? switches_.takeMute : switches_.backingMute;
  on = !on;
  applyGains(1);
  Q_EMIT changed();
}

void StudioController::toggleLaneSolo(const QString& lane) {
  if (!backing_) return;
  bool& on = isTakeLane(lane) ? switches_.takeSolo : switches_.backingSolo;
  on = !on;
  applyGains(1);
  Q_EMIT changed();
}

void StudioController::setLaneFader(const QString& lane, double gainDb) {
  // A NaN or infinite gain stops here, before it can reach the member or the stored settings.
  if (!backing_ || !std::isfinite(gainDb)) return;
  // The caller speaks dB, while the member and the settings row hold the volume that faderVolume
  // makes of it; restoreSettings puts that volume back on the next load.
  const double v = faderVolume(gainDb);
  if (isTakeLane(lane)) {
    volumeTake_ = v;
    persist({{"volumeTake", v}});
  } else {
    volumeBacking_ = v;
    persist({{"volumeBacking", v}});
  }
  applyGains(1);
  Q_EMIT changed();
}

// No key, no repository and a failed query all answer an empty list, so callers can't tell a
// failure from a backing without takes.
std::vector<Json> StudioController::takeRows() const {
  if (key_.isEmpty() || !deps_.repository) return {};
  try {
    return deps_.repository->listTakesForBacking(key_.toStdString());
  } catch (const std::exception&) {
    return {};
  }
}

QVariantList StudioController::takeMenuRows() const {
  QVariantList out;
  // Read once, so every row's day label is measured against the same moment.
  const std::int64_t now = nowMs();
  for (const Json& row : takeRows()) {
    const TakeLane t = laneOf(row);
    // A row without a numeric recordedAt is dated 0 and stays in the menu.
    const std::int64_t at = row.contains("recordedAt") && row["recordedAt"].is_number() ? row["recordedAt"].get<std::int64_t>() : 0;
    const QString meta = foundation::fmtDayLabel(at, now) + QLatin1Char(' ') + foundation::fmtClock(at) + QStringLiteral(" \u00b7 ") +
                         foundation::fmtLength(t.durationSec);
    out << QVariantMap{{"id", t.id}, {"label", takeLabel(t.name)}, {"meta", meta}, {"active", lane_ && lane_->id == t.id}};
  }
  return out;
}

// Looks the id up in a fresh list; an id that is no longer there leaves the lane as it is.
void StudioController::chooseTake(const QString& id) {
  for (const Json& row : takeRows()) {
    if (QString::fromStdString(row.value("id", std::string())) != id) continue;
    (void)loadTakeIntoLane(laneOf(row), key_, false);
    return;
  }
}

// The lane check and the file's uri are taken while the row can still be listed. The row then goes
// first and the file second: if the repository throws, the method returns with file, count and
// lane untouched.
void StudioController::deleteTake(const QString& id) {
  if (id.isEmpty() || !deps_.repository) return;
  const bool inLane = lane_ && lane_->id == id;
  QString uri;
  for (const Json& row : takeRows())
    if (QString::fromStdString(row.value("id", std::string())) == id) uri = laneOf(row).uri;
  try {
    deps_.repository->softDeleteRecording(id.toStdString());
  } catch (const std::exception&) {
    return;
  }
  // A file already gone is no error; the row is what the lists follow.
  if (deps_.files && !uri.isEmpty()) (void)deps_.files->deleteAsync(uri);
  // Listed again after the deletion, so the count and the replacement reflect what is left. If the
  // deleted take was in the lane, the first remaining one moves in; otherwise the lane keeps its
  // take.
  const std::vector<Json> left = takeRows();
  takeCount_ = static_cast<int>(left.size());
  if (inLane) {
    clearTakeLane();
    if (!left.empty()) (void)loadTakeIntoLane(laneOf(left.front()), key_, false);
  }
  Q_EMIT changed();
}

void StudioController::hideTakes() {
  if (key_.isEmpty()) return;
  clearTakeLane();
  takesHidden_ = true;
  // The flag is stored per backing key. listTakes reads it when the same backing is loaded again,
  // and then leaves the lane empty.
  if (deps_.storage) (void)deps_.storage->set(QStringLiteral("tq_takesHidden:") + key_, QStringLiteral("1"));
  Q_EMIT changed();
}

void StudioController::showTakes() {
  const std::vector<Json> rows = takeRows();
  if (rows.empty()) return;
  (void)loadTakeIntoLane(laneOf(rows.front()), key_, false);
}

void StudioController::buildTakePeaks(const QString& uri, const QString& id) {
  // Raising the counter makes earlier requests stale. afterPlayerLoad and clearShownBacking raise
  // it too, so late peaks for a former backing's take are dropped.
  const std::uint64_t gen = ++takePeaksGen_;
  auto answer = [this, alive = alive_, gen, id](PeaksPtr peaks) {
    // The alive flag is tested first because the other conditions read members, which are gone
    // once the controller is destroyed. If take A asked as generation 4 and take B as 5, A's
    // answer finds 4 != 5 and returns.
    if (!*alive || gen != takePeaksGen_ || !mounted_ || !lane_ || lane_->id != id) return;
    delete takePeaksObject_.data();
    // Null peaks still end in the signal, since the old peaks object has just been deleted and the
    // view must learn of it.
    if (peaks) takePeaksObject_ = new waves::WavePeaks(peaks, this);
    Q_EMIT peaksChanged();
  };
  if (deps_.peaks) deps_.peaks(uri, this, answer);
  else waves::requestPeaks(uri, this, answer);
}

}  // namespace tq::studio
