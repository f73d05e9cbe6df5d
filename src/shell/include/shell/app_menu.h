#pragma once
// The application menu: View (the eight sections), Metronome, Settings on the bar itself, and Help.
// Items do nothing in the host; each sends "ui-command" with its identifier to the interface.

#include <array>
#include <functional>
#include <string>

#include "appframework/app.h"

namespace tq::shell {

struct Section {
  const char* key;    // the interface's route name
  const char* label;  // what the user reads
};

inline constexpr std::array<Section, 8> kMenuSections = {{{"Home", "Metronome"},
                                                          {"Tuner", "Tuner"},
                                                          {"Recording", "Play Along"},
                                                          {"Projects", "Recordings"},
                                                          {"Piano", "Piano"},
                                                          {"Scores", "Scores"},
                                                          {"Journal", "Journal"},
                                                          {"Stats", "Stats"}}};

// Each item through `makeItem`, so a failing factory can be injected; the first failure is returned.
using MenuItemFactory = std::function<Result<appframework::MenuItem>(std::string id, std::string label, std::string accelerator)>;
Result<appframework::MenuBar> buildAppMenu(const MenuItemFactory& makeItem = appframework::MenuItem::create);

// The menu-event listener.
void onMenuEvent(appframework::App& app, const std::string& id);

}  // namespace tq::shell
