// Importing one 1 GB audio file as a backing, as the studio's Add backing track does: the import's
// wall time, the main thread's longest gap between 1 ms ticks (goal under 100 ms) and the process's
// peak memory. The copy runs on the shared pool, as in the program.
// Run: build/bin/bench_backing_import
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <fstream>

#include "../stems/main_thread_gaps.h"
#include "foundation/app_files.h"
#include "on_pool.h"
#include "studio/backing_import.h"
#include "test_support/temp_dir.h"
#include "webview/private_files.h"

using namespace tq;

namespace {

// A whole number of the 1 MiB blocks written below, so the loop stops after exactly 1000 writes.
constexpr std::int64_t kBytes = 1000LL * 1024 * 1024;

void BM_ImportLargeBacking(benchmark::State& state) {
  (void)bench::benchApp();
  for (auto _ : state) {
    state.PauseTiming();
    test_support::TempDir dir("bench-backing-import");
    std::filesystem::create_directories(dir.path() / "data" / "Documents" / "backings");
    // Declared before files, which is given its address, so it is destroyed after it.
    webview::PrivateFileSystem fs(dir.path() / "data");
    foundation::AppFiles files(&fs);
    const auto source = dir.path() / "song.mp3";
    {
      // The inner scope closes the stream, so the whole file is flushed before the import opens
      // it.
      std::ofstream out(source, std::ios::binary);
      std::vector<char> block(1 << 20, 'x');
      for (std::int64_t done = 0; done < kBytes; done += static_cast<std::int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    studio::ImportDeps deps{&files, nullptr, {}};
    deps.background = &bench::onPool;
    // Shared by the progress callback, which sets it, and the gap label, which reads it: 0.375 is
    // shown as "copied 37%".
    double fraction = 0;
    deps.onProgress = [&fraction](double f) { fraction = f; };
    bench::MainThreadGaps gaps([&fraction] { return "copied " + std::to_string(static_cast<int>(fraction * 100)) + "%"; });
    QEventLoop loop;
    std::optional<studio::ImportResult> result;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    gaps.start();
    // The import starts from inside the running loop, because a quit() made before exec() would be
    // lost and the wait would never end.
    QTimer::singleShot(0, [&] {
      studio::importBackingFromUri(deps, QString::fromStdString("file://" + source.string()), "song.mp3", {},
                                   [&](studio::ImportResult r) {
                                     result = r;
                                     loop.quit();
                                   });
    });
    loop.exec();
    gaps.stop();
    const double wallSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["wall_s"] = wallSec;
    state.counters["longest_gap_ms"] = gaps.longestMs();
    state.counters["longest_busy_ms"] = gaps.longestBusyMs();
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200. It is the process's high-water mark, so
    // the setup above counts too.
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // A failed import still reports its times, and this 0 marks them as not a full copy.
    state.counters["ok"] = result && result->ok ? 1 : 0;
    gaps.print(stderr, 3);
    state.ResumeTiming();
  }
}
// One pass, since each writes the big source file again and the counters are overwritten, not
// summed.
BENCHMARK(BM_ImportLargeBacking)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
