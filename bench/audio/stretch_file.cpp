// The export job's stretch as a command, for a whole-process comparison with soundstretch on the same
// file (bench/audio/stretch-vs-soundstretch):
//   bench_stretch_file IN.wav OUT.wav TEMPO_PERCENT PITCH_SEMITONES
// reads IN (16-bit PCM WAV) at its own rate, changes tempo by TEMPO_PERCENT (-20: 0.8 times as
// fast) and pitch by PITCH_SEMITONES, writes a 16-bit WAV to OUT and prints the job's own time
// ("job_ms"). It links the export job alone, not the decoder or the engine, so starting it costs
// what soundstretch's start costs and not the loading of a hundred libraries.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "audio/export_job.h"

namespace {

struct Pcm {
  tq::audio::Channels channels;
  double sampleRate = 0;
};

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The "fmt " and "data" chunks of a 16-bit PCM (or extensible PCM) WAV; none for anything else.
std::optional<Pcm> readWav16(const std::vector<std::uint8_t>& b) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  int channels = 0, bits = 0;
  double rate = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = le32(&b[at + 4]);
    const std::size_t body = at + 8;
    if (size > b.size() - body) return std::nullopt;
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
      const auto format = le16(&b[body]);
      if (format != 1 && format != 0xFFFE) return std::nullopt;
      channels = le16(&b[body + 2]);
      rate = le32(&b[body + 4]);
      bits = le16(&b[body + 14]);
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      if (channels <= 0 || bits != 16 || rate <= 0) return std::nullopt;
      Pcm pcm;
      pcm.sampleRate = rate;
      const std::size_t frames = size / (2 * static_cast<std::size_t>(channels));
      pcm.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
      for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
          pcm.channels[static_cast<std::size_t>(c)][i] =
              static_cast<std::int16_t>(le16(&b[body + 2 * (i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c))])) / 32768.f;
      return pcm;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s IN.wav OUT.wav TEMPO_PERCENT PITCH_SEMITONES\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto pcm = readWav16(bytes);
  if (!pcm) {
    std::fprintf(stderr, "%s: not a 16-bit PCM WAV file\n", argv[1]);
    return 1;
  }
  tq::audio::ExportJob job{std::move(pcm->channels), pcm->sampleRate, 1 + std::atof(argv[3]) / 100,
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
