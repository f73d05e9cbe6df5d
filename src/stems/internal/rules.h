#pragma once
// The rules that decide what the page may name and how much the machine can give a separation.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tq::stems {

inline constexpr const char* kNoWorkDir = "stems work folder unavailable";
inline constexpr const char* kBadPath = "bad path";
inline constexpr const char* kBadJobId = "bad job id";

// 1..200 bytes of "/"-separated components, each non-empty, not "." or "..", of A-Z a-z 0-9 - . _
bool isRelativePath(std::string_view rel);
// 1..32 characters of a-z 0-9
bool isJobId(std::string_view id);

// 168 with at least 8 GiB of physical memory, else 112 (also when unknown).
std::int32_t defaultFrames(std::optional<std::uint64_t> totalMemoryBytes);
// min(physical cores, available memory / 2 GiB) within 1..16; 1 when the memory is unknown.
int workerThreads(int physicalCores, std::optional<std::uint64_t> availableMemoryBytes);

// The request path ("/" + rest) of a model address on the given server base, or nullopt ("bad_url").
std::optional<std::string> modelRequestPath(std::string_view url, std::string_view serverBase);

}  // namespace tq::stems
