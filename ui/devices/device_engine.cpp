/*
 * Fills a DeviceEngine with functions that forward to the audio, tuner and MIDI objects,
 * converting on the way: QString to std::string, and device records through JSON text to QVariant.
 * Each function looks its object up when called, so building the table calls none of them. A
 * member left unset, such as setOutputChannel, tells callers that the choice is not offered. The
 * functions after it answer capability questions without needing a DeviceEngine.
 */
#include "devices/device_engine.h"

#include <QJsonDocument>
#include <QPointer>
#include <QVariant>
#include <memory>

#include "audio/devices.h"
#include "audio/engine.h"
#include "audio/live_tuner.h"
#include "audio/midi_input.h"
#include "audio/piano_engine.h"
#include "base/js_json.h"

namespace tq::devices {

namespace {

// QJsonDocument parses an object or array at the top level, so the value is wrapped in an array
// and its first element taken: 5 is parsed as [5] and comes back as 5. Text that does not parse
// gives an invalid QVariant.
QVariant fromJson(const Json& j) {
  return QJsonDocument::fromJson(QByteArray::fromStdString("[" + tq::toJsJson(j) + "]")).toVariant().toList().value(0);
}

// Keeps the order of the items; an empty vector gives an empty list.
template <class T>
QVariantList records(const std::vector<T>& items) {
  QVariantList out;
  for (const auto& i : items) out << fromJson(audio::toJson(i));
  return out;
}

}  // namespace

DeviceEngine engineDevices() {
  DeviceEngine e;
  // The recorder reads the engine's chosen channel at each start; a new input records all of them.
  e.setPreferredInput = [](const QString& uid) { audio::audioDevices().setPreferredInput(uid.toStdString()); };
  e.setInputChannel = [](double n) { audio::audioDevices().setInputChannel(n); };
  e.setPreferredOutput = [](const QString& uid, std::function<void(bool)> done) {
    audio::audioDevices().setPreferredOutput(uid.toStdString(), std::move(done));
  };
  e.setOutputChannelPair = [](double first) { return audio::audioDevices().setOutputChannelPair(first); };
  e.audioOutputChannels = [] { return audio::audioDevices().audioOutputChannels(); };
  e.refreshAudioInputs = [](std::function<void(QVariantList)> done) {
    audio::audioDevices().refreshAudioInputs([done](std::vector<audio::AudioInput> inputs) { done(records(inputs)); });
  };
  e.listAudioOutputs = [](std::function<void(QVariantList)> done) {
    audio::audioDevices().listAudioOutputs([done](std::vector<audio::AudioOutput> outputs) { done(records(outputs)); });
  };
  e.getInputs = [] { return records(audio::audioDevices().getInputs()); };
  e.getRoute = [] { return fromJson(audio::toJson(audio::audioDevices().getRoute())).toMap(); };
  // The event's payload is dropped; a listener reads the new state through getRoute or getInputs.
  e.subscribeRoute = [](std::function<void()> changed) -> Unsubscribe {
    // Shared, because a std::function must be copyable: every copy of the returned function
    // removes the same subscription.
    auto sub = std::make_shared<audio::Subscription>(
        audio::TarvelloAudio::instance().addListener("onRoute", [changed](const Json&) { changed(); }));
    return [sub] { sub->remove(); };
  };
  e.requestMicPermission = [](std::function<void(bool)> done) { audio::audioDevices().requestMicPermission(std::move(done)); };
  e.micPermissionStatus = [] { return QString::fromStdString(audio::liveTuner().micPermissionStatus()); };
  e.midiStatus = [] { return QString::fromStdString(audio::engineMidi().status()); };
  e.midiInputs = [] {
    QVariantList out;
    for (const auto& s : audio::engineMidi().sources())
      out << QVariantMap{{"id", QString::fromStdString(s.id)}, {"name", QString::fromStdString(s.name)}};
    return out;
  };
  e.requestMidiAccess = [] { return QString::fromStdString(audio::engineMidi().requestAccess()); };
  e.setMidiInput = [](const QString& id) { audio::engineMidi().select(id.toStdString()); };
  e.subscribeInputLevel = [](std::function<void(double, double)> level) -> Unsubscribe {
    return audio::liveTuner().subscribeInputLevel(std::move(level));
  };
  return e;
}

QVariantMap noAudioDeviceControl() { return fromJson(audio::toJson(audio::noAudioDeviceControl())).toMap(); }
QVariantMap getAudioCapabilities() { return fromJson(audio::toJson(audio::audioCapabilities())).toMap(); }
QVariantList getAudioOutputs() { return {}; }
bool setOutputChannel(double) { return false; }
bool bareClickVolumeSupported() { return audio::audioCapabilities().bareClickVolume; }

}  // namespace tq::devices
