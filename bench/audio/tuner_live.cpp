// The tuner on the default input, fed by a tone this program starts into a PulseAudio sink whose
// monitor is that input (the desk's "tqmic"):
//   bench_tuner_live [HZ=220] [SECONDS=3] [SINK=tqmic]
// Prints when the tone's sound first reached the capture (the first input level above silence) and
// when the first frame and the first frame within 5 cents came, each from the moment the player was
// started, then the frames' error in cents over the tone's steady part.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "audio/live_tuner.h"
#include "webview/media_capture.h"

using steady = std::chrono::steady_clock;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double hz = argc > 1 ? std::atof(argv[1]) : 220;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3;
  const std::string sink = argc > 3 ? argv[3] : "tqmic";
  const std::string origin = "tarvello://app";
  tq::webview::allowMicrophone(origin);
  tq::audio::setLiveTunerOrigin(origin);
  tq::audio::startAudioEngine();
  auto& engine = tq::audio::TarvelloAudio::instance();
  auto& tuner = tq::audio::liveTuner();

  std::optional<steady::time_point> toneAt;
  auto since = [&] { return toneAt ? std::chrono::duration<double, std::milli>(steady::now() - *toneAt).count() : -1.0; };
  struct Frame {
    double atMs, cents, clarity;
    bool refined;
  };
  std::vector<Frame> frames;
  int before = 0;
  std::optional<double> heardMs, firstMs, closeMs;
  auto subFrames = engine.addListener("onTuner", [&](const tq::Json& f) {
    if (!toneAt) {
      ++before;
      return;
    }
    const double c = 1200 * std::log2(f["hz"].get<double>() / hz);
    const double at = since();
    frames.push_back({at, c, f["clarity"].get<double>(), f["refined"].get<bool>()});
    if (!firstMs) firstMs = at;
    if (!closeMs && std::abs(c) <= 5) closeMs = at;
  });
  auto subLevel = engine.addListener("onInputLevel", [&](const tq::Json& l) {
    if (toneAt && !heardMs && l["rms"].get<double>() > 0.01) heardMs = since();
  });
  auto subError = engine.addListener("onTunerError", [&](const tq::Json& e) {
    std::printf("tuner error: %s\n", e["reason"].get<std::string>().c_str());
    app.exit(1);
  });
  tuner.startInputLevel();
  tuner.startTuner();
  QTimer::singleShot(1000, [&] {
    char command[256];
    std::snprintf(command, sizeof command,
                  "sox -n -r 48000 -c 1 -b 16 -t wav - synth %g sine %g vol 0.5 2>/dev/null | paplay -d %s &", seconds,
                  hz, sink.c_str());
    toneAt = steady::now();
    if (std::system(command) != 0) std::printf("could not start the player\n");
  });
  QTimer::singleShot(static_cast<int>(1000 + seconds * 1000 + 700), [&] { app.quit(); });
  app.exec();
  tuner.stopTuner();

  std::printf("tone %.2f Hz for %.1f s; frames before the tone: %d\n", hz, seconds, before);
  std::printf("sound reached the capture after %.0f ms; first frame after %.0f ms; first within 5 cents after %.0f ms\n",
              heardMs.value_or(-1), firstMs.value_or(-1), closeMs.value_or(-1));
  std::vector<double> steadyCents;
  int refined = 0;
  for (const auto& f : frames)
    if (f.atMs > 500 && f.atMs < seconds * 1000 - 100) {
      steadyCents.push_back(f.cents);
      refined += f.refined ? 1 : 0;
    }
  if (steadyCents.empty()) {
    std::printf("no frames over the steady part\n");
    return 1;
  }
  std::sort(steadyCents.begin(), steadyCents.end());
  double sum = 0, worst = 0;
  for (double c : steadyCents) {
    sum += c;
    worst = std::max(worst, std::abs(c));
  }
  std::printf("steady part: %zu frames (%d refined), mean %+.3f cents, median %+.3f, worst |%.3f|\n",
              steadyCents.size(), refined, sum / static_cast<double>(steadyCents.size()),
              steadyCents[steadyCents.size() / 2], worst);
  return 0;
}
