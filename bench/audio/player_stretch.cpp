// The player's real-time stretch cost: four stereo stems (the stem set, which stands in place of
// the backing while stems play) and a take, rendered through the player at speed 0.5, and at 1.5
// with +3 semitones, as a fraction of one core (CPU seconds per second of audio heard): with every
// stretcher on the audio thread (that thread's CPU) on one engine, the stems apart as stems of two
// sample rates play, and the player's own choice; and the player's own way, each stretcher on its
// worker (the whole process's CPU, workers included, and the audio thread's share of it). Beside
// it, in the same run, the `rubberband` command line (R3, offline) on the same five files, timed
// by the children's CPU time per second of its output.
//
// This machine's figures move by a third between runs, so every measure runs several rounds, the
// columns taking turns within each round, and prints its median with the lowest and highest
// round; the load average and the share of time the host took from this machine (steal) are
// printed with them.
// Usage: bench_player_stretch [seconds heard per run, default 8] [rounds, default 5]
//        [columns, default r3,r3s,r2,apart,mix,workers,cli] [speed: 0.5 or 1.5, default both]
// bench/audio/player-stretch-instructions counts the instructions instead, free of the load.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "audio/export_job.h"
#include "audio/player.h"

using namespace tq;
using namespace tq::audio;

namespace {

constexpr double kRate = 48000;

double threadCpuSec() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processCpuSec() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double childrenCpuSec() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Something like music: a few detuned partials of a moving note per channel, and noise hits.
Player::Buffer track(int seed, double seconds) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::uniform_real_distribution<float> noise(-1, 1);
  const auto n = static_cast<std::size_t>(seconds * kRate);
  auto b = std::make_shared<audiograph::AudioBuffer>(2, n, kRate);
  const double base = 110 * std::pow(2.0, seed / 12.0);
  for (int c = 0; c < 2; ++c) {
    auto& x = b->channels[static_cast<std::size_t>(c)];
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double f = base * (1 + 0.5 * (static_cast<int>(t * 2) % 4) / 4.0);
      double v = 0;
      for (int h = 1; h <= 5; ++h) v += std::sin(2 * std::numbers::pi * f * h * (1 + 0.001 * c) * t) / h;
      const double beat = std::fmod(t, 0.5);
      x[i] = static_cast<float>(0.15 * v + (beat < 0.03 ? 0.3 * noise(rng) * (1 - beat / 0.03) : 0));
    }
  }
  return b;
}

struct Cost {
  double all = 0;          // every thread of the process
  double audioThread = 0;  // the render thread alone
};

