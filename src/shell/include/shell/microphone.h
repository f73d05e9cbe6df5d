#pragma once
// The interface's origins get the microphone without a prompt. There is no per-origin prompt on this
// platform: the grant is recorded in the window's permission state, which the audio input asks.

#include <array>

#include "appframework/app.h"

namespace tq::shell {

std::array<std::string, 3> microphoneOrigins();
// Does nothing when window "main" does not exist.
void grantMicrophone(app::App& app);

}  // namespace tq::shell
