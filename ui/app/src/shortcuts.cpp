/*
 * Holds the list of keyboard shortcuts and turns it into text for a sheet. shortcutGroupsForSheet
 * walks the groups, sends key strings through renderKeys and notes through renderNote, and returns
 * nested lists of maps for QML. Nothing here binds a key: the table is only text, so a change to a
 * real shortcut has to be repeated in it.
 */
#include "ui_app/shortcuts.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVariantMap>

namespace tq::ui_app {

using namespace Qt::StringLiterals;

// Keys are written without regard to platform: Mod stands for Command or Ctrl, and a plus joins
// the parts of a chord. Within notes only chords that begin with Mod+ are rendered, so other key
// names there appear as typed.
const QList<ShortcutGroup>& SHORTCUT_GROUPS() {
  static const QList<ShortcutGroup> groups{
      {u"Anywhere in the app"_s,
       u"These work from any section — they are the menu bar’s own commands."_s,
       {
        {u"Mod+1…8"_s, u"Go to section"_s, u"Metronome · Tuner · Play Along · Recordings · Piano · Scores · Journal · Stats"_s},
        {u"Mod+,"_s, u"Settings"_s, u""_s},
        {u"Mod+Enter"_s, u"Start / stop the metronome"_s, u""_s},
        {u"Mod++"_s, u"Tempo +1"_s, u"also Mod+="_s},
        {u"Mod+-"_s, u"Tempo −1"_s, u""_s},
        {u"Mod+Up"_s, u"Tempo +10"_s, u""_s},
        {u"Mod+Down"_s, u"Tempo −10"_s, u""_s},
        {u"Mod+T"_s, u"Tap tempo"_s, u""_s},
        {u"Mod+S"_s, u"Show this list"_s, u""_s}}},
      {u"Metronome"_s,
       u"On Home. Space starts and stops the metronome in most other sections too."_s,
       {
        {u"Space"_s, u"Start / stop"_s, u""_s},
        {u"R"_s, u"Record — or stop the take that is running"_s, u""_s},
        {u"T"_s, u"Tap tempo"_s, u""_s},
        {u"0…9"_s, u"Type a tempo"_s, u"applies on its own after three digits"_s},
        {u"Enter"_s, u"Apply the typed tempo"_s, u""_s},
        {u"Backspace"_s, u"Delete the last digit"_s, u""_s},
        {u"Esc"_s, u"Cancel typing"_s, u""_s},
        {u"Up"_s, u"Tempo +1"_s, u"also + and ="_s},
        {u"Down"_s, u"Tempo −1"_s, u"also −"_s},
        {u"Shift+Up"_s, u"Tempo +5"_s, u""_s},
        {u"Shift+Down"_s, u"Tempo −5"_s, u""_s}}},
      {u"Play Along"_s,
       u""_s,
       {
        {u"Space"_s, u"Play / stop"_s, u""_s},
        {u"R"_s, u"Record"_s, u""_s},
        {u"M"_s, u"Drop a marker"_s, u""_s},
        {u"Right"_s, u"Forward 5 s"_s, u""_s},
        {u"Left"_s, u"Back 5 s"_s, u""_s},
        {u"Shift+Right"_s, u"Forward 1 s"_s, u""_s},
        {u"Shift+Left"_s, u"Back 1 s"_s, u""_s},
        {u"Mod+Left"_s, u"Back to the start"_s, u"to the loop start when one is armed"_s},
        {u"L"_s, u"Loop on / off"_s, u""_s},
        {u"["_s, u"Loop start = playhead"_s, u""_s},
        {u"]"_s, u"Loop end = playhead"_s, u""_s},
        {u"Mod+L"_s, u"Clear the loop"_s, u""_s},
        {u"+"_s, u"Pitch +1 semitone"_s, u"also ="_s},
        {u"-"_s, u"Pitch −1 semitone"_s, u""_s},
        {u"Up"_s, u"Speed +10%"_s, u""_s},
        {u"Down"_s, u"Speed −10%"_s, u""_s},
        {u"Shift+Up"_s, u"Speed +1%"_s, u""_s},
        {u"Shift+Down"_s, u"Speed −1%"_s, u""_s},
        {u"Alt+L"_s, u"Open / close the playlist"_s, u""_s},
        {u"Alt+Up"_s, u"Move the playing track up in the playlist"_s, u""_s},
        {u"Alt+Down"_s, u"Move the playing track down in the playlist"_s, u""_s}}},
      {u"Recordings"_s,
       u"While a take is open in the player."_s,
       {
        {u"Space"_s, u"Play / stop"_s, u""_s},
        {u"Right"_s, u"Forward 5 s"_s, u""_s},
        {u"Left"_s, u"Back 5 s"_s, u""_s},
        {u"Esc"_s, u"Close the take"_s, u""_s}}},
      {u"Scores"_s,
       u"While a score is open. Space belongs to the score here — the metronome answers to Mod+Enter."_s,
       {
        {u"Space"_s, u"Play / stop the score"_s, u""_s},
        {u"R"_s, u"Record — or stop the take that is running"_s, u""_s},
        {u"Esc"_s, u"Close the score"_s, u""_s},
        {u"Right"_s, u"Next bar"_s, u"on a chord chart: one eighth forward"_s},
        {u"Left"_s, u"Previous bar"_s, u"on a chord chart: one eighth back"_s},
        {u"Up"_s, u"Row above"_s, u"chord charts — moves the selection Play and REC start from"_s},
        {u"Down"_s, u"Row below"_s, u"chord charts"_s},
        {u"T"_s, u"Tap tempo"_s, u""_s}}},
      {u"Piano"_s,
       u"The middle row plays the white keys, the row above the black ones — like a DAW."_s,
       {
        {u"A W S E D F T G Y H U J K"_s, u"Play one octave, C to C"_s, u""_s},
        {u"Z"_s, u"Octave down"_s, u""_s},
        {u"X"_s, u"Octave up"_s, u""_s},
        {u"Space"_s, u"Sustain"_s, u"hold it — here Space is the pedal, not the metronome"_s}}},
      {u"Keypads & panels"_s,
       u""_s,
       {
        {u"Esc"_s, u"Close the panel"_s, u""_s},
        {u"Enter"_s, u"Apply the value"_s, u""_s},
        {u"0…9 . ,"_s, u"Type into the keypad"_s, u"the comma works as the decimal point"_s}}}};
  return groups;
}

QString renderKeys(const QString& keys, bool mac) {
  // Lists with spaces, such as the piano row, and keys without a plus are returned as written, so
  // the names below are replaced only inside a chord.
  if (keys.contains(u' ') || !keys.contains(u'+')) return keys;
  // A plus is both separator and key: "Mod++" splits into "Mod" and two empty pieces, of which the
  // first is skipped and the last becomes the plus key.
  const QStringList raw = keys.split(u'+');
  QStringList pieces;
  bool plusKey = false;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    if (!raw[i].isEmpty()) pieces << raw[i];
    // An empty last piece after a kept one is the "+" key itself.
    else if (i == raw.size() - 1 && !pieces.isEmpty()) {
      pieces << u"+"_s;
      plusKey = true;
    }
  }
  // A lone "+" splits into two empty pieces and keeps neither, so the text itself is the answer.
  if (pieces.isEmpty()) return keys;
  for (QString& p : pieces) {
    if (p == u"Mod") p = mac ? u"\u2318"_s : u"Ctrl"_s;
    else if (p == u"Up") p = u"\u2191"_s;
    else if (p == u"Down") p = u"\u2193"_s;
    else if (p == u"Left") p = u"\u2190"_s;
    else if (p == u"Right") p = u"\u2192"_s;
  }
  if (pieces.size() == 1) return pieces[0];
  const QString last = pieces.takeLast();
  // The plus key is set off by a space so that it does not read as a separator: "Mod++" becomes
  // "Ctrl +", while "Mod+T" becomes "Ctrl+T".
  return pieces.join(u'+') + (plusKey ? u" "_s : u"+"_s) + last;
}

