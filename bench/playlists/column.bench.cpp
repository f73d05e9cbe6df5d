// Filling a playlist with 5,000 files through the import while the column's model follows every
// change, then one Alt+Down in it: the fill's wall time and the main thread's longest gap between
// 1 ms ticks (goal: within 60 s, no gap over 100 ms), and the move's time from the key to the
// column's rows changed (goal under 16 ms). Files are small WAVs, hashed and copied on the shared
// pool as in the program. Run: build/bin/bench_playlists_column
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "on_pool.h"
#include "playlists/playlist_column.h"
#include "playlists/track_import.h"
#include "timed_import.h"
#include "webview/private_files.h"

using namespace tq;
using namespace tq::playlists;

namespace {

constexpr int kFiles = 5000;

void BM_FillColumnAndMoveOne(benchmark::State& state) {
  (void)bench::benchApp();
  for (auto _ : state) {
    state.PauseTiming();
    db::testing::TestDatabase db("bench-column");
    const auto root = db.dir / "data";
    std::filesystem::create_directories(root / "Documents" / "backings");
    webview::PrivateFileSystem fs(root);
    foundation::AppFiles files(&fs);
    PlaylistRepository playlists(*db.repo);
    PlaylistStore store(nullptr, true);
    store.hydrate();
    std::vector<TrackFile> list;
    std::filesystem::create_directories(db.dir / "folder");
    for (int i = 0; i < kFiles; ++i) {
      const auto path = db.dir / "folder" / ("song" + std::to_string(i) + ".wav");
      QFile f(QString::fromStdString(path.string()));
      (void)f.open(QIODevice::WriteOnly);
      f.write(bench::wavOf(44 + 4096, static_cast<std::uint32_t>(i)));
      list.push_back({QString::fromStdString(path.string()), QStringLiteral("song%1.wav").arg(i), std::nullopt});
    }
    const Id playlist = playlists.createPlaylist("Bench");
    TrackImportDeps deps;
    deps.playlists = &playlists;
    deps.fs = &fs;
    deps.import.files = &files;
    deps.background = &bench::onPool;
    QString playing;
    PlaylistColumnDeps column;
    column.playlists = &playlists;
    column.store = &store;
    column.import = deps;
    column.activeBackingId = [&playing] { return playing; };
    column.studioHasTrack = [&playing] { return !playing.isEmpty(); };
    PlaylistColumnModel model(column);

    // The column's last refresh after the last row is part of the fill.
    const bench::TimedImport run = bench::runTimedImport(state, deps, playlist, list, [] {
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
