/*
 * Turns key names into editor keys, and an editor key plus the panel's state into one action. The
 * state is tested in a fixed order, open suggestions first, then typed text, then field focus, and
 * the first match decides. The key lists at the end repeat that order, so a change to the action
 * rules needs the same change there.
 */
#include "chartview/editor_keys.h"

namespace tq::chartview {

// Matching is exact apart from the listed variants, "Esc" and the capitals "R" and "T"; other
// names give nullopt.
std::optional<EditorKey> normalizeEditorKey(const QString& key) {
  if (key == u"ArrowLeft") return EditorKey::left;
  if (key == u"ArrowRight") return EditorKey::right;
  if (key == u"ArrowUp") return EditorKey::up;
  if (key == u"ArrowDown") return EditorKey::down;
  if (key == u"Enter") return EditorKey::enter;
  if (key == u"Escape" || key == u"Esc") return EditorKey::escape;
  if (key == u" ") return EditorKey::space;
  if (key == u"r" || key == u"R") return EditorKey::r;
  if (key == u"t" || key == u"T") return EditorKey::t;
  return std::nullopt;
}

bool editorMenuOpen(const EditorPanelState& state) { return state.suggestionsShown; }

EditorAction editorKeyAction(EditorKey key, const EditorPanelState& state, bool shift) {
  if (state.suggestionsShown) {
    switch (key) {
      case EditorKey::up: return EditorAction::highlightUp;
      case EditorKey::down: return EditorAction::highlightDown;
      case EditorKey::enter: return EditorAction::insertHighlighted;
      case EditorKey::escape: return EditorAction::closeSuggestions;
      // Left and right end here too, so the cursor cannot move while suggestions show.
      default: return EditorAction::none;
    }
  }
  if (state.typedText) return key == EditorKey::escape ? EditorAction::clearInput : EditorAction::none;
  // Arrows are settled before the focus test, so they move the cursor even from an empty focused
  // field; shift changes only left and right.
  switch (key) {
    case EditorKey::left: return shift ? EditorAction::barBack : EditorAction::eighthBack;
    case EditorKey::right: return shift ? EditorAction::barOn : EditorAction::eighthOn;
    case EditorKey::up: return EditorAction::rowUp;
    case EditorKey::down: return EditorAction::rowDown;
    default: break;
  }
  // Typing into the field must not start the band.
  if (state.inputFocused) return EditorAction::none;
  switch (key) {
    case EditorKey::space: return EditorAction::playPause;
    case EditorKey::r: return EditorAction::record;
    case EditorKey::t: return EditorAction::tapTempo;
    case EditorKey::escape: return EditorAction::leave;
    default: return EditorAction::none;
  }
}

QStringList editorHotKeys(const EditorPanelState& state) {
  if (state.suggestionsShown) return {"ArrowUp", "ArrowDown", "Enter", "Escape"};
  if (state.typedText) return {"Escape"};
  const QStringList arrows = {"ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"};
  // Escape is left out because editorKeyAction answers none for it in this state.
  if (state.inputFocused) return arrows;
  return arrows + QStringList{" ", "r", "t", "Escape"};
}

QStringList editorModKeys(const EditorPanelState& state) {
  if (state.suggestionsShown || state.typedText) return {};
  return {"Shift+ArrowLeft", "Shift+ArrowRight"};
}

}  // namespace tq::chartview
