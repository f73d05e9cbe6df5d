/*
 * Times a full relayout of a 200-bar chart as its width flips between two values. The measures are
 * parsed once into a static and the endings are found before the loop, so the timed part is
 * choosing one chord size for the whole chart and then laying out each bar with it.
 */
#include <benchmark/benchmark.h>

#include "charts/chart_layout.h"
#include "charts/ireal_music.h"

namespace {

using namespace tq::charts;

// 200 bars of long symbols, sections, endings, repeats and signs, two chords in every other bar.
const std::vector<ChartMeasure>& chart200() {
  static const std::vector<ChartMeasure> measures = [] {
    QString music;
    const char* eight = "{*AC7#9b13 F#-7b5/C |Bb7#11b9 |E-7 A7b9 |D-9 |G13sus G7b9 |C^7 <x3>|N1Ab7#11 |Db^7 }";
    for (int i = 0; i < 25; ++i) music += QString::fromLatin1(eight);
    music += QStringLiteral(" Z");
    return cellsToMeasures(tokenizeIrealMusic(music));
  }();
  return measures;
}

// One relayout as the view makes it when its width changes: the chord size, then each bar.
void BM_RelayoutOnResize(benchmark::State& state) {
  const auto& measures = chart200();
  const std::vector<EndingGroup> endings = endingGroups(measures);
  const int perRow = 4;
  double width = 1232;
  for (auto _ : state) {
    width = width == 1232 ? 900 : 1232;  // every pass is a new width
    // With four bars a row, a width of 900 gives bars of (900 - 30) / 4 = 217.5, and 1232 gives
    // 300.5.
    const double barW = (width - 30) / perRow;
    ChordSizingInput in;
    in.measures = &measures;
    in.barW = barW;
    in.base = 28;
    in.eighthsAt = [](int) { return 8; };
    in.timeSigOutsideAt = [&](int i) { return i % perRow == 0; };
    in.isLastAt = [&](int i) { return i % perRow == perRow - 1; };
    const ChordSizing sizing = chartChordSizing(in);
    double sum = 0;
    for (size_t i = 0; i < measures.size(); ++i) {
      BarLayoutInput bar;
      bar.measure = &measures[i];
      bar.width = barW;
      bar.chordSize = sizing.size;
      bar.index = static_cast<int>(i);
      for (const EndingGroup& g : endings) {
        // Both ends of the range count. The scan does not stop at a match, so where groups overlap
        // the later one wins.
        if (bar.index >= g.start && bar.index <= g.end) bar.ending = g;
      }
      bar.barNumber = bar.index % perRow == 0 ? std::optional<int>(bar.index + 1) : std::nullopt;
      bar.timeSigOutside = bar.index % perRow == 0;
      bar.chordEighths = chordEighths(measures[i]);
      bar.atPositions = bar.chordEighths && sizing.positions[i];
      sum += barLayout(bar).chordSize;
    }
    // The sum draws on every bar's result, which keeps the optimizer from dropping the layout
    // work.
    benchmark::DoNotOptimize(sum);
  }
  state.counters["bars"] = static_cast<double>(measures.size());
}
BENCHMARK(BM_RelayoutOnResize)->Unit(benchmark::kMillisecond);

}  // namespace
