/*
 * Builds the menu bar from items that the caller's factory makes, and passes the id of a menu
 * event on as a "ui-command" event. The first item or submenu that fails ends the build with its
 * reason, so no partial bar comes back. Finished items are moved upwards, from vector to submenu
 * to bar.
 */
#include "shell/app_menu.h"

namespace tq::shell {

Result<appframework::MenuBar> buildAppMenu(const MenuItemFactory& makeItem) {
  std::vector<appframework::MenuItem> view;
  int n = 1;
  for (const auto& s : kMenuSections) {
    // The number follows the order of kMenuSections: the first section gets CmdOrCtrl+1, the
    // second CmdOrCtrl+2, so reordering that table also moves the shortcuts.
    auto item = makeItem(std::string("section.") + s.key, std::string("Go to ") + s.label, "CmdOrCtrl+" + std::to_string(n++));
    if (!item) return fail(item.reason());
    view.push_back(std::move(*item));
  }
  auto viewMenu = appframework::Submenu::create("View", std::move(view));
  if (!viewMenu) return fail(viewMenu.reason());

  auto settings = makeItem("settings", "Settings", "CmdOrCtrl+,");
  if (!settings) return fail(settings.reason());

  const struct {
    const char* id;
    const char* label;
    const char* accelerator;
  } metronome[] = {{"met.toggle", "Start / Stop", "CmdOrCtrl+Enter"},
                   {"met.tap", "Tap Tempo", "CmdOrCtrl+T"},
                   {"met.bpm.plus1", "Tempo +1", ""},
                   {"met.bpm.minus1", "Tempo \u22121", ""},
                   {"met.bpm.plus10", "Tempo +10", "CmdOrCtrl+Up"},
                   {"met.bpm.minus10", "Tempo \u221210", "CmdOrCtrl+Down"}};
  std::vector<appframework::MenuItem> met;
  for (const auto& m : metronome) {
    auto item = makeItem(m.id, m.label, m.accelerator);
    if (!item) return fail(item.reason());
    met.push_back(std::move(*item));
  }
  auto metMenu = appframework::Submenu::create("Metronome", std::move(met));
  if (!metMenu) return fail(metMenu.reason());

  auto shortcuts = makeItem("shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+S");
  if (!shortcuts) return fail(shortcuts.reason());
  auto help = appframework::Submenu::create("Help", {std::move(*shortcuts)});
  if (!help) return fail(help.reason());

  // Settings sits on the bar as a plain item, between two submenus.
  return appframework::MenuBar::create({std::move(*viewMenu), std::move(*metMenu), std::move(*settings), std::move(*help)});
}

// The id is the whole payload, and the result of the emit is dropped.
void onMenuEvent(appframework::App& app, const std::string& id) { (void)app.emitEvent("ui-command", Json(id)); }

}  // namespace tq::shell
