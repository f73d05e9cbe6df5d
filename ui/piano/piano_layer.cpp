/*
 * Connects the interface to the audio engine's piano voice and MIDI input, and registers the
 * piano's QML types. Calls into the engine run inside a wrapper that turns an exception into a
 * neutral result, so a failing audio device leaves the interface running without sound. Setting up
 * the voice or asking for MIDI sources first attaches the engine listeners, which pass notes and
 * source lists on as signals. The tuning reference comes from the settings store once one is
 * given.
 */
#include "piano/piano_layer.h"

#include <QQmlEngine>

#include "audio/engine.h"
#include "audio/piano_engine.h"
#include "piano/piano_screen.h"
#include "piano/staff.h"
#include "settings/settings_store.h"
#include "tour/anchors.h"

namespace tq::piano {
namespace {

// `f` must return a value, because its return type also types the fallback; that is why the
// lambdas below end in `return true`. On an exception the caller gets `neutral`, by default an
// empty, zero or false value.
template <class F>
auto guarded(F&& f, decltype(f()) neutral = {}) {
  try {
    return f();
  } catch (...) {
    return neutral;
  }
}

QVariantList toVariant(const Json& sources) {
  QVariantList out;
  for (const Json& s : sources) {
    out.push_back(QVariantMap{{"id", QString::fromStdString(s.value("id", ""))},
                              {"name", QString::fromStdString(s.value("name", ""))},
                              {"connected", s.value("connected", false)}});
  }
  return out;
}

}  // namespace

// Created on first use and never deleted, so the listeners that capture `this` keep a valid
// pointer until the process ends.
PianoLayer& PianoLayer::instance() {
  static PianoLayer* layer = new PianoLayer();
  return *layer;
}

PianoLayer::PianoLayer() {
  // Resolved as soon as the layer loads; a file beside the program, else the asset.
  bankPath_ = guarded([] { return QString::fromStdString(audio::soundFontUrl(audio::kPianoBankName)); });
}

// The old store is disconnected first, or its changes would still be announced here. The signal
// goes out even without a new store, since the reference may then fall back to 440.
void PianoLayer::setSettings(settings::SettingsStore* settings) {
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = settings;
  if (settings_) connect(settings_, &settings::SettingsStore::tuningRefHzChanged, this, &PianoLayer::tuningRefHzChanged);
  emit tuningRefHzChanged();
}

double PianoLayer::tuningRefHz() const { return settings_ ? settings_->tuningRefHz() : 440; }

void PianoLayer::setTuningRef(double hz) {
  if (settings_) (void)settings_->setTuningRef(hz);
}

void PianoLayer::listen() {
  if (listening_) return;
  // Set before the work, so the listeners are attached at most once, even if a later step throws.
  listening_ = true;
  guarded([this] {
    auto& engine = audio::TarvelloAudio::instance();
    (void)engine.addListener("onMidiNote", [this](const Json& p) {
      emit midiNote(p.value("note", 0), p.value("velocity", 0), p.value("on", false));
    });
    (void)engine.addListener("onMidiSources", [this](const Json& p) {
      emit midiSourcesChanged(toVariant(p.value("sources", Json::array())));
    });
    audio::engineMidi();  // asks for the system's inputs
    return true;
  });
}

// The bank is loaded before the tuning is set; if loading throws, the tuning is skipped and the
// result is false.
bool PianoLayer::pianoSetup(double refHz) {
  listen();
  return guarded([&] {
    auto& voice = audio::enginePiano();
    voice.setup(bankPath_.toStdString());
    voice.setTuning(refHz);
    return true;
  });
}

void PianoLayer::pianoSetProgram(int program) {
  guarded([&] {
    audio::enginePiano().setProgram(program);
    return true;
  });
}

void PianoLayer::pianoNoteOn(int note, int velocity, int program) {
  guarded([&] {
    auto& voice = audio::enginePiano();
    // A negative program means the caller names none, and the voice gets the call without one.
    if (program >= 0)
      voice.midiNoteOn(note, velocity, program);
    else
      voice.midiNoteOn(note, velocity);
    return true;
  });
}

void PianoLayer::pianoNoteOff(int note) {
  guarded([&] {
    audio::enginePiano().noteOff(note);
    return true;
  });
}

void PianoLayer::pianoSetTuning(double hz) {
  guarded([&] {
    audio::enginePiano().setTuning(hz);
    return true;
  });
}

void PianoLayer::pianoTeardown() {
  guarded([] {
    audio::enginePiano().teardown();
    return true;
  });
}

void PianoLayer::pianoStopIfIdle() {
  guarded([] {
    audio::enginePiano().stopIfIdle();
    return true;
  });
}

void PianoLayer::cancelPendingPianoNotes() {
  guarded([] {
    audio::enginePiano().cancelPending();
    return true;
  });
}

QVariantList PianoLayer::getMidiSources() {
  listen();
  return guarded([] { return toVariant(audio::engineMidi().sourcesJson()); });
}

void PianoLayer::setMidiSource(const QString& id) {
  listen();
  guarded([&] {
    audio::engineMidi().select(id.toStdString());
    return true;
  });
}

// Takes the first source marked as connected. The string is empty if there is none or the sources
// could not be read.
QString PianoLayer::connectedMidiName() {
  for (const QVariant& s : getMidiSources()) {
    const QVariantMap m = s.toMap();
    if (m.value("connected").toBool()) return m.value("name").toString();
  }
  return {};
}

void registerPianoTypes() {
  // The static initialiser runs the registrations on the first call only; later calls do nothing.
  static const bool once = [] {
    const char* uri = "Tarvello.Piano";
    tour::registerSharedSingleton(uri, "Piano", &PianoLayer::instance());
    qmlRegisterType<PianoStaffItem>(uri, 1, 0, "PianoStaffView");
    qmlRegisterType<PianoScreenModel>(uri, 1, 0, "PianoScreenModel");
    qmlRegisterType<StripModel>(uri, 1, 0, "StripModel");
    qmlRegisterType<StripPlayerModel>(uri, 1, 0, "StripPlayer");
    // The QML engine takes ownership of the object this callback returns, unlike the shared
    // PianoLayer above.
    qmlRegisterSingletonType<KeyboardMaths>(uri, 1, 0, "Keyboard",
                                            [](QQmlEngine*, QJSEngine*) -> QObject* { return new KeyboardMaths(); });
    return true;
  }();
  (void)once;
}

}  // namespace tq::piano
