#pragma once
// SipHash with a chosen number of compression and finalisation rounds, in its 64- and 128-bit forms.
// The asset table hashes its keys with SipHash-1-3-128. Pure functions; any thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace tq::assetserver {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

struct Hash128 {
  std::uint64_t h1 = 0;  // the first eight output bytes, little-endian
  std::uint64_t h2 = 0;  // the last eight
};

std::uint64_t sipHash64(int compressionRounds, int finalRounds, SipKey key, std::span<const std::uint8_t> data);
Hash128 sipHash128(int compressionRounds, int finalRounds, SipKey key, std::span<const std::uint8_t> data);

inline Hash128 sipHash13x128(SipKey key, std::string_view text) {
  return sipHash128(1, 3, key, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace tq::assetserver
