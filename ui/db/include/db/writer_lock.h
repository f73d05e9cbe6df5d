#pragma once
// The single-writer guard: one process at a time may save the database image. The lock is held for
// the life of the process once granted.

#include <filesystem>
#include <string>

namespace tq::db {

inline constexpr const char* kWriterLockName = "selmarin-db";

struct LockAnswer {
  enum class Kind { granted, unavailable, failed };
  Kind kind = Kind::granted;
  std::string error;  // for failed
};

class WriterLock {
 public:
  virtual ~WriterLock() = default;
  // Never blocks: answers unavailable when another process holds the lock.
  virtual LockAnswer tryAcquire() = 0;
};

// flock on "<folder>/<name>.lock".
class FileWriterLock final : public WriterLock {
 public:
  explicit FileWriterLock(std::filesystem::path folder, std::string name = kWriterLockName);
  ~FileWriterLock() override;
  FileWriterLock(const FileWriterLock&) = delete;
  FileWriterLock& operator=(const FileWriterLock&) = delete;
  LockAnswer tryAcquire() override;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace tq::db
