// A window over one score file, for developers: the engraved systems in the virtualised list at
// a chosen size, and what a look at the engraving needs besides.
//   engrave_gallery <score> [--size 1280x800] [--bars N] [--tracks all|0,1] [--display standard|tab|both]
//                   [--scale S] [--shot out.png] [--pdf out.pdf] [--scroll-frames N]
// --shot grabs the window once it has drawn and quits; --pdf writes every system onto A4 pages;
// --scroll-frames scrolls the list N frames of 40 px and prints the slowest and the mean frame.

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "engraving/quick.h"

void qml_register_types_Tarvello_Engraving();  // generated with the QML module

using tq::engraving::ScoreEngraving;
using tq::engraving::StaffDisplay;

namespace {

// Processor time used so far by the calling thread alone, in milliseconds: 1 s and 500,000,000 ns
// give 1500. Only the difference between two readings taken on the same thread means anything.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Stacks the systems down the pages in order, starting a new page when the next one would not fit.
// The engraving must already have its width and be laid out, since the scale and the heights are
// read from it.
int writePdf(ScoreEngraving& engraving, const QString& path) {
  QPdfWriter pdf(path);
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setPageMargins(QMarginsF(36, 42, 36, 42), QPageLayout::Point);
  // Set before the page size is read below, because width() and height() count pixels at this
  // resolution. A4 is about 595 x 842 points; less the margins that leaves 523 x 758, and at 144
  // dpi, two pixels a point, about 1046 x 1516.
  pdf.setResolution(144);
  QPainter painter(&pdf);
  const double pageW = pdf.width(), pageH = pdf.height();
  // One factor for both directions keeps the proportions: a layout 1000 wide on a page 1046 wide
  // is drawn at 1.046.
  const double scale = pageW / engraving.width();
  double y = 0;
  for (int s = 0; s < engraving.systemCount(); ++s) {
    const double h = engraving.systemHeight(s) * scale;
    // With 1516 to fill, a system 150 high at y = 1400 would end at 1550 and moves to the next
    // page. The test for y > 0 keeps a system taller than a whole page from leaving an empty page
    // before it.
    if (y > 0 && y + h > pageH) {
      pdf.newPage();
      y = 0;
    }
    // Saved and restored around each system, or the shifts and scales would pile up from one
    // system to the next.
    painter.save();
    painter.translate(0, y);
    painter.scale(scale, scale);
    engraving.paintSystem(painter, s);
    painter.restore();
    y += h;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  // The view below loads a page of this QML module, so its types are registered before any QML is
  // read.
  qml_register_types_Tarvello_Engraving();
  QCommandLineParser cli;
  cli.addPositionalArgument(QStringLiteral("score"), QStringLiteral("a Guitar Pro or MusicXML file"));
  cli.addOptions({{QStringLiteral("size"), QStringLiteral("window size"), QStringLiteral("WxH"), QStringLiteral("1280x800")},
                  {QStringLiteral("bars"), QStringLiteral("bars per row, 0 automatic"), QStringLiteral("n"), QStringLiteral("0")},
                  {QStringLiteral("tracks"), QStringLiteral("tracks shown"), QStringLiteral("list"), QStringLiteral("0")},
                  {QStringLiteral("display"), QStringLiteral("staves shown"), QStringLiteral("kind"), QString()},
                  {QStringLiteral("scale"), QStringLiteral("display scale"), QStringLiteral("s"), QStringLiteral("1")},
                  {QStringLiteral("shot"), QStringLiteral("grab the window to a PNG and quit"), QStringLiteral("png")},
                  {QStringLiteral("pdf"), QStringLiteral("write every system to A4 pages and quit"), QStringLiteral("pdf")},
                  {QStringLiteral("scroll-frames"), QStringLiteral("scroll N frames and time them"), QStringLiteral("n")}});
  cli.process(app);
  // showHelp ends the process with code 2, so the code below can count on exactly one positional
  // argument.
  if (cli.positionalArguments().size() != 1) cli.showHelp(2);

  ScoreEngraving engraving;
  QElapsedTimer loadTimer;
  loadTimer.start();
  engraving.setSource(cli.positionalArguments().front());
  if (engraving.status() != QStringLiteral("ok")) {
    std::fprintf(stderr, "engrave_gallery: %s\n", qPrintable(engraving.errorText()));
    return 1;
  }
  // Track numbers count from 0: "0,2" shows the first and third, "all" shows each one in the
  // score. An entry that is not a number becomes 0, as toInt returns that on failure.
  QVariantList tracks;
  const int trackCount = static_cast<int>(engraving.score()->tracks.size());
  if (cli.value(QStringLiteral("tracks")) == QStringLiteral("all"))
    for (int t = 0; t < trackCount; ++t) tracks << t;
  else
    for (const QString& t : cli.value(QStringLiteral("tracks")).split(u',')) tracks << t.toInt();
  engraving.setTracks(tracks);
  const QString display = cli.value(QStringLiteral("display"));
  // Without the option the engraving keeps its own choice of staves. A word other than "tab" or
  // "both" means standard.
  if (!display.isEmpty()) {
    const StaffDisplay d = display == QStringLiteral("tab") ? StaffDisplay::tab
                           : display == QStringLiteral("both") ? StaffDisplay::both : StaffDisplay::standard;
    // One entry for each track of the score, not just for those shown, so the list does not depend
    // on the --tracks selection.
    engraving.setDisplay(std::vector<StaffDisplay>(static_cast<std::size_t>(trackCount), d));
  }
  engraving.setBarsPerRow(cli.value(QStringLiteral("bars")).toInt());
  engraving.setScale(cli.value(QStringLiteral("scale")).toDouble());
  // Taken before any window exists, so the figure covers the loading and the settings above but
  // not the view's start.
  const qint64 readMs = loadTimer.elapsed();

  // Each side falls back on its own when missing, zero or unreadable: "1024" gives 1024 x 800,
  // because value(1) past the end of the list is an empty string.
  const QStringList size = cli.value(QStringLiteral("size")).split(u'x');
  const int w = size.value(0).toInt() > 0 ? size.value(0).toInt() : 1280, h = size.value(1).toInt() > 0 ? size.value(1).toInt() : 800;

  if (cli.isSet(QStringLiteral("pdf"))) {
    // The PDF uses a fixed layout width, so --size has no effect on it; writePdf scales the result
    // to the page.
    engraving.setWidth(1000);
    // Laid out explicitly because no view is created on this path, and writePdf needs the systems
    // and their heights.
    engraving.layout();
    return writePdf(engraving, cli.value(QStringLiteral("pdf")));
  }

  // Declared after the engraving and therefore destroyed before it, so the page never outlives the
  // object its context property points to.
  QQuickView view;
  // Both context properties are set before setSource, so the page's bindings find them when they
  // are first evaluated.
  view.rootContext()->setContextProperty(QStringLiteral("scoreEngraving"), &engraving);
  view.rootContext()->setContextProperty(QStringLiteral("fileName"), QFileInfo(cli.positionalArguments().front()).fileName());
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.setColor(Qt::white);
  view.engine()->addImportPath(QStringLiteral("qrc:/tq"));
  view.setSource(QUrl(QStringLiteral("qrc:/tq/Tarvello/Engraving/qml/GalleryPage.qml")));
  if (view.status() != QQuickView::Ready) {
    for (const auto& e : view.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
    return 1;
  }
  view.resize(w, h);
  view.show();

  if (cli.isSet(QStringLiteral("shot"))) {
    const QString out = cli.value(QStringLiteral("shot"));
    QTimer::singleShot(600, &app, [&] {
      view.grabWindow().save(out);
      // Timed again on its own, so the figure leaves out the window's start.
      QElapsedTimer t;
      t.start();
      // The second layout takes over the options of the one on screen, so the time measured
      // belongs to the same arrangement of the score.
      tq::engraving::LayoutOptions o = engraving.layout()->options();
      tq::engraving::ScoreLayout again(*engraving.score(), o);
      const qint64 layoutUs = t.nsecsElapsed() / 1000;
      auto marks = tq::engraving::engraveSystem(again, 0);
      // Both readings come from one running timer, so the engraving's share is their difference:
      // 12000 and 15000 microseconds print as 12.0 ms for the layout and 3.0 ms for the first
      // system.
      const qint64 firstUs = t.nsecsElapsed() / 1000;
      std::printf("read in %lld ms; %d systems laid out in %.1f ms, the first engraved %.1f ms later; wrote %s\n",
                  static_cast<long long>(readMs), engraving.systemCount(), layoutUs / 1000.0, (firstUs - layoutUs) / 1000.0,
                  qPrintable(out));
      app.quit();
    });
  }
  if (cli.isSet(QStringLiteral("scroll-frames"))) {
    const int frames = cli.value(QStringLiteral("scroll-frames")).toInt();
    // Looked up by the object name given in the QML page; without that list there is nothing to
    // scroll and the run ends with code 1.
    auto* list = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("engraving:systems"));
    if (!list) return 1;
    // Wall time and this thread's processor time from the frame's start to its swap: the software
    // renderer draws on this thread, so the second is the frame's own work on one core.
    auto times = std::make_shared<std::vector<double>>();
    // Shared pointers, because the two handlers below use these values together and run from the
    // event loop after this block has ended.
    auto cpu = std::make_shared<std::vector<double>>();
    auto timer = std::make_shared<QElapsedTimer>();
    auto cpuStart = std::make_shared<double>(0);
    auto step = std::make_shared<int>(0);
    // A direct connection takes the start time on the emitting thread at the moment of the signal;
    // a queued one would add the wait in the event loop to the measurement.
    QObject::connect(&view, &QQuickWindow::beforeSynchronizing, &view, [timer, cpuStart] {
      timer->start();
      *cpuStart = threadCpuMs();
    }, Qt::DirectConnection);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&, times, cpu, cpuStart, timer, step, list, frames] {
      if (timer->isValid() && *step > 0) {  // the first frame builds the window
        times->push_back(timer->nsecsElapsed() / 1e6);
        cpu->push_back(threadCpuMs() - *cpuStart);
      }
      // With N = 3 the handler runs at steps 0, 1, 2 and 3: step 0 is not recorded, the other
      // three are, and the report follows at step 3. So N frames are measured out of N + 1 swaps.
      if ((*step)++ >= frames) {
        auto report = [](const char* what, std::vector<double>& v) {
          if (v.empty()) return;
          // Sorting in place lets the median, the percentile and the slowest be read by index. For
          // 200 frames these are v[100], v[198] and v[199]; for 100 or fewer the percentile is the
          // slowest frame itself.
          std::sort(v.begin(), v.end());
          double sum = 0;
          for (double t : v) sum += t;
          std::printf("%s of %zu frames after the first: mean %.2f ms, median %.2f ms, 99th percentile %.2f ms, slowest %.2f ms\n",
                      what, v.size(), sum / double(v.size()), v[v.size() / 2], v[v.size() * 99 / 100], v.back());
        };
        report("wall time", *times);
        report("processor time", *cpu);
        app.quit();
        return;
      }
      // The furthest the list can scroll, held at 0 when the content is shorter than the view.
      const double maxY = std::max(0.0, list->property("contentHeight").toDouble() - list->height());
      double y = list->property("contentY").toDouble() + 40;
      // Starts again from the top past the end: with content 2000 high in a view of 800 the limit
      // is 1200, so 1190 + 40 goes back to 0.
      if (y > maxY) y = 0;
      // A moved list needs a new frame, and the swap of that frame calls this handler again; no
      // timer drives the scrolling.
      list->setProperty("contentY", y);
    });
  }
  return app.exec();
}
