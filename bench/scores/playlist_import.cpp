// An iReal page of SONGS songs (100,000 by default) imported as the library does it, as a whole
// process: read at once (the main thread held throughout) and on a worker (the time until the picker
// shows, until its songs are in, and the main thread's longest gap meanwhile), with the resident size
// and its high-water mark after each step.
//   bench_playlist_import [SONGS]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../process_status.h"
#include "base/clock.h"
#include "charts/ireal_link.h"
#include "charts/ireal_music.h"
#include "scores/score_library.h"

namespace {

using tq::bench::statusKb;

void report(const char* step, double ms) {
  std::printf("%-10s %8.0f ms  rss %7.1f MB  peak %7.1f MB\n", step, ms, statusKb("VmRSS") / 1024.0, statusKb("VmHWM") / 1024.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int songs = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir data;
  qputenv("TQ_DATA_DIR", data.path().toUtf8());
  QCoreApplication app(argc, argv);
  std::vector<tq::charts::ChartFile> charts(static_cast<size_t>(songs));
  for (int i = 0; i < songs; ++i) {
    charts[static_cast<size_t>(i)].title = QStringLiteral("Song %1").arg(i);
    charts[static_cast<size_t>(i)].composer = QStringLiteral("Some Body");
    charts[static_cast<size_t>(i)].cells = tq::charts::tokenizeIrealMusic(QStringLiteral("[*AT44C^7 A-7 |D-7 G7 |C^7 |G7 Z "));
  }
  const QString page = QDir(data.path()).filePath(QStringLiteral("book.html"));
  {
    QFile out(page);
    if (!out.open(QIODevice::WriteOnly)) return 1;
    out.write(tq::charts::irealHtml(charts, QStringLiteral("Book")).toUtf8());
    std::printf("page     %8.1f MB\n", static_cast<double>(out.size()) / (1024 * 1024));
  }
  charts.clear();
  charts.shrink_to_fit();
  report("written", 0);

  // At once, as a small file is read: the main thread holds for the whole read.
  {
    tq::scores::ScoreLibrary library({});
    QElapsedTimer clock;
    clock.start();
    const QVariantMap outcome = library.importAndHandle(page, QStringLiteral("book.html"));
    report("at-once", static_cast<double>(clock.nsecsElapsed()) / 1e6);
    const QVariantMap request = outcome.value(QStringLiteral("request")).toMap();
    QObject* list = library.playlistSongs(request.value(QStringLiteral("requestId")).toInt());
    std::printf("outcome  %s, %d songs\n", qPrintable(outcome.value(QStringLiteral("action")).toString()),
                list ? list->property("total").toInt() : -1);
  }
  // On a worker, as the program reads a large file: the picker's request comes at once, its songs
  // when the worker is done; a 1 ms timer measures the main thread's longest gap meanwhile.
  {
    tq::scores::ScoreLibraryDeps deps;
    deps.background = [](std::function<tq::Json()> work, std::function<void(tq::Json)> answer) {
      auto* receiver = new QObject;
      QThreadPool::globalInstance()->start([work = std::move(work), answer = std::move(answer), receiver] {
        tq::Json out = work();
        QMetaObject::invokeMethod(receiver, [answer, out, receiver] { answer(out); receiver->deleteLater(); }, Qt::QueuedConnection);
      });
    };
    tq::scores::ScoreLibrary library(std::move(deps));
    QElapsedTimer clock, tick;
    double longestGap = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      longestGap = std::max(longestGap, static_cast<double>(tick.nsecsElapsed()) / 1e6);
      tick.restart();
    });
    QEventLoop loop;
    QObject::connect(&library, &tq::scores::ScoreLibrary::playlistRead, &loop, &QEventLoop::quit);
    clock.start();
    tick.start();
    ticks.start();
    const QVariantMap outcome = library.importAndHandle(page, QStringLiteral("book.html"));
    report("picker", static_cast<double>(clock.nsecsElapsed()) / 1e6);
    loop.exec();
    ticks.stop();
    report("songs", static_cast<double>(clock.nsecsElapsed()) / 1e6);
    QObject* list = library.playlistSongs(outcome.value(QStringLiteral("request")).toMap().value(QStringLiteral("requestId")).toInt());
    std::printf("rows     %8d\n", list ? list->property("total").toInt() : -1);
    std::printf("gap      %8.1f ms\n", longestGap);
  }
  return 0;
}
