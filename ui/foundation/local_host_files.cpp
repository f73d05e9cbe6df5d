/*
 * Does the file work for paths the interface names and hands links and folders to the desktop.
 * Each file operation passes its path through permitted(), which resolves it, compares it with the
 * granted folders and files, and returns the resolved path that the operation then uses. The two
 * grant lists are guarded by one mutex, while the disk work runs outside it. Links are judged by
 * their scheme instead.
 */
#include "foundation/local_host_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tq::foundation {
namespace fs = std::filesystem;

namespace {

// 512 MiB, or 536870912 bytes; a file of exactly this size is still read.
constexpr std::uintmax_t kMaxTextFileBytes = 512ull * 1024 * 1024;

// Absolute, no ".." and no NUL; the folders that exist are resolved through their links.
Result<fs::path> normalised(const QString& path) {
  if (path.isEmpty()) return fail("empty path");
  if (path.contains(QChar(0))) return fail("refused path with NUL");
  fs::path p(path.toStdString());
  if (!p.is_absolute()) return fail("refused relative path " + path.toStdString());
  // Only a whole part equal to ".." is refused, so "a..b" passes. The check comes before
  // resolving, which would fold such parts away.
  for (const auto& part : p)
    if (part == "..") return fail("refused path with \"..\": " + path.toStdString());
  std::error_code ec;
  // The part that does not exist yet is kept, so a new file can be named. A link inside a granted
  // folder that leads elsewhere turns into its real target and is judged as that.
  fs::path resolved = fs::weakly_canonical(p, ec);
  if (ec) return fail("cannot examine " + path.toStdString() + ": " + ec.message());
  return resolved;
}

bool isWithin(const fs::path& path, const fs::path& root) {
  // Whole parts are compared, not text: /home/a/Music covers /home/a/Music/x.txt but not
  // /home/a/Music2/x.txt.
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The desktop's opener starts and answers at once, whether or not a program takes the link: ask
// the desktop's table for one first. Without the table (or a browser named by $BROWSER for web
// links) the opener is trusted.
bool schemeHandled(const QString& scheme) {
  if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !qEnvironmentVariableIsEmpty("BROWSER"))
    return true;
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (tool.isEmpty()) return true;
  QProcess query;
  query.start(tool, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
  // No answer within three seconds counts as handled, as does a tool that fails to start. The
  // calling thread waits meanwhile, and the process is ended before its QProcess goes out of
  // scope.
  if (!query.waitForFinished(3000)) {
    query.kill();
    query.waitForFinished(500);
    return true;
  }
  return query.exitStatus() == QProcess::NormalExit && !query.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace

std::vector<fs::path> LocalHostFiles::standardRoots() {
  std::vector<fs::path> roots;
  const QString home = QDir::homePath();
  for (auto location : {QStandardPaths::MusicLocation, QStandardPaths::DocumentsLocation,
                        QStandardPaths::DesktopLocation, QStandardPaths::DownloadLocation}) {
    QString folder = QStandardPaths::writableLocation(location);
    // An unset XDG folder falls back to the home folder itself, which must not become writable whole.
    if (folder.isEmpty() || QDir(folder) == QDir(home)) continue;
    roots.emplace_back(folder.toStdString());
  }
  return roots;
}

LocalHostFiles::LocalHostFiles(std::vector<fs::path> roots) {
  // Goes through grantFolder() so that roots are stored resolved, the form permitted() compares; a
  // folder refused there is left out silently.
  for (const auto& root : roots) grantFolder(QString::fromStdString(root.string()));
}

void LocalHostFiles::grantFolder(const QString& path) {
  auto root = normalised(path);
  if (!root.ok()) return;
  std::lock_guard lock(mutex_);
  roots_.push_back(*root);
}

void LocalHostFiles::grantFile(const QString& path) {
  auto file = normalised(path);
  if (!file.ok()) return;
  std::lock_guard lock(mutex_);
  files_.push_back(*file);
}

Result<fs::path> LocalHostFiles::permitted(const QString& path) const {
  auto resolved = normalised(path);
  if (!resolved.ok()) return resolved;
  std::lock_guard lock(mutex_);
  for (const auto& root : roots_)
    if (isWithin(*resolved, root)) return resolved;
  for (const auto& file : files_)
    if (*resolved == file) return resolved;
  return fail("path not permitted: " + path.toStdString());
}

Status LocalHostFiles::writeFile(const QString& path, const QByteArray& bytes) {
  auto target = permitted(path);
  if (!target.ok()) return fail(target.reason());
  QSaveFile file(QString::fromStdString(target->string()));
  // QSaveFile writes to a temporary file that only commit() puts in place, so a failed write
  // leaves an existing file as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    return fail("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
  return {};
}

Status LocalHostFiles::writeTextFile(const QString& path, const QString& text) { return writeFile(path, text.toUtf8()); }

Result<bool> LocalHostFiles::writeNewFile(const QString& path, const QByteArray& bytes) {
  auto target = permitted(path);
  if (!target.ok()) return fail(target.reason());
  std::error_code ec;
  // The link itself is examined, so a dangling link also counts as a taken name. False means
  // taken, and nothing is written.
  if (fs::exists(fs::symlink_status(*target, ec))) return false;
  // Whole content under a private name first; the hard link then appears complete, and fails
  // instead of replacing a file of that name.
  fs::path temp = *target;
  // The part file sits in the target's own folder, since a hard link cannot cross file systems.
  temp += ".tq-part-" + std::to_string(::getpid());
  // A part file left by an earlier run with the same process id would make O_EXCL fail.
  fs::remove(temp, ec);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errnoText("cannot create " + path.toStdString()));
  bool wrote = true;
  // write() may take fewer bytes than asked: if 4096 of 10000 go out, the next call sends the
  // remaining 5904. An empty array skips the loop and makes an empty file.
  for (qsizetype done = 0; wrote && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    wrote = n > 0;
    done += n > 0 ? n : 0;
  }
  // Flushed before the link is made, so the final name appears only after the content went to
  // disk.
  wrote = wrote && ::fsync(fd) == 0;
  ::close(fd);
  if (!wrote) {
    ::unlink(temp.c_str());
    return fail("cannot write " + path.toStdString());
  }
  int linked = ::link(temp.c_str(), target->c_str());
  // Saved because unlink() may overwrite errno; it is put back below for errnoText().
  int linkErrno = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return true;
  // The name was taken after the check above, which gets the same answer as finding it taken
  // there.
  if (linkErrno == EEXIST) return false;
  errno = linkErrno;
  return fail(errnoText("cannot create " + path.toStdString()));
}

Result<QString> LocalHostFiles::readTextFile(const QString& path) {
  auto opened = openTextFile(path);
  if (!opened.ok()) return fail(opened.reason());
  std::stringstream content;
  // An empty file puts the stringstream in a failed state, but str() still gives the empty text.
  content << opened->stream->rdbuf();
  return QString::fromUtf8(content.str());
}

Result<HostFileServices::TextStream> LocalHostFiles::openTextFile(const QString& path) {
  auto target = permitted(path);
  if (!target.ok()) return fail(target.reason());
  std::error_code ec;
  auto size = fs::file_size(*target, ec);
  if (ec) return fail("cannot read " + path.toStdString() + ": " + ec.message());
  if (size > kMaxTextFileBytes) return fail("file too large: " + path.toStdString());
  auto in = std::make_unique<std::ifstream>(*target, std::ios::binary);
  if (!*in) return fail("cannot read " + path.toStdString());
  return TextStream{std::move(in), static_cast<std::uint64_t>(size)};
}

Status LocalHostFiles::makeFolder(const QString& path) {
  auto target = permitted(path);
  if (!target.ok()) return fail(target.reason());
  std::error_code ec;
  fs::create_directories(*target, ec);
  if (ec) return fail("cannot create " + path.toStdString() + ": " + ec.message());
  return {};
}

Result<bool> LocalHostFiles::exists(const QString& path) {
  auto target = permitted(path);
  if (!target.ok()) return fail(target.reason());
  std::error_code ec;
  // A dangling link counts as existing, and a status that cannot be read answers false.
  return fs::exists(fs::symlink_status(*target, ec));
}

void LocalHostFiles::openDialog(const DialogOptions&, std::function<void(std::optional<QStringList>)> done) {
  // Answered on a later turn of the event loop, as a real dialog would be.
  QTimer::singleShot(0, [done = std::move(done)] { done(std::nullopt); });
}

Status LocalHostFiles::revealItemInDir(const QString& path) {
  auto target = permitted(path);
  if (!target.ok()) return fail(target.reason());
  // A folder is shown itself; for a file, or a path that does not exist, the parent is opened.
  fs::path folder = fs::is_directory(*target) ? *target : target->parent_path();
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string()))))
    return fail("cannot show " + path.toStdString());
  return {};
}

Status LocalHostFiles::openUrl(const QString& url) {
  QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  // A "file:" link is refused here, so folders are shown only through revealItemInDir(), which
  // asks permitted() first.
  if (!parsed.isValid() ||
      !(scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
        scheme == QLatin1String("tel")))
    return fail("scheme not permitted: " + url.toStdString());
  if (!schemeHandled(scheme)) return fail("no program on this computer opens " + scheme.toStdString() + " links");
  if (!QDesktopServices::openUrl(parsed)) return fail("cannot open " + url.toStdString());
  return {};
}

std::optional<QString> LocalHostFiles::resolveDirectory(SystemFolder folder) {
  // Every value but audio gives the download folder.
  QString path = QStandardPaths::writableLocation(folder == SystemFolder::audio ? QStandardPaths::MusicLocation
                                                                                 : QStandardPaths::DownloadLocation);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace tq::foundation
