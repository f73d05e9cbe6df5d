/*
 * Grants named locks with flock on a file per name and remembers each granted descriptor in a
 * process-wide map. The descriptor stays open on purpose, since closing it would give the lock up.
 */
#include "webview/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "base/data_root.h"

namespace tq::webview {
namespace fs = std::filesystem;

namespace {

bool acceptableName(const std::string& name) {
  // With "/" outside the accepted set and a leading "." refused, a name cannot lead out of the
  // lock folder.
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

struct HeldLocks {
  std::mutex mutex;
  std::map<std::string, int> descriptors;  // lock file path -> descriptor, never closed
};

// Made on first use, so a lock may be asked for before main (or during static set-up elsewhere).
HeldLocks& heldLocks() {
  // Never deleted, so it also stays usable while other statics are being destroyed.
  static HeldLocks* locks = new HeldLocks;
  return *locks;
}

}  // namespace

Result<LockGrant> requestLockIfAvailable(const fs::path& lockFolder, const std::string& name) {
  if (!acceptableName(name)) return fail("bad lock name \"" + name + "\"");
  std::error_code ec;
  fs::create_directories(lockFolder, ec);
  if (ec) return fail("cannot create " + lockFolder.string() + ": " + ec.message());
  fs::path file = lockFolder / (name + ".lock");
  HeldLocks& held = heldLocks();
  std::lock_guard lock(held.mutex);
  // flock treats a second open of the same file as a rival, even within one process; without this
  // check a repeated request would answer heldElsewhere.
  if (held.descriptors.count(file.string())) return LockGrant::granted;
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and holding the lock
  // after this process ends.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("cannot open " + file.string() + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may change errno.
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return LockGrant::heldElsewhere;
    return fail("cannot lock " + file.string() + ": " + std::strerror(err));
  }
  held.descriptors.emplace(file.string(), fd);
  return LockGrant::granted;
}

Result<LockGrant> requestLockIfAvailable(const std::string& name) {
  auto root = ensureDataRoot();
  if (!root.ok()) return fail(root.reason());
  return requestLockIfAvailable(*root / "locks", name);
}

}  // namespace tq::webview
