// Filling a playlist with 5,000 files through the import while the column's model follows every
// change, then one Alt+Down in it: the fill's wall time and the main thread's longest gap between
// 1 ms ticks (goal: within 60 s, no gap over 100 ms), and the move's time from the key to the
// column's rows changed (goal under 16 ms). Files are small WAVs, hashed and copied on the shared
// pool as in the program. Run: build/bin/bench_playlists_column
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "playlists/playlist_column.h"
#include "playlists/track_import.h"
#include "timed_import.h"

using namespace tq;
using namespace tq::playlists;

namespace {

constexpr int kFiles = 5000;

void BM_FillColumnAndMoveOne(benchmark::State& state) {
  (void)bench::benchApp();
  for (auto _ : state) {
    state.PauseTiming();
    bench::ImportRig rig("bench-column", kFiles, 44 + 4096);
    PlaylistStore store(nullptr, true);
    store.hydrate();
    const Id playlist = rig.playlists.createPlaylist("Bench");
    const TrackImportDeps deps = rig.deps();
    QString playing;
    PlaylistColumnDeps column;
    column.playlists = &rig.playlists;
    column.store = &store;
    column.import = deps;
    column.activeBackingId = [&playing] { return playing; };
    column.studioHasTrack = [&playing] { return !playing.isEmpty(); };
    PlaylistColumnModel model(column);

    // The column's last refresh after the last row is part of the fill.
    const bench::TimedImport run = bench::runTimedImport(state, deps, playlist, rig.list, [] {
      for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    });
    auto* rows = qobject_cast<PlaylistRowsModel*>(model.mainModel());
    const int shown = rows ? rows->count() : -1;
    double moveMs = -1;
    if (rows && shown > 2) {
      playing = rows->get(shown / 2).value("backingId").toString();
      const int before = rows->revision();
      QElapsedTimer moving;
      moving.start();
      (void)model.movePlaying(1);  // Alt+Down
      while (rows->revision() == before && moving.elapsed() < 5000) QCoreApplication::processEvents();
      moveMs = static_cast<double>(moving.nsecsElapsed()) / 1e6;
    }
    state.counters["wall_s"] = run.wallSec;
    state.counters["longest_gap_ms"] = run.longestGapMs;
    state.counters["longest_busy_ms"] = run.longestBusyMs;
    state.counters["added"] = run.result ? run.result->added : -1;
    state.counters["rows"] = shown;
    state.counters["move_ms"] = moveMs;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FillColumnAndMoveOne)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
