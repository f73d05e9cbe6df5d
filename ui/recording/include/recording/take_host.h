#pragma once
// What a recording screen's QML reaches besides the take recorder and the saved-take store: the take
// record written after a stop, the last start failure with its text, the take-saved card's actions
// (rename, discard, song chips) and the saved takes, newest first. One per interface. Main thread.

#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

namespace tq::db {
class Repository;
}
namespace tq::foundation {
class AppFiles;
}

namespace tq::recording {

class SavedTakeActions;

class TakeHost : public QObject {
  Q_OBJECT
 public:
  // Without a repository the take writes answer nothing and the lists are empty.
  TakeHost(db::Repository* repository, foundation::AppFiles& files, QObject* parent = nullptr);
  ~TakeHost() override;

  // A take record from a TakeContext-shaped map (takeName, pieceId, sessionId, bpm, withClick,
  // accompaniment, ...) with the capture's `uri`, `durationSec` and `latencyMs`; answers its id, or
  // an empty text when there is no database or the map names no file.
  Q_INVOKABLE QString logTake(const QVariantMap& take);
  // The last start failure ("denied", "no-input", ...), its text and whether it blames the permission.
  Q_INVOKABLE QString lastStartFailure() const;
  Q_INVOKABLE QString startFailureText(const QString& reason) const;
  Q_INVOKABLE bool blamesPermission(const QString& reason) const;
  // The take-saved card's host actions.
  Q_INVOKABLE bool rename(const QString& takeId, const QString& name);
  Q_INVOKABLE void discard(const QString& takeId, const QString& uri);
  Q_INVOKABLE void pickSong(const QString& takeId, const QVariant& pieceId);
  Q_INVOKABLE QVariant createSong(const QString& takeId, const QString& title);
  Q_INVOKABLE QVariantList songs() const;
  // The records that name the file `from` name `to` instead (a take kept in memory got its file).
  Q_INVOKABLE void moveTake(const QString& from, const QString& to);
  // Saved takes not deleted, newest first: {id, takeName, filePath, durationSec, pieceId, recordedAt}.
  Q_INVOKABLE QVariantList takes(int limit = 50) const;

 signals:
  // A take was written, renamed, filed or discarded.
  void takesChanged();

 private:
  db::Repository* repo_;
  std::unique_ptr<SavedTakeActions> actions_;
};

}  // namespace tq::recording
