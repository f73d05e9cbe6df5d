#pragma once
// Saved takes: the take just saved as the take-saved card shows it (`useSavedTake`), the card's host
// actions (rename, discard with its file, file under a song, a new song), where a take was made
// (`takeOrigin`, `originRoute`) and the one-slot hand-over of the take a score viewer opens. Main
// thread.

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "base/js_json.h"

namespace tq::db {
class Repository;
}
namespace tq::foundation {
class AppFiles;
}

namespace tq::recording {

struct SavedTake {
  QString id, uri, name;
  double durationSec = 0;
  std::optional<QString> pieceId;
  QVariantMap toVariant() const;
  static SavedTake fromVariant(const QVariantMap& map);
};

// `useSavedTake`.
class SavedTakeStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant take READ takeForView NOTIFY changed)
 public:
  using QObject::QObject;
  const std::optional<SavedTake>& take() const { return take_; }
  void announce(const SavedTake& take);
  Q_INVOKABLE void announce(const QVariantMap& take) { announce(SavedTake::fromVariant(take)); }
  Q_INVOKABLE void setName(const QString& name);
  Q_INVOKABLE void setPiece(const QVariant& pieceId);
  Q_INVOKABLE void clear();
  QVariant takeForView() const { return take_ ? QVariant(take_->toVariant()) : QVariant(); }
 signals:
  void changed();

 private:
  std::optional<SavedTake> take_;
};
SavedTakeStore& savedTakeStore();
inline void announceSavedTake(const SavedTake& take) { savedTakeStore().announce(take); }

// What a host does with the card's events.
class SavedTakeActions {
 public:
  SavedTakeActions(db::Repository& repository, foundation::AppFiles& files) : repo_(repository), files_(files) {}
  // Renames the take to the trimmed name when it is not blank; answers whether it did.
  bool close(const QString& takeId, const QString& name);
  // Soft-deletes the take and deletes its file (a missing file or a failed delete is no error).
  void discard(const QString& takeId, const QString& uri);
  void pickSong(const QString& takeId, const std::optional<QString>& pieceId);
  // Creates the song (trimmed, not empty) and files the take under it; answers the song's id.
  std::optional<QString> createSong(const QString& takeId, const QString& title);
  // The songs to offer: not deleted, except the one titled "Practice"; [{id, title}].
  QVariantList songs();

 private:
  db::Repository& repo_;
  foundation::AppFiles& files_;
};

struct TakeOrigin {
  enum class Kind { playAlong, score };
  Kind kind = Kind::playAlong;
  QString backingKey, scoreId, takeId;
};
struct OriginLookups {
  std::function<bool(const QString&)> backingExists;  // a backing or recording by that id
  std::function<bool(const QString&)> scoreExists;
};
// `take` is a recordings row with camel-case keys (id, backingTrackId, scoreId, takeKind).
std::optional<TakeOrigin> takeOrigin(const Json& take, const OriginLookups& lookups,
                                     const std::optional<QSet<QString>>& backingKeys = std::nullopt,
                                     const std::optional<QSet<QString>>& scoreIds = std::nullopt);
struct OriginRoute {
  QString route;
  QVariantMap params;
};
OriginRoute originRoute(const TakeOrigin& origin);

// The take a score viewer opens once it is there.
void requestTakeOnOpen(const QString& id);
std::optional<QString> consumeTakeOnOpen(const QStringList& ids);
void clearTakeOnOpen();

}  // namespace tq::recording
