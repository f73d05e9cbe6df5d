#pragma once
// What the journal's screens write: opening, archiving, restoring and deleting songs, deleting a
// logged session, the song order, a session's notes. A song that is archived or deleted stops being
// the settings' active piece. On the QML root as `app.journal`. Main thread only.

#include <QObject>
#include <QString>
#include <QVariantList>

namespace tq::db {
class Repository;
}
namespace tq::settings {
class SettingsStore;
}

namespace tq::journal {

class JournalActions : public QObject {
  Q_OBJECT
 public:
  JournalActions(db::Repository* repository, settings::SettingsStore* settings, QObject* parent = nullptr);

  // A new song with the trimmed title and composer (none when empty) and the target tempo, with a
  // score row for each picked score ({kind, title, fileName, filePath}) and a backing row for each
  // picked backing track ({name, fileName, uri}, source "song_sheet"); its id, or empty for a blank
  // title.
  Q_INVOKABLE QString createSong(const QString& title, const QString& composer, int targetBpm,
                                 const QVariantList& scores = {}, const QVariantList& backings = {});
  // A typed target tempo: a whole number above 0 clamped to 30..300, else `current`.
  Q_INVOKABLE int typedTargetTempo(const QString& text, int current) const;
  Q_INVOKABLE void openSong(const QString& pieceId);  // its last-opened time becomes now
  Q_INVOKABLE void archiveSong(const QString& pieceId);
  Q_INVOKABLE void restoreSong(const QString& pieceId);
  Q_INVOKABLE void deleteSong(const QString& pieceId);  // with everything that belongs to it
  Q_INVOKABLE void deleteSession(const QString& sessionId);  // its takes stay
  Q_INVOKABLE void setSongSort(const QString& sort);  // "az" or "recent"
  // Trimmed; an empty text stores null.
  Q_INVOKABLE void saveSessionNotes(const QString& sessionId, const QString& text);

 private:
  void forgetActive(const QString& pieceId);
  db::Repository* repository_;
  settings::SettingsStore* settings_;
};

}  // namespace tq::journal
