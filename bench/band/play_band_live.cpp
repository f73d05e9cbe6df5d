// The band heard live: a 12-bar blues in F played by the chart arranger through the engine's band voices
// on the default output, pumped every 40 ms with a 0.4 s horizon as the chart view pumps it, with the
// mixer's defaults for the style. Writes every note as it is sent (audio-clock seconds, instrument,
// note, velocity, length) and prints what the timing probe counted.
//   play_band_live [STYLE] [SECONDS] [SENT.txt] [--only=drums|bass|piano] [--bpm=N] [--stall=MS]
// --stall=MS holds the main thread that long halfway through, as a busy interface would: the pump then
// skips the beats already past and the arranger drops what would sound more than 20 ms late.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "audio/engine.h"
#include "band/arranger.h"
#include "band/mixer.h"
#include "band/styles.h"
#include "band_bounce.h"
#include "bandplay/band_link.h"

using namespace tq;

namespace {

// Forwards to the engine's voices and writes down what it sent.
class WritingSink final : public band::NoteSink {
 public:
  WritingSink(band::NoteSink& to, std::FILE* out) : to_(to), out_(out) {}
  void noteOn(band::Instrument inst, int note, int vel, double atSec, double durSec) override {
    const char* names[] = {"drums", "bass", "piano"};
    if (out_) std::fprintf(out_, "%.6f %s %d %d %.4f\n", atSec, names[static_cast<int>(inst)], note, vel, durSec);
    ++sent;
    to_.noteOn(inst, note, vel, atSec, durSec);
  }
  void allOff() override { to_.allOff(); }
  double now() override { return to_.now(); }
  int sent = 0;

 private:
  band::NoteSink& to_;
  std::FILE* out_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the drum bank is found beside the program
  std::vector<std::string> args;
  std::optional<band::Instrument> only;
  double bpm = 120;
  int stallMs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--only=", 0) == 0) {
      const std::string n = a.substr(7);
      if (n == "drums") only = band::Instrument::drums;
      else if (n == "bass") only = band::Instrument::bass;
      else if (n == "piano") only = band::Instrument::piano;
      else return std::fprintf(stderr, "--only takes drums, bass or piano\n"), 2;
    } else if (a.rfind("--stall=", 0) == 0) {
      stallMs = std::stoi(a.substr(8));
    } else if (a.rfind("--bpm=", 0) == 0) {
      bpm = std::stod(a.substr(6));
    } else {
      args.push_back(a);
    }
  }
  const QString styleId = QString::fromStdString(args.size() > 0 ? args[0] : "swing");
  if (!band::styleById(styleId)) return std::fprintf(stderr, "unknown style %s\n", qPrintable(styleId)), 2;
  const double seconds = args.size() > 1 ? std::stod(args[1]) : 20;
  std::FILE* sentFile = args.size() > 2 ? std::fopen(args[2].c_str(), "w") : nullptr;

  audio::TarvelloAudio& engine = audio::TarvelloAudio::instance();
  engine.setLogSink([](audio::LogLevel level, const std::string& line) {
    if (level != audio::LogLevel::debug) std::fprintf(stderr, "%s\n", line.c_str());
  });
  audio::startAudioEngine();

  bandplay::EngineBandVoices voices(engine);
  band::VoiceLayer layer(&voices);
  band::ArrangerMixer mixer(band::ArrangerMixer::Wiring{&layer, nullptr, {}, {}, false});
  bandplay::ArrangerSink live(engine);
  WritingSink sink(live, sentFile);
  bandplay::ChartSyncProbe probe(&engine);
  std::unique_ptr<band::ChartArranger> arranger;
  const double secPerBeat = 60 / bpm;
  double posQ = 0, nextFreeBeat = 0, startSec = 0;
  int skippedBeats = 0;
  QTimer pump;

  bandplay::arrangerPrepare(engine, [&](bool ok) {
    if (!ok) {
      std::fprintf(stderr, "the band's banks could not be prepared\n");
      QCoreApplication::exit(1);
      return;
    }
    mixer.applyMixerToEngine(styleId);
    bandplay::arrangerHoldClock(engine, true);
    band::ArrangerOptions o;
    o.style = styleId;
    o.measures = bandbench::bluesChart(QStringLiteral("4/4"));
    o.seed = QStringLiteral("live");
    o.sink = &sink;
    if (only) o.plan.instruments = {*only == band::Instrument::drums, *only == band::Instrument::bass, *only == band::Instrument::piano};
    arranger = std::make_unique<band::ChartArranger>(std::move(o));
    probe.start();
    startSec = bandplay::arrangerNow(engine) + 0.3;
    nextFreeBeat = startSec;
    QObject::connect(&pump, &QTimer::timeout, [&] {
      const double now = bandplay::arrangerNow(engine);
      const auto plan = band::planPump(nextFreeBeat, now, secPerBeat, std::max(arranger->aheadSec(), band::AUDIO_HORIZON_SEC));
      const auto advance = [&] {
        posQ += 1;
        if (posQ >= arranger->totalQ() - 1e-9) {
          arranger->nextChorus();
          posQ = 0;
        }
      };
      skippedBeats += plan.skip;
      for (int i = 0; i < plan.skip; ++i) advance();
      for (double at : plan.beats) {
        arranger->seek(posQ);
        arranger->scheduleBeat(at, posQ, secPerBeat);
        advance();
      }
      nextFreeBeat = plan.nextFreeBeat;
    });
    pump.start(band::AUDIO_PUMP_MS);
    if (stallMs > 0)
      QTimer::singleShot(static_cast<int>(seconds * 500), [stallMs] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stallMs);
        while (std::chrono::steady_clock::now() < until) {
        }
      });
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
      pump.stop();
      const Json read = probe.read();
      std::printf("%s at %.0f bpm from %.6f s on the audio clock: %d notes sent, %d of them late to the voices; "
                  "%d beats skipped by the pump, %d notes dropped more than 20 ms late\n",
                  qPrintable(styleId), bpm, startSec, sink.sent, read.value("bandLate", 0), skippedBeats, arranger->droppedLate());
      arranger->stop();
      bandplay::arrangerHoldClock(engine, false);
      QTimer::singleShot(1500, [] { QCoreApplication::exit(0); });  // let the last notes ring
    });
  });
  const int code = QCoreApplication::exec();
  if (sentFile) std::fclose(sentFile);
  return code;
}
