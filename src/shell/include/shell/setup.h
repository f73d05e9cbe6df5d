#pragma once
// The one-time start-up routine, run when the event loop is ready and window "main" exists: the
// session plan, opened files and reminder activation named on the command line, the stems work
// folder, the microphone grant, the window floor, and the application menu. Only a failing menu ends
// the start. Main thread.

#include "appframework/app.h"
#include "shell/app_menu.h"
#include "shell/shell_state.h"
#include "window_min_size/window_min_size.h"

namespace tq::shell {

Status setup(appframework::App& app, ShellState& state, const MenuItemFactory& makeMenuItem = appframework::MenuItem::create);

// Window "main" seen through the floor's interface.
class FloorAdapter final : public window_min_size::FloorWindow {
 public:
  FloorAdapter(appframework::App& app, std::string label) : app_(app), label_(std::move(label)) {}
  std::optional<std::pair<int, int>> innerSize() const override;
  std::optional<double> scaleFactor() const override;
  void setMinSize(double w, double h) override;

 private:
  appframework::App& app_;
  std::string label_;
};

// The second-start hand-over in the running instance.
void onSecondInstance(appframework::App& app, ShellState& state, const std::vector<std::string>& args,
                      const std::string& workingFolder);

std::optional<std::string> currentWorkingFolder();

}  // namespace tq::shell
