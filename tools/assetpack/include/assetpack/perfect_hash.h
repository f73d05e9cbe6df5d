#pragma once
// Finding the parameters of the asset table's perfect hash at build time: a hash key and one
// displacement pair per bucket of about five keys, such that every key lands on a slot of its own.
// The run-time side (platform/assetserver) probes exactly the slot computed here.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assetserver/asset_table.h"
#include "base/result.h"

namespace tq::assetpack {

inline constexpr std::size_t kKeysPerBucket = 5;

struct Placement {
  std::vector<assetserver::Displacement> displacements;
  std::vector<std::uint32_t> slotOf;  // slot of each key, in the order given
};

// Places `keys` (distinct) under `hashKey`; fails when some bucket finds no free displacement.
Result<Placement> placeKeys(std::span<const std::string> keys, std::uint64_t hashKey);

struct TwoPlacements {
  std::uint64_t hashKey = 0;
  Placement assets;
  Placement pages;
};

// Searches a hash key (from a fixed sequence, so that builds are reproducible) under which both the
// asset keys and the page keys place. Fails on a duplicate key or when no key in `attempts` works.
Result<TwoPlacements> placeTables(std::span<const std::string> assetKeys, std::span<const std::string> pageKeys,
                                  std::uint64_t seed = 0x7461727665ULL, int attempts = 1000);

}  // namespace tq::assetpack
