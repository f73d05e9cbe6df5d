/*
 * Keeps the state of the playlist column: the current playlist, whether the column is open, the
 * score view chosen for each backing, page editing and the focused item. hydrate loads the lasting
 * part once from a JSON value under kPlaylistKey, and persist writes that part back whole. Setters
 * change the fields first and emit their signal last, so listeners read the new state. Apart from
 * the store, one drop target is held for the whole process.
 */
#include "playlists/playlist_store.h"

#include <cmath>

#include "base/js_json.h"
#include "webview/key_value_store.h"

namespace tq::playlists {
namespace {

// Created on first use and shared by the whole process, so the last target set replaces the one
// before it.
DropTarget& dropSlot() {
  static DropTarget slot;
  return slot;
}

}  // namespace

void setPlaylistDropTarget(DropTarget target) { dropSlot() = std::move(target); }
const DropTarget& playlistDropTarget() { return dropSlot(); }

PlaylistStore::PlaylistStore(webview::KeyValueStore* storage, bool showPlaylist, QObject* parent)
    : QObject(parent), storage_(storage), show_(showPlaylist) {}

void PlaylistStore::hydrate() {
  if (hydrated_) return;
  // Set before reading, so a later call does nothing even if this read failed.
  hydrated_ = true;
  if (show_ && storage_) {
    try {
      const auto text = storage_->get(QString::fromLatin1(kPlaylistKey));
      if (text) {
        // Parsing without exceptions turns broken text into a value that is not an object. Each
        // field is then checked by itself, so one of the wrong type keeps its default while the
        // others load.
        const Json j = Json::parse(text->toStdString(), nullptr, false);
        if (j.is_object()) {
          if (auto it = j.find("activePlaylistId"); it != j.end() && it->is_string())
            active_ = QString::fromStdString(it->get<std::string>());
          if (auto it = j.find("columnOpen"); it != j.end() && it->is_boolean()) columnOpen_ = it->get<bool>();
          if (auto it = j.find("scoreView"); it != j.end() && it->is_object()) {
            for (auto e = it->begin(); e != it->end(); ++e) {
              if (!e->is_string()) continue;
              const std::string v = e->get<std::string>();
              if (v == "tab" || v == "pdf") scoreView_[QString::fromStdString(e.key())] = QString::fromStdString(v);
            }
          }
        }
      }
    } catch (...) {
      // Defaults stand.
    }
  }
  // Set before the signals, which are sent even when nothing was loaded, so listeners find the
  // store ready.
  ready_ = true;
  Q_EMIT changed();
  Q_EMIT scoreViewChanged();
}

QString PlaylistStore::scoreViewOf(const QString& backingId) const {
  auto it = scoreView_.find(backingId);
  return it == scoreView_.end() ? QString() : it->second;
}

QVariantMap PlaylistStore::openRequestMap() const {
  if (!openRequest_) return {};
  return {{"backingId", openRequest_->backingId}, {"n", openRequest_->n}};
}

QVariantMap PlaylistStore::panelPdfMap() const {
  if (!panelPdf_) return {};
  return {{"scoreId", panelPdf_->scoreId}, {"page", panelPdf_->page}, {"n", panelPdf_->n}};
}

// A closed column gives no playlist context, although active_ keeps its value for the next
// opening.
std::optional<QString> PlaylistStore::context() const {
  if (!show_ || !columnOpen_) return std::nullopt;
  return active_;
}

void PlaylistStore::setActive(const QString& playlistId) {
  setActive(playlistId.isEmpty() ? std::nullopt : std::optional<QString>(playlistId));
}

// Page editing and focus end here because the focused item belongs to the playlist being left.
void PlaylistStore::setActive(std::optional<QString> playlistId) {
  active_ = std::move(playlistId);
  editPages_ = false;
  focus_.reset();
  persist();
  Q_EMIT changed();
}

void PlaylistStore::setColumnOpen(bool open) {
  // Closing a closed column still goes through while page editing is on, so that editing gets
  // switched off.
  if (open == columnOpen_ && (open || !editPages_)) return;
  columnOpen_ = open;
  if (!open) {
    editPages_ = false;
    focus_.reset();
  }
  persist();
  Q_EMIT changed();
}

void PlaylistStore::setScoreView(const QString& backingId, const QString& view) {
  if (view != QLatin1String("tab") && view != QLatin1String("pdf")) return;
  scoreView_[backingId] = view;
  persist();
  Q_EMIT scoreViewChanged();
}

void PlaylistStore::setEditPages(bool on) {
  if (on == editPages_) return;
  editPages_ = on;
  if (!on) focus_.reset();
  Q_EMIT changed();
}

void PlaylistStore::setFocusItem(const QString& itemId) {
  focus_ = itemId.isEmpty() ? std::nullopt : std::optional<QString>(itemId);
  Q_EMIT changed();
}

void PlaylistStore::requestOpen(const QString& backingId) {
  // n_ also numbers the PDF requests, and it grows with each one, so asking for the same backing
  // twice gives two distinguishable requests.
  openRequest_ = OpenRequest{backingId, ++n_};
  Q_EMIT openRequested();
}

void PlaylistStore::showPdfPage(const QString& scoreId, double page) {
  // Infinite and NaN pages become 1, and so do those that round below it, such as 0.4.
  const int p = std::isfinite(page) ? std::max(1, static_cast<int>(std::lround(page))) : 1;
  panelPdf_ = PanelPdf{scoreId, p, ++n_};
  Q_EMIT panelPdfRequested();
}

// Page editing, focus and the two requests are not saved, so they do not survive a restart.
// Without storage this does nothing and the state lives in memory only.
void PlaylistStore::persist() {
  if (!storage_) return;
  Json views = Json::object();
  for (const auto& [id, v] : scoreView_) views[id.toStdString()] = v.toStdString();
  const Json j{{"activePlaylistId", active_ ? Json(active_->toStdString()) : Json()},
               {"columnOpen", columnOpen_},
               {"scoreView", views}};
  try {
    (void)storage_->set(QString::fromLatin1(kPlaylistKey), QString::fromStdString(j.dump()));
  } catch (...) {
    // A failed write leaves the run's state as it is.
  }
}

}  // namespace tq::playlists
