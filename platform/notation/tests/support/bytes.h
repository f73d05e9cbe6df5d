#pragma once
// Small pieces the reader tests share: a text's bytes, and a damaged file with the reason a reader
// must give for it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tq::notation::testing {

inline std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::vector<std::uint8_t> toBytes(const std::string& s) { return {s.begin(), s.end()}; }

struct Refusal {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* reason;
};

}  // namespace tq::notation::testing
