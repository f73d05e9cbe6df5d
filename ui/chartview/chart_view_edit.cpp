// The chart view's edit mode: entering it (in place or through the imported-chart choice), the cursor
// on the eighth-note grid, and every edit of the panel applied through the cell operations, each one
// undoable and saved 600 ms after the last change.
#include <algorithm>

#include "charts/chart_layout.h"
#include "charts/chart_storage.h"
#include "charts/chord_input.h"
#include "charts/key_spelling.h"
#include "chartview/chart_view_store.h"
#include "chartview/editor_keys.h"
#include "foundation/app_files.h"

namespace tq::chartview {

using namespace tq::charts;

namespace {

QVariantMap suggestionMap(const ChordSuggestion& s) {
  return {{"label", s.label},
          {"root", s.chord.root},
          {"qual", s.chord.qual},
          {"bass", s.chord.bass ? QVariant(*s.chord.bass) : QVariant()}};
}

// Reads back what suggestionMap wrote. A missing root makes the whole input invalid, while a
// missing, null or empty bass just means a chord without one.
std::optional<ChordInput> inputFromMap(const QVariantMap& map) {
  const QString root = map.value("root").toString();
  if (root.isEmpty()) return std::nullopt;
  ChordInput in{root, map.value("qual").toString(), std::nullopt};
  const QVariant bass = map.value("bass");
  if (bass.isValid() && !bass.isNull() && !bass.toString().isEmpty()) in.bass = bass.toString();
  return in;
}

// The times chip's steps: none, 3, 4, 6, 8, none.
std::optional<int> nextRepeatCount(std::optional<int> count) {
  if (!count) return 3;
  switch (*count) {
    case 3: return 4;
    case 4: return 6;
    case 6: return 8;
    // Ends the cycle after 8, and also for a count outside the steps: a chart that says 5 goes to
    // none, and the next step starts at 3.
    default: return std::nullopt;
  }
}

}  // namespace

// Parses the written cells, so the measures are in the chart's own key even while the view shows a
// transposed one.
std::vector<ChartMeasure> ChartViewStore::editMeasures() const {
  return chart_ ? cellsToMeasures(chart_->cells) : std::vector<ChartMeasure>{};
}

// The common way in for panel edits: a refused result returns before applyCells, which leaves the
// cells, the undo history and running playback untouched.
bool ChartViewStore::applyEdit(const EditResult& result) {
  if (!result.ok() || !chart_) return false;
  applyCells(result.cells);
  return true;
}

// An empty answer means there is nothing to edit yet, "edit" that edit mode has begun, and "ask"
// that the caller has to let the user choose first. The transposition goes back to 0 beforehand
// because edits work on the written cells, not on the transposed measures.
QString ChartViewStore::requestEdit() {
  if (!chart_ || loadState_ != u"ok") return {};
  setTransposition(0);
  if (userChart()) {
    enterEdit();
    return QStringLiteral("edit");
  }
  return QStringLiteral("ask");
}

// The changed flag is written at once instead of after the usual delay. If that write fails, the
// save stays pending and is tried again, and editing starts all the same.
void ChartViewStore::editInPlace() {
  if (!chart_) return;
  chart_->userChart = true;
  scheduleSave();  // held until its file holds it
  writePending();
  Q_EMIT chartChanged();
  enterEdit();
}

// startBar_ is set first because enterEdit places the cursor from it.
void ChartViewStore::enterEditAtStart() {
  if (!chart_) return;
  setTransposition(0);
  startBar_ = 0;
  enterEdit();
}

void ChartViewStore::enterEdit() {
  editing_ = true;
  // With no bars the upper bound is held at 0, since std::clamp needs a range whose low end isn't
  // above its high end.
  cursorBar_ = std::clamp(startBar_, 0, std::max(0, barCount() - 1));
  cursorEighth_ = 0;
  cursorShown_ = true;
  // These are set directly, not through setFit and setZoom, so the stored preferences keep the
  // user's values.
  if (narrowEdit()) {
    fit_ = false;
    zoom_ = 1;
  }
  // Chord sizes and bar layouts depend on editing_, so the caches are dropped after the flag
  // changes and before cursorMoved asks for positions.
  invalidateLayout();
  Q_EMIT editChanged();
  cursorMoved();
}

void ChartViewStore::leaveEdit() {
  if (!editing_) return;
  editing_ = false;
  // Flushes without waiting for the timer, so leaving edit mode doesn't leave the last change
  // unsaved for the rest of the delay.
  writePending();
  invalidateLayout();
  Q_EMIT editChanged();
  Q_EMIT positionChanged();
}

// Called after cursor moves and after edits, because an edit can change what the panel shows while
// the cursor stays put. In fit mode the view doesn't scroll after the cursor.
void ChartViewStore::cursorMoved() {
  Q_EMIT positionChanged();
  Q_EMIT paintChanged();
  if (fit_ || cursorBar_ < 0 || barCount() == 0) return;
  scrollTarget_ = cursorScrollTop(gridTop_, barOrigin(cursorBar_).y(), scrollHeight_, rowPitch());
  Q_EMIT scrollRequested();
}

// A bar outside the chart is ignored, but an eighth outside the bar is pulled in: eighth 7 of a
// 4/4 bar becomes 6 in a 7/8 bar, which has eighths 0 to 6.
void ChartViewStore::placeCursor(int bar, int eighth) {
  if (bar < 0 || bar >= barCount()) return;
  cursorBar_ = bar;
  cursorEighth_ = std::clamp(eighth, 0, eighthsAt(bar) - 1);
  cursorShown_ = true;
  cursorMoved();
}

void ChartViewStore::moveEighth(int direction) {
  // A cursor not placed yet is -1 and counts as bar 0 here.
  const EditorCursor at = stepCursor({std::max(0, cursorBar_), cursorEighth_}, direction, barCount(),
                                     [this](int bar) { return eighthsAt(bar); });
  placeCursor(at.bar, at.eighth);
}

void ChartViewStore::moveBar(int direction) {
  // stepCursorBar isn't told the bar lengths, so placeCursor's clamp is what fits the eighth to
  // the new bar.
  const EditorCursor at = stepCursorBar({std::max(0, cursorBar_), cursorEighth_}, direction, barCount());
  placeCursor(at.bar, at.eighth);
}

void ChartViewStore::moveRow(int direction) {
  const EditorCursor at = stepCursorRow({std::max(0, cursorBar_), cursorEighth_}, direction, barCount(), perRow(),
                                        [this](int bar) { return eighthsAt(bar); });
  placeCursor(at.bar, at.eighth);
}

// Describes the bar under the cursor for the edit panel, parsed afresh from the written cells at
// each call. The toggles further down read their present state from the same keys, so renaming a
// key here silently breaks them.
QVariantMap ChartViewStore::cursorBarState() const {
  if (!chart_ || barCount() == 0) return {};
  const ChartMeasures parsed = cellsToMeasuresEx(chart_->cells);
  const int bar = std::clamp(cursorBar_, 0, static_cast<int>(parsed.measures.size()) - 1);
  const ChartMeasure& m = parsed.measures[static_cast<size_t>(bar)];
  const std::vector<int> positions = barEighthPositions(parsed.measures, bar);
  QString label;
  bool noChord = false;
  // The label is filled in when a chord starts exactly on the cursor's eighth. positions and
  // chordCells run in parallel, so index k names the same chord in both.
  for (size_t k = 0; k < positions.size(); ++k) {
    if (positions[k] != cursorEighth_) continue;
    const int cell = parsed.spans[static_cast<size_t>(bar)].chordCells[k];
    if (auto in = chordInputOf(chart_->cells[static_cast<size_t>(cell)].chord)) {
      label = chordLabel(*in);
      noChord = in->root == u"n";
    }
  }
  // The grouping in force comes with the meter that declared it.
  std::optional<Grouping> grouping;
  // A later time signature without a grouping clears the earlier one: with 7/8 as 2+2+3 in bar 0
  // and a plain 4/4 in bar 4, bar 5 has none.
  for (int i = 0; i <= bar; ++i) {
    const ChartMeasure& at = parsed.measures[static_cast<size_t>(i)];
    if (at.timeSig) grouping = at.grouping;
  }
  const int codaBars = static_cast<int>(std::count_if(parsed.measures.begin(), parsed.measures.end(),
                                                      [](const ChartMeasure& x) { return x.coda; }));
  QVariantList groups;
  if (grouping)
    for (int g : *grouping) groups << g;
  // Absent marks become plain values for QML: 0 for no repeat count, an empty string for no
  // ending, section or navigation mark.
  return {{"bar", bar},
          {"barCount", static_cast<int>(parsed.measures.size())},
          {"eighth", cursorEighth_},
          {"eighths", eighthsPerBar(parsed.measures, bar)},
          {"label", label},
          {"noChord", noChord},
          {"meter", meterAt(parsed.measures, bar)},
          {"grouping", groups},
          {"declaresMeter", m.timeSig.has_value()},
          {"repeatStart", m.open == BarLine::repeat},
          {"repeatEnd", m.close == BarLine::repeat},
          {"repeats", m.repeats.value_or(0)},
          {"ending", m.ending.value_or(QString())},
          {"section", m.section.value_or(QString())},
          {"segno", m.segno},
          {"coda", m.coda},
          {"codaBars", codaBars},
          {"fine", m.fine},
          {"nav", m.nav ? navId(*m.nav) : QString()},
          {"navText", m.nav ? navText(*m.nav) : QString()}};
}

QVariantList ChartViewStore::suggestions(const QString& text) const {
  QVariantList out;
  if (text.trimmed().isEmpty()) return out;
  for (const ChordSuggestion& s : suggestChords(text, rootSpelling(chart_ ? chart_->key : QString()))) out << suggestionMap(s);
  return out;
}

// Takes a map in the form suggestionMap writes, so picked suggestions, typed chords and "no chord"
// share this one path.
bool ChartViewStore::insertChord(const QVariantMap& chord) {
  auto in = inputFromMap(chord);
  if (!in || !chart_ || !editing_) return false;
  const int bar = std::max(0, cursorBar_);
  if (!applyEdit(setChordAtEighth(chart_->cells, bar, cursorEighth_, *in))) return false;
  // One beat on, or the next bar's first eighth at the bar's end.
  const int next = cursorEighth_ + 2;
  // In 4/4, a chord on eighth 4 moves the cursor to 6, and one on 6 reaches 8, past the last
  // eighth, so the cursor goes to the next bar. In the last bar it stays where it is.
  if (next < eighthsAt(bar)) {
    placeCursor(bar, next);
  } else if (bar + 1 < barCount()) {
    placeCursor(bar + 1, 0);
  } else {
    cursorMoved();
  }
  return true;
}

// Text that parses as a chord wins over the highlighted suggestion. Otherwise the highlighted one
// is inserted, or the first when the highlight is out of range, such as -1.
bool ChartViewStore::insertTyped(const QString& text, int highlight) {
  if (!chart_) return false;
  if (auto parsed = parseChordInput(text, rootSpelling(chart_->key))) {
    return insertChord(suggestionMap({*parsed, chordLabel(*parsed)}));
  }
  const QVariantList list = suggestions(text);
  if (list.isEmpty()) return false;
  const int at = highlight >= 0 && highlight < list.size() ? highlight : 0;
  return insertChord(list[at].toMap());
}

// The root "n" is the input form of no chord; cursorBarState tests for the same value.
bool ChartViewStore::insertNoChord() { return insertChord({{"root", QStringLiteral("n")}}); }

bool ChartViewStore::clearAtCursor() {
  if (!chart_ || !editing_) return false;
  const bool done = applyEdit(clearAtEighth(chart_->cells, std::max(0, cursorBar_), cursorEighth_));
  if (done) cursorMoved();
  return done;
}

// The body of a bar edit. The call is pasted in after the guard, so chart_->cells isn't touched
// until chart_ is known to exist. It declares a local and returns, so it has to be the last
// statement of its function.
#define TQ_BAR_EDIT(call)                                       \
  if (!chart_ || !editing_ || cursorBar_ < 0) return false;    \
  const bool done = applyEdit(call);                           \
  if (done) cursorMoved();                                     \
  return done

bool ChartViewStore::toggleRepeatStart() {
  // The state is read before the macro's guard, which is harmless: without a chart the map is
  // empty and the value reads as false.
  const bool on = cursorBarState().value("repeatStart").toBool();
  TQ_BAR_EDIT(setRepeatStart(chart_->cells, cursorBar_, !on));
}
bool ChartViewStore::toggleRepeatEnd() {
  const bool on = cursorBarState().value("repeatEnd").toBool();
  TQ_BAR_EDIT(setRepeatEnd(chart_->cells, cursorBar_, !on));
}
bool ChartViewStore::cycleRepeatCount() {
  const int now = cursorBarState().value("repeats").toInt();
  // cursorBarState reports a missing count as 0, which is turned back into none here, so the first
  // step gives 3.
  TQ_BAR_EDIT(setRepeatCount(chart_->cells, cursorBar_, nextRepeatCount(now > 0 ? std::optional<int>(now) : std::nullopt)));
}
bool ChartViewStore::toggleEnding(const QString& label) {
  // Choosing the label the bar already has removes it; another label replaces it.
  const bool on = cursorBarState().value("ending").toString() == label;
  TQ_BAR_EDIT(setEnding(chart_->cells, cursorBar_, on ? std::nullopt : std::optional<QString>(label)));
}
bool ChartViewStore::toggleSection(const QString& letter) {
  const bool on = cursorBarState().value("section").toString() == letter;
  TQ_BAR_EDIT(setSection(chart_->cells, cursorBar_, on ? std::nullopt : std::optional<QString>(letter)));
}
bool ChartViewStore::toggleSegno() {
  const bool on = cursorBarState().value("segno").toBool();
  TQ_BAR_EDIT(setSegno(chart_->cells, cursorBar_, !on));
}
bool ChartViewStore::toggleCoda() {
  const bool on = cursorBarState().value("coda").toBool();
  TQ_BAR_EDIT(setCoda(chart_->cells, cursorBar_, !on));
}
bool ChartViewStore::toggleFine() {
  const bool on = cursorBarState().value("fine").toBool();
  TQ_BAR_EDIT(setFine(chart_->cells, cursorBar_, !on));
}
bool ChartViewStore::cycleNav() {
  // D.C., D.C. al Fine, D.C. al Coda, D.S., D.S. al Fine, D.S. al Coda, none.
  const QString now = cursorBarState().value("nav").toString();
  // Starting from the first entry covers a bar without a mark, which matches nothing in the loop.
  // A match on the last entry leaves next empty, which removes the mark.
  std::optional<QString> next = QString::fromLatin1(NAV_TEXT[0].id);
  for (size_t i = 0; i < std::size(NAV_TEXT); ++i) {
    if (now != QLatin1String(NAV_TEXT[i].id)) continue;
    next = i + 1 < std::size(NAV_TEXT) ? std::optional<QString>(QString::fromLatin1(NAV_TEXT[i + 1].id)) : std::nullopt;
  }
  TQ_BAR_EDIT(setNav(chart_->cells, cursorBar_, next));
}
// A null or invalid meter reaches setTimeSig as none, and an empty grouping list is treated like a
// missing one.
bool ChartViewStore::setBarMeter(const QVariant& meter, const QVariant& grouping) {
  std::optional<QString> m;
  if (meter.isValid() && !meter.isNull()) m = meter.toString();
  std::optional<Grouping> g;
  if (grouping.isValid() && !grouping.isNull()) {
    Grouping groups;
    for (const QVariant& v : grouping.toList()) groups.push_back(v.toInt());
    if (!groups.empty()) g = groups;
  }
  TQ_BAR_EDIT(setTimeSig(chart_->cells, cursorBar_, m, g));
}

#undef TQ_BAR_EDIT

bool ChartViewStore::insertBarBefore() {
  if (!chart_ || !editing_) return false;
  const int bar = std::max(0, cursorBar_);
  if (!applyEdit(insertBar(chart_->cells, bar))) return false;
  // The cursor stays on the bar it was on, now one further.
  placeCursor(bar + 1, cursorEighth_);
  return true;
}

bool ChartViewStore::insertBarAfter() {
  if (!chart_ || !editing_) return false;
  const int bar = std::max(0, cursorBar_);
  // After the last bar this appends: in an 8-bar chart with the cursor on bar 7, the new bar goes
  // in at index 8.
  if (!applyEdit(insertBar(chart_->cells, std::min(bar + 1, barCount())))) return false;
  placeCursor(bar, cursorEighth_);
  return true;
}

bool ChartViewStore::deleteCursorBar() {
  if (!chart_ || !editing_) return false;
  const int bar = std::max(0, cursorBar_);
  if (!applyEdit(deleteBar(chart_->cells, bar))) return false;
  // barCount() is already the reduced count, because applyEdit rebuilt the measures. Deleting bar
  // 7 of 8 puts the cursor on bar 6.
  placeCursor(std::min(bar, barCount() - 1), 0);
  return true;
}

// Returns the name of the action taken, or an empty string for a key the editor leaves alone.
// Cursor moves, play/pause and leaving are carried out here, and record and tap tempo go out as
// signals. The suggestion and input actions are just named, and the caller has to perform them.
QString ChartViewStore::editorKey(int qtKey, bool suggestionsShown, bool typedText, bool inputFocused, bool shift) {
  // The page's key names for the keys the editor knows.
  QString name;
  switch (qtKey) {
    case Qt::Key_Left: name = QStringLiteral("ArrowLeft"); break;
    case Qt::Key_Right: name = QStringLiteral("ArrowRight"); break;
    case Qt::Key_Up: name = QStringLiteral("ArrowUp"); break;
    case Qt::Key_Down: name = QStringLiteral("ArrowDown"); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: name = QStringLiteral("Enter"); break;
    case Qt::Key_Escape: name = QStringLiteral("Escape"); break;
    case Qt::Key_Space: name = QStringLiteral(" "); break;
    case Qt::Key_R: name = QStringLiteral("r"); break;
    case Qt::Key_T: name = QStringLiteral("t"); break;
    default: return {};
  }
  const auto key = normalizeEditorKey(name);
  if (!key) return {};
  const EditorAction action = editorKeyAction(*key, {suggestionsShown, typedText, inputFocused}, shift);
  switch (action) {
    case EditorAction::none: return {};
    case EditorAction::highlightUp: return QStringLiteral("highlightUp");
    case EditorAction::highlightDown: return QStringLiteral("highlightDown");
    case EditorAction::insertHighlighted: return QStringLiteral("insertHighlighted");
    case EditorAction::closeSuggestions: return QStringLiteral("closeSuggestions");
    case EditorAction::clearInput: return QStringLiteral("clearInput");
    case EditorAction::eighthBack: moveEighth(-1); return QStringLiteral("eighthBack");
    case EditorAction::eighthOn: moveEighth(1); return QStringLiteral("eighthOn");
    case EditorAction::barBack: moveBar(-1); return QStringLiteral("barBack");
    case EditorAction::barOn: moveBar(1); return QStringLiteral("barOn");
    case EditorAction::rowUp: moveRow(-1); return QStringLiteral("rowUp");
    case EditorAction::rowDown: moveRow(1); return QStringLiteral("rowDown");
    case EditorAction::playPause: togglePlay(); return QStringLiteral("playPause");
    case EditorAction::record: Q_EMIT recordWanted(); return QStringLiteral("record");
    case EditorAction::tapTempo: Q_EMIT tapTempoWanted(); return QStringLiteral("tapTempo");
    case EditorAction::leave: leaveEdit(); return QStringLiteral("leave");
  }
  return {};
}

// Pairs a display text such as "2 + 2 + 3" with the list of numbers that setBarMeter accepts as
// its grouping.
QVariantList ChartViewStore::groupingChoices(const QString& meter) const {
  QVariantList out;
  for (const Grouping& g : groupingOptions(meter)) {
    QVariantList groups;
    QStringList parts;
    for (int n : g) {
      groups << n;
      parts << QString::number(n);
    }
    out << QVariantMap{{"text", parts.join(QStringLiteral(" + "))}, {"groups", groups}};
  }
  return out;
}

QVariantList ChartViewStore::keyRows() const {
  QVariantList out;
  const QString written = chart_ ? chart_->key : QString();
  for (int s = 0; s < 12; ++s) {
    // Steps above 6 are offered as the shorter way down: 7 becomes -5, while 6 stays +6. The name
    // comes from the upward step, which lands on the same pitch.
    const int signedSemis = s > 6 ? s - 12 : s;
    out << QVariantMap{{"name", fmtNote(transposeKey(written, s))},
                       {"note", s == 0 ? QStringLiteral("original")
                                       : (signedSemis > 0 ? QStringLiteral("+%1") : QStringLiteral("%1")).arg(signedSemis)},
                       {"semitones", signedSemis}};
  }
  return out;
}

}  // namespace tq::chartview
