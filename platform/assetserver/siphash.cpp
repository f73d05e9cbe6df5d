/*
 * Computes SipHash: compress() mixes the key and then the data, eight bytes at a time, into four
 * words of state, and the two public functions finish that state into one or two results. The 64-
 * and 128-bit forms use different constants, so neither result is a prefix of the other.
 */
#include "assetserver/siphash.h"

#include <bit>

namespace tq::assetserver {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  // Each step uses the results of the ones before it, so the lines cannot be reordered. Additions
  // wrap modulo 2^64.
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
  void absorb(std::uint64_t m, int compressionRounds) {
    v3 ^= m;
    rounds(compressionRounds);
    v0 ^= m;
  }
  std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// Reads n bytes, at most 8, lowest first: {0x01, 0x02} gives 0x0201, and n = 0 gives 0.
std::uint64_t loadLe(const std::uint8_t* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
  return m;
}

State compress(int compressionRounds, SipKey key, std::span<const std::uint8_t> data, bool wide) {
  State s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
          key.k1 ^ 0x7465646279746573ULL};
  if (wide) s.v1 ^= 0xee;
  const std::size_t whole = data.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(loadLe(data.data() + i, 8), compressionRounds);
  // The last word is absorbed even without a tail. For 13 bytes it holds the 5 left over and 13 in
  // the top byte; a tail has at most 7 bytes, so the two never overlap. Only the length modulo 256
  // is kept.
  const std::uint64_t last = (std::uint64_t{data.size() & 0xff} << 56) | loadLe(data.data() + whole, data.size() - whole);
  s.absorb(last, compressionRounds);
  return s;
}

}  // namespace

std::uint64_t sipHash64(int compressionRounds, int finalRounds, SipKey key, std::span<const std::uint8_t> data) {
  State s = compress(compressionRounds, key, data, false);
  s.v2 ^= 0xff;
  s.rounds(finalRounds);
  return s.fold();
}

Hash128 sipHash128(int compressionRounds, int finalRounds, SipKey key, std::span<const std::uint8_t> data) {
  State s = compress(compressionRounds, key, data, true);
  s.v2 ^= 0xee;
  s.rounds(finalRounds);
  Hash128 out;
  out.h1 = s.fold();
  // The second half continues from the state that gave h1, so h1 must be taken first.
  s.v1 ^= 0xdd;
  s.rounds(finalRounds);
  out.h2 = s.fold();
  return out;
}

}  // namespace tq::assetserver
