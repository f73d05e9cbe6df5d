#pragma once
// The score library's actions for its screens (app.scores): imports handled into records attached
// to the song being practised, the playlist picker's songs, new chord charts, renames, projects,
// manual order, deletions, the sort, the one pending "open in the editor" request, and the shared
// hold of score audio while score screens are in front. Each action answers an outcome the screen
// acts on: {action: "open", scoreId}, {action: "alert", title, message}, {action: "playlist",
// request} or {action: "none"}. Main thread.

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/js_json.h"
#include "charts/ireal_link.h"

namespace tq {
class Clock;
}
namespace tq::db {
class Repository;
}
namespace tq::foundation {
class AppFiles;
class AppFolders;
}
namespace tq::webview {
class KeyValueStore;
}

namespace tq::scores {

struct ScoreLibraryDeps {
  foundation::AppFiles* files = nullptr;  // null: the page's app files
  const Clock* clock = nullptr;           // null: the process clock
  db::Repository* repository = nullptr;
  // Where shared scores are copied (the export folder); null: nothing can be shared.
  foundation::AppFolders* folders = nullptr;
  webview::KeyValueStore* storage = nullptr;  // null: the page's key-value storage
  std::function<void(const QString& error, const QString& tag)> reportError;
  std::function<QString()> sort;                // the stored library sort
  std::function<void(const QString&)> setSort;  // stores it
  // Score audio on or off for the whole program (the tuner suspended, the band clock held).
  std::function<void(bool)> scoreAudio;
  std::function<void(const QString&)> trace;
  // Blocking work off the main thread, answered on it; none: a large playlist is read at once too.
  std::function<void(std::function<Json()> work, std::function<void(Json)> answer)> background;
};

// How far the reading of a large playlist got, written by the worker reading it.
struct PlaylistReading {
  std::atomic<int> read{0}, records{0};
};

// Chart style names written for each style id (the band reads them back).
QString chartStyleFor(const QString& styleId);

// The songs of a pending playlist for the picker's list, which makes rows only for those in view:
// roles title, meta (composer and key) and songIndex (the song's place in the playlist), narrowed by
// `search` over title and composer.
class PlaylistSongsModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
  Q_PROPERTY(int count READ count NOTIFY searchChanged)
  Q_PROPERTY(int total READ total NOTIFY searchChanged)
  // While the playlist is still read on a worker: no songs yet, `progress` says how far it got.
  Q_PROPERTY(bool reading READ reading NOTIFY searchChanged)
 public:
  enum Role { TitleRole = Qt::UserRole + 1, MetaRole, SongIndexRole };
  PlaylistSongsModel(const std::vector<charts::IrealSong>* songs, QObject* parent);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  QString search() const { return search_; }
  void setSearch(const QString& text);
  int count() const { return static_cast<int>(shown_.size()); }
  int total() const { return songs_ ? static_cast<int>(songs_->size()) : 0; }
  // The request ended: no songs any more.
  void detach();
  bool reading() const { return reading_ != nullptr; }
  // {read, records}: the song records read so far of those found.
  Q_INVOKABLE QVariantMap progress() const;
  void setReading(std::shared_ptr<const PlaylistReading> reading);

 Q_SIGNALS:
  void searchChanged();

 private:
  const std::vector<charts::IrealSong>* songs_;
  std::shared_ptr<const PlaylistReading> reading_;
  std::vector<int> shown_;
  QString search_;
};

