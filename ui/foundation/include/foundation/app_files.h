#pragma once
// The one access layer for the interface's own files: "opfs://" paths under Documents (kept files)
// and Caches (temporary ones) in the private file system, their MIME types, object URLs, and the
// "opfs://" answers of fetch. Failures are results carrying the texts the callers show or log.
// Paths with "..", a backslash or NUL in a segment are refused, as is anything outside the two
// roots. Main thread (plain blocking file calls; hand very large files to a worker).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>

#include "base/result.h"

namespace tq::webview {
class PrivateFileSystem;
}

namespace tq::foundation {

inline constexpr const char* OPFS_SCHEME = "opfs://";
inline constexpr const char* documentDirectory = "opfs://Documents/";
inline constexpr const char* cacheDirectory = "opfs://Caches/";

QString resolveAppFile(const QString& path);
inline QString getContentUri(const QString& path) { return resolveAppFile(path); }
QString fileUriToPath(const QString& uri);
std::optional<QString> docRelPath(const QString& path);
QString mimeForPath(const QString& path);

// The folders from the root of the private file system down to the entry; nothing when a segment is
// refused ("." among them, which would name the folder above). Empty for an empty path.
std::optional<QStringList> appFileSegments(const QString& uri);

// A path read from a database row or stored state as the app file it names: re-rooted as
// resolveAppFile does, and only when that is an "opfs://" path to an entry inside Documents or
// Caches whose segments pass; nothing for a host path, a "file://" URL or any other address.
std::optional<QString> storedAppFile(const QString& path);

struct FileInfo {
  bool exists = false;
  QString uri;
  bool isDirectory = false;
  qint64 size = 0;               // files only
  double modificationTime = 0;   // seconds since the epoch, files only
};

enum class TextEncoding { utf8, base64 };

struct FetchAnswer {
  int status = 404;
  QString statusText = QStringLiteral("Not Found");
  QByteArray body;
  QString mimeType;
};

class AppFiles {
 public:
  // `files` null: no private file system (every operation inert, reads fail).
  explicit AppFiles(webview::PrivateFileSystem* files);

  FileInfo getInfo(const QString& uri) const;
  Result<QByteArray> readAsBytes(const QString& uri) const;
  Result<QString> readAsString(const QString& uri, TextEncoding encoding = TextEncoding::utf8) const;
  Status writeAsBytes(const QString& uri, const QByteArray& bytes) const;
  Status writeAsString(const QString& uri, const QString& text, TextEncoding encoding = TextEncoding::utf8) const;
  Status copy(const QString& from, const QString& to) const;
  // Nothing there is no error; other failures are reported only when `idempotent` is false.
  Status deleteAsync(const QString& uri, bool idempotent = true) const;
  QStringList listDirectory(const QString& uri) const;
  Status makeDirectory(const QString& uri) const;

  // An "opfs://" path, an object URL, a data: URL or a program asset (":/" or "qrc:/").
  Result<QByteArray> readUrlAsBytes(const QString& url) const;
  Result<QString> importUrlToOpfs(const QString& url, const QString& destination) const;
  // An object URL of an "opfs://" file typed by its MIME type; other texts unchanged.
  Result<QString> toBlobUrl(const QString& uri) const;
  // fetch of an "opfs://" address: 200 with the bytes, or 404 with no body.
  FetchAnswer fetchAppFile(const QString& url) const;
  // The host path of an "opfs://" entry, for handing a file to a worker, a decoder or an encoder;
  // refused paths and links answer failure as every call here does.
  Result<std::filesystem::path> hostPath(const QString& uri) const;

 private:
  webview::PrivateFileSystem* requireFiles() const;
  webview::PrivateFileSystem* files_;
};

// The page's app files over the private file system of the data root.
AppFiles& appFiles();

}  // namespace tq::foundation
