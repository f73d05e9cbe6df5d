#pragma once
// Building an asset table: each asset compressed with Brotli, the perfect hash placed, the streams laid
// end to end in one blob, and the digests of the script assets taken. The result can be written out
// as the blob and the index source that the program links (writers.h), or used as it is in a test.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assetserver/asset_table.h"
#include "base/result.h"

namespace tq::assetpack {

inline constexpr int kDefaultBrotliQuality = 11;

Result<std::vector<std::uint8_t>> compressBrotli(std::span<const std::uint8_t> original, int quality);

// A key must be as a request makes it: "/" then parts joined by "/", none empty or ".", no "\",
// "?" or "#", valid UTF-8.
Status checkKey(std::string_view key);

struct AssetInput {
  std::string key;
  std::vector<std::uint8_t> original;
  std::vector<std::uint8_t> stored;  // its Brotli stream; made from `original` when empty
  bool script = false;               // its digest goes into the page policy
};

// Owns every byte of a built table; `view()` stays valid as long as the PackedTable lives.
class PackedTable {
 public:
  const assetserver::AssetTable& view() const { return view_; }
  const std::vector<std::uint8_t>& blob() const { return blob_; }
  std::uint64_t hashKey() const { return view_.hashKey; }

 private:
  friend Result<std::unique_ptr<PackedTable>> packAssets(std::vector<AssetInput>, int);
  std::vector<std::string> keys_;
  std::vector<std::string> digests_;
  std::vector<std::string> pageKeys_;
  std::vector<std::string_view> digestViews_;
  std::vector<assetserver::Displacement> displacements_;
  std::vector<assetserver::AssetEntry> entries_;
  std::vector<assetserver::Displacement> pageDisplacements_;
  std::vector<assetserver::PageDigests> pages_;
  std::vector<std::uint8_t> blob_;
  assetserver::AssetTable view_;
};

// Places and lays out `inputs`; each stored stream must decode to its original, which is checked.
Result<std::unique_ptr<PackedTable>> packAssets(std::vector<AssetInput> inputs, int quality = kDefaultBrotliQuality);

// "'sha256-<standard base64>'" of `bytes`.
std::string scriptDigest(std::span<const std::uint8_t> bytes);

}  // namespace tq::assetpack
