#pragma once
// The embedded asset table: a perfect-hash map, fixed at build time, from a key ("/assets/fonts/x.otf")
// to one Brotli stream inside a blob linked into the program. A lookup costs one SipHash-1-3-128 of the
// key and one comparison; it never allocates and never locks, so any thread may look up at any time.
// The table itself is made by tq_assetpack (tools/assetpack); nothing here writes it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tq::assetserver {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct AssetEntry {
  std::string_view key;
  std::uint32_t offset = 0;      // of its stream in the blob
  std::uint32_t storedBytes = 0; // length of the Brotli stream
  std::uint32_t sizeBytes = 0;   // length of the original file
};

struct PageDigests {
  std::string_view key;                    // an HTML page's key
  std::span<const std::string_view> digests;  // its inline scripts' "'sha256-...'" sources
};

struct AssetTable {
  std::uint64_t hashKey = 0;
  std::span<const Displacement> displacements;
  std::span<const AssetEntry> entries;
  const std::uint8_t* blob = nullptr;
  std::size_t blobBytes = 0;
  // "'sha256-<base64>'" of each script asset, in table order.
  std::span<const std::string_view> scriptDigests;
  // A second map of the same kind and hash key, from an HTML page's key to its own digests.
  std::span<const Displacement> pageDisplacements;
  std::span<const PageDigests> pages;
};

// The slot a key hashes to among `slotCount` slots under the given key and displacements.
std::uint32_t probeSlot(std::uint64_t hashKey, std::span<const Displacement> displacements, std::uint32_t slotCount,
                        std::string_view key);

// The entry of `key`, or null when the table has none. One probe, byte-for-byte comparison.
const AssetEntry* findAsset(const AssetTable& table, std::string_view key);

// The entry's Brotli stream inside the blob.
std::span<const std::uint8_t> storedBytes(const AssetTable& table, const AssetEntry& entry);

// The table's script digests followed by those of the page `pageKey` (none when it is not a page).
// Calls `visit` once per digest, in that order; allocates nothing.
template <class Visit>
void forEachPageDigest(const AssetTable& table, std::string_view pageKey, Visit&& visit);

// ---- inline ----

const PageDigests* findPage(const AssetTable& table, std::string_view pageKey);

template <class Visit>
void forEachPageDigest(const AssetTable& table, std::string_view pageKey, Visit&& visit) {
  for (std::string_view d : table.scriptDigests) visit(d);
  if (const PageDigests* page = findPage(table, pageKey))
    for (std::string_view d : page->digests) visit(d);
}

}  // namespace tq::assetserver
