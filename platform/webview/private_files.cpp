/*
 * Serves file operations on segment lists below a root folder. Calls pass the same gates in order:
 * refusal() judges the segments as text, walkFolders() checks the folders on the way, and nodeAt()
 * or lstat looks at the entry itself. Only then is the joined path used. The objects hold nothing
 * but the root path, so each call looks at the disk afresh.
 */
#include "webview/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "atomic_file.h"
#include "base/data_root.h"

namespace tq::webview {
namespace fs = std::filesystem;

namespace {

enum class Node { missing, file, directory, link, other };

// Uses lstat, so a link is reported as a link and not as its target. Any lstat failure counts as
// missing.
Node nodeAt(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return Node::missing;
  if (S_ISLNK(st.st_mode)) return Node::link;
  if (S_ISDIR(st.st_mode)) return Node::directory;
  if (S_ISREG(st.st_mode)) return Node::file;
  return Node::other;
}

fs::path joined(const fs::path& root, const QStringList& segments) {
  fs::path out = root;
  for (const QString& s : segments) out /= s.toStdString();
  return out;
}

// Walks the folders before the last segment. `create` makes missing ones.
enum class WalkEnd { ok, missing, refused, failed };
// For Documents, a, f.wav it checks Documents and Documents/a and leaves f.wav to the caller; a
// single segment passes with nothing checked. `reason` is filled for refused and failed, not for
// missing.
WalkEnd walkFolders(const fs::path& root, const QStringList& segments, bool create, std::string* reason) {
  fs::path at = root;
  for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
    at /= segments[i].toStdString();
    switch (nodeAt(at)) {
      case Node::directory:
        continue;
      case Node::missing:
        if (!create) return WalkEnd::missing;
        // EEXIST means someone else made an entry after nodeAt looked, which is fine if it is a
        // folder.
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
          *reason = "cannot create folder " + at.string() + ": " + std::strerror(errno);
          return WalkEnd::failed;
        }
        // Looks again, because the entry that came first may be a file or a link.
        if (nodeAt(at) != Node::directory) {
          *reason = "not a folder: " + at.string();
          return WalkEnd::failed;
        }
        continue;
      case Node::link:
        *reason = "refused: " + at.string() + " is a link";
        return WalkEnd::refused;
      default:
        // A file in a folder's place means "missing" to a reader, but a caller that wants to
        // create below it gets a failure.
        if (!create) return WalkEnd::missing;
        *reason = "not a folder: " + at.string();
        return WalkEnd::failed;
    }
  }
  return WalkEnd::ok;
}

}  // namespace

std::optional<std::string> PrivateFileSystem::refusal(const QStringList& segments) {
  if (segments.isEmpty()) return std::string("empty path");
  // The first segment must match exactly, including case.
  if (segments[0] != QLatin1String(kDocumentsRoot) && segments[0] != QLatin1String(kCachesRoot))
    return "outside Documents and Caches: " + segments.join('/').toStdString();
  for (const QString& s : segments) {
    // Refused anywhere in the path: Documents, "..", x would otherwise climb back to the root
    // folder.
    if (s.isEmpty() || s == "." || s == "..") return "refused path segment \"" + s.toStdString() + "\"";
    if (s.contains('/') || s.contains('\\') || s.contains(QChar(0)))
      return "refused path segment \"" + s.toStdString() + "\"";
  }
  return std::nullopt;
}

PrivateFileSystem::ReadResult PrivateFileSystem::read(const QStringList& segments) const {
  ReadResult out;
  if (auto why = refusal(segments)) return {ReadError::refused, {}, *why};
  switch (walkFolders(root_, segments, false, &out.reason)) {
    case WalkEnd::ok: break;
    case WalkEnd::missing: out.error = ReadError::missingFolder; return out;
    // Without `create` the walk never answers failed, so this is the link case, with the reason
    // already in out.
    default: out.error = ReadError::refused; return out;
  }
  fs::path file = joined(root_, segments);
  switch (nodeAt(file)) {
    case Node::file: break;
    case Node::missing: out.error = ReadError::missingFile; return out;
    case Node::link: return {ReadError::refused, {}, "refused: " + file.string() + " is a link"};
    default: return {ReadError::io, {}, "not a file: " + file.string()};
  }
  // O_NOFOLLOW makes the open fail if a link has taken the file's place since the nodeAt check.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {ReadError::io, {}, "cannot open " + file.string() + ": " + std::strerror(errno)};
  char buffer[1 << 16];
  for (;;) {
    // Reads up to 65536 bytes a time, so a 150000-byte file takes at least three reads, then one
    // that returns 0 and ends the loop.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Replaces the whole result, dropping bytes already read, so an error never comes with
      // partial content.
      out = {ReadError::io, {}, "cannot read " + file.string() + ": " + std::strerror(errno)};
      break;
    }
    if (n == 0) break;
    out.bytes.append(buffer, n);
  }
  ::close(fd);
  return out;
}

Status PrivateFileSystem::write(const QStringList& segments, const QByteArray& bytes) const {
  if (auto why = refusal(segments)) return fail(*why);
  std::string reason;
  if (walkFolders(root_, segments, true, &reason) != WalkEnd::ok) return fail(reason);
  fs::path file = joined(root_, segments);
  Node node = nodeAt(file);
  // A missing entry goes on to the replace, which creates it.
  if (node == Node::directory || node == Node::other) return fail("not a file: " + file.string());
  return internal::replaceFileAtomically(file, std::string_view(bytes.constData(), bytes.size()));
}

