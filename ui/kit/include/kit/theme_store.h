#pragma once
// The theme store: the chosen design (only "default" exists) and the density the layout mode
// gives ("compact" on the desktop, "comfortable" otherwise) with its metrics. The constant tokens
// live in the QML singleton Theme; this store is what changes. Main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tq::webview {
class KeyValueStore;
}

namespace tq::kit {

inline constexpr const char* THEME_STORAGE_KEY = "tq.theme";
const QStringList& THEMES();

class ThemeStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString design READ design NOTIFY designChanged)
  Q_PROPERTY(bool desktop READ desktop WRITE setDesktop NOTIFY densityChanged)
  Q_PROPERTY(QString density READ density NOTIFY densityChanged)
  Q_PROPERTY(QVariantMap metrics READ metrics NOTIFY densityChanged)
 public:
  explicit ThemeStore(webview::KeyValueStore& storage, QObject* parent = nullptr);
  QString design() const { return design_; }
  Q_INVOKABLE void setDesign(const QString& name);
  // Restores the stored design; an unknown name or unreadable text keeps "default". Never fails.
  void hydrate();
  bool desktop() const { return desktop_; }
  void setDesktop(bool desktop);
  QString density() const { return desktop_ ? QStringLiteral("compact") : QStringLiteral("comfortable"); }
  QVariantMap metrics() const;

 Q_SIGNALS:
  void designChanged();
  void densityChanged();

 private:
  webview::KeyValueStore& storage_;
  QString design_ = QStringLiteral("default");
  bool desktop_ = false;
};

}  // namespace tq::kit
