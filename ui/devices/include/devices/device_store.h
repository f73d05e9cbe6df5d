#pragma once
// useAudioDevices: the preferred recording input, its channel, the output, its channel pair and the
// MIDI source, kept as text under their own device-local keys and handed to the audio engine at
// start (`hydrate`) and on every change. Also `useActiveInput` for the "Recording from" row: the
// input the engine records from now, following the route events. Storage never fails outwards: a
// failed read counts as absent, a failed write is ignored. Main thread.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "devices/device_engine.h"

namespace tq::webview {
class KeyValueStore;
}

namespace tq::devices {

inline constexpr const char* kInputUidKey = "tq_audio_input_uid";
inline constexpr const char* kInputChannelKey = "tq_audio_input_channel";
inline constexpr const char* kOutputUidKey = "tq_audio_output_uid";
inline constexpr const char* kOutputChannelKey = "tq_audio_output_channel";
inline constexpr const char* kMidiSourceKey = "tq_audio_midi_source_id";
inline constexpr const char* kOldTunerInputKey = "tq_tuner_input_uid";
// The engine can list inputs here, so the picker is offered.
inline constexpr bool REC_INPUT_PICKER_AVAILABLE = true;

// A stored channel text: its number, -1 when absent or not a number.
int parseStoredChannel(const std::optional<QString>& text);

class AudioDevicesStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString inputUid READ inputUid NOTIFY changed)
  Q_PROPERTY(int inputChannel READ inputChannel NOTIFY changed)
  Q_PROPERTY(QString outputUid READ outputUid NOTIFY changed)
  Q_PROPERTY(int outputChannel READ outputChannel NOTIFY changed)
  Q_PROPERTY(QString midiSourceId READ midiSourceId NOTIFY changed)
  Q_PROPERTY(bool hydrated READ hydrated NOTIFY changed)
  // useActiveInput
  Q_PROPERTY(QString activeName READ activeName NOTIFY activeChanged)
  Q_PROPERTY(bool activeKnown READ activeKnown NOTIFY activeChanged)
  Q_PROPERTY(bool activeUsable READ activeUsable NOTIFY activeChanged)
  Q_PROPERTY(QVariantList inputs READ inputs NOTIFY activeChanged)
  Q_PROPERTY(bool pickerAvailable READ pickerAvailable CONSTANT)

 public:
  AudioDevicesStore(DeviceEngine engine, webview::KeyValueStore* storage, QObject* parent = nullptr);
  ~AudioDevicesStore() override;

  Q_INVOKABLE void hydrate();
  Q_INVOKABLE void setInputUid(const QString& uid);
  Q_INVOKABLE void setInputChannelIndex(int index);
  Q_INVOKABLE bool setOutputUid(const QString& uid);
  Q_INVOKABLE bool setOutputChannelIndex(int index);
  Q_INVOKABLE void setMidiSourceId(const QString& id);

  QString inputUid() const { return inputUid_; }
  int inputChannel() const { return inputChannel_; }
  QString outputUid() const { return outputUid_; }
  int outputChannel() const { return outputChannel_; }
  QString midiSourceId() const { return midiSourceId_; }
  bool hydrated() const { return hydrated_; }

  // The active input, read at the first use and on every route event.
  Q_INVOKABLE void refreshActive();
  QString activeName() const { return activeName_; }
  bool activeKnown() const { return !activeName_.isEmpty(); }
  bool activeUsable() const { return !activeKnown() || activeUsable_; }
  QVariantList inputs() const { return inputs_; }
  bool pickerAvailable() const { return REC_INPUT_PICKER_AVAILABLE; }
  // Starts following the route (the row is shown); idempotent.
  Q_INVOKABLE void watchActive();

 signals:
  void changed();
  void activeChanged();

 private:
  std::optional<QString> read(const char* key) const;
  void store(const char* key, const QString& value);
  void readActive(const QVariantList& inputs);
  DeviceEngine engine_;
  webview::KeyValueStore* storage_;
  QString inputUid_, outputUid_, midiSourceId_;
  int inputChannel_ = -1;
  int outputChannel_ = -1;
  bool hydrated_ = false;
  QString activeName_;
  bool activeUsable_ = true;
  QVariantList inputs_;
  Unsubscribe unsubscribeRoute_;
};

}  // namespace tq::devices
