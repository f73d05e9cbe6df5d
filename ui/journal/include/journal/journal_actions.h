#pragma once
// What the journal's screens write: opening, archiving, restoring and deleting songs, deleting a
// logged session, the song order, a session's notes. A song that is archived or deleted stops being
// the settings' active piece. On the QML root as `app.journal`. Main thread only.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "base/js_json.h"

namespace tq::db {
class Repository;
}
namespace tq::settings {
class SettingsStore;
}

namespace tq::foundation {
class AppFiles;
}

namespace tq::journal {

// What the song and section pages reach beyond the database: the practice session and the metronome
// (wired by the interface), and analytics.
struct PageHooks {
  // Starts a session on the song (ending another first) and sets the metronome to `bpm`.
  std::function<void(const QString& pieceId, const QString& title, int bpm)> startPractice;
  // The metronome's settings record now, for a section preset.
  std::function<std::optional<tq::Json>()> metronomeRecord;
  std::function<void(const QString& event)> track;
  std::function<void(const QString& error, const QString& tag)> reportError;
};

// A tap on level box `n` (1..10) over `level`: n, or n - 1 when it is the level already.
int tappedLevel(int level, int n);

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

  void setPageHooks(PageHooks hooks) { hooks_ = std::move(hooks); }
  void setFiles(const foundation::AppFiles* files) { files_ = files; }

  // The song page. Texts are trimmed; a blank title changes nothing, a blank composer clears it.
  Q_INVOKABLE void renameSong(const QString& pieceId, const QString& title);
  Q_INVOKABLE void setComposer(const QString& pieceId, const QString& composer);
  Q_INVOKABLE void tapSongLevel(const QString& pieceId, int level, int n);
  // A typed tempo clamped to 30..300 ("target" stored on the song, "current" logged as a history
  // point); false, changing nothing, for anything but a whole number.
  Q_INVOKABLE bool typeSongTempo(const QString& pieceId, const QString& which, const QString& text);
  // The new section's id, or empty for a blank name.
  Q_INVOKABLE QString addSection(const QString& pieceId, const QString& name);
  Q_INVOKABLE void swapSections(const QString& idA, int orderA, const QString& idB, int orderB);
  // Stops it being the active section first; its notes go, its takes stay.
  Q_INVOKABLE void deleteSection(const QString& sectionId);
  // A note on the song (and the section, when given); false for a blank text.
  Q_INVOKABLE bool addNote(const QString& pieceId, const QString& text, const QString& sectionId = {});
  Q_INVOKABLE void deleteNote(const QString& noteId);
  // Removes the row's file (only a regular file under the backings folder) and the row.
  Q_INVOKABLE void deleteBacking(const QString& backingId);
  Q_INVOKABLE void startPractice(const QString& pieceId, const QString& title, int bpm);
  // The tour's empty demo plan, made again; its id.
  Q_INVOKABLE QString seedTourPlan();
  // Rows for files picked on the song page (as SongMaterial answers them); the first new id, or empty.
  Q_INVOKABLE QString addScores(const QString& pieceId, const QVariantList& scores);
  Q_INVOKABLE QString addBacking(const QString& pieceId, const QVariantMap& backing);

  // The section page.
  Q_INVOKABLE void renameSection(const QString& sectionId, const QString& name);
  Q_INVOKABLE void tapSectionLevel(const QString& sectionId, int level, int n);
  // Clamped to 30..300 and stored as the section's own; adds no history point.
  Q_INVOKABLE bool typeSectionTempo(const QString& sectionId, const QString& which, const QString& text);
  Q_INVOKABLE void useSongTempo(const QString& sectionId);
  // The metronome's present settings as the section's preset, saved now.
  Q_INVOKABLE bool savePreset(const QString& sectionId);

 private:
  void forgetActive(const QString& pieceId);
  db::Repository* repository_;
  settings::SettingsStore* settings_;
  const foundation::AppFiles* files_ = nullptr;
  PageHooks hooks_;
};

}  // namespace tq::journal
