#include "journal/song_material.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "base/clock.h"
#include "decoder/decoder.h"
#include "foundation/app_files.h"
#include "foundation/plain_files.h"
#include "scores/score_import.h"

namespace tq::journal {
namespace {

const QString kBackingFolder = QString::fromLatin1(BACKING_FOLDER);

QVariantMap failure(const QString& reason, const QString& ext = {}) {
  QVariantMap out{{"ok", false}, {"reason", reason}};
  if (!ext.isEmpty()) out.insert("ext", ext);
  return out;
}

// The picked file's bytes, bounded before reading; none when it cannot be read.
std::optional<QByteArray> readPicked(const QFileInfo& info) {
  if (!info.isFile() || info.size() > MATERIAL_MAX_BYTES) return std::nullopt;
  QFile file(info.absoluteFilePath());
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

// Copies the picked file into `folder` under a free name; its path, or none.
std::optional<QString> copyIn(foundation::AppFiles& files, const QFileInfo& info, const QString& folder) {
  const auto bytes = readPicked(info);
  if (!bytes) return std::nullopt;
  (void)files.makeDirectory(folder);
  const QString path = folder + uniqueFileName(files, folder, info.fileName());
  if (!files.writeAsBytes(path, *bytes).ok()) return std::nullopt;
  return path;
}

}  // namespace

bool deleteBackingFile(const foundation::AppFiles& files, const QString& path) {
  return foundation::deletePlainFileUnder(files, kBackingFolder, path);
}

bool isBackingFormat(const QString& ext) {
  static const QStringList audio{"wav", "wave", "aif", "aiff", "mp3", "m4a", "aac", "alac", "caf"};
  return audio.contains(ext.toLower());
}

QString uniqueFileName(const foundation::AppFiles& files, const QString& folder, const QString& wanted) {
  const QString name = wanted.isEmpty() ? QStringLiteral("file") : wanted;
  if (!files.getInfo(folder + name).exists) return name;
  const int dot = name.lastIndexOf('.');
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString ext = dot > 0 ? name.mid(dot) : QString();
  for (int n = 2;; ++n) {
    const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + ext;
    if (!files.getInfo(folder + candidate).exists) return candidate;
  }
}

SongMaterial::SongMaterial(foundation::AppFiles* files, QObject* parent) : QObject(parent), files_(files) {}

SongMaterial::~SongMaterial() { *alive_ = false; }

foundation::AppFiles& SongMaterial::files() const { return files_ ? *files_ : foundation::appFiles(); }

QVariantMap SongMaterial::importScore(const QUrl& picked) {
  if (picked.isEmpty()) return failure("canceled");
  const QString path = picked.isLocalFile() ? picked.toLocalFile() : picked.toString();
  return scores::toVariant(scores::importScoreFromFile(files(), processClock(), path, QFileInfo(path).fileName()));
}

void SongMaterial::pickBacking(const QUrl& picked) {
  const QFileInfo info(picked.isLocalFile() ? picked.toLocalFile() : picked.toString());
  const QString ext = info.suffix().toLower();
  if (!isBackingFormat(ext)) {
    Q_EMIT backingPicked(failure("unsupported", ext));
    return;
  }
  const auto path = copyIn(files(), info, kBackingFolder);
  if (!path) {
    Q_EMIT backingPicked(failure("error"));
    return;
  }
  const auto bytes = files().readAsBytes(*path);
  const QVariantMap ok{{"ok", true}, {"name", info.completeBaseName()}, {"fileName", path->mid(kBackingFolder.size())}, {"uri", *path}};
  if (!bytes.ok()) {
    deleteFile(*path);
    Q_EMIT backingPicked(failure("error"));
    return;
  }
  auto* watcher = new QFutureWatcher<bool>(this);
  connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, ok, path = *path] {
    watcher->deleteLater();
    if (watcher->result()) {
      Q_EMIT backingPicked(ok);
      return;
    }
    deleteFile(path);
    Q_EMIT backingPicked(failure("undecodable"));
  });
  // Decoding a whole song takes a while; the window goes on meanwhile.
  watcher->setFuture(QtConcurrent::run([data = *bytes] {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(data.constData());
    const auto decoded = decoder::decodeAudio({begin, static_cast<std::size_t>(data.size())}, 0);
    return decoded.ok() && decoded->frames() > 0;
  }));
}

void SongMaterial::deleteFile(const QString& path) {
  if (path.startsWith(QLatin1String(foundation::OPFS_SCHEME))) (void)files().deleteAsync(path);
}

}  // namespace tq::journal
