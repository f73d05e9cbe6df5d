// The player's real-time stretch cost: four stereo stems and a backing rendered through the
// player's stretch nodes at speed 0.5, and at 1.5 with +3 semitones, as a fraction of one core
// (CPU seconds per second of audio heard): with every stretcher on the audio thread (that thread's
// CPU), and the player's own way, each stretcher on its worker (the whole process's CPU, workers
// included, and the audio thread's share of it). Beside it, in the same run, the `rubberband`
// command line (R3, offline) on the same five files, timed by the children's CPU time per second of
// its output. Usage: bench_player_stretch [seconds of source, default 20].
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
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
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  auto ctx = audiograph::OfflineContext::create(2, frames, kRate);
  std::map<std::string, Player::Buffer> files;
  std::vector<std::string> stems;
  for (std::size_t i = 0; i + 1 < tracks.size(); ++i) {
    files["stem" + std::to_string(i)] = tracks[i];
    stems.push_back("stem" + std::to_string(i));
  }
  files["backing"] = tracks.back();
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
  await([&](Player::Done d) { player.loadPlayerTrack(0, "backing", std::move(d)); });
  player.setPlayerRate(rate);
  player.setPitchSemitones(semitones);
  player.playTransportAt(0, 0);
  ctx->renderFrames(static_cast<std::size_t>(0.5 * kRate));  // start-up, not the steady cost
  const double cpu0 = threadCpuSec(), all0 = processCpuSec();
  ctx->startRendering();
  const double cpu = threadCpuSec() - cpu0, all = processCpuSec() - all0;
  return {all / (seconds - 0.5), cpu / (seconds - 0.5)};
}

void writeWav(const std::filesystem::path& p, const audiograph::AudioBuffer& b) {
  const auto bytes = encodeWavBytes(b.channels, b.sampleRate);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// CPU seconds of `rubberband` per second of its output, over the five files; < 0 without the tool.
double runCommandLine(const std::vector<std::filesystem::path>& files, double rate, double semitones, double seconds) {
  const double before = childrenCpuSec();
  double outSec = 0;
  for (const auto& f : files) {
    const auto out = f.parent_path() / ("out-" + f.filename().string());
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string tempo = std::to_string(rate), pitch = std::to_string(semitones);
      execlp("rubberband", "rubberband", "-3", "-q", "-T", tempo.c_str(), "-p", pitch.c_str(), f.c_str(), out.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    outSec += seconds / rate;
  }
  return (childrenCpuSec() - before) / (outSec / static_cast<double>(files.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const double source = argc > 1 ? std::max(4.0, std::atof(argv[1])) : 20;
  std::vector<Player::Buffer> tracks;
  for (int i = 0; i < 5; ++i) tracks.push_back(track(i * 3, source));
  const auto dir = std::filesystem::temp_directory_path() / ("bench-player-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    files.push_back(dir / ("track" + std::to_string(i) + ".wav"));
    writeWav(files.back(), *tracks[i]);
  }
  const auto onAudioThread = [](std::optional<StretchEngine> only) -> Player::StretchFactory {
    return [only](const auto& ctx, const auto& buffer, StretchEngine e) {
      return StretchNode::create(ctx, buffer, only.value_or(e), StretchThreading::audioThread);
    };
  };
  struct Case {
    const char* name;
    double rate, semitones;
  } cases[] = {{"speed 0.5", 0.5, 0}, {"speed 1.5, +3 st", 1.5, 3}};
  std::printf("five stereo tracks at 48 kHz (four stems and a backing), fraction of one core\n");
  std::printf("%-18s %9s %10s %9s %11s %13s %13s %14s\n", "case", "R3 audio", "R3s audio", "R2 audio", "mix audio",
              "mix workers", "(audio part)", "rubberband -3");
  for (const auto& c : cases) {
    // Heard seconds: the source played through at this speed, less a margin at the end.
    const double heard = std::min(source / c.rate, 30.0) - 1;
    const auto r3 = runPlayer(tracks, c.rate, c.semitones, heard, onAudioThread(StretchEngine::r3));
    const auto r3s = runPlayer(tracks, c.rate, c.semitones, heard, onAudioThread(StretchEngine::r3Short));
    const auto r2 = runPlayer(tracks, c.rate, c.semitones, heard, onAudioThread(StretchEngine::r2));
    const auto mix = runPlayer(tracks, c.rate, c.semitones, heard, onAudioThread(std::nullopt));
    const auto workers = runPlayer(tracks, c.rate, c.semitones, heard, Player::StretchFactory());
    const double cli = runCommandLine(files, c.rate, c.semitones, source);
    std::printf("%-18s %9.3f %10.3f %9.3f %11.3f %13.3f %13.3f %14s\n", c.name, r3.audioThread, r3s.audioThread,
                r2.audioThread,
                mix.audioThread, workers.all, workers.audioThread,
                cli < 0 ? "(not installed)" : std::to_string(cli).substr(0, 5).c_str());
  }
  std::printf("audio: every stretcher on the render thread (its CPU), R3s: R3 on its short window; mix: the\n"
              "player's choice of engine for\n"
              "five tracks (one R3, four R2); workers: each stretcher on its own thread, the whole process's CPU\n"
              "and the render thread's part of it; rubberband: five runs, their CPU time over one file's output\n");
  std::filesystem::remove_all(dir);
}
