/*
 * Holds the checks applied to names, job ids and model addresses, and the sums that fit a
 * separation to the machine. Each function works on its arguments alone, with no shared state.
 */
#include "internal/rules.h"

#include <algorithm>

namespace tq::stems {

bool isRelativePath(std::string_view rel) {
  if (rel.empty() || rel.size() > 200) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = rel.find('/', start);
    std::string_view part = rel.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Covers a leading, doubled or trailing slash, each of which leaves an empty part: "a/" ends
    // with one.
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_';
      if (!ok) return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool isJobId(std::string_view id) {
  return !id.empty() && id.size() <= 32 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::int32_t defaultFrames(std::optional<std::uint64_t> totalMemoryBytes) {
  return totalMemoryBytes && *totalMemoryBytes >= 8'589'934'592ull ? 168 : 112;
}

int workerThreads(int physicalCores, std::optional<std::uint64_t> availableMemoryBytes) {
  if (!availableMemoryBytes) return 1;
  std::uint64_t byMemory = *availableMemoryBytes / 2'147'483'648ull;
  // A negative core count becomes 0 before the unsigned cast, which would make it huge. With 8
  // cores and 5 GiB available, 5 / 2 gives 2 threads; under 2 GiB the clamp gives 1.
  std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(physicalCores, 0)), byMemory);
  return static_cast<int>(std::clamp<std::uint64_t>(n, 1, 16));
}

std::optional<std::string> modelRequestPath(std::string_view url, std::string_view serverBase) {
  if (url.size() < serverBase.size() || url.substr(0, serverBase.size()) != serverBase) return std::nullopt;
  std::string_view rest = url.substr(serverBase.size());
  if (rest.empty() || rest.size() > 200) return std::nullopt;
  // Spaces and control bytes would break up the request line.
  for (char c : rest)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) return std::nullopt;
  return "/" + std::string(rest);
}

}  // namespace tq::stems
