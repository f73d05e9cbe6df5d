// An iReal page of SONGS songs (100,000 by default) imported as the library does it, as a whole
// process: the time to read it into the playlist request and to build the picker's list of it, with
// the resident size and its high-water mark after each step.
//   bench_playlist_import [SONGS]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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

  tq::scores::ScoreLibrary library({});
  QElapsedTimer clock;
  clock.start();
  const QVariantMap outcome = library.importAndHandle(page, QStringLiteral("book.html"));
  report("read", static_cast<double>(clock.nsecsElapsed()) / 1e6);
  const QVariantMap request = outcome.value(QStringLiteral("request")).toMap();
  std::printf("outcome  %s, %lld songs\n", qPrintable(outcome.value(QStringLiteral("action")).toString()),
              static_cast<long long>(request.value(QStringLiteral("songs")).toList().size()));
  clock.restart();
  QObject* list = library.playlistSongs(request.value(QStringLiteral("requestId")).toInt());
  report("listed", static_cast<double>(clock.nsecsElapsed()) / 1e6);
  std::printf("rows     %8d\n", list ? list->property("count").toInt() : -1);
  return 0;
}
