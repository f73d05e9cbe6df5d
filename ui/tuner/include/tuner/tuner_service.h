#pragma once
// The tuner for the screens: the engine adapter that smooths the engine's pitch frames into
// readings, and the service the interface root holds (store, adapter, lifecycle, the reference
// pitch from the settings, the selected input's name). Main thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "audio/events.h"
#include "tuner/lifecycle.h"
#include "tuner/smoothing.h"

namespace tq::audio {
class LiveTuner;
class TarvelloAudio;
}  // namespace tq::audio
namespace tq::settings {
class SettingsStore;
}

namespace tq::tuner {

class TunerStore;

inline constexpr double TUNER_REF_MIN_HZ = 415;
inline constexpr double TUNER_REF_MAX_HZ = 466;

QVariantMap readingToVariant(const TunerReading& reading);

// Turns "onTuner" frames into smoothed readings against the current A4, emitted as `reading`.
class TunerFeed : public QObject, public TunerEngine {
  Q_OBJECT
 public:
  TunerFeed(audio::TarvelloAudio& engine, audio::LiveTuner& tuner, QObject* parent = nullptr);
  ~TunerFeed() override;

  std::string micPermissionStatus() override;
  void startTuner(double a4Hz) override;
  void stopTuner() override;
  void setTunerRef(double a4Hz) override { smoother_.setReference(a4Hz); }
  void setMeasurementMode(bool) override {}  // nothing to change on this engine
  std::function<void()> onTunerError(std::function<void(const std::string& reason)> callback) override;

 signals:
  void reading(const QVariantMap& reading);
  void started();

 private:
  audio::TarvelloAudio& engine_;
  audio::LiveTuner& tuner_;
  TunerSmoother smoother_;
  audio::Subscription frames_;
};

class TunerService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* store READ storeObject CONSTANT)
  Q_PROPERTY(QObject* feed READ feedObject CONSTANT)
  Q_PROPERTY(double referenceHz READ referenceHz NOTIFY referenceChanged)
  Q_PROPERTY(QString inputName READ inputName NOTIFY inputsChanged)
 public:
  // `onError` gets the reason of an engine error after the store was switched off.
  TunerService(settings::SettingsStore* settings, std::function<void(const std::string& reason)> onError,
               QObject* parent = nullptr);
  ~TunerService() override;

  TunerStore& store() const { return *store_; }
  TunerFeed& feed() const { return *feed_; }
  TunerLifecycle& lifecycle() const { return *lifecycle_; }
  QObject* storeObject() const;
  QObject* feedObject() const;
  double referenceHz() const;
  QString inputName() const { return inputName_; }

  // The root navigator's lifecycle: installed while it is mounted.
  Q_INVOKABLE void mountLifecycle();
  Q_INVOKABLE void unmountLifecycle();
  // The A4 stepper: the rounded reference plus `delta`, kept within 415..466 Hz.
  Q_INVOKABLE void stepReference(int delta);
  Q_INVOKABLE void countUse(const QString& source);
  // The input list is read again (off the main thread); `inputName` follows.
  Q_INVOKABLE void refreshInputs();

 signals:
  void referenceChanged();
  void inputsChanged();

 private:
  void applyStoredInput();
  QPointer<settings::SettingsStore> settings_;
  std::function<void(const std::string&)> onError_;
  TunerStore* store_;
  TunerFeed* feed_;
  std::unique_ptr<TunerLifecycle> lifecycle_;
  std::function<void()> uninstall_;
  QString inputName_ = QStringLiteral("Auto-detect");
};

}  // namespace tq::tuner
