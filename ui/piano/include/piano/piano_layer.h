#pragma once
// The interface's layer over the engine's piano voice and MIDI input (QML singleton "Piano"):
// every call is guarded, so with no engine it does nothing and answers the neutral value; MIDI
// notes and input lists arrive as signals. The piano bank's path is resolved once, at load.
// Interface thread only.

#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace tq::settings {
class SettingsStore;
}

namespace tq::piano {

inline constexpr int GM_ELECTRIC_PIANO = 4;

class PianoLayer : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool nativePianoAvailable READ yes CONSTANT)
  Q_PROPERTY(bool beatScheduleAvailable READ yes CONSTANT)
  Q_PROPERTY(bool nativeMidiAvailable READ yes CONSTANT)
  Q_PROPERTY(int electricPiano READ electricPiano CONSTANT)
  Q_PROPERTY(double tuningRefHz READ tuningRefHz NOTIFY tuningRefHzChanged)

 public:
  static PianoLayer& instance();
  bool yes() const { return true; }
  int electricPiano() const { return GM_ELECTRIC_PIANO; }
  // The settings' A4 reference (440 until the settings are given).
  void setSettings(settings::SettingsStore* settings);
  double tuningRefHz() const;
  Q_INVOKABLE void setTuningRef(double hz);

  Q_INVOKABLE bool pianoSetup(double refHz = 440);
  Q_INVOKABLE void pianoSetProgram(int program);
  // `program` -1: the program last set on the voice (the one MIDI input plays); a player with a
  // sound of its own names it, since the voice is shared.
  Q_INVOKABLE void pianoNoteOn(int note, int velocity = 100, int program = -1);
  Q_INVOKABLE void pianoNoteOff(int note);
  Q_INVOKABLE void pianoSetTuning(double hz);
  Q_INVOKABLE void pianoTeardown();
  Q_INVOKABLE void pianoStopIfIdle();
  Q_INVOKABLE void cancelPendingPianoNotes();
  Q_INVOKABLE QVariantList getMidiSources();
  Q_INVOKABLE void setMidiSource(const QString& id);
  // The name of the first connected MIDI input, or "".
  Q_INVOKABLE QString connectedMidiName();

 signals:
  void midiNote(int note, int velocity, bool on);
  void midiSourcesChanged(const QVariantList& sources);
  void tuningRefHzChanged();

 private:
  PianoLayer();
  void listen();
  bool listening_ = false;
  // The store goes with its page; a page built later brings its own.
  QPointer<settings::SettingsStore> settings_;
  QString bankPath_;
};

void registerPianoTypes();

}  // namespace tq::piano
