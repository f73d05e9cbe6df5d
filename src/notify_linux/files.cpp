/*
 * Reads small files whole and replaces them so that readers never meet a half-written one.
 * writeAtomic fills a file under the name from temporaryPathFor and then renames it over the
 * target. System failures come back as the error text of errno.
 */
#include "notify_linux/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tq::notify {

namespace fs = std::filesystem;

Result<std::optional<std::string>> readWhole(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(std::strerror(errno));
  }
  std::string out;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      const int e = errno;
      ::close(fd);
      return fail(std::strerror(e));
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

// The name stays in the target's folder, since rename cannot cross file systems. With pid 42, both
// "a.timer" and "a.service" give "a.42.tmp", so one process must write such targets one after the
// other.
fs::path temporaryPathFor(const fs::path& target) {
  fs::path tmp = target;
  tmp.replace_extension(std::to_string(::getpid()) + ".tmp");
  return tmp;
}

Status writeAtomic(const fs::path& target, const std::string& bytes, unsigned mode) {
  const fs::path tmp = temporaryPathFor(target);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fail(std::strerror(errno));
  // A stale temporary file keeps its old mode through O_TRUNC.
  ::fchmod(fd, static_cast<mode_t>(mode));
  auto abandon = [&](int e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(std::strerror(e));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes; done marks where the next call goes on.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  if (::fsync(fd) != 0) return abandon(errno);
  // abandon is not used here, as the descriptor must not be closed twice.
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return fail(std::strerror(e));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return fail(std::strerror(e));
  }
  // The rename is on the disk only once the folder is.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Status removeFile(const fs::path& path, bool missingOk) {
  if (::unlink(path.c_str()) == 0) return {};
  if (errno == ENOENT && missingOk) return {};
  return fail(std::strerror(errno));
}

}  // namespace tq::notify
