/*
 * Picks the data folder from environment variables, the first usable one winning; ensureDataRoot
 * then creates what dataRoot named.
 */
#include "base/data_root.h"

#include <cstdlib>
#include <system_error>

#include "base/app_identity.h"

namespace tq {
namespace {

std::optional<std::filesystem::path> absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  // A relative value counts as unset and the next variable is tried; otherwise the folder would
  // depend on the working directory.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

Result<std::filesystem::path> dataRoot() {
  if (auto dir = absoluteEnv("TQ_DATA_DIR")) return *dir;
  if (auto dir = absoluteEnv("XDG_DATA_HOME")) return *dir / kAppIdentifier;
  if (auto home = absoluteEnv("HOME")) return *home / ".local" / "share" / kAppIdentifier;
  return fail("data folder unavailable");
}

Result<std::filesystem::path> ensureDataRoot() {
  auto root = dataRoot();
  if (!root) return root;
  std::error_code ec;
  std::filesystem::create_directories(*root, ec);
  if (ec) return fail(ec.message());
  // Runs on each call, so a folder that already existed is narrowed too.
  std::filesystem::permissions(*root, std::filesystem::perms::owner_all, ec);
  return root;
}

}  // namespace tq
