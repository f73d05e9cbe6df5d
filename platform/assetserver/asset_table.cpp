/*
 * Finds assets and pages in two perfect-hash maps, with one probe each. probeSlot gives a slot for
 * any key, even one the table lacks, so the finders compare the stored key before they return
 * anything. storedBytes then cuts an entry's stream out of the blob.
 */
#include "assetserver/asset_table.h"

#include "assetserver/siphash.h"

namespace tq::assetserver {

// Both the displacements and slotCount act as divisors and must not be empty or zero; the finders
// check this first.
std::uint32_t probeSlot(std::uint64_t hashKey, std::span<const Displacement> displacements, std::uint32_t slotCount,
                        std::string_view key) {
  const Hash128 h = sipHash13x128(SipKey{0, hashKey}, key);
  const auto g = static_cast<std::uint32_t>(h.h1 >> 32);
  const auto f1 = static_cast<std::uint32_t>(h.h1);
  const auto f2 = static_cast<std::uint32_t>(h.h2);
  const Displacement& d = displacements[g % displacements.size()];
  // Unsigned 32-bit arithmetic wraps on purpose.
  return (d.d2 + f1 * d.d1 + f2) % slotCount;
}

const AssetEntry* findAsset(const AssetTable& table, std::string_view key) {
  if (table.entries.empty() || table.displacements.empty()) return nullptr;
  const auto slotCount = static_cast<std::uint32_t>(table.entries.size());
  const AssetEntry& entry = table.entries[probeSlot(table.hashKey, table.displacements, slotCount, key)];
  return entry.key == key ? &entry : nullptr;
}

const PageDigests* findPage(const AssetTable& table, std::string_view pageKey) {
  if (table.pages.empty() || table.pageDisplacements.empty()) return nullptr;
  const auto slotCount = static_cast<std::uint32_t>(table.pages.size());
  const PageDigests& page = table.pages[probeSlot(table.hashKey, table.pageDisplacements, slotCount, pageKey)];
  return page.key == pageKey ? &page : nullptr;
}

std::span<const std::uint8_t> storedBytes(const AssetTable& table, const AssetEntry& entry) {
  // Widened before the addition, so with a 64-bit size_t the sum cannot wrap. An entry that
  // overruns the blob yields an empty span.
  if (std::size_t{entry.offset} + entry.storedBytes > table.blobBytes) return {};
  return {table.blob + entry.offset, entry.storedBytes};
}

}  // namespace tq::assetserver
