#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/app_identity.h"
#include "instance/guard.h"

namespace tq::instance {
namespace {

// A folder only we can enter: owned by us, no access for group or others.
bool privateFolder(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

}  // namespace

std::optional<std::filesystem::path> runtimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') {
    std::filesystem::path dir(xdg);
    if (privateFolder(dir)) return dir;
    return std::nullopt;
  }
  // Without a session runtime folder, a private folder of our own under /tmp.
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
  auto dir = base / ("tq-runtime-" + std::to_string(::getuid()));
  ::mkdir(dir.c_str(), 0700);
  if (privateFolder(dir)) return dir;
  return std::nullopt;
}

std::filesystem::path socketPath(const std::filesystem::path& folder) {
  return folder / (std::string(kAppIdentifier) + ".instance");
}

}  // namespace tq::instance
