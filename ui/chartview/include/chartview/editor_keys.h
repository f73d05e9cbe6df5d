#pragma once
// The chart editor's keyboard: key names as the page reports them mapped to the editor's keys, what a
// key does in each state of the edit panel, and which keys the panel claims from the window. Pure.

#include <QString>
#include <QStringList>
#include <optional>

namespace tq::chartview {

enum class EditorKey { left, right, up, down, enter, escape, space, r, t };

struct EditorPanelState {
  bool suggestionsShown = false;
  bool typedText = false;  // typed (not mirrored) text that is not blank
  bool inputFocused = false;
};

enum class EditorAction {
  none,
  highlightUp,
  highlightDown,
  insertHighlighted,
  closeSuggestions,
  clearInput,
  eighthBack,
  eighthOn,
  barBack,
  barOn,
  rowUp,
  rowDown,
  playPause,
  record,
  tapTempo,
  leave,
};

// "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Enter", "Escape" or "Esc", " ", "r"/"R", "t"/"T".
std::optional<EditorKey> normalizeEditorKey(const QString& key);
EditorAction editorKeyAction(EditorKey key, const EditorPanelState& state, bool shift);
// The key names the panel takes before the window's shortcuts, and those it takes with Shift.
QStringList editorHotKeys(const EditorPanelState& state);
QStringList editorModKeys(const EditorPanelState& state);
// The suggestion list is open.
bool editorMenuOpen(const EditorPanelState& state);

}  // namespace tq::chartview
