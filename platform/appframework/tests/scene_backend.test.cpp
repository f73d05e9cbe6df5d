#include <gtest/gtest.h>

#include "internal/scene_backend.h"

namespace tq::appframework {
namespace {

// GL_RENDERER texts as drivers report them.
TEST(SceneBackend, OnlyARasteriserOnTheProcessorTurnsTheSoftwareRendererOn) {
  struct Case {
    const char* asked;
    std::optional<QString> renderer;
    bool software;
  };
  const Case cases[] = {
      {"", QString("llvmpipe (LLVM 15.0.6, 256 bits)"), true},
      {"", QString("softpipe"), true},
      {"", QString("Software Rasterizer"), true},
      {"", QString("Microsoft Basic Render Driver"), true},
      {"", QString("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), false},
      {"", QString("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)"), false},
      {"", QString("NVIDIA GeForce GTX 1650/PCIe/SSE2"), false},
      {"", QString(), false},
      // No context at all: Qt falls back by itself.
      {"", std::nullopt, false},
      // What the user asked for stands.
      {"opengl", QString("llvmpipe (LLVM 15.0.6, 256 bits)"), false},
      {"software", std::nullopt, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drawInSoftware(QString(c.asked), c.renderer), c.software)
        << c.asked << " / " << (c.renderer ? c.renderer->toStdString() : "no context");
}

}  // namespace
}  // namespace tq::appframework
