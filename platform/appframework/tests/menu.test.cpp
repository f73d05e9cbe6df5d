/*
 * Checks how accelerator text becomes a key combination and how a menu bar finds an item by the
 * keys pressed. Text that cannot be read has to give an error that quotes it, and such an item
 * cannot be created.
 */
#include <gtest/gtest.h>

#include "appframework/menu.h"

namespace tq::appframework {
namespace {

// The last plus in "Ctrl++" is the key itself, while "CmdOrCtrl+" names no key and fails. Enter is
// stored as Key_Return.
TEST(Accelerators, ParseTheMenuSyntax) {
  struct Case {
    const char* text;
    std::optional<QKeyCombination> keys;
  } cases[] = {
      {"CmdOrCtrl+1", QKeyCombination(Qt::ControlModifier, Qt::Key_1)},
      {"CmdOrCtrl+,", QKeyCombination(Qt::ControlModifier, Qt::Key_Comma)},
      {"CmdOrCtrl+Enter", QKeyCombination(Qt::ControlModifier, Qt::Key_Return)},
      {"CmdOrCtrl+T", QKeyCombination(Qt::ControlModifier, Qt::Key_T)},
      {"CmdOrCtrl+Up", QKeyCombination(Qt::ControlModifier, Qt::Key_Up)},
      {"Shift+Alt+F12", QKeyCombination(Qt::ShiftModifier | Qt::AltModifier, Qt::Key_F12)},
      {"Ctrl++", QKeyCombination(Qt::ControlModifier, Qt::Key_Plus)},
      {"CmdOrCtrl+", std::nullopt},
      {"Hyper+1", std::nullopt},
      {"CmdOrCtrl+Nope", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parseAccelerator(c.text);
    ASSERT_EQ(got.ok(), c.keys.has_value()) << c.text;
    if (got.ok()) {
      EXPECT_EQ(*got, *c.keys) << c.text;
    } else {
      EXPECT_EQ(got.reason(), std::string("invalid accelerator: ") + c.text);
    }
  }
  EXPECT_FALSE(MenuItem::create("x", "X", "Ctrl+Bogus").ok());
}

// Qt reports the keypad's Enter as Key_Enter with KeypadModifier, but the item is stored under
// Ctrl and Key_Return. Both forms must find it, and Return without Ctrl must not.
TEST(Accelerators, KeypadEnterIsEnter) {
  auto item = MenuItem::create("met.toggle", "Start / Stop", "CmdOrCtrl+Enter");
  ASSERT_TRUE(item.ok());
  auto bar = MenuBar::create({Submenu{"Metronome", {*item}}});
  ASSERT_TRUE(bar.ok());
  EXPECT_TRUE(bar->findByKeys(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter)));
  EXPECT_TRUE(bar->findByKeys(QKeyCombination(Qt::ControlModifier, Qt::Key_Return)));
  EXPECT_FALSE(bar->findByKeys(QKeyCombination(Qt::NoModifier, Qt::Key_Return)));
}

}  // namespace
}  // namespace tq::appframework
