// The chart view opening a chart of BARS bars (10,000 by default; 0 for an empty chart) in a 1280x800
// window, as a whole process: the time from handing it the chart to its first frame drawn with the
// bars, then a scroll through the whole chart, and the process's resident size and its high-water mark
// (VmRSS, VmHWM) after each. bench/chartview/chart-memory.sh sets it beside an empty chart.
//   bench_chart_open [BARS]
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../process_status.h"
#include "bandplay/mixer_store.h"
#include "charts/chart_file.h"
#include "charts/ireal_music.h"
#include "foundation/app_files.h"
#include "ui_app/page.h"

namespace {

using tq::bench::statusKb;

void report(const char* step, double ms) {
  std::printf("%-8s %8.0f ms  rss %7.1f MB  peak %7.1f MB\n", step, ms, statusKb("VmRSS") / 1024.0, statusKb("VmHWM") / 1024.0);
  std::fflush(stdout);
}

// Four chords a line of four bars, a section every eight bars.
QString music(int bars) {
  static const char* chords[] = {"C^7", "A-7", "D-7", "G7"};
  QString out;
  for (int b = 0; b < bars; ++b) {
    out += b == 0 ? QStringLiteral("[") : QStringLiteral("|");
    if (b % 8 == 0) out += QStringLiteral("*A");
    out += QString::fromLatin1(chords[b % 4]) + QStringLiteral(" ");
  }
  return out + QStringLiteral("Z");
}

}  // namespace

int main(int argc, char** argv) {
  const int bars = argc > 1 ? std::atoi(argv[1]) : 10000;
  QTemporaryDir data;
  qputenv("TQ_DATA_DIR", data.path().toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  tq::ui_app::registerPageTypes();
  tq::bandplay::registerBandPlayTypes();  // the style picker and mixer over the chart

  const QString path = QStringLiteral("opfs://Documents/scores/long.ireal.json");
  {
    // The bench's own copy of the chart goes before anything is measured: only the view's counts.
    tq::charts::ChartFile chart;
    chart.title = QStringLiteral("Long chart");
    chart.cells = tq::charts::tokenizeIrealMusic(bars > 0 ? music(bars) : QString());
    (void)tq::foundation::appFiles().makeDirectory(QStringLiteral("opfs://Documents/scores/"));
    if (!tq::foundation::appFiles().writeAsString(path, QString::fromStdString(tq::charts::chartFileText(chart))).ok()) {
      std::fprintf(stderr, "could not write the chart\n");
      return 1;
    }
  }

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/tq"));
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport Tarvello.ChartView\nIrealChartView { width: 1280; height: 800 }", QUrl());
  auto* view = qobject_cast<QQuickItem*>(component.create());
  if (!view) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  QQuickWindow window;
  window.resize(1280, 800);
  view->setParentItem(window.contentItem());
  window.show();
  bool drawn = false;
  QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
  auto frame = [&] {
    drawn = false;
    window.update();
    while (!drawn) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  };
  frame();
  report("empty", 0);

  QElapsedTimer clock;
  clock.start();
  view->setProperty("uri", path);
  frame();
  report("opened", static_cast<double>(clock.nsecsElapsed()) / 1e6);
  auto* store = qvariant_cast<QObject*>(view->property("store"));
  std::printf("bars     %8d\n", store ? store->property("barCount").toInt() : -1);

  QQuickItem* scroll = nullptr;
  for (QQuickItem* item : view->childItems())
    if (item->objectName() == QLatin1String("view:chart-scroll")) scroll = item;
  if (scroll) {
    clock.restart();
    const double end = scroll->property("contentHeight").toDouble() - scroll->height();
    int frames = 0;
    for (double y = 0; y < end; y += std::max(800.0, end / 200)) {
      scroll->setProperty("contentY", y);
      frame();
      ++frames;
    }
    report("scrolled", static_cast<double>(clock.nsecsElapsed()) / 1e6);
    std::printf("frames   %8d\n", frames);
  }
  return 0;
}
