/*
 * Carries an import through a chain of callbacks that ends in `done`. An audio file takes one
 * copy; a video takes an extraction, a copy of the extracted WAV and then a copy of the video
 * itself. Each copy goes through copyInBackground(), which brings the outcome back as a number in
 * a Json value. Below it, copyFileInto() looks after the descriptors and the partial file, and
 * copyBetween() moves the bytes.
 */
#include "studio/backing_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <cerrno>
#include <vector>

#include "foundation/app_files.h"
#include "foundation/strings.h"
#include "base/disk_full.h"
#include "studio/render_names.h"
#include "studio/studio_controller.h"

namespace tq::studio {
namespace {

ImportResult importFailed(ImportFailure reason, const QString& ext = {}) {
  ImportResult r;
  r.reason = reason;
  r.ext = ext;
  return r;
}

// A local file's path from a "file://" URL or an absolute path; empty for anything else.
QString localPathOf(const QString& uri) {
  if (uri.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return QUrl(uri).toLocalFile();
  return QFileInfo(uri).isAbsolute() ? uri : QString();
}

// The source as a host path for the worker: an "opfs://" file through the layer, a local file as it is.
std::optional<std::filesystem::path> sourcePathOf(const foundation::AppFiles& files, const QString& uri) {
  if (uri.startsWith(QLatin1String(foundation::OPFS_SCHEME))) {
    auto path = files.hostPath(uri);
    if (!path.ok()) return std::nullopt;
    return path.value();
  }
  const QString local = localPathOf(uri);
  if (local.isEmpty()) return std::nullopt;
  return std::filesystem::path(local.toStdString());
}

// Copies on `background` (inline without one) and answers on the main thread.
void copyInBackground(const ImportDeps& deps, const std::filesystem::path& from, const std::filesystem::path& to,
                      std::function<void(CopyOutcome)> done) {
  auto report = deps.onProgress;
  // Captures copies only, because with a `background` the work may run after this call has
  // returned and its arguments are gone.
  auto work = [from, to, report, posted = static_cast<bool>(deps.background)] {
    std::function<void(qint64, qint64)> progress;
    if (report) {
      progress = [report, posted](qint64 copied, qint64 total) {
        // An empty file has a total of 0 and counts as complete, which also avoids dividing by
        // zero.
        const double fraction = total > 0 ? static_cast<double>(copied) / static_cast<double>(total) : 1.0;
        // Inline work already runs on the caller's thread and reports directly; from a worker the
        // report is queued to the application object's thread.
        if (!posted) return report(fraction);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [report, fraction] { report(fraction); }, Qt::QueuedConnection);
      };
    }
    return Json(static_cast<int>(copyFileInto(from, to, progress)));
  };
  auto answer = [done = std::move(done)](Json j) {
    // An answer that is not an integer did not come from a finished copy, so it counts as a
    // failure.
    done(j.is_number_integer() ? static_cast<CopyOutcome>(j.get<int>()) : CopyOutcome::failed);
  };
  if (deps.background) return deps.background(std::move(work), std::move(answer));
  answer(work());
}

// Only a full disk keeps its own reason, since the user can act on it; unreadable, too large and
// failed all become `error`.
ImportFailure failureOfCopy(CopyOutcome outcome) {
  return outcome == CopyOutcome::diskFull ? ImportFailure::diskFull : ImportFailure::error;
}

}  // namespace

// Works in blocks of 1 MiB. Interrupted calls are repeated, and a short write goes on from `at`
// until the block is out. Both descriptors stay open for the caller to close.
CopyOutcome copyBetween(int in, int out, qint64 total, const std::function<void(qint64 done, qint64 total)>& progress) {
  std::vector<char> buffer(1 << 20);
  // -1 means nothing has been reported yet, so the first block is always told.
  qint64 copied = 0, told = -1;
  auto failure = [](int err) { return err == ENOSPC || err == EDQUOT ? CopyOutcome::diskFull : CopyOutcome::failed; };
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CopyOutcome::unreadable;
    if (n == 0) break;
    if (copied + n > kMaxBackingBytes) return CopyOutcome::tooLarge;  // it grew while being copied
    for (ssize_t at = 0; at < n;) {
      const ssize_t w = ::write(out, buffer.data() + at, static_cast<std::size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return failure(errno);
      at += w;
    }
    copied += n;
    // For a 1 GiB file one hundredth is 10,737,418 bytes, so with full blocks a report follows
    // every 11th. Below 100 MiB a full block is more than one hundredth, so each one is reported.
    if (progress && (told < 0 || copied - told >= total / 100)) {
      told = copied;
      progress(copied, total);
    }
  }
  // A write can succeed into the cache and fail later. Syncing here brings such an error out
  // before the caller gives the file its final name.
  if (::fsync(out) != 0) return failure(errno);
  // Closes the gap left by the one-hundredth steps, so the last report carries the full count. An
  // empty file gets its only report here.
  if (progress && told != copied) progress(copied, total);
  return CopyOutcome::copied;
}

CopyOutcome copyFileInto(const std::filesystem::path& from, const std::filesystem::path& to,
                         const std::function<void(qint64 done, qint64 total)>& progress) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return CopyOutcome::unreadable;
  struct stat st {};
  // `st` starts zeroed, so after a failed fstat S_ISREG is false and the answer below is
  // `unreadable`. A file over the limit is turned away before the partial file is created.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxBackingBytes) {
    ::close(in);
    return S_ISREG(st.st_mode) && st.st_size > kMaxBackingBytes ? CopyOutcome::tooLarge : CopyOutcome::unreadable;
  }
  const std::filesystem::path partial = to.string() + ".part";
  ::unlink(partial.c_str());
  // A partial left by an interrupted copy was unlinked just above. With O_EXCL the open succeeds
  // only if it creates the file itself, never on one that is already there.
  const int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    // Saved first, because the close that follows may overwrite errno.
    const int err = errno;
    ::close(in);
    return err == ENOSPC || err == EDQUOT ? CopyOutcome::diskFull : CopyOutcome::failed;
  }
  CopyOutcome outcome = copyBetween(in, out, st.st_size, progress);
  ::close(in);
  // Closing may report a write error of its own. It replaces only a success, so an earlier failure
  // keeps its cause.
  if (::close(out) != 0 && outcome == CopyOutcome::copied) outcome = errno == ENOSPC ? CopyOutcome::diskFull : CopyOutcome::failed;
  // Both names are in one directory, so the rename is a single step: `to` is either as it was
  // before or the whole new file.
  if (outcome == CopyOutcome::copied && ::rename(partial.c_str(), to.c_str()) != 0) outcome = CopyOutcome::failed;
  if (outcome != CopyOutcome::copied) ::unlink(partial.c_str());
  return outcome;
}

