// The band's costs: one chorus of a 64-bar chart planned (goal under 5 ms), and twelve choruses of the
// 12-bar blues bounced offline through the arranger voices (goal over 50 times real time, reported as
// the counter "realtime").
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>

#include "assets/app_assets.h"
#include "band/arranger.h"
#include "band/styles.h"
#include "band_bounce.h"
#include "base/clock.h"
#include "charts/ireal_music.h"
#include "charts/measures.h"

namespace {

using namespace tq;

// Rhythm changes twice over: 64 bars with two chords in most of them.
const std::vector<charts::ChartMeasure>& chart64() {
  // Built on the first call and kept; the warm-up plan makes that call, so the parsing stays out
  // of the timed loop.
  static const std::vector<charts::ChartMeasure> measures = [] {
    const QString a = QStringLiteral("Bb^7 G-7 |C-7 F7 |D-7 G7 |C-7 F7 |F-7 Bb7 |Eb^7 Ab7 |D-7 G7 |C-7 F7 |");
    const QString b = QStringLiteral("D7 |D7 |G7 |G7 |C7 |C7 |F7 |F7 |");
    QString music = QStringLiteral("[");
    // The form A A B A is 32 bars, and two passes make 64: the 48 bars of A hold two chords, the
    // 16 of B one. The trailing bar line is then chopped, since the closing Z follows the last bar
    // directly.
    for (int i = 0; i < 2; ++i) music += QStringLiteral("*A") + a + QStringLiteral("*A") + a + QStringLiteral("*B") + b + QStringLiteral("*A") + a;
    music.chop(1);
    return charts::cellsToMeasures(charts::tokenizeIrealMusic(music + QStringLiteral(" Z")));
  }();
  return measures;
}

void BM_PlanChorus64Bars(benchmark::State& state) {
  band::setArrangerAssetReader(assets::appAssetByteArray);
  const band::Style& style = band::STYLES()[static_cast<size_t>(state.range(0))];
  state.SetLabel(style.id);
  int chorus = 1;
  band::planChorus(chart64(), style, QStringLiteral("bench"), chorus, {});  // loads the sets
  // The chorus number goes up with each pass, from 2 on, so the loop does not time one repeated
  // input.
  for (auto _ : state) benchmark::DoNotOptimize(band::planChorus(chart64(), style, QStringLiteral("bench"), ++chorus, {}));
}
// The argument indexes STYLES() with both ends included, so the table must hold at least twelve
// styles.
BENCHMARK(BM_PlanChorus64Bars)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);

void BM_BounceTwelveChoruses(benchmark::State& state) {
  int argc = 1;
  char name[] = "bench_band";
  char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);  // the drum bank is found beside the program
  const band::Style& style = *band::styleById(QStringLiteral("swing"));
  // Planned once, outside the timing. 12 choruses of 12 bars of 4 beats are 576 beats, or 288 s at
  // 120 bpm, so the goal means a bounce in under about 5.8 s.
  const auto planned = bandbench::bandRequest(bandbench::bluesChart(QStringLiteral("4/4")), style, 12, {}, 120, 1);
  QTemporaryDir caches;
  SystemClock clock;
  double audioSec = 0, wallSec = 0;
  for (auto _ : state) {
    audio::TarvelloAudio engine(
        [] { return std::static_pointer_cast<audiograph::Context>(audiograph::OfflineContext::create(2, 128, 48000)); }, clock);
    engine.setAssetReader([](std::string_view key) { return assets::appAssetBytes(key); });
    engine.setOpfsResolver([root = std::filesystem::path(caches.path().toStdString())](const std::vector<std::string>& parts) -> Result<std::filesystem::path> {
      auto p = root;
      for (const auto& s : parts) p /= s;
      return p;
    });
    // The engine is built and wired before this clock starts: "realtime" covers the bounce alone,
    // while the benchmark's own time includes the setup.
    const auto started = std::chrono::steady_clock::now();
    const auto result = bandbench::bounce(engine, planned.request);
    wallSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!result) {
      state.SkipWithError("the bounce failed");
      return;
    }
    audioSec += result->durationSec;
  }
  state.counters["audio_s"] = audioSec / static_cast<double>(state.iterations());
  state.counters["realtime"] = audioSec / wallSec;
}
// Wall time, because bounce() sleeps between pumps and this thread's CPU time would leave that
// waiting out.
BENCHMARK(BM_BounceTwelveChoruses)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
