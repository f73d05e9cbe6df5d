/*
 * Keeps the chosen design and the desktop flag, and turns the flag into layout figures. The design
 * goes to the key-value store as JSON and comes back through hydrate(); the constructor reads
 * nothing, so a stored design takes effect only after that call. Signals go out only when a value
 * really changes.
 */
#include "kit/theme_store.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "webview/key_value_store.h"

namespace tq::kit {

const QStringList& THEMES() {
  static const QStringList designs{QStringLiteral("default")};
  return designs;
}

ThemeStore::ThemeStore(webview::KeyValueStore& storage, QObject* parent) : QObject(parent), storage_(storage) {}

void ThemeStore::setDesign(const QString& name) {
  const QString next = THEMES().contains(name) ? name : QStringLiteral("default");
  // The name is stored as asked; reading falls back to "default" for a design this build lacks.
  (void)storage_.set(THEME_STORAGE_KEY, QString::fromUtf8(QJsonDocument(QJsonObject{{"design", name}}).toJson(
                                                              QJsonDocument::Compact)));
  // The write above comes first, so a name is stored even when the design in use stays the same.
  if (next == design_) return;
  design_ = next;
  Q_EMIT designChanged();
}

void ThemeStore::hydrate() {
  const auto stored = storage_.get(THEME_STORAGE_KEY);
  if (!stored) return;
  const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
  // Broken JSON, an array or a value that is not a string leaves the name empty, and the next line
  // then picks the default.
  const QString name = doc.isObject() ? doc.object().value("design").toString() : QString();
  const QString next = THEMES().contains(name) ? name : QStringLiteral("default");
  if (next == design_) return;
  design_ = next;
  Q_EMIT designChanged();
}

void ThemeStore::setDesktop(bool desktop) {
  if (desktop == desktop_) return;
  desktop_ = desktop;
  Q_EMIT densityChanged();
}

QVariantMap ThemeStore::metrics() const {
  const bool c = desktop_;
  return {{"screenPad", c ? 12 : 16},     {"gap", c ? 12 : 16},      {"cardPad", c ? 12 : 16},
          {"rowPadV", c ? 8 : 12},        {"titleSize", c ? 30 : 28}, {"listTitleSize", c ? 17 : 16},
          {"rowMinH", c ? 44 : 0},        {"bodySize", 16},           {"chipSize", 14},
          {"btnH", 0}};
}

}  // namespace tq::kit
