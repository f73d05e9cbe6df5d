/*
 * Turns app file addresses into path segments of the web view's private file system and reads,
 * writes, copies, lists and deletes through them. File operations first pass their address through
 * appFileSegments, which normalizes it and applies the file system's own refusal check, and then
 * take the file system from requireFiles, which may return null. Failures travel as Result or
 * Status texts, while getInfo, listDirectory and fetchAppFile fall back to a default or empty
 * answer. Reading by URL also covers object URLs, data URLs and Qt resources, and importing or
 * making blob URLs builds on these reads.
 */
#include "foundation/app_files.h"

#include <QFile>
#include <QUrl>
#include <QtGlobal>

#include "base/data_root.h"
#include "webview/object_urls.h"
#include "webview/private_files.h"

namespace tq::foundation {
namespace {

// Only what follows the first occurrence of this marker identifies a file, so
// "/old/Documents/a.wav" and "/new/Documents/a.wav" lead to the same one.
const QString kDocumentsMarker = QStringLiteral("Documents/");
// What the private file system says for a missing file.
const char* kNotFound = "A requested file or directory could not be found at the time an operation was processed.";

struct MimeEntry {
  const char* extension;
  const char* type;
};
// Keys must be lower case, because mimeForPath lower-cases the extension before it compares.
constexpr MimeEntry kMimeTable[] = {
    {"wav", "audio/wav"},        {"m4a", "audio/mp4"},        {"mp4", "audio/mp4"},
    {"aac", "audio/aac"},        {"mp3", "audio/mpeg"},       {"webm", "audio/webm"},
    {"ogg", "audio/ogg"},        {"opus", "audio/ogg"},       {"aif", "audio/aiff"},
    {"aiff", "audio/aiff"},      {"flac", "audio/flac"},      {"caf", "audio/x-caf"},
    {"pdf", "application/pdf"},  {"png", "image/png"},        {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},      {"heic", "image/heic"},      {"webp", "image/webp"},
    {"gif", "image/gif"},        {"bmp", "image/bmp"},        {"tiff", "image/tiff"},
    {"json", "application/json"}, {"xml", "application/xml"},
    {"musicxml", "application/vnd.recordare.musicxml+xml"},
    {"mxl", "application/vnd.recordare.musicxml"},
};

std::string text(const QString& s) { return s.toStdString(); }

// The static flag limits the warning to one per process; requireFiles runs for each operation and
// would otherwise repeat it.
void warnNoPrivateFiles() {
  static bool warned = false;
  if (warned) return;
  warned = true;
  qWarning("%s", "[appFiles.web] OPFS unavailable (navigator.storage.getDirectory missing) — filesystem helpers are inert.");
}

Failure refusedPath(const QString& uri) { return fail("[appFiles.web] refused path " + text(uri)); }

// decodeURIComponent: nothing when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> decodeComponent(const QString& s) {
  // Bytes are collected first and decoded together, because one character can span several
  // escapes: "%C3%A9" is a single letter in two bytes.
  QByteArray bytes;
  QByteArray utf8 = s.toUtf8();
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '%') {
      bytes.append(utf8[i]);
      continue;
    }
    // The length test must come first: for "a%4" it stops here, before the second digit would be
    // read past the end.
    if (i + 2 >= utf8.size() || !isxdigit(static_cast<unsigned char>(utf8[i + 1])) ||
        !isxdigit(static_cast<unsigned char>(utf8[i + 2])))
      return std::nullopt;
    bytes.append(static_cast<char>(QByteArray::fromHex(utf8.mid(i + 1, 2))[0]));
    // Passes the two hex digits; the loop's own increment passes the percent sign.
    i += 2;
  }
  QString decoded = QString::fromUtf8(bytes);
  if (decoded.toUtf8() != bytes) return std::nullopt;  // invalid UTF-8 came back changed
  return decoded;
}

}  // namespace

