// A three-minute song split end to end, as the studio will ask for it: decoded, uploaded, separated
// by the real program on 2 threads, read back and encoded to four MP3s, all through the real host
// in this process. Reports the wall time, the separation's own time (from the start request to the
// finished event), the peak memory of this process and of the separation program, and the longest
// the main thread went without running its event loop (a 1 ms timer's longest gap) beside the most
// processor time it spent between two of those ticks, and on
// standard error the longest gaps with what the main thread delivered during each.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <fstream>

#include "main_thread_gaps.h"
#include "stemsplit_testing/host_rig.h"

namespace {

using namespace tq;
using namespace tq::stemsplit;

// A plain function: a lambda coroutine's captures would die before it resumes.
QCoro::Task<> splitInto(StemJobStore& job, QString song, std::optional<StemSong>& split, bool& done) {
  const QString name = QStringLiteral("Bench");
  const std::optional<QString> key = QStringLiteral("bench");
  auto result = co_await job.start(song, name, key, 180.0);
  split = std::move(result);
  done = true;
}

void BM_SplitThreeMinuteSong(benchmark::State& state) {
  test_support::TempDir programs("tq-split-bench");
  // The host picks threads from the machine; the bench pins them to 2.
  const auto program = testing::writeProgram(programs.path(), "two-threads",
                                             "set -- \"$1\" \"$2\" \"$3\" \"$4\" \"$5\" --threads 2 --four-stems\n"
                                             "exec '" TQ_STEMS_PROGRAM "' \"$@\"");
  for (auto _ : state) {
    testing::HostRig rig({.separationProgram = program});
    const QString song = QStringLiteral("opfs://Documents/songs/three-minutes.mp3");
    if (!testing::writeSong(*rig.files, song, 180)) return state.SkipWithError("the song could not be written");

    double startedMs = 0, finishedMs = 0;
    (void)rig.host->listen("stems-finished", [&](const Json&) { finishedMs = processClock().monotonicMs(); });
    StemJobStore& job = rig.client->job();
    tq::bench::MainThreadGaps gaps([&job] {
      return job.phase().toStdString() + " " + std::to_string(std::lround(job.progress() * 100)) + "%";
    });

    bool done = false;
    std::optional<StemSong> split;
    const double t0 = processClock().monotonicMs();
    gaps.start();
    splitInto(job, song, split, done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double wallMs = processClock().monotonicMs() - t0;
    gaps.stop();
    gaps.print(stderr);
    double firstWriteMs = 0;
    for (const auto& s : rig.host->sent) {
      if (s.name == "stems_start") startedMs = s.atMs;
      if (s.name == "stems_write" && firstWriteMs == 0) firstWriteMs = s.atMs;
    }
    if (!split) return state.SkipWithError(rig.client->job().error().value_or(QStringLiteral("failed")).toStdString().c_str());

    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const double separationMs = finishedMs - startedMs;
    state.SetIterationTime(wallMs / 1000);
    state.counters["wall_s"] = wallMs / 1000;
    state.counters["separation_s"] = separationMs / 1000;
    state.counters["decode_s"] = (firstWriteMs - t0) / 1000;
    state.counters["upload_s"] = (startedMs - firstWriteMs) / 1000;
    state.counters["stems_s"] = (t0 + wallMs - finishedMs) / 1000;
    state.counters["whole_over_separation"] = wallMs / separationMs;
    state.counters["ui_longest_gap_ms"] = gaps.longestMs();
    state.counters["ui_longest_busy_ms"] = gaps.longestBusyMs();
    state.counters["peak_rss_MiB"] = static_cast<double>(self.ru_maxrss) / 1024;
    state.counters["separator_peak_rss_MiB"] = static_cast<double>(children.ru_maxrss) / 1024;
  }
}
BENCHMARK(BM_SplitThreeMinuteSong)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
