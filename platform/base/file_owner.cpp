#include "base/file_owner.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tq {

void keepOwnerAndMode(int fd, const std::filesystem::path& replaced) {
  struct stat old {};
  if (::stat(replaced.c_str(), &old) != 0) {
    struct stat folder {};
    if (::geteuid() == 0 && ::stat(replaced.parent_path().c_str(), &folder) == 0 && folder.st_uid != 0)
      (void)!::fchown(fd, folder.st_uid, folder.st_gid);
    return;
  }
  if (!S_ISREG(old.st_mode)) return;
  // For anyone but root the owner is already theirs or cannot be given away, which is of no consequence.
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)!::fchown(fd, old.st_uid, old.st_gid);
  (void)::fchmod(fd, old.st_mode & 07777);
}

}  // namespace tq
