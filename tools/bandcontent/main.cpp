// tq_bandcontent <patterns index.json> <cells index.json> <source.txt>...: the band's written patterns
// and meter cells, compiled to the two index files the arranger loads.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bandcontent/compile.h"

namespace {

// A folder that can't be created isn't reported by itself; the open below then fails and the
// result is false. Binary mode keeps line ends the same on every platform.
bool writeFile(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tq_bandcontent <patterns.json> <cells.json> <source.txt>...\n");
    return 2;
  }
  std::vector<tq::bandcontent::SourceFile> files;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    files.push_back({argv[i], text.str()});
  }
  // The sources are all read before compiling, and nothing is written until the whole set has
  // compiled, so a bad source leaves existing index files as they were.
  const auto compiled = tq::bandcontent::compileSources(files);
  if (!compiled.ok()) {
    std::fprintf(stderr, "%s\n", compiled.reason().c_str());
    return 1;
  }
  // The cells are written only once the patterns have succeeded. dump(1) puts entries on their own
  // lines, indented by one space per level.
  if (!writeFile(argv[1], compiled->patterns.dump(1) + "\n") || !writeFile(argv[2], compiled->cells.dump(1) + "\n")) {
    std::fprintf(stderr, "the index files cannot be written\n");
    return 1;
  }
  return 0;
}
