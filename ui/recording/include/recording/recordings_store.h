#pragma once
// The Recordings screen's store: every take not deleted, newest first, split into the practised
// song's card and the rest; the open take; a row's actions (rename, move to a song, delete with its
// file, export with its edits); the bulk selection with its share into the downloads folder and its
// delete. It lives as long as the program; the screen resets its state when it mounts. Main thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "base/js_json.h"
#include "recording/take_list.h"

namespace tq {
class Clock;
}
namespace tq::db {
class Database;
class LiveQuery;
class Repository;
}
namespace tq::foundation {
class AppFiles;
class AppFolders;
}
namespace tq::audio {
class PlayerWrapper;
class RenderWrapper;
class Renders;
}

namespace tq::recording {

class TakeEditsStore;

struct RecordingsDeps {
  db::Database* database = nullptr;      // none: an empty list
  db::Repository* repository = nullptr;
  const foundation::AppFiles* files = nullptr;
  foundation::AppFolders* folders = nullptr;   // the export folder; none: exports fail
  QObject* session = nullptr;                  // the practice session store (pieceId, pieceTitle)
  audio::RenderWrapper* renders = nullptr;
  audio::Renders* downloads = nullptr;         // where shares are copied
  TakeEditsStore* edits = nullptr;
  // "onExportProgress" listener; answers its remover.
  std::function<std::function<void()>(std::function<void(const Json&)>)> exportProgress;
  const Clock* clock = nullptr;
  // The engine's player the take players of this store's screens use; none: the program's engine.
  audio::PlayerWrapper* player = nullptr;
};

// The notice of a saved export: {tone, title, detail, actionLabel, path}.
QVariantMap reportSaveOutcome(const QString& kind, const QString& pathOrName);

class RecordingsStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList cards READ cards NOTIFY listChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY listChanged)
  Q_PROPERTY(int total READ total NOTIFY listChanged)
  Q_PROPERTY(QVariantList songs READ songs NOTIFY listChanged)
  Q_PROPERTY(QString openTakeId READ openTakeId WRITE setOpenTakeId NOTIFY openChanged)
  Q_PROPERTY(QVariant openTake READ openTake NOTIFY openChanged)
  Q_PROPERTY(bool bulkActive READ bulkActive NOTIFY bulkChanged)
  Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY bulkChanged)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY bulkChanged)
  Q_PROPERTY(bool allSelected READ allSelected NOTIFY bulkChanged)
  Q_PROPERTY(QString selectedText READ selectedText NOTIFY bulkChanged)
  Q_PROPERTY(bool sharing READ sharing NOTIFY bulkChanged)
  Q_PROPERTY(QString shareNote READ shareNote NOTIFY bulkChanged)
  Q_PROPERTY(QString bulkFormat READ bulkFormat WRITE setBulkFormat NOTIFY bulkChanged)
  Q_PROPERTY(bool exporting READ exporting NOTIFY exportChanged)
  Q_PROPERTY(QString exportPhase READ exportPhase NOTIFY exportChanged)
  Q_PROPERTY(double exportFraction READ exportFraction NOTIFY exportChanged)
  Q_PROPERTY(bool exportProgressSeen READ exportProgressSeen NOTIFY exportChanged)
  Q_PROPERTY(QStringList exportFormats READ exportFormatList CONSTANT)
 public:
  explicit RecordingsStore(RecordingsDeps deps, QObject* parent = nullptr);
  ~RecordingsStore() override;

  QVariantList cards() const { return cards_; }
  bool empty() const { return rows_.empty(); }
  int total() const { return static_cast<int>(rows_.size()); }
  QVariantList songs() const { return songs_; }
  const RecordingsDeps& deps() const { return deps_; }
  QString openTakeId() const { return openId_; }
  void setOpenTakeId(const QString& id);
  QVariant openTake() const;
  bool bulkActive() const { return bulk_; }
  QStringList selectedIds() const { return inListOrder(listIds(), selection_); }
  int selectedCount() const { return static_cast<int>(selection_.size()); }
  bool allSelected() const { return isAllSelected(selection_, listIds()); }
  QString selectedText() const { return selectedCountText(selectedCount()); }
  bool sharing() const { return sharing_; }
  QString shareNote() const { return shareNote_; }
  QString bulkFormat() const { return bulkFormat_; }
  void setBulkFormat(const QString& format);
  bool exporting() const { return exporting_; }
  QString exportPhase() const;
  double exportFraction() const { return exportFraction_; }
  bool exportProgressSeen() const { return progressSeen_; }
  QStringList exportFormatList() const { return exportFormats; }

  // The screen mounted: the open take and the bulk mode start afresh.
  Q_INVOKABLE void mount(const QString& openTakeId = QString());
  Q_INVOKABLE void refresh();
  // A tap on a row: {action: "toggle" (bulk), "origin" (with route and params) or "player"}.
  Q_INVOKABLE QVariantMap pressRow(const QString& id);
  Q_INVOKABLE QVariantMap row(const QString& id) const;
  Q_INVOKABLE bool rename(const QString& id, const QString& name);
  Q_INVOKABLE void move(const QString& id, const QVariant& pieceId);
  // Soft-deletes the take and removes its file (closing its player when open).
  Q_INVOKABLE void remove(const QString& id);
  // Renders the take with its edits and saves it in the export folder; `exportFinished` tells how.
  Q_INVOKABLE void exportTake(const QString& id, const QString& fileName, const QString& format);
  Q_INVOKABLE QString exportName(const QString& typed, const QString& takeName, const QString& format) const {
    return exportFileName(typed, takeName, format);
  }
  Q_INVOKABLE void reveal(const QString& path);
  // Bulk mode.
  Q_INVOKABLE void toggleMode();
  Q_INVOKABLE void exitBulk();
  Q_INVOKABLE void toggleId(const QString& id);
  Q_INVOKABLE void toggleAll();
  Q_INVOKABLE bool isSelected(const QString& id) const { return selection_.contains(id); }
  // Shares the selection in the bulk format; `shareFinished` tells how.
  Q_INVOKABLE void shareSelected();
  Q_INVOKABLE QString bulkDeleteTitle() const { return recording::bulkDeleteTitle(selectedCount()); }
  Q_INVOKABLE void deleteSelected();
  // The take player's writes to the record.
  void takeFileReplaced(const QString& id, const QString& path, double durationSec);
  void takeDeleted(const QString& id);

  const std::vector<Json>& rowsNewestFirst() const { return rows_; }

 Q_SIGNALS:
  void listChanged();
  void openChanged();
  void bulkChanged();
  void exportChanged();
  // {ok, toast: the notice} or {ok: false, alert: text}.
  void exportFinished(const QVariantMap& outcome);
  // {alert: text} or {toast: the notice}.
  void shareFinished(const QVariantMap& outcome);

 private:
  void rebuild();
  QStringList listIds() const;
  const Json* find(const QString& id) const;
  QVariantMap rowView(const Json& row, const QSet<QString>& backingKeys, const QSet<QString>& scoreIds) const;
  void setSelection(Selection s);
  void removeFiles(const std::vector<QString>& paths);
  std::int64_t nowMs() const;

  RecordingsDeps deps_;
  std::unique_ptr<db::LiveQuery> live_;
  std::vector<Json> rows_;
  QVariantList cards_, songs_;
  QSet<QString> backingKeys_, scoreIds_;
  QString openId_;
  bool bulk_ = false;
  Selection selection_;
  bool sharing_ = false;
  QString shareNote_;
  QString bulkFormat_ = QStringLiteral("mp3");
  bool exporting_ = false;
  QString phase_ = QStringLiteral("decode");
  double exportFraction_ = 0;
  bool progressSeen_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::recording
