/*
 * Keeps the studio's open tabs and the key of the active one, and mirrors them as one JSON
 * document in the key-value store. hydrate merges the stored tabs with those opened before it ran;
 * until then changes stay in memory. After that, opening and closing both end in save, which
 * writes the whole list and signals the change. A tab is known by its key, and no two tabs share
 * one.
 */
#include "studio/studio_tabs.h"

#include <algorithm>

#include "base/js_json.h"
#include "webview/key_value_store.h"

namespace tq::studio {
namespace {

// A missing entry and one of another type both give no value, so the null that tabJson writes for
// an absent id reads back as absent.
std::optional<QString> tabText(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

Json tabJson(const StudioTab& t) {
  auto opt = [](const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(); };
  return Json{{"key", t.key.toStdString()},
              {"name", t.name.toStdString()},
              {"uri", t.uri.toStdString()},
              {"recordingId", opt(t.recordingId)},
              {"backingId", opt(t.backingId)}};
}

}  // namespace

StudioTabs::StudioTabs(webview::KeyValueStore* storage, QObject* parent) : QObject(parent), storage_(storage) {}

void StudioTabs::hydrate() {
  std::optional<QString> stored = storage_ ? storage_->get(QString::fromLatin1(kStudioTabsKey)) : std::nullopt;
  if (stored) {
    // With exceptions turned off, damaged text gives a value that is no object, and the tabs in
    // memory stand as they are.
    const Json doc = Json::parse(stored->toStdString(), nullptr, false);
    if (doc.is_object()) {
      std::vector<StudioTab> restored;
      if (auto list = doc.find("tabs"); list != doc.end() && list->is_array()) {
        for (const Json& o : *list) {
          if (!o.is_object()) continue;
          const auto key = tabText(o, "key");
          if (!key || key->isEmpty()) continue;
          const bool inMemory = std::any_of(tabs_.begin(), tabs_.end(), [&](const StudioTab& t) { return t.key == *key; });
          const bool twice = std::any_of(restored.begin(), restored.end(), [&](const StudioTab& t) { return t.key == *key; });
          // A tab opened before the restore wins over its stored copy, and a key stored twice
          // counts once.
          if (inMemory || twice) continue;
          restored.push_back({*key, tabText(o, "name").value_or(QString()), tabText(o, "uri").value_or(QString()),
                              tabText(o, "recordingId"), tabText(o, "backingId")});
        }
      }
      // Stored tabs go in front: stored A, B and open B, C end as A, B, C, with B as it is in
      // memory.
      restored.insert(restored.end(), tabs_.begin(), tabs_.end());
      tabs_ = std::move(restored);
      if (!active_) active_ = tabText(doc, "activeKey");
    }
  }
  ready_ = true;
  save();
}

void StudioTabs::upsertActive(const StudioTab& tab) {
  if (tab.key.isEmpty()) return;
  auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const StudioTab& t) { return t.key == tab.key; });
  // A known tab is replaced in place and keeps its position in the row.
  if (it != tabs_.end()) *it = tab;
  else tabs_.push_back(tab);
  active_ = tab.key;
  save();
}

StudioTabs::Closed StudioTabs::closeTab(const QString& key) {
  auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const StudioTab& t) { return t.key == key; });
  if (it == tabs_.end()) return {};
  const auto index = static_cast<std::size_t>(it - tabs_.begin());
  tabs_.erase(it);
  Closed out;
  out.wasActive = active_ == key;
  if (out.wasActive) {
    // After the erase, index points at the right-hand neighbour: in A, B, C closing B gives C, and
    // closing C gives B. Closing the last tab left leaves none active.
    if (index < tabs_.size()) out.next = tabs_[index];
    else if (!tabs_.empty()) out.next = tabs_.back();
    active_ = out.next ? std::optional(out.next->key) : std::nullopt;
  }
  save();
  return out;
}

std::optional<StudioTab> StudioTabs::find(const QString& key) const {
  for (const StudioTab& t : tabs_)
    if (t.key == key) return t;
  return std::nullopt;
}

QVariantList StudioTabs::tabsVariant() const {
  QVariantList out;
  for (const StudioTab& t : tabs_) out << QVariantMap{{"key", t.key}, {"name", t.name}, {"active", active_ == t.key}};
  return out;
}

// The signal goes out even when nothing is written, so views follow changes made before the
// restore.
void StudioTabs::save() {
  Json list = Json::array();
  for (const StudioTab& t : tabs_) list.push_back(tabJson(t));
  const Json doc{{"tabs", list}, {"activeKey", active_ ? Json(active_->toStdString()) : Json()}};
  // Before the restore a write would replace the stored tabs it has not read yet. A failed write
  // keeps the tabs in memory; the next change writes them whole again.
  if (storage_ && ready_) (void)storage_->set(QString::fromLatin1(kStudioTabsKey), QString::fromStdString(doc.dump()));
  Q_EMIT changed();
}

}  // namespace tq::studio
