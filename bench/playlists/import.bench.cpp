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
#include <random>

#include "../stems/main_thread_gaps.h"
#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "on_pool.h"
#include "playlists/track_import.h"
#include "webview/private_files.h"

using namespace tq;
using namespace tq::playlists;

namespace {

constexpr int kFiles = 200;
constexpr qint64 kBytes = 5 * 1024 * 1024;

QByteArray wavOf(qint64 bytes, std::uint32_t seed) {
  QByteArray out(bytes, Qt::Uninitialized);
  std::mt19937 gen(seed);
  auto* words = reinterpret_cast<std::uint32_t*>(out.data());
  for (qint64 i = 0; i < bytes / 4; ++i) words[i] = gen();
  const auto put = [&](int at, const char* text) { std::memcpy(out.data() + at, text, 4); };
  const auto u32 = [&](int at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  const auto u16 = [&](int at, std::uint16_t v) { std::memcpy(out.data() + at, &v, 2); };
  put(0, "RIFF"), u32(4, static_cast<std::uint32_t>(bytes - 8)), put(8, "WAVE"), put(12, "fmt "), u32(16, 16);
  u16(20, 1), u16(22, 2), u32(24, 44100), u32(28, 44100 * 4), u16(32, 4), u16(34, 16);
  put(36, "data"), u32(40, static_cast<std::uint32_t>(bytes - 44));
  return out;
}

void BM_ImportFolder(benchmark::State& state) {
  (void)bench::benchApp();
  for (auto _ : state) {
    state.PauseTiming();
    db::testing::TestDatabase db("bench-playlists");
    const auto root = db.dir / "data";
    std::filesystem::create_directories(root / "Documents" / "backings");
    webview::PrivateFileSystem fs(root);
    foundation::AppFiles files(&fs);
    PlaylistRepository playlists(*db.repo);
    for (int i = 0; i < 50; ++i) {
      const QString file = QStringLiteral("old%1.wav").arg(i);
      (void)files.writeAsBytes("opfs://Documents/backings/" + file, wavOf(100'000 + i, 9000 + i));
      db.repo->createBacking({file, file, "opfs://Documents/backings/" + file});
    }
    std::vector<TrackFile> list;
    std::filesystem::create_directories(db.dir / "folder");
    for (int i = 0; i < kFiles; ++i) {
      const auto path = db.dir / "folder" / ("song" + std::to_string(i) + ".wav");
      QFile f(QString::fromStdString(path.string()));
      (void)f.open(QIODevice::WriteOnly);
      f.write(wavOf(kBytes, static_cast<std::uint32_t>(i)));
      list.push_back({QString::fromStdString(path.string()), QStringLiteral("song%1.wav").arg(i), std::nullopt});
    }
    const Id playlist = playlists.createPlaylist("Bench");
    TrackImportDeps deps;
    deps.playlists = &playlists;
    deps.fs = &fs;
    deps.import.files = &files;
    deps.background = &bench::onPool;
    deps.probe = [&fs](const QString& uri, std::function<void(std::optional<double>)> done) {
      const auto path = hostPathOf(&fs, uri);
      bench::onPool([path] {
        QFile f(QString::fromStdString(path ? path->string() : std::string()));
        if (!f.open(QIODevice::ReadOnly)) return Json();
        const QByteArray head = f.read(44);
        return head.startsWith("RIFF") ? Json((f.size() - 44) / (44100.0 * 4)) : Json();
      }, [done](Json sec) { done(sec.is_number() ? std::optional<double>(sec.get<double>()) : std::nullopt); });
    };
    int step = 0;
    bench::MainThreadGaps gaps([&step] { return "file " + std::to_string(step); });
    TrackImportOptions options;
    options.onProgress = [&step](int done, int) { step = done; };
    QEventLoop loop;
    std::optional<TrackImportResult> result;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    gaps.start();
    QTimer::singleShot(0, [&] {
      importTracksIntoPlaylist(deps, playlist, list, options, [&](TrackImportResult r) {
        result = r;
        loop.quit();
      });
    });
    loop.exec();
    gaps.stop();
    const double wallSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    state.counters["wall_s"] = wallSec;
    state.counters["longest_gap_ms"] = gaps.longestMs();
    state.counters["longest_busy_ms"] = gaps.longestBusyMs();
    state.counters["added"] = result ? result->added : -1;
    gaps.print(stderr, 3);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportFolder)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
