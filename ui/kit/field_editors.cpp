#include "kit/field_editors.h"

#include <QDateTime>
#include <QLocale>

#include "kit/time_entry.h"
#include "teaching/formats.h"

namespace tq::kit {

QString fmtMinutes(int minutes) {
  if (minutes < 60) return QString::number(minutes) + QStringLiteral(" min");
  const int rest = minutes % 60;
  QString text = QString::number(minutes / 60) + u'h';
  if (rest > 0) text += u' ' + QString::number(rest) + u'm';
  return text;
}

QList<int> durationPresets(int min, int max) {
  QList<int> out;
  for (int preset : {30, 45, 60, 90})
    if (preset >= min && preset <= max) out << preset;
  return out;
}

QString fmtFieldDate(std::int64_t ms) {
  const QDate date = QDateTime::fromMSecsSinceEpoch(ms).date();
  const QString localized = QLocale::system().toString(date, QStringLiteral("d MMM yyyy"));
  if (!localized.isEmpty()) return localized;
  static const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return QStringLiteral("%1 %2 %3").arg(date.day()).arg(QLatin1String(MONTHS[date.month() - 1])).arg(date.year());
}

QString moneyTypingText(std::int64_t cents) {
  QString text = QString::number(static_cast<double>(cents) / 100, 'f', 2);
  while (text.endsWith(u'0')) text.chop(1);
  if (text.endsWith(u'.')) text.chop(1);
  return text;
}

const QList<Currency>& CURRENCIES() {
  static const QList<Currency> all = {{"EUR", "€"},  {"USD", "$"},  {"GBP", "£"},  {"CHF", "CHF"}, {"CAD", "C$"},
                                      {"AUD", "A$"}, {"JPY", "¥"}, {"SEK", "kr"}, {"BRL", "R$"}};
  return all;
}

QString currencySymbol(const QString& code) {
  for (const Currency& c : CURRENCIES())
    if (code == QLatin1String(c.code)) return QString::fromUtf8(c.symbol);
  return code;
}

QVariantList FieldFormats::durationPresets(int min, int max) const {
  QVariantList out;
  for (int p : kit::durationPresets(min, max)) out << p;
  return out;
}

QString FieldFormats::fmtTime(int minutes) const { return teaching::fmtTime(minutes); }

int FieldFormats::parseTimeLoose(const QString& text) const { return kit::parseTimeLoose(text).value_or(-1); }

QString FieldFormats::fmtMoney(double cents, const QString& currency) const { return teaching::fmtMoney(cents, currency); }

double FieldFormats::parseMoney(const QString& text) const {
  const auto cents = teaching::parseMoney(text);
  return cents ? static_cast<double>(*cents) : -1;
}

double FieldFormats::localDayStart(double ms) const {
  return static_cast<double>(teaching::localDayStart(static_cast<std::int64_t>(ms)));
}

QVariantList FieldFormats::currencies() const {
  QVariantList out;
  for (const Currency& c : CURRENCIES())
    out << QVariantMap{{"code", QString::fromLatin1(c.code)}, {"symbol", QString::fromUtf8(c.symbol)}};
  return out;
}

}  // namespace tq::kit
