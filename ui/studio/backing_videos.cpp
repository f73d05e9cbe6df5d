/*
 * Remembers the video and thumbnail that belong to each backing key, in a map that is mirrored as
 * one JSON object in the key-value store. hydrate() loads that object; an accepted change goes
 * through store(), which signals listeners and writes the whole map. Without a storage the map
 * lives in memory only. The space bar's choice of action is decided here too.
 */
#include "studio/backing_videos.h"

#include "base/js_json.h"
#include "webview/key_value_store.h"

namespace tq::studio {

BackingVideosStore::BackingVideosStore(webview::KeyValueStore* storage, QObject* parent)
    : QObject(parent), storage_(storage) {}

// Belongs before the first setter, since store() replaces the whole stored object with what is in
// memory. Keys already in the map win over stored ones.
void BackingVideosStore::hydrate() {
  if (!storage_) return;
  const auto text = storage_->get(QString::fromLatin1(kBackingVideosKey));
  if (!text) return;
  const Json map = Json::parse(text->toStdString(), nullptr, false);
  if (!map.is_object()) return;
  for (const auto& [key, entry] : map.items()) {
    const QString k = QString::fromStdString(key);
    if (byKey_.count(k) || !entry.is_object()) continue;
    BackingVideo v;
    if (auto it = entry.find("video"); it != entry.end() && it->is_string()) v.video = QString::fromStdString(it->get<std::string>());
    if (auto it = entry.find("thumb"); it != entry.end() && it->is_string()) v.thumb = QString::fromStdString(it->get<std::string>());
    byKey_[k] = v;
  }
  Q_EMIT changed();
}

void BackingVideosStore::setVideo(const QString& key, const QString& video) {
  byKey_[key].video = video;
  store();
}

// A picture for an unknown key is dropped, so a thumbnail never creates an entry by itself.
void BackingVideosStore::setThumb(const QString& key, const QString& picture) {
  auto it = byKey_.find(key);
  if (it == byKey_.end()) return;
  it->second.thumb = picture;
  store();
}

// Gives none both for an unknown key and for an entry without a video.
std::optional<QString> BackingVideosStore::videoOf(const QString& key) const {
  auto it = byKey_.find(key);
  return it == byKey_.end() ? std::nullopt : it->second.video;
}

QVariantMap BackingVideosStore::byKeyVariant() const {
  QVariantMap out;
  for (const auto& [key, v] : byKey_) {
    QVariantMap e;
    // Absent values are left out, so a reader can tell them from empty ones.
    if (v.video) e.insert("video", *v.video);
    if (v.thumb) e.insert("thumb", *v.thumb);
    out.insert(key, e);
  }
  return out;
}

// Listeners are told first, so they hear of the change with or without a storage, and even if the
// write fails.
void BackingVideosStore::store() {
  Q_EMIT changed();
  if (!storage_) return;
  Json map = Json::object();
  for (const auto& [key, v] : byKey_) {
    Json e = Json::object();
    if (v.video) e["video"] = v.video->toStdString();
    if (v.thumb) e["thumb"] = v.thumb->toStdString();
    map[key.toStdString()] = std::move(e);
  }
  (void)storage_->set(QString::fromLatin1(kBackingVideosKey), QString::fromStdString(toJsJson(map)));
}

// A running countdown goes first: space then cancels the count-in even if `recording` is already
// set.
SpaceAction spaceBarAction(bool countdownRunning, bool recording) {
  if (countdownRunning) return SpaceAction::cancelCountIn;
  return recording ? SpaceAction::stopRecording : SpaceAction::toggleTransport;
}

QString spaceActionName(SpaceAction a) {
  switch (a) {
    case SpaceAction::cancelCountIn: return QStringLiteral("cancel-count-in");
    case SpaceAction::stopRecording: return QStringLiteral("stop-recording");
    case SpaceAction::toggleTransport: break;
  }
  return QStringLiteral("toggle-transport");
}

}  // namespace tq::studio
