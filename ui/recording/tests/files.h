#pragma once
// Whole-file reads for the recording tests.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tq::recording::testing {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace tq::recording::testing
