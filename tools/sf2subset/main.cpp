// tq_sf2subset <source.sf2> <output.sf2> <name> <bank:program>...
// Writes a SoundFont 2 file holding only the given presets of the source bank, with the instruments
// and samples they reach; the build makes the program's banks with it.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/sf2_bank.h"
#include "audio/sf2_writer.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: tq_sf2subset <source.sf2> <output.sf2> <name> <bank:program>...\n");
    return 2;
  }
  std::vector<std::pair<int, int>> presets;
  for (int i = 4; i < argc; ++i) {
    int bank = 0, program = 0;
    char tail = 0;
    if (std::sscanf(argv[i], "%d:%d%c", &bank, &program, &tail) != 2 || bank < 0 || bank > 128 || program < 0 ||
        program > 127) {
      std::fprintf(stderr, "tq_sf2subset: not a bank:program: %s\n", argv[i]);
      return 2;
    }
    presets.emplace_back(bank, program);
  }
  auto source = tq::audio::Sf2Bank::fromFile(argv[1]);
  if (!source) {
    std::fprintf(stderr, "tq_sf2subset: %s: %s\n", argv[1], source.reason().c_str());
    return 1;
  }
  auto draft = tq::audio::sf2Subset((*source)->chunks(), presets);
  if (!draft) {
    std::fprintf(stderr, "tq_sf2subset: %s: %s\n", argv[1], draft.reason().c_str());
    return 1;
  }
  draft->bankName = argv[3];
  const auto bytes = tq::audio::writeSf2(*draft);
  const std::string tmp = std::string(argv[2]) + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "tq_sf2subset: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "tq_sf2subset: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
