/*
 * Resolves the path it is given to a file on disk, hands that file to the player, and makes JPEG
 * thumbnails away from the interface thread. Attaching, thumbnail requests and picture links
 * resolve their path the same way, so a relative path counts as no file in each of them. The sync
 * object may be absent; when present, it holds the player from construction to destruction and
 * hears whether a source is set. A thumbnail request decodes on a pool thread, then goes back to
 * the interface thread to write the file and answer.
 */
#include "video/video_backing.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <memory>

namespace tq::video {

Result<QByteArray> thumbnailJpeg(const QString& videoFile, int maxSide) {
  // A zero or negative side would leave the decoder an empty box to fit into.
  maxSide = std::max(16, maxSide);
  auto decoder = VideoDecoder::open(videoFile, {maxSide, maxSide});
  if (!decoder) return tq::fail(decoder.reason());
  (*decoder)->seek(VIDEO_THUMB_AT_SEC);
  // Pictures that end before the mark are decoded and dropped, so a clip that ends sooner gives
  // nothing here.
  auto picture = (*decoder)->next();
  if (!picture) {
    // A clip shorter than the mark: its first picture.
    (*decoder)->seek(0);
    picture = (*decoder)->next();
  }
  if (!picture) return tq::fail("the video holds no picture");
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  if (!picture->image.save(&out, "JPEG", 85)) return tq::fail("the picture could not be written");
  return bytes;
}

VideoBacking::VideoBacking(VideoBackingDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  if (deps_.sync) deps_.sync->mount(&player_);
}

VideoBacking::~VideoBacking() {
  // The player is a member and is destroyed after this body, so the sync lets go of it while it
  // still exists.
  if (deps_.sync) deps_.sync->unmount(&player_);
}

std::optional<QString> VideoBacking::fileOf(const QString& path) const {
  QString p = path.startsWith(QLatin1String("file://")) ? path.mid(7) : path;
  if (p.startsWith(QLatin1String("opfs://"))) return deps_.hostPath ? deps_.hostPath(p) : std::nullopt;
  if (p.isEmpty() || !QFileInfo(p).isAbsolute()) return std::nullopt;
  return p;
}

void VideoBacking::attach(const QString& path) {
  const auto file = fileOf(path);
  // A file that is already open keeps its position and decoded pictures; one that failed to open
  // has no source and is tried again.
  if (!file || (player_.source() == *file && player_.hasSource())) {
    if (!file) detach();
  } else {
    (void)player_.setSource(*file);
  }
  if (deps_.sync) {
    deps_.sync->setHasSource(player_.hasSource());
    deps_.sync->sync(true);
  }
}

void VideoBacking::detach() {
  (void)player_.setSource({});
  if (deps_.sync) deps_.sync->setHasSource(false);
  setThumb({});
}

void VideoBacking::setThumb(const QString& picture) {
  if (picture == thumb_) return;
  thumb_ = picture;
  Q_EMIT thumbChanged();
}

void VideoBacking::requestThumbnail(const QString& key, const QString& video, int maxSide) {
  // A key that is still running gets no second job; the answer to the first request carries the
  // same key.
  if (key.isEmpty() || thumbsRunning_.contains(key)) return;
  const auto file = fileOf(video);
  if (!file) return Q_EMIT thumbnailReady(key, {});
  thumbsRunning_.insert(key);
  // The hash turns a key with any characters into a plain file name, and the same key leads to the
  // same name.
  const QString name = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
  const QString picture = QStringLiteral("opfs://Caches/video-thumbs/") + name + QStringLiteral(".jpg");
  // One answer per request: the picture, or nothing when it failed or took too long.
  auto answered = std::make_shared<bool>(false);
  QPointer<VideoBacking> self(this);
  // The timer and the finished job share this flag through their copies, so whichever comes second
  // does nothing. Removing the key lets it be requested again.
  auto answer = [self, key, answered](const QString& result) {
    if (!self || *answered) return;
    *answered = true;
    self->thumbsRunning_.remove(key);
    Q_EMIT self->thumbnailReady(key, result);
  };
  // The timeout only answers; the job runs on, and its late picture may still be written although
  // its answer is ignored.
  QTimer::singleShot(VIDEO_THUMB_TIMEOUT_MS, this, [answer] { answer({}); });
  QThreadPool::globalInstance()->start([self, file = *file, maxSide, picture, answer] {
    auto jpeg = thumbnailJpeg(file, maxSide);
    // Back on the interface thread, where `self` may be read.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, jpeg = std::move(jpeg), picture, answer]() mutable {
          if (!self) return;
          const bool written = jpeg && self->deps_.writeFile && self->deps_.writeFile(picture, *jpeg).ok();
          answer(written ? picture : QString());
        },
        Qt::QueuedConnection);
  });
}

QUrl VideoBacking::pictureUrl(const QString& path) const {
  const auto file = fileOf(path);
  return file ? QUrl::fromLocalFile(*file) : QUrl();
}

}  // namespace tq::video
