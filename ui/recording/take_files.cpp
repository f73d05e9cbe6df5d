/*
 * Builds and parses take file names, brings paths into one form and deletes take files within
 * fixed folders. The millisecond time in a name is what orphanTakeMs later reads back.
 */
#include "recording/take_files.h"

#include <QRegularExpression>
#include <ctime>

#include "foundation/app_files.h"

namespace tq::recording {

QString startPathFor(std::int64_t ms) { return QString(kRecordingsFolder) + "take-" + QString::number(ms) + ".wav"; }

QString takeFilePathFor(std::int64_t ms, const QString& mime) {
  return QString(kRecordingsFolder) + "take-" + QString::number(ms) + "." + takeExtensionForMime(mime);
}

QString takeExtensionForMime(const QString& mime) {
  const QString m = mime.toLower();
  if (m.contains("mp4") || m.contains("aac")) return "m4a";
  if (m.contains("ogg")) return "ogg";
  if (m.contains("wav")) return "wav";
  return "webm";
}

// The container is tested before the codec: "audio/webm;codecs=opus" has to give webm, and only
// then may opus on its own mean ogg.
QString recoveredExtensionForMime(const QString& mime) {
  const QString m = mime.toLower();
  if (m.contains("mp4") || m.contains("aac")) return "m4a";
  if (m.contains("webm")) return "webm";
  if (m.contains("ogg") || m.contains("opus")) return "ogg";
  if (m.contains("wav")) return "wav";
  return "webm";
}

QString withExtension(const QString& path, const QString& ext) {
  const qsizetype slash = path.lastIndexOf('/');
  const qsizetype dot = path.lastIndexOf('.');
  // A dot counts only after the last slash, so "a.b/take" becomes "a.b/take.wav" instead of losing
  // part of the folder name.
  const QString stem = dot > slash ? path.left(dot) : path;
  return stem + "." + ext;
}

QString normaliseTakePath(const QString& path) {
  QString p = path;
  if (p.startsWith("file://")) p = p.mid(7);
  const qsizetype at = p.indexOf("Documents/");
  if (at >= 0) return QString("opfs://Documents/") + p.mid(at + 10);
  return p;
}

std::optional<std::int64_t> orphanTakeMs(const QString& name) {
  // Expects a bare file name with exactly 13 digits, which also keeps the number well inside 64
  // bits.
  static const QRegularExpression pattern("^take-(\\d{13})\\.(wav|webm|ogg|opus|m4a)$");
  const auto match = pattern.match(name);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toLongLong();
}

QString enUsDateTime(std::int64_t ms) {
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm t{};
  localtime_r(&secs, &t);
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  return QString("%1/%2/%3, %4:%5:%6 %7")
      .arg(t.tm_mon + 1)
      .arg(t.tm_mday)
      .arg(t.tm_year + 1900)
      .arg(hour12)
      .arg(t.tm_min, 2, 10, QChar('0'))
      .arg(t.tm_sec, 2, 10, QChar('0'))
      .arg(t.tm_hour < 12 ? "AM" : "PM");
}

// Checks the path before any file access: it must lie below the chosen folder, must not be the
// folder itself and must not end in a slash. Only recording paths are normalised first; export
// paths must already have the full form.
TakeFileRemoval removeTakeFile(const foundation::AppFiles& files, const QString& path, TakeFileFolder folder) {
  const bool recordings = folder == TakeFileFolder::recordings;
  const QString uri = recordings ? normaliseTakePath(path) : path;
  const QString root = recordings ? QString(kRecordingsFolder) : QStringLiteral("opfs://Caches/exports/");
  if (!uri.startsWith(root) || uri.size() == root.size() || uri.endsWith('/')) return TakeFileRemoval::refused;
  if (!foundation::appFileSegments(uri)) return TakeFileRemoval::refused;
  const foundation::FileInfo info = files.getInfo(uri);
  // Tested before existence, so a directory is refused rather than deleted or reported missing.
  if (info.isDirectory) return TakeFileRemoval::refused;
  if (!info.exists) return TakeFileRemoval::missing;
  return files.deleteAsync(uri, false).ok() ? TakeFileRemoval::removed : TakeFileRemoval::failed;
}

}  // namespace tq::recording
