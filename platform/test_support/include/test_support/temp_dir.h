#pragma once
// A fresh folder of its own under the system's temporary folder, removed with all it holds when the
// owner goes out of scope; and reading a file back whole.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tq::test_support {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "tq-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to `relative` below the folder, making the folders on the way.
  void write(const std::filesystem::path& relative, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file as text; empty when it cannot be read.
std::string readText(const std::filesystem::path& path);

}  // namespace tq::test_support
