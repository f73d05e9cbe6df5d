// Importing 200 files of 5 MB each into an empty playlist, in a library holding 50 older backings
// without a hash: the import's wall time and the main thread's longest gap between 1 ms ticks (goal
// under 16 ms), with the longest stretch the main thread itself ran. Files are hashed and copied on
// the shared pool, as in the program; the decode check reads the WAV header on the pool (the engine's
// own probe runs there too). Run: build/bin/bench_playlists_import
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "on_pool.h"
#include "playlists/track_import.h"
#include "timed_import.h"
#include "webview/private_files.h"

using namespace tq;
using namespace tq::playlists;

namespace {

constexpr int kFiles = 200;
constexpr qint64 kBytes = 5 * 1024 * 1024;

void BM_ImportFolder(benchmark::State& state) {
  (void)bench::benchApp();
  for (auto _ : state) {
    state.PauseTiming();
    bench::ImportRig rig("bench-playlists", kFiles, kBytes);
    for (int i = 0; i < 50; ++i) {
      const QString file = QStringLiteral("old%1.wav").arg(i);
      (void)rig.files.writeAsBytes("opfs://Documents/backings/" + file, bench::wavOf(100'000 + i, 9000 + i));
      rig.db.repo->createBacking({file, file, "opfs://Documents/backings/" + file});
    }
    const Id playlist = rig.playlists.createPlaylist("Bench");
    TrackImportDeps deps = rig.deps();
    webview::PrivateFileSystem& fs = rig.fs;
    deps.probe = [&fs](const QString& uri, std::function<void(std::optional<double>)> done) {
      const auto path = hostPathOf(&fs, uri);
      bench::onPool([path] {
        QFile f(QString::fromStdString(path ? path->string() : std::string()));
        if (!f.open(QIODevice::ReadOnly)) return Json();
        const QByteArray head = f.read(44);
        return head.startsWith("RIFF") ? Json((f.size() - 44) / (44100.0 * 4)) : Json();
      }, [done](Json sec) { done(sec.is_number() ? std::optional<double>(sec.get<double>()) : std::nullopt); });
    };
    const bench::TimedImport run = bench::runTimedImport(state, deps, playlist, rig.list);
    state.counters["wall_s"] = run.wallSec;
    state.counters["longest_gap_ms"] = run.longestGapMs;
    state.counters["longest_busy_ms"] = run.longestBusyMs;
    state.counters["added"] = run.result ? run.result->added : -1;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportFolder)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
