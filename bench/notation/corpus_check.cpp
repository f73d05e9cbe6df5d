// Reads every score file of a folder (by default the shared corpus beside the repository) and says
// how many were read and why the others were refused; then, for each song saved both as .gp5 and as
// .gp or .gpx, how many of the notes the .gp5 plays (track, played tick, key) the newer file plays too,
// and the same against the song's newest older file (.gp5, .gp4 or .gp3).
//   build/bin/bench_notation_corpus [folder] [-v]
// With -v it names every song whose formats disagree, with its first differing notes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "notation/midi.h"
#include "notation/read.h"
#include "notation/timeline.h"

namespace fs = std::filesystem;
using namespace tq::notation;

namespace {

using NoteKey = std::tuple<int, std::int64_t, int>;  // track, tick, key

std::multiset<NoteKey> notesOf(const Score& score) {
  std::multiset<NoteKey> out;
  Timeline timeline(score);
  ScoreMidi midi = generateMidi(score, timeline);
  for (std::size_t t = 0; t < midi.tracks.size(); ++t)
    for (const MidiEvent& e : midi.tracks[t])
      if (e.kind == MidiEvent::Kind::noteOn && e.data2 > 0 && e.channel < 16) out.insert({static_cast<int>(t), e.tick, e.data1});
  return out;
}

std::vector<std::uint8_t> bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = fs::path(NOTATION_SOURCE_ROOT) / ".." / "shared" / "corpus";
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-v") verbose = true;
    else folder = a;
  }
  if (!fs::is_directory(folder)) {
    std::printf("no corpus at %s: nothing checked\n", folder.string().c_str());
    return 0;
  }
  static const std::set<std::string> kExtensions = {".gp3", ".gp4", ".gp5", ".gpx", ".gp", ".musicxml", ".xml", ".mxl"};
  std::vector<fs::path> files;
  for (auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && kExtensions.count(entry.path().extension().string())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::map<std::string, std::pair<int, int>> byExtension;  // read, refused
  std::map<fs::path, std::multiset<NoteKey>> notes;
  int refused = 0;
  for (auto& path : files) {
    auto bytes = bytesOf(path);
    auto score = readScore(bytes);
    auto& counts = byExtension[path.extension().string()];
    if (!score) {
      ++counts.second;
      ++refused;
      std::printf("refused %s: %s\n", fs::relative(path, folder).string().c_str(), score.reason().c_str());
      continue;
    }
    ++counts.first;
    for (auto& line : score->leftOut) std::printf("left out of %s: %s\n", fs::relative(path, folder).string().c_str(), line.c_str());
    notes[path] = notesOf(*score);
  }
  std::printf("files read: %zu of %zu\n", files.size() - static_cast<std::size_t>(refused), files.size());
  for (auto& [ext, c] : byExtension) std::printf("  %-9s %d read, %d refused\n", ext.c_str(), c.first, c.second);

  // Each .gp and .gpx beside the song's .gp5; then beside its newest older file (.gp5, else .gp4, else .gp3).
  for (bool newestOnly : {true, false}) {
    std::size_t pairs = 0, agreeing = 0, reference = 0, matched = 0, extra = 0;
    for (auto& [path, newer] : notes) {
      if (path.extension() != ".gp" && path.extension() != ".gpx") continue;
      const std::vector<std::string> older = newestOnly ? std::vector<std::string>{".gp5"} : std::vector<std::string>{".gp5", ".gp4", ".gp3"};
      auto it = notes.end();
      for (auto& ext : older)
        if (it == notes.end()) it = notes.find(fs::path(path).replace_extension(ext));
      if (it == notes.end()) continue;
      const auto& old = it->second;
      std::vector<NoteKey> common, missing, added;
      std::set_intersection(old.begin(), old.end(), newer.begin(), newer.end(), std::back_inserter(common));
      std::set_difference(old.begin(), old.end(), newer.begin(), newer.end(), std::back_inserter(missing));
      std::set_difference(newer.begin(), newer.end(), old.begin(), old.end(), std::back_inserter(added));
      ++pairs;
      reference += old.size();
      matched += common.size();
      extra += added.size();
      if (missing.empty() && added.empty()) {
        ++agreeing;
        continue;
      }
      if (!verbose) continue;
      const std::string oldExt = it->first.extension().string(), newExt = path.extension().string();
      std::printf("differs %s vs %s: %zu of %zu notes shared, %zu missing, %zu extra\n", fs::relative(path, folder).string().c_str(),
                  oldExt.c_str(), common.size(), old.size(), missing.size(), added.size());
      for (std::size_t k = 0; k < std::min<std::size_t>(3, missing.size()); ++k)
        std::printf("    only %s: track %d tick %lld key %d\n", oldExt.c_str(), std::get<0>(missing[k]),
                    static_cast<long long>(std::get<1>(missing[k])), std::get<2>(missing[k]));
      for (std::size_t k = 0; k < std::min<std::size_t>(3, added.size()); ++k)
        std::printf("    only %s: track %d tick %lld key %d\n", newExt.c_str(), std::get<0>(added[k]),
                    static_cast<long long>(std::get<1>(added[k])), std::get<2>(added[k]));
    }
    std::printf("%s: %zu pairs read, %zu play the same notes; %zu of %zu notes (%.1f %%) played alike, %zu extra\n",
                newestOnly ? ".gp/.gpx vs .gp5" : ".gp/.gpx vs .gp5, .gp4 or .gp3", pairs, agreeing, matched, reference,
                reference ? 100.0 * static_cast<double>(matched) / static_cast<double>(reference) : 0.0, extra);
  }
  return 0;
}
