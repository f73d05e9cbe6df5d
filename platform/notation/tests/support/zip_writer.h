#pragma once
// Builds a ZIP archive in memory for the tests' .mxl and .gp fixtures.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tq::notation::testing {

std::vector<std::uint8_t> zipOf(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace tq::notation::testing
