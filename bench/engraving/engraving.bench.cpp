/*
 * Times three stages of drawing a four-track score: layout plus engraving of the first system, the
 * same for every system, and painting one engraved system. The benchmarks share one static score
 * and one set of layout options, and each calls app() before its loop so the Qt application and
 * music font are set up outside the timing.
 */
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "engraving/draw.h"
#include "engraving/layout.h"
#include "engraving/smufl.h"
#include "support/gp_writer.h"

namespace {

using namespace tq;

// The song bench_notation reads, with its repeats.
const notation::Score& song() {
  static const notation::Score s = [] {
    notation::Score score = notation::testing::exampleSong(4, 200);
    // Repeats open at bars 0, 8, ... 192 and close three bars later, the last at 195, inside the
    // 200.
    for (int b = 0; b < 200; b += 8) {
      score.masterBars[static_cast<std::size_t>(b)].repeatStart = true;
      score.masterBars[static_cast<std::size_t>(b + 3)].repeatCount = 2;
    }
    return score;
  }();
  return s;
}

void app() {
  // Qt keeps a reference to argc and uses argv for as long as the application lives, so these are
  // static; the application is never deleted.
  static int argc = 1;
  static char name[] = "bench_engraving";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) {
    // Must come before the constructor, which picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
  }
  engraving::MusicFont::bravura();
}

engraving::LayoutOptions allTracks() {
  engraving::LayoutOptions o;
  o.width = 1232;  // a 1280-wide window less its margins
  o.barsPerRow = 4;
  o.tracks = {0, 1, 2, 3};
  return o;
}

// From the score model to the first system's marks, ready to paint.
void BM_FirstSystemReady(benchmark::State& state) {
  app();
  for (auto _ : state) {
    engraving::ScoreLayout layout(song(), allTracks());
    auto marks = engraving::engraveSystem(layout, 0);
    benchmark::DoNotOptimize(marks);
  }
}

// Every system laid out and engraved.
void BM_WholeScoreEngraved(benchmark::State& state) {
  app();
  std::size_t systems = 0;
  for (auto _ : state) {
    engraving::ScoreLayout layout(song(), allTracks());
    systems = layout.systems().size();
    for (const auto& s : layout.systems()) {
      auto marks = engraving::engraveSystem(layout, s.index);
      benchmark::DoNotOptimize(marks);
    }
  }
  state.counters["systems"] = static_cast<double>(systems);
}

// One system of four tracks painted into a 1232-pixel-wide image, as a list item paints it.
void BM_PaintOneSystem(benchmark::State& state) {
  app();
  engraving::ScoreLayout layout(song(), allTracks());
  const auto marks = engraving::engraveSystem(layout, 1);
  const auto& s = layout.systems()[1];
  // The cast truncates, so the extra pixel covers a fractional size: 1232.5 gives 1233.
  QImage image(static_cast<int>(s.width) + 1, static_cast<int>(s.height) + 1, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // The image is reused, so each pass clears the last one's marks, and the clear is timed too.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    engraving::paintMarks(painter, marks);
  }
  state.counters["marks"] = static_cast<double>(marks.marks.size());
}

BENCHMARK(BM_FirstSystemReady)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeScoreEngraved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintOneSystem)->Unit(benchmark::kMillisecond);

}  // namespace
