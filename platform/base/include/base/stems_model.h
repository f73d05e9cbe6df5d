#pragma once
// The stem separation model file, as both sides of the process boundary know it: the program pads its
// parameter file to this size, and the page asks the host to commit a download of exactly this size.
#include <cstdint>

namespace tq {

inline constexpr std::uint64_t kStemsModelBytes = 83'994'361;

}  // namespace tq