// Rebases a saved path onto the current documentDirectory: "/old/Documents/a/b.wav" becomes
// documentDirectory followed by "a/b.wav". A path without the marker comes back unchanged.
QString resolveAppFile(const QString& path) {
  if (path.isEmpty()) return {};
  qsizetype at = path.indexOf(kDocumentsMarker);
  if (at >= 0) return QLatin1String(documentDirectory) + path.mid(at + kDocumentsMarker.size());
  return path;
}

QString fileUriToPath(const QString& uri) {
  QString rest = uri.startsWith(QLatin1String("file://")) ? uri.mid(7) : uri;
  return decodeComponent(rest).value_or(rest);
}

// nullopt means that the marker is absent; a path that ends right after the marker gives an empty
// string instead.
std::optional<QString> docRelPath(const QString& path) {
  qsizetype at = path.indexOf(kDocumentsMarker);
  if (path.isEmpty() || at < 0) return std::nullopt;
  return path.mid(at + kDocumentsMarker.size());
}

// Cuts the text from the first question mark on, so "a.PDF?v=2" gives application/pdf. Without a
// dot lastIndexOf returns -1 and the whole name is tried as the extension. An unknown extension
// gives an empty string.
QString mimeForPath(const QString& path) {
  QString name = path.section(QLatin1Char('?'), 0, 0);
  QString extension = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
  for (const MimeEntry& entry : kMimeTable)
    if (extension == QLatin1String(entry.extension)) return QString::fromLatin1(entry.type);
  return {};
}

// nullopt means the address is refused, an empty list that it names nothing. Keep the two apart:
// readAsBytes, deleteAsync and makeDirectory answer them differently.
std::optional<QStringList> appFileSegments(const QString& uri) {
  QString rest = uri;
  if (rest.startsWith(QLatin1String(OPFS_SCHEME)))
    rest = rest.mid(7);
  else if (rest.startsWith(QLatin1String("file://")))
    rest = rest.mid(7);
  qsizetype at = rest.indexOf(kDocumentsMarker);
  if (at >= 0) rest = kDocumentsMarker + rest.mid(at + kDocumentsMarker.size());
  QStringList segments;
  for (const QString& s : rest.split(QLatin1Char('/'))) {
    // Leading, doubled and trailing slashes produce empty pieces, which are skipped; a "." piece
    // refuses the whole address.
    if (s.isEmpty()) continue;
    if (s == QLatin1String(".")) return std::nullopt;
    segments << s;
  }
  if (segments.isEmpty()) return segments;
  if (webview::PrivateFileSystem::refusal(segments)) return std::nullopt;
  return segments;
}

// Accepts only addresses below the Documents or Caches root. A bare root has one segment and is
// turned down by the size test. The result is the rebased address, which can differ from the path
// passed in.
std::optional<QString> storedAppFile(const QString& path) {
  const QString resolved = resolveAppFile(path);
  if (!resolved.startsWith(QLatin1String(OPFS_SCHEME))) return std::nullopt;
  const auto segments = appFileSegments(resolved);
  if (!segments || segments->size() < 2) return std::nullopt;
  if (segments->front() != QLatin1String("Documents") && segments->front() != QLatin1String("Caches")) return std::nullopt;
  return resolved;
}

// The pointer is not owned and may be null; a file system given here must outlive this object.
AppFiles::AppFiles(webview::PrivateFileSystem* files) : files_(files) {}

// Stricter than readAsBytes: without the OPFS_SCHEME prefix an address is refused even if it would
// split into valid segments.
Result<std::filesystem::path> AppFiles::hostPath(const QString& uri) const {
  const auto segments = appFileSegments(uri);
  if (!uri.startsWith(QLatin1String(OPFS_SCHEME)) || !segments || segments->isEmpty()) return refusedPath(uri);
  auto* files = requireFiles();
  if (!files) return fail("[appFiles.web] OPFS unavailable");
  return files->hostPath(*segments);
}

webview::PrivateFileSystem* AppFiles::requireFiles() const {
  if (!files_) warnNoPrivateFiles();
  return files_;
}

