#pragma once
// The tuner store (one per program): whether the user wants the tuner, whether a screen has
// suspended it, whether a view that shows its readings is on screen, the measurement flag
// ("tq_tuner_measurement", "1" or "0") and whether the user switched it on by their own action in
// this run. Main thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace tq::tuner {

inline constexpr const char* TUNER_MEASUREMENT_KEY = "tq_tuner_measurement";

class TunerStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool on READ on NOTIFY changed)
  Q_PROPERTY(bool suspended READ suspended NOTIFY changed)
  Q_PROPERTY(bool measurement READ measurement NOTIFY changed)
  Q_PROPERTY(bool armedByUser READ armedByUser NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
 public:
  struct Storage {
    std::function<std::optional<QString>(const QString& key)> read;
    std::function<bool(const QString& key, const QString& value)> write;  // false: not stored
  };
  explicit TunerStore(Storage storage = {}, QObject* parent = nullptr);

  bool on() const { return on_; }
  bool suspended() const { return suspended_; }
  bool measurement() const { return measurement_; }
  bool armedByUser() const { return armedByUser_; }
  // Some view showing live readings is on screen; with none, nothing needs the microphone.
  bool shown() const { return viewers_ > 0; }
  void addViewer();
  void removeViewer();

  // The tour restores the tuner with deliberate false, which does not arm it.
  Q_INVOKABLE void setOn(bool on, bool deliberate = true);
  Q_INVOKABLE void toggle();
  Q_INVOKABLE void setSuspended(bool suspended);
  Q_INVOKABLE void setMeasurement(bool measurement);

 signals:
  void changed();

 private:
  Storage storage_;
  bool on_ = true;
  bool suspended_ = false;
  bool measurement_ = false;
  bool armedByUser_ = false;
  int viewers_ = 0;
};

// A view's claim on the tuner (QML "TunerWatch"): counts as a viewer of `store` while `active`;
// the claim ends on the next turn of the event loop after it is dropped.
class TunerWatch : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* store READ store WRITE setStore NOTIFY storeChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
 public:
  using QObject::QObject;
  ~TunerWatch() override;
  QObject* store() const { return store_; }
  void setStore(QObject* store);
  bool active() const { return active_; }
  void setActive(bool active);

 signals:
  void storeChanged();
  void activeChanged();

 private:
  void apply();
  QPointer<TunerStore> store_;
  QPointer<TunerStore> counted_;
  bool active_ = false;
};

}  // namespace tq::tuner
