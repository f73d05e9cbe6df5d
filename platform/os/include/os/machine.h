#pragma once
// What the host asks of the machine: physical memory, physical processor cores, free disk space and
// where the running executable lives. Read from /proc and /sys on Linux; every query answers
// "unknown" (nullopt or 0) instead of failing. Callable from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tq::os {

struct MemoryStatus {
  std::uint64_t totalBytes = 0;
  std::uint64_t availableBytes = 0;
};

// MemTotal and MemAvailable of a /proc/meminfo text; nullopt when either is missing.
std::optional<MemoryStatus> parseMeminfo(std::string_view text);
std::optional<MemoryStatus> memoryStatus();

// Distinct (package, core) pairs under a sysfs cpu folder ("/sys/devices/system/cpu"); 0 when none.
int physicalCoreCount(const std::filesystem::path& sysCpuRoot);
int physicalCoreCount();

// Bytes the calling user may still write on the volume holding the path; nullopt when unknown.
std::optional<std::uint64_t> freeBytesAt(const std::filesystem::path& path);

// The running executable (/proc/self/exe resolved); nullopt when it cannot be read.
std::optional<std::filesystem::path> executablePath();

}  // namespace tq::os