Result<bool> PrivateFileSystem::createExclusive(const QStringList& segments, const QByteArray& bytes) const {
  if (auto why = refusal(segments)) return fail(*why);
  std::string reason;
  if (walkFolders(root_, segments, true, &reason) != WalkEnd::ok) return fail(reason);
  fs::path file = joined(root_, segments);
  if (nodeAt(file) != Node::missing) return false;
  // Whole content first, then a hard link: the name appears complete or not at all, and never over
  // an entry that came meanwhile.
  fs::path temp = file;
  // Kept beside the target, because a hard link cannot cross file systems. The marker makes list()
  // skip the name.
  temp += std::string(internal::kTempMarker) + "x" + std::to_string(::getpid());
  std::error_code ec;
  // Clears a leftover of the same name, which would make the O_EXCL open below fail.
  fs::remove(temp, ec);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create " + temp.string() + ": " + std::strerror(errno));
  // Synced before linking, so the final name is not given to content that may still be only in
  // memory.
  bool wrote = internal::writeAll(fd, std::string_view(bytes.constData(), bytes.size())) && ::fsync(fd) == 0;
  ::close(fd);
  if (!wrote) {
    ::unlink(temp.c_str());
    return fail("cannot write " + file.string());
  }
  int linked = ::link(temp.c_str(), file.c_str());
  // Saved before unlink can change errno; it decides between "exists" and a real failure.
  int linkErrno = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return true;
  // Another creator won since the check above; same answer as finding the entry there at the
  // start.
  if (linkErrno == EEXIST) return false;
  return fail("cannot create " + file.string() + ": " + std::strerror(linkErrno));
}

EntryInfo PrivateFileSystem::info(const QStringList& segments) const {
  EntryInfo out;
  // Refused segments look the same as a missing entry here, since EntryInfo carries no reason.
  if (refusal(segments)) return out;
  std::string reason;
  if (walkFolders(root_, segments, false, &reason) != WalkEnd::ok) return out;
  fs::path path = joined(root_, segments);
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return out;
  // Links and special files match neither branch and stay `missing`.
  if (S_ISDIR(st.st_mode)) {
    out.kind = EntryInfo::Kind::directory;
  } else if (S_ISREG(st.st_mode)) {
    out.kind = EntryInfo::Kind::file;
    out.sizeBytes = st.st_size;
    // For example, 1700000000 s and 250000000 ns give 1700000000.25.
    out.modifiedSec = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
  }
  return out;
}

Result<bool> PrivateFileSystem::remove(const QStringList& segments) const {
  if (auto why = refusal(segments)) return fail(*why);
  std::string reason;
  WalkEnd walk = walkFolders(root_, segments, false, &reason);
  if (walk == WalkEnd::missing) return false;
  if (walk != WalkEnd::ok) return fail(reason);
  fs::path path = joined(root_, segments);
  // A link as the last segment is not refused here: the link itself is removed and its target
  // stays. Documents alone is accepted too; the next write below it makes the folder again.
  if (nodeAt(path) == Node::missing) return false;
  std::error_code ec;
  fs::remove_all(path, ec);  // never follows links
  if (ec) return fail("cannot remove " + path.string() + ": " + ec.message());
  return true;
}

std::optional<QStringList> PrivateFileSystem::list(const QStringList& segments) const {
  // Nothing is also the answer for refused segments and for an entry that is not a folder; an
  // empty folder gives an empty list.
  if (refusal(segments)) return std::nullopt;
  std::string reason;
  if (walkFolders(root_, segments, false, &reason) != WalkEnd::ok) return std::nullopt;
  fs::path path = joined(root_, segments);
  if (nodeAt(path) != Node::directory) return std::nullopt;
  QStringList names;
  std::error_code ec;
  // Names come in the order the file system gives them; sort them if order matters.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.find(internal::kTempMarker) != std::string::npos) continue;
    names << QString::fromStdString(name);
  }
  return names;
}

Status PrivateFileSystem::makeDirectory(const QStringList& segments) const {
  if (auto why = refusal(segments)) return fail(*why);
  QStringList withLeaf = segments;
  // For Documents, a the walk sees Documents, a, x and makes the first two; x itself is never
  // created. Folders that already exist count as success.
  withLeaf << QStringLiteral("x");  // walk creates every folder before the leaf
  std::string reason;
  if (walkFolders(root_, withLeaf, true, &reason) != WalkEnd::ok) return fail(reason);
  return {};
}

Result<fs::path> PrivateFileSystem::hostPath(const QStringList& segments) const {
  if (auto why = refusal(segments)) return fail(*why);
  // The rule of every other call: no link on the way and none at the end. A missing folder or file
  // is fine: the caller may be about to write it.
  std::string reason;
  // Without `create` the walk can end only as ok, missing or refused, so no other failure is
  // passed over here.
  if (walkFolders(root_, segments, false, &reason) == WalkEnd::refused) return fail(reason);
  fs::path path = joined(root_, segments);
  if (nodeAt(path) == Node::link) return fail("refused: " + path.string() + " is a link");
  return path;
}

PrivateFileSystem* privateFiles() {
  static PerDataRoot<PrivateFileSystem> files([]() -> std::unique_ptr<PrivateFileSystem> {
    auto root = ensureDataRoot();
    // Callers must be ready for a null pointer.
    if (!root.ok()) return nullptr;
    return std::make_unique<PrivateFileSystem>(*root);
  });
  return files.get();
}

}  // namespace tq::webview
