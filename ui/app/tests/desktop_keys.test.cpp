#include <gtest/gtest.h>

#include <QGuiApplication>

#include "ui_app/desktop_keys.h"
#include "ui_app/shortcuts.h"

namespace tq::ui_app {
namespace {

KeyStroke ctrl(const char* code, const char* character = "") {
  KeyStroke k;
  k.code = code;
  k.character = character;
  k.ctrl = true;
  return k;
}

TEST(DesktopKeys, CtrlCombinationsByPhysicalKey) {
  struct Case {
    KeyStroke key;
    std::optional<QString> want;
  };
  KeyStroke shift1 = ctrl("Digit1", "!");
  shift1.shift = true;
  KeyStroke alt1 = ctrl("Digit1");
  alt1.alt = true;
  KeyStroke meta8 = ctrl("Digit8");
  meta8.ctrl = false;
  meta8.meta = true;
  KeyStroke typed = ctrl("KeyS");
  typed.inTextField = true;
  KeyStroke plain = ctrl("KeyT");
  plain.ctrl = false;
  KeyStroke shiftEqual = ctrl("Equal", "+");
  shiftEqual.shift = true;
  const Case cases[] = {
      {shift1, "section.Home"},          {alt1, std::nullopt},
      {ctrl("Digit3"), "section.Recording"}, {meta8, "section.Stats"},
      {ctrl("Digit9"), std::nullopt},    {ctrl("Digit0"), std::nullopt},
      {ctrl("Comma", ","), "settings"},  {ctrl("Enter"), "met.toggle"},
      {ctrl("NumpadEnter"), "met.toggle"}, {ctrl("KeyT", "t"), "met.tap"},
      {ctrl("ArrowUp"), "met.bpm.plus10"}, {ctrl("ArrowDown"), "met.bpm.minus10"},
      {ctrl("Equal", "="), "met.bpm.plus1"}, {shiftEqual, "met.bpm.plus1"},
      {ctrl("Minus", "-"), "met.bpm.minus1"}, {ctrl("KeyS", "s"), "shortcuts"},
      {typed, std::nullopt},             {plain, std::nullopt},
      {ctrl("KeyQ", "q"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopShortcut(c.key), c.want) << c.key.code.toStdString();
}

TEST(DesktopKeys, PhysicalKeyWithoutAKeycodeReadsShiftedSymbolsBack) {
  EXPECT_EQ(physicalKeyCode(0, Qt::Key_Exclam, false), "Digit1");
  EXPECT_EQ(physicalKeyCode(0, Qt::Key_Asterisk, false), "Digit8");
  EXPECT_EQ(physicalKeyCode(0, Qt::Key_Less, false), "Comma");
  EXPECT_EQ(physicalKeyCode(0, Qt::Key_Enter, true), "NumpadEnter");
  EXPECT_EQ(physicalKeyCode(0, Qt::Key_T, false), "KeyT");
  EXPECT_EQ(keyCharacter(Qt::Key_Plus, ""), "+");
  EXPECT_EQ(keyCharacter(Qt::Key_Equal, "\x1d"), "=");
}

TEST(DesktopKeys, AltLTogglesThePlaylistOnlyWithoutCtrl) {
  KeyStroke k;
  k.code = "KeyL";
  k.alt = true;
  EXPECT_TRUE(isPlaylistToggle(k));
  k.ctrl = true;
  EXPECT_FALSE(isPlaylistToggle(k));
  k.ctrl = false;
  k.inTextField = true;
  EXPECT_FALSE(isPlaylistToggle(k));
}

TEST(Shortcuts, KeysReadAsTheSheetShowsThem) {
  struct Case {
    const char* keys;
    const char* shown;
  } cases[] = {{"Mod++", "Ctrl +"},        {"Shift+Up", "Shift+\u2191"}, {"Up", "Up"}, {"+", "+"},
               {"A W S E D F T G Y H U J K", "A W S E D F T G Y H U J K"}, {"Mod+1\u20268", "Ctrl+1\u20268"},
               {"Mod+-", "Ctrl+-"}, {"Mod+Left", "Ctrl+\u2190"}, {"0\u20269 . ,", "0\u20269 . ,"}};
  for (const auto& c : cases) EXPECT_EQ(renderKeys(QString::fromUtf8(c.keys)), QString::fromUtf8(c.shown)) << c.keys;
}

TEST(Shortcuts, GroupsInTheirOrder) {
  const auto& g = SHORTCUT_GROUPS();
  ASSERT_EQ(g.size(), 7);
  EXPECT_EQ(g[0].title, "Anywhere in the app");
  EXPECT_EQ(g[0].rows.size(), 9);
  EXPECT_EQ(g[2].rows.size(), 21);
  EXPECT_EQ(g[6].title, "Keypads & panels");
  EXPECT_TRUE(g[2].note.isEmpty());
}

}  // namespace
}  // namespace tq::ui_app
