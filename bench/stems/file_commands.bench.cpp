// How long stems_write and stems_read hold the calling (main) thread: an 8 MiB upload chunk, replaced
// and appended, an 8 MiB read, a whole three-minute stereo stem (31.8 MB) and the model part file
// (84 MB) that the client reads back for its digest check. One frame at 60 Hz is 16.7 ms.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>

#include "stems/service.h"

namespace {

class NoEvents final : public tq::commands::EventSink {
 public:
  void publish(std::string_view, tq::Json) override {}
};

struct Fixture {
  Fixture() {
    root = std::filesystem::temp_directory_path() / ("tq-bench-stems-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    service->initWorkDir(root);
  }
  ~Fixture() { std::filesystem::remove_all(root); }
  NoEvents events;
  std::unique_ptr<tq::commands::StemsService> service = tq::stems::makeStemsService(events);
  std::filesystem::path root;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

tq::commands::Bytes chunk(std::size_t bytes) {
  tq::commands::Bytes data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 131);
  return data;
}

void BM_WriteChunk(benchmark::State& state) {
  auto data = chunk(static_cast<std::size_t>(state.range(0)));
  bool append = state.range(1) != 0;
  tq::commands::Headers headers{{"x-tq-rel", "jobs/bench/in.wav"}, {"x-tq-append", append ? "1" : "0"}};
  for (auto _ : state) {
    if (append && state.iterations() % 4 == 0) {
      state.PauseTiming();
      fixture().service->remove("jobs/bench/in.wav");
      state.ResumeTiming();
    }
    auto answer = fixture().service->write(headers, data);
    if (!answer.ok()) state.SkipWithError(answer.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WriteChunk)->Args({8 << 20, 0})->Args({8 << 20, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFile(benchmark::State& state) {
  auto bytes = static_cast<std::size_t>(state.range(0));
  fixture().service->write({{"x-tq-rel", "jobs/bench/out/drums.wav"}}, chunk(bytes));
  for (auto _ : state) {
    auto answer = fixture().service->read("jobs/bench/out/drums.wav");
    if (!answer.isBytes()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadFile)->Arg(8 << 20)->Arg(31'752'044)->Arg(83'994'361)->Unit(benchmark::kMillisecond)->UseRealTime();

// As the first read of a process: the answer's buffer is fresh memory every time, so each page of it
// faults in (the allocator otherwise reuses buffers of up to 32 MiB).
void BM_ReadFileIntoFreshMemory(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  BM_ReadFile(state);
}
BENCHMARK(BM_ReadFileIntoFreshMemory)->Arg(8 << 20)->Arg(31'752'044)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
