/*
 * Decides at start whether Qt Quick should draw with its software renderer. Unless the environment
 * already names a backend, a throwaway OpenGL context is asked for its renderer name, and a name
 * that means drawing on the processor switches the graphics API. A failed probe changes nothing.
 * The choice has to be made before the first QQuickWindow sets up its scene graph, because Qt
 * reads it then.
 */
#include "internal/scene_backend.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdio>

namespace tq::appframework {

namespace {

std::optional<QString> probeGlRenderer() {
  QOpenGLContext context;
  if (!context.create()) return std::nullopt;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return std::nullopt;
  // glGetString needs a current context, and its text is copied into the QString before the
  // context is released.
  const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  QString renderer = text ? QString::fromUtf8(text) : QString();
  context.doneCurrent();
  return renderer;
}

}  // namespace

bool drawInSoftware(const QString& asked, const std::optional<QString>& glRenderer) {
  if (!asked.isEmpty() || !glRenderer) return false;
  // Mesa's rasterisers, and what Windows and Apple call theirs.
  static const char* const onTheProcessor[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                               "microsoft basic render", "apple software renderer"};
  // Part of the name is enough: "llvmpipe (LLVM, 256 bits)" matches "llvmpipe", in whatever case.
  for (const char* name : onTheProcessor)
    if (glRenderer->contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
  return false;
}

void chooseSceneBackend() {
  // Without a screen Qt draws in software by itself; the probe would only cost the start its time.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
  QString asked = qEnvironmentVariable("QT_QUICK_BACKEND");
  if (asked.isEmpty()) asked = qEnvironmentVariable("QSG_RHI_BACKEND");
  const std::optional<QString> renderer = asked.isEmpty() ? probeGlRenderer() : std::nullopt;
  if (!drawInSoftware(asked, renderer)) return;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // renderer holds a value here, because drawInSoftware returns true only when it was given one.
  std::fprintf(stderr, "[tq] OpenGL here is %s, drawn on the processor: the windows use the software renderer\n",
               qPrintable(*renderer));
}

}  // namespace tq::appframework
