/*
 * Keeps whole database images as files in one folder. Writes go through replaceFile, while save
 * first gives the current image the recovery name, by hard link where possible, and only then
 * replaces it. Failures come back as values built from errno, which is copied before cleanup calls
 * can change it.
 */
#include "db/image_store.h"

#include "base/file_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tq::db {
namespace {

// Larger than any practice library; a bigger file is not ours.
constexpr off_t kMaxImageBytes = off_t{4} << 30;

StoreError errnoError(const std::string& what, int err) {
  const bool full = err == ENOSPC || err == EDQUOT;
  return {full ? "QuotaExceededError" : "IoError", what + ": " + std::strerror(err)};
}

// A rename is sure to survive a power cut only once its folder is flushed too. EINVAL passes,
// since some file systems cannot fsync a folder.
std::optional<StoreError> syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errnoError("open folder", errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return errnoError("fsync folder", err);
  return std::nullopt;
}

// Writes bytes to a temporary file beside target, flushes it to disk and renames it over target.
std::optional<StoreError> replaceFile(const std::filesystem::path& target, const Bytes& bytes) {
  const std::filesystem::path temp = target.string() + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errnoError("create " + temp.filename().string(), errno);
  keepOwnerAndMode(fd, target);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return errnoError("write " + temp.filename().string(), err);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a power cut could leave the target name on
  // an incomplete file.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return errnoError("fsync " + temp.filename().string(), err);
  }
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return errnoError("rename " + temp.filename().string(), err);
  }
  return syncFolder(target.parent_path());
}

std::optional<Bytes> readAll(const std::filesystem::path& path, int& err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    err = errno;
    ::close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxImageBytes) {
    err = S_ISREG(st.st_mode) ? EFBIG : EISDIR;
    ::close(fd);
    return std::nullopt;
  }
  Bytes bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means the file became shorter than fstat said; that is reported as EIO, not
    // returned as a short image.
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      ::close(fd);
      return std::nullopt;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

FileImageStore::FileImageStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

// Only a missing file is absent; other errors are failed, so an unreadable image does not pass for
// none. An empty file counts as read.
ImageRead FileImageStore::read(const std::string& key) {
  ImageRead out;
  int err = 0;
  auto bytes = readAll(folder_ / key, err);
  if (bytes) {
    out.kind = ImageRead::Kind::read;
    out.bytes = std::move(*bytes);
  } else if (err == ENOENT) {
    out.kind = ImageRead::Kind::absent;
  } else {
    out.kind = ImageRead::Kind::failed;
    out.error = std::string(std::strerror(err));
  }
  return out;
}

std::optional<StoreError> FileImageStore::put(const std::string& key, const Bytes& bytes) {
  return replaceFile(folder_ / key, bytes);
}

std::optional<StoreError> FileImageStore::save(const Bytes& bytes, RecoveryCopy copy) {
  const auto current = folder_ / kCurrentImageKey;
  if (copy == RecoveryCopy::carry) {
    const auto prev = folder_ / kRecoveryImageKey;
    // A leftover under this name is cleared first: link would fail with EEXIST, and the leftover
    // may be a second name of the current file, which the O_TRUNC in replaceFile would empty.
    const std::filesystem::path prevTemp = prev.string() + ".tmp";
    ::unlink(prevTemp.c_str());
    // A second name for the current file keeps it as the copy without writing it again.
    if (::link(current.c_str(), prevTemp.c_str()) == 0) {
      if (::rename(prevTemp.c_str(), prev.c_str()) != 0) {
        int err = errno;
        ::unlink(prevTemp.c_str());
        return errnoError("rename " + prevTemp.filename().string(), err);
      }
      // The recovery name is made lasting before the current image is replaced.
      if (auto e = syncFolder(folder_)) return e;
    } else if (errno != ENOENT) {
      // ENOENT means there is no current image to keep. After other link errors, such as on a file
      // system without hard links, the image is copied byte by byte.
      int err = 0;
      auto old = readAll(current, err);
      if (!old) {
        if (err != ENOENT) return errnoError("read " + std::string(kCurrentImageKey), err);
      } else if (auto e = replaceFile(prev, *old)) {
        return e;
      }
    }
  }
  // After a link both names share one file, so the current image must be replaced by rename;
  // writing it in place would change the recovery copy too.
  return replaceFile(current, bytes);
}

}  // namespace tq::db
