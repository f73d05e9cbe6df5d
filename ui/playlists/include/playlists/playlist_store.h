#pragma once
// The playlist column's store (`usePlaylist`): the playlist shown, whether the column is open, which
// link of each backing the score panel prefers, page-editing mode with its focused row, and the two
// requests other parts act on (open a track in the studio, show a PDF page in the score panel).
// The first three fields persist as JSON under "tq_playlist" after each change; a stored value that
// cannot be read is ignored. Also the process-wide drop target the column fills while it shows a
// playlist. Main thread.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tq::webview {
class KeyValueStore;
}

namespace tq::playlists {

inline constexpr const char* kPlaylistKey = "tq_playlist";

struct DroppedFile {
  QString path, name;
};
using DropTarget = std::function<void(const std::vector<DroppedFile>&)>;
void setPlaylistDropTarget(DropTarget target);
const DropTarget& playlistDropTarget();

class PlaylistStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(bool showPlaylist READ showPlaylist CONSTANT)
  Q_PROPERTY(QString activePlaylistId READ activePlaylistIdText NOTIFY changed)
  Q_PROPERTY(bool columnOpen READ columnOpen WRITE setColumnOpen NOTIFY changed)
  Q_PROPERTY(bool editPages READ editPages WRITE setEditPages NOTIFY changed)
  Q_PROPERTY(QString focusItemId READ focusItemIdText NOTIFY changed)
  Q_PROPERTY(QVariantMap openRequest READ openRequestMap NOTIFY openRequested)
  Q_PROPERTY(QVariantMap panelPdf READ panelPdfMap NOTIFY panelPdfRequested)
  // The playlist whose links the studio shows: the active one while the column is open.
  Q_PROPERTY(QString context READ contextText NOTIFY changed)

 public:
  struct OpenRequest {
    QString backingId;
    int n = 0;
  };
  struct PanelPdf {
    QString scoreId;
    int page = 1;
    int n = 0;
  };

  // `storage` null: nothing persists. `showPlaylist`: the program runs on the desktop.
  PlaylistStore(webview::KeyValueStore* storage, bool showPlaylist, QObject* parent = nullptr);

  Q_INVOKABLE void hydrate();
  bool ready() const { return ready_; }
  bool showPlaylist() const { return show_; }
  const std::optional<QString>& activePlaylistId() const { return active_; }
  QString activePlaylistIdText() const { return active_.value_or(QString()); }
  bool columnOpen() const { return columnOpen_; }
  const std::map<QString, QString>& scoreView() const { return scoreView_; }
  Q_INVOKABLE QString scoreViewOf(const QString& backingId) const;
  bool editPages() const { return editPages_; }
  const std::optional<QString>& focusItemId() const { return focus_; }
  QString focusItemIdText() const { return focus_.value_or(QString()); }
  const std::optional<OpenRequest>& openRequest() const { return openRequest_; }
  const std::optional<PanelPdf>& panelPdf() const { return panelPdf_; }
  QVariantMap openRequestMap() const;
  QVariantMap panelPdfMap() const;
  std::optional<QString> context() const;
  QString contextText() const { return context().value_or(QString()); }

  Q_INVOKABLE void setActive(const QString& playlistId);  // empty: none
  void setActive(std::optional<QString> playlistId);
  void setColumnOpen(bool open);
  Q_INVOKABLE void toggleColumn() { setColumnOpen(!columnOpen_); }
  Q_INVOKABLE void setScoreView(const QString& backingId, const QString& view);
  void setEditPages(bool on);
  Q_INVOKABLE void setFocusItem(const QString& itemId);  // empty: none
  Q_INVOKABLE void requestOpen(const QString& backingId);
  Q_INVOKABLE void showPdfPage(const QString& scoreId, double page);

 Q_SIGNALS:
  void changed();
  void openRequested();
  void panelPdfRequested();
  void scoreViewChanged();

 private:
  void persist();
  webview::KeyValueStore* storage_;
  bool show_;
  bool ready_ = false;
  bool hydrated_ = false;
  std::optional<QString> active_;
  bool columnOpen_ = false;
  std::map<QString, QString> scoreView_;
  bool editPages_ = false;
  std::optional<QString> focus_;
  std::optional<OpenRequest> openRequest_;
  std::optional<PanelPdf> panelPdf_;
  int n_ = 0;
};

}  // namespace tq::playlists
