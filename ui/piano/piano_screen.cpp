/*
 * Keeps what sounds on the full piano screen and answers the QML side's questions about key
 * layout. Touch, MIDI, computer keys and the sustain pedal each have their own set of notes, so
 * letting go in one source does not clear another's entry. A starting note passes through
 * `started`, which needs the sounding sets from before and after the change to decide whether the
 * chord history grows or its last entry is replaced. Touch and computer keys drive the voice
 * through two callbacks; MIDI notes only update the display. The strip model works out its keys
 * afresh from its width on each request.
 */
#include "piano/piano_screen.h"

#include <algorithm>
#include <cmath>

#include "kit/overlays.h"
#include "piano/piano_layer.h"

namespace tq::piano {
namespace {

std::set<int> unionOf(std::initializer_list<const std::set<int>*> sets) {
  std::set<int> out;
  for (const auto* s : sets) out.insert(s->begin(), s->end());
  return out;
}

}  // namespace

PianoScreenModel::PianoScreenModel(QObject* parent) : QObject(parent) {
  // `program_` is read when the note starts, so a program change affects only later notes.
  voice_.on = [this](int note) { PianoLayer::instance().pianoNoteOn(note, 100, program_); };
  voice_.off = [](int note) { PianoLayer::instance().pianoNoteOff(note); };
  // A dialog taking the keyboard also takes the key-ups: what the keys hold would sound on.
  connect(&kit::Overlays::instance(), &kit::Overlays::keyboardChanged, this, [this] {
    if (kit::Overlays::instance().keyboardClaimed()) leave();
  });
}

std::set<int> PianoScreenModel::allHeld() const { return unionOf({&touch_, &midi_, &keys_, &sustained_}); }

// Notes held only by the pedal are left out: they sound on, but their keys are no longer down.
QVariantList PianoScreenModel::litNotes() const {
  QVariantList out;
  for (int n : unionOf({&touch_, &midi_, &keys_})) out.push_back(n);
  return out;
}

bool PianoScreenModel::isLit(int note) const { return touch_.count(note) || midi_.count(note) || keys_.count(note); }

QVariantList PianoScreenModel::history() const {
  QVariantList out;
  for (const auto& chord : history_.chords()) {
    QVariantList c;
    for (int n : chord) c.push_back(n);
    out.push_back(c);
  }
  return out;
}

QString PianoScreenModel::lastNoteName() const {
  return last_ < 0 ? QStringLiteral("\u2014") : QString::fromStdString(noteName(last_, accidental_));
}

QString PianoScreenModel::lastNoteHz() const {
  if (last_ < 0) return {};
  return QString::number(noteFrequency(last_, refHz_), 'f', 1) + " Hz";
}

void PianoScreenModel::setAccidental(const QString& a) {
  accidental_ = a == "flat" ? Accidental::flat : Accidental::sharp;
  emit readoutChanged();
}

void PianoScreenModel::setProgram(int p) {
  if (p == program_) return;
  program_ = p;
  emit programChanged();
}

void PianoScreenModel::setRefHz(double hz) {
  // The negated test also refuses NaN, along with zero and negative values.
  if (!(hz > 0) || hz == refHz_) return;
  refHz_ = hz;
  emit readoutChanged();
}

// `before` must be taken before the caller changes its sets; otherwise it already holds the new
// note and a fresh chord would overwrite the previous one.
void PianoScreenModel::started(int note, const std::set<int>& before, const std::set<int>& now) {
  last_ = note;
  history_.add(before, now);
  emit historyChanged();
  emit readoutChanged();
}

// Takes the complete set of touched notes and plays only the difference. Going from {60, 64} to
// {64, 67} starts 67, stops 60 and leaves 64 ringing. Notes outside the range are dropped and
// duplicates merge. If several start at once, the highest becomes the last note, as the set runs
// upwards.
void PianoScreenModel::setTouchNotes(const QVariantList& notes) {
  std::set<int> next;
  for (const QVariant& n : notes) {
    const int note = n.toInt();
    if (note >= STAFF_MIDI_LO && note <= STAFF_MIDI_HI) next.insert(note);
  }
  const std::set<int> before = unionOf({&touch_, &midi_});
  int newest = -1;
  for (int n : next) {
    if (!touch_.count(n)) {
      if (voice_.on) voice_.on(n);
      newest = n;
    }
  }
  for (int n : touch_) {
    if (!next.count(n) && voice_.off) voice_.off(n);
  }
  touch_ = std::move(next);
  if (newest >= 0) started(newest, before, unionOf({&touch_, &midi_}));
  emit notesChanged();
}

void PianoScreenModel::midiNote(int note, int, bool on) {
  // The engine already sounds MIDI notes; the screen only shows them.
  if (on) {
    const std::set<int> before = unionOf({&midi_, &touch_});
    midi_.insert(note);
    started(note, before, unionOf({&midi_, &touch_}));
  } else {
    midi_.erase(note);
  }
  emit notesChanged();
}

// The result says whether the key was used up. An octave shift at the end of the range still
// counts as used, though the base stays.
bool PianoScreenModel::keyDown(const QString& key) {
  if (kit::Overlays::instance().keyboardClaimed()) return false;
  const std::string k = key.toLower().toStdString();
  if (k == "space") {
    sustain_ = true;
    emit notesChanged();
    return true;
  }
  if (k == "z" || k == "x") {
    if (auto next = shiftedBase(base_, k == "z" ? -1 : 1)) {
      base_ = *next;
      emit baseChanged();
    }
    return true;
  }
  const auto offset = computerKeyOffset(k);
  if (!offset) return false;
  const int note = base_ + *offset;
  // A note already held is not struck again. With base 60, K holds 72; after X moves the base to
  // 72, A gives 72 too and is ignored, and its key-up then finds no entry.
  if (note < STAFF_MIDI_LO || note > STAFF_MIDI_HI || keys_.count(note)) return true;
  // Includes notes on the pedal, so a melody played with the pedal down gathers in one chord.
  const std::set<int> before = allHeld();
  keys_.insert(note);
  keyNotes_[k] = note;
  // The key takes the note back from the pedal, so lifting the pedal does not cut it while the key
  // is down.
  sustained_.erase(note);
  if (voice_.on) voice_.on(note);
  started(note, before, allHeld());
  emit notesChanged();
  return true;
}

bool PianoScreenModel::keyUp(const QString& key) {
  const std::string k = key.toLower().toStdString();
  if (k == "space") {
    sustain_ = false;
    // Only notes whose keys are already up are in this set; keys still down keep sounding.
    for (int n : sustained_) {
      if (voice_.off) voice_.off(n);
    }
    sustained_.clear();
    emit notesChanged();
    return true;
  }
  const auto offset = computerKeyOffset(k);
  if (!offset) return k == "z" || k == "x";
  // The note of a key is the one it started, whatever the base has become since.
  const auto started = keyNotes_.find(k);
  if (started == keyNotes_.end()) return true;
  const int note = started->second;
  keyNotes_.erase(started);
  if (!keys_.erase(note)) return true;
  // With the pedal down the note-off is put off: the note moves to the pedal's set and stops when
  // space is released.
  if (sustain_) sustained_.insert(note);
  else if (voice_.off) voice_.off(note);
  emit notesChanged();
  return true;
}

void PianoScreenModel::clearHistory() {
  history_.clear();
  emit historyChanged();
}

// Silences computer keys and pedal but leaves touch and MIDI notes alone. Emptying `keyNotes_`
// makes a late key-up harmless, as it finds no note to stop.
void PianoScreenModel::leave() {
  for (int n : unionOf({&keys_, &sustained_})) {
    if (voice_.off) voice_.off(n);
  }
  keys_.clear();
  keyNotes_.clear();
  sustained_.clear();
  sustain_ = false;
  emit notesChanged();
}

QVariantList KeyboardMaths::keys(double start, int visible, double width, double height) const {
  QVariantList out;
  // At least one key, because the geometry divides the width by this count.
  for (const KeyGeometry& k : pianoKeys(start, std::max(1, visible), width, height)) {
    out.push_back(QVariantMap{{"note", k.note}, {"x", k.x}, {"width", k.width}, {"height", k.height}, {"black", k.black}});
  }
  return out;
}

int KeyboardMaths::hitTest(double x, double y, double start, int visible, double width, double height) const {
  return pianoHitTest(x, y, start, std::max(1, visible), width, height).value_or(-1);
}

QString KeyboardMaths::noteName(int note, const QString& accidental) const {
  return QString::fromStdString(piano::noteName(note, accidental == "flat" ? Accidental::flat : Accidental::sharp));
}

void StripModel::setWidth(double w) {
  if (w == width_) return;
  width_ = w;
  emit layoutChanged();
}

QVariantList StripModel::whiteNotes() const {
  // A width of zero or less counts as not yet known and gives the default number of keys.
  const int visible = stripVisibleWhiteKeys(width_ > 0 ? std::optional<double>(width_) : std::nullopt);
  const int first = stripFirstWhiteKey(visible, snapToC_);
  const auto whites = whiteKeys(kStripLo, kStripHi);
  QVariantList out;
  for (int k = first; k < first + visible; ++k) out.push_back(whites[static_cast<std::size_t>(k)]);
  return out;
}

QVariantList StripModel::blackNotes() const {
  const int visible = stripVisibleWhiteKeys(width_ > 0 ? std::optional<double>(width_) : std::nullopt);
  const int first = stripFirstWhiteKey(visible, snapToC_);
  QVariantList out;
  for (int note : stripBlackKeys(first, visible)) {
    // The note below a black key is the white key on its left, so this is that key's position
    // among the visible ones: if 60 is the first, 61 gets 0.
    out.push_back(QVariantMap{{"note", note}, {"afterWhite", whiteIndex(note - 1, kStripLo) - first}});
  }
  return out;
}

}  // namespace tq::piano
