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

void TunerStore::addViewer() {
  if (++viewers_ == 1) emit changed();
}

void TunerStore::removeViewer() {
  if (viewers_ > 0 && --viewers_ == 0) emit changed();
}

namespace {

// On the next turn of the event loop: a view that hands over to the next one (the home strip to the
// Tuner screen) leaves the microphone open instead of closing and reopening it.
void releaseLater(TunerStore* store) {
  QMetaObject::invokeMethod(store, [store] { store->removeViewer(); }, Qt::QueuedConnection);
}

}  // namespace

TunerWatch::~TunerWatch() {
  if (counted_) releaseLater(counted_);
}

void TunerWatch::setStore(QObject* store) {
  auto* next = qobject_cast<TunerStore*>(store);
  if (next == store_) return;
  store_ = next;
  apply();
  emit storeChanged();
}

void TunerWatch::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  apply();
  emit activeChanged();
}

void TunerWatch::apply() {
  TunerStore* wanted = active_ ? store_.data() : nullptr;
  if (wanted == counted_) return;
  if (counted_) releaseLater(counted_);
  counted_ = wanted;
  if (counted_) counted_->addViewer();
}

}  // namespace tq::tuner
