/*
 * Checks how one key press is read according to what the editor panel is doing. Each table row
 * runs a raw key name through normalizeEditorKey, then editorKeyAction with a panel state and the
 * shift flag. The later checks cover the key lists offered for those same states.
 */
#include "chartview/editor_keys.h"

#include <gtest/gtest.h>

using namespace tq::chartview;

TEST(EditorKeys, EachPanelStateGivesTheKeysTheirOwnMeaning) {
  // The states nest: each one clears one more leading flag than the one before, so Escape closes
  // the suggestions in `menu`, clears the input in `typed` and leaves in `idle`.
  const EditorPanelState menu{true, true, true}, typed{false, true, true}, focused{false, false, true}, idle{};
  struct Case {
    const char* key;
    EditorPanelState state;
    bool shift;
    EditorAction action;
  } cases[] = {
      {"ArrowUp", menu, false, EditorAction::highlightUp},
      {"ArrowDown", menu, false, EditorAction::highlightDown},
      {"Enter", menu, false, EditorAction::insertHighlighted},
      {"Esc", menu, false, EditorAction::closeSuggestions},
      {"ArrowLeft", menu, false, EditorAction::none},
      {"Escape", typed, false, EditorAction::clearInput},
      {"ArrowLeft", typed, false, EditorAction::none},
      {"ArrowLeft", focused, false, EditorAction::eighthBack},
      {"ArrowRight", focused, true, EditorAction::barOn},
      {"ArrowUp", idle, false, EditorAction::rowUp},
      {" ", focused, false, EditorAction::none},  // a space typed into the field
      {" ", idle, false, EditorAction::playPause},
      {"R", idle, false, EditorAction::record},
      {"t", idle, false, EditorAction::tapTempo},
      {"Escape", idle, false, EditorAction::leave},
  };
  for (const Case& c : cases) {
    auto key = normalizeEditorKey(c.key);
    // Stops the test here, because the next line dereferences `key`; a wrong action is only
    // recorded and the loop goes on.
    ASSERT_TRUE(key) << c.key;
    EXPECT_EQ(editorKeyAction(*key, c.state, c.shift), c.action) << c.key;
  }
  EXPECT_FALSE(normalizeEditorKey("x"));
  EXPECT_FALSE(normalizeEditorKey("Tab"));

  EXPECT_EQ(editorHotKeys(menu), (QStringList{"ArrowUp", "ArrowDown", "Enter", "Escape"}));
  EXPECT_EQ(editorHotKeys(typed), (QStringList{"Escape"}));
  EXPECT_EQ(editorHotKeys(focused), (QStringList{"ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"}));
  EXPECT_EQ(editorHotKeys(idle).size(), 8);
  EXPECT_TRUE(editorModKeys(typed).isEmpty());
  EXPECT_EQ(editorModKeys(idle), (QStringList{"Shift+ArrowLeft", "Shift+ArrowRight"}));
  EXPECT_TRUE(editorMenuOpen(menu));
  EXPECT_FALSE(editorMenuOpen(typed));
}
