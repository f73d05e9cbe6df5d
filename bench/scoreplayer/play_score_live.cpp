// play_score_live FILE [SECONDS] [--speed=PERCENT] [--solo=TRACK] [--program=TRACK:PROGRAM]
// A Guitar Pro or MusicXML score played live through the notation view's store, as the view plays
// it, on the engine's default output (the desk's null sink): the store's speed percent, a soloed
// track and another instrument for a track; prints when playing started on the audio clock and the
// bar the cursor stands on every half second.
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "audio/engine.h"
#include "scoreplayer/notation_view_store.h"

using namespace tq;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);  // the bank is found beside the program
  if (argc < 2) return std::fprintf(stderr, "usage: play_score_live FILE [SECONDS] [--speed=P] [--solo=I] [--program=I:P]\n"), 2;
  const QString file = QString::fromLocal8Bit(argv[1]);
  double seconds = 8;
  int speed = 100, solo = -1, programTrack = -1, program = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--speed=", 0) == 0) speed = std::stoi(a.substr(8));
    else if (a.rfind("--solo=", 0) == 0) solo = std::stoi(a.substr(7));
    else if (a.rfind("--program=", 0) == 0) std::sscanf(a.c_str() + 10, "%d:%d", &programTrack, &program);
    else seconds = std::stod(a);
  }
  audio::TarvelloAudio& engine = audio::TarvelloAudio::instance();
  engine.setLogSink([](audio::LogLevel level, const std::string& line) {
    if (level != audio::LogLevel::debug) std::fprintf(stderr, "%s\n", line.c_str());
  });
  audio::startAudioEngine();
  scoreplayer::NotationViewStore store;
  store.setUri(file);
  QTimer wait, report;
  bool started = false;
  QObject::connect(&wait, &QTimer::timeout, [&] {
    if (started || store.status() == u"loading" || !store.player().loaded()) {
      if (store.status() == u"error") {
        std::fprintf(stderr, "%s\n", qPrintable(store.errorMessage()));
        QCoreApplication::exit(1);
      }
      return;
    }
    started = true;
    store.setSpeedPercent(speed);
    if (solo >= 0) store.sendCommand({{"cmd", "solo"}, {"i", solo}, {"on", true}});
    if (programTrack >= 0) store.sendCommand({{"cmd", "program"}, {"i", programTrack}, {"p", program}});
    store.togglePlay();
    const auto ctx = engine.audioContext();
    std::printf("play pressed at %.4f s on the audio clock (output latency %.1f ms), speed %.3f\n",
                ctx ? ctx->currentTime() : 0.0, ctx ? 1000 * ctx->outputLatencySec() : 0.0, store.speed());
    std::fflush(stdout);
    report.start(500);
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
      store.stopPressed();
      QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
    });
  });
  QObject::connect(&report, &QTimer::timeout, [&] {
    store.followPlayback();
    const auto ctx = engine.audioContext();
    std::printf("%.3f s: bar %d, heard tick %.0f\n", ctx ? ctx->currentTime() : 0.0, store.currentBar() + 1, store.player().heardTick());
    std::fflush(stdout);
  });
  wait.start(50);
  return app.exec();
}