Cost runPlayer(const std::vector<Player::Buffer>& tracks, double rate, double semitones, double seconds,
               const Player::StretchFactory& factory) {
  const double lead = 0.5;  // start-up, not the steady cost
  const auto frames = static_cast<std::size_t>((seconds + lead) * kRate);
  auto ctx = audiograph::OfflineContext::create(2, frames, kRate);
  std::map<std::string, Player::Buffer> files;
  std::vector<std::string> stems;
  for (std::size_t i = 0; i + 1 < tracks.size(); ++i) {
    files["stem" + std::to_string(i)] = tracks[i];
    stems.push_back("stem" + std::to_string(i));
  }
  files["take"] = tracks.back();
  Player::Wiring w;
  w.context = [&] { return std::static_pointer_cast<audiograph::Context>(ctx); };
  w.output = [&] { return ctx->destination(); };
  w.decode = [&](const std::string& p) { return files.at(p); };
  w.stretch = factory;
  Player player(std::move(w), nullptr);
  auto await = [&](auto call) {
    bool done = false;
    call([&](double) { done = true; });
    while (!done) {
      player.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  await([&](Player::Done d) { player.loadPlayerStems(stems, std::move(d)); });
  await([&](Player::Done d) { player.loadPlayerTrack(0, "take", std::move(d)); });
  player.setPlayerRate(rate);
  player.setPitchSemitones(semitones);
  player.playTransportAt(0, 0);
  ctx->renderFrames(static_cast<std::size_t>(lead * kRate));
  const double cpu0 = threadCpuSec(), all0 = processCpuSec();
  ctx->startRendering();
  const double cpu = threadCpuSec() - cpu0, all = processCpuSec() - all0;
  return {all / seconds, cpu / seconds};
}

void writeWav(const std::filesystem::path& p, const audiograph::AudioBuffer& b, double seconds) {
  const auto n = std::min(b.frames(), static_cast<std::size_t>(seconds * b.sampleRate));
  std::vector<std::vector<float>> channels;
  for (const auto& c : b.channels) channels.emplace_back(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
  const auto bytes = encodeWavBytes(channels, b.sampleRate);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// CPU seconds of `rubberband` per second of its output, over the five files; < 0 without the tool.
double runCommandLine(const std::vector<std::filesystem::path>& files, double rate, double semitones,
                      double sourceSec) {
  const double before = childrenCpuSec();
  double outSec = 0;
  for (const auto& f : files) {
    const auto out = f.parent_path() / ("out-" + f.filename().string());
    const pid_t pid = fork();
    if (pid == 0) {
      // Its own report of the ratios is not ours to print.
      if (const int null = open("/dev/null", O_WRONLY); null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      const std::string tempo = std::to_string(rate), pitch = std::to_string(semitones);
      execlp("rubberband", "rubberband", "-3", "-q", "-T", tempo.c_str(), "-p", pitch.c_str(), f.c_str(), out.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    outSec += sourceSec / rate;
  }
  return (childrenCpuSec() - before) / (outSec / static_cast<double>(files.size()));
}

// The machine's CPU time so far, and the part of it the host gave to others (steal), in ticks.
std::pair<double, double> machineTicks() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  double total = 0, steal = 0, v = 0;
  in >> cpu;
  for (int i = 0; i < 10 && in >> v; ++i) {
    if (i < 8) total += v;  // guest times are already counted in user and nice
    if (i == 7) steal = v;
  }
  return {total, steal};
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " (5 min " + five + ")";
}

struct Column {
  std::string key, title;
  std::function<double(double rate, double semitones, std::size_t c)> run;
  std::vector<double> samples[2];
};

std::string spread(std::vector<double> v) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  if (v.front() < 0) return "(none)";
  char text[64];
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  std::snprintf(text, sizeof text, "%.3f %.3f-%.3f", median, v.front(), v.back());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const double heard = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 8;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string wanted = argc > 3 ? argv[3] : "r3,r3s,r2,apart,mix,workers,cli";
  const double onlySpeed = argc > 4 ? std::atof(argv[4]) : 0;
  struct Case {
    const char* name;
    double rate, semitones;
  } cases[] = {{"speed 0.5", 0.5, 0}, {"speed 1.5, +3 st", 1.5, 3}};
  // Enough source for the fastest case, with a second to spare.
  const double source = heard * 1.5 + 1.5;
  std::vector<Player::Buffer> tracks;
  for (int i = 0; i < 5; ++i) tracks.push_back(track(i * 3, source));
  const auto dir = std::filesystem::temp_directory_path() / ("bench-player-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The command's files hold what each case hears, so that it runs as long as the player does.
  std::vector<std::filesystem::path> files[2];
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      files[c].push_back(dir / ("case" + std::to_string(c) + "-track" + std::to_string(i) + ".wav"));
      writeWav(files[c].back(), *tracks[i], heard * cases[c].rate);
    }
  // `apart`: a mix refused, so that each stem stretches on its own, as stems of two sample rates do.
  const auto onAudioThread = [](std::optional<StretchEngine> only, bool apart = false) -> Player::StretchFactory {
    return [only, apart](const auto& ctx, const auto& buffers, StretchEngine e) -> std::shared_ptr<StretchNode> {
      if (apart && buffers.size() > 1) return nullptr;
      return StretchNode::create(ctx, buffers, only.value_or(e), StretchThreading::audioThread);
    };
  };
  const auto audio = [&](std::optional<StretchEngine> only, bool apart = false) {
    return [&, only, apart](double rate, double st, std::size_t) {
      return runPlayer(tracks, rate, st, heard, onAudioThread(only, apart)).audioThread;
    };
  };
  double workersAudioPart[2] = {0, 0};
  std::vector<Column> columns = {
      {"r3", "R3 audio", audio(StretchEngine::r3), {}},
      {"r3s", "R3s audio", audio(StretchEngine::r3Short), {}},
      {"r2", "R2 audio", audio(StretchEngine::r2), {}},
      {"apart", "apart audio", audio(std::nullopt, true), {}},
      {"mix", "mix audio", audio(std::nullopt), {}},
      {"workers", "mix workers",
       [&](double rate, double st, std::size_t c) {
         const auto cost = runPlayer(tracks, rate, st, heard, Player::StretchFactory());
         workersAudioPart[c] = std::max(workersAudioPart[c], cost.audioThread);
         return cost.all;
       },
       {}},
      {"cli", "rubberband -3",
       [&](double rate, double st, std::size_t c) { return runCommandLine(files[c], rate, st, heard * rate); }, {}},
  };
  std::erase_if(columns, [&](const Column& col) { return ("," + wanted + ",").find("," + col.key + ",") == std::string::npos; });
  const std::string loadBefore = loadAverage();
  const auto ticks0 = machineTicks();
  for (int r = 0; r < rounds; ++r)
    for (std::size_t c = 0; c < 2; ++c)
      if (onlySpeed <= 0 || onlySpeed == cases[c].rate)
        for (auto& col : columns) col.samples[c].push_back(col.run(cases[c].rate, cases[c].semitones, c));
  const auto ticks1 = machineTicks();
  const double steal = ticks1.first > ticks0.first ? (ticks1.second - ticks0.second) / (ticks1.first - ticks0.first) : 0;
  std::printf("five stereo tracks at 48 kHz (four stems and a take), fraction of one core per second heard;\n"
              "%.0f s heard per run, %d rounds: median, then the lowest and highest round\n",
              heard, rounds);
  std::printf("%-18s", "case");
  for (const auto& col : columns) std::printf(" %21s", col.title.c_str());
  std::printf("\n");
  for (std::size_t c = 0; c < 2; ++c) {
    std::printf("%-18s", cases[c].name);
    for (const auto& col : columns) std::printf(" %21s", spread(col.samples[c]).c_str());
    std::printf("\n");
  }
  if (std::any_of(columns.begin(), columns.end(), [](const Column& col) { return col.key == "workers"; }))
    std::printf("the audio thread's part of the workers' run, at most: %.3f (0.5x), %.3f (1.5x +3 st)\n",
                workersAudioPart[0], workersAudioPart[1]);
  std::printf("load average before %s, after %s; steal %.1f %% of the machine's CPU time\n", loadBefore.c_str(),
              loadAverage().c_str(), 100 * steal);
  std::printf("audio: every stretcher on the render thread (its CPU), the stems' mix and the take: both on R3, on\n"
              "R3s (R3's short window) or on R2; apart: each stem on a stretcher of its own, on the player's engines\n"
              "(one R3s, four R2); mix: the player's choice of engines (the mix and the take on R3s); workers: the\n"
              "player's way, each stretcher on its own thread, the whole process's CPU; rubberband: five runs,\n"
              "their CPU time over one file's output\n");
  std::filesystem::remove_all(dir);
}
