// Writes a small valid bank (a stereo pair, a keyed mono zone with a filter and modulators) as the
// fuzzer's first seed.
#include <fstream>

#include "audio/sf2_writer.h"

using namespace tq::audio;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Sf2Draft d;
  for (std::uint16_t type : {4, 2, 1}) {
    Sf2SampleDraft s;
    s.name = "S";
    for (int i = 0; i < 64; ++i) s.frames.push_back(static_cast<std::int16_t>(i * 300));
    s.loopStart = 8;
    s.loopEnd = 56;
    s.type = type;
    d.samples.push_back(s);
  }
  d.instruments = {{"Pair", {{{{54, 1}, {53, 0}}, {}}, {{{54, 1}, {53, 1}}, {}}}},
                   {"Mono", {{{{43, 40 | (60 << 8)}, {8, 9000}, {53, 2}}, {{2, 8, -2400, 0, 0}}}}}};
  d.presets = {{"A", 0, 0, {{{{41, 0}}, {}}}}, {"B", 1, 0, {{{{43, 50 | (70 << 8)}}, {}}, {{{41, 1}}, {}}}}};
  const auto bytes = writeSf2(d);
  std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return 0;
}
