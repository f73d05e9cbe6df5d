#pragma once
// The stem library: the split songs, newest first, kept under "tq_stem_songs" in the interface's
// key-value storage, each with its stems as "<documents>/stems/<id>/<stem>.mp3". This object is the
// list's one owner for the whole program: it reads the key once, every change is applied to the list
// in memory in the order it is made and the whole list is stored after it, so no change is lost to
// another and nothing deleted comes back. Whoever else writes the list (the studio's gains, the
// tour's demo song) goes through here. Folders are deleted on a worker after the list has changed.
// Main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "base/js_json.h"
#include "base/result.h"

namespace tq::foundation {
class AppFiles;
}
namespace tq::webview {
class KeyValueStore;
}

namespace tq::stemsplit {

inline constexpr const char* kStemSongsKey = "tq_stem_songs";

struct StemSong {
  QString id;
  QString name;
  QStringList stems;
  double durationSec = 0;
  std::int64_t createdAt = 0;
  std::optional<QString> sourceKey;
  std::optional<Json> gains;       // stem -> {"v": 0..1, "m": muted}
  std::optional<Json> chordTrack;  // written only by a chord analysis, which this build has not

  Json toJson() const;
  static std::optional<StemSong> fromJson(const Json& j);
  QVariantMap toVariant() const;
};

QString songStemDir(const QString& id);
QString stemPath(const StemSong& song, const QString& stem);
// "local-" + the time in base 36 + "-" + 4 random base-36 characters.
QString makeStemSongId(std::int64_t nowMs, std::uint32_t random);

struct LibraryDeps {
  webview::KeyValueStore* storage = nullptr;  // none: the page's storage
  foundation::AppFiles* files = nullptr;      // none: the page's app files
};

class StemLibrary : public QObject {
  Q_OBJECT
  // The list as QML reads it, newest first.
  Q_PROPERTY(QVariantList songs READ songsValue NOTIFY songsChanged)
 public:
  explicit StemLibrary(LibraryDeps deps, QObject* parent = nullptr);
  ~StemLibrary() override;

  const std::vector<StemSong>& listSongs();
  std::optional<StemSong> findSongForSource(const QString& sourceKey);
  // The same, or null.
  Q_INVOKABLE QVariant songForSource(const QString& sourceKey);
  void saveSongGains(const QString& id, const Json& gains);
  void saveSongChords(const QString& id, const Json& chordTrack);
  // Leaves the list at once; the folder goes afterwards (a missing one is no error).
  QCoro::Task<> deleteSong(QString id);
  // Puts `song` first; an earlier song of the same non-empty source leaves the list and its folder
  // goes once the list is stored.
  QCoro::Task<> addSong(StemSong song);
  // Puts `song` last unless a song of its id is listed; true when it was added.
  bool appendSongIfAbsent(StemSong song);
  // Takes the song of `id` off the list and keeps its folder (the list is stored only when it held
  // one); true when it was listed.
  bool forgetSong(const QString& id);
  // A folder of this library, deleted on a worker; nothing there is no error.
  QCoro::Task<> deleteFolder(QString id);
  // Removes the song folders that hold nothing (a split cut off before its first stem); a folder
  // with anything in it stays, listed or not.
  void removeEmptyFolders();

  // Whether the last store of the list failed (it is tried again with the next change).
  bool storeFailed() const { return storeFailed_; }

 Q_SIGNALS:
  void songsChanged();

 private:
  QVariantList songsValue();
  void hydrate();
  void store();

  LibraryDeps deps_;
  bool hydrated_ = false;
  bool storeFailed_ = false;
  std::vector<StemSong> songs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::stemsplit
