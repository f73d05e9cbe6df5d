/*
 * Times decoding one generated song from four Guitar Pro encodings, and turning that song into a
 * timeline and MIDI events. All cases share a single score, so the read figures compare formats
 * rather than content. Each encoding is made in memory before its timed loop starts, which keeps
 * the writers and the disk out of the result.
 */
#include <benchmark/benchmark.h>

#include "notation/midi.h"
#include "notation/read.h"
#include "notation/timeline.h"
#include "support/gp_writer.h"
#include "support/gpif_writer.h"

namespace {

using namespace tq::notation;

const Score& song() {
  static const Score s = [] {
    Score score = testing::exampleSong(4, 200);
    // Every eighth bar opens a four-bar repeat: b = 8 marks bar 8 as the start and puts the count
    // on bar 11. The last b is 192, so its end, 195, stays within the 200 bars.
    for (int b = 0; b < 200; b += 8) {
      score.masterBars[static_cast<std::size_t>(b)].repeatStart = true;
      score.masterBars[static_cast<std::size_t>(b + 3)].repeatCount = 2;
    }
    return score;
  }();
  return s;
}

void readFile(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  for (auto _ : state) {
    auto score = readScore(bytes);
    if (!score) state.SkipWithError(score.reason().c_str());
    benchmark::DoNotOptimize(score);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_ReadGuitarPro5(benchmark::State& state) { readFile(state, testing::guitarProOf(song(), 5)); }
void BM_ReadGuitarPro3(benchmark::State& state) { readFile(state, testing::guitarProOf(song(), 3)); }
void BM_ReadGuitarPro7(benchmark::State& state) { readFile(state, testing::gpOf(song())); }
void BM_ReadGuitarPro6(benchmark::State& state) { readFile(state, testing::gpxOf(song())); }

void BM_TimelineAndMidi(benchmark::State& state) {
  for (auto _ : state) {
    Timeline timeline(song());
    auto midi = generateMidi(song(), timeline);
    benchmark::DoNotOptimize(midi);
  }
}

BENCHMARK(BM_ReadGuitarPro5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGuitarPro3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGuitarPro7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGuitarPro6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineAndMidi)->Unit(benchmark::kMillisecond);

}  // namespace
