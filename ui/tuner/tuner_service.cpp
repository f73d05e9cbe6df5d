/*
 * Turns the engine's pitch events into readings for the interface and ties the tuner's start and
 * stop to its store and the settings. Each "onTuner" event is parsed and passed through a
 * smoother, and only what the smoother lets through is emitted as a variant map. The service owns
 * the store, the feed and the lifecycle that works on both, and the lifecycle takes effect between
 * mountLifecycle and unmountLifecycle. Setting changes reach the lifecycle as a new reference
 * pitch and the live tuner as a preferred input.
 */
#include "tuner/tuner_service.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <thread>

#include "audio/engine.h"
#include "audio/live_tuner.h"
#include "audiograph/device.h"
#include "foundation/timers.h"
#include "settings/settings_store.h"
#include "tuner/displays.h"
#include "telemetry/analytics.h"
#include "tuner/tuner_store.h"
#include "webview/key_value_store.h"

namespace tq::tuner {

QVariantMap readingToVariant(const TunerReading& r) {
  QVariantMap map{{"hz", r.hz},
                  {"note", QString::fromLatin1(r.note.data(), static_cast<qsizetype>(r.note.size()))},
                  {"octave", r.octave},
                  {"cents", r.cents},
                  {"clarity", r.clarity},
                  {"inTune", r.inTune}};
  // The key is left out when there is no raw value, so readers must allow for it being undefined.
  if (r.rawCents) map.insert("rawCents", *r.rawCents);
  return map;
}

TunerFeed::TunerFeed(audio::TarvelloAudio& engine, audio::LiveTuner& tuner, QObject* parent)
    : QObject(parent), engine_(engine), tuner_(tuner), smoother_([](const std::string& line) { audio::traceLog(line); }) {
  // The callback captures this, so the destructor has to remove the subscription.
  frames_ = engine_.addListener("onTuner", [this](const Json& p) {
    const PitchFrame f = pitchFrameFromEvent(p);
    const auto r = smoother_.frame(f);
    if (audio::tunerTimingTraced() && f.postedMs) {
      const double now = processClock().monotonicMs();
      audio::traceLog("tuner timing: reading posted=" + QString::number(*f.postedMs, 'f', 1).toStdString() + " adapted=+" +
                      QString::number(now - *f.postedMs, 'f', 1).toStdString() + " rawHz=" + QString::number(f.hz, 'f', 3).toStdString() +
                      (r ? " hz=" + QString::number(r->hz, 'f', 3).toStdString() + " note=" + std::string(r->note) + std::to_string(r->octave) +
                               " cents=" + QString::number(r->cents, 'f', 2).toStdString()
                         : std::string(" held back")));
    }
    // The trace above comes first, so a frame the smoother holds back is still logged although
    // nothing is emitted for it.
    if (!r) return;
    QVariantMap out = readingToVariant(*r);
    if (f.postedMs) out.insert("postedMs", *f.postedMs);
    emit reading(out);
  });
}

TunerFeed::~TunerFeed() { frames_.remove(); }

std::string TunerFeed::micPermissionStatus() { return tuner_.micPermissionStatus(); }

void TunerFeed::startTuner(double a4Hz) {
  // The smoother gets its reference before capture starts, so the first frame is already measured
  // against it.
  smoother_.start(a4Hz);
  tuner_.startTuner();
  emit started();
}

void TunerFeed::stopTuner() { tuner_.stopTuner(); }

std::function<void()> TunerFeed::onTunerError(std::function<void(const std::string& reason)> callback) {
  auto sub = std::make_shared<audio::Subscription>(engine_.addListener("onTunerError", [callback](const Json& p) {
    auto it = p.find("reason");
    callback(it != p.end() && it->is_string() ? it->get<std::string>() : std::string("engine"));
  }));
  // Copies of the returned function share one subscription, which is removed when one of them is
  // called.
  return [sub] { sub->remove(); };
}

TunerService::TunerService(settings::SettingsStore* settings, std::function<void(const std::string& reason)> onError,
                           QObject* parent)
    : QObject(parent), settings_(settings), onError_(std::move(onError)) {
  registerTunerTypes();
  TunerStore::Storage storage;
  storage.read = [](const QString& key) { return webview::localStorage().get(key); };
  storage.write = [](const QString& key, const QString& value) { return webview::localStorage().set(key, value).ok(); };
  store_ = new TunerStore(std::move(storage), this);
  feed_ = new TunerFeed(audio::TarvelloAudio::instance(), audio::liveTuner(), this);
  // The reference pitch is passed as a function, so a later read gives the setting as it then
  // stands.
  lifecycle_ = std::make_unique<TunerLifecycle>(*store_, *feed_, [this] { return referenceHz(); }, foundation::makeQtTimer());
  connect(feed_, &TunerFeed::started, this, &TunerService::refreshInputs);
  connect(store_, &TunerStore::changed, this, &TunerService::refreshInputs);
  if (settings_) {
    connect(settings_, &settings::SettingsStore::tuningRefHzChanged, this, [this] {
      lifecycle_->referenceChanged();
      emit referenceChanged();
    });
    connect(settings_, &settings::SettingsStore::audioPrefsChanged, this, &TunerService::applyStoredInput);
    // The signal tells only of later changes, so the stored choice is applied once here.
    applyStoredInput();
  }
}

// Uninstalls while the store and feed still exist: as child objects they are deleted later, in the
// QObject destructor.
TunerService::~TunerService() { unmountLifecycle(); }

QObject* TunerService::storeObject() const { return store_; }
QObject* TunerService::feedObject() const { return feed_; }

double TunerService::referenceHz() const {
  const double hz = settings_ ? settings_->tuningRefHz() : 440;
  // A missing, non-finite, zero or negative setting falls back to 440.
  return std::isfinite(hz) && hz > 0 ? hz : 440;
}

void TunerService::mountLifecycle() {
  // A second mount without an unmount between them does nothing.
  if (uninstall_) return;
  uninstall_ = lifecycle_->install(onError_);
}

void TunerService::unmountLifecycle() {
  if (auto uninstall = std::move(uninstall_)) uninstall();
  // A moved-from std::function has an unspecified state; clearing it lets mountLifecycle install
  // again.
  uninstall_ = nullptr;
}

void TunerService::stepReference(int delta) {
  if (!settings_) return;
  // Rounding comes before the step, so 441.4 with a delta of 1 gives 442, not 442.4, and the
  // limits apply last.
  const double next = std::clamp(std::round(referenceHz()) + delta, TUNER_REF_MIN_HZ, TUNER_REF_MAX_HZ);
  (void)settings_->setTuningRef(next);
}

void TunerService::countUse(const QString& source) {
  if (auto* analytics = telemetry::processAnalytics()) analytics->trackTunerUsed(source.toStdString());
}

void TunerService::applyStoredInput() {
  if (!settings_) return;
  const std::string id = settings_->audioInputId().toStdString();
  if (id != audio::liveTuner().preferredInput()) audio::liveTuner().setPreferredInput(id);
}

// Devices are listed on a detached thread, so the caller does not wait. The preferred id is copied
// beforehand, and the service is touched again only in the call queued to the application's
// thread.
void TunerService::refreshInputs() {
  QPointer<TunerService> self(this);
  const std::string preferred = audio::liveTuner().preferredInput();
  std::thread([self, preferred] {
    QString name = QStringLiteral("Auto-detect");
    const auto devices = audiograph::listAudioDevices();
    auto inputs = std::vector<audiograph::DeviceDescription>();
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(inputs),
                 [](const auto& d) { return d.inputChannels > 0; });
    auto chosen = std::find_if(inputs.begin(), inputs.end(), [&](const auto& d) { return d.id == preferred; });
    // Without a choice the system's default input is the one captured.
    if (preferred.empty()) chosen = std::find_if(inputs.begin(), inputs.end(), [](const auto& d) { return d.defaultInput; });
    // With no choice and no default input, the first input is named. A chosen id that is not among
    // the inputs keeps "Auto-detect".
    if (preferred.empty() && chosen == inputs.end() && !inputs.empty()) chosen = inputs.begin();
    if (chosen != inputs.end() && !chosen->name.empty()) name = QString::fromStdString(chosen->name);
    if (auto* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [self, name] {
        // The service may be gone by the time this runs, and an unchanged name emits nothing.
        if (!self || self->inputName_ == name) return;
        self->inputName_ = name;
        emit self->inputsChanged();
      }, Qt::QueuedConnection);
  }).detach();
}

}  // namespace tq::tuner
