#pragma once
// Which renderer draws the windows. Where OpenGL runs on the processor (a software rasteriser such
// as a virtual display's or a machine without a graphics driver), Qt Quick's OpenGL renderer draws
// the whole window for every frame, so a moving playhead or a playing video costs a core; its
// software renderer repaints only what changed. A renderer asked for in the environment is kept.

#include <QString>
#include <optional>

namespace tq::appframework {

// `asked`: QT_QUICK_BACKEND, else QSG_RHI_BACKEND (empty when neither is set); `glRenderer`: the
// GL_RENDERER text of a probe context, none when no OpenGL context could be made (Qt then picks its
// own fallback).
bool drawInSoftware(const QString& asked, const std::optional<QString>& glRenderer);

// Probes OpenGL and, when `drawInSoftware` says so, makes Qt Quick's software renderer the windows'
// renderer, saying so on standard error (about 40 ms at a start on llvmpipe; none without a screen).
// Before the first window; the application must exist.
void chooseSceneBackend();

}  // namespace tq::appframework
