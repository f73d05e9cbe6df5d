/*
 * Connects the started app to the shell: launch arguments and services first, then the main
 * window's size floor and close guard, then the menu. The arguments of a second start go through
 * the same three capture calls. There, each call that takes something is followed by an event with
 * a null payload, and the data itself waits in the shell state or the service until it is fetched.
 */
#include "shell/setup.h"

#include <filesystem>

#include "appframework/window.h"
#include "recording/recorder.h"
#include "shell/microphone.h"

namespace tq::shell {

// The window is looked up by its label on each call, so an adapter that outlives its window
// reports no size instead of using a stale pointer.
std::optional<std::pair<int, int>> FloorAdapter::innerSize() const {
  auto* w = app_.window(label_);
  return w ? w->innerSize() : std::nullopt;
}

std::optional<double> FloorAdapter::scaleFactor() const {
  auto* w = app_.window(label_);
  return w ? w->scaleFactor() : std::nullopt;
}

void FloorAdapter::setMinSize(double w, double h) {
  if (auto* win = app_.window(label_)) (void)win->setMinSize(std::make_pair(w, h));
}

std::optional<std::string> currentWorkingFolder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return cwd.string();
}

Status setup(appframework::App& app, ShellState& state, const MenuItemFactory& makeMenuItem) {
  const auto& args = app.arguments();
  rememberPlanPath(state.plan, args, currentWorkingFolder());
  queueExternalOpen(state.files, args, currentWorkingFolder());
  state.notifications->captureActivationArgs(args);
  if (auto folder = app.folder("APPDATA")) state.stems->initWorkDir(*folder);
  grantMicrophone(app);

  if (appframework::Window* main = app.window("main")) {
    // Shared because the resize listener keeps a copy and uses it long after setup has returned.
    auto adapter = std::make_shared<FloorAdapter>(app, "main");
    app.manage(window_min_size::initWindowFloor(*adapter));
    appframework::App* appPtr = &app;
    // A take written to its partial files keeps the window until its last slice is on disk.
    main->setCloseGuard([](std::function<void()> destroy) {
      return recording::recorder().handleCloseRequest(std::move(destroy));
    });
    main->addListener([adapter, appPtr](const appframework::WindowEvent& e) {
      if (e.kind != appframework::WindowEventKind::resized) return;
      auto floorState = appPtr->tryState<window_min_size::WindowFloorState>();
      window_min_size::onWindowFloorResize(*adapter, floorState.get(), {e.physicalWidth, e.physicalHeight});
    });
  }

  // A menu failure ends setup with its reason, after the window wiring above is already in place.
  auto menu = buildAppMenu(makeMenuItem);
  if (!menu) return fail(menu.reason());
  auto installed = app.setMenu(std::move(*menu));
  if (!installed) return installed;
  app.onMenuEvent(onMenuEvent);
  return {};
}

void onSecondInstance(appframework::App& app, ShellState& state, const std::vector<std::string>& args,
                      const std::string& workingFolder) {
  if (appframework::Window* main = app.window("main")) {
    (void)main->unminimize();
    (void)main->setFocus();
  }
  const std::optional<std::string> folder = workingFolder.empty() ? std::nullopt : std::optional(workingFolder);
  // Each kind of argument is stored before its event goes out, so a listener that fetches it at
  // once finds it.
  if (state.notifications->captureActivationArgs(args)) (void)app.emitEvent("notification-response", nullptr);
  if (rememberPlanPath(state.plan, args, folder)) (void)app.emitEvent("plan-open", nullptr);
  if (queueExternalOpen(state.files, args, folder)) (void)app.emitEvent("external-open", nullptr);
}

}  // namespace tq::shell
