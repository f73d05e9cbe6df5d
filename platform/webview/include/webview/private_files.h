#pragma once
// The origin-private file system in place of the web view's: folders and files under one root folder
// (the data root), addressed by path segments from that root. Only the roots "Documents" and "Caches"
// are reachable; a segment that is empty, ".", "..", or holds "/", "\" or NUL is refused, and no walk
// follows a symbolic link, so nothing outside the two roots can be read or written through here.
// Writes replace a file whole (temporary file, fsync, rename): a reader never sees half a write.
// Thread-safe (plain file-system calls); blocking: call from a worker for very large files.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>

#include "base/result.h"

namespace tq::webview {

inline constexpr const char* kDocumentsRoot = "Documents";
inline constexpr const char* kCachesRoot = "Caches";

struct EntryInfo {
  enum class Kind { missing, file, directory };
  Kind kind = Kind::missing;
  qint64 sizeBytes = 0;        // files only
  double modifiedSec = 0;      // seconds since the epoch, with fractions; files only
};

class PrivateFileSystem {
 public:
  explicit PrivateFileSystem(std::filesystem::path root) : root_(std::move(root)) {}

  // Empty when the segments are acceptable, else the reason they are refused.
  static std::optional<std::string> refusal(const QStringList& segments);

  // A missing folder on the way answers `missingFolder`; a missing file `missingFile`.
  enum class ReadError { none, missingFolder, missingFile, refused, io };
  struct ReadResult {
    ReadError error = ReadError::none;
    QByteArray bytes;
    std::string reason;  // for refused and io
  };
  ReadResult read(const QStringList& segments) const;

  // Creates missing folders, then replaces the file's content.
  Status write(const QStringList& segments, const QByteArray& bytes) const;
  // Creates the file only when nothing has that name (O_EXCL); answers false when it exists.
  Result<bool> createExclusive(const QStringList& segments, const QByteArray& bytes) const;

  EntryInfo info(const QStringList& segments) const;
  // Removes a file or a folder with everything in it; answers false when nothing was there.
  Result<bool> remove(const QStringList& segments) const;
  // Entry names, or nothing when the folder (or one on the way) is missing.
  std::optional<QStringList> list(const QStringList& segments) const;
  Status makeDirectory(const QStringList& segments) const;

  // The host path of the entry (for handing a file to a decoder or an encoder); refused segments and
  // a link in a folder on the way or at the entry answer failure, as they do for the calls above.
  Result<std::filesystem::path> hostPath(const QStringList& segments) const;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The page's private file system, rooted at the data root; nothing when the data root cannot be made
// (the "no OPFS" case).
PrivateFileSystem* privateFiles();

}  // namespace tq::webview
