#pragma once
// Which backings have a video (`useBackingVideos`): backing key -> {video path, thumbnail}, kept as
// one JSON object under "tq_backingVideos". Entries are added, never removed. Also the studio's Space
// rule. Main thread.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <map>
#include <optional>

namespace tq::webview {
class KeyValueStore;
}

namespace tq::studio {

inline constexpr const char* kBackingVideosKey = "tq_backingVideos";

struct BackingVideo {
  std::optional<QString> video, thumb;
};

class BackingVideosStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap byKey READ byKeyVariant NOTIFY changed)
 public:
  explicit BackingVideosStore(webview::KeyValueStore* storage, QObject* parent = nullptr);
  // Stored entries go under those already in memory: an entry set before hydration wins.
  void hydrate();
  Q_INVOKABLE void setVideo(const QString& key, const QString& video);
  // Only for a key that has an entry.
  Q_INVOKABLE void setThumb(const QString& key, const QString& picture);
  std::optional<QString> videoOf(const QString& key) const;
  const std::map<QString, BackingVideo>& byKey() const { return byKey_; }
  QVariantMap byKeyVariant() const;

 Q_SIGNALS:
  void changed();

 private:
  void store();
  webview::KeyValueStore* storage_;
  std::map<QString, BackingVideo> byKey_;
};

enum class SpaceAction { cancelCountIn, stopRecording, toggleTransport };
SpaceAction spaceBarAction(bool countdownRunning, bool recording);
QString spaceActionName(SpaceAction a);

}  // namespace tq::studio