class ScoreLibrary : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString sort READ sort NOTIFY sortChanged)
  Q_PROPERTY(QVariantList sorts READ sorts CONSTANT)
  Q_PROPERTY(QVariantList styles READ styles CONSTANT)
  Q_PROPERTY(bool imagePickerAvailable READ imagePickerAvailable CONSTANT)
  Q_PROPERTY(int holdCount READ holdCount NOTIFY holdCountChanged)
  Q_PROPERTY(bool sharing READ sharing NOTIFY shareChanged)
  Q_PROPERTY(QString shareNote READ shareNote NOTIFY shareChanged)

 public:
  explicit ScoreLibrary(ScoreLibraryDeps deps, QObject* parent = nullptr);
  ~ScoreLibrary() override;

  QString sort() const;
  QVariantList sorts() const;
  // The twelve band styles for a new chart: {id, label, description}.
  QVariantList styles() const;
  bool imagePickerAvailable() const { return false; }  // no photo library or camera here
  int holdCount() const { return holdCount_; }
  bool sharing() const { return sharing_; }
  QString shareNote() const { return shareNote_; }

  // The import result of one file (no record yet).
  Q_INVOKABLE QVariantMap importFile(const QString& address, const QString& fileName, const QString& mimeType = {});
  // An import result turned into records (attached to the song being practised) and an outcome.
  Q_INVOKABLE QVariantMap handleImport(const QVariantMap& result);
  Q_INVOKABLE QVariantMap importAndHandle(const QString& address, const QString& fileName, const QString& mimeType = {});
  // A picked song of a playlist request: its chart file and record; "Could not import that file."
  // when nothing was written or the request is gone.
  Q_INVOKABLE QVariantMap pickPlaylistSong(int requestId, int songIndex);
  Q_INVOKABLE void dropPlaylist(int requestId);
  // A playlist request still waiting for its song (a screen shown again must not offer a used one).
  Q_INVOKABLE bool playlistPending(int requestId) const { return playlists_.count(requestId) > 0; }
  // The songs of a pending request for the picker's list (the library keeps it until the request
  // ends); null when the request is gone.
  Q_INVOKABLE QObject* playlistSongs(int requestId);
  // {title, timeSig, grouping (null or list), key, bars, style id}: a new chart file and record,
  // marked to open in the chart editor.
  Q_INVOKABLE QVariantMap createChart(const QVariantMap& choice);
  // The chart of the score row copied as the user's own "<title> (edited)", filed beside it (same
  // song and project) and marked to open in the chart editor; "Could not import that file." when no
  // copy could be written.
  Q_INVOKABLE QVariantMap editedCopy(const QVariantMap& row);
  // The grouping choices of a meter: [{text, groups}], and the short description of a meter's
  // first grouping.
  Q_INVOKABLE QVariantList groupingOptions(const QString& meter) const;
  Q_INVOKABLE QString meterDescription(const QString& meter) const;

  Q_INVOKABLE void rename(const QString& id, const QString& title);
  Q_INVOKABLE void assignProject(const QVariantList& ids, const QString& projectId);
  // Swaps the manual order values of two rows.
  Q_INVOKABLE void swapOrder(const QVariantMap& row, const QVariantMap& neighbour);
  // Each score's file removed (only a plain file under the scores folder), then its record.
  Q_INVOKABLE void deleteScores(const QVariantList& rows);
  // The rows' files copied, in order, into the export folder under their titles ("N.pdf", "N (2).pdf");
  // nothing while a share runs or for no rows. Ends with `shareFinished` {alert?: {title, message},
  // toast?: {tone, title, detail, actionLabel, path}, done: the selection may end}.
  Q_INVOKABLE void share(const QVariantList& rows);
  Q_INVOKABLE void reveal(const QString& path);
  Q_INVOKABLE void setSort(const QString& value);
  Q_INVOKABLE void touchOpened(const QString& id);

  // The tour's demo scores seeded (again); answers the demo Guitar Pro score's id to open.
  Q_INVOKABLE QString seedDemoScores();

  Q_INVOKABLE void requestEditOnOpen(const QString& id) { editRequest_ = id; }
  Q_INVOKABLE bool consumeEditRequest(const QString& id);

  // The shared count of score screens holding score audio.
  Q_INVOKABLE void hold(QObject* screen);
  Q_INVOKABLE void release(QObject* screen);

 Q_SIGNALS:
  void sortChanged();
  void holdCountChanged();
  void shareChanged();
  void shareFinished(const QVariantMap& outcome);
  // A playlist read on a worker came to its end: the outcome to act on ({action: "playlist"} when
  // its songs are in the picker's list now).
  void playlistRead(int requestId, const QVariantMap& outcome);

 private:
  foundation::AppFiles& files() const;
  const Clock& clock() const;
  QVariantMap openRecords(const QVariantList& scores);
  QVariantMap failed() const;
  QVariantMap readInBackground(QString text, const QString& fileName);
  void finishReading(int requestId, std::optional<charts::IrealPlaylist> playlist);

  ScoreLibraryDeps deps_;
  struct Playlist {
    QString fileName;
    std::vector<charts::IrealSong> songs;
    QPointer<PlaylistSongsModel> model;
    std::shared_ptr<PlaylistReading> reading;  // while it is read on a worker
  };
  void endPlaylist(std::map<int, Playlist>::iterator it);
  std::map<int, Playlist> playlists_;
  int nextPlaylist_ = 1;
  QString editRequest_;
  std::vector<QObject*> holders_;
  int holdCount_ = 0;
  bool sharing_ = false;
  QString shareNote_;
};

}  // namespace tq::scores
