#include "shell/microphone.h"

#include "config/context.h"

namespace tq::shell {

std::array<std::string, 3> microphoneOrigins() {
  return {config::kAppOriginHttp, config::kAppOriginHttps, config::kDevServerOrigin};
}

void grantMicrophone(app::App& app) {
  if (!app.window("main")) return;
  for (const auto& origin : microphoneOrigins()) app.permissions().allow(app::PermissionState::Kind::microphone, origin);
}

}  // namespace tq::shell
