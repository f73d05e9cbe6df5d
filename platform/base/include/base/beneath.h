#pragma once
// Files beneath a folder, reached without following any link: a path of plain components ("a/b/c",
// no "." or "..", not absolute) is resolved from an open folder, and a symbolic link anywhere on
// it, or a component that leads out, fails the call. Uses openat2 with RESOLVE_BENEATH where the
// kernel offers it (Linux 5.6) and walks the components with O_NOFOLLOW where it is refused.
// Failures are errno values, so callers can answer the system's own text. Callable from any thread.

#include <sys/types.h>

#include <string_view>

namespace tq {

// An open file descriptor or the errno of the failure.
struct OpenedFd {
  int fd = -1;
  int error = 0;
  explicit operator bool() const { return fd >= 0; }
};

// open(2) of `rel` beneath `folderFd` (AT_FDCWD: the working folder); O_CLOEXEC is added.
OpenedFd openBeneath(int folderFd, std::string_view rel, int flags, mode_t mode = 0);
// The same by walking the components one by one, as openBeneath does where openat2 is refused.
OpenedFd openBeneathBySegments(int folderFd, std::string_view rel, int flags, mode_t mode = 0);

// The folder `rel` beneath `folderFd`, opened for reading, its missing parts created (0755) first.
OpenedFd makeFoldersBeneath(int folderFd, std::string_view rel);

// Removes `rel` beneath `folderFd`, a folder with everything in it; a link is removed, never what
// it points to. Answers the errno of the first failure, ENOENT when there was nothing.
int removeBeneath(int folderFd, std::string_view rel);

}  // namespace tq
