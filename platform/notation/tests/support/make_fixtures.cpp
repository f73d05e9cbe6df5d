// Writes the Guitar Pro fixtures of the tests into a folder, to be checked with MuseScore:
//   make_notation_fixtures <folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/gp_writer.h"
#include "support/gpif_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  auto song = tq::notation::testing::structureSong();
  for (int version : {3, 4, 5}) {
    auto bytes = tq::notation::testing::guitarProOf(song, version);
    std::ofstream(folder + "/structure.gp" + std::to_string(version), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write("structure.gpx", tq::notation::testing::gpxOf(song));
  write("structure.gp", tq::notation::testing::gpOf(song));
  write("demo-oh-susanna.gp", tq::notation::testing::gpOf(tq::notation::testing::ohSusannaDemo()));
  // The song the benchmarks read and engrave: 200 bars, 4 tracks.
  write("example-4x200.gp5", tq::notation::testing::guitarProOf(tq::notation::testing::exampleSong(4, 200), 5));
  return 0;
}
