/*
 * Connects the audio settings screen to the device engine: it lists devices, shows the stored
 * choices by name and passes new ones to both the engine and the settings store. While mounted, a
 * change of the audio preferences makes it apply them all to the engine again, and a route change
 * makes it reread the route and the lists. The engine is a set of optional functions, so each is
 * tested before use and a missing one turns its feature off. Asynchronous answers hold a QPointer,
 * because the section may be gone when they arrive.
 */
#include "settingsscreen/audio_section.h"

#include "foundation/strings.h"
#include "settings/settings_store.h"
#include "settingsscreen/rules.h"

namespace tq::settingsscreen {

namespace {
// Empty both when no entry has the id and when the entry has no name, so a stored device that is
// not in the list gets the caller's fallback label.
QString nameIn(const QVariantList& list, const QString& key, const QString& id) {
  for (const QVariant& v : list)
    if (v.toMap().value(key).toString() == id) return v.toMap().value("name").toString();
  return {};
}
}  // namespace

AudioSection::AudioSection(devices::DeviceEngine engine, settings::SettingsStore* settings, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), settings_(settings) {}

// Ends the route subscription, whose callback captures this object directly and must not outlive
// it.
AudioSection::~AudioSection() { unmount(); }

QVariantList AudioSection::pairs() const {
  QVariantList out;
  for (int p : outputPairs(outputChannels_)) out << p;
  return out;
}

bool AudioSection::namesKnown() const { return inputNamesKnown(inputs_); }

QString AudioSection::stored(const char* field) const {
  if (!settings_) return {};
  const auto& s = settings_->state();
  const QString name = QString::fromLatin1(field);
  if (name == "input") return s.audioInputId;
  if (name == "output") return s.audioOutputId;
  // Any name other than "input" and "output" ends here, so a misspelt field reads the MIDI id.
  return s.midiInputId;
}

QString AudioSection::inputLabel() const {
  const QString id = stored("input");
  const QString name = id.isEmpty() ? QString() : nameIn(inputs_, "uid", id);
  // The fallback covers no choice and a chosen device missing from the list alike; the stored id
  // itself stays unchanged.
  return name.isEmpty() ? foundation::t("settings.audioFollowSystem", "Follow system") : name;
}

QString AudioSection::outputLabel() const {
  const QString id = stored("output");
  const QString name = id.isEmpty() ? QString() : nameIn(outputs_, "uid", id);
  return name.isEmpty() ? foundation::t("settings.audioFollowSystem", "Follow system") : name;
}

QString AudioSection::pairText() const {
  return settingsscreen::pairLabel(settings_ ? static_cast<int>(settings_->state().audioOutputPair) : 0);
}

QString AudioSection::pairLabel(int first) const { return settingsscreen::pairLabel(first); }

QString AudioSection::midiLabel() const {
  const QString id = stored("midi");
  const QString name = id.isEmpty() ? QString() : nameIn(midiInputs_, "id", id);
  return name.isEmpty() ? foundation::t("settings.midiAll", "All inputs") : name;
}

// May be called again while mounted: the two guards prevent a second subscription, and the stored
// choices, route and lists are simply brought up to date.
void AudioSection::mount() {
  if (settings_ && !prefsConnection_)
    prefsConnection_ = connect(settings_, &settings::SettingsStore::audioPrefsChanged, this, [this] {
      applyStored();
      emit listsChanged();
    });
  if (!unsubscribeRoute_ && engine_.subscribeRoute)
    unsubscribeRoute_ = engine_.subscribeRoute([this] {
      readRoute();
      refresh();
    });
  applyStored();
  readRoute();
  refresh();
}

void AudioSection::unmount() {
  if (prefsConnection_) disconnect(prefsConnection_);
  // Reset so that a later mount() connects again.
  prefsConnection_ = {};
  // Emptied before the call, so a repeated or nested unmount() cannot unsubscribe twice.
  if (auto u = std::exchange(unsubscribeRoute_, nullptr)) u();
}

// Passes empty choices too, which replaces whatever the engine had selected.
void AudioSection::applyStored() {
  if (!settings_) return;
  const auto& s = settings_->state();
  // Opening the screen gives the engine the settings store's choices again, over any other.
  if (engine_.setPreferredInput) engine_.setPreferredInput(s.audioInputId);
  // The empty callback matters: this runs on every preference change, and storing from here would
  // emit that change again.
  if (engine_.setPreferredOutput) engine_.setPreferredOutput(s.audioOutputId, [](bool) {});
  if (engine_.setOutputChannelPair) (void)engine_.setOutputChannelPair(s.audioOutputPair);
  if (engine_.setMidiInput) engine_.setMidiInput(s.midiInputId);
}

// Unlike applyStored(), skips empty ids and a pair of 0, leaving the engine's own selection alone.
// MIDI is not applied here.
void AudioSection::applyStoredAtStart(bool input, bool output) {
  if (!settings_) return;
  const auto& s = settings_->state();
  if (input && !s.audioInputId.isEmpty() && engine_.setPreferredInput) engine_.setPreferredInput(s.audioInputId);
  if (output && !s.audioOutputId.isEmpty() && engine_.setPreferredOutput) engine_.setPreferredOutput(s.audioOutputId, [](bool) {});
  if (output && s.audioOutputPair > 0 && engine_.setOutputChannelPair) (void)engine_.setOutputChannelPair(s.audioOutputPair);
}

// Works in sequence, inputs, then outputs, then channels and MIDI, and emits listsChanged once at
// the end, so screens do not redraw from a half-updated set.
void AudioSection::refresh() {
  QPointer<AudioSection> self(this);
  auto rest = [self] {
    if (!self) return;
    self->outputChannels_ = self->engine_.audioOutputChannels ? self->engine_.audioOutputChannels() : 2;
    self->midiStatus_ = self->engine_.midiStatus ? self->engine_.midiStatus() : QStringLiteral("unsupported");
    self->midiInputs_ = self->engine_.midiInputs ? self->engine_.midiInputs() : QVariantList();
    emit self->listsChanged();
  };
  // Without an input query the outputs are not queried either; both lists stay as they were and
  // only the rest is reread.
  if (!engine_.refreshAudioInputs) return rest();
  engine_.refreshAudioInputs([self, rest](QVariantList inputs) {
    if (!self) return;
    self->inputs_ = inputs;
    if (!self->engine_.listAudioOutputs) {
      self->outputs_.clear();
      return rest();
    }
    self->engine_.listAudioOutputs([self, rest](QVariantList outputs) {
      if (!self) return;
      self->outputs_ = outputs;
      rest();
    });
  });
}

void AudioSection::readRoute() {
  route_ = engine_.getRoute ? engine_.getRoute() : QVariantMap();
  emit routeChanged();
}

// Stored without waiting for the engine's answer. While mounted, storing already runs
// applyStored() through the signal, so the direct call serves the unmounted case.
void AudioSection::chooseInput(const QString& uid) {
  if (settings_) settings_->setAudioPrefs({uid, std::nullopt, std::nullopt, std::nullopt});
  if (engine_.setPreferredInput) engine_.setPreferredInput(uid);
  emit listsChanged();
}

// The engine goes first here, and without a function to switch outputs nothing is stored.
void AudioSection::chooseOutput(const QString& uid) {
  if (!engine_.setPreferredOutput) return;
  QPointer<AudioSection> self(this);
  engine_.setPreferredOutput(uid, [self, uid](bool ok) {
    // An output the engine cannot switch to is not stored.
    if (!self || !ok || !self->settings_) return;
    self->settings_->setAudioPrefs({std::nullopt, uid, std::nullopt, std::nullopt});
    emit self->listsChanged();
  });
}

void AudioSection::choosePair(int first) {
  // A pair the engine refuses is neither stored nor announced.
  if (!engine_.setOutputChannelPair || !engine_.setOutputChannelPair(first)) return;
  if (settings_) settings_->setAudioPrefs({std::nullopt, std::nullopt, std::nullopt, static_cast<double>(first)});
  emit listsChanged();
}

void AudioSection::chooseMidi(const QString& id) {
  if (settings_) settings_->setAudioPrefs({std::nullopt, std::nullopt, id, std::nullopt});
  if (engine_.setMidiInput) engine_.setMidiInput(id);
  emit listsChanged();
}

void AudioSection::connectMidi() {
  if (engine_.requestMidiAccess) (void)engine_.requestMidiAccess();
  refresh();
}

// Refreshes whether or not permission was granted; namesKnown() then judges from the new input
// list.
void AudioSection::showDeviceNames() {
  if (!engine_.requestMicPermission) return;
  QPointer<AudioSection> self(this);
  engine_.requestMicPermission([self](bool) {
    if (self) self->refresh();
  });
}

}  // namespace tq::settingsscreen
