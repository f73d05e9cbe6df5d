#pragma once
// The English strings: every text the user reads is looked up by a dotted key with its English
// default. Where the resource holds the key its text wins over the call's default; without either,
// the key itself shows. A count picks the "_one" (1) or "_other" variant when the resource has it.
// {{name}} placeholders are filled with the values as they are, unescaped: show the result as plain
// text (Text.PlainText), never as rich text. Main thread; the resource never changes at run time.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <map>

namespace tq::foundation {

// The English resource: dotted key -> text.
const std::map<QString, QString>& en();

class I18n : public QObject {
  Q_OBJECT
 public:
  // `values` fills the placeholders; its "count" also picks the plural variant.
  Q_INVOKABLE QString t(const QString& key, const QString& defaultText = QString(),
                        const QVariantMap& values = QVariantMap()) const;

 private:
  friend I18n& setupI18n();
  I18n() = default;
};

// Sets the lookup up once (English only); later calls answer the same instance.
I18n& setupI18n();

// The lookup for code outside screens.
inline QString t(const QString& key, const QString& defaultText = QString(), const QVariantMap& values = QVariantMap()) {
  return setupI18n().t(key, defaultText, values);
}

}  // namespace tq::foundation
