#include "db/writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tq::db {

FileWriterLock::FileWriterLock(std::filesystem::path folder, std::string name)
    : path_(std::move(folder) / (name + ".lock")) {}

FileWriterLock::~FileWriterLock() {
  if (fd_ >= 0) ::close(fd_);
}

LockAnswer FileWriterLock::tryAcquire() {
  if (held_) return {};
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return {LockAnswer::Kind::failed, std::strerror(errno)};
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
    return {};
  }
  if (errno == EWOULDBLOCK) return {LockAnswer::Kind::unavailable, {}};
  return {LockAnswer::Kind::failed, std::strerror(errno)};
}

}  // namespace tq::db
