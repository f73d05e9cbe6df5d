// The program's tempo detector on files, one line each: the file, the raw estimate, what the studio
// shows (folded, to 0.1) and the confidence. tempo-vs-aubio runs it beside aubio.
//   bench_detect_tempo FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/analysis.h"
#include "decoder/decoder.h"

using namespace tq;

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: bench_detect_tempo FILE...\n"), 2;
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = decoder::decodeAudio(bytes, 0);
    if (!decoded) {
      std::printf("%s error %s\n", argv[i], decoded.reason().c_str());
      ++failed;
      continue;
    }
    audiograph::AudioBuffer b(static_cast<int>(decoded->channels.size()), decoded->frames(), decoded->sampleRate);
    for (std::size_t c = 0; c < decoded->channels.size(); ++c) b.channels[c] = decoded->channels[c];
    const auto est = audio::detectTempoOf(b);
    std::printf("%s %.2f %.1f %.3f\n", argv[i], est.bpm, audio::foldTempo(est.bpm), est.confidence);
  }
  return failed ? 1 : 0;
}
