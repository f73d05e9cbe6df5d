// Frame time of a window of 20 glass panes while it is resized: each iteration resizes the window
// and renders one frame (grabbed, so the frame is really drawn). Two ways of drawing the panes:
// our cached painted item (GlassShape), and Qt5Compat.GraphicalEffects shadows over rectangles
// (skipped where that module is missing or cannot render). Run it offscreen and under Xvfb.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "kit/glass_painter.h"
#include "kit/kit.h"
#include "tour/anchors.h"

namespace {

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "bench_kit_glass";
  static char* argv[] = {name, nullptr};
  static auto* a = new QGuiApplication(argc, argv);
  return *a;
}

const char* PAINTED = R"(
import QtQuick
import Tarvello.Kit
Rectangle {
  color: "#0A0A0C"
  Grid {
    id: grid
    anchors.fill: parent; anchors.margins: 28; columns: 5; spacing: 36
    Repeater {
      model: 20
      GlassShape {
        readonly property real w: Math.max(40, (grid.width - 4 * 36) / 5)
        path: Kit.stadiumPath(w, 64); shapeWidth: w; shapeHeight: 64
        tint: index % 4 === 0 ? "amber" : "neutral"
      }
    }
  }
})";

const char* EFFECTS = R"(
import QtQuick
import Qt5Compat.GraphicalEffects
Rectangle {
  color: "#0A0A0C"
  Grid {
    id: grid
    anchors.fill: parent; anchors.margins: 28; columns: 5; spacing: 36
    Repeater {
      model: 20
      Item {
        width: Math.max(40, (grid.width - 4 * 36) / 5); height: 64
        // The glass body is nearly clear, so an opaque twin casts the shadow.
        Rectangle { id: caster; anchors.fill: parent; radius: 32; color: "black"; visible: false }
        DropShadow { anchors.fill: caster; source: caster; verticalOffset: 12; radius: 12; samples: 25; color: Qt.rgba(0, 0, 0, 0.6) }
        Rectangle {
          id: body
          anchors.fill: parent; radius: 32
          gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.04) }
            GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.02) }
          }
          border.width: 1; border.color: Qt.rgba(1, 1, 1, 0.2)
        }
        InnerShadow { anchors.fill: body; source: body; radius: 6; samples: 13; color: Qt.rgba(1, 1, 1, 0.04) }
      }
    }
  }
})";

void resizeFrames(benchmark::State& state, const char* qml) {
  app();
  tq::tour::registerTourTypes();
  tq::kit::registerKitTypes();
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/tq"));
  QQmlComponent component(&engine);
  component.setData(qml, QUrl::fromLocalFile(QStringLiteral("/tmp/bench-glass.qml")));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
  if (!root) {
    state.SkipWithError(qPrintable(component.errorString()));
    return;
  }
  QQuickWindow window;
  window.resize(1280, 800);
  root->setParentItem(window.contentItem());
  root->setSize(window.size());
  window.show();
  // The second pane's shadow, 8 px under its bottom edge, must darken the background (#0A0A0C).
  window.grabWindow();  // the first frame lays the grid out
  const QImage first = window.grabWindow();
  if (qEnvironmentVariableIsSet("TQ_BENCH_SHOT")) first.save(qEnvironmentVariable("TQ_BENCH_SHOT"));
  if (first.isNull() || first.pixelColor(388, 28 + 64 + 8).red() >= 9) {
    state.SkipWithError("the panes' shadows are not drawn here");
    return;
  }
  int step = 0;
  const int before = tq::kit::GlassShapeItem::renders();
  for (auto _ : state) {
    // 1280 down to 960 and back, 8 px a frame, as a drag of the window's edge does.
    const int w = 960 + std::abs(40 - step % 80) * 8;
    ++step;
    window.resize(w, 800);
    root->setSize(window.size());
    benchmark::DoNotOptimize(window.grabWindow());
  }
  state.counters["pane_renders_per_frame"] =
      benchmark::Counter(static_cast<double>(tq::kit::GlassShapeItem::renders() - before) / std::max(1, step));
}

void BM_GlassPanesPainted(benchmark::State& state) { resizeFrames(state, PAINTED); }
void BM_GlassPanesGraphicalEffects(benchmark::State& state) { resizeFrames(state, EFFECTS); }
BENCHMARK(BM_GlassPanesPainted)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_GlassPanesGraphicalEffects)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
