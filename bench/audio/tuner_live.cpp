// The tuner on the default input, fed by a tone this program starts into a PulseAudio sink whose
// monitor is that input (the desk's "tqmic"):
//   bench_tuner_live [HZ=220] [SECONDS=3] [SINK=tqmic]
// Prints when the tone's sound first reached the capture (the first input level above silence, to
// within one 21 ms hop) after the player was started, and from that arrival: the first frame, the
// first within 5 cents, when the frames settled (every later one within 1 cent), then the frames'
// error in cents over the steady part, which starts 100 ms after the arrival (the analysis window
// is 85 ms) and ends 100 ms before the tone does. An idle sink can hold the sound back for up to
// 2 s: counted from the player's start, the onset would pass for steady error.
//   bench_tuner_live --raw FILE HZ
// runs the same analysis offline, hop by hop as the capture delivers them, on 48 kHz mono float
// samples (sox IN.wav -t f32 -c 1 -r 48000 FILE), with the arrival at the first hop above silence:
// the same input that aubiopitch reads.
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
#include "audio/pitch.h"
#include "webview/media_capture.h"

using steady = std::chrono::steady_clock;

namespace {

struct Frame {
  double atMs, cents, clarity;
  bool refined;
};

// Times are from the sound's arrival; `toneMs` is how long it lasts.
int report(const std::vector<Frame>& frames, double toneMs) {
  std::optional<double> firstMs, closeMs, settledMs;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    if (f.atMs < 0) continue;
    if (!firstMs) firstMs = f.atMs;
    if (!closeMs && std::abs(f.cents) <= 5) closeMs = f.atMs;
    if (f.atMs < toneMs && std::abs(f.cents) > 1) settledMs.reset();
    else if (!settledMs && f.atMs < toneMs) settledMs = f.atMs;
  }
  std::printf("from the arrival: first frame after %.0f ms, first within 5 cents after %.0f ms, settled within 1 cent "
              "after %.0f ms\n",
              firstMs.value_or(-1), closeMs.value_or(-1), settledMs.value_or(-1));
  std::vector<double> steadyCents;
  int refined = 0;
  for (const auto& f : frames)
    if (f.atMs > 100 && f.atMs < toneMs - 100) {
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

int analyseFile(const char* path, double hz) {
  std::FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::printf("cannot read %s\n", path);
    return 1;
  }
  std::vector<float> x;
  float block[4096];
  for (std::size_t n; (n = std::fread(block, sizeof(float), 4096, in)) > 0;) x.insert(x.end(), block, block + n);
  std::fclose(in);
  constexpr double kRate = 48000;
  constexpr std::size_t kHop = 1024;
  tq::audio::TunerAnalysis analysis;
  std::optional<double> arrivalMs, lastSoundMs;
  std::vector<Frame> frames;
  for (std::size_t at = 0; at + kHop <= x.size(); at += kHop) {
    const double endMs = 1000.0 * static_cast<double>(at + kHop) / kRate;
    double peak = 0;
    for (std::size_t i = at; i < at + kHop; ++i) peak = std::max(peak, static_cast<double>(std::abs(x[i])));
    if (peak > 0.01) {
      // The arrival within the hop: its first sample above silence.
      if (!arrivalMs)
        for (std::size_t i = at; i < at + kHop; ++i)
          if (std::abs(x[i]) > 0.01) {
            arrivalMs = 1000.0 * static_cast<double>(i) / kRate;
            break;
          }
      lastSoundMs = endMs;
    }
    if (auto f = analysis.analyseHop({x.data() + at, kHop}, static_cast<std::int64_t>(at + kHop), kRate, endMs))
      frames.push_back({endMs, 1200 * std::log2(f->hz / hz), f->clarity, f->refined});
  }
  if (!arrivalMs) {
    std::printf("no sound in %s\n", path);
    return 1;
  }
  for (auto& f : frames) f.atMs -= *arrivalMs;
  std::printf("%s: %.2f Hz arriving at %.1f ms, %zu frames\n", path, hz, *arrivalMs, frames.size());
  return report(frames, *lastSoundMs - *arrivalMs);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "--raw") return analyseFile(argv[2], std::atof(argv[3]));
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
  std::vector<Frame> frames;
  int before = 0;
  std::optional<double> heardMs;
  auto subFrames = engine.addListener("onTuner", [&](const tq::Json& f) {
    if (!toneAt) {
      ++before;
      return;
    }
    frames.push_back({since(), 1200 * std::log2(f["hz"].get<double>() / hz), f["clarity"].get<double>(),
                      f["refined"].get<bool>()});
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
  // Long enough for an idle sink's first block of up to 2 s to come through before the tone.
  QTimer::singleShot(static_cast<int>(1000 + 2500 + seconds * 1000), [&] { app.quit(); });
  app.exec();
  tuner.stopTuner();

  std::printf("tone %.2f Hz for %.1f s; frames before the tone: %d\n", hz, seconds, before);
  if (!heardMs) {
    std::printf("the sound never reached the capture\n");
    return 1;
  }
  std::printf("sound reached the capture %.0f ms after the player was started\n", *heardMs);
  for (auto& f : frames) f.atMs -= *heardMs;
  return report(frames, seconds * 1000);
}
