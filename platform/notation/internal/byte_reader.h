/*
 * Walks a byte span with a single cursor. Each typed read asks need() first and moves the cursor
 * only if enough bytes remain. The first failure sticks: later reads return zeros or an empty
 * string, and position() stays where it happened.
 */
#pragma once
// Little-endian reads over a byte span that never leave it: a read past the end yields zeros and
// marks the reader failed with the place and what was being read, so a caller checks once.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace tq::notation {

// Holds a view, not a copy, so the bytes must outlive the reader.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  std::size_t position() const { return pos_; }
  // Zero after a failure, so a loop that runs while bytes remain ends.
  std::size_t remaining() const { return ok() ? bytes_.size() - pos_ : 0; }

  void fail(const std::string& why) {
    // Keeps the first reason; later ones are dropped.
    if (ok()) failure_ = why + " at byte " + std::to_string(pos_);
  }

  bool need(std::size_t n, const char* what) {
    if (!ok()) return false;
    // Subtracting cannot wrap since pos_ never passes the size, whereas pos_ + n could for a huge
    // n.
    if (bytes_.size() - pos_ < n) {
      failure_ = std::string("file ends inside ") + what + " at byte " + std::to_string(pos_);
      return false;
    }
    return true;
  }

  std::uint8_t u8(const char* what = "a byte") {
    if (!need(1, what)) return 0;
    return bytes_[pos_++];
  }
  std::int8_t i8(const char* what = "a byte") { return static_cast<std::int8_t>(u8(what)); }
  bool boolean(const char* what = "a flag") { return u8(what) != 0; }
  std::int16_t i16(const char* what = "a short") {
    if (!need(2, what)) return 0;
    auto v = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    // Bytes FE FF make 0xFFFE, returned as -2.
    return static_cast<std::int16_t>(v);
  }
  std::int32_t i32(const char* what = "an integer") {
    if (!need(4, what)) return 0;
    std::uint32_t v = 0;
    // Starts at the highest byte, unsigned so the shifts cannot overflow: 01 02 00 00 gives 513.
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    return static_cast<std::int32_t>(v);
  }
  double f64(const char* what = "a number") {
    if (!need(8, what)) return 0;
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 8;
    double d;
    // Copies the bit pattern; a cast would convert the value.
    std::memcpy(&d, &v, sizeof d);
    return d;
  }
  void skip(std::size_t n, const char* what = "padding") {
    if (need(n, what)) pos_ += n;
  }
  std::string chars(std::size_t n, const char* what) {
    if (!need(n, what)) return {};
    // Takes exactly n bytes, NULs included.
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::string failure_;
};

}  // namespace tq::notation
