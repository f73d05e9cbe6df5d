/*
 * Searches for hash parameters that give each key a slot of its own in a table with no spare
 * slots. placeTables draws one hash key after another from a seeded sequence and calls placeKeys
 * for the assets and then the pages, until one hash key suits both. placeKeys groups the keys into
 * buckets and tries displacement pairs for one bucket at a time. Nothing here is random, so equal
 * input gives equal output.
 */
#include "assetpack/perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <string_view>

#include "assetserver/siphash.h"

namespace tq::assetpack {
namespace {

struct KeyHash {
  // `g` chooses the bucket; `f1` and `f2` go into the slot formula together with the bucket's
  // displacement pair.
  std::uint32_t g, f1, f2;
};

KeyHash hashOf(std::string_view key, std::uint64_t hashKey) {
  const assetserver::Hash128 h = assetserver::sipHash13x128(assetserver::SipKey{0, hashKey}, key);
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1), static_cast<std::uint32_t>(h.h2)};
}

std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

Result<Placement> placeKeys(std::span<const std::string> keys, std::uint64_t hashKey) {
  Placement out;
  if (keys.empty()) return out;
  const auto n = static_cast<std::uint32_t>(keys.size());
  // Rounds up, so 15 keys make 3 buckets and 16 make 4.
  const std::size_t bucketCount = (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket;

  std::vector<KeyHash> hashes;
  hashes.reserve(keys.size());
  std::vector<std::vector<std::uint32_t>> buckets(bucketCount);
  for (std::uint32_t i = 0; i < n; ++i) {
    hashes.push_back(hashOf(keys[i], hashKey));
    buckets[hashes.back().g % bucketCount].push_back(i);
  }
  std::vector<std::size_t> order(bucketCount);
  std::iota(order.begin(), order.end(), 0);
  // Full buckets go first, while many slots are still free, as they are the hardest to fit. The
  // stable sort keeps equal buckets in index order, which keeps the result reproducible.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  out.displacements.assign(bucketCount, {});
  out.slotOf.assign(keys.size(), 0);
  std::vector<bool> taken(n, false);
  std::vector<std::uint32_t> trial;
  for (std::size_t b : order) {
    const auto& members = buckets[b];
    if (members.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        trial.clear();
        bool fits = true;
        for (std::uint32_t k : members) {
          // With n = 5, f1 = 3, f2 = 4 and the pair {1, 2} this is (2 + 3 + 4) % 5 = 4. The sum
          // wraps at 32 bits before the remainder, and the run-time probe has to wrap the same
          // way.
          const std::uint32_t slot = (d2 + hashes[k].f1 * d1 + hashes[k].f2) % n;
          // `taken` knows only the buckets already settled, so keys of this same bucket that
          // collide are caught through `trial`.
          if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
            fits = false;
            break;
          }
          trial.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t m = 0; m < members.size(); ++m) {
          taken[trial[m]] = true;
          out.slotOf[members[m]] = trial[m];
        }
        out.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return fail("no displacement places bucket " + std::to_string(b));
  }
  return out;
}

Result<TwoPlacements> placeTables(std::span<const std::string> assetKeys, std::span<const std::string> pageKeys,
                                  std::uint64_t seed, int attempts) {
  // Equal keys hash alike and could never be separated, so the search would use up every attempt.
  // Each list has its own set, since a page key is normally an asset key too.
  for (auto keys : {assetKeys, pageKeys}) {
    std::set<std::string_view> seen;
    for (const std::string& k : keys)
      if (!seen.insert(k).second) return fail("duplicate key " + k);
  }
  std::uint64_t state = seed;
  for (int i = 0; i < attempts; ++i) {
    const std::uint64_t hashKey = splitMix(state);
    auto assets = placeKeys(assetKeys, hashKey);
    if (!assets) continue;
    auto pages = placeKeys(pageKeys, hashKey);
    if (!pages) continue;
    return TwoPlacements{hashKey, std::move(assets).value(), std::move(pages).value()};
  }
  return fail("no hash key places every key after " + std::to_string(attempts) + " attempts");
}

}  // namespace tq::assetpack
