/*
 * Follows a key press on the desktop to its effect: desktopShortcut turns a KeyStroke into a
 * command name, MetronomeCommands runs that name, and the transport's tempo or running state
 * changes. One table checks the mapping alone, a second runs it through a transport with a fake
 * engine and clock, and a third test sends a Qt key event to a window watched by a
 * DesktopKeyHandler. The remaining tests cover reading codes and characters back from Qt keys, the
 * playlist keys, which have functions of their own, and the wording of the shortcut sheet.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include "../../metronome/tests/fakes.h"
#include "metronome/commands.h"
#include "metronome/transport.h"
#include "test_support/qt_app.h"
#include "ui_app/desktop_keys.h"
#include "ui_app/shortcuts.h"

namespace tq::ui_app {
namespace {

// Ctrl is already down in the result; a case that needs another modifier, or no Ctrl, changes the
// flags afterwards.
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
  // Ctrl+Shift+1 types "!" but must still open the first section, so the match goes by the
  // physical code and not by the character.
  KeyStroke shift1 = ctrl("Digit1", "!");
  shift1.shift = true;
  KeyStroke alt1 = ctrl("Digit1");
  alt1.alt = true;
  // With Ctrl off and Meta on the digit still picks its section: Meta counts the same as Ctrl.
  KeyStroke meta8 = ctrl("Digit8");
  meta8.ctrl = false;
  meta8.meta = true;
  // The same KeyS stroke outside a text field gives "shortcuts", so the flag alone is what
  // silences it.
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

// The keys as the handler reads them, through the metronome's commands to the tempo.
TEST(DesktopKeys, TempoKeysActOnTheTransportOnce) {
  // The deps take plain pointers to the engine and the clock. Both are declared before the
  // transport, so they are destroyed after it.
  metronome::test::FakeEngine engine;
  test_support::FakeClock clock;
  metronome::TransportDeps deps;
  deps.engine = &engine;
  deps.saveTimer = std::make_unique<metronome::test::HandTimer>(std::make_shared<metronome::test::HandTimer::Log>());
  deps.clock = &clock;
  metronome::TransportStore transport(std::move(deps));
  metronome::MetronomeCommands commands(transport, &clock);
  // A stroke without a command runs nothing, which is how the text field case below leaves the
  // tempo at 120.
  auto press = [&](const KeyStroke& key) {
    if (auto command = desktopShortcut(key)) commands.run(command->toStdString());
  };
  KeyStroke plusShifted = ctrl("Equal", "+");
  plusShifted.shift = true;
  KeyStroke typed = ctrl("ArrowUp");
  typed.inTextField = true;
  struct Case {
    double from;
    KeyStroke key;
    double to;
  };
  // A step from a fractional tempo lands on a whole number: 120.5 + 1 = 121.5 becomes 122, and
  // 120.4 - 1 = 119.4 becomes 119. The range holds at both ends: 295 + 10 stops at 300 and 5 - 10
  // at 1.
  for (const Case& c : {Case{120, ctrl("ArrowUp"), 130}, Case{120.5, ctrl("Equal", "="), 122},
                        Case{120.5, plusShifted, 122}, Case{120.4, ctrl("Minus", "-"), 119},
                        Case{120, ctrl("ArrowDown"), 110}, Case{295, ctrl("ArrowUp"), 300},
                        Case{5, ctrl("ArrowDown"), 1}, Case{120, typed, 120}}) {
    transport.setMetronome(Json{{"bpm", c.from}});
    press(c.key);
    EXPECT_EQ(transport.metronome().bpm, c.to) << c.key.code.toStdString() << " from " << c.from;
  }

  // Ctrl+T at 0, 500 and 1000 ms: 120; a pause of over 2 s starts again.
  transport.setMetronome(Json{{"bpm", 90}});
  // Two gaps of 500 ms give 60000 / 500 = 120. The tempo starts at 90, so the taps must have set
  // it.
  for (int i = 0; i < 3; ++i) {
    if (i) clock.advance(500);
    press(ctrl("KeyT", "t"));
  }
  EXPECT_EQ(transport.metronome().bpm, 120);
  clock.advance(2500);
  press(ctrl("KeyT", "t"));
  EXPECT_EQ(transport.metronome().bpm, 120) << "one tap after a pause sets nothing";
  // The new pair is 400 ms apart, and 60000 / 400 = 150. Had the taps before the pause still
  // counted, their longer gaps would pull the result away from 150.
  clock.advance(400);
  press(ctrl("KeyT", "t"));
  EXPECT_EQ(transport.metronome().bpm, 150);

  press(ctrl("Enter"));
  EXPECT_TRUE(transport.isMetronomeRunning());
  // Both Enter keys give the same toggle, so the second press stops what the first one started.
  press(ctrl("NumpadEnter"));
  EXPECT_FALSE(transport.isMetronomeRunning());
}

// The window may go first: its last events still pass the handler while it is being taken down.
TEST(DesktopKeys, TheHandlerActsOnItsWindowsKeysAndLetsTheWindowGo) {
  // Qt needs its application object before a window can be made.
  test_support::qtApp();
  // A plain pointer, because the test deletes the window itself while the handler is still in
  // scope.
  auto* window = new QQuickWindow;
  std::vector<QString> ran;
  DesktopKeyHandler handler(window, [&](const QString& command) { ran.push_back(command); }, {});
  window->show();
  QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
  // Comparing the whole list also catches a key press that ran its command twice.
  EXPECT_EQ(ran, std::vector<QString>{"settings"});
  delete window;  // and the handler, going later, lets go of nothing
}

TEST(DesktopKeys, PhysicalKeyWithoutAKeycodeReadsShiftedSymbolsBack) {
  // With 0 as the keycode the answer has to come from the Qt key. That is the shifted symbol, so
  // it is traced back to the key that types it on a US keyboard: "!" to 1, "*" to 8, "<" to the
  // comma.
  EXPECT_EQ(physicalKeyCode(0, Qt::Key_Exclam, false), "Digit1");
  EXPECT_EQ(physicalKeyCode(0, Qt::Key_Asterisk, false), "Digit8");
  EXPECT_EQ(physicalKeyCode(0, Qt::Key_Less, false), "Comma");
  EXPECT_EQ(physicalKeyCode(0, Qt::Key_Enter, true), "NumpadEnter");
  EXPECT_EQ(physicalKeyCode(0, Qt::Key_T, false), "KeyT");
  EXPECT_EQ(keyCharacter(Qt::Key_Plus, ""), "+");
  // The text given here is a control character, which is no use as a key's name, so the sign comes
  // from the Qt key.
  EXPECT_EQ(keyCharacter(Qt::Key_Equal, "\x1d"), "=");
}

TEST(DesktopKeys, AltLTogglesThePlaylistOnlyWithoutCtrl) {
  KeyStroke k;
  k.code = "KeyL";
  k.alt = true;
  EXPECT_TRUE(isPlaylistToggle(k));
  k.ctrl = true;
  EXPECT_FALSE(isPlaylistToggle(k));
  // Ctrl is released again so that the text field alone accounts for the refusal.
  k.ctrl = false;
  k.inTextField = true;
  EXPECT_FALSE(isPlaylistToggle(k));
}

TEST(DesktopKeys, AltUpAndDownMoveThePlayingTrackOutsideTextFields) {
  struct Case {
    const char* code;
    bool ctrl, inText;
    int move;
  } cases[] = {{"ArrowUp", false, false, -1}, {"ArrowDown", false, false, 1}, {"ArrowDown", true, false, 0},
               {"ArrowUp", false, true, 0},   {"KeyL", false, false, 0}};
  for (const Case& c : cases) {
    KeyStroke k;
    k.code = c.code;
    k.alt = true;
    k.ctrl = c.ctrl;
    k.inTextField = c.inText;
    // The result is a step in the list: -1 is up, 1 is down, and 0 means the stroke is not a move.
    EXPECT_EQ(playlistMoveOf(k), c.move) << c.code;
  }
  KeyStroke plain;
  plain.code = "ArrowUp";
  EXPECT_EQ(playlistMoveOf(plain), 0);
}

TEST(Shortcuts, KeysReadAsTheSheetShowsThem) {
  struct Case {
    const char* keys;
    const char* shown;
  } cases[] = {{"Mod++", "Ctrl +"},        {"Shift+Up", "Shift+\u2191"}, {"Up", "Up"}, {"+", "+"},
               {"A W S E D F T G Y H U J K", "A W S E D F T G Y H U J K"}, {"Mod+1\u20268", "Ctrl+1\u20268"},
               {"Mod+-", "Ctrl+-"}, {"Mod+Left", "Ctrl+\u2190"}, {"0\u20269 . ,", "0\u20269 . ,"}};
  // "Mod" reads as Ctrl, and arrow names become signs only inside a combination: "Up" alone stays
  // a word. "Mod++" is the odd one, shown as "Ctrl +" so that two plus signs do not meet.
  for (const auto& c : cases) EXPECT_EQ(renderKeys(QString::fromUtf8(c.keys)), QString::fromUtf8(c.shown)) << c.keys;
}

// The sheet names keys as the keyboard has them, in the notes too, and only places that exist.
TEST(Shortcuts, TheSheetsNotesNameKeysAsTheyAreShown) {
  using namespace Qt::StringLiterals;
  EXPECT_EQ(renderNote(u"also Mod+="_s), u"also Ctrl+="_s);
  EXPECT_EQ(renderNote(u"the metronome answers to Mod+Enter."_s), u"the metronome answers to Ctrl+Enter."_s);
  // A plus standing free in a sentence is no key combination and stays as written.
  EXPECT_EQ(renderNote(u"also + and ="_s), u"also + and ="_s);
  for (const QVariant& g : shortcutGroupsForSheet()) {
    const QVariantMap group = g.toMap();
    EXPECT_FALSE(group["note"].toString().contains(u"Mod"_s)) << group["note"].toString().toStdString();
    EXPECT_FALSE(group["note"].toString().contains(u"study room"_s));
    for (const QVariant& r : group["rows"].toList())
      EXPECT_FALSE(r.toMap()["note"].toString().contains(u"Mod"_s)) << r.toMap()["note"].toString().toStdString();
  }
}

TEST(Shortcuts, GroupsInTheirOrder) {
  const auto& g = SHORTCUT_GROUPS();
  // An assertion that ends the test, since the lines below index into the groups.
  ASSERT_EQ(g.size(), 7);
  EXPECT_EQ(g[0].title, "Anywhere in the app");
  EXPECT_EQ(g[0].rows.size(), 9);
  EXPECT_EQ(g[2].rows.size(), 21);
  EXPECT_EQ(g[6].title, "Keypads & panels");
  EXPECT_TRUE(g[2].note.isEmpty());
}

}  // namespace
}  // namespace tq::ui_app
