#include "tuner/tuner_store.h"

namespace tq::tuner {

TunerStore::TunerStore(Storage storage, QObject* parent) : QObject(parent), storage_(std::move(storage)) {
  if (storage_.read)
    if (auto stored = storage_.read(QString::fromLatin1(TUNER_MEASUREMENT_KEY))) measurement_ = *stored == "1";
}

void TunerStore::setOn(bool on, bool deliberate) {
  const bool arm = on && deliberate && !armedByUser_;
  if (on == on_ && !arm) return;
  on_ = on;
  if (arm) armedByUser_ = true;
  emit changed();
}

void TunerStore::toggle() { setOn(!on_); }

void TunerStore::setSuspended(bool suspended) {
  if (suspended == suspended_) return;
  suspended_ = suspended;
  emit changed();
}

void TunerStore::setMeasurement(bool measurement) {
  if (storage_.write) (void)storage_.write(QString::fromLatin1(TUNER_MEASUREMENT_KEY), measurement ? "1" : "0");
  if (measurement == measurement_) return;
  measurement_ = measurement;
  emit changed();
}

}  // namespace tq::tuner
