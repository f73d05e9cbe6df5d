// What is heard beside the player and from it, on the default output (the desk's null sink), with
// the sink's monitor recorded in the same process on one clock (heard_clock.h):
//   bench_player_heard click RATE SEMITONES   five clicks placed while a stretched backing plays:
//                                             how late each is heard (the output's queue as it is
//                                             while the player plays)
//   bench_player_heard mute RATE SEMITONES    four stems stretched as one mix; one (a 3 kHz tone,
//                                             the others low tones) is muted as the studio does:
//                                             how long after the press its level starts to fall
//                                             and is 40 dB down
//   bench_player_heard grid RATE RATE_LATER   a 120 bpm click track played at RATE and changed
//                                             to RATE_LATER while it plays: where each click is
//                                             heard against the beat the player's position
//                                             names, before the change and after its take-up.
//                                             A plain click is placed 0.1 s after the audio time
//                                             at which the position reaches each beat, so both
//                                             pass through the same queue (a change in the
//                                             output's depth moves neither against the other)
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
  const double semitones = mode != "grid" && argc > 3 ? std::atof(argv[3]) : 0;
  std::map<std::string, Player::Buffer> files;
  std::vector<std::string> stems;
  if (mode == "mute") {
    files["drums"] = tone(kDrumHz, 0.2f, 20);
    stems.push_back("drums");
    for (double hz : {110.0, 165.0, 220.0}) {
      stems.push_back("low" + std::to_string(static_cast<int>(hz)));
      files[stems.back()] = tone(hz, 0.1f, 20);
    }
  } else if (mode == "grid") {
    auto b = std::make_shared<audiograph::AudioBuffer>(2, static_cast<std::size_t>(30 * kRate), kRate);
    for (auto& x : b->channels)
      for (std::size_t i = static_cast<std::size_t>(0.5 * kRate); i < x.size(); ++i) {
        const double t = static_cast<double>(i % static_cast<std::size_t>(0.5 * kRate)) / kRate;
        if (t < 0.03) x[i] = static_cast<float>(0.8 * std::exp(-t / 0.005) * std::sin(2 * std::numbers::pi * 1000 * t));
      }
    files["backing"] = b;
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
  const double rateLater = argc > 3 ? std::atof(argv[3]) : rate;
  double changedAt = 0;
  // In grid mode, each beat's reference click, placed as the position comes near it.
  constexpr double kRefSec = 0.1;
  bench::Clicks refs;
  double nextBeat = 1;
  const auto pumpFor = [&](double sec) {
    const double until = bench::steadySec() + sec;
    while (bench::steadySec() < until) {
      player.pump();
      ctx->pump();
      if (mode == "grid" && player.status().isPlaying) {
        const double t = ctx->currentTime(), p = player.renderedPosition(), r = changedAt > 0 ? rateLater : rate;
        if (p > nextBeat) nextBeat = std::ceil(p * 2) / 2;
        if (r > 0 && nextBeat - p < 0.25 * r) {
          auto c = bench::placeClicks(*ctx, t + (nextBeat - p) / r + kRefSec, 1, 0);
          refs.at.push_back(c.at[0]);
          refs.nodes.push_back(c.nodes[0]);
          nextBeat += 0.5;
        }
      }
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
  constexpr double kChangeSec = 5, kAfterSec = 8, kTakeUpSec = 0.5;
  if (mode == "mute") {
    pressed = bench::steadySec();
    player.setStemGain(0, 0);
    pumpFor(1.5);
  } else if (mode == "grid") {
    pumpFor(kChangeSec);
    changedAt = ctx->currentTime();
    player.setPlayerRate(rateLater);
    pumpFor(kAfterSec);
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
  if (mode == "grid") {
    // Onsets past 50 ms of quiet, each the first frame above a tenth of the loudest: a backing
    // click heard 0.1 s before its reference is that far off its beat.
    const auto& x = heardClock.captured();
    float peak = 0;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    std::vector<double> onsets;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (std::fabs(x[i]) <= 0.1f * peak) continue;
      if (onsets.empty() || i - quiet >= static_cast<std::size_t>(0.05 * kRate))
        onsets.push_back(heardClock.capturedAt(static_cast<double>(i)));
      quiet = i;
    }
    const double toAudio = heardClock.renderedAt(0);
    std::vector<double> before, after;
    for (std::size_t k = 1; k < onsets.size(); ++k) {
      const double gap = onsets[k] - onsets[k - 1];
      if (gap < kRefSec - 0.02 || gap > kRefSec + 0.02) continue;
      // The reference's audio time tells the rate its beat was heard at.
      const double refAt = onsets[k] - toAudio, err = kRefSec - gap;
      const auto placed = std::min_element(refs.at.begin(), refs.at.end(),
                                           [&](double a, double b) { return std::abs(a - refAt) < std::abs(b - refAt); });
      if (placed == refs.at.end()) continue;
      const double beatAt = *placed - kRefSec;
      if (beatAt < changedAt - 0.1) before.push_back(err);
      else if (beatAt > changedAt + kTakeUpSec) after.push_back(err);
    }
    if (before.empty() || after.size() < 3) {
      std::fprintf(stderr, "too few clicks paired with their references (%zu before the change, %zu after)\n",
                   before.size(), after.size());
      return 1;
    }
    const auto range = [](const std::vector<double>& e) {
      return std::pair{*std::min_element(e.begin(), e.end()) * 1000, *std::max_element(e.begin(), e.end()) * 1000};
    };
    const auto [b0, b1] = range(before);
    const auto [a0, a1] = range(after);
    std::printf("clicks against the beats the position names: at %.2fx %zu clicks %+.2f..%+.2f ms; after the change "
                "to %.2fx and %.1f s, %zu clicks %+.2f..%+.2f ms\n",
                rate, before.size(), b0, b1, rateLater, kTakeUpSec, after.size(), a0, a1);
  } else if (mode == "mute") {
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