QString importFailureText(ImportFailure f) {
  if (f == ImportFailure::diskFull)
    return QStringLiteral("Could not import that file because %1. Free some space, then import it again.")
        .arg(QString::fromLatin1(DISK_FULL_TEXT));
  return QString::fromUtf8(kImportFailedText);
}

// `error` leaves the switch for the last return, so a value outside the enum is named "error" as
// well.
QString importFailureName(ImportFailure f) {
  switch (f) {
    case ImportFailure::canceled: return QStringLiteral("canceled");
    case ImportFailure::unsupported: return QStringLiteral("unsupported");
    case ImportFailure::diskFull: return QStringLiteral("diskFull");
    case ImportFailure::error: break;
  }
  return QStringLiteral("error");
}

// "Take 1.WAV" gives "wav". A name ending in a dot gives an empty text, which is on neither list
// below and so is imported as audio.
QString importExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

// Compares exactly, so `ext` must already be lower case, as importExtension() returns it.
bool isRefusedAudioExtension(const QString& ext) {
  static const QStringList refused{"ogg", "oga", "opus", "wma", "ape", "wv", "mka", "amr"};
  return refused.contains(ext);
}

bool isVideoExtension(const QString& ext) {
  static const QStringList video{"mp4", "mov", "m4v", "3gp", "mts", "ts"};
  return video.contains(ext);
}

// "My Song (1).wav" becomes "My_Song_1_.wav". A slash is replaced too, so the result stays a
// single path segment.
QString safeFileName(const QString& name) {
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.\\-]+"));
  QString out = name;
  return out.replace(unsafe, QStringLiteral("_"));
}

QString unsupportedFormatText() {
  return foundation::t(QStringLiteral("studio.daw.importUnsupported"),
                       QStringLiteral("That audio format isn\u2019t supported here. Use WAV, AIFF, MP3, M4A/AAC or ALAC \u2014 "
                                      "not OGG, Opus or FLAC."));
}

