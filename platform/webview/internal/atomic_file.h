#pragma once
// Replace a file whole: write a temporary file beside it, fsync, rename over the old one, fsync the
// folder. A crash at any point leaves the old file or the new one. The new file keeps the owner and
// mode of the one it replaces.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tq::webview::internal {

// Writes every byte, going on after short writes and interruptions.
bool writeAll(int fd, std::string_view bytes);
Status replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);
// Marker in the names of the temporary files, so leftovers of a killed writer can be swept.
inline constexpr const char* kTempMarker = ".tq-tmp-";
void sweepTempFiles(const std::filesystem::path& folder, const std::string& baseName);

}  // namespace tq::webview::internal
