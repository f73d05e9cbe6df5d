// What the interface foundation costs per call: a key-value set (and how many file writes a burst
// of them makes), a text lookup with a placeholder, and one window-size event through the layout snapshot.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "base/clock.h"
#include "fake_timers.h"
#include "foundation/layout_snapshot.h"
#include "foundation/strings.h"
#include "test_support/fake_clock.h"
#include "webview/key_value_store.h"

namespace {

// What a set costs the calling (UI) thread; the file follows on the store's writer.
void KeyValueSet(benchmark::State& state) {
  QTemporaryDir dir;
  auto store = std::move(tq::webview::KeyValueStore::open(dir.path().toStdString() + "/app.json").value());
  for (int i = 0; i < state.range(0); ++i) (void)store->set("tq.key" + QString::number(i), QString(64, 'x'));
  int n = 0;
  for (auto _ : state) {
    auto status = store->set("tq.metronome.config", QString::number(n++));
    benchmark::DoNotOptimize(status);
  }
  (void)store->flush();
}
BENCHMARK(KeyValueSet)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

// 1,000 sets as fast as a slider drag can send them, then a flush: how many times the file is written.
void KeyValueBurstOfThousandSets(benchmark::State& state) {
  QTemporaryDir dir;
  auto store = std::move(tq::webview::KeyValueStore::open(dir.path().toStdString() + "/app.json").value());
  for (int i = 0; i < 200; ++i) (void)store->set("tq.key" + QString::number(i), QString(64, 'x'));
  (void)store->flush();
  std::uint64_t writes = 0;
  int n = 0;
  for (auto _ : state) {
    const std::uint64_t before = store->fileWrites();
    for (int i = 0; i < 1000; ++i) (void)store->set("tq.studio.gain", QString::number(n++));
    (void)store->flush();
    writes += store->fileWrites() - before;
  }
  state.counters["fileWritesPerBurst"] = benchmark::Counter(static_cast<double>(writes) / static_cast<double>(state.iterations()));
}
BENCHMARK(KeyValueBurstOfThousandSets)->Unit(benchmark::kMillisecond);

// How long after the last set of a burst its file write is done, with no flush: the most a kill -9
// right after a burst can lose.
void KeyValueBurstReachesTheDisk(benchmark::State& state) {
  QTemporaryDir dir;
  auto store = std::move(tq::webview::KeyValueStore::open(dir.path().toStdString() + "/app.json").value());
  for (int i = 0; i < 200; ++i) (void)store->set("tq.key" + QString::number(i), QString(64, 'x'));
  (void)store->flush();
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) (void)store->set("tq.studio.gain", QString::number(n++));
    while (store->health().pending) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}
BENCHMARK(KeyValueBurstReachesTheDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

void TextLookupWithPlaceholder(benchmark::State& state) {
  QVariantMap values{{"count", 3}};
  for (auto _ : state) benchmark::DoNotOptimize(tq::foundation::t("bulk.selectedN", "", values));
}
BENCHMARK(TextLookupWithPlaceholder);


void LayoutWindowSizeEvent(benchmark::State& state) {
  tq::test_support::FakeClock clock;
  tq::foundation::testing::IdleTimer timer;
  tq::foundation::LayoutEngine engine(900, 800, true, clock, timer);
  double w = 900;
  for (auto _ : state) {
    clock.advance(16);
    w = w >= 1100 ? 900 : w + 10;
    engine.onWindowSize(w, 800);
  }
}
BENCHMARK(LayoutWindowSizeEvent);

}  // namespace
