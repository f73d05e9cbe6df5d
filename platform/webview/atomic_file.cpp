/*
 * Replaces a file so that a reader sees either the old content or the new, never a partial one.
 * The bytes go to a temporary file in the same folder, are synced, and are then renamed over the
 * target; a failure before the rename leaves the target as it was. Temporary names share a marker,
 * by which sweepTempFiles() finds those that an interrupted run left behind.
 */
#include "atomic_file.h"

#include "base/file_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace tq::webview::internal {
namespace fs = std::filesystem;

namespace {

std::string errnoText(const char* what, const fs::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // write() may accept fewer bytes than asked, so the loop carries on from where it stopped; a
    // call interrupted by a signal is simply retried.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

void syncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

Status replaceFileAtomically(const fs::path& file, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  fs::path folder = file.parent_path();
  fs::path temp = folder / (file.filename().string() + kTempMarker + std::to_string(::getpid()) + "-" +
                            std::to_string(counter++));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errnoText("cannot create", temp));
  tq::keepOwnerAndMode(fd, file);
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
    // Taken before close() and unlink(), which may change errno.
    std::string reason = errnoText("cannot write", temp);
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(reason);
  }
  ::close(fd);
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    std::string reason = errnoText("cannot replace", file);
    ::unlink(temp.c_str());
    return fail(reason);
  }
  // The rename is a change to the folder, so the folder is synced too for it to survive a crash.
  syncFolder(folder);
  return {};
}

void sweepTempFiles(const fs::path& folder, const std::string& baseName) {
  std::error_code ec;
  const std::string prefix = baseName + kTempMarker;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0) fs::remove(it->path(), ec);
  }
}

}  // namespace tq::webview::internal
