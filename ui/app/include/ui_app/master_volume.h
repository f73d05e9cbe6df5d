#pragma once
// The user's output volume: applied to the audio engine at every change, stored under
// "tq_master_volume" 250 ms after the last change, restored once at boot. Main thread.

#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>

namespace tq::foundation {
class OneShotTimer;
}
namespace tq::webview {
class KeyValueStore;
}

namespace tq::ui_app {

class MasterVolumeStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(double masterVolume READ masterVolume NOTIFY changed)
  Q_PROPERTY(double gain READ gain NOTIFY changed)
  Q_PROPERTY(bool hydrated READ hydrated NOTIFY changed)
 public:
  MasterVolumeStore(webview::KeyValueStore& storage, std::function<void(double)> applyToEngine,
                    std::unique_ptr<foundation::OneShotTimer> saveTimer, QObject* parent = nullptr);
  ~MasterVolumeStore() override;
  double masterVolume() const { return level_; }
  double gain() const { return level_ * level_; }
  bool hydrated() const { return hydrated_; }
  // A number, or a text holding one; anything else gives 1. Limited to 0..1.
  Q_INVOKABLE void setMasterVolume(const QVariant& value);
  void hydrateMasterVolume();

 Q_SIGNALS:
  void changed();

 private:
  webview::KeyValueStore& storage_;
  std::function<void(double)> apply_;
  std::unique_ptr<foundation::OneShotTimer> saveTimer_;
  double level_ = 1;
  bool hydrated_ = false;
  bool setBeforeHydration_ = false;
};

}  // namespace tq::ui_app
