/*
 * Holds the master volume level, passes each change to the engine callback at once and stores it
 * as text after a short delay. Hydration reads the stored level one time and gives way to a level
 * set before it. Both paths emit changed before they call the engine.
 */
#include "ui_app/master_volume.h"

#include "base/js_json.h"
#include "foundation/timers.h"
#include "audio/master_bus.h"
#include "webview/key_value_store.h"

namespace tq::ui_app {
namespace {

constexpr int kSaveDelayMs = 250;

// Text and the listed number types pass through; a bool or an empty variant becomes null, and
// clampMasterVolume has to settle it.
Json asJson(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::QString: return v.toString().toStdString();
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
      return v.toDouble();
    default: return nullptr;
  }
}

}  // namespace

MasterVolumeStore::MasterVolumeStore(webview::KeyValueStore& storage, std::function<void(double)> applyToEngine,
                                     std::unique_ptr<foundation::OneShotTimer> saveTimer, QObject* parent)
    : QObject(parent), storage_(storage), apply_(std::move(applyToEngine)), saveTimer_(std::move(saveTimer)) {}

MasterVolumeStore::~MasterVolumeStore() = default;

void MasterVolumeStore::setMasterVolume(const QVariant& value) {
  const double level = audio::clampMasterVolume(asJson(value));
  if (!hydrated_) setBeforeHydration_ = true;
  level_ = level;
  Q_EMIT changed();
  try {
    // An exception from the engine stops here, so the save below is still scheduled.
    if (apply_) apply_(level);
  } catch (...) {
  }
  // A slider drag writes once, after its last change.
  saveTimer_->start(kSaveDelayMs, [this] {
    (void)storage_.set("tq_master_volume", QString::fromStdString(jsNumber(level_)));
  });
}

void MasterVolumeStore::hydrateMasterVolume() {
  if (hydrated_) return;
  const auto stored = storage_.get("tq_master_volume");
  hydrated_ = true;
  // The level was already applied when it was set, so the stored one is dropped.
  if (setBeforeHydration_) {
    Q_EMIT changed();
    return;
  }
  level_ = audio::parseStoredMasterVolume(stored ? std::optional<std::string>(stored->toStdString()) : std::nullopt);
  Q_EMIT changed();
  try {
    if (apply_) apply_(level_);
  } catch (...) {
  }
}

}  // namespace tq::ui_app
