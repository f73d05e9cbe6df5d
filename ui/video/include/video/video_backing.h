#pragma once
// The studio's video backing for the whole program: the one player the engine's video sync keeps
// in step (`videoAttach`, `videoDetach`), the floating window's store, and thumbnails (a picture
// near 0.1 s, as a JPEG file in the caches). Paths read from rows reach files only through the
// rooted private files. Interface thread.

#include <QObject>
#include <QSet>
#include <QUrl>
#include <functional>
#include <optional>

#include "base/result.h"
#include "video/video_player.h"
#include "video/video_window.h"

namespace tq::video {

inline constexpr int VIDEO_THUMB_TIMEOUT_MS = 10000;
inline constexpr double VIDEO_THUMB_AT_SEC = 0.1;

// The picture near 0.1 s, its longer side at most `maxSide`, as JPEG bytes.
Result<QByteArray> thumbnailJpeg(const QString& videoFile, int maxSide);

struct VideoBackingDeps {
  audio::VideoSync* sync = nullptr;
  // An "opfs://" path to the file on disk; nothing when it is not a private file.
  std::function<std::optional<QString>(const QString& appPath)> hostPath;
  std::function<Status(const QString& appPath, const QByteArray& bytes)> writeFile;
};

class VideoBacking : public QObject {
  Q_OBJECT
  Q_PROPERTY(tq::video::VideoPlayer* player READ player CONSTANT)
  Q_PROPERTY(tq::video::VideoWindowStore* window READ window CONSTANT)
  // The attached video's stored thumbnail ("opfs://Caches/…"), empty when it has none yet.
  Q_PROPERTY(QString thumb READ thumb NOTIFY thumbChanged)
 public:
  explicit VideoBacking(VideoBackingDeps deps, QObject* parent = nullptr);
  ~VideoBacking() override;
  VideoPlayer* player() { return &player_; }
  VideoWindowStore* window() { return &window_; }

  // A leading "file://" is dropped; "opfs://" paths are private files. A video that cannot be read
  // shows nothing; the audio plays on.
  void attach(const QString& path);
  void detach();
  QString thumb() const { return thumb_; }
  void setThumb(const QString& picture);

  // Makes the thumbnail of a backing's video once at a time per key; `thumbnailReady` brings the
  // picture's "opfs://" path, or nothing after 10 s or on any failure.
  Q_INVOKABLE void requestThumbnail(const QString& key, const QString& video, int maxSide = 464);
  // A picture's path as a URL the views can load.
  Q_INVOKABLE QUrl pictureUrl(const QString& path) const;

 Q_SIGNALS:
  void thumbnailReady(const QString& key, const QString& picture);
  void thumbChanged();

 private:
  std::optional<QString> fileOf(const QString& path) const;
  VideoBackingDeps deps_;
  VideoPlayer player_;
  VideoWindowStore window_;
  QSet<QString> thumbsRunning_;
  QString thumb_;
};

}  // namespace tq::video
