#pragma once
// The piano screen's state: the notes held by touch or mouse, by a MIDI keyboard and by the
// computer keyboard (kept apart, lit as one), the sustain and the notes it holds, the chord
// history, the last note and its name and frequency, sharps or flats, the program and the A4
// reference. It sounds notes through `voice` (the piano layer unless a test sets its own).
// Also the keyboard strip's layout model. Interface thread only.

#include <QObject>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "piano/keyboard.h"
#include "piano/strip_player.h"

namespace tq::piano {

class PianoScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList litNotes READ litNotes NOTIFY notesChanged)
  Q_PROPERTY(QVariantList history READ history NOTIFY historyChanged)
  Q_PROPERTY(int lastNote READ lastNote NOTIFY notesChanged)
  Q_PROPERTY(QString lastNoteName READ lastNoteName NOTIFY readoutChanged)
  Q_PROPERTY(QString lastNoteHz READ lastNoteHz NOTIFY readoutChanged)
  Q_PROPERTY(QString accidental READ accidental WRITE setAccidental NOTIFY readoutChanged)
  Q_PROPERTY(int program READ program WRITE setProgram NOTIFY programChanged)
  Q_PROPERTY(double refHz READ refHz WRITE setRefHz NOTIFY readoutChanged)
  Q_PROPERTY(int baseNote READ baseNote NOTIFY baseChanged)
  Q_PROPERTY(bool sustain READ sustain NOTIFY notesChanged)

 public:
  struct Voice {
    std::function<void(int note)> on;   // velocity 100
    std::function<void(int note)> off;
  };
  explicit PianoScreenModel(QObject* parent = nullptr);
  void setVoice(Voice voice) { voice_ = std::move(voice); }

  QVariantList litNotes() const;
  QVariantList history() const;
  int lastNote() const { return last_; }
  QString lastNoteName() const;
  QString lastNoteHz() const;
  QString accidental() const { return accidental_ == Accidental::flat ? "flat" : "sharp"; }
  void setAccidental(const QString& a);
  int program() const { return program_; }
  void setProgram(int p);
  double refHz() const { return refHz_; }
  void setRefHz(double hz);
  int baseNote() const { return base_; }
  bool sustain() const { return sustain_; }

  // The notes under every current touch (the mouse counts as one while its button is down).
  Q_INVOKABLE void setTouchNotes(const QVariantList& notes);
  Q_INVOKABLE void midiNote(int note, int velocity, bool on);
  // A computer key ("a", "z", "space", ...) pressed or released; true when the screen used it.
  Q_INVOKABLE bool keyDown(const QString& key);
  Q_INVOKABLE bool keyUp(const QString& key);
  Q_INVOKABLE void clearHistory();
  Q_INVOKABLE void leave();  // releases what the computer keyboard and the sustain hold
  Q_INVOKABLE bool isLit(int note) const;

 signals:
  void notesChanged();
  void historyChanged();
  void readoutChanged();
  void programChanged();
  void baseChanged();

 private:
  std::set<int> allHeld() const;
  void started(int note, const std::set<int>& before, const std::set<int>& now);
  Voice voice_;
  std::set<int> touch_, midi_, keys_, sustained_;
  std::map<std::string, int> keyNotes_;  // computer key to the note it started
  ChordHistory history_;
  int last_ = -1;
  Accidental accidental_ = Accidental::sharp;
  int program_ = 0;
  double refHz_ = 440;
  int base_ = 60;
  bool sustain_ = false;
};

// The keyboard's geometry for QML (singleton "Keyboard").
class KeyboardMaths : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE int visibleWhiteKeys(double width, bool portrait) const { return pianoVisibleWhiteKeys(width, portrait); }
  Q_INVOKABLE int maxStart(int visible) const { return pianoMaxStart(visible); }
  Q_INVOKABLE int whiteIndexOf(int note) const { return whiteIndex(note); }
  Q_INVOKABLE QVariantList keys(double start, int visible, double width, double height) const;
  Q_INVOKABLE int hitTest(double x, double y, double start, int visible, double width, double height) const;
  Q_INVOKABLE QString noteName(int note, const QString& accidental) const;
};

// The keyboard strip's layout for its width (C2 to C6).
class StripModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(double width READ width WRITE setWidth NOTIFY layoutChanged)
  Q_PROPERTY(bool snapToC MEMBER snapToC_ NOTIFY layoutChanged)
  Q_PROPERTY(QVariantList whiteNotes READ whiteNotes NOTIFY layoutChanged)
  Q_PROPERTY(QVariantList blackNotes READ blackNotes NOTIFY layoutChanged)

 public:
  explicit StripModel(QObject* parent = nullptr) : QObject(parent) {}
  double width() const { return width_; }
  void setWidth(double w);
  QVariantList whiteNotes() const;
  QVariantList blackNotes() const;  // [{note, afterWhite}] with the index of the white key below

 signals:
  void layoutChanged();

 private:
  double width_ = 0;
  bool snapToC_ = false;
};

// The keyboard strip's playing for QML (type "StripPlayer"): sounds through the piano layer, lights
// MIDI notes, and tells the tour when a key is played during its "tools-play" beat.
class StripPlayerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int program MEMBER program_ NOTIFY programChanged)
  Q_PROPERTY(bool sheet READ sheet WRITE setSheet NOTIFY sheetChanged)
  Q_PROPERTY(QVariantList litNotes READ litNotes NOTIFY litChanged)
  Q_PROPERTY(bool voiceSetUp READ voiceSetUp NOTIFY litChanged)

 public:
  struct Tour {
    std::function<bool()> atPlayBeat;
    std::function<void()> setPlayed;
  };
  explicit StripPlayerModel(QObject* parent = nullptr);
  // Tests: their own voice, timers and tour.
  StripPlayerModel(StripVoice voice, StripPlayer::TimerFactory timers, Tour tour, QObject* parent = nullptr);
  ~StripPlayerModel() override;

  bool sheet() const { return sheet_; }
  void setSheet(bool sheet);
  QVariantList litNotes() const;
  bool voiceSetUp() const { return player_->voiceSetUp(); }
  StripPlayer& player() { return *player_; }

  Q_INVOKABLE void shown() { player_->shown(); }
  Q_INVOKABLE void hidden() { player_->hidden(); }
  Q_INVOKABLE void touchStart(int point, int note, double x, double y, bool bottomEdge) {
    player_->touchStart(point, note, x, y, bottomEdge);
  }
  Q_INVOKABLE void touchMove(int point, double x, double y) { player_->touchMove(point, x, y); }
  Q_INVOKABLE void touchEnd(int point) { player_->touchEnd(point); }
  Q_INVOKABLE void touchCancel(int point) { player_->touchCancel(point); }
  Q_INVOKABLE void mouseDown(int note) { player_->mouseDown(note); }
  Q_INVOKABLE void mouseUp() { player_->mouseUp(); }
  // The tour's beat may have moved on.
  void tourChanged();

 signals:
  void programChanged();
  void sheetChanged();
  void litChanged();
  void swiped();

 private:
  void build(StripVoice voice, StripPlayer::TimerFactory timers);
  Tour tour_;
  int program_ = 0;
  bool sheet_ = false;
  bool atPlayBeat_ = false;
  std::unique_ptr<StripPlayer> player_;
};

}  // namespace tq::piano
