#pragma once
// The notifications folder, its record paths and the service's clock.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tq::notify {

// "notifications" under the data root, created (0700) whenever asked for.
Result<std::filesystem::path> notificationsDir();
// validateNotificationId first, then "<id>.json" in the folder.
Result<std::filesystem::path> jobFilePath(std::string_view id);
// The folder's path without creating it, for removals that have nothing to do without it.
Result<std::filesystem::path> existingNotificationsDir();
// Where a received record that cannot be read is set aside: "<id>-received.unreadable".
std::filesystem::path unreadableRecordPath(const std::filesystem::path& dir, std::string_view id);
// Epoch milliseconds; 0 before 1970.
std::uint64_t nowEpochMs();

}  // namespace tq::notify
