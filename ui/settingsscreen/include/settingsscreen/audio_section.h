#pragma once
// The Settings screen's audio section: the input, output, output channel pair and MIDI keyboard
// chosen from the engine's lists, stored in the settings store's audio preferences and applied to
// the engine on mount and whenever a stored value changes; the route that the recording section
// shows. The live input level is the shared meter's own (waves/level_meter.h). Main thread.

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include "devices/device_engine.h"

namespace tq::settings {
class SettingsStore;
}

namespace tq::settingsscreen {

class AudioSection : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool available READ available CONSTANT)
  Q_PROPERTY(QVariantList inputs READ inputs NOTIFY listsChanged)
  Q_PROPERTY(QVariantList outputs READ outputs NOTIFY listsChanged)
  Q_PROPERTY(int outputChannels READ outputChannels NOTIFY listsChanged)
  Q_PROPERTY(QVariantList pairs READ pairs NOTIFY listsChanged)
  Q_PROPERTY(QString midiStatus READ midiStatus NOTIFY listsChanged)
  Q_PROPERTY(QVariantList midiInputs READ midiInputs NOTIFY listsChanged)
  Q_PROPERTY(bool namesKnown READ namesKnown NOTIFY listsChanged)
  Q_PROPERTY(QString inputLabel READ inputLabel NOTIFY listsChanged)
  Q_PROPERTY(QString outputLabel READ outputLabel NOTIFY listsChanged)
  Q_PROPERTY(QString pairText READ pairText NOTIFY listsChanged)
  Q_PROPERTY(QString midiLabel READ midiLabel NOTIFY listsChanged)
  Q_PROPERTY(QVariantMap route READ route NOTIFY routeChanged)

 public:
  AudioSection(devices::DeviceEngine engine, settings::SettingsStore* settings, QObject* parent = nullptr);
  ~AudioSection() override;

  bool available() const { return static_cast<bool>(engine_.refreshAudioInputs); }
  QVariantList inputs() const { return inputs_; }
  QVariantList outputs() const { return outputs_; }
  int outputChannels() const { return outputChannels_; }
  QVariantList pairs() const;
  QString midiStatus() const { return midiStatus_; }
  QVariantList midiInputs() const { return midiInputs_; }
  bool namesKnown() const;
  QString inputLabel() const;
  QString outputLabel() const;
  QString pairText() const;
  QString midiLabel() const;
  QVariantMap route() const { return route_; }

  // The section shows: apply the stored choices, refresh, follow the route.
  Q_INVOKABLE void mount();
  Q_INVOKABLE void unmount();
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void chooseInput(const QString& uid);
  Q_INVOKABLE void chooseOutput(const QString& uid);
  Q_INVOKABLE void choosePair(int first);
  Q_INVOKABLE void chooseMidi(const QString& id);
  Q_INVOKABLE void connectMidi();
  Q_INVOKABLE void showDeviceNames();
  Q_INVOKABLE QString pairLabel(int first) const;
  // The route read again (the screen gained focus).
  Q_INVOKABLE void readRoute();
  void applyStored();
  // At start: the stored input and output (and pair) that are set, where no other choice stands.
  void applyStoredAtStart(bool input, bool output);

 signals:
  void listsChanged();
  void routeChanged();

 private:
  QString stored(const char* field) const;
  devices::DeviceEngine engine_;
  QPointer<settings::SettingsStore> settings_;
  QVariantList inputs_, outputs_, midiInputs_;
  int outputChannels_ = 2;
  QString midiStatus_ = QStringLiteral("idle");
  QVariantMap route_;
  devices::Unsubscribe unsubscribeRoute_;
  QMetaObject::Connection prefsConnection_;
};

}  // namespace tq::settingsscreen
