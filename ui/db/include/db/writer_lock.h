#pragma once
// The single-writer guard: one process at a time may save the database image. The lock is held for
// the life of the process once granted.

#include <filesystem>
#include <optional>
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

// The web-view layer's named lock "selmarin-db": in the data root's lock folder, or in lockFolder.
class NamedWriterLock final : public WriterLock {
 public:
  explicit NamedWriterLock(std::optional<std::filesystem::path> lockFolder = std::nullopt)
      : folder_(std::move(lockFolder)) {}
  LockAnswer tryAcquire() override;

 private:
  std::optional<std::filesystem::path> folder_;
};

}  // namespace tq::db
