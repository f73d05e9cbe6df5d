// tq_sf2subset <source.sf2> <output.sf2> <name> <bank:program[@centibels]>...
// Writes a SoundFont 2 file holding only the given presets of the source bank, with the instruments
// and samples they reach; the build makes the program's banks with it. "@centibels" adds that much
// attenuation to the preset's zones (negative: louder).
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
  struct Offset {
    int bank, program, centibels;
  };
  std::vector<Offset> offsets;
  for (int i = 4; i < argc; ++i) {
    int bank = 0, program = 0, centibels = 0;
    char tail = 0;
    const int read = std::sscanf(argv[i], "%d:%d@%d%c", &bank, &program, &centibels, &tail);
    if ((read != 2 && read != 3) || bank < 0 || bank > 128 || program < 0 || program > 127 || centibels < -1440 ||
        centibels > 1440) {
      std::fprintf(stderr, "tq_sf2subset: not a bank:program[@centibels]: %s\n", argv[i]);
      return 2;
    }
    presets.emplace_back(bank, program);
    if (read == 3) offsets.push_back({bank, program, centibels});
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
  for (const Offset& o : offsets) tq::audio::offsetPresetAttenuation(*draft, o.bank, o.program, o.centibels);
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
