// Peak memory of an offline render as a whole process: a drum groove of MINUTES minutes (10 by
// default) bounced to a stereo 16-bit WAV at 48 kHz through the engine's renders, as the groove
// editor's bounce asks for it. The peak is the process's high-water mark (VmHWM) above its resident
// size just before the render, the high-water mark reset there (clear_refs), set beside the file's
// size; then the same for a trim of that whole file, whose decode sets its peak. With OUT the bounce
// is kept there, to be looked at with ffprobe or sox.
//   bench_render_memory [MINUTES [OUT]]
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "../process_status.h"
#include "audio/engine.h"
#include "audio/renders.h"
#include "audiograph/context.h"

using namespace tq;
using namespace tq::audio;
namespace ag = tq::audiograph;
namespace fs = std::filesystem;

namespace {

constexpr double kRate = 48000;

using tq::bench::statusKb;

bool resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// A short decaying tone as a drum sample.
void writeSample(const fs::path& path, double hz, double sec) {
  const auto n = static_cast<std::size_t>(sec * kRate);
  Channels c(1, std::vector<float>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    c[0][i] = static_cast<float>(0.3 * std::exp(-t * 30) * std::sin(2 * 3.14159265358979 * hz * t));
  }
  const Bytes wav = encodeWavBytes(c, kRate);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10;
  if (!(minutes > 0)) {
    std::fprintf(stderr, "usage: %s [MINUTES [OUT]]\n", argv[0]);
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("tq-render-memory-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const Clock& clock = processClock();
  TarvelloAudio engine([] { return std::static_pointer_cast<ag::Context>(ag::OfflineContext::create(2, 128, kRate)); },
                       clock);
  engine.setLogSink([](LogLevel level, const std::string& line) {
    if (level != LogLevel::debug) std::fprintf(stderr, "%s\n", line.c_str());
  });
  engine.setOpfsResolver([root](const std::vector<std::string>& parts) -> Result<fs::path> {
    fs::path p = root;
    for (const auto& s : parts) p /= s;
    return p;
  });
  writeSample(root / "kick.wav", 60, 0.3);
  writeSample(root / "snare.wav", 220, 0.2);
  writeSample(root / "hat.wav", 5000, 0.05);

  GrooveRenderRequest q;
  q.patternJson = R"({"kick":[1,0,0,0,0,0,0,0,1,0,1,0,0,0,0,0],)"
                  R"("snare":[0,0,0,0,1,0,0,0,0,0,0,0,1,0,0,0],"hihat":[1,0,1,0,1,0,1,0,1,0,1,0,1,0,1,0]})";
  q.stepsPerBeat = 4;
  q.bpm = 120;
  q.beatsPerBar = 4;
  q.totalBars = static_cast<int>(minutes * 60 * 120 / 60 / 4);
  using rhythm::DrumSlot;
  q.samplePaths[static_cast<std::size_t>(DrumSlot::kickLoud)] = (root / "kick.wav").string();
  q.samplePaths[static_cast<std::size_t>(DrumSlot::snare)] = (root / "snare.wav").string();
  q.samplePaths[static_cast<std::size_t>(DrumSlot::hihatAlone)] = (root / "hat.wav").string();
  engine.ensureAudioContext();
  engine.renders();

  const auto onDisk = [&](const std::string& uri) {
    auto parts = opfsPathParts(uri);
    fs::path p = root;
    if (parts.ok())
      for (const auto& s : *parts) p /= s;
    return p;
  };
  // One render from a reset high-water mark; its file, or none.
  const auto measure = [&](const char* what, const std::function<void(RenderDone)>& render) -> std::optional<fs::path> {
    const long before = statusKb("VmRSS");
    const bool reset = resetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    bool done = false;
    std::optional<RenderResult> out;
    render([&](std::optional<RenderResult> r) {
      out = std::move(r);
      done = true;
    });
    while (!done) {
      engine.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long peak = statusKb("VmHWM");
    if (!out) {
      std::fprintf(stderr, "%s: the render failed\n", what);
      return std::nullopt;
    }
    const fs::path file = onDisk(out->uri);
    const auto fileBytes = static_cast<double>(fs::file_size(file));
    const double peakBytes = static_cast<double>(peak - before) * 1024;
    std::printf("%s, %.0f min stereo WAV at 48 kHz: %.1f s, file %.1f MB (%s)\n", what, minutes, sec, fileBytes / 1e6,
                out->uri.c_str());
    std::printf("  peak above the start %.1f MB = %.2f x the file%s\n", peakBytes / 1e6, peakBytes / fileBytes,
                reset ? "" : " (high-water mark not reset: the figure includes the set-up)");
    return file;
  };
  auto groove = measure("groove bounce", [&](RenderDone d) { engine.renders().renderGroove(q, std::move(d)); });
  if (!groove) return 1;
  if (argc > 2) fs::copy_file(*groove, argv[2], fs::copy_options::overwrite_existing);
  // A trim of the whole bounce decodes it first: that decode, not the file written, sets its peak.
  const auto source = (root / "bounce.wav").string();
  fs::rename(*groove, source);
  if (!measure("trim of that file", [&](RenderDone d) { engine.renders().trimRecording(source, 0, minutes * 60 + 1, std::move(d)); }))
    return 1;
  fs::remove_all(root);
  return 0;
}
