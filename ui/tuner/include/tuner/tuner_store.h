#pragma once
// The tuner store (one per program): whether the user wants the tuner, whether a screen has
// suspended it, the measurement flag ("tq_tuner_measurement", "1" or "0") and whether the user
// switched it on by their own action in this run. Main thread.

#include <QObject>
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
};

}  // namespace tq::tuner
