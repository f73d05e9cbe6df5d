// Placing keys: every key gets a slot of its own that the run-time probe computes, the search is
// reproducible, and a duplicate key is refused.
#include "assetpack/perfect_hash.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace tq::assetpack;

std::vector<std::string> keys(std::size_t n, const std::string& stem = "/assets/k") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

TEST(PerfectHash, EveryKeyGetsADistinctSlotTheProbeFinds) {
  // The sizes cover a single key, buckets exactly full (5 keys, 1 bucket) and a last bucket begun
  // by rounding up (16 keys, 4 buckets; 77 keys, 16 buckets).
  for (std::size_t n : {1u, 2u, 5u, 16u, 77u, 500u}) {
    SCOPED_TRACE("keys " + std::to_string(n));
    const auto ks = keys(n);
    auto placed = placeTables(ks, {});
    ASSERT_TRUE(placed.ok()) << placed.reason();
    const Placement& p = placed->assets;
    EXPECT_EQ(p.displacements.size(), (n + kKeysPerBucket - 1) / kKeysPerBucket);
    std::set<std::uint32_t> used(p.slotOf.begin(), p.slotOf.end());
    EXPECT_EQ(used.size(), n);
    // n different slots, all below n, mean that slots 0 to n - 1 are each used exactly once.
    EXPECT_LT(*used.rbegin(), n);
    // The probe gets only the hash key, the displacements, the count and the key, so agreement
    // here shows that the build-time and run-time formulas match.
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_EQ(tq::assetserver::probeSlot(placed->hashKey, p.displacements, std::uint32_t(n), ks[i]), p.slotOf[i]);
  }
}

TEST(PerfectHash, PagesShareTheHashKey) {
  const auto assets = keys(30);
  // Both pages are asset keys as well, which must not count as duplicates. Two keys round up to
  // one bucket.
  const std::vector<std::string> pages = {"/assets/k3", "/assets/k7"};
  auto placed = placeTables(assets, pages);
  ASSERT_TRUE(placed.ok());
  EXPECT_EQ(placed->pages.displacements.size(), 1u);
  for (std::size_t i = 0; i < pages.size(); ++i)
    EXPECT_EQ(tq::assetserver::probeSlot(placed->hashKey, placed->pages.displacements, 2, pages[i]),
              placed->pages.slotOf[i]);
}

TEST(PerfectHash, TheSameKeysGiveTheSameParameters) {
  const auto ks = keys(77);
  auto a = placeTables(ks, {});
  auto b = placeTables(ks, {});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->hashKey, b->hashKey);
  EXPECT_EQ(a->assets.slotOf, b->assets.slotOf);
}

TEST(PerfectHash, RefusesDuplicatesAndReportsExhaustion) {
  const std::vector<std::string> twice = {"/a", "/b", "/a"};
  auto dup = placeTables(twice, {});
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.reason(), "duplicate key /a");
  // With 0 attempts the search loop never runs, which reaches the exhaustion message without
  // needing keys that cannot be placed.
  auto none = placeTables(keys(10), {}, 1, 0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.reason(), "no hash key places every key after 0 attempts");
  // Empty lists are valid: placeKeys returns an empty placement at once and the first hash key is
  // accepted.
  EXPECT_TRUE(placeTables({}, {}).ok());
}

}  // namespace
