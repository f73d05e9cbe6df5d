#pragma once
// Files handed over from the desktop shell (scores, chord-chart pages, audio): kept in a pending list
// (at most 64) from the program's own arguments and every second start, and handed to the interface
// by `external_open_take_pending`, each checked again then and granted to the asset protocol.
// The list is guarded by its own lock; the checks of a take run outside it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/js_json.h"
#include "base/poison_lock.h"

namespace tq::shell {

inline constexpr std::size_t kMaxPendingFiles = 64;
inline constexpr std::uintmax_t kMaxOpenedFileBytes = 1'073'741'824;

using PendingFiles = PoisonLock<std::vector<std::string>>;

bool isDeviceOrVerbatimPath(std::string_view path);
bool isOpenableFile(std::string_view path);

// The extension after the last "." of the last component; nothing for ".x" names, "..", or none.
std::optional<std::string> extensionOf(std::string_view path);

// Relative arguments are joined onto the working folder when one is known.
std::string absolutePath(const std::string& arg, const std::optional<std::string>& workingFolder);

// True when at least one path was added.
bool queueExternalOpen(PendingFiles& pending, const std::vector<std::string>& args,
                       const std::optional<std::string>& workingFolder);

// One taken path: {"path", "name"} or nothing. `grant` adds it to the asset protocol's files.
using AssetGrant = std::function<bool(const std::string& path)>;
std::optional<Json> acceptExternalOpenFile(const std::string& path, const AssetGrant& grant);

// The body of `external_open_take_pending`: always an array.
Json externalOpenTakePending(PendingFiles& pending, const AssetGrant& grant);

}  // namespace tq::shell
