#pragma once
// The custom grooves: the live list the drum tiles show, and the editor's session behind the
// "GrooveEditor" screen. The session remembers the store's groove when it opens, plays every edit
// through the transport store, saves or deletes the row through the repository, and when it
// closes puts the remembered groove back unless the edit was saved. The screen only draws it.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "rhythm/metronome_config.h"

namespace tq::db {
class Database;
class Repository;
class LiveQuery;
}  // namespace tq::db

namespace tq::metronome {

class AudioEngine;
class TransportStore;

// The practice database the metronome's screens use; installed once at boot (none: the lists are
// empty and nothing is saved).
void installMetronomeLibrary(db::Database* database, db::Repository* repository);
db::Database* metronomeLibraryDatabase();
db::Repository* metronomeLibraryRepository();

// The three lanes of a stored pattern's JSON text, each cut or padded with zeros to 16 steps; a
// lane that is missing or no list stays all zeros, text that is no JSON opens empty.
rhythm::GroovePattern editorPatternFromText(const std::string& text);

// The grooves table's live rows: not deleted, the newest first. `rows` are maps of id, name,
// imagePath, pattern, stepsPerBeat, beatsPerBar and denominator.
class CustomGrooves : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
 public:
  explicit CustomGrooves(QObject* parent = nullptr);
  CustomGrooves(db::Database* database, QObject* parent);
  ~CustomGrooves() override;
  QVariantList rows() const;
  // Makes the row the current groove of the store.
  Q_INVOKABLE void select(QObject* transport, const QVariantMap& row) const;

 Q_SIGNALS:
  void rowsChanged();

 private:
  std::unique_ptr<db::LiveQuery> query_;
};

struct GrooveEditorDeps {
  TransportStore* transport = nullptr;    // required before open()
  db::Database* database = nullptr;       // none: the installed library
  db::Repository* repository = nullptr;   // none: the installed library
  AudioEngine* beats = nullptr;           // none: the program's adapter
  std::function<void()> selectionHaptic;  // a tap on a cell
};

class GrooveEditorSession : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* transport READ transportObject WRITE setTransportObject NOTIFY changed)
  Q_PROPERTY(QString editId READ editId WRITE setEditId NOTIFY changed)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(QVariantMap pattern READ patternMap NOTIFY changed)
  Q_PROPERTY(QString grooveId READ grooveIdText NOTIFY changed)
  Q_PROPERTY(QString imagePath READ imagePath WRITE setImagePath NOTIFY changed)
  Q_PROPERTY(bool existing READ existing NOTIFY changed)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool saved READ saved NOTIFY changed)
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)
  Q_PROPERTY(int playingBeat READ playingBeat NOTIFY changed)
  Q_PROPERTY(bool haptics MEMBER haptics_ NOTIFY changed)
 public:
  explicit GrooveEditorSession(QObject* parent = nullptr);
  GrooveEditorSession(GrooveEditorDeps deps, QObject* parent = nullptr);
  ~GrooveEditorSession() override;

  QObject* transportObject() const;
  void setTransportObject(QObject* store);
  QString editId() const { return editId_; }
  void setEditId(const QString& id);
  QString name() const { return name_; }
  void setName(const QString& name);
  const rhythm::GroovePattern& pattern() const { return pattern_; }
  QVariantMap patternMap() const;
  std::optional<std::string> grooveId() const { return id_; }
  QString grooveIdText() const { return id_ ? QString::fromStdString(*id_) : QString(); }
  QString imagePath() const { return imagePath_.value_or(QString()); }
  void setImagePath(const QString& path);
  bool existing() const { return !editId_.isEmpty(); }
  bool loaded() const { return loaded_; }
  bool saved() const { return saved_; }
  bool isOpen() const { return open_; }
  int playingBeat() const { return playingBeat_; }

  // Remembers the store's groove, puts the metronome in 4/4 and, for an existing groove, loads
  // its row once it is there.
  Q_INVOKABLE void open();
  Q_INVOKABLE void tapCell(const QString& lane, int step);
  Q_INVOKABLE int level(const QString& lane, int step) const;
  Q_INVOKABLE void clear();
  Q_INVOKABLE void removeImage() { setImagePath(QString()); }
  // Copies a picked picture into "grooves/" of the documents folder under a new name; its path, or
  // empty when it could not be read or written (the picture then stays as it was).
  Q_INVOKABLE QString importPicture(const QUrl& picked);
  // Plays the pattern as it stands, then starts or stops the metronome.
  Q_INVOKABLE void togglePlay();
  // Creates or updates the row and keeps the groove current; true when the screen may go back.
  Q_INVOKABLE bool save();
  // Marks an existing row deleted; true when the screen may go back.
  Q_INVOKABLE bool remove();
  // However the screen is left: the metronome stops, and an unsaved edit gives the groove back.
  Q_INVOKABLE void close();

 Q_SIGNALS:
  void changed();

 private:
  db::Database* database() const;
  db::Repository* repository() const;
  void loadRow();
  void preview();
  void writeGroove(bool withBase);

  GrooveEditorDeps deps_;
  QPointer<TransportStore> transport_;
  QString editId_;
  QString name_;
  rhythm::GroovePattern pattern_;
  std::optional<std::string> id_;
  std::optional<QString> imagePath_;
  std::optional<rhythm::GrooveConfig> remembered_;
  std::unique_ptr<db::LiveQuery> row_;
  std::function<void()> stopBeats_;
  bool loaded_ = false, saved_ = false, open_ = false, haptics_ = false;
  int playingBeat_ = -1;
};

}  // namespace tq::metronome
