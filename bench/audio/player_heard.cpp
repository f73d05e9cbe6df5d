// What is heard beside the player and from it, on the default output (the desk's null sink), with
// the sink's monitor recorded in the same process on one clock (heard_clock.h):
//   bench_player_heard click RATE SEMITONES   five clicks placed while a stretched backing plays:
//                                             how late each is heard (the output's queue as it is
//                                             while the player plays)
//   bench_player_heard mute RATE SEMITONES    four stems stretched as one mix; one (a 3 kHz tone,
//                                             the others low tones) is muted as the studio does:
//                                             how long after the press its level starts to fall
//                                             and is 40 dB down
// Each prints the output's underruns and queue, and the load.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/player.h"
#include "audiograph/device.h"
#include "heard_clock.h"

using namespace tq;
using namespace tq::audio;

namespace {

constexpr double kRate = 48000;
constexpr double kDrumHz = 3000;

Player::Buffer tone(double hz, float level, double seconds) {
  const auto n = static_cast<std::size_t>(seconds * kRate);
  auto b = std::make_shared<audiograph::AudioBuffer>(2, n, kRate);
  for (auto& x : b->channels)
    for (std::size_t i = 0; i < n; ++i)
      x[i] = level * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
  return b;
}

std::string load() {
  std::ifstream f("/proc/loadavg");
  std::string one;
  f >> one;
  return one;
}

// The level of `hz` in the capture around each millisecond: a Hann-windowed 10 ms Goertzel, in dB.
std::vector<double> levelEveryMs(const std::vector<float>& x, double hz) {
  constexpr std::size_t kWindow = 480, kHop = 48;
  std::vector<double> out;
  const double w = 2 * std::cos(2 * std::numbers::pi * hz / kRate);
  for (std::size_t at = 0; at + kWindow <= x.size(); at += kHop) {
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < kWindow; ++i) {
      const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kWindow);
      const double s0 = hann * x[at + i] + w * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    out.push_back(10 * std::log10(std::max(1e-20, s1 * s1 + s2 * s2 - w * s1 * s2)));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "click";
  const double rate = argc > 2 ? std::atof(argv[2]) : 1;
  const double semitones = argc > 3 ? std::atof(argv[3]) : 0;
  std::map<std::string, Player::Buffer> files;
  std::vector<std::string> stems;
  if (mode == "mute") {
    files["drums"] = tone(kDrumHz, 0.2f, 20);
    stems.push_back("drums");
    for (double hz : {110.0, 165.0, 220.0}) {
      stems.push_back("low" + std::to_string(static_cast<int>(hz)));
      files[stems.back()] = tone(hz, 0.1f, 20);
    }
  } else {
    files["backing"] = tone(220, 0.1f, 20);
  }
  auto ctx = audiograph::RealtimeContext::createOnDefaultOutput({});
  if (ctx->onNullDevice()) {
    std::fprintf(stderr, "no sound server\n");
    return 1;
  }
  ctx->prepareOutput(2);
  if (!ctx->resume().ok()) return 1;
  Player::Wiring w;
  w.context = [&] { return std::static_pointer_cast<audiograph::Context>(ctx); };
  w.output = [&] { return ctx->destination(); };
  w.decode = [&](const std::string& p) { return files.at(p); };
  std::shared_ptr<StretchNode> mix;  // the stem set's stretcher
  w.stretch = [&](const auto& c, const auto& buffers, StretchEngine e) {
    auto n = StretchNode::create(c, buffers, e);
    if (buffers.size() > 1) mix = n;
    return n;
  };
  Player player(std::move(w), nullptr);
  const auto pumpFor = [&](double sec) {
    const double until = bench::steadySec() + sec;
    while (bench::steadySec() < until) {
      player.pump();
      ctx->pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  const auto await = [&](auto call) {
    bool done = false;
    call([&](double) { done = true; });
    while (!done) pumpFor(0.002);
  };
  if (mode == "mute")
    await([&](Player::Done d) { player.loadPlayerStems(stems, std::move(d)); });
  else
    await([&](Player::Done d) { player.loadPlayerTrack(1, "backing", std::move(d)); });
  player.setPlayerRate(rate);
  player.setPitchSemitones(semitones);
  const std::string loadBefore = load();
  pumpFor(1);  // the output's stream settles
  bench::HeardClock heardClock(*ctx, "@DEFAULT_MONITOR@");
  if (!heardClock.error().empty()) {
    std::fprintf(stderr, "%s\n", heardClock.error().c_str());
    return 1;
  }
  pumpFor(0.5);
  const double gapBeforeMs = ctx->outputWorstRequestGapSec() * 1000;
  const auto underrunsBefore = ctx->outputUnderruns();
  player.playTransport();
  // Clicks soon after the press, before a loaded machine's server was late on the stream too;
  // a mute once the mix plays steadily.
  pumpFor(mode == "mute" ? 2 : 0.3);
  double pressed = 0;
  bench::Clicks clicks;
  if (mode == "mute") {
    pressed = bench::steadySec();
    player.setStemGain(0, 0);
    pumpFor(1.5);
  } else {
    clicks = bench::placeClicks(*ctx, ctx->currentTime() + 0.1, 5, 0.2);
    pumpFor(1.6);
  }
  const double queueMs = ctx->outputQueueSec() * 1000;
  const double stretchMs = player.stretchQueueSec() * 1000;
  const auto underruns = ctx->outputUnderruns();
  const double worstGapMs = ctx->outputWorstRequestGapSec() * 1000;
  player.stopTransport();
  heardClock.stop();
  ctx->close();
  std::printf("speed %.2f, %+g st, load %s then %s: output %llu underruns (%llu before the press), queue %.1f ms at "
              "the end, the server's longest wait %.1f ms (%.1f ms before the press)\n",
              rate, semitones, loadBefore.c_str(), load().c_str(), static_cast<unsigned long long>(underruns),
              static_cast<unsigned long long>(underrunsBefore), queueMs, worstGapMs, gapBeforeMs);
  if (mode == "mute") {
    const std::vector<double> level = levelEveryMs(heardClock.captured(), kDrumHz * std::pow(2.0, semitones / 12));
    // Each level stands for its 10 ms window's end: when it is known.
    const auto timeOf = [&](std::size_t k) { return heardClock.capturedAt(static_cast<double>(k * 48 + 480)); };
    std::vector<double> before;
    for (std::size_t k = 0; k < level.size() && timeOf(k) < pressed; ++k)
      if (timeOf(k) > pressed - 1) before.push_back(level[k]);
    if (before.empty()) {
      std::fprintf(stderr, "nothing recorded before the press\n");
      return 1;
    }
    std::sort(before.begin(), before.end());
    const double ref = before[before.size() / 2];
    double falls = -1, gone = -1;
    for (std::size_t k = 0; k < level.size(); ++k) {
      if (timeOf(k) < pressed) continue;
      if (falls < 0 && level[k] < ref - 3) falls = timeOf(k) - pressed;
      if (level[k] < ref - 40) {
        gone = timeOf(k) - pressed;
        break;
      }
    }
    const auto engine = player.trackEngine(kStemMixTrack);
    std::printf("the mix's stretcher (%s, %d restarts for new gains, %lld frames missed) delays its input %.1f ms\n",
                !engine ? "none" : *engine == StretchEngine::r3 ? "R3" : *engine == StretchEngine::r2 ? "R2" : "R3 short",
                mix ? mix->restarts() : 0, mix ? static_cast<long long>(mix->missedFrames()) : 0LL, stretchMs);
    std::printf("the muted stem's level falls 3 dB %.1f ms after the press and is 40 dB down %.1f ms after it "
                "(10 ms windows, each at its end)\n",
                falls * 1000, gone * 1000);
  } else {
    const std::vector<double> heard = bench::clicksHeardLate(heardClock, clicks.at, 0.5f);
    if (heard.empty()) {
      std::fprintf(stderr, "no click was heard\n");
      return 1;
    }
    std::printf("%zu of 5 clicks heard %.1f ms late (median; %.1f to %.1f) while the player plays\n", heard.size(),
                heard[heard.size() / 2] * 1000, heard.front() * 1000, heard.back() * 1000);
  }
  return 0;
}
