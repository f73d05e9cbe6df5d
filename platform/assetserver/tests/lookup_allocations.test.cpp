// The lookup may run on the audio engine's threads: it must not allocate. Every allocation of this
// test program is counted per thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "assetserver/asset_table.h"
#include "table_fixture.h"

namespace {
thread_local std::size_t tAllocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  ++tAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++tAllocations;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(Lookup, AllocatesNothingForHitsOrMisses) {
  std::vector<tq::assetserver::testing::FixtureAsset> assets;
  for (int i = 0; i < 100; ++i) assets.push_back({"/assets/sounds/kit/" + std::to_string(i) + ".wav", {1, 2, 3}});
  auto packed = tq::assetserver::testing::pack(assets);
  const std::string_view hit = "/assets/sounds/kit/42.wav";
  const std::string_view miss = "/assets/sounds/kit/a-much-longer-name-than-any-in-the-table.wav";
  const std::size_t before = tAllocations;
  const bool found = tq::assetserver::findAsset(packed->view(), hit) != nullptr;
  const bool missed = tq::assetserver::findAsset(packed->view(), miss) == nullptr;
  const std::size_t during = tAllocations - before;
  EXPECT_TRUE(found);
  EXPECT_TRUE(missed);
  EXPECT_EQ(during, 0u);
  // The counter works: a string of this length is on the heap.
  std::string big(200, 'x');
  volatile char seen = big[100];
  (void)seen;
  EXPECT_GT(tAllocations, before);
}

}  // namespace
