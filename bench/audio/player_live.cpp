// The player's stretch heard live: four stereo stems and a take through the player on the
// default output (the desk's null sink), at a speed and transposition, for a number of seconds,
// as the studio plays them. Prints the frames each stretch worker could not deliver in time and
// the process's CPU per second, and the output's underruns and the sound server's longest wait
// between its requests. bench/audio/player-live-gaps records the sink beside it and counts
// the gaps heard, and the times the output ran dry. Usage: bench_player_live [SECONDS] [RATE]
// [SEMITONES] [plain]; TQ_BENCH_QUEUE_FLOOR=SECONDS sets the floor under the output's queue in
// place of the player's own (0: none).
// With "plain" the tracks play as plain buffer sources (speed changes pitch): the same output path
// without any stretch, to tell the output's own gaps from the stretch's.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <numbers>
#include <thread>

#include "audio/player.h"
#include "audiograph/device.h"

using namespace tq;
using namespace tq::audio;

namespace {

constexpr double kRate = 48000;

double processCpuSec() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Continuous material, so that any gap shows: a few partials of a moving note per channel over a
// low hum, different for each track; the five sum to below full scale.
Player::Buffer track(int seed, double seconds) {
  const auto n = static_cast<std::size_t>(seconds * kRate);
  auto b = std::make_shared<audiograph::AudioBuffer>(2, n, kRate);
  const double base = 110 * std::pow(2.0, seed / 12.0);
  for (int c = 0; c < 2; ++c) {
    auto& x = b->channels[static_cast<std::size_t>(c)];
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double f = base * (1 + 0.5 * (static_cast<int>(t * 2) % 4) / 4.0);
      double v = 0.3 * std::sin(2 * std::numbers::pi * 55 * t);
      for (int h = 1; h <= 4; ++h) v += std::sin(2 * std::numbers::pi * f * h * (1 + 0.001 * c) * t) / h;
      x[i] = static_cast<float>(0.06 * v);
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  const double rate = argc > 2 ? std::atof(argv[2]) : 0.5;
  const double semitones = argc > 3 ? std::atof(argv[3]) : 0;
  const bool plain = argc > 4 && std::string(argv[4]) == "plain";
  std::map<std::string, Player::Buffer> files;
  std::vector<std::string> stems;
  const double source = seconds * rate + 2;
  for (int i = 0; i < 4; ++i) {
    stems.push_back("stem" + std::to_string(i));
    files[stems.back()] = track(i * 3, source);
  }
  files["take"] = track(13, source);
  auto ctx = audiograph::RealtimeContext::createOnDefaultOutput({});
  ctx->prepareOutput(2);
  if (!ctx->resume().ok()) return 1;
  std::printf("output: %s\n", ctx->deviceName().c_str());
  Player::Wiring w;
  w.context = [&] { return std::static_pointer_cast<audiograph::Context>(ctx); };
  w.output = [&] { return ctx->destination(); };
  w.decode = [&](const std::string& p) { return files.at(p); };
  std::vector<std::shared_ptr<StretchNode>> nodes;
  w.stretch = [&](const auto& c, const auto& buffer, StretchEngine e) {
    auto n = plain ? nullptr : StretchNode::create(c, buffer, e);
    nodes.push_back(n);
    return n;
  };
  Player player(std::move(w), nullptr);
  const auto await = [&](auto call) {
    bool done = false;
    call([&](double) { done = true; });
    while (!done) {
      player.pump();
      ctx->pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  await([&](Player::Done d) { player.loadPlayerStems(stems, std::move(d)); });
  await([&](Player::Done d) { player.loadPlayerTrack(0, "take", std::move(d)); });
  player.setPlayerRate(rate);
  player.setPitchSemitones(semitones);
  player.playTransport();
  const double cpu0 = processCpuSec();
  if (const char* f = std::getenv("TQ_BENCH_QUEUE_FLOOR")) ctx->setOutputQueueFloorSec(std::atof(f));
  const auto begin = std::chrono::steady_clock::now();
  const auto end = begin + std::chrono::duration<double>(seconds);
  std::string dryAt;
  std::uint64_t dry = ctx->outputUnderruns();
  // As the engine's 10 ms pump does in the program: the player follows the output's queue.
  while (std::chrono::steady_clock::now() < end) {
    player.pump();
    ctx->pump();
    if (ctx->outputUnderruns() != dry) {
      dry = ctx->outputUnderruns();
      char at[32];
      std::snprintf(at, sizeof at, " %.2f", std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
      dryAt += at;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double cpu = processCpuSec() - cpu0;
  // Read while playing: a stop lifts the player's floor, and the queue sinks soon after.
  const double queueSec = ctx->outputQueueSec();
  player.stopTransport();
  long long missed = 0;
  int realtime = 0;
  for (const auto& n : nodes) {
    missed += n ? n->missedFrames() : 0;
    realtime += n && n->realtimeWorker();
  }
  std::printf("speed %.2f, %+g st, %.0f s: %.3f of a core, %lld frames missed by the stretch workers (%d of %zu "
              "real-time)\n", rate, semitones, seconds, cpu / seconds, missed, realtime, nodes.size());
  // The output's own account: how often it ran dry, and the longest the sound server went without
  // asking for audio (a server thread starved on a loaded machine).
  std::printf("output: %llu underruns, queue %.1f ms while playing, the server's longest wait between requests %.1f ms; %s\n",
              static_cast<unsigned long long>(ctx->outputUnderruns()), queueSec * 1000,
              ctx->outputWorstRequestGapSec() * 1000, ctx->outputThreadNote().c_str());
  if (!dryAt.empty()) std::printf("ran dry at (s after the start):%s\n", dryAt.c_str());
  ctx->close();
}