// `done` can run before this function returns, as it does for a refused format or when no
// `background` is given. `files` is kept as a pointer by the later steps and must outlive the
// import.
void importBackingFromUri(const ImportDeps& deps, const QString& uri, const QString& name,
                          std::function<void()> onExtracting, std::function<void(ImportResult)> done) {
  if (!deps.files) return done(importFailed(ImportFailure::error));
  const foundation::AppFiles& files = *deps.files;
  const QString folder = QString::fromLatin1(kBackingsFolder);
  (void)files.makeDirectory(folder);
  // The kind of file is judged by its name alone; the content is not looked at.
  const QString ext = importExtension(name);
  const bool video = isVideoExtension(ext);
  if (isRefusedAudioExtension(ext) || (video && !deps.extractAudio)) return done(importFailed(ImportFailure::unsupported, ext));
  QString base = withoutExtension(name);
  if (base.isEmpty()) base = video ? QStringLiteral("Video") : QStringLiteral("backing");
  // Sets imports of the same name apart by their millisecond: "Song.mp3" at 1700000000000 is
  // stored as "1700000000000_Song.mp3", while r.name keeps the given name.
  const QString stamp = QString::number((deps.clock ? *deps.clock : processClock()).nowMs()) + u'_';
  if (!video) {
    ImportResult r;
    r.fileName = stamp + safeFileName(name);
    r.uri = folder + r.fileName;
    r.name = name;
    const auto from = sourcePathOf(files, uri);
    const auto to = files.hostPath(r.uri);
    if (!from || !to.ok()) return done(importFailed(ImportFailure::error));
    return copyInBackground(deps, *from, to.value(), [r, done = std::move(done)](CopyOutcome outcome) mutable {
      // A failure is a fresh result, so it never carries the uri of a file that was not written.
      if (outcome != CopyOutcome::copied) return done(importFailed(failureOfCopy(outcome)));
      r.ok = true;
      done(r);
    });
  }
  if (onExtracting) onExtracting();
  const QString source = localPathOf(uri).isEmpty() ? uri : localPathOf(uri);
  // Takes `deps` by value because the extraction may answer after the caller's own copy is gone.
  deps.extractAudio(source.toStdString(), [deps, uri, base, ext, stamp, folder, done = std::move(done)](std::optional<std::string> wav) mutable {
    if (!wav) return done(importFailed(ImportFailure::error));
    const QString rendered = QString::fromStdString(*wav);
    ImportResult r;
    // With the base "Clip one" and the extension "mov", the sound becomes "<stamp>_Clip_one.wav"
    // and the video below "<stamp>_Clip_one.mov", so the two stay recognisable as a pair.
    r.fileName = stamp + safeFileName(base) + QStringLiteral(".wav");
    r.uri = folder + r.fileName;
    r.name = base + QStringLiteral(".wav");
    const auto from = sourcePathOf(*deps.files, rendered);
    const auto to = deps.files->hostPath(r.uri);
    // The extracted WAV is temporary and this code has to remove it: here when no copy can start,
    // otherwise once the copy has ended, whatever its outcome.
    if (!from || !to.ok()) {
      (void)deps.files->deleteAsync(rendered);
      return done(importFailed(ImportFailure::error));
    }
    copyInBackground(deps, *from, to.value(), [deps, uri, ext, stamp, base, folder, rendered, r, done = std::move(done)](CopyOutcome outcome) mutable {
      (void)deps.files->deleteAsync(rendered);
      if (outcome != CopyOutcome::copied) return done(importFailed(failureOfCopy(outcome)));
      r.ok = true;
      // Without its copy only the video window is lost, not the backing.
      const QString videoCopy = folder + stamp + safeFileName(base) + u'.' + ext;
      const auto videoFrom = sourcePathOf(*deps.files, uri);
      const auto videoTo = deps.files->hostPath(videoCopy);
      if (!videoFrom || !videoTo.ok()) return done(r);
      ImportDeps quiet = deps;
      quiet.onProgress = {};  // the progress shown is the sound's
      copyInBackground(quiet, *videoFrom, videoTo.value(), [r, videoCopy, done = std::move(done)](CopyOutcome copied) mutable {
        // Set only for a complete copy, so a present videoUri means the file was written.
        if (copied == CopyOutcome::copied) r.videoUri = videoCopy;
        done(r);
      });
    });
  });
}

void deleteBackingFile(const foundation::AppFiles& files, const QString& uri) {
  const QString folder = QString::fromLatin1(kBackingsFolder);
  // The folder's own path is refused as well, so a bare prefix cannot remove every backing.
  if (!uri.startsWith(folder) || uri.size() == folder.size()) return;
  const auto segments = foundation::appFileSegments(uri);
  if (!segments) return;
  const foundation::FileInfo info = files.getInfo(uri);
  if (!info.exists || info.isDirectory) return;
  (void)files.deleteAsync(uri);
}

}  // namespace tq::studio
