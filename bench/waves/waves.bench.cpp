// The waveform of a one-hour backing (44.1 kHz, 512 samples a bin: 310,078 bins) in a 1,920 px
// view. Rebuild: the display columns and the closed shapes for a new window, at four zooms (the
// whole hour, 10 minutes, a minute, 10 seconds), alone and with the painting of the shapes into
// the item's image. Scroll: frames of a window holding the time ruler, the waveform and the
// two-lane view while the view window moves by 1 % of its span a frame (grabbed, so each frame is
// really drawn), and for comparison frames where only the playhead moves. Run them under Xvfb
// with QT_QUICK_BACKEND=software for software rendering.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <memory>

#include "kit/kit.h"
#include "tour/anchors.h"
#include "waves/demo_peaks.h"
#include "waves/wave_items.h"
#include "waves/waves.h"

namespace {

using namespace tq::waves;

constexpr double kHourSec = 3600;
constexpr double kViewPx = 1920;

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "bench_waves";
  static char* argv[] = {name, nullptr};
  static auto* a = new QGuiApplication(argc, argv);
  return *a;
}

const DecodedPeaks& hour() {
  static const DecodedPeaks peaks = demoPeaks(kHourSec);
  return peaks;
}

// Windows of the given span stepping through the hour, a new one every call.
TimeWindow nextWindow(double span, int& step) {
  const double room = std::max(0.0, kHourSec - span);
  const double start = room > 0 ? std::fmod(++step * 97.31, room) : 0;
  return {start, start + span};
}

void BM_RebuildHourAtNewZoom(benchmark::State& state) {
  const double span = static_cast<double>(state.range(0));
  std::vector<PeakColumn> columns;
  WaveGeometry geometry;
  int step = 0;
  for (auto _ : state) {
    const TimeWindow w = nextWindow(span, step);
    columnsForView(hour(), w.startSec, w.endSec, columnCount(kViewPx), columns);
    buildWaveGeometry(columns, kViewPx, 60, 57, geometry);
    benchmark::DoNotOptimize(geometry.envelope.data());
  }
  state.counters["columns"] = columnCount(kViewPx);
}
BENCHMARK(BM_RebuildHourAtNewZoom)->Arg(3600)->Arg(600)->Arg(60)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_RebuildAndPaintHourAtNewZoom(benchmark::State& state) {
  const double span = static_cast<double>(state.range(0));
  std::vector<PeakColumn> columns;
  WaveGeometry geometry;
  QImage image(static_cast<int>(kViewPx), 120, QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : state) {
    const TimeWindow w = nextWindow(span, step);
    columnsForView(hour(), w.startSec, w.endSec, columnCount(kViewPx), columns);
    buildWaveGeometry(columns, kViewPx, 60, 57, geometry);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(130, 130, 140));
    p.drawRects(geometry.envelope.data(), static_cast<int>(geometry.envelope.size()));
    p.setBrush(QColor(255, 255, 255, 31));
    p.drawRects(geometry.core.data(), static_cast<int>(geometry.core.size()));
  }
}
BENCHMARK(BM_RebuildAndPaintHourAtNewZoom)->Arg(3600)->Arg(600)->Arg(60)->Arg(10)->Unit(benchmark::kMicrosecond);

const char* SCROLLED = R"(
import QtQuick
import Tarvello.Kit
import Tarvello.Waves
Rectangle {
  id: page
  color: Theme.colors.bg
  property real start: 0
  property real span: 600
  property real position: start + span / 2
  DemoPeaks { id: backing; durationSec: 3600 }
  DemoPeaks { id: take; durationSec: 300 }
  Column {
    x: 0; y: 16; width: parent.width; spacing: 8
    TimeRuler { width: parent.width; durationSec: 3600; viewStartSec: page.start; viewEndSec: page.start + page.span }
    StudioWaveform {
      width: parent.width; peaks: backing.peaks; durationSec: 3600; positionSec: page.position
      viewStartSec: page.start; viewEndSec: page.start + page.span; markers: [60, 600, 1200]
      loop: ({ startSec: 300, endSec: 900, enabled: true })
    }
    MultiTrackView {
      width: parent.width; backingPeaks: backing.peaks; takePeaks: take.peaks
      backingDurationSec: 3600; takeDurationSec: 300; takeOffsetSec: 400
      positionSec: page.position; viewStartSec: page.start; viewEndSec: page.start + page.span
    }
  }
})";

void frames(benchmark::State& state, bool scroll) {
  app();
  tq::tour::registerTourTypes();
  tq::kit::registerKitTypes();
  registerWavesTypes();
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/tq"));
  QQmlComponent component(&engine);
  component.setData(SCROLLED, QUrl::fromLocalFile(QStringLiteral("/tmp/bench-waves.qml")));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
  if (!root) {
    state.SkipWithError(qPrintable(component.errorString()));
    return;
  }
  const double span = static_cast<double>(state.range(0));
  root->setProperty("span", span);
  QQuickWindow window;
  window.resize(static_cast<int>(kViewPx), 400);
  root->setParentItem(window.contentItem());
  root->setSize(window.size());
  window.show();
  window.grabWindow();
  if (qEnvironmentVariableIsSet("TQ_BENCH_SHOT")) window.grabWindow().save(qEnvironmentVariable("TQ_BENCH_SHOT"));
  double t = 0;
  for (auto _ : state) {
    t = std::fmod(t + span * 0.01, kHourSec - span);
    // Scrolling moves the window; playing moves only the playhead over a still window.
    root->setProperty(scroll ? "start" : "position", t);
    benchmark::DoNotOptimize(window.grabWindow());
  }
  state.counters["software"] = window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? 1 : 0;
}
void BM_ScrollFrame(benchmark::State& state) { frames(state, true); }
void BM_PlayheadFrame(benchmark::State& state) { frames(state, false); }
BENCHMARK(BM_ScrollFrame)->Arg(600)->Arg(60)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PlayheadFrame)->Arg(600)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
