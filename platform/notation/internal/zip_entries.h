#pragma once
// The few ZIP reads the score formats need (.gp and .mxl), through libzip, with every entry's size
// checked before it is unpacked.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace tq::notation {

bool looksLikeZip(std::span<const std::uint8_t> bytes);

class ZipArchive {
 public:
  static Result<ZipArchive> open(std::span<const std::uint8_t> bytes);
  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&&) = delete;
  ~ZipArchive();

  std::vector<std::string> names() const;
  bool contains(const std::string& name) const;
  Result<std::string> read(const std::string& name) const;

 private:
  explicit ZipArchive(void* archive) : archive_(archive) {}
  void* archive_;  // zip_t*
};

}  // namespace tq::notation
