/*
 * Turns a text key into display text and fills its {{name}} placeholders from the given values.
 * The key is settled first, by count, then its text is looked up, and one pass over that text
 * inserts the values. A key with no entry gives the default text, or the key itself when there is
 * no default.
 */
#include "foundation/strings.h"

#include <QRegularExpression>

#include "base/js_json.h"

namespace tq::foundation {
namespace {

QString valueText(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return QString::fromStdString(jsNumber(value.toDouble()));
    case QMetaType::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
      return value.toString();
  }
}

const QString* resourceText(const QString& key) {
  const auto& resource = en();
  auto it = resource.find(key);
  return it == resource.end() ? nullptr : &it->second;
}

}  // namespace

QString I18n::t(const QString& key, const QString& defaultText, const QVariantMap& values) const {
  QString chosen = key;
  auto count = values.constFind(QStringLiteral("count"));
  if (count != values.constEnd()) {
    // Exactly 1 takes "_one"; 0, 2 and 1.5 take "_other". Without an entry for that variant the
    // plain key stays.
    bool one = count->toDouble() == 1;
    QString variant = key + (one ? QStringLiteral("_one") : QStringLiteral("_other"));
    if (resourceText(variant)) chosen = variant;
  }
  QString text;
  if (const QString* found = resourceText(chosen))
    text = *found;
  else if (!defaultText.isEmpty())
    text = defaultText;
  else
    text = key;
  if (values.isEmpty() || !text.contains(QLatin1String("{{"))) return text;

  static const QRegularExpression placeholder(QStringLiteral("\\{\\{\\s*([^{}]+?)\\s*\\}\\}"));
  QString out;
  qsizetype last = 0;
  for (auto it = placeholder.globalMatch(text); it.hasNext();) {
    auto match = it.next();
    out += text.mid(last, match.capturedStart() - last);
    auto value = values.constFind(match.captured(1));
    // Inserted values go to the output and are not scanned again, so a value containing "{{x}}"
    // appears as written.
    out += value == values.constEnd() ? match.captured(0) : valueText(*value);  // unknown names stay
    last = match.capturedEnd();
  }
  out += text.mid(last);
  return out;
}

I18n& setupI18n() {
  static I18n* instance = new I18n;  // lives for the page
  return *instance;
}

}  // namespace tq::foundation
