/*
 * Checks the application menu as built by default and with a factory that refuses some items. The
 * first test reads the tree position by position, so a moved, renamed or added entry fails it. The
 * second counts factory calls to show where building stops.
 */
#include <gtest/gtest.h>

#include "shell/app_menu.h"

namespace tq::shell {
namespace {

TEST(AppMenu, EntriesLabelsIdentifiersAndAcceleratorsInOrder) {
  auto bar = buildAppMenu();
  ASSERT_TRUE(bar.ok());
  ASSERT_EQ(bar->entries.size(), 4u);
  // std::get throws on the wrong alternative, so these lines also pin the third entry as a plain
  // item and the others as submenus.
  const auto& view = std::get<appframework::Submenu>(bar->entries[0]);
  const auto& met = std::get<appframework::Submenu>(bar->entries[1]);
  const auto& settings = std::get<appframework::MenuItem>(bar->entries[2]);
  const auto& help = std::get<appframework::Submenu>(bar->entries[3]);
  EXPECT_EQ(view.label, "View");
  EXPECT_EQ(met.label, "Metronome");
  EXPECT_EQ(help.label, "Help");
  struct Row {
    const appframework::MenuItem* item;
    const char* label;
    const char* id;
    const char* accelerator;
  };
  // The rows point into bar, which has to stay alive and unchanged while they are used. The minus
  // sign is U+2212 in UTF-8, and its literal is split from the digit because a 1 right after \x92
  // would be read as part of the hex escape.
  std::vector<Row> rows = {
      {&view.items.at(0), "Go to Metronome", "section.Home", "CmdOrCtrl+1"},
      {&view.items.at(1), "Go to Tuner", "section.Tuner", "CmdOrCtrl+2"},
      {&view.items.at(2), "Go to Play Along", "section.Recording", "CmdOrCtrl+3"},
      {&view.items.at(3), "Go to Recordings", "section.Projects", "CmdOrCtrl+4"},
      {&view.items.at(4), "Go to Piano", "section.Piano", "CmdOrCtrl+5"},
      {&view.items.at(5), "Go to Scores", "section.Scores", "CmdOrCtrl+6"},
      {&view.items.at(6), "Go to Journal", "section.Journal", "CmdOrCtrl+7"},
      {&view.items.at(7), "Go to Stats", "section.Stats", "CmdOrCtrl+8"},
      {&settings, "Settings", "settings", "CmdOrCtrl+,"},
      {&met.items.at(0), "Start / Stop", "met.toggle", "CmdOrCtrl+Enter"},
      {&met.items.at(1), "Tap Tempo", "met.tap", "CmdOrCtrl+T"},
      {&met.items.at(2), "Tempo +1", "met.bpm.plus1", ""},
      {&met.items.at(3), "Tempo \xE2\x88\x92" "1", "met.bpm.minus1", ""},
      {&met.items.at(4), "Tempo +10", "met.bpm.plus10", "CmdOrCtrl+Up"},
      {&met.items.at(5), "Tempo \xE2\x88\x92" "10", "met.bpm.minus10", "CmdOrCtrl+Down"},
      {&help.items.at(0), "Keyboard Shortcuts", "shortcuts", "CmdOrCtrl+S"},
  };
  EXPECT_EQ(view.items.size(), 8u);
  EXPECT_EQ(met.items.size(), 6u);
  EXPECT_EQ(help.items.size(), 1u);
  for (const auto& r : rows) {
    EXPECT_EQ(r.item->label, r.label);
    EXPECT_EQ(r.item->id, r.id);
    EXPECT_EQ(r.item->accelerator, r.accelerator);
    // Parsed keys are expected exactly where the accelerator text is not empty: two of the sixteen
    // rows, the tempo steps by one, have none.
    EXPECT_EQ(r.item->keys.has_value(), std::string(r.accelerator) != "") << r.id;
    EXPECT_TRUE(r.item->enabled);
  }
}

TEST(AppMenu, TheFirstFailingItemIsReported) {
  int made = 0;
  auto bar = buildAppMenu([&](std::string id, std::string label, std::string acc) -> Result<appframework::MenuItem> {
    ++made;
    if (id == "settings") return fail("no settings item");
    if (id == "met.tap") return fail("no tap item");
    return appframework::MenuItem::create(std::move(id), std::move(label), std::move(acc));
  });
  ASSERT_FALSE(bar.ok());
  EXPECT_EQ(bar.reason(), "no settings item");
  // The eight View items come first and settings is the ninth call, which fails. A tenth call
  // would mean that building went on; met.tap, refused as well, is never reached.
  EXPECT_EQ(made, 9);
}

}  // namespace
}  // namespace tq::shell
