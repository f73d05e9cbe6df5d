/*
 * Resolves the configured URL of window "main" to an origin and allows the microphone for it, then
 * for the development server's; without a live window "main" the list is empty and nothing is
 * granted.
 */
#include "shell/microphone.h"

#include "config/context.h"
#include "webview/media_capture.h"

namespace tq::shell {

std::vector<std::string> microphoneOrigins(appframework::App& app) {
  if (!app.window("main")) return {};
  std::vector<std::string> origins;
  const auto& windows = app.context().config.windows;
  auto main = std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.label == "main"; });
  if (app.context().pages && main != windows.end()) {
    const std::string page = webview::originOf(app.context().pages->resolve(main->url));
    // An empty origin is skipped, which leaves only the development server's.
    if (!page.empty()) origins.push_back(page);
  }
  origins.push_back(config::kDevServerOrigin);
  return origins;
}

void grantMicrophone(appframework::App& app) {
  for (const auto& origin : microphoneOrigins(app)) webview::allowMicrophone(origin);
}

}  // namespace tq::shell
