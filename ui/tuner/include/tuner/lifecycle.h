#pragma once
// Starts and stops the engine's tuner whenever the tuner store, the microphone permission or the
// reference pitch change: it runs exactly while the store is on, not suspended, a view showing its
// readings is on screen, and the permission is granted or the user armed the tuner. Main thread.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

namespace tq::foundation {
class OneShotTimer;
}

namespace tq::tuner {

class TunerStore;

// What the lifecycle needs of the engine's tuner (the engine adapter in the program, a fake in tests).
class TunerEngine {
 public:
  virtual ~TunerEngine() = default;
  // "granted", "denied", "undetermined" or "unknown" (not answered yet).
  virtual std::string micPermissionStatus() = 0;
  virtual void startTuner(double a4Hz) = 0;
  virtual void stopTuner() = 0;
  virtual void setTunerRef(double a4Hz) = 0;
  virtual void setMeasurementMode(bool on) = 0;
  // Tuner errors by reason ("permission", "device", "engine"); answers the unsubscribe.
  virtual std::function<void()> onTunerError(std::function<void(const std::string& reason)> callback) = 0;
};

class TunerLifecycle {
 public:
  static constexpr int kPermissionPollMs = 250;
  static constexpr int kPermissionPolls = 12;

  TunerLifecycle(TunerStore& store, TunerEngine& engine, std::function<double()> referenceHz,
                 std::unique_ptr<foundation::OneShotTimer> timer);
  ~TunerLifecycle();

  // Only the first installation takes effect; a second one answers an uninstall that does nothing.
  // Every engine error switches the store off; `onError` hears only those of a tuner the user armed.
  std::function<void()> install(std::function<void(const std::string& reason)> onError);
  bool installed() const { return installed_; }
  // The reference pitch changed: a running tuner keeps going with the new A4.
  void referenceChanged();
  void step(bool forced = false);
  bool running() const { return running_; }

 private:
  void uninstall();
  void pollPermission(int left);
  TunerStore& store_;
  TunerEngine& engine_;
  std::function<double()> referenceHz_;
  std::unique_ptr<foundation::OneShotTimer> timer_;
  bool installed_ = false;
  bool running_ = false;
  bool runningMeasurement_ = false;
  QMetaObject::Connection storeChanged_;
  std::function<void()> dropErrors_;
  std::shared_ptr<int> installation_;
};

}  // namespace tq::tuner