// Reports no errors: an empty, refused or unreachable address returns the default FileInfo with
// only its uri set. Size and modification time are filled in for files, not for directories.
FileInfo AppFiles::getInfo(const QString& uri) const {
  FileInfo info;
  info.uri = uri;
  auto segments = appFileSegments(uri);
  auto* files = requireFiles();
  if (uri.isEmpty() || !segments || segments->isEmpty() || !files) return info;
  webview::EntryInfo entry = files->info(*segments);
  info.exists = entry.kind != webview::EntryInfo::Kind::missing;
  info.isDirectory = entry.kind == webview::EntryInfo::Kind::directory;
  if (entry.kind == webview::EntryInfo::Kind::file) {
    info.size = entry.sizeBytes;
    info.modificationTime = entry.modifiedSec;
  }
  return info;
}

Result<QByteArray> AppFiles::readAsBytes(const QString& uri) const {
  auto segments = appFileSegments(uri);
  if (!segments) return refusedPath(uri);
  auto* files = requireFiles();
  const std::string cannotRead = "[appFiles.web] cannot read " + text(uri) + " (missing folder or no OPFS)";
  if (!files || segments->isEmpty()) return fail(cannotRead);
  auto read = files->read(*segments);
  using E = webview::PrivateFileSystem::ReadError;
  // A missing folder and a missing file keep different texts. The io case leaves the switch so
  // that the file system's own reason is passed on.
  switch (read.error) {
    case E::none: return std::move(read.bytes);
    case E::missingFolder: return fail(cannotRead);
    case E::missingFile: return fail(kNotFound);
    case E::refused: return refusedPath(uri);
    case E::io: break;
  }
  return fail("[appFiles.web] " + read.reason);
}

// Bytes that are not valid UTF-8 turn into replacement characters without an error, so binary
// content has to be read as base64 to survive.
Result<QString> AppFiles::readAsString(const QString& uri, TextEncoding encoding) const {
  auto bytes = readAsBytes(uri);
  if (!bytes.ok()) return fail(bytes.reason());
  if (encoding == TextEncoding::base64) return QString::fromLatin1(bytes->toBase64());
  return QString::fromUtf8(*bytes);
}

// A missing file system is an error here, unlike in makeDirectory and deleteAsync, so a caller
// cannot mistake unsaved data for saved data.
Status AppFiles::writeAsBytes(const QString& uri, const QByteArray& bytes) const {
  auto segments = appFileSegments(uri);
  if (!segments || segments->isEmpty()) return refusedPath(uri);
  auto* files = requireFiles();
  if (!files) return fail("[appFiles.web] OPFS unavailable — cannot write " + text(uri));
  Status written = files->write(*segments, bytes);
  if (!written.ok()) return fail("[appFiles.web] " + written.reason());
  return {};
}

Status AppFiles::writeAsString(const QString& uri, const QString& content, TextEncoding encoding) const {
  if (encoding == TextEncoding::utf8) return writeAsBytes(uri, content.toUtf8());
  // Aborting on errors stops a stray character before anything is written; Qt's default mode would
  // skip it and decode the rest.
  auto decoded = QByteArray::fromBase64Encoding(content.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded)
    return fail("[appFiles.web] not Base64 text for " + text(uri));
  return writeAsBytes(uri, *decoded);
}

// The whole content passes through memory, and the target is not touched until the source has been
// read successfully.
Status AppFiles::copy(const QString& from, const QString& to) const {
  auto bytes = readAsBytes(from);
  if (!bytes.ok()) return fail(bytes.reason());
  return writeAsBytes(to, *bytes);
}

// With idempotent set, refused addresses and failed removals count as success. An empty uri, an
// address that names nothing and a missing file system succeed either way.
Status AppFiles::deleteAsync(const QString& uri, bool idempotent) const {
  if (uri.isEmpty()) return {};
  auto segments = appFileSegments(uri);
  if (!segments) return idempotent ? Status{} : Status(refusedPath(uri));
  auto* files = requireFiles();
  if (!files || segments->isEmpty()) return {};
  auto removed = files->remove(*segments);
  if (!removed.ok() && !idempotent) return fail("[appFiles.web] " + removed.reason());
  return {};
}

