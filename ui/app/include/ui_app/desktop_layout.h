#pragma once
// How the desktop window is arranged: the section it shows, the detail open inside it, split-view
// widths and the studio's side panel. Saved whole under "tq_desktopLayout" on every saving action and
// restored once at boot. Main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace tq::webview {
class KeyValueStore;
}

namespace tq::ui_app {

inline constexpr const char* DESKTOP_LAYOUT_KEY = "tq_desktopLayout";
inline constexpr double STUDIO_WAVE_H_DEFAULT = 56;

struct SectionRoute {
  QString route;
  QString label;
  QString icon;        // of the UI kit's icon set
  QString tourAnchor;  // the home dock's button it stands in for during the tour, if any
};
// The nine sections in sidebar order; the first eight are Ctrl+1 to Ctrl+8.
const QList<SectionRoute>& SECTION_ROUTES();
bool isSectionRoute(const QString& name);
const QStringList& STUDIO_PANELS();
bool isStudioPanel(const QString& name);

// A route of the root navigator with its parameters, shown beside a section's list.
struct Detail {
  QString route;
  QVariantMap params;
  bool operator==(const Detail&) const = default;
};

class DesktopLayout : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(QString section READ section NOTIFY changed)
  Q_PROPERTY(QVariantMap detailInfo READ detailInfo NOTIFY changed)
  Q_PROPERTY(QString studioPanel READ studioPanel NOTIFY changed)
  Q_PROPERTY(QString studioPanelScoreId READ studioPanelScoreId NOTIFY changed)
  // The wave zone's height beside a panel; null: automatic.
  Q_PROPERTY(QVariant studioWaveH READ studioWaveHVariant NOTIFY changed)
 public:
  explicit DesktopLayout(webview::KeyValueStore& storage, QObject* parent = nullptr);

  bool ready() const { return ready_; }
  bool sidebarCollapsed() const { return sidebarCollapsed_; }
  bool inspectorVisible() const { return inspectorVisible_; }
  QString section() const { return section_; }
  const std::optional<Detail>& detail() const { return detail_; }
  const QMap<QString, Detail>& detailBySection() const { return detailBySection_; }
  const QVariantMap& splitRatios() const { return splitRatios_; }
  const QVariantMap& masterCollapsed() const { return masterCollapsed_; }
  QString studioPanel() const { return studioPanel_; }
  QString studioPanelScoreId() const { return studioPanelScoreId_; }
  std::optional<double> studioWaveH() const { return studioWaveH_; }

  // Restores the saved record field by field; never fails, always ends ready.
  void hydrate();
  void setSidebarCollapsed(bool value);
  void setInspectorVisible(bool value);
  Q_INVOKABLE void setSection(const QString& route);
  void setDetail(const std::optional<Detail>& detail);
  // The detail as {route, params}, empty without one; for the screens that show it.
  QVariantMap detailInfo() const;
  Q_INVOKABLE void openDetail(const QString& route, const QVariantMap& params) { setDetail(Detail{route, params}); }
  Q_INVOKABLE void clearDetail() { setDetail(std::nullopt); }
  Q_INVOKABLE void setSplitRatio(const QString& key, double ratio);
  Q_INVOKABLE void setMasterCollapsed(const QString& key, bool value);
  // The list's width ratio kept for a split view's section, else `fallback`; whether it is folded.
  Q_INVOKABLE double splitRatioFor(const QString& key, double fallback) const;
  Q_INVOKABLE bool masterCollapsedFor(const QString& key) const { return masterCollapsed_.value(key).toBool(); }
  // Empty for none; a name that is no panel counts as none.
  Q_INVOKABLE void setStudioPanel(const QString& panel);
  Q_INVOKABLE void setStudioPanelScoreId(const QString& id);
  void setStudioWaveH(std::optional<double> height);
  QVariant studioWaveHVariant() const { return studioWaveH_ ? QVariant(*studioWaveH_) : QVariant::fromValue(nullptr); }
  // A height that is no positive number stores null.
  Q_INVOKABLE void storeStudioWaveH(const QVariant& height);
  // The tour empties and puts back the details.
  void restoreDetails(std::optional<Detail> detail, QMap<QString, Detail> bySection);

  // The section to reopen: the stored one when it is a section route, else "Home".
  QString restoredSection() const;
  // The section still to restore for a navigator stack of `routeNames` (bottom to top), or empty.
  QString pendingSectionRestore(bool desktop, const QStringList& routeNames) const;
  // The saved record, exactly as stored.
  QString savedRecord() const;

 Q_SIGNALS:
  void changed();

 private:
  void save();
  webview::KeyValueStore& storage_;
  bool ready_ = false;
  bool sidebarCollapsed_ = false;
  bool inspectorVisible_ = true;
  QString section_ = QStringLiteral("Home");
  std::optional<Detail> detail_;
  QMap<QString, Detail> detailBySection_;
  QVariantMap splitRatios_;
  QVariantMap masterCollapsed_;
  QString studioPanel_;
  QString studioPanelScoreId_;
  std::optional<double> studioWaveH_;
};

}  // namespace tq::ui_app
