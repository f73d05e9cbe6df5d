// bench_assets: the embedded asset table as linked into the program.
//   BM_DecompressLargest  streams the largest asset through the 4 KiB decoder buffers (bytes/s of output)
//   BM_ReadLargest        the same into one buffer, as a request answer or the audio engine gets it
//   BM_LookupHit          one lookup of a present key: one SipHash-1-3-128 and one comparison
//   BM_LookupMiss         one lookup of an absent key
#include <benchmark/benchmark.h>

#include <algorithm>

#include "assets/app_assets.h"
#include "assetserver/decompress.h"

namespace {

using namespace tq::assetserver;
using namespace tq::assets;

const AssetEntry& largest() {
  const auto entries = appAssets().entries;
  return *std::max_element(entries.begin(), entries.end(),
                           [](const AssetEntry& a, const AssetEntry& b) { return a.sizeBytes < b.sizeBytes; });
}

void BM_DecompressLargest(benchmark::State& state) {
  const AssetEntry& entry = largest();
  std::size_t sum = 0;
  for (auto _ : state) {
    auto status = streamAsset(appAssets(), entry, [&](std::span<const std::uint8_t> piece) { sum += piece.size(); });
    if (!status) state.SkipWithError(status.reason().c_str());
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * entry.sizeBytes);
  state.SetLabel(std::string(entry.key) + " " + std::to_string(entry.storedBytes) + " -> " +
                 std::to_string(entry.sizeBytes) + " bytes");
}
BENCHMARK(BM_DecompressLargest)->Unit(benchmark::kMillisecond);

void BM_ReadLargest(benchmark::State& state) {
  const AssetEntry& entry = largest();
  for (auto _ : state) {
    auto bytes = decompressAsset(appAssets(), entry);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * entry.sizeBytes);
}
BENCHMARK(BM_ReadLargest)->Unit(benchmark::kMillisecond);

void BM_LookupHit(benchmark::State& state) {
  const std::string key(largest().key);
  for (auto _ : state) benchmark::DoNotOptimize(findAsset(appAssets(), key));
}
BENCHMARK(BM_LookupHit);

void BM_LookupMiss(benchmark::State& state) {
  const std::string key = "/assets/sounds/not-there.wav";
  for (auto _ : state) benchmark::DoNotOptimize(findAsset(appAssets(), key));
}
BENCHMARK(BM_LookupMiss);

}  // namespace
