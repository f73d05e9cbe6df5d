#pragma once
// The interface's origins get the microphone without a prompt: the origin the main window's page
// loads from, and the development server's. There is no prompt on this platform: the grants go to
// the web view's permission state, which its media capture asks.

#include <string>
#include <vector>

#include "appframework/app.h"

namespace tq::shell {

// The origins to grant for `app`, in order; none without window "main".
std::vector<std::string> microphoneOrigins(appframework::App& app);
// Does nothing when window "main" does not exist.
void grantMicrophone(appframework::App& app);

}  // namespace tq::shell
