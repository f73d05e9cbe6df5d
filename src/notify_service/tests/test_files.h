#pragma once
// Whole-file reads and writes for the notification tests' fixtures.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tq::notify::testing {

inline std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace tq::notify::testing
