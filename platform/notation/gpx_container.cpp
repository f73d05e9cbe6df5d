/*
 * Takes the bytes of a score container and returns one named file held inside it. gpxEntry picks
 * the route by the leading tag: BCFZ data is expanded from its bit stream by unpackBcfz, BCFS data
 * is used in place. Both routes leave a view that starts just after the 4-byte BCFS tag, so sector
 * offsets count from there. That view is walked sector by sector until an entry's name matches,
 * and bad input comes back as a failed Result with its reason.
 */
#include "internal/gpx_container.h"

#include <algorithm>
#include <cstring>

#include "notation/read.h"

namespace tq::notation {
namespace {

constexpr std::size_t kSector = 0x1000;

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool done() const { return bit_ >= bytes_.size() * 8; }
  // Most significant bit first.
  int bits(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  // Least significant bit first.
  int bitsReversed(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v |= bit() << i;
    return v;
  }

 private:
  int bit() {
    // Bits past the end read as 0 and the position still moves on, so bits() needs no check inside
    // a word; callers test done() instead.
    if (done()) {
      ++bit_;
      return 0;
    }
    int b = (bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1;
    ++bit_;
    return b;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t bit_ = 0;
};

// Does no bounds check: the caller must know that at + 4 bytes exist.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

Result<std::vector<std::uint8_t>> unpackBcfz(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return fail("the container ends inside its header");
  std::uint32_t expected = le32(bytes, 4);
  if (expected > kMaxScoreBytes)
    return fail("the container claims " + std::to_string(expected) + " unpacked bytes, more than the " +
                std::to_string(kMaxScoreBytes) + " allowed");
  std::vector<std::uint8_t> out;
  // The claimed size is not believed up front: a small input reserves at most eight bytes for each
  // of its own.
  out.reserve(std::min<std::size_t>(expected, bytes.size() * 8));
  BitReader in(bytes.subspan(8));
  while (out.size() < expected && !in.done()) {
    if (in.bits(1)) {
      int wordSize = in.bits(4);
      std::size_t offset = static_cast<std::size_t>(in.bitsReversed(wordSize));
      std::size_t length = static_cast<std::size_t>(in.bitsReversed(wordSize));
      // Input that runs out within a back reference, leaving offset 0 and a nonzero length, ends
      // the unpacking without an error.
      if (in.done() && length > 0 && offset == 0) break;
      if (offset == 0 || offset > out.size()) return fail("the container refers back past its start");
      std::size_t from = out.size() - offset;
      // Capping at offset keeps the source within bytes already written: with 10 bytes out, offset
      // 4 and length 6, only 4 are copied, from index 6.
      std::size_t n = std::min({offset, length, static_cast<std::size_t>(expected) - out.size()});
      for (std::size_t i = 0; i < n; ++i) out.push_back(out[from + i]);
    } else {
      int length = in.bitsReversed(2);
      for (int i = 0; i < length && out.size() < expected && !in.done(); ++i) out.push_back(static_cast<std::uint8_t>(in.bits(8)));
    }
  }
  if (out.size() < 4 || std::memcmp(out.data(), "BCFS", 4) != 0) return fail("the container does not unpack to a file system");
  out.erase(out.begin(), out.begin() + 4);
  return out;
}

Result<std::string> gpxEntry(std::span<const std::uint8_t> bytes, const std::string& name) {
  std::vector<std::uint8_t> unpacked;
  std::span<const std::uint8_t> fs;
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "BCFZ", 4) == 0) {
    auto result = unpackBcfz(bytes);
    if (!result) return fail(result.reason());
    unpacked = std::move(*result);
    // fs only points into unpacked, which is why that vector is declared outside this branch.
    fs = unpacked;
  } else if (bytes.size() >= 4 && std::memcmp(bytes.data(), "BCFS", 4) == 0) {
    fs = bytes.subspan(4);
  } else {
    return fail("this is not a Guitar Pro 6 container");
  }
  // Sector 0 is the container's own; file entries follow, each followed by its data sectors.
  std::size_t at = kSector;
  while (at + kSector <= fs.size()) {
    if (le32(fs, at) != 2) {
      at += kSector;
      continue;
    }
    const char* entryName = reinterpret_cast<const char*>(fs.data() + at + 4);
    std::string entry(entryName, strnlen(entryName, 127));
    std::uint32_t size = le32(fs, at + 0x8C);
    std::string data;
    std::size_t last = at;
    bool wanted = entry == name;
    if (wanted && size > kMaxScoreBytes) return fail(name + " in the container claims " + std::to_string(size) + " bytes");
    for (std::size_t p = at + 0x94; p + 4 <= at + kSector; p += 4) {
      std::uint32_t sector = le32(fs, p);
      if (sector == 0) break;
      std::size_t from = static_cast<std::size_t>(sector) * kSector;
      // The second test catches a sector number whose byte offset would wrap where size_t has 32
      // bits.
      if (from + kSector > fs.size() || sector > fs.size() / kSector)
        return fail("a file in the container points at sector " + std::to_string(sector) + ", past its end");
      last = std::max(last, from);
      if (wanted && data.size() < size)
        data.append(reinterpret_cast<const char*>(fs.data() + from), std::min<std::size_t>(kSector, size - data.size()));
    }
    if (wanted) {
      if (data.size() < size) return fail(name + " in the container is shorter than its entry says");
      return data;
    }
    // Resuming after the highest sector used keeps file data that happens to begin with 2 from
    // being taken for an entry. An entry with no sectors still advances by one.
    at = last + kSector;
  }
  return fail("the container holds no " + name);
}

}  // namespace tq::notation
