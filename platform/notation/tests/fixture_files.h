#pragma once
// The fixture files of the reader tests, and what a score plays, to hold one reader's result
// against another's or against a file another program wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "notation/midi.h"
#include "notation/timeline.h"

namespace tq::notation::testing {

inline std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(NOTATION_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every note the score plays: track, played tick and key, in order.
inline std::vector<std::tuple<int, std::int64_t, int>> playedNotes(const Score& score) {
  std::vector<std::tuple<int, std::int64_t, int>> out;
  Timeline timeline(score);
  ScoreMidi midi = generateMidi(score, timeline);
  for (std::size_t t = 0; t < midi.tracks.size(); ++t)
    for (const MidiEvent& e : midi.tracks[t])
      if (e.kind == MidiEvent::Kind::noteOn && e.data2 > 0 && e.channel < 16) out.emplace_back(static_cast<int>(t), e.tick, e.data1);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tq::notation::testing
