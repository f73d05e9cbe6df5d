#pragma once
// The backings open in the studio as tabs (`useStudioTabs`): in opening order with the active one,
// kept under "tq_studioTabs" as {tabs, activeKey} after every change and restored at start. Main
// thread only.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <optional>
#include <vector>

namespace tq::webview {
class KeyValueStore;
}

namespace tq::studio {

inline constexpr const char* kStudioTabsKey = "tq_studioTabs";

struct StudioTab {
  QString key;  // the backing's key
  QString name, uri;
  std::optional<QString> recordingId, backingId;
  bool operator==(const StudioTab&) const = default;
};

class StudioTabs : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(QVariantList tabs READ tabsVariant NOTIFY changed)
  Q_PROPERTY(QString activeKey READ activeKeyText NOTIFY changed)

 public:
  explicit StudioTabs(webview::KeyValueStore* storage, QObject* parent = nullptr);

  // The stored tabs with a key that are not in memory yet, then those in memory; the active key in
  // memory, else the stored one. Unreadable storage is ignored; ready in every case.
  void hydrate();
  // Merged into the tab of its key, or appended; it becomes the active one.
  void upsertActive(const StudioTab& tab);
  struct Closed {
    bool wasActive = false;
    std::optional<StudioTab> next;
  };
  // The active tab's successor is the one now at its place, else the new last one, else none.
  Closed closeTab(const QString& key);

  bool ready() const { return ready_; }
  const std::vector<StudioTab>& tabs() const { return tabs_; }
  const std::optional<QString>& activeKey() const { return active_; }
  QString activeKeyText() const { return active_.value_or(QString()); }
  QVariantList tabsVariant() const;
  std::optional<StudioTab> find(const QString& key) const;

 Q_SIGNALS:
  void changed();

 private:
  void save();
  webview::KeyValueStore* storage_;
  bool ready_ = false;
  std::vector<StudioTab> tabs_;
  std::optional<QString> active_;
};

}  // namespace tq::studio
