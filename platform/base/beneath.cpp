/*
 * Every public call splits the path first and answers EXDEV for a refused one, before any system
 * call. openBeneath hands the whole path to openat2 and falls back to openBeneathBySegments, where
 * openParent walks folder by folder and leaves only the last component to open. makeFoldersBeneath
 * and removeBeneath use that same walk on every kernel. Fd closes the intermediate descriptors;
 * the one in a returned OpenedFd belongs to the caller.
 */
#include "base/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

namespace tq {
namespace {

// The components of a relative path, or nothing when it has an empty, "." or ".." component or is
// absolute: such a path could lead out, so it is refused before any lookup.
bool splitComponents(std::string_view rel, std::vector<std::string>& out) {
  if (rel.empty() || rel.front() == '/') return false;
  std::size_t from = 0;
  // The `<=` gives a trailing slash a round of its own: for "a/" the second round starts at 2, the
  // size, finds an empty part and refuses the path.
  while (from <= rel.size()) {
    const std::size_t to = std::min(rel.find('/', from), rel.size());
    const std::string_view part = rel.substr(from, to - from);
    if (part.empty() || part == "." || part == "..") return false;
    out.emplace_back(part);
    from = to + 1;
  }
  return true;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens one component of a folder without following a link; `create` makes a missing folder.
int openComponentFolder(int parent, const std::string& name, bool create) {
  // EEXIST is no failure, since the folder may be there already; whether the entry really is a
  // folder is settled by the open below.
  if (create && ::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  const int fd = ::openat(parent, name.c_str(), kFolderFlags);
  // A link where a folder should be reads as ELOOP, as openat2 reports it.
  struct stat st {};
  if (fd < 0 && errno == ENOTDIR && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    errno = ELOOP;
  return fd;
}

// The folder that holds the last component, walked to without links.
OpenedFd openParent(int folderFd, const std::vector<std::string>& parts, bool create) {
  // The walk closes each folder it leaves, so it starts on a duplicate and the caller's folderFd
  // stays open. AT_FDCWD is not a real descriptor and cannot be duplicated, hence the open of ".".
  Fd current(folderFd == AT_FDCWD ? ::open(".", kFolderFlags) : ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return {-1, errno};
  // Stops before the last component: "a/b/c" opens a, then b, and a single component yields the
  // starting folder itself.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = openComponentFolder(current.get(), parts[i], create);
    if (next < 0) return {-1, errno};
    current.reset(next);
  }
  return {current.release(), 0};
}

std::atomic<bool> openat2Missing{false};

int removeInside(int folder);

int removeEntry(int parent, const char* name) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name, 0) == 0 ? 0 : errno;
  // Should the entry become a link after the fstatat, kFolderFlags makes this open fail rather
  // than follow it.
  const int inner = ::openat(parent, name, kFolderFlags);
  if (inner < 0) return errno;
  const int error = removeInside(inner);
  if (error != 0) return error;
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Empties the folder and closes its descriptor.
int removeInside(int folder) {
  DIR* dir = ::fdopendir(folder);
  if (!dir) {
    const int error = errno;
    ::close(folder);
    return error;
  }
  // Names are gathered before anything is removed, because readdir does not promise what it
  // returns for entries changed during the scan.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int error = 0;
  // One failure does not stop the rest, and the first error is the one kept. ENOENT means the
  // entry is already gone, which is the aim.
  for (const auto& name : names)
    if (const int e = removeEntry(::dirfd(dir), name.c_str()); e != 0 && e != ENOENT && error == 0) error = e;
  ::closedir(dir);
  return error;
}

}  // namespace

OpenedFd openBeneathBySegments(int folderFd, std::string_view rel, int flags, mode_t mode) {
  std::vector<std::string> parts;
  if (!splitComponents(rel, parts)) return {-1, EXDEV};
  auto parent = openParent(folderFd, parts, false);
  if (!parent) return parent;
  Fd holder(parent.fd);
  // errno is copied into the result before the destructor of holder closes the parent, which could
  // change it.
  const int fd = ::openat(holder.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  return fd < 0 ? OpenedFd{-1, errno} : OpenedFd{fd, 0};
}

OpenedFd openBeneath(int folderFd, std::string_view rel, int flags, mode_t mode) {
  std::vector<std::string> parts;
  if (!splitComponents(rel, parts)) return {-1, EXDEV};
  if (!openat2Missing.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 answers EINVAL to a mode given without a creating flag, where openat ignores it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string path(rel);
    const long fd = ::syscall(SYS_openat2, folderFd, path.c_str(), &how, sizeof how);
    if (fd >= 0) return {static_cast<int>(fd), 0};
    // Any other error is the final answer. EPERM leads to the walk but is not remembered, so the
    // next call tries openat2 again.
    if (errno != ENOSYS && errno != EPERM) return {-1, errno};
    // A kernel before 5.6, or a sandbox that refuses the call.
    if (errno == ENOSYS) openat2Missing.store(true, std::memory_order_relaxed);
  }
  return openBeneathBySegments(folderFd, rel, flags, mode);
}

OpenedFd makeFoldersBeneath(int folderFd, std::string_view rel) {
  std::vector<std::string> parts;
  if (!splitComponents(rel, parts)) return {-1, EXDEV};
  auto parent = openParent(folderFd, parts, true);
  if (!parent) return parent;
  Fd holder(parent.fd);
  const int fd = openComponentFolder(holder.get(), parts.back(), true);
  return fd < 0 ? OpenedFd{-1, errno} : OpenedFd{fd, 0};
}

int removeBeneath(int folderFd, std::string_view rel) {
  std::vector<std::string> parts;
  if (!splitComponents(rel, parts)) return EXDEV;
  auto parent = openParent(folderFd, parts, false);
  if (!parent) return parent.error;
  Fd holder(parent.fd);
  return removeEntry(holder.get(), parts.back().c_str());
}

}  // namespace tq
