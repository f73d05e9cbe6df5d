/*
 * Answers questions about the machine from procfs, sysfs and statvfs. Text parsing is split from
 * file reading: memoryStatus feeds /proc/meminfo to parseMeminfo, and the core count takes its
 * root folder as a parameter, so both can run on made-up input. Failures of the underlying calls
 * become nullopt or an empty count. No state is kept between calls.
 */
#include "os/machine.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

namespace tq::os {
namespace {

// Scans line by line for the key followed directly by a colon, and gives nullopt if it is absent
// or has no number after it.
std::optional<std::uint64_t> meminfoKb(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Moves on before the checks below, so continue goes to the next line. After a last line
    // without a newline this passes the end and stops the loop.
    at = end + 1;
    // The length test comes first because it makes the index of the colon valid. Asking for
    // "MemTotal" skips "MemTotalX: 5 kB", whose next character is X.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
    std::string_view rest = line.substr(key.size() + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    std::uint64_t kb = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kb);
    if (ec != std::errc() || ptr == rest.data()) return std::nullopt;
    return kb;
  }
  return std::nullopt;
}

// Reads to the end of the stream without asking for a size, since files under /proc report a size
// of 0.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Parsing stops at the first character that is not a digit, so the newline that ends sysfs values
// does no harm.
std::optional<long> readNumber(const std::filesystem::path& path) {
  auto text = readSmallFile(path);
  if (!text) return std::nullopt;
  long value = 0;
  auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || ptr == text->data()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<MemoryStatus> parseMeminfo(std::string_view text) {
  auto total = meminfoKb(text, "MemTotal");
  auto available = meminfoKb(text, "MemAvailable");
  if (!total || !available) return std::nullopt;
  // The source counts in units of 1024 bytes: 16384 becomes 16777216.
  return MemoryStatus{*total * 1024, *available * 1024};
}

std::optional<MemoryStatus> memoryStatus() {
  auto text = readSmallFile("/proc/meminfo");
  if (!text) return std::nullopt;
  return parseMeminfo(*text);
}

int physicalCoreCount(const std::filesystem::path& sysCpuRoot) {
  std::set<std::pair<long, long>> cores;
  std::error_code ec;
  // With the error code a missing folder gives an empty range instead of an exception, so the
  // count is 0.
  for (const auto& entry : std::filesystem::directory_iterator(sysCpuRoot, ec)) {
    std::string name = entry.path().filename().string();
    // Accepts "cpu" plus digits, such as "cpu0", and passes over neighbours such as "cpufreq".
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos)
      continue;
    auto core = readNumber(entry.path() / "topology" / "core_id");
    auto package = readNumber(entry.path() / "topology" / "physical_package_id");
    // Hardware threads of one core give the same pair, which the set keeps once. A cpu without a
    // core id is skipped; a missing package id counts as package 0.
    if (core) cores.emplace(package.value_or(0), *core);
  }
  return static_cast<int>(cores.size());
}

int physicalCoreCount() { return physicalCoreCount("/sys/devices/system/cpu"); }

std::optional<std::uint64_t> freeBytesAt(const std::filesystem::path& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return std::nullopt;
  // f_bavail leaves out blocks reserved for root and counts in f_frsize units. The cast makes the
  // product 64 bits wide.
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::optional<std::filesystem::path> executablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

}  // namespace tq::os
