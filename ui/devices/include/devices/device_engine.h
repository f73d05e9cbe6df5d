#pragma once
// What the device store, the input picker and the audio settings ask of the audio engine, as
// functions so that tests give a fake engine and a missing member is simply empty. `engineDevices()`
// binds them to the program's engine (devices, the live tuner's capture and meter, MIDI input).
// Also the capability wrappers features test before they offer device choices. Main thread.

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace tq::devices {

using Unsubscribe = std::function<void()>;

struct DeviceEngine {
  std::function<void(const QString& uid)> setPreferredInput;
  std::function<void(double n)> setInputChannel;
  // Absent when the engine cannot choose the output device; answers later.
  std::function<void(const QString& uid, std::function<void(bool)> done)> setPreferredOutput;
  // The per-device output channel of another platform; absent here.
  std::function<bool(double n)> setOutputChannel;
  std::function<bool(double first)> setOutputChannelPair;
  std::function<int()> audioOutputChannels;
  // Lists as records {uid, name, type, builtIn, selected, channels}; answered later.
  std::function<void(std::function<void(QVariantList)> done)> refreshAudioInputs;
  std::function<void(std::function<void(QVariantList)> done)> listAudioOutputs;
  std::function<QVariantList()> getInputs;
  // {output, outputUid?, isBluetooth, isWired, wiredUnknown}
  std::function<QVariantMap()> getRoute;
  std::function<Unsubscribe(std::function<void()> changed)> subscribeRoute;
  std::function<void(std::function<void(bool)> done)> requestMicPermission;
  std::function<QString()> micPermissionStatus;
  // MIDI: "idle", "ready", "unsupported" (or "denied"); inputs as {id, name}; "" = every input.
  std::function<QString()> midiStatus;
  std::function<QVariantList()> midiInputs;
  std::function<QString()> requestMidiAccess;
  std::function<void(const QString& id)> setMidiInput;
  // Linear peak and RMS of the chosen input while subscribed.
  std::function<Unsubscribe(std::function<void(double peak, double rms)>)> subscribeInputLevel;
};

DeviceEngine engineDevices();

// The capability wrappers.
QVariantMap noAudioDeviceControl();
inline constexpr bool AUDIO_DEVICES_AVAILABLE = true;
QVariantMap getAudioCapabilities();
QVariantList getAudioOutputs();  // the engine has no per-platform output list here: empty
bool setOutputChannel(double n);  // false here
bool bareClickVolumeSupported();

}  // namespace tq::devices
