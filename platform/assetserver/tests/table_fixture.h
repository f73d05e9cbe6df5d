/*
 * Turns lists of keys and bytes into packed tables that the tests query through their view.
 */
#pragma once
// Small tables built in the test by the real packer.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "assetpack/pack.h"

namespace tq::assetserver::testing {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

struct FixtureAsset {
  std::string key;
  std::vector<std::uint8_t> bytes;
  bool script = false;
};

// Takes the assets by value so that keys and bytes can be moved out. A packing failure throws,
// which fails the test at once with the packer's reason.
inline std::unique_ptr<assetpack::PackedTable> pack(std::vector<FixtureAsset> assets, int quality = 5) {
  std::vector<assetpack::AssetInput> inputs;
  for (auto& a : assets) inputs.push_back({std::move(a.key), std::move(a.bytes), {}, a.script});
  auto packed = assetpack::packAssets(std::move(inputs), quality);
  if (!packed) throw std::runtime_error(packed.reason());
  return std::move(packed).value();
}

}  // namespace tq::assetserver::testing
