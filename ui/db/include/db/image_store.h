#pragma once
// Where the whole database image lives between runs: the current image "selmarin.db" and its
// recovery copy "selmarin.db.prev". A save replaces the current image as a whole, and when asked
// first keeps the image it replaces as the recovery copy. Implementations are called from the save
// thread as well as the main thread, never both at once for one store (the database serialises).

#include <filesystem>
#include <optional>
#include <string>

#include "db/value.h"

namespace tq::db {

inline constexpr const char* kCurrentImageKey = "selmarin.db";
inline constexpr const char* kRecoveryImageKey = "selmarin.db.prev";
// Where an image that failed its check is kept when a recovery copy replaces it.
inline constexpr const char* kInvalidImageKey = "selmarin.db.invalid";

struct StoreError {
  std::string name;  // "QuotaExceededError" when storage is full, else a short kind
  std::string message;
};

struct ImageRead {
  enum class Kind { read, absent, failed };
  Kind kind = Kind::absent;
  Bytes bytes;
  std::string error;  // for failed
};

// Whether a save first keeps the current image as the recovery copy.
enum class RecoveryCopy { carry, skip };

class ImageStore {
 public:
  virtual ~ImageStore() = default;
  virtual ImageRead read(const std::string& key) = 0;
  // With RecoveryCopy::carry, keeps the current image (when there is one) as the recovery copy
  // first; then puts bytes as the current image. Both steps are atomic on their own.
  virtual std::optional<StoreError> save(const Bytes& bytes, RecoveryCopy copy) = 0;
  // Replaces the item under key with bytes.
  virtual std::optional<StoreError> put(const std::string& key, const Bytes& bytes) = 0;
};

// Files in one folder, each replaced through a temporary file, fsync and rename, so a crash at any
// moment leaves every name holding a complete image.
class FileImageStore final : public ImageStore {
 public:
  explicit FileImageStore(std::filesystem::path folder);
  ImageRead read(const std::string& key) override;
  std::optional<StoreError> save(const Bytes& bytes, RecoveryCopy copy) override;
  std::optional<StoreError> put(const std::string& key, const Bytes& bytes) override;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace tq::db
