#include "tuner/lifecycle.h"

#include "foundation/timers.h"
#include "tuner/tuner_store.h"

namespace tq::tuner {

TunerLifecycle::TunerLifecycle(TunerStore& store, TunerEngine& engine, std::function<double()> referenceHz,
                               std::unique_ptr<foundation::OneShotTimer> timer)
    : store_(store), engine_(engine), referenceHz_(std::move(referenceHz)), timer_(std::move(timer)) {}

TunerLifecycle::~TunerLifecycle() {
  if (installed_) uninstall();
}

void TunerLifecycle::step(bool forced) {
  if (store_.on() && !store_.suspended() && store_.shown()) {
    // Waits without asking for the microphone until it is granted or the user asks for the tuner.
    if (engine_.micPermissionStatus() != "granted" && !store_.armedByUser()) return;
    const bool measurement = store_.measurement();
    if (running_ && runningMeasurement_ == measurement) return;
    if (running_) engine_.stopTuner();
    engine_.setMeasurementMode(measurement);
    engine_.startTuner(referenceHz_ ? referenceHz_() : 440);
    running_ = true;
    runningMeasurement_ = measurement;
    return;
  }
  if (running_ || forced) engine_.stopTuner();
  running_ = false;
}

void TunerLifecycle::referenceChanged() {
  if (store_.on()) engine_.setTunerRef(referenceHz_ ? referenceHz_() : 440);
}

std::function<void()> TunerLifecycle::install(std::function<void(const std::string& reason)> onError) {
  if (installed_) return [] {};
  installed_ = true;
  installation_ = std::make_shared<int>(0);
  storeChanged_ = QObject::connect(&store_, &TunerStore::changed, &store_, [this] { step(); });
  dropErrors_ = engine_.onTunerError([this, onError](const std::string& reason) {
    // A tuner the program started on its own (on by default, the microphone granted) goes off
    // quietly: an alert over the home screen at every start would be about something not asked for.
    const bool asked = store_.armedByUser();
    store_.setOn(false);
    if (onError && asked) onError(reason);
  });
  step(true);
  // A tuner that is on by default starts as soon as the permission turns out to be granted.
  pollPermission(kPermissionPolls);
  std::weak_ptr<int> mine = installation_;
  return [this, mine] {
    if (!mine.expired()) uninstall();
  };
}

void TunerLifecycle::pollPermission(int left) {
  if (engine_.micPermissionStatus() != "unknown" || left == 0) {
    step();
    return;
  }
  timer_->start(kPermissionPollMs, [this, left] {
    if (installed_) pollPermission(left - 1);
  });
}

void TunerLifecycle::uninstall() {
  QObject::disconnect(storeChanged_);
  if (dropErrors_) dropErrors_();
  dropErrors_ = nullptr;
  timer_->cancel();
  if (running_) engine_.stopTuner();
  running_ = false;
  installed_ = false;
  installation_.reset();
}

}  // namespace tq::tuner
