#include "studio/backing_import.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "foundation/app_files.h"
#include "studio/render_names.h"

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

// Copies the source into the private files: another "opfs://" file through the layer, a local file
// read whole after its size was checked.
bool copyInto(const foundation::AppFiles& files, const QString& from, const QString& to) {
  if (from.startsWith(QLatin1String(foundation::OPFS_SCHEME))) return files.copy(from, to).ok();
  const QString path = localPathOf(from);
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > kMaxBackingBytes) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.read(kMaxBackingBytes + 1);
  if (bytes.size() > kMaxBackingBytes) return false;
  return files.writeAsBytes(to, bytes).ok();
}

}  // namespace

QString importFailureName(ImportFailure f) {
  switch (f) {
    case ImportFailure::canceled: return QStringLiteral("canceled");
    case ImportFailure::unsupported: return QStringLiteral("unsupported");
    case ImportFailure::error: break;
  }
  return QStringLiteral("error");
}

QString importExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

bool isRefusedAudioExtension(const QString& ext) {
  static const QStringList refused{"ogg", "oga", "opus", "wma", "ape", "wv", "mka", "amr"};
  return refused.contains(ext);
}

bool isVideoExtension(const QString& ext) {
  static const QStringList video{"mp4", "mov", "m4v", "3gp", "mts", "ts"};
  return video.contains(ext);
}

QString safeFileName(const QString& name) {
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.\\-]+"));
  QString out = name;
  return out.replace(unsafe, QStringLiteral("_"));
}

QString unsupportedFormatText(const QString& ext) {
  return QStringLiteral("That audio format isn\u2019t supported here. Use WAV, AIFF, MP3, M4A/AAC, ALAC, FLAC or WebM \u2014 not ") +
         (ext.isEmpty() ? QStringLiteral("that file") : ext.toUpper()) + u'.';
}

void importBackingFromUri(const ImportDeps& deps, const QString& uri, const QString& name,
                          std::function<void()> onExtracting, std::function<void(ImportResult)> done) {
  if (!deps.files) return done(importFailed(ImportFailure::error));
  const foundation::AppFiles& files = *deps.files;
  const QString folder = QString::fromLatin1(kBackingsFolder);
  (void)files.makeDirectory(folder);
  const QString ext = importExtension(name);
  const bool video = isVideoExtension(ext);
  if (isRefusedAudioExtension(ext) || (video && !deps.extractAudio)) return done(importFailed(ImportFailure::unsupported, ext));
  QString base = withoutExtension(name);
  if (base.isEmpty()) base = video ? QStringLiteral("Video") : QStringLiteral("backing");
  const QString stamp = QString::number((deps.clock ? *deps.clock : processClock()).nowMs()) + u'_';
  if (!video) {
    ImportResult r;
    r.fileName = stamp + safeFileName(name);
    r.uri = folder + r.fileName;
    if (!copyInto(files, uri, r.uri)) return done(importFailed(ImportFailure::error));
    r.ok = true;
    r.name = name;
    return done(r);
  }
  if (onExtracting) onExtracting();
  const QString source = localPathOf(uri).isEmpty() ? uri : localPathOf(uri);
  auto* filesPtr = deps.files;
  deps.extractAudio(source.toStdString(), [filesPtr, uri, base, ext, stamp, folder, done = std::move(done)](std::optional<std::string> wav) {
    if (!wav) return done(importFailed(ImportFailure::error));
    const QString rendered = QString::fromStdString(*wav);
    ImportResult r;
    r.fileName = stamp + safeFileName(base) + QStringLiteral(".wav");
    r.uri = folder + r.fileName;
    const bool copied = filesPtr->copy(rendered, r.uri).ok();
    (void)filesPtr->deleteAsync(rendered);
    if (!copied) return done(importFailed(ImportFailure::error));
    // Without its copy only the video window is lost, not the backing.
    const QString videoCopy = folder + stamp + safeFileName(base) + u'.' + ext;
    if (copyInto(*filesPtr, uri, videoCopy)) r.videoUri = videoCopy;
    r.ok = true;
    r.name = base + QStringLiteral(".wav");
    done(r);
  });
}

void deleteBackingFile(const foundation::AppFiles& files, const QString& uri) {
  const QString folder = QString::fromLatin1(kBackingsFolder);
  if (!uri.startsWith(folder) || uri.size() == folder.size()) return;
  const auto segments = foundation::appFileSegments(uri);
  if (!segments) return;
  const foundation::FileInfo info = files.getInfo(uri);
  if (!info.exists || info.isDirectory) return;
  (void)files.deleteAsync(uri);
}

}  // namespace tq::studio