// An empty list can mean an empty folder, a refused address, a missing file system or a failed
// listing.
QStringList AppFiles::listDirectory(const QString& uri) const {
  auto segments = appFileSegments(uri);
  auto* files = requireFiles();
  if (!segments || segments->isEmpty() || !files) return {};
  return files->list(*segments).value_or(QStringList{});
}

Status AppFiles::makeDirectory(const QString& uri) const {
  if (uri.isEmpty()) return {};
  auto segments = appFileSegments(uri);
  if (!segments) return refusedPath(uri);
  auto* files = requireFiles();
  if (!files || segments->isEmpty()) return {};
  Status made = files->makeDirectory(*segments);
  if (!made.ok()) return fail("[appFiles.web] " + made.reason());
  return {};
}

// Serves local sources only. Any other URL, http included, ends at the last line as a failure
// without a network request.
Result<QByteArray> AppFiles::readUrlAsBytes(const QString& url) const {
  if (url.startsWith(QLatin1String(OPFS_SCHEME))) return readAsBytes(url);
  if (webview::isObjectUrl(url)) {
    if (auto blob = webview::resolveObjectUrl(url)) return blob->bytes;
    return fail("[appFiles.web] HTTP 404 reading " + text(url));
  }
  if (url.startsWith(QLatin1String("data:"))) {
    qsizetype comma = url.indexOf(QLatin1Char(','));
    // Data URLs can be very long, so the message quotes just the first 64 characters.
    if (comma < 0) return fail("[appFiles.web] cannot fetch " + text(url.left(64)));
    // In "data:text/plain;base64,SGk=" the comma is at 22, so the header is the 17 characters
    // "text/plain;base64" and the payload decodes to "Hi". Without the ";base64" ending the
    // payload is percent-decoded.
    QString header = url.mid(5, comma - 5);
    QByteArray payload = url.mid(comma + 1).toUtf8();
    if (header.endsWith(QLatin1String(";base64"))) {
      auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) return fail("[appFiles.web] cannot fetch " + text(url.left(64)));
      return *decoded;
    }
    return QByteArray::fromPercentEncoding(payload);
  }
  if (url.startsWith(QLatin1String(":/")) || url.startsWith(QLatin1String("qrc:/"))) {
    // QFile expects resource paths to begin with ":/", so mid(3) removes "qrc" and leaves the
    // colon.
    QFile asset(url.startsWith(QLatin1String("qrc:")) ? url.mid(3) : url);
    if (!asset.open(QIODevice::ReadOnly)) return fail("[appFiles.web] HTTP 404 reading " + text(url));
    return asset.readAll();
  }
  return fail("[appFiles.web] cannot fetch " + text(url));
}

Result<QString> AppFiles::importUrlToOpfs(const QString& url, const QString& destination) const {
  auto bytes = readUrlAsBytes(url);
  if (!bytes.ok()) return fail(bytes.reason());
  Status written = writeAsBytes(destination, *bytes);
  if (!written.ok()) return fail(written.reason());
  return destination;
}

// Other addresses pass through unchanged, so callers need not check what kind of URL they hold.
Result<QString> AppFiles::toBlobUrl(const QString& uri) const {
  if (!uri.startsWith(QLatin1String(OPFS_SCHEME))) return uri;
  auto bytes = readAsBytes(uri);
  if (!bytes.ok()) return fail(bytes.reason());
  return webview::createObjectUrl(std::move(bytes.value()), mimeForPath(uri));
}

// Status 200 is set only after a successful read; on failure the untouched default answer goes
// back without the reason.
FetchAnswer AppFiles::fetchAppFile(const QString& url) const {
  FetchAnswer answer;
  auto bytes = readAsBytes(url);
  if (!bytes.ok()) return answer;
  answer.status = 200;
  answer.statusText = QStringLiteral("OK");
  answer.body = std::move(bytes.value());
  answer.mimeType = mimeForPath(url);
  return answer;
}

AppFiles& appFiles() {
  // privateFiles() is called inside the factory, so the lookup happens when the holder builds an
  // instance, not at program start.
  static PerDataRoot<AppFiles> files([] { return std::make_unique<AppFiles>(webview::privateFiles()); });
  return *files.get();
}

}  // namespace tq::foundation
