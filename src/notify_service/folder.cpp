/*
 * Names the notifications folder and files in it, and reads the clock; notificationsDir and
 * jobFilePath create the folder on the way, existingNotificationsDir and unreadableRecordPath do
 * not.
 */
#include "internal/folder.h"

#include "base/clock.h"
#include "base/data_root.h"
#include "notify_job/job.h"

namespace tq::notify {

Result<std::filesystem::path> notificationsDir() {
  auto folder = existingNotificationsDir();
  if (!folder) return folder;
  const auto& dir = *folder;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  return dir;
}

// Gives the path alone, so cleanup can look for leftovers without making the folder.
Result<std::filesystem::path> existingNotificationsDir() {
  auto root = dataRoot();
  if (!root) return fail("APPDATA unavailable");
  return *root / "notifications";
}

std::filesystem::path unreadableRecordPath(const std::filesystem::path& dir, std::string_view id) {
  return dir / (std::string(id) + "-received.unreadable");
}

Result<std::filesystem::path> jobFilePath(std::string_view id) {
  // An id that fails validation never becomes part of a path.
  if (auto v = notify::validateNotificationId(id); !v) return fail(v.reason());
  auto dir = notificationsDir();
  if (!dir) return fail(dir.reason());
  return *dir / (std::string(id) + ".json");
}

std::uint64_t nowEpochMs() {
  const auto ms = processClock().nowMs();
  // A clock before the epoch gives 0; the cast alone would turn -1 into a huge number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace tq::notify
