/*
 * Carries each device choice to three places: a field, a storage key and the engine. hydrate()
 * loads the stored texts once and hands them on; later the setters call the engine, update the
 * field, write or remove the key and emit changed(). A channel belongs to its device, so a new uid
 * resets it to -1. The active input is separate: route events and refreshActive() both end in
 * readActive().
 */
#include "devices/device_store.h"

#include <QPointer>
#include <cmath>

#include "webview/key_value_store.h"

namespace tq::devices {

// Rounds down: "2.7" gives 2, while "two", an empty text or "inf" gives -1.
int parseStoredChannel(const std::optional<QString>& text) {
  if (!text) return -1;
  bool ok = false;
  const double n = text->trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(n)) return -1;
  return static_cast<int>(std::floor(n));
}

AudioDevicesStore::AudioDevicesStore(DeviceEngine engine, webview::KeyValueStore* storage, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), storage_(storage) {}

AudioDevicesStore::~AudioDevicesStore() {
  // The route callback holds a bare this, so it must be removed before the store goes.
  if (unsubscribeRoute_) unsubscribeRoute_();
}

std::optional<QString> AudioDevicesStore::read(const char* key) const {
  if (!storage_) return std::nullopt;
  return storage_->get(QString::fromLatin1(key));
}

void AudioDevicesStore::store(const char* key, const QString& value) {
  if (!storage_) return;
  // An empty value removes the key; a failed write is ignored.
  if (value.isEmpty())
    (void)storage_->removeAsync(QString::fromLatin1(key));
  else
    (void)storage_->setAsync(QString::fromLatin1(key), value);
}

void AudioDevicesStore::hydrate() {
  if (hydrated_) return;
  const auto input = read(kInputUidKey);
  const auto oldInput = read(kOldTunerInputKey);
  // The old tuner key counts only when the new key is absent.
  inputUid_ = input ? *input : oldInput.value_or(QString());
  inputChannel_ = parseStoredChannel(read(kInputChannelKey));
  outputUid_ = read(kOutputUidKey).value_or(QString());
  outputChannel_ = parseStoredChannel(read(kOutputChannelKey));
  midiSourceId_ = read(kMidiSourceKey).value_or(QString());
  hydrated_ = true;
  emit changed();
  // An empty uid or a channel of -1 is no choice and is not handed on. The uid goes before its
  // channel, since a new input records all channels.
  if (!inputUid_.isEmpty() && engine_.setPreferredInput) engine_.setPreferredInput(inputUid_);
  if (inputChannel_ >= 0 && engine_.setInputChannel) engine_.setInputChannel(inputChannel_);
  if (!outputUid_.isEmpty() && engine_.setPreferredOutput) engine_.setPreferredOutput(outputUid_, [](bool) {});
  if (outputChannel_ >= 0 && engine_.setOutputChannel) (void)engine_.setOutputChannel(outputChannel_);
}

void AudioDevicesStore::setInputUid(const QString& uid) {
  if (engine_.setPreferredInput) engine_.setPreferredInput(uid);
  inputUid_ = uid;
  inputChannel_ = -1;
  store(kInputUidKey, uid);
  store(kInputChannelKey, {});
  // If it stayed, clearing the input later would make hydrate() fall back to the old key at the
  // next start.
  store(kOldTunerInputKey, {});
  emit changed();
}

void AudioDevicesStore::setInputChannelIndex(int index) {
  if (engine_.setInputChannel) engine_.setInputChannel(index);
  // 0 is a real channel; every negative index is kept as -1 and removes the key.
  inputChannel_ = index < 0 ? -1 : index;
  store(kInputChannelKey, inputChannel_ < 0 ? QString() : QString::number(inputChannel_));
  emit changed();
}

bool AudioDevicesStore::setOutputUid(const QString& uid) {
  if (!engine_.setPreferredOutput) return false;
  engine_.setPreferredOutput(uid, [](bool) {});
  // Kept without waiting for the engine's answer, so true means asked, not switched.
  outputUid_ = uid;
  outputChannel_ = -1;
  store(kOutputUidKey, uid);
  store(kOutputChannelKey, {});
  emit changed();
  return true;
}

bool AudioDevicesStore::setOutputChannelIndex(int index) {
  if (!engine_.setOutputChannel) return false;
  // A refusal leaves the field and the key as they were.
  if (!engine_.setOutputChannel(index)) return false;
  outputChannel_ = index < 0 ? -1 : index;
  store(kOutputChannelKey, outputChannel_ < 0 ? QString() : QString::number(outputChannel_));
  emit changed();
  return true;
}

void AudioDevicesStore::setMidiSourceId(const QString& id) {
  if (engine_.setMidiInput) engine_.setMidiInput(id);
  midiSourceId_ = id;
  store(kMidiSourceKey, id);
  emit changed();
}

void AudioDevicesStore::watchActive() {
  if (unsubscribeRoute_ || !engine_.subscribeRoute) {
    refreshActive();
    return;
  }
  unsubscribeRoute_ = engine_.subscribeRoute([this] { readActive(engine_.getInputs ? engine_.getInputs() : QVariantList()); });
  refreshActive();
}

void AudioDevicesStore::refreshActive() {
  if (!engine_.refreshAudioInputs) return readActive(engine_.getInputs ? engine_.getInputs() : QVariantList());
  QPointer<AudioDevicesStore> self(this);
  engine_.refreshAudioInputs([self](QVariantList inputs) {
    // The answer may come after the store is gone.
    if (self) self->readActive(inputs);
  });
}

void AudioDevicesStore::readActive(const QVariantList& inputs) {
  const QVariantMap route = engine_.getRoute ? engine_.getRoute() : QVariantMap();
  QString name = route.value("input").toString();
  // The route's own name wins; without one the selected record gives it, the last if several are
  // selected.
  if (name.isEmpty()) {
    for (const QVariant& v : inputs)
      if (v.toMap().value("selected").toBool()) name = v.toMap().value("name").toString();
  }
  activeName_ = name;
  // A route that says nothing about usability counts as usable.
  activeUsable_ = !route.contains("inputUsable") || route.value("inputUsable").toBool();
  inputs_ = inputs;
  emit activeChanged();
}

}  // namespace tq::devices
