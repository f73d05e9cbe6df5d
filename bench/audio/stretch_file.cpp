// The export job's stretch as a command, for a whole-process comparison with soundstretch on the same
// file (bench/audio/stretch-vs-soundstretch):
//   bench_stretch_file IN.wav OUT.wav TEMPO_PERCENT PITCH_SEMITONES
// reads IN at its own rate, changes tempo by TEMPO_PERCENT (-20: 0.8 times as fast) and pitch by
// PITCH_SEMITONES, writes a 16-bit WAV to OUT and prints the job's own time ("job_ms").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "decoder/decoder.h"
#include "audio/export_job.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s IN.wav OUT.wav TEMPO_PERCENT PITCH_SEMITONES\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto decoded = tq::decoder::decodeAudio(bytes, 0);
  if (!decoded.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], decoded.reason().c_str());
    return 1;
  }
  tq::audio::ExportJob job{std::move(decoded->channels), decoded->sampleRate, 1 + std::atof(argv[3]) / 100,
                           std::atof(argv[4]) * 100, "wav"};
  const auto t0 = std::chrono::steady_clock::now();
  auto result = tq::audio::runExportJob(job);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!result.ok()) {
    std::fprintf(stderr, "%s\n", result.reason().c_str());
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary)
      .write(reinterpret_cast<const char*>(result->bytes.data()), static_cast<std::streamsize>(result->bytes.size()));
  std::printf("job_ms %.2f frames %zu\n", ms, result->frames);
  return 0;
}
