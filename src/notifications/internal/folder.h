#pragma once
// The notifications folder, its record paths and the service's clock.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tq::notifications {

// "notifications" under the data root, created (0700) whenever asked for.
Result<std::filesystem::path> notificationsDir();
// validateNotificationId first, then "<id>.json" in the folder.
Result<std::filesystem::path> jobFilePath(std::string_view id);
// Epoch milliseconds; 0 before 1970.
std::uint64_t nowEpochMs();

}  // namespace tq::notifications