QString renderNote(const QString& note, bool mac) {
  // A chord ends at a space or at punctuation, so the full stop after "Mod+Enter." stays in the
  // sentence. For the same reason a chord on the comma key is not recognised in a note.
  static const QRegularExpression keys(u"Mod\\+[^\\s.,;]+"_s);
  QString out;
  qsizetype from = 0;
  // The loop has no step of its own, as next() moves the iterator on.
  for (auto it = keys.globalMatch(note); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // Copies the text since the previous chord unchanged, then adds the rendered chord.
    out += note.mid(from, m.capturedStart() - from) + renderKeys(m.captured(), mac);
    from = m.capturedEnd();
  }
  // Adds what follows the last chord, which is the whole note if there was none.
  return out + note.mid(from);
}

// The maps are built anew on each call. QML reads them by these names, so renaming an entry means
// changing the sheet too.
QVariantList shortcutGroupsForSheet() {
  QVariantList out;
  for (const ShortcutGroup& g : SHORTCUT_GROUPS()) {
    QVariantList rows;
    // Labels go out as they are, so a chord written in a label would keep its raw "Mod+" form; it
    // belongs in the keys or the note.
    for (const ShortcutRow& r : g.rows)
      rows << QVariantMap{{"keys", renderKeys(r.keys)}, {"label", r.label}, {"note", renderNote(r.note)}};
    out << QVariantMap{{"title", g.title}, {"note", renderNote(g.note)}, {"rows", rows}};
  }
  return out;
}

}  // namespace tq::ui_app
