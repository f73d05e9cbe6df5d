#pragma once
// The playlist column's model (`PlaylistColumn` binds to it as `app.playlists`): the current
// playlist (the store's active one when it is live, else the first), its rows with their numbers,
// titles, badges and durations, the summary and the book line, the entries of its menus and pick
// sheets, the import with its progress, and every action of the column. It re-reads the database
// on the next turn after a write touches playlists, items, backings, scores or songs, and fills the
// process-wide drop target while it shows a playlist. Its own writes to a few rows read back only
// those rows. Main thread.

#include <QAbstractListModel>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <limits>
#include <QUrl>

#include "db/database.h"
#include "playlists/playlist_repository.h"
#include "playlists/playlist_store.h"
#include "playlists/track_import.h"

namespace tq::playlists {

struct PlaylistColumnDeps {
  PlaylistRepository* playlists = nullptr;
  PlaylistStore* store = nullptr;
  TrackImportDeps import;
  // The studio's loaded backing id (empty: none or not a backing row) and whether it shows any track.
  std::function<QString()> activeBackingId;
  std::function<bool()> studioHasTrack;
  // Media and other files dropped or opened that the column does not take: the external-file handler.
  std::function<void(const std::vector<DroppedFile>&)> openExternal;
  // The score panel: make a score its score; show it when another panel is shown.
  std::function<void(const QString& scoreId)> setPanelScore;
  std::function<void()> showScorePanel;
  std::function<bool()> scorePanelShown;
  // Counts a PDF's pages from its bytes (0 when unknown).
  std::function<int(const QByteArray&)> countPdfPages;
};

// One section's rows for the column's view, each a map keyed as the roles are ("itemId" names it).
// A new list is told as the removes, moves, inserts and changed values that turn the old one into
// it, so a view keeps what it made for the rows that stay; `revision` rises with every change.
class PlaylistRowsModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(rows_.size()); }
  int revision() const { return revision_; }
  // The row's map; empty past the end.
  Q_INVOKABLE QVariantMap get(int row) const;
  QVariantList rows() const;
  void setRows(std::vector<QVariantMap> next);

 Q_SIGNALS:
  void countChanged();
  void revisionChanged();

 private:
  std::vector<QVariantMap> rows_;
  int revision_ = 0;
};

class PlaylistColumnModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* store READ storeObject CONSTANT)
  Q_PROPERTY(bool hasPlaylist READ hasPlaylist NOTIFY changed)
  Q_PROPERTY(QString playlistId READ playlistId NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QVariantList playlists READ playlistsList NOTIFY changed)
  Q_PROPERTY(QObject* mainModel READ mainModel CONSTANT)
  Q_PROPERTY(QObject* originalModel READ originalModel CONSTANT)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(QVariant book READ book NOTIFY changed)
  Q_PROPERTY(QVariant song READ song NOTIFY changed)
  Q_PROPERTY(bool importing READ importing NOTIFY progressChanged)
  Q_PROPERTY(QString addLabel READ addLabel NOTIFY progressChanged)
  Q_PROPERTY(QString playingBackingId READ playingBackingId NOTIFY changed)
  // `useActiveLink`: {link, itemId, backingName, durationSec, backingId, playlistId} of the studio's
  // backing in the playlist context; `hasActiveLink`: whether that link counts.
  Q_PROPERTY(QVariantMap activeLink READ activeLink NOTIFY changed)
  Q_PROPERTY(bool hasActiveLink READ hasActiveLink NOTIFY changed)
  // Raised whenever the score panel's link bar may read differently.
  Q_PROPERTY(int linkBarRevision READ linkBarRevision NOTIFY linkBarChanged)

 public:
  explicit PlaylistColumnModel(PlaylistColumnDeps deps, QObject* parent = nullptr);
  ~PlaylistColumnModel() override;

  QObject* storeObject() const { return deps_.store; }
  bool hasPlaylist() const { return current_.has_value(); }
  QString playlistId() const { return current_ ? QString::fromStdString(*current_) : QString(); }
  QString title() const { return title_; }
  QVariantList playlistsList() const { return playlists_; }
  QObject* mainModel() { return &main_; }
  QObject* originalModel() { return &original_; }
  QVariantList mainRows() const { return main_.rows(); }
  QVariantList originalRows() const { return original_.rows(); }
  QString summary() const { return summary_; }
  QVariant book() const { return book_; }
  QVariant song() const { return song_; }
  bool importing() const { return progress_.has_value(); }
  QString addLabel() const;
  QString playingBackingId() const { return playing_; }
  QVariantMap activeLink() const { return activeLink_; }
  bool hasActiveLink() const { return !activeLink_.value("link").isNull(); }
  int linkBarRevision() const { return linkBarRevision_; }

  // Reads everything again now (the next-turn refresh calls it too).
  Q_INVOKABLE void refresh();
  // The studio's track changed: the playing row follows.
  void studioTrackChanged();

  Q_INVOKABLE void createPlaylist(const QString& name);
  Q_INVOKABLE void switchTo(const QString& playlistId);
  Q_INVOKABLE void renameCurrent(const QString& title);
  Q_INVOKABLE void duplicateCurrent();
  Q_INVOKABLE void deleteCurrent();
  Q_INVOKABLE void linkSong(const QString& pieceId);  // empty: none
  Q_INVOKABLE void setBook(const QString& scoreId);   // empty: none
  Q_INVOKABLE void openBookAt(double page);

  // Files picked ("file") or dropped ("drop"); dropped files that are not media go to the external handler.
  Q_INVOKABLE void addPickedFiles(const QList<QUrl>& urls);
  Q_INVOKABLE void dropFiles(const QVariantList& files);
  void importFiles(std::vector<TrackFile> files, const std::string& door);

  Q_INVOKABLE void openRow(const QString& itemId);
  Q_INVOKABLE void moveRow(const QString& itemId, int targetIndex);
  // Alt+Up (-1) and Alt+Down (+1): the studio's track one place within its section; whether it moved.
  Q_INVOKABLE bool movePlaying(int delta);
  Q_INVOKABLE void setRowSection(const QString& itemId, const QString& section);
  Q_INVOKABLE void renameRow(const QString& itemId, const QString& label);
  Q_INVOKABLE void removeRow(const QString& itemId);
  Q_INVOKABLE void setRowScore(const QString& itemId, const QString& scoreId);  // empty: unlink
  Q_INVOKABLE void setRowPdf(const QString& itemId, const QString& scoreId, int page);  // empty: unlink
  // Page editing: the book page typed for a row ("" or "0" removes it), or its own PDF's page.
  Q_INVOKABLE void saveBookPage(const QString& itemId, const QString& typed);
  Q_INVOKABLE void saveOwnPage(const QString& itemId, const QString& typed);
  // Digits only, at most four.
  Q_INVOKABLE QString pageDigits(const QString& typed) const;

  // Pick sheet rows: kind "pdf", "tab" or "song".
  Q_INVOKABLE QVariantList pickRows(const QString& kind) const;
  // The score library's import outcome: the score it made when it fits `kind` ("pdf" keeps PDFs
  // only), filed under the playlist's song when it has one; empty otherwise.
  Q_INVOKABLE QString adoptImportedScore(const QVariantMap& outcome, const QString& kind);

  // The score panel's link bar over the open score: {mode "none", "book" or "linked", text, stepper,
  // page, useLabel, tabPdfSwitch, tabOpen, pdfOpen, linkPage, openIt}.
  LinkBar linkBarFor(const QString& openScoreId) const;
  Q_INVOKABLE QVariantMap linkBar(const QString& openScoreId) const;
  // Its "Use p.<page> …" button: the bar's page as the focused row's book page, or as the page of the
  // track's open PDF (on its playlist item when there is one, else on the backing).
  Q_INVOKABLE void useLinkBarPage(const QString& openScoreId);
  // The TAB or PDF part of its switch ("tab" or "pdf"): kept as the track's choice, and shown.
  Q_INVOKABLE void chooseLinkView(const QString& view);
  // "Open it": the track's PDF at its page, else its TAB.
  Q_INVOKABLE void openLinked();

 Q_SIGNALS:
  void changed();
  void progressChanged();
  void linkBarChanged();
  void notice(const QString& title, const QString& detail, bool ok);

 private:
  void scheduleRefresh();
  void fillDropTarget();
  void ensurePdfPageCount(const Row& score);
  void readActiveLink();
  void followScore();
  // Makes the target the score panel's score and asks for the track's page of a PDF.
  void showTarget(const ScoreTarget& target);
  std::optional<Row> currentPlaylistRow();
  // Runs one of the column's own writes, which answers the items it changed, and reads back only those.
  void writeRows(const std::function<std::vector<Id>()>& write);
  void writeRow(const QString& itemId, const std::function<void(const Id&)>& write);
  void readRowsAgain(const std::vector<Id>& itemIds);
  // The sections' models and the summary from `rows_`, reusing the row maps kept in `shown_`: only
  // rows from `from` to `to` (and those not made yet) can have new numbers.
  void showRows(int from = 0, int to = std::numeric_limits<int>::max());
  // What follows the rows: the active link, the drop target, the change signal and the score panel.
  void showRest();
  PlaylistColumnDeps deps_;
  db::ChangeSubscription changes_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool refreshQueued_ = false;
  QTimer refreshTimer_;
  std::optional<Id> current_, touched_, dropFor_;
  QString title_, summary_, playing_;
  QVariantList playlists_;
  PlaylistRowsModel main_, original_;
  QVariant book_, song_;
  QVariantMap activeLink_;
  std::optional<std::tuple<QString, PlaylistLink, QString>> followed_;
  PlaylistLink activeResolved_;
  std::vector<ListedItem> rows_;
  std::optional<Id> bookId_;
  // Beside each of `rows_`, its row map as last shown (empty: to be made), its section and length.
  // An unchanged row keeps its map, so the section's model sees it as the same row.
  struct ShownRow {
    QVariantMap row;
    bool original = false;
    double sec = 0;
  };
  std::vector<ShownRow> shown_;
  bool ownWrite_ = false;
  std::optional<std::pair<int, int>> progress_;
  int imports_ = 0;
  int linkBarRevision_ = 0;
  std::set<Id> counted_;
};

}  // namespace tq::playlists
